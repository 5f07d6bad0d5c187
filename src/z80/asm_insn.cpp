// An instruction assembled from the opcode table: its operands are read
// into shapes (a register's name, a name in parentheses, an index with its
// offset, an address in parentheses, a value), then matched against the
// text of each row of its mnemonic, whose letters take the fields and
// numbers (opcodes.h). The first row that takes them all gives the bytes.
// Rows that only repeat another's text (Z80_DUP) are never picked.
#include <cstring>

#include "z80/asm_parts.h"
#include "z80/opcodes.h"

namespace {

constexpr std::size_t OPERANDS_MAX = 3;
constexpr std::size_t NAME_MAX = 4;
constexpr unsigned char PREFIX_IX = 0xDD;
constexpr unsigned char PREFIX_IY = 0xFD;
constexpr unsigned REG_HL_MEM = 6;

enum class shape {
	value,		// an expression
	memory,		// (expression)
	name,		// a register's or a condition's name
	name_memory,	// (bc) (de) (hl) (sp) (c) (ix) (iy)
	index,		// (ix+d), (iy-d)
	other,		// an expression that names a register: (bc+1)
};

struct operand {
	shape kind;
	char name[NAME_MAX + 2];	// lower case: "hl", "af'", "ixh"
	unsigned char prefix;		// of an ix or iy name, or an index
	asm_text inner;			// the expression, the offset ("+5"), or
					// empty for (ix)
};

// What matching a row has found.
struct match {
	unsigned char prefix;
	unsigned fields;		// or-ed into the row's pattern
	bool has_disp;
	asm_text disp;			// empty: offset 0
	char number_letter;		// N O W A X J, or 0
	asm_text number;
	char small_letter;		// B or T, or 0
	asm_text small;
	bool plain_pair;		// hl itself
	bool plain_half;		// h or l itself
	bool index_half;		// ixh ixl iyh iyl
};

const char *const NAMES[] = {
	"a", "b", "c", "d", "e", "h", "l", "f", "i", "r",
	"af", "af'", "bc", "de", "hl", "sp", "ix", "iy", "ixh", "ixl", "iyh", "iyl",
	"nz", "z", "nc", "po", "pe", "p", "m",
};

const char *const MEMORY_NAMES[] = {"bc", "de", "hl", "sp", "c", "ix", "iy"};

// t in lower case into out, when it is one of names.
bool
lower_name(asm_text t, const char *const *names, std::size_t count,
    char out[NAME_MAX + 2])
{
	if (t.n == 0 || t.n > NAME_MAX)
		return false;
	for (std::size_t i = 0; i < t.n; i++)
		out[i] = asm_lower(t.s[i]);
	out[t.n] = '\0';
	for (std::size_t i = 0; i < count; i++)
		if (std::strcmp(out, names[i]) == 0)
			return true;
	return false;
}

unsigned char
prefix_of(const char *name)
{
	if (name[0] == 'i' && name[1] == 'x')
		return PREFIX_IX;
	if (name[0] == 'i' && name[1] == 'y')
		return PREFIX_IY;
	return 0;
}

// The ) that closes the ( at t.s[0].
std::size_t
closing(asm_text t)
{
	int depth = 0;
	char quote = 0;

	for (std::size_t i = 0; i < t.n; i++) {
		char c = t.s[i];
		if (quote != 0) {
			if (c == quote)
				quote = 0;
		} else if (c == '"' || c == '\'') {
			quote = c;
		} else if (c == '(') {
			depth++;
		} else if (c == ')' && --depth == 0) {
			return i;
		}
	}
	return t.n;
}

operand
read_shape(asm_text t)
{
	operand o{};

	t = asm_trim(t);
	o.inner = t;
	o.kind = shape::value;
	if (lower_name(t, NAMES, sizeof NAMES / sizeof NAMES[0], o.name)) {
		o.kind = shape::name;
		o.prefix = prefix_of(o.name);
		return o;
	}
	if (t.n < 2 || t.s[0] != '(' || closing(t) != t.n - 1)
		return o;
	asm_text in = asm_trim({t.s + 1, t.n - 2});
	if (lower_name(in, MEMORY_NAMES, sizeof MEMORY_NAMES / sizeof MEMORY_NAMES[0],
	    o.name)) {
		o.kind = shape::name_memory;
		o.prefix = prefix_of(o.name);
		o.inner = {in.s + in.n, 0};
		return o;
	}
	o.kind = shape::memory;
	o.inner = in;
	if (in.n > 2 && asm_lower(in.s[0]) == 'i' &&
	    (asm_lower(in.s[1]) == 'x' || asm_lower(in.s[1]) == 'y')) {
		asm_text rest = asm_trim({in.s + 2, in.n - 2});
		if (rest.n > 0 && (rest.s[0] == '+' || rest.s[0] == '-')) {
			o.kind = shape::index;
			o.prefix = asm_lower(in.s[1]) == 'x' ? PREFIX_IX : PREFIX_IY;
			o.inner = rest;
		}
	}
	return o;
}

// Whether an expression uses a register's name, as (bc+1) or (ix+b) do:
// no instruction takes that, and it is no label either.
bool
names_a_register(asm_text t)
{
	for (std::size_t i = 0; i < t.n;) {
		char c = t.s[i];
		if (c == '"' || c == '\'') {
			const void *close = i + 1 < t.n ?
			    std::memchr(t.s + i + 1, c, t.n - i - 1) : nullptr;
			i = close == nullptr ? t.n :
			    static_cast<std::size_t>(static_cast<const char *>(close) - t.s) + 1;
		} else if (asm_is_name_char(c)) {
			std::size_t start = i;
			while (i < t.n && asm_is_name_char(t.s[i]))
				i++;
			// A number, 0FFh or $1F, is no name.
			bool number = (c >= '0' && c <= '9') ||
			    (start > 0 && (t.s[start - 1] == '$' || t.s[start - 1] == '%'));
			if (!number && asm_is_reserved({t.s + start, i - start}))
				return true;
		} else {
			i++;
		}
	}
	return false;
}

operand
read_operand(asm_text t)
{
	operand o = read_shape(t);

	if ((o.kind == shape::value || o.kind == shape::memory ||
	    o.kind == shape::index) && names_a_register(o.inner))
		o.kind = shape::other;
	return o;
}

bool
set_prefix(match &m, unsigned char prefix)
{
	if (m.prefix != 0 && m.prefix != prefix)
		return false;
	m.prefix = prefix;
	return true;
}

int
index_in(const char *name, const char *const *names, int count)
{
	for (int i = 0; i < count; i++)
		if (std::strcmp(name, names[i]) == 0)
			return i;
	return -1;
}

// An R or S field: shift is 3 or 0.
bool
take_register(const operand &o, z80_table table, unsigned shift, match &m)
{
	bool indexable = table != z80_table::ed;

	if (o.kind == shape::name) {
		int r = index_in(o.name, z80_reg8_names, 8);
		if (r >= 0) {
			m.fields |= static_cast<unsigned>(r) << shift;
			if (r == 4 || r == 5)
				m.plain_half = true;
			return true;
		}
		bool half = o.prefix != 0 && (o.name[2] == 'h' || o.name[2] == 'l');
		if (!half || table != z80_table::main || !set_prefix(m, o.prefix))
			return false;
		m.index_half = true;
		m.fields |= (o.name[2] == 'h' ? 4u : 5u) << shift;
		return true;
	}
	if (o.kind == shape::name_memory && std::strcmp(o.name, "hl") == 0) {
		m.fields |= REG_HL_MEM << shift;
		return true;
	}
	bool index = o.kind == shape::index ||
	    (o.kind == shape::name_memory && o.prefix != 0);
	if (!index || !indexable || !set_prefix(m, o.prefix))
		return false;
	m.fields |= REG_HL_MEM << shift;
	m.has_disp = true;
	m.disp = o.inner;
	return true;
}

bool
take_pair(const operand &o, z80_table table, const char *const names[4],
    match &m)
{
	if (o.kind != shape::name)
		return false;
	int p = index_in(o.name, names, 4);
	if (p == 2)
		m.plain_pair = true;
	if (p < 0 && o.prefix != 0 && o.name[2] == '\0' && table == z80_table::main) {
		if (!set_prefix(m, o.prefix))
			return false;
		p = 2;
	}
	if (p < 0)
		return false;
	m.fields |= static_cast<unsigned>(p) << 4;
	return true;
}

bool
take_condition(const operand &o, int count, match &m)
{
	if (o.kind != shape::name)
		return false;
	int c = index_in(o.name, z80_cond_names, count);
	if (c < 0)
		return false;
	m.fields |= static_cast<unsigned>(c) << 3;
	return true;
}

// A template operand that is written out: a, (bc), hl, af', (c), 0.
bool
take_literal(const char *t, std::size_t n, const operand &o, const z80_row &row,
    z80_table table, match &m)
{
	bool indexable = table == z80_table::main && (row.flags & Z80_NOINDEX) == 0;

	if (o.kind == shape::name) {
		if (std::strlen(o.name) == n && std::memcmp(o.name, t, n) == 0) {
			if (n == 2 && std::memcmp(t, "hl", 2) == 0)
				m.plain_pair = true;
			return true;
		}
		return n == 2 && std::memcmp(t, "hl", 2) == 0 && indexable &&
		    o.prefix != 0 && o.name[2] == '\0' && set_prefix(m, o.prefix);
	}
	if (o.kind == shape::name_memory) {
		std::size_t k = std::strlen(o.name);
		if (n != k + 2 || t[0] != '(' || t[n - 1] != ')')
			return false;
		if (std::memcmp(o.name, t + 1, k) == 0)
			return true;
		return std::memcmp(t, "(hl)", 4) == 0 && indexable && o.prefix != 0 &&
		    set_prefix(m, o.prefix);
	}
	return o.kind == shape::value && o.inner.n == n &&
	    std::memcmp(o.inner.s, t, n) == 0;
}

bool
take_operand(const char *t, std::size_t n, const operand &o,
    const z80_row &row, z80_table table, match &m)
{
	if (n == 1) {
		switch (t[0]) {
		case 'R':
			return take_register(o, table, 3, m);
		case 'S':
			return take_register(o, table, 0, m);
		case 'P':
			return take_pair(o, table, z80_pair_names, m);
		case 'Q':
			return take_pair(o, table, z80_pair_af_names, m);
		case 'C':
			return take_condition(o, 8, m);
		case 'K':
			return take_condition(o, 4, m);
		case 'B':
		case 'T':
			if (o.kind != shape::value)
				return false;
			m.small_letter = t[0];
			m.small = o.inner;
			return true;
		case 'N':
		case 'W':
		case 'X':
		case 'J':
			if (o.kind != shape::value)
				return false;
			m.number_letter = t[0];
			m.number = o.inner;
			return true;
		default:
			break;
		}
	}
	if (n == 3 && t[0] == '(' && (t[1] == 'A' || t[1] == 'O')) {
		if (o.kind != shape::memory)
			return false;
		m.number_letter = t[1];
		m.number = o.inner;
		return true;
	}
	return take_literal(t, n, o, row, table, m);
}

// The register a DD CB copy form names last: rlc (ix+5),b.
bool
take_copy(const operand &o, match &m)
{
	if (!m.has_disp || o.kind != shape::name)
		return false;
	int r = index_in(o.name, z80_reg8_names, 8);
	if (r < 0)
		return false;
	m.fields = (m.fields & ~7u) | static_cast<unsigned>(r);
	return true;
}

bool
try_row(const z80_entry &e, const operand *ops, std::size_t nops, match &m)
{
	const z80_row &row = *e.row;
	const char *t = std::strchr(row.text, ' ');
	std::size_t i = 0;

	m = match{};
	if (t != nullptr) {
		t++;
		for (;;) {
			const char *comma = std::strchr(t, ',');
			std::size_t n = comma != nullptr ? static_cast<std::size_t>(comma - t) :
			    std::strlen(t);
			if (i == nops || !take_operand(t, n, ops[i], row, e.table, m))
				return false;
			i++;
			if (comma == nullptr)
				break;
			t = comma + 1;
		}
	}
	if (i + 1 == nops && e.table == z80_table::cb && (row.flags & Z80_COPY) != 0) {
		if (!take_copy(ops[i], m))
			return false;
		i++;
	}
	if (i != nops)
		return false;
	// hl, h and l themselves do not mix with ix or iy, but for h and l
	// beside an index: ld h,(ix+1).
	if (m.prefix != 0 && (m.plain_pair || (m.plain_half && !m.has_disp)))
		return false;
	if (m.index_half && m.has_disp)
		return false;
	return !(e.table == z80_table::cb && m.prefix != 0 && !m.has_disp);
}

unsigned
number_length(char letter)
{
	switch (letter) {
	case 'N':
	case 'O':
	case 'J':
		return 1;
	case 'W':
	case 'A':
	case 'X':
		return 2;
	default:
		return 0;
	}
}

bool
fail_value(z80_asm &a, const char *reason, asm_text t)
{
	return asm_fail(a, reason, asm_trim(t));
}

// The B or T field, from its value.
bool
small_field(z80_asm &a, const match &m, unsigned &field)
{
	asm_value v;

	field = 0;
	if (m.small_letter == 0)
		return true;
	if (!asm_eval(a, m.small, v))
		return false;
	if (a.pass == 1)
		return true;
	if (m.small_letter == 'B') {
		if (v.v < 0 || v.v > 7)
			return fail_value(a, "bit number is not 0 to 7", m.small);
		field = static_cast<unsigned>(v.v) << 3;
		return true;
	}
	if (v.v < 0 || v.v > 0x38 || v.v % 8 != 0)
		return fail_value(a, "rst address is not 0, 8, 10h ... 38h", m.small);
	field = static_cast<unsigned>(v.v);
	return true;
}

bool
displacement(z80_asm &a, const match &m, unsigned &byte)
{
	asm_value v{0, true};

	byte = 0;
	if (m.disp.n > 0 && !asm_eval(a, m.disp, v))
		return false;
	if (a.pass == 2 && (v.v < -128 || v.v > 127))
		return fail_value(a, "index offset is not -128 to 127", m.disp);
	byte = static_cast<unsigned>(v.v) & 0xFF;
	return true;
}

bool
emit_number(z80_asm &a, const match &m, long end)
{
	asm_value v;

	if (m.number_letter == 0)
		return true;
	if (!asm_eval(a, m.number, v))
		return false;
	switch (m.number_letter) {
	case 'N':
	case 'O':
		return asm_check_byte(a, v) && asm_emit(a, static_cast<unsigned>(v.v) & 0xFF);
	case 'J': {
		// Reached across FFFFh to 0 too, as the chip's adder wraps.
		long d = (v.v - end) & 0xFFFF;
		if (d >= 0x8000)
			d -= 0x10000;
		if (a.pass == 2 && (v.v < 0 || v.v > 0xFFFF || d < -128 || d > 127))
			return fail_value(a, "relative jump out of reach", m.number);
		return asm_emit(a, static_cast<unsigned>(d) & 0xFF);
	}
	default:
		return asm_check_word(a, v) &&
		    asm_emit(a, static_cast<unsigned>(v.v) & 0xFF) &&
		    asm_emit(a, static_cast<unsigned>(v.v) >> 8 & 0xFF);
	}
}

bool
emit(z80_asm &a, const z80_entry &e, const match &m)
{
	unsigned small, disp;

	if (!small_field(a, m, small) || !displacement(a, m, disp))
		return false;
	auto op = static_cast<unsigned>(e.row->pattern) | m.fields | small;
	unsigned length = (m.prefix != 0 ? 1u : 0u) +
	    (e.table != z80_table::main ? 1u : 0u) + 1u + (m.has_disp ? 1u : 0u) +
	    number_length(m.number_letter);
	long end = a.stmt_pc + static_cast<long>(length);

	if (m.prefix != 0 && !asm_emit(a, m.prefix))
		return false;
	if (e.table == z80_table::cb) {
		if (!asm_emit(a, 0xCB))
			return false;
		if (m.has_disp && !asm_emit(a, disp))
			return false;
		return asm_emit(a, op);
	}
	if (e.table == z80_table::ed && !asm_emit(a, 0xED))
		return false;
	if (!asm_emit(a, op))
		return false;
	if (m.has_disp && !asm_emit(a, disp))
		return false;
	return emit_number(a, m, end);
}

} // namespace

bool
asm_instruction(z80_asm &a, asm_text mnemonic, asm_text operands,
    asm_text statement)
{
	char low[8];
	operand ops[OPERANDS_MAX + 1];
	std::size_t nops = 0;

	for (std::size_t i = 0; i < mnemonic.n && i < sizeof low; i++)
		low[i] = asm_lower(mnemonic.s[i]);
	if (asm_trim(operands).n > 0) {
		asm_text part;
		while (asm_next_operand(operands, part)) {
			if (nops == OPERANDS_MAX + 1)
				return asm_fail(a, "unknown instruction", statement);
			ops[nops++] = read_operand(part);
		}
	}
	z80_mnemonic_range r = z80_find_mnemonic(low, mnemonic.n);
	for (std::size_t i = r.first; i < r.first + r.count; i++) {
		const z80_entry &e = z80_entries_by_mnemonic[i];
		match m;
		if ((e.row->flags & Z80_DUP) == 0 && try_row(e, ops, nops, m))
			return emit(a, e, m);
	}
	return asm_fail(a, "unknown instruction", statement);
}
