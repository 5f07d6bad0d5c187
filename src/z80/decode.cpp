// Decoding an instruction: finding its row, then reading its fields and
// operands out of the bytes as the row's text names them.
#include "z80/decode.h"

#include "z80/opcodes.h"
#include "z80/textout.h"

namespace {

constexpr unsigned char PREFIX_CB = 0xCB;
constexpr unsigned char PREFIX_ED = 0xED;
constexpr unsigned char PREFIX_IX = 0xDD;
constexpr unsigned char PREFIX_IY = 0xFD;
constexpr unsigned REG_HL_MEM = 6;	// (hl) in an R or S field
constexpr unsigned PAIR_HL = 2;		// hl in a P or Q field

// Where an instruction's parts stand in its bytes.
struct form {
	const z80_row *row;
	unsigned char prefix;	// PREFIX_IX, PREFIX_IY or 0
	unsigned char op;	// the byte the row's fields are read from
	bool indexed;		// ix or iy in place of hl
	bool cb_indexed;	// DD CB d op, FD CB d op
	bool has_disp;		// an index offset, at disp_at
	unsigned disp_at;
	unsigned operand_at;	// the first byte of N, O, W, A, X or J
	unsigned length;
	bool ignored_prefix;	// a DD or FD alone
};

bool
has_letter(const char *text, char c)
{
	for (; *text != '\0'; text++)
		if (*text == c)
			return true;
	return false;
}

bool
has_hl(const char *text)
{
	for (; text[0] != '\0'; text++)
		if (text[0] == 'h' && text[1] == 'l')
			return true;
	return false;
}

unsigned
field_r(unsigned op)
{
	return op >> 3 & 7;
}

unsigned
field_s(unsigned op)
{
	return op & 7;
}

unsigned
field_p(unsigned op)
{
	return op >> 4 & 3;
}

unsigned
operand_bytes(const char *text)
{
	unsigned n = 0;

	for (; *text != '\0'; text++) {
		if (*text == 'N' || *text == 'O' || *text == 'J')
			n += 1;
		if (*text == 'W' || *text == 'A' || *text == 'X')
			n += 2;
	}
	return n;
}

// Whether DD or FD before this main-table opcode makes it use ix or iy.
bool
takes_index(const z80_row &row, unsigned op)
{
	const char *t = row.text;

	if ((row.flags & Z80_NOINDEX) != 0)
		return false;
	if (has_hl(t))
		return true;
	if (has_letter(t, 'R') && field_r(op) >= 4 && field_r(op) <= 6)
		return true;
	if (has_letter(t, 'S') && field_s(op) >= 4 && field_s(op) <= 6)
		return true;
	return (has_letter(t, 'P') || has_letter(t, 'Q')) &&
	    field_p(op) == PAIR_HL;
}

bool
uses_hl_mem(const z80_row &row, unsigned op)
{
	return (has_letter(row.text, 'R') && field_r(op) == REG_HL_MEM) ||
	    (has_letter(row.text, 'S') && field_s(op) == REG_HL_MEM);
}

// Finds the form of the instruction at code[0]; false when it needs more
// than avail bytes. When avail is the instruction's known length, a prefix
// of length 1 is one alone (every indexed form is longer), even when the
// byte after it is not at hand.
bool
find_form(const unsigned char *code, std::size_t avail, form &f,
    bool known_length)
{
	if (avail < 1)
		return false;
	f = form{};
	unsigned at = 0;
	unsigned char b = code[0];

	if (b == PREFIX_IX || b == PREFIX_IY) {
		bool alone = known_length && avail == 1;
		if (!alone) {
			if (avail < 2)
				return false;
			unsigned char next = code[1];
			alone = next == PREFIX_IX || next == PREFIX_IY ||
			    next == PREFIX_ED;
			if (!alone && next != PREFIX_CB)
				alone = !takes_index(z80_row_of(z80_table::main,
				    next), next);
		}
		if (alone) {
			f.row = &z80_ignored_prefix;
			f.ignored_prefix = true;
			f.length = 1;
			return true;
		}
		f.prefix = b;
		f.indexed = true;
		at = 1;
		b = code[1];
	}
	if (b == PREFIX_CB) {
		if (f.indexed) {
			// DD CB d op: the offset comes before the opcode.
			if (avail < 4)
				return false;
			f.cb_indexed = true;
			f.has_disp = true;
			f.disp_at = 2;
			f.op = code[3];
			f.row = &z80_row_of(z80_table::cb, f.op);
			f.length = 4;
			return true;
		}
		if (avail < 2)
			return false;
		f.op = code[1];
		f.row = &z80_row_of(z80_table::cb, f.op);
		f.length = 2;
		return true;
	}
	if (b == PREFIX_ED) {
		if (avail < 2)
			return false;
		f.op = code[1];
		f.row = &z80_row_of(z80_table::ed, f.op);
		at = 2;
	} else {
		f.op = b;
		f.row = &z80_row_of(z80_table::main, b);
		at++;
		if (f.indexed && uses_hl_mem(*f.row, f.op)) {
			f.has_disp = true;
			f.disp_at = at++;
		}
	}
	f.operand_at = at;
	f.length = at + operand_bytes(f.row->text);
	return f.length <= avail;
}

unsigned
word_at(const unsigned char *code, unsigned at)
{
	return code[at] | static_cast<unsigned>(code[at + 1]) << 8;
}

// The number a row's text puts in place of its letter, with its kind.
void
find_number(const unsigned char *code, unsigned pc, const form &f,
    z80_number &kind, unsigned &value)
{
	kind = z80_number::none;
	value = 0;
	for (const char *t = f.row->text; *t != '\0'; t++) {
		switch (*t) {
		case 'W':
			kind = z80_number::immediate;
			value = word_at(code, f.operand_at);
			return;
		case 'A':
			kind = z80_number::memory;
			value = word_at(code, f.operand_at);
			return;
		case 'X':
			kind = z80_number::target;
			value = word_at(code, f.operand_at);
			return;
		case 'J': {
			int e = code[f.operand_at] < 0x80 ? code[f.operand_at] :
			    code[f.operand_at] - 0x100;
			kind = z80_number::target;
			value = static_cast<unsigned>(static_cast<int>(pc + f.length) + e) &
			    0xFFFF;
			return;
		}
		case 'T':
			kind = z80_number::target;
			value = f.op & 0x38u;
			return;
		default:
			break;
		}
	}
}

// Whether the row's address operand, (nn), is where it writes: the first
// operand, the destination.
bool
stores_at_address(const z80_row &row)
{
	for (const char *t = row.text; *t != '\0' && *t != ','; t++)
		if (*t == 'A')
			return true;
	return false;
}

// An undocumented form of a documented row: ixh, ixl, a DD CB copy, bit
// n,(ix+d) from an opcode whose register field is not 6.
bool
form_documented(const form &f)
{
	if (f.ignored_prefix || (f.row->flags & Z80_UNDOC) != 0)
		return false;
	if (f.cb_indexed)
		return field_s(f.op) == REG_HL_MEM;
	if (f.indexed && !f.has_disp) {
		const char *t = f.row->text;
		unsigned r = field_r(f.op), s = field_s(f.op);
		if ((has_letter(t, 'R') && (r == 4 || r == 5)) ||
		    (has_letter(t, 'S') && (s == 4 || s == 5)))
			return false;
	}
	return true;
}

// An undocumented ixh/ixl form that the other assemblers take as vzasm
// does (the test of every instruction through them shows which): ld r,ixh
// and ld ixh,n and the like, but for those into a.
bool
halves_taken(const form &f)
{
	return (f.row->flags & Z80_HALVES) != 0 && f.indexed && !f.has_disp &&
	    field_r(f.op) != 7;
}

// digits hex digits, with a 0 before a leading letter and an h after:
// every assembler reads 0FFh as a number.
void
put_hex(text_out &o, unsigned v, int digits)
{
	if ((v >> (4 * (digits - 1)) & 0xF) >= 10)
		put(o, '0');
	put_hex_digits(o, v, digits);
	put(o, 'h');
}

void
put_decimal(text_out &o, unsigned v)
{
	char digits[4];
	int n = 0;

	do {
		digits[n++] = static_cast<char>('0' + v % 10);
		v /= 10;
	} while (v != 0);
	while (n > 0)
		put(o, digits[--n]);
}

void
put_index(text_out &o, const form &f)
{
	put(o, f.prefix == PREFIX_IX ? "ix" : "iy");
}

void
put_index_mem(text_out &o, const unsigned char *code, const form &f)
{
	unsigned char d = code[f.disp_at];

	put(o, '(');
	put_index(o, f);
	if (d < 0x80) {
		put(o, '+');
		put_decimal(o, d);
	} else {
		put(o, '-');
		put_decimal(o, 0x100u - d);
	}
	put(o, ')');
}

void
put_reg(text_out &o, const unsigned char *code, const form &f, unsigned reg)
{
	if (f.cb_indexed) {
		put_index_mem(o, code, f);
		// The register the result is copied to, where the row copies.
		if (reg != REG_HL_MEM && (f.row->flags & Z80_COPY) != 0) {
			put(o, ',');
			put(o, z80_reg8_names[reg]);
		}
	} else if (f.indexed && reg == REG_HL_MEM) {
		put_index_mem(o, code, f);
	} else if (f.indexed && !f.has_disp && (reg == 4 || reg == 5)) {
		put_index(o, f);
		put(o, reg == 4 ? 'h' : 'l');
	} else {
		put(o, z80_reg8_names[reg]);
	}
}

void
put_pair(text_out &o, const form &f, const char *const names[4])
{
	unsigned p = field_p(f.op);

	if (f.indexed && p == PAIR_HL)
		put_index(o, f);
	else
		put(o, names[p]);
}

void
put_number(text_out &o, const char *name, unsigned value, int digits)
{
	if (name != nullptr)
		put(o, name);
	else
		put_hex(o, value, digits);
}

} // namespace

