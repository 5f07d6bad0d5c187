// What the assembler's files share: text helpers, errors, labels,
// expressions, instructions. Not for use outside src/z80/asm*.cpp.
#ifndef Z80_ASM_PARTS_H
#define Z80_ASM_PARTS_H

#include <cstddef>

#include "z80/asm.h"
#include "z80/opcodes.h"

// A stretch of the source, not NUL-ended.
struct asm_text {
	const char *s;
	std::size_t n;
};

// The classes of each character, in a table made by the compiler, and
// inline: the passes ask them of every character of the source.
enum : unsigned char {
	ASM_BLANK = 1,		// space, tab, CR
	ASM_NAME_START = 2,	// a letter, _ or .
	ASM_NAME_CHAR = 4,	// those and the digits
	ASM_SPLIT = 8,		// ( ) , " ': where operands may end
	ASM_LINE = 16,		// ; " ' LF: where a line's statement may end
};

struct asm_char_table {
	unsigned char c[256];
};

constexpr asm_char_table
asm_make_char_table()
{
	asm_char_table t{};

	t.c[static_cast<unsigned char>(' ')] = ASM_BLANK;
	t.c[static_cast<unsigned char>('\t')] = ASM_BLANK;
	t.c[static_cast<unsigned char>('\r')] = ASM_BLANK;
	for (const char *c = "(),\"'"; *c != '\0'; c++)
		t.c[static_cast<unsigned char>(*c)] = ASM_SPLIT;
	for (const char *c = ";\"'"; *c != '\0'; c++)
		t.c[static_cast<unsigned char>(*c)] |= ASM_LINE;
	t.c[static_cast<unsigned char>('\n')] = ASM_LINE;
	for (int c = 0; c < 256; c++) {
		bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
		    c == '_' || c == '.';
		if (start)
			t.c[c] |= ASM_NAME_START | ASM_NAME_CHAR;
		if (c >= '0' && c <= '9')
			t.c[c] |= ASM_NAME_CHAR;
	}
	return t;
}

inline constexpr asm_char_table asm_chars = asm_make_char_table();

inline bool
asm_is_blank(char c)
{
	return (asm_chars.c[static_cast<unsigned char>(c)] & ASM_BLANK) != 0;
}

inline bool
asm_is_name_start(char c)
{
	return (asm_chars.c[static_cast<unsigned char>(c)] & ASM_NAME_START) != 0;
}

inline bool
asm_is_name_char(char c)
{
	return (asm_chars.c[static_cast<unsigned char>(c)] & ASM_NAME_CHAR) != 0;
}

inline char
asm_lower(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline asm_text
asm_trim(asm_text t)
{
	while (t.n > 0 && asm_is_blank(t.s[0])) {
		t.s++;
		t.n--;
	}
	while (t.n > 0 && asm_is_blank(t.s[t.n - 1]))
		t.n--;
	return t;
}

// Whether t, in any case, is the lower-case word w.
bool asm_is_word(asm_text t, const char *w);

// Sets the error (the first one stays) and returns false, so that a caller
// can write "return asm_fail(a, ...)". The text of t, if given, is put in
// quotes after the reason.
bool asm_fail(z80_asm &a, const char *reason);
bool asm_fail(z80_asm &a, const char *reason, asm_text t);

// Labels. asm_define sets name to value: pass 1 refuses a second
// definition, pass 2 updates it.
bool asm_define(z80_asm &a, asm_text name, long value, bool known);
const asm_label *asm_find(const z80_asm &a, asm_text name);
// Whether the word is a register's or a condition's name, in any case,
// which no label may take.
bool asm_is_reserved(asm_text name);

// An expression's value. known is false when it uses a label whose value
// pass 1 cannot yet know; pass 2 refuses that.
struct asm_value {
	long v;
	bool known;
};
bool asm_eval(z80_asm &a, asm_text t, asm_value &out);
// The same for the expression at the front of t, which a comma outside
// parentheses may end: rest gets the text from that comma on, or is empty.
bool asm_eval_item(z80_asm &a, asm_text t, asm_value &out, asm_text &rest);

// Assembles one instruction from the rows of its mnemonic: emits its
// bytes. Returns false with the error set ("unknown instruction" for
// operands no row takes, quoting the statement, trimmed).
bool asm_instruction(z80_asm &a, z80_mnemonic_range rows, asm_text operands,
    asm_text statement);

// Pass 1 keeps the statement for pass 2 (asm_job), with the current
// line; when the table is full, pass 2 reads every line again instead.
void asm_keep(z80_asm &a, const asm_job &j);

// Pass 2 of an instruction pass 1 kept: its values and its bytes.
bool asm_instruction_again(z80_asm &a, const asm_job &j);

// Puts one byte at the current address and moves on.
bool asm_emit(z80_asm &a, unsigned byte);

// Pass 1's asm_emit of count bytes: the address moves on and the body
// grows, with the same errors, but nothing is written.
bool asm_skip(z80_asm &a, long count);

// Range checks: a byte (-128 to 255), a word (-32768 to 65535).
bool asm_check_byte(z80_asm &a, const asm_value &v);
bool asm_check_word(z80_asm &a, const asm_value &v);

// Splits t at its first comma outside quotes and parentheses: head gets
// the part before it, t the rest after the comma; the last part leaves t
// null, and the call after it returns false. An empty part ("1,,2", "1,")
// is returned as it is, for the caller to refuse.
bool asm_next_operand(asm_text &t, asm_text &head);

#endif
