// The machine's documented addresses and the symbol file's names.
#include "z80/symbols.h"

#include "io/hexdigit.h"

#include <cstdio>
#include <cstring>

namespace {

// Gives addresses their names and finds the name for an address. symbols_builtin has to run first,
// since it sets count and clears the per-address index at; symbols_read then changes that table
// line by line through read_line and add_symbol. symbols_find looks only at the index, so a change
// to the range of an entry needs its matching cover or uncover. The index holds positions in sym,
// which is why a dropped entry stays in place with size 0 instead of being removed.
struct builtin_name {
	const char *name;
	unsigned addr;
	unsigned size;
	const char *comment;
};

// Only addresses whose use is sure: the two ROM routines machine code
// calls most, the system pointers BASIC keeps, and the two memory-mapped
// areas. A pointer covers its two bytes; the latch and keyboard answer
// across 6800h to 6FFFh, and video memory is 2 KiB.
constexpr builtin_name BUILTIN[] = {
	{"KEYSCAN", 0x2EF4, 1, "ROM: scans the keyboard once, A = key or 0"},
	{"PUTCHAR", 0x033A, 1, "ROM: writes the character in A"},
	{"LATCH", 0x6800, 0x800, "output latch (write), keyboard (read)"},
	{"VIDEO", 0x7000, 0x800, "video memory"},
	{"LATCHCOPY", 0x783B, 1, "copy of the output latch"},
	{"INTHOOK", 0x787D, 3, "interrupt exit hook"},
	{"USRADDR", 0x788E, 2, "address of the USR routine"},
	{"OUTDEVICE", 0x789C, 1, "output device"},
	{"BASICSTACK", 0x78A0, 2, "BASIC's stack"},
	{"BASICSTART", 0x78A4, 2, "start of the BASIC program"},
	{"CURSOR", 0x78A6, 1, "cursor position"},
	{"MEMTOP", 0x78B1, 2, "top of memory"},
	{"BASICEND", 0x78F9, 2, "end of the BASIC program"},
	{"ARRAYSTART", 0x78FB, 2, "start of arrays"},
	{"INPUTBUF", 0x79E8, 1, "input buffer"},
};

// Words an assembler reads as something else: registers, conditions,
// instructions and directives. A symbol of one of these names would not
// assemble, or not to the same bytes.
constexpr const char *RESERVED[] = {
	"a", "b", "c", "d", "e", "h", "l", "i", "r", "f", "af", "bc", "de",
	"hl", "sp", "ix", "iy", "ixh", "ixl", "iyh", "iyl", "xh", "xl", "yh",
	"yl", "hx", "lx", "hy", "ly", "nz", "z", "nc", "po", "pe", "p", "m",
	"adc", "add", "and", "bit", "call", "ccf", "cp", "cpd", "cpdr", "cpi",
	"cpir", "cpl", "daa", "dec", "di", "djnz", "ei", "ex", "exx", "halt",
	"im", "in", "inc", "ind", "indr", "ini", "inir", "jp", "jr", "ld",
	"ldd", "lddr", "ldi", "ldir", "neg", "nop", "or", "otdr", "otir",
	"out", "outd", "outi", "pop", "push", "res", "ret", "reti", "retn",
	"rl", "rla", "rlc", "rlca", "rld", "rr", "rra", "rrc", "rrca", "rrd",
	"rst", "sbc", "scf", "set", "sla", "sll", "sl1", "sli", "sra", "srl",
	"sub", "xor", "org", "equ", "db", "dw", "ds", "dm", "dz", "defb",
	"defw", "defs", "defm", "defl", "end", "if", "else", "endif", "include",
	"incbin", "macro", "endm", "rept", "endr", "local", "proc", "endp",
	"public", "seek", "align", "nand", "nor", "mod", "shl", "shr", "not",
	"high", "low", "eq", "ne", "lt", "le", "gt", "ge",
};

char
lower(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Here a is NUL-ended and b is n characters of text with no end mark. The test for NUL stops at a
// shorter a, and the last line turns away a longer one: "ldir" does not match the three characters
// "ldi".
bool
same_name(const char *a, const char *b, std::size_t n)
{
	std::size_t i = 0;

	for (; i < n; i++)
		if (a[i] == '\0' || lower(a[i]) != lower(b[i]))
			return false;
	return a[i] == '\0';
}

bool
is_reserved(const char *name, std::size_t n)
{
	for (const char *word : RESERVED)
		if (same_name(word, name, n))
			return true;
	return false;
}

bool
is_letter(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool
is_digit(char c)
{
	return c >= '0' && c <= '9';
}


bool
read_digits(const char *s, std::size_t n, unsigned base, unsigned &value)
{
	unsigned v = 0;

	if (n == 0)
		return false;
	for (std::size_t i = 0; i < n; i++) {
		int d = hex_digit(s[i]);
		if (d < 0 || static_cast<unsigned>(d) >= base)
			return false;
		v = v * base + static_cast<unsigned>(d);
		// Tested after every digit, so v never exceeds FFFFFh before it is refused and cannot
		// wrap, however many digits follow. Leading zeros do no harm.
		if (v > 0xFFFF)
			return false;
	}
	value = v;
	return true;
}

void
cover(z80_symbols &s, std::size_t index)
{
	const z80_symbol &sym = s.sym[index];

	// The newest symbol takes over addresses an earlier one covered. A file's name for 7100h
	// replaces VIDEO at that one address, while 7101h still reads as VIDEO+101h.
	for (unsigned a = sym.addr; a < sym.addr + sym.size && a < Z80_SPACE; a++)
		s.at[a] = static_cast<unsigned short>(index + 1);
}

void
uncover(z80_symbols &s, std::size_t index)
{
	const z80_symbol &sym = s.sym[index];
	// Clears only the addresses that still point to this entry, so a symbol placed later inside
	// its range keeps its own.
	for (unsigned a = sym.addr; a < sym.addr + sym.size && a < Z80_SPACE; a++)
		if (s.at[a] == index + 1)
			s.at[a] = 0;
}

// The caller keeps n within SYMNAMEMAX, which leaves room for the NUL.
void
set_name(z80_symbol &sym, const char *name, std::size_t n)
{
	std::memcpy(sym.name, name, n);
	sym.name[n] = '\0';
}

static_assert(SYMMAX == 2048 && SYMNAMEMAX == 32,
    "the refusals name both limits");

// The reason: before, the n characters of token shown (at most a name's
// length), after.
bool
refuse(symbols_fault &fault, long line, const char *before,
    const char *token = "", std::size_t n = 0, const char *after = "")
{
	fault.line = line;
	// The token points into the file's text and has no NUL of its own, so the precision both ends
	// it and caps what an overlong name can take of the buffer.
	std::snprintf(fault.reason, sizeof fault.reason, "%s%.*s%s", before,
	    static_cast<int>(n < SYMNAMEMAX ? n : SYMNAMEMAX), token, after);
	return false;
}

std::size_t
skip_blanks(const char *t, std::size_t i, std::size_t end)
{
	// A carriage return counts as a blank, so lines ending in CR LF read like any others.
	while (i < end && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r'))
		i++;
	return i;
}

std::size_t
token_end(const char *t, std::size_t i, std::size_t end)
{
	while (i < end && t[i] != ' ' && t[i] != '\t' && t[i] != '\r' &&
	    t[i] != '#' && t[i] != ';')
		i++;
	return i;
}

bool
add_symbol(z80_symbols &s, const char *name, std::size_t n, unsigned addr,
    long line, symbols_fault &fault)
{
	for (std::size_t i = 0; i < s.count; i++) {
		z80_symbol &sym = s.sym[i];
		if (sym.size == 0 || !same_name(sym.name, name, n))
			continue;
		if (!sym.builtin)
			return refuse(fault, line, "", name, n, " named twice");
		// The file's own use of a built-in name wins; the built-in
		// address goes back to having none.
		uncover(s, i);
		// Only after uncover, which needs the old size to know the range. Size 0 takes the entry
		// out of both searches here.
		sym.size = 0;
	}
	// A symbol starting at exactly this address is renamed and keeps its size and comment: "SCREEN
	// 7000h" renames all 2 KiB of VIDEO. An address further inside a range matches nothing here
	// and gets an entry of its own.
	for (std::size_t i = 0; i < s.count; i++) {
		z80_symbol &sym = s.sym[i];
		if (sym.size != 0 && sym.addr == addr) {
			set_name(sym, name, n);
			return true;
		}
	}
	// Comes after the renaming, which needs no new entry and so still works with a full table.
	// Dropped entries count towards the limit.
	if (s.count == SYMMAX)
		return refuse(fault, line, "more than 2048 symbols");
	z80_symbol &sym = s.sym[s.count];
	set_name(sym, name, n);
	sym.addr = addr;
	sym.size = 1;
	sym.comment = nullptr;
	sym.builtin = false;
	sym.used = false;
	// The entry must be complete by now, as cover reads its address and size.
	cover(s, s.count++);
	return true;
}

bool
read_line(z80_symbols &s, const char *t, std::size_t i, std::size_t end,
    long line, symbols_fault &fault)
{
	i = skip_blanks(t, i, end);
	if (i == end || t[i] == '#' || t[i] == ';')
		return true;
	std::size_t name = i;
	i = token_end(t, i, end);
	std::size_t namelen = i - name;
	// The token has at least one character, because blanks, comments and the line's end were dealt
	// with above.
	if (!is_letter(t[name]))
		return refuse(fault, line, "bad name ", t + name, namelen);
	for (std::size_t k = name; k < i; k++)
		if (!is_letter(t[k]) && !is_digit(t[k]))
			return refuse(fault, line, "bad name ", t + name, namelen);
	if (namelen > SYMNAMEMAX)
		return refuse(fault, line, "name longer than 32 characters");
	if (is_reserved(t + name, namelen))
		return refuse(fault, line, "", t + name, namelen,
		    " is a word of the assembler");
	// Such a name could clash with the label the disassembler makes for another address.
	if (is_label_form(t + name, namelen))
		return refuse(fault, line, "", t + name, namelen,
		    " is a label's own form");
	i = skip_blanks(t, i, end);
	std::size_t number = i;
	i = token_end(t, i, end);
	unsigned addr;
	if (i == number)
		return refuse(fault, line, "no address after ", t + name, namelen);
	if (!parse_address(t + number, i - number, addr))
		return refuse(fault, line, "bad address ", t + number, i - number);
	i = skip_blanks(t, i, end);
	if (i < end && t[i] != '#' && t[i] != ';')
		return refuse(fault, line, "more than a name and an address");
	return add_symbol(s, t + name, namelen, addr, line, fault);
}

} // namespace

void
symbols_builtin(z80_symbols &s)
{
	std::memset(s.at, 0, sizeof s.at);
	s.count = 0;
	for (const builtin_name &b : BUILTIN) {
		z80_symbol &sym = s.sym[s.count];
		set_name(sym, b.name, std::strlen(b.name));
		sym.addr = b.addr;
		sym.size = b.size;
		sym.comment = b.comment;
		sym.builtin = true;
		sym.used = false;
		cover(s, s.count++);
	}
}

bool
symbols_read(z80_symbols &s, const char *text, std::size_t n,
    symbols_fault &fault)
{
	long line = 1;

	for (std::size_t i = 0; i < n; line++) {
		std::size_t end = i;
		while (end < n && text[end] != '\n')
			end++;
		// Looks at the whole line, comments included. Within a token, a NUL would also cut the
		// reason's text short.
		for (std::size_t k = i; k < end; k++)
			if (text[k] == '\0')
				return refuse(fault, line, "NUL byte");
		if (!read_line(s, text, i, end, line, fault))
			return false;
		// Steps over the newline. If the last line has none, i becomes n + 1, which ends the loop
		// just as well.
		i = end + 1;
	}
	return true;
}

const z80_symbol *
symbols_find(const z80_symbols &s, unsigned addr)
{
	if (addr >= Z80_SPACE || s.at[addr] == 0)
		return nullptr;
	// Undoes the 1 added by cover, which leaves 0 free to mean no symbol.
	return &s.sym[s.at[addr] - 1];
}

bool
parse_address(const char *s, std::size_t n, unsigned &value)
{
	if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		return read_digits(s + 2, n - 2, 16, value);
	if (n > 1 && s[0] == '$')
		return read_digits(s + 1, n - 1, 16, value);
	// The leading digit tells a number from a name: FF00h is refused, 0FF00h is read as FF00.
	// Without any mark the digits are decimal, so 10 is ten and 7AE9 is refused.
	if (n > 1 && (s[n - 1] == 'h' || s[n - 1] == 'H'))
		return is_digit(s[0]) && read_digits(s, n - 1, 16, value);
	return read_digits(s, n, 10, value);
}

bool
is_label_form(const char *name, std::size_t n)
{
	// Either case: an assembler that folds case would see the same name.
	if (n != 5 || lower(name[0]) != 'l')
		return false;
	// Ordinary words can have this form too: "Laced" is an L and four hexadecimal digits, while
	// "Later" fails at its t.
	for (std::size_t i = 1; i < 5; i++)
		if (hex_digit(name[i]) < 0)
			return false;
	return true;
}
