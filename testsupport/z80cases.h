// Every instruction the opcode table defines, as byte sequences: each
// opcode of each table and each prefix before each opcode, with a few
// operand bytes and index offsets, so that signs, ends of ranges and the
// wrap of a relative jump all come up.
#ifndef Z80CASES_H
#define Z80CASES_H

#include <string>
#include <vector>

#include "z80/decode.h"

namespace z80cases {

using seq = std::vector<unsigned char>;

// One instruction: its bytes, and the four bytes it was decoded from (a
// prefix alone is told from an indexed form by the byte after it).
struct instr {
	seq bytes;
	seq context;
};

inline z80_insn
decode(const instr &i, unsigned pc)
{
	z80_insn insn{};
	z80_decode(i.context.data(), i.context.size(), pc, insn);
	return insn;
}

inline std::string
text(const instr &i, unsigned pc)
{
	z80_insn insn = decode(i, pc);
	char buf[48];
	z80_text(i.context.data(), pc, insn, nullptr, buf, sizeof buf);
	return buf;
}

// The operand bytes tried after each opcode, and the offsets after DD CB.
const unsigned char FILLS[][2] = {{0x34, 0x12}, {0x80, 0xFF}, {0x7F, 0x00}};
const unsigned char OFFSETS[] = {0x00, 0x05, 0x7F, 0x80, 0xFF};

inline std::vector<instr>
all()
{
	std::vector<instr> out;
	auto add = [&](seq s) {
		z80_insn insn{};
		z80_decode(s.data(), s.size(), 0, insn);
		seq c(s.begin(), s.begin() + insn.length);
		if (out.empty() || out.back().bytes != c)
			out.push_back({c, s});
	};
	for (const auto &f : FILLS) {
		for (unsigned op = 0; op < 256; op++) {
			auto b = static_cast<unsigned char>(op);
			add({b, f[0], f[1], 0x00});
			add({0xCB, b});
			add({0xED, b, f[0], f[1]});
			add({0xDD, b, f[0], f[1]});
			add({0xFD, b, f[0], f[1]});
		}
	}
	for (unsigned char d : OFFSETS)
		for (unsigned op = 0; op < 256; op++) {
			add({0xDD, 0xCB, d, static_cast<unsigned char>(op)});
			add({0xFD, 0xCB, d, static_cast<unsigned char>(op)});
		}
	return out;
}

inline std::string
hex_byte(unsigned v)
{
	static const char digits[] = "0123456789ABCDEF";
	std::string s = v >= 0xA0 ? "0" : "";
	s += digits[v >> 4 & 0xF];
	s += digits[v & 0xF];
	return s + "h";
}

// The source of all of them from org on: each exact instruction as its
// text, each other one as db bytes with its text in a comment (so that
// the source goes through any assembler); at is filled with each one's
// address, in order.
inline std::string
source(const std::vector<instr> &instrs, unsigned org, std::vector<unsigned> &at)
{
	std::string src = "\torg " + std::to_string(org) + "\n";
	unsigned pc = org;
	for (const instr &i : instrs) {
		z80_insn insn = decode(i, pc);
		std::string t = text(i, pc);
		if (insn.exact) {
			src += "\t" + t + "\n";
		} else {
			src += "\tdb ";
			for (std::size_t k = 0; k < i.bytes.size(); k++)
				src += (k > 0 ? "," : "") + hex_byte(i.bytes[k]);
			src += "\t; " + t + "\n";
		}
		at.push_back(pc);
		pc += insn.length;
	}
	return src;
}

inline seq
joined(const std::vector<instr> &instrs)
{
	seq out;
	for (const instr &i : instrs)
		out.insert(out.end(), i.bytes.begin(), i.bytes.end());
	return out;
}

} // namespace z80cases

#endif
