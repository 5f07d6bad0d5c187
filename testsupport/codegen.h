// Machine code that looks like a real program's, for the disassembler's
// benchmark and fuzzing seeds: a main loop calling routines, routines of
// loads, arithmetic, loops and calls into each other and into the ROM,
// strings and data tables between them, and a dispatcher jumping through a
// table of routine addresses. Laid out in two passes, so that every call,
// jump and address loaded lands where it should; the same seed gives the
// same bytes on every host.
#ifndef CODEGEN_H
#define CODEGEN_H

#include <cstdint>
#include <string>
#include <vector>

#include "vzbuild.h"

namespace codegen {

using vzbuild::bytes;

// A small generator of its own, so that the bytes do not depend on the
// standard library's distributions.
struct rng {
	std::uint32_t state;

	unsigned
	below(unsigned n)
	{
		state = state * 1103515245u + 12345u;
		return (state >> 8) % n;
	}
};

enum class refkind { none, routine, block, local };

// One instruction: its bytes, and where an address or a relative
// offset to something laid out later goes in them.
struct op {
	bytes code;
	refkind kind = refkind::none;
	int index = 0;		// routine, block, or op within the routine
	int at = 0;		// offset of the operand in code
	bool relative = false;
};

struct block {
	bool routine;
	std::vector<op> ops;	// a routine's
	bytes data;		// a block of data's
	std::vector<int> table;	// a table's routines, when not empty
	unsigned addr = 0;
};

inline op
plain(bytes code)
{
	op o;
	o.code = std::move(code);
	return o;
}

inline op
with_ref(bytes code, refkind kind, int index, int at, bool relative = false)
{
	op o;
	o.code = std::move(code);
	o.kind = kind;
	o.index = index;
	o.at = at;
	o.relative = relative;
	return o;
}

class program {
public:
	program(unsigned load, std::uint32_t seed) : load_(load), r_{seed} {}

	// Makes the program's body: at least size bytes of routines and
	// data, then cut or padded with zeros to exactly size.
	bytes
	make(std::size_t size)
	{
		int count = 0;
		std::size_t estimate = 0;
		blocks_.push_back(block{});	// main, filled in last
		while (estimate < size) {
			estimate += add_routine();
			if (++count == DISPATCHED)
				estimate += add_dispatcher(count);
			unsigned pick = r_.below(10);
			if (pick < 3)
				estimate += add_string();
			else if (pick < 5)
				estimate += add_data();
		}
		add_main(count);
		return lay_out(size);
	}

private:
	unsigned load_;
	rng r_;
	std::vector<block> blocks_;	// blocks_[0] becomes main
	std::vector<int> routines_;	// block index of each routine
	std::vector<int> datas_;	// block index of each data block
	int dispatcher_ = -1;		// block index of the dispatcher
	static constexpr int DISPATCHED = 10;

	unsigned char
	byte()
	{
		return static_cast<unsigned char>(r_.below(256));
	}

