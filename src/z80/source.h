// The disassembler's source writer: a program file's bytes in, assembly
// source out, which vzasm, pasmo and z80asm all assemble back into the same
// bytes.
#ifndef Z80_SOURCE_H
#define Z80_SOURCE_H

#include <cstddef>
#include <cstdio>

#include "program/vzfile.h"
#include "z80/symbols.h"

// The longest body a machine-code file may have: all of the address space
// but for the header's share of a 64 KiB file.
constexpr std::size_t DIS_BODYMAX = 65536 - VZF_HEADERSIZE;
// Entry points given besides the load address.
constexpr std::size_t DIS_ENTRYMAX = 64;

enum class dis_refusal {
	none,
	too_long,	// more than DIS_BODYMAX body bytes
	past_ffff,	// the body runs past address FFFF
};

dis_refusal dis_check(const vzfile &vzf, std::size_t len);

struct dis_job {
	vzfile vzf;
	const unsigned char *body;
	std::size_t len;		// dis_check passes it
	const unsigned *entries;	// more entry points, in the body
	std::size_t nentries;
	z80_symbols *symbols;		// marks the ones it uses
	bool addresses;			// each line's address and bytes in a comment
};

// The code runs from the load address of a machine-code file (type F1);
// any other file's code only from the entry points given.
bool dis_starts_at_load(const vzfile &vzf);

// Writes the source through the block writer, from o on; returns the new
// write position.
char *dis_source(char *o, dis_job &job);

// Writes the source to fp; returns the errno of the first failed write, or 0.
int dis_write(std::FILE *fp, dis_job &job);

#endif