bool
z80_decode(const unsigned char *code, std::size_t avail, unsigned pc,
    z80_insn &insn)
{
	form f;

	if (!find_form(code, avail, f, false))
		return false;
	insn.length = static_cast<unsigned char>(f.length);
	insn.flow = f.row->flow;
	insn.conditional = (f.row->flags & Z80_COND) != 0;
	insn.documented = form_documented(f);
	insn.exact = (insn.documented && (f.row->flags & Z80_DUP) == 0) ||
	    halves_taken(f);
	find_number(code, pc, f, insn.number, insn.value);
	insn.stores = insn.number == z80_number::memory && stores_at_address(*f.row);
	return true;
}

std::size_t
z80_text(const unsigned char *code, unsigned pc, const z80_insn &insn,
    const char *name, char *buf, std::size_t size)
{
	text_out o{buf, size, 0};
	form f;

	if (size == 0)
		return 0;
	if (!find_form(code, insn.length, f, true)) {
		buf[0] = '\0';
		return 0;
	}
	z80_number kind;
	unsigned value;
	find_number(code, pc, f, kind, value);
	for (const char *t = f.row->text; *t != '\0'; t++) {
		switch (*t) {
		case 'R':
			put_reg(o, code, f, field_r(f.op));
			break;
		case 'S':
			put_reg(o, code, f, field_s(f.op));
			break;
		case 'P':
			put_pair(o, f, z80_pair_names);
			break;
		case 'Q':
			put_pair(o, f, z80_pair_af_names);
			break;
		case 'C':
			put(o, z80_cond_names[field_r(f.op)]);
			break;
		case 'K':
			put(o, z80_cond_names[field_r(f.op) & 3]);
			break;
		case 'B':
			put(o, static_cast<char>('0' + field_r(f.op)));
			break;
		case 'T':
			put_number(o, name, value, 2);
			break;
		case 'N':
		case 'O':
			put_hex(o, code[f.operand_at], 2);
			break;
		case 'W':
		case 'A':
		case 'X':
		case 'J':
			put_number(o, name, value, 4);
			break;
		case 'h':
			if (f.indexed && t[1] == 'l') {
				put_index(o, f);
				t++;
				break;
			}
			put(o, *t);
			break;
		default:
			put(o, *t);
			break;
		}
	}
	buf[o.len] = '\0';
	return o.len;
}
