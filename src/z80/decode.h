// One Z80 instruction decoded from the opcode table: what the disassembler,
// the tracer and the tests need of it. The assembler reads the same table
// (z80/opcodes.h), so that the two directions cannot disagree.
//
// The usual loop over a body:
//
//	z80_insn insn;
//	if (!z80_decode(body + at, len - at, pc, insn))
//		... the last bytes are cut short: write them as db
//	char text[Z80_TEXT_MAX];
//	z80_text(body + at, pc, insn, label_or_null, text, sizeof text);
//	if (insn.exact)
//		... write text
//	else
//		... write the insn.length bytes as db, text in a comment
//	at += insn.length; pc += insn.length;
//
// Every byte sequence long enough decodes, so nothing is ever skipped: ED's
// undefined opcodes are a two-byte "nop", and DD or FD before an opcode
// they do not change (DD 00, DD DD, DD ED) is a one-byte "nop" of its own,
// after which the next byte starts the next instruction.
#ifndef Z80_DECODE_H
#define Z80_DECODE_H

#include <cstddef>

// Where control goes after the instruction.
enum class z80_flow : unsigned char {
	next,		// falls through only
	jump,		// jp nn, jr e: to target only (conditional: and falls through)
	call,		// call nn: to target, and on after it returns
	restart,	// rst p: a call to the fixed address in target
	ret,		// ret, reti, retn: the path ends (conditional: falls through too)
	indirect,	// jp (hl), jp (ix), jp (iy): the path ends, target unknown
	stop,		// halt: the path ends
};

// What the instruction's one labelable number is.
enum class z80_number : unsigned char {
	none,		// no 16-bit number: only registers, bytes or offsets
	immediate,	// ld hl,nn and the like: a constant that may be an address
	memory,		// (nn): an address read or written
	target,		// jp, call, jr, djnz, rst: where control goes
};

struct z80_insn {
	unsigned char length;	// 1 to 4 bytes
	z80_flow flow;
	bool conditional;	// jp cc, jr cc, call cc, ret cc, djnz
	bool documented;	// false for the undocumented forms
	z80_number number;	// what value is, if anything
	unsigned value;		// the 16-bit number: nn, or the absolute target
				// of a relative jump, or rst's address
	bool stores;		// number is memory and the instruction writes
				// there: ld (nn),a, ld (nn),hl (self-modifying
				// code, where nn is in the code)
	bool exact;		// its text assembles back to exactly these bytes
				// in vzasm, pasmo and z80asm alike. When false
				// (an undocumented form one of them does not take
				// or takes otherwise: sll, in f,(c), ld a,ixh, the
				// DD CB copies; an ED duplicate such as ED 6B
				// ld hl,(nn); ED's undefined opcodes; a DD/FD
				// prefix that changes nothing) the source must
				// hold the bytes as db, the text in a comment.
				// The undocumented ld forms with ixh, ixl, iyh
				// and iyl but into a are exact.
};

// Decodes the instruction at code[0], which stands at address pc. avail is
// the number of bytes from code[0] on that may be read. Returns false,
// leaving insn alone, when the instruction would need more bytes than
// avail; every byte sequence of enough length is some instruction (a prefix
// before an opcode it does not change is decoded as the prefix alone).
bool z80_decode(const unsigned char *code, std::size_t avail, unsigned pc,
    z80_insn &insn);

// Room for any instruction's text with a number, without a name.
constexpr std::size_t Z80_TEXT_MAX = 32;

// Writes the instruction's text, lower case, "ld hl,7A00h" style (hex
// numbers with a leading digit and an h, as every assembler takes them;
// index offsets in signed decimal, "(ix-3)"), into buf, NUL-ended, at most
// size bytes with the NUL (a longer text is cut). When name is not null it
// is written in place of the 16-bit number, the one in value (a label).
// Reads only the insn.length bytes from code on. Returns the length
// written.
std::size_t z80_text(const unsigned char *code, unsigned pc,
    const z80_insn &insn, const char *name, char *buf, std::size_t size);

#endif
