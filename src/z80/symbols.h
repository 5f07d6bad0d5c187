// The names of addresses in a disassembly: the machine's documented ones,
// built in, and those a symbol file adds or renames.
#ifndef Z80_SYMBOLS_H
#define Z80_SYMBOLS_H

#include <cstddef>

// A name is a letter or '_' followed by letters, digits and '_', as every
// assembler the source is meant for takes it.
constexpr std::size_t SYMNAMEMAX = 32;
// Built-in names and a symbol file's lines together.
constexpr std::size_t SYMMAX = 2048;
constexpr unsigned Z80_SPACE = 0x10000;
// A symbol file's text is read whole; no list of names is longer.
constexpr std::size_t SYMFILEMAX = 262144;
// Room for a symbol file's complaint, its token included.
constexpr std::size_t SYMREASONMAX = 96;

struct z80_symbol {
	char name[SYMNAMEMAX + 1];
	unsigned addr;
	unsigned size;		// bytes the name covers: NAME, NAME+1, ...
	const char *comment;	// what the machine keeps there, or null
	bool builtin;
	bool used;		// the source names it, so it needs its equ line
};

struct z80_symbols {
	z80_symbol sym[SYMMAX];
	std::size_t count;
	// For each address, 1 + the index of the symbol covering it, or 0.
	unsigned short at[Z80_SPACE];
};

// The table of the machine's documented addresses, and nothing else.
void symbols_builtin(z80_symbols &s);

struct symbols_fault {
	long line;			// counted from 1
	char reason[SYMREASONMAX];
};

// Reads a symbol file's text: lines "NAME ADDRESS", blank lines and
// comments from '#' or ';' to the end of the line. A name already known at
// the address renames it; a new name adds one. Returns false with the
// first bad line and why, leaving s as far as it got.
bool symbols_read(z80_symbols &s, const char *text, std::size_t n,
    symbols_fault &fault);

// The symbol covering addr, or null.
const z80_symbol *symbols_find(const z80_symbols &s, unsigned addr);

// Reads a number as the assembler writes one: 7AE9h (with a leading digit),
// 0x7AE9, $7AE9 or decimal. Returns false unless all n characters are one
// number from 0 to FFFF.
bool parse_address(const char *s, std::size_t n, unsigned &value);

// Whether name is one the disassembler makes up itself ("L7AE9").
bool is_label_form(const char *name, std::size_t n);

#endif