	op
	random_op(int self, int nops)
	{
		static const unsigned char regs[] = {0x06, 0x0e, 0x16, 0x1e, 0x26,
			0x2e, 0x3e};	// ld r,n
		static const unsigned char alu[] = {0x80, 0x81, 0x90, 0xa0, 0xa8,
			0xb0, 0xb8, 0x87, 0x3c, 0x3d, 0x04, 0x05, 0x23, 0x2b, 0x19,
			0x09, 0x77, 0x7e, 0x46, 0x4e, 0x12, 0x1a, 0xeb, 0xe5, 0xe1,
			0xc5, 0xc1, 0xd5, 0xd1, 0x47, 0x78, 0x4f, 0x79, 0x0f, 0x07};
		switch (r_.below(14)) {
		case 0:
		case 1:
			return plain({regs[r_.below(sizeof regs)], byte()});
		case 2:
			return plain({0xfe, byte()});		// cp n
		case 3:
			if (!datas_.empty())			// ld hl,data
				return with_ref({0x21, 0, 0}, refkind::block,
				    datas_[r_.below(static_cast<unsigned>(datas_.size()))], 1);
			return plain({0x21, byte(), byte()});
		case 4:
			if (!datas_.empty())			// ld a,(data)
				return with_ref({0x3a, 0, 0}, refkind::block,
				    datas_[r_.below(static_cast<unsigned>(datas_.size()))], 1);
			return plain({0x3a, 0x00, 0x68});
		case 5:						// ld (video),a
			return plain({0x32, byte(), static_cast<unsigned char>(
			    0x70 + r_.below(2))});
		case 6:
			if (self > 1 && r_.below(2) == 0)	// call an earlier one
				return with_ref({0xcd, 0, 0}, refkind::routine,
				    static_cast<int>(r_.below(static_cast<unsigned>(self))), 1);
			return plain({0xcd, 0x3a, 0x03});	// call the ROM
		case 7:
			if (nops > 2)				// jr nz,back
				return with_ref({0x20, 0}, refkind::local,
				    static_cast<int>(r_.below(static_cast<unsigned>(nops))),
				    1, true);
			return plain({0x00});
		case 8:
			if (nops > 2)				// djnz back
				return with_ref({0x10, 0}, refkind::local,
				    static_cast<int>(r_.below(static_cast<unsigned>(nops))),
				    1, true);
			return plain({0xaf});
		case 9:						// ld (ix+d),n
			return plain({0xdd, 0x36, byte(), byte()});
		case 10:					// bit, set, rl
			return plain({0xcb, byte()});
		case 11:					// ldir, sbc hl,de
			return plain({0xed, static_cast<unsigned char>(r_.below(2) == 0 ? 0xb0 : 0x52)});
		case 12:
			return plain({0xc8});			// ret z
		default:
			return plain({alu[r_.below(sizeof alu)]});
		}
	}

	std::size_t
	add_routine()
	{
		block b;
		b.routine = true;
		int self = static_cast<int>(routines_.size());
		int n = 4 + static_cast<int>(r_.below(30));
		std::size_t size = 0;
		for (int i = 0; i < n; i++) {
			b.ops.push_back(random_op(self, i));
			size += b.ops.back().code.size();
		}
		b.ops.push_back(plain({0xc9}));
		routines_.push_back(static_cast<int>(blocks_.size()));
		blocks_.push_back(b);
		return size + 1;
	}

	std::size_t
	add_string()
	{
		static const char *const words[] = {"SCORE", "LIVES", "GAME",
			"OVER", "PRESS", "SPACE", "TO", "START", "HIGH", "LEVEL",
			"READY", "PLAYER", "BONUS", "TIME"};
		block b;
		b.routine = false;
		int n = 1 + static_cast<int>(r_.below(5));
		for (int i = 0; i < n; i++) {
			std::string w = words[r_.below(14)];
			b.data.insert(b.data.end(), w.begin(), w.end());
			b.data.push_back(' ');
		}
		b.data.push_back(0);
		datas_.push_back(static_cast<int>(blocks_.size()));
		blocks_.push_back(b);
		return b.data.size();
	}

	std::size_t
	add_data()
	{
		block b;
		b.routine = false;
		if (r_.below(3) == 0) {
			b.data.assign(8 + r_.below(64), 0);	// a buffer
		} else {
			unsigned n = 8 + r_.below(40);		// a sprite
			for (unsigned i = 0; i < n; i++)
				b.data.push_back(static_cast<unsigned char>(
				    r_.below(2) == 0 ? 0 : byte()));
		}
		datas_.push_back(static_cast<int>(blocks_.size()));
		blocks_.push_back(b);
		return b.data.size();
	}

	// The main loop at the load address: a call of every routine and of
	// the dispatcher.
	void
	add_main(int count)
	{
		block &b = blocks_[0];
		b.routine = true;
		b.ops.push_back(plain({0xf3}));			// di
		for (int i = 0; i < count; i++)
			b.ops.push_back(with_ref({0xcd, 0, 0}, refkind::routine, i, 1));
		if (dispatcher_ >= 0)
			b.ops.push_back(with_ref({0xcd, 0, 0}, refkind::block,
			    dispatcher_, 1));
		b.ops.push_back(with_ref({0xc3, 0, 0}, refkind::local, 0, 1));
	}

