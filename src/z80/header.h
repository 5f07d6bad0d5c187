// The header of a VZ program file as comment lines at the top of its
// assembly source: the disassembler writes them, the assembler reads them
// back, and both go through this code, so that they keep one form. The
// lines are ';' comments, which every assembler skips:
//
//	; VZ program file header, read back by vzasm:
//	; signature: VZF0
//	; name: "GAME\x00\x07"
//	; type: F1
//	; load: 7AE9
//
// signature is VZF0 or VZFO, or the four bytes in file order as eight hex
// digits (20200000). name holds the 17-byte name field up to its last byte
// that is not zero, the rest being zeros: printable characters as they
// are but for " and \, every other byte as \xHH. type and load are hex.
#ifndef Z80_HEADER_H
#define Z80_HEADER_H

#include <cstddef>

#include "program/vzfile.h"

// Room for the lines z80_header_write writes, whatever the header holds.
constexpr std::size_t Z80_HEADER_MAX = 256;

// Writes the header comment for vzf into buf, LF-ended lines, NUL-ended;
// returns their length. size must be at least Z80_HEADER_MAX.
std::size_t z80_header_write(const vzfile &vzf, char *buf, std::size_t size);

// What header lines have set so far; vzf's other fields stay as they were.
struct z80_header {
	vzfile vzf;
	bool has_signature;
	bool has_name;
	bool has_type;
	bool has_load;
};

enum class z80_header_line {
	other,		// not a header line: some other comment, or code
	taken,		// a header line, now in h
	bad,		// a header line whose value cannot be read: *reason
};

// Reads one source line of n bytes (no line end). A line is a header line
// when it is a ';' comment whose text begins with one of the four keys and
// a colon.
z80_header_line z80_header_read(const char *line, std::size_t n,
    z80_header &h, const char **reason);

#endif
