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

// A register's or a condition's name, its letters packed in one word so
// that it is compared at once, with what it stands for in each field.
struct name_info {
	unsigned code;
	int reg;		// R, S: b c d e h l - a
	int pair;		// P: bc de hl sp
	int pair_af;		// Q: bc de hl af
	int cond;		// C: nz z nc c po pe p m (K: the first four)
	int half;		// ixh, iyh 4; ixl, iyl 5
	unsigned char prefix;	// ix, iy and their halves
	bool memory;		// stands in parentheses: (bc) (c) (ix)
};

constexpr char
lower_c(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr unsigned
pack(const char *s, std::size_t n)
{
	unsigned code = 0;

	for (std::size_t i = 0; i < n; i++)
		code |= static_cast<unsigned>(static_cast<unsigned char>(lower_c(s[i]))) <<
		    (8 * i);
	return code;
}

template <std::size_t N>
constexpr unsigned
pack(const char (&s)[N])
{
	return pack(s, N - 1);
}

constexpr name_info NAMES[] = {
	{pack("b"), 0, -1, -1, -1, -1, 0, false},
	{pack("c"), 1, -1, -1, 3, -1, 0, true},
	{pack("d"), 2, -1, -1, -1, -1, 0, false},
	{pack("e"), 3, -1, -1, -1, -1, 0, false},
	{pack("h"), 4, -1, -1, -1, -1, 0, false},
	{pack("l"), 5, -1, -1, -1, -1, 0, false},
	{pack("a"), 7, -1, -1, -1, -1, 0, false},
	{pack("f"), -1, -1, -1, -1, -1, 0, false},
	{pack("i"), -1, -1, -1, -1, -1, 0, false},
	{pack("r"), -1, -1, -1, -1, -1, 0, false},
	{pack("af"), -1, -1, 3, -1, -1, 0, false},
	{pack("af'"), -1, -1, -1, -1, -1, 0, false},
	{pack("bc"), -1, 0, 0, -1, -1, 0, true},
	{pack("de"), -1, 1, 1, -1, -1, 0, true},
	{pack("hl"), -1, 2, 2, -1, -1, 0, true},
	{pack("sp"), -1, 3, -1, -1, -1, 0, true},
	{pack("ix"), -1, -1, -1, -1, -1, PREFIX_IX, true},
	{pack("iy"), -1, -1, -1, -1, -1, PREFIX_IY, true},
	{pack("ixh"), -1, -1, -1, -1, 4, PREFIX_IX, false},
	{pack("ixl"), -1, -1, -1, -1, 5, PREFIX_IX, false},
	{pack("iyh"), -1, -1, -1, -1, 4, PREFIX_IY, false},
	{pack("iyl"), -1, -1, -1, -1, 5, PREFIX_IY, false},
	{pack("nz"), -1, -1, -1, 0, -1, 0, false},
	{pack("z"), -1, -1, -1, 1, -1, 0, false},
	{pack("nc"), -1, -1, -1, 2, -1, 0, false},
	{pack("po"), -1, -1, -1, 4, -1, 0, false},
	{pack("pe"), -1, -1, -1, 5, -1, 0, false},
	{pack("p"), -1, -1, -1, 6, -1, 0, false},
	{pack("m"), -1, -1, -1, 7, -1, 0, false},
};

constexpr unsigned CODE_HL = pack("hl");

struct operand {
	asm_text inner;			// the expression, the offset ("+5"), or
					// empty for (ix)
	const name_info *name;		// of a name, or a name in parentheses
	shape kind;
	unsigned char prefix;		// of an ix or iy name, or an index
	unsigned char classes;		// for try_row's first look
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

// The names in a hash table made by the compiler: every operand and every
// label is looked up in it.
constexpr std::size_t NAME_SLOTS = 64;
constexpr std::size_t NNAMES = sizeof NAMES / sizeof NAMES[0];

constexpr std::size_t
name_slot(unsigned code)
{
	return (code * 2654435761u) >> 26 & (NAME_SLOTS - 1);
}

struct name_table {
	unsigned char slot[NAME_SLOTS];	// index into NAMES + 1; 0: empty
};

constexpr name_table
make_name_table()
{
	name_table t{};

	for (std::size_t i = 0; i < NNAMES; i++) {
		std::size_t h = name_slot(NAMES[i].code);
		while (t.slot[h] != 0)
			h = (h + 1) & (NAME_SLOTS - 1);
		t.slot[h] = static_cast<unsigned char>(i + 1);
	}
	return t;
}

constexpr name_table name_index = make_name_table();

const name_info *
find_name(asm_text t)
{
	if (t.n == 0 || t.n > NAME_MAX)
		return nullptr;
	unsigned code = pack(t.s, t.n);
	for (std::size_t h = name_slot(code); name_index.slot[h] != 0;
	    h = (h + 1) & (NAME_SLOTS - 1))
		if (NAMES[name_index.slot[h] - 1].code == code)
			return &NAMES[name_index.slot[h] - 1];
	return nullptr;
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
	if ((o.name = find_name(t)) != nullptr) {
		o.kind = shape::name;
		o.prefix = o.name->prefix;
		return o;
	}
	if (t.n < 2 || t.s[0] != '(' || closing(t) != t.n - 1)
		return o;
	asm_text in = asm_trim({t.s + 1, t.n - 2});
	const name_info *inside = find_name(in);
	if (inside != nullptr && inside->memory) {
		o.kind = shape::name_memory;
		o.name = inside;
		o.prefix = inside->prefix;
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

// A first look at whether an operand may stand for a row's operand of
// each kind: false only where take_operand would refuse it too, and much
// cheaper, so that most of a mnemonic's rows are passed over at once.
// An operand's classes are found once, as it is read.
enum : unsigned char {
	CLASS_VALUE = 1,	// shape::value
	CLASS_MEMORY = 2,	// shape::memory
	CLASS_INDEX = 4,	// shape::index
	CLASS_NAME_MEMORY = 8,	// shape::name_memory
	CLASS_NAME = 16,	// shape::name, any
	CLASS_REG = 32,		// a register, or a half of ix or iy
	CLASS_PAIR = 64,	// a pair, ix or iy (af, sp: take_pair sorts them)
	CLASS_COND = 128,	// a condition
};

constexpr unsigned char ACCEPTS[] = {
	CLASS_REG | CLASS_NAME_MEMORY | CLASS_INDEX,	// reg
	CLASS_PAIR,					// pair
	CLASS_COND,					// cond
	CLASS_VALUE,					// value
	CLASS_MEMORY,					// address
	CLASS_NAME | CLASS_VALUE,			// name
	CLASS_NAME_MEMORY,				// name_memory
	CLASS_NAME | CLASS_VALUE,			// number
};

unsigned char
classes_of(const operand &o)
{
	switch (o.kind) {
	case shape::value:
		return CLASS_VALUE;
	case shape::memory:
		return CLASS_MEMORY;
	case shape::index:
		return CLASS_INDEX;
	case shape::name_memory:
		return CLASS_NAME_MEMORY;
	case shape::name: {
		const name_info &n = *o.name;
		unsigned c = CLASS_NAME;
		if (n.reg >= 0 || n.half >= 0)
			c |= CLASS_REG;
		if (n.pair >= 0 || n.pair_af >= 0 || o.prefix != 0)
			c |= CLASS_PAIR;
		if (n.cond >= 0)
			c |= CLASS_COND;
		return static_cast<unsigned char>(c);
	}
	case shape::other:
		break;
	}
	return 0;
}

operand
read_operand(asm_text t)
{
	operand o = read_shape(t);

	if ((o.kind == shape::value || o.kind == shape::memory ||
	    o.kind == shape::index) && names_a_register(o.inner))
		o.kind = shape::other;
	o.classes = classes_of(o);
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

// An R or S field: shift is 3 or 0.
bool
take_register(const operand &o, z80_table table, unsigned shift, match &m)
{
	if (o.kind == shape::name) {
		const name_info &n = *o.name;
		if (n.reg >= 0) {
			m.fields |= static_cast<unsigned>(n.reg) << shift;
			if (n.reg == 4 || n.reg == 5)
				m.plain_half = true;
			return true;
		}
		if (n.half < 0 || table != z80_table::main || !set_prefix(m, n.prefix))
			return false;
		m.index_half = true;
		m.fields |= static_cast<unsigned>(n.half) << shift;
		return true;
	}
	if (o.kind == shape::name_memory && o.name->code == CODE_HL) {
		m.fields |= REG_HL_MEM << shift;
		return true;
	}
	bool index = o.kind == shape::index ||
	    (o.kind == shape::name_memory && o.prefix != 0);
	if (!index || table == z80_table::ed || !set_prefix(m, o.prefix))
		return false;
	m.fields |= REG_HL_MEM << shift;
	m.has_disp = true;
	m.disp = o.inner;
	return true;
}

// A P or Q field; ix and iy stand for hl where DD and FD apply.
bool
take_pair(const operand &o, z80_table table, bool af, match &m)
{
	if (o.kind != shape::name)
		return false;
	int p = af ? o.name->pair_af : o.name->pair;
	if (p == 2)
		m.plain_pair = true;
	if (p < 0 && o.prefix != 0 && o.name->half < 0 && table == z80_table::main) {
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
	if (o.kind != shape::name || o.name->cond < 0 || o.name->cond >= count)
		return false;
	m.fields |= static_cast<unsigned>(o.name->cond) << 3;
	return true;
}

// A template operand that is written out: a, (bc), hl, af', (c), 0.
bool
take_literal(const char *t, std::size_t n, const operand &o, const z80_row &row,
    z80_table table, match &m)
{
	bool indexable = table == z80_table::main && (row.flags & Z80_NOINDEX) == 0;

	if (o.kind == shape::name) {
		unsigned code = pack(t, n);
		if (o.name->code == code) {
			if (code == CODE_HL)
				m.plain_pair = true;
			return true;
		}
		return code == CODE_HL && indexable && o.prefix != 0 &&
		    o.name->half < 0 && set_prefix(m, o.prefix);
	}
	if (o.kind == shape::name_memory) {
		if (n < 3 || t[0] != '(' || t[n - 1] != ')')
			return false;
		unsigned code = pack(t + 1, n - 2);
		if (o.name->code == code)
			return true;
		return code == CODE_HL && indexable && o.prefix != 0 &&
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
			return take_pair(o, table, false, m);
		case 'Q':
			return take_pair(o, table, true, m);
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
	if (!m.has_disp || o.kind != shape::name || o.name->reg < 0)
		return false;
	m.fields = (m.fields & ~7u) | static_cast<unsigned>(o.name->reg);
	return true;
}

bool
try_row(const z80_entry &e, const operand *ops, std::size_t nops, match &m)
{
	const z80_row &row = *e.row;

	// What the entry itself tells first, then the row.
	if (nops != e.nops && !(nops == e.nops + 1u && e.table == z80_table::cb &&
	    (row.flags & Z80_COPY) != 0))
		return false;
	for (std::size_t i = 0; i < e.nops; i++)
		if ((ACCEPTS[static_cast<unsigned>(e.op_kind[i])] & ops[i].classes) == 0)
			return false;
	if ((row.flags & Z80_DUP) != 0)
		return false;
	m = match{};
	for (std::size_t i = 0; i < e.nops; i++)
		if (!take_operand(row.text + e.op_at[i], e.op_len[i], ops[i], row,
		    e.table, m))
			return false;
	if (nops > e.nops && !take_copy(ops[e.nops], m))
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

// What emit needs of the row found and its operands, which pass 1 keeps
// for pass 2 as it is.
asm_job
job_of(std::size_t entry, const match &m)
{
	asm_job j{};

	j.kind = asm_job_kind::instruction;
	j.entry = static_cast<unsigned short>(entry);
	j.prefix = m.prefix;
	j.fields = static_cast<unsigned char>(m.fields);
	j.has_disp = m.has_disp;
	j.number_letter = m.number_letter;
	j.small_letter = m.small_letter;
	// No row has both a number and a B or T field.
	const asm_text &value = m.number_letter != 0 ? m.number : m.small;
	j.text = value.s;
	j.text_len = value.n;
	j.disp = m.disp.s;
	j.disp_len = m.disp.n;
	return j;
}

// The B or T field, from its value.
bool
small_field(z80_asm &a, const asm_job &j, unsigned &field)
{
	asm_value v;
	asm_text t{j.text, j.text_len};

	field = 0;
	if (j.small_letter == 0)
		return true;
	if (!asm_eval(a, t, v))
		return false;
	if (j.small_letter == 'B') {
		if (v.v < 0 || v.v > 7)
			return fail_value(a, "bit number is not 0 to 7", t);
		field = static_cast<unsigned>(v.v) << 3;
		return true;
	}
	if (v.v < 0 || v.v > 0x38 || v.v % 8 != 0)
		return fail_value(a, "rst address is not 0, 8, 10h ... 38h", t);
	field = static_cast<unsigned>(v.v);
	return true;
}

bool
displacement(z80_asm &a, const asm_job &j, unsigned &byte)
{
	asm_value v{0, true};
	asm_text t{j.disp, j.disp_len};

	byte = 0;
	if (t.n > 0 && !asm_eval(a, t, v))
		return false;
	if (v.v < -128 || v.v > 127)
		return fail_value(a, "index offset is not -128 to 127", t);
	byte = static_cast<unsigned>(v.v) & 0xFF;
	return true;
}

bool
emit_number(z80_asm &a, const asm_job &j, long end)
{
	asm_value v;
	asm_text t{j.text, j.text_len};

	if (j.number_letter == 0)
		return true;
	if (!asm_eval(a, t, v))
		return false;
	switch (j.number_letter) {
	case 'N':
	case 'O':
		return asm_check_byte(a, v) && asm_emit(a, static_cast<unsigned>(v.v) & 0xFF);
	case 'J': {
		// Reached across FFFFh to 0 too, as the chip's adder wraps.
		long d = (v.v - end) & 0xFFFF;
		if (d >= 0x8000)
			d -= 0x10000;
		if (v.v < 0 || v.v > 0xFFFF || d < -128 || d > 127)
			return fail_value(a, "relative jump out of reach", t);
		return asm_emit(a, static_cast<unsigned>(d) & 0xFF);
	}
	default:
		return asm_check_word(a, v) &&
		    asm_emit(a, static_cast<unsigned>(v.v) & 0xFF) &&
		    asm_emit(a, static_cast<unsigned>(v.v) >> 8 & 0xFF);
	}
}

bool
emit(z80_asm &a, const asm_job &j)
{
	const z80_entry &e = z80_entries_by_mnemonic[j.entry];
	unsigned small, disp;
	unsigned length = (j.prefix != 0 ? 1u : 0u) +
	    (e.table != z80_table::main ? 1u : 0u) + 1u + (j.has_disp ? 1u : 0u) +
	    number_length(j.number_letter);
	long end = a.stmt_pc + static_cast<long>(length);

	// Pass 1 needs the instruction's length only, which no value changes.
	if (a.pass == 1)
		return asm_skip(a, static_cast<long>(length));
	if (!small_field(a, j, small) || !displacement(a, j, disp))
		return false;
	auto op = static_cast<unsigned>(e.row->pattern) | j.fields | small;
	if (j.prefix != 0 && !asm_emit(a, j.prefix))
		return false;
	if (e.table == z80_table::cb) {
		if (!asm_emit(a, 0xCB))
			return false;
		if (j.has_disp && !asm_emit(a, disp))
			return false;
		return asm_emit(a, op);
	}
	if (e.table == z80_table::ed && !asm_emit(a, 0xED))
		return false;
	if (!asm_emit(a, op))
		return false;
	if (j.has_disp && !asm_emit(a, disp))
		return false;
	return emit_number(a, j, end);
}

} // namespace

bool
asm_is_reserved(asm_text name)
{
	const name_info *n = find_name(name);

	return n != nullptr && n->code != pack("af'");
}

bool
asm_instruction(z80_asm &a, z80_mnemonic_range rows, asm_text operands,
    asm_text statement)
{
	operand ops[OPERANDS_MAX + 1];
	std::size_t nops = 0;

	operands = asm_trim(operands);
	if (operands.n > 0) {
		asm_text part;
		while (asm_next_operand(operands, part)) {
			if (nops == OPERANDS_MAX + 1)
				return asm_fail(a, "unknown instruction", asm_trim(statement));
			ops[nops++] = read_operand(part);
		}
	}
	for (std::size_t i = rows.first; i < rows.first + rows.count; i++) {
		const z80_entry &e = z80_entries_by_mnemonic[i];
		match m;
		if (try_row(e, ops, nops, m)) {
			asm_job j = job_of(i, m);
			if (a.pass == 1)
				asm_keep(a, j);
			return emit(a, j);
		}
	}
	return asm_fail(a, "unknown instruction", asm_trim(statement));
}

bool
asm_instruction_again(z80_asm &a, const asm_job &j)
{
	return emit(a, j);
}