	// ld a,(78A6h); and 7; add a,a; ld e,a; ld d,0; ld hl,table;
	// add hl,de; ld a,(hl); inc hl; ld h,(hl); ld l,a; jp (hl); then the
	// table of eight routines.
	std::size_t
	add_dispatcher(int count)
	{
		block d;
		d.routine = true;
		int table = static_cast<int>(blocks_.size()) + 1;
		for (const bytes &code : {bytes{0x3a, 0xa6, 0x78}, bytes{0xe6, 0x07},
		    bytes{0x87}, bytes{0x5f}, bytes{0x16, 0x00}})
			d.ops.push_back(plain(code));
		d.ops.push_back(with_ref({0x21, 0, 0}, refkind::block, table, 1));
		for (const bytes &code : {bytes{0x19}, bytes{0x7e}, bytes{0x23},
		    bytes{0x66}, bytes{0x6f}, bytes{0xe9}})
			d.ops.push_back(plain(code));
		dispatcher_ = static_cast<int>(blocks_.size());
		blocks_.push_back(d);
		block t;
		t.routine = false;
		for (int i = 0; i < 8; i++)
			t.table.push_back(static_cast<int>(r_.below(
			    static_cast<unsigned>(count))));
		t.data.assign(16, 0);
		blocks_.push_back(t);
		return 19 + 16;
	}

	unsigned
	target(const block &b, const op &o, const std::vector<unsigned> &opaddr)
	{
		switch (o.kind) {
		case refkind::routine:
			return blocks_[static_cast<std::size_t>(
			    routines_[static_cast<std::size_t>(o.index)])].addr;
		case refkind::block:
			return blocks_[static_cast<std::size_t>(o.index)].addr;
		case refkind::local:
			return opaddr[static_cast<std::size_t>(o.index)];
		case refkind::none:
			break;
		}
		(void)b;
		return 0;
	}

	bytes
	lay_out(std::size_t size)
	{
		unsigned addr = load_;
		for (block &b : blocks_) {
			b.addr = addr;
			if (b.routine)
				for (const op &o : b.ops)
					addr += static_cast<unsigned>(o.code.size());
			else
				addr += static_cast<unsigned>(b.data.size());
		}
		bytes out;
		for (block &b : blocks_) {
			if (!b.routine) {
				bytes data = b.data;
				for (std::size_t i = 0; i < b.table.size(); i++) {
					unsigned t = blocks_[static_cast<std::size_t>(
					    routines_[static_cast<std::size_t>(b.table[i])])].addr;
					data[2 * i] = static_cast<unsigned char>(t & 0xFF);
					data[2 * i + 1] = static_cast<unsigned char>(t >> 8);
				}
				out.insert(out.end(), data.begin(), data.end());
				continue;
			}
			std::vector<unsigned> opaddr;
			unsigned a = b.addr;
			for (const op &o : b.ops) {
				opaddr.push_back(a);
				a += static_cast<unsigned>(o.code.size());
			}
			for (std::size_t i = 0; i < b.ops.size(); i++) {
				op o = b.ops[i];
				if (o.kind != refkind::none) {
					unsigned t = target(b, o, opaddr);
					std::size_t at = static_cast<std::size_t>(o.at);
					if (o.relative) {
						long d = static_cast<long>(t) -
						    static_cast<long>(opaddr[i] + o.code.size());
						if (d < -128 || d > 127) {
							o.code = {0x00, 0x00};	// out of reach: nops
						} else {
							o.code[at] = static_cast<unsigned char>(d & 0xFF);
						}
					} else {
						o.code[at] = static_cast<unsigned char>(t & 0xFF);
						o.code[at + 1] = static_cast<unsigned char>(t >> 8);
					}
				}
				out.insert(out.end(), o.code.begin(), o.code.end());
			}
		}
		out.resize(size, 0);
		return out;
	}
};

// A body of exactly size bytes loaded at load.
inline bytes
body(unsigned load, std::size_t size, std::uint32_t seed = 1)
{
	return program(load, seed).make(size);
}

} // namespace codegen

#endif
