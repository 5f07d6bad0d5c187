// The Z80's instruction set as data: one row for each opcode or run of
// opcodes that differ only in a register, pair, condition or bit field.
// The decoder reads it to name bytes, the assembler to make them, so the
// two cannot disagree.
#ifndef Z80_OPCODES_H
#define Z80_OPCODES_H

#include <cstddef>

#include "z80/decode.h"

// The three tables: an opcode alone, after CB, after ED. DD and FD are not
// tables of their own: they make an opcode of the first two tables use ix
// or iy in place of hl (see z80_form in decode.cpp).
enum class z80_table : unsigned char { main, cb, ed };

// A row's text is the instruction as the disassembler writes it, with
// these upper-case letters standing for the parts taken from the bytes
// (upper case, so that none is ever part of a register's name):
//   R  register, opcode bits 5-3: b c d e h l (hl) a
//   S  register, opcode bits 2-0: the same eight
//   P  register pair, bits 5-4: bc de hl sp
//   Q  register pair, bits 5-4: bc de hl af (push, pop)
//   C  condition, bits 5-3: nz z nc c po pe p m
//   K  condition, bits 4-3: nz z nc c (jr)
//   B  bit number, bits 5-3
//   T  restart address, bits 5-3 times 8 (rst)
//   N  byte operand
//   O  port: the byte of in a,(n) and out (n),a
//   W  word operand, a constant (that may be an address)
//   A  word operand, an address read or written: ld a,(nn)
//   X  word operand, where control goes: jp, call
//   J  relative jump: one signed byte, shown as the address it reaches
// Under DD or FD the literal hl reads ix or iy, (hl) reads (ix) or (iy),
// and an R or S of 6 reads (ix+d) with d the index offset, the byte after
// the opcode; an R or S of 4 or 5 then reads ixh or ixl (iyh, iyl), unless
// the other one is (ix+d), which leaves h and l as they are.
enum : unsigned char {
	Z80_COND = 1,		// conditional: may go on, may not
	Z80_UNDOC = 2,		// not in the maker's manual
	Z80_DUP = 4,		// an encoding of another row's text; the
				// assembler never picks it
	Z80_NOINDEX = 8,	// DD and FD do not change it (ex de,hl)
	Z80_COPY = 16,		// CB row that, under DD/FD, may copy its result
				// to a register too: rlc (ix+d),b
	Z80_HALVES = 32,	// its ixh/ixl/iyh/iyl forms assemble alike in
				// pasmo and z80asm, but for a destination a,
				// which z80asm refuses (ld a,ixh)
};

struct z80_row {
	const char *text;	// template, as above
	unsigned char pattern;	// opcode & mask == pattern
	unsigned char mask;	// zero bits: the row's fields
	z80_flow flow;
	unsigned char flags;
};

// The row an opcode byte falls in, for each table. Every byte has one: ED's
// undefined opcodes fall in a row of their own, a two-byte nop.
const z80_row &z80_row_of(z80_table table, unsigned char opcode);

// A prefix DD or FD before an opcode it does not change: a one-byte nop.
extern const z80_row z80_ignored_prefix;

// Every row of the three tables, for the assembler and the tests:
// z80_entries_by_mnemonic holds z80_nentries of them, sorted by mnemonic.
// With each row, where its operands stand in its text, found by the
// compiler so that the assembler need not look for the commas.
constexpr std::size_t Z80_OPERANDS_MAX = 3;

struct z80_entry {
	z80_table table;
	const z80_row *row;
	unsigned char nops;			// operands in the text
	unsigned char op_at[Z80_OPERANDS_MAX];	// their offsets in it
	unsigned char op_len[Z80_OPERANDS_MAX];	// and lengths
};
extern const std::size_t z80_nentries;

// The entries whose mnemonic is the n bytes at s (a lower-case word), for
// the assembler: first and count into z80_entries_by_mnemonic. None: count
// 0. One hash look-up.
struct z80_mnemonic_range {
	std::size_t first;
	std::size_t count;
};
z80_mnemonic_range z80_find_mnemonic(const char *s, std::size_t n);
extern const z80_entry *const z80_entries_by_mnemonic;

// The names an operand field stands for, in field order.
extern const char *const z80_reg8_names[8];	// R, S
extern const char *const z80_pair_names[4];	// P
extern const char *const z80_pair_af_names[4];	// Q
extern const char *const z80_cond_names[8];	// C; K is the first four

#endif
