// The assembler's values: labels and the expressions that use them.
//
// An expression is made of numbers, labels, $ (the address where the
// statement begins), characters in quotes ('A' or "A"), + - * / with the
// usual precedence, unary minus and plus, and parentheses. Numbers:
// decimal (123), hex as 0x1F, 1Fh or $1F, binary as %1010 or 1010b.
// Arithmetic is on 32-bit values; division is integer division toward
// zero.
#include <cstring>

#include "z80/asm_parts.h"

namespace {

constexpr std::size_t NSLOTS = 2 * ASM_LABELS_MAX;
constexpr long VALUE_MAX = 0x7FFFFFFF;

unsigned
hash_name(asm_text name)
{
	unsigned h = 2166136261u;	// FNV-1a

	for (std::size_t i = 0; i < name.n; i++)
		h = (h ^ static_cast<unsigned char>(name.s[i])) * 16777619u;
	return h;
}

// The slot that holds name, or the empty slot where it would go.
std::size_t
find_slot(const z80_asm &a, asm_text name)
{
	std::size_t i = hash_name(name) & (NSLOTS - 1);

	for (;;) {
		unsigned k = a.slot[i];
		if (k == 0)
			return i;
		const asm_label &l = a.labels[k - 1];
		if (l.name_len == name.n &&
		    std::memcmp(a.names + l.name_at, name.s, name.n) == 0)
			return i;
		i = (i + 1) & (NSLOTS - 1);
	}
}

struct parser {
	z80_asm &a;
	const char *p;
	const char *end;
	bool known;
	const char *start;	// of the expression, for the messages
};

// The expression being read, for a message: from its start to the comma
// that ends it, outside quotes and parentheses, or to the end.
asm_text
whole(const parser &ps)
{
	asm_text t{ps.start, static_cast<std::size_t>(ps.end - ps.start)};
	asm_text head{nullptr, 0};

	asm_next_operand(t, head);
	return asm_trim(head);
}

void
skip_blanks(parser &ps)
{
	while (ps.p < ps.end && asm_is_blank(*ps.p))
		ps.p++;
}

int
digit_value(char c)
{
	c = asm_lower(c);
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 10;
	return 99;
}

// The n characters at s as digits of base; false on any other character
// or a value past 32 bits.
bool
digits(const char *s, std::size_t n, int base, long &v)
{
	long long sum = 0;	// wider than the 32 bits that a long may be

	v = 0;
	if (n == 0)
		return false;
	for (std::size_t i = 0; i < n; i++) {
		int d = digit_value(s[i]);
		if (d >= base)
			return false;
		sum = sum * base + d;
		if (sum > VALUE_MAX)
			return false;
	}
	v = static_cast<long>(sum);
	return true;
}

bool
number(parser &ps, long &v)
{
	const char *s = ps.p;

	while (ps.p < ps.end && asm_is_name_char(*ps.p))
		ps.p++;
	std::size_t n = static_cast<std::size_t>(ps.p - s);
	char last = asm_lower(s[n - 1]);
	bool ok;
	if (n > 2 && s[0] == '0' && asm_lower(s[1]) == 'x')
		ok = digits(s + 2, n - 2, 16, v);
	else if (last == 'h')
		ok = digits(s, n - 1, 16, v);
	else if (last == 'b' && digits(s, n - 1, 2, v))
		ok = true;
	else
		ok = digits(s, n, 10, v);
	if (!ok)
		return asm_fail(ps.a, "bad number", {s, n});
	return true;
}

// Keeps a value within 32 bits, as it would wrap there.
long
wrap32(long long v)
{
	auto u = static_cast<unsigned long long>(v) & 0xFFFFFFFFULL;
	return u > 0x7FFFFFFFULL ? static_cast<long>(static_cast<long long>(u) -
	    0x100000000LL) : static_cast<long>(u);
}

bool sum(parser &ps, long &v);

bool
primary(parser &ps, long &v)
{
	skip_blanks(ps);
	if (ps.p == ps.end)
		return asm_fail(ps.a, "missing value in", whole(ps));
	char c = *ps.p;
	if (c == '(') {
		ps.p++;
		if (!sum(ps, v))
			return false;
		skip_blanks(ps);
		if (ps.p == ps.end || *ps.p != ')')
			return asm_fail(ps.a, "missing ) in", whole(ps));
		ps.p++;
		return true;
	}
	if (c == '$' || c == '%') {
		const char *s = ++ps.p;
		while (ps.p < ps.end && asm_is_name_char(*ps.p))
			ps.p++;
		std::size_t n = static_cast<std::size_t>(ps.p - s);
		if (c == '$' && n == 0) {
			v = ps.a.stmt_pc;
			return true;
		}
		if (!digits(s, n, c == '$' ? 16 : 2, v))
			return asm_fail(ps.a, "bad number", {s - 1, n + 1});
		return true;
	}
	if (c == '\'' || c == '"') {
		if (ps.end - ps.p < 3 || ps.p[2] != c)
			return asm_fail(ps.a, "more than one character in quotes in", whole(ps));
		v = static_cast<unsigned char>(ps.p[1]);
		ps.p += 3;
		return true;
	}
	if (c >= '0' && c <= '9')
		return number(ps, v);
	if (asm_is_name_start(c)) {
		const char *s = ps.p;
		while (ps.p < ps.end && asm_is_name_char(*ps.p))
			ps.p++;
		asm_text name{s, static_cast<std::size_t>(ps.p - s)};
		const asm_label *l = asm_find(ps.a, name);
		if (l == nullptr) {
			if (ps.a.pass == 2)
				return asm_fail(ps.a, "unknown label", name);
			ps.known = false;
			v = 0;
			return true;
		}
		// Known from pass 1, or set again in this pass; an equ that
		// waits on a later one is not.
		if (!l->known) {
			if (ps.a.pass == 2)
				return asm_fail(ps.a, "label waits on a later equ", name);
			ps.known = false;
		}
		v = l->value;
		return true;
	}
	return asm_fail(ps.a, "bad expression", whole(ps));
}

bool
unary(parser &ps, long &v)
{
	skip_blanks(ps);
	if (ps.p < ps.end && (*ps.p == '-' || *ps.p == '+')) {
		char op = *ps.p++;
		if (!unary(ps, v))
			return false;
		if (op == '-')
			v = wrap32(-static_cast<long long>(v));
		return true;
	}
	return primary(ps, v);
}

bool
product(parser &ps, long &v)
{
	if (!unary(ps, v))
		return false;
	for (;;) {
		skip_blanks(ps);
		if (ps.p == ps.end || (*ps.p != '*' && *ps.p != '/'))
			return true;
		char op = *ps.p++;
		long w = 0;
		if (!unary(ps, w))
			return false;
		if (op == '*') {
			v = wrap32(static_cast<long long>(v) * w);
		} else if (w == 0) {
			if (ps.known)
				return asm_fail(ps.a, "division by zero");
			v = 0;
		} else {
			v = wrap32(static_cast<long long>(v) / w);
		}
	}
}

bool
sum(parser &ps, long &v)
{
	if (!product(ps, v))
		return false;
	for (;;) {
		skip_blanks(ps);
		if (ps.p == ps.end || (*ps.p != '+' && *ps.p != '-'))
			return true;
		char op = *ps.p++;
		long w = 0;
		if (!product(ps, w))
			return false;
		v = wrap32(op == '+' ? static_cast<long long>(v) + w :
		    static_cast<long long>(v) - w);
	}
}

} // namespace

const asm_label *
asm_find(const z80_asm &a, asm_text name)
{
	unsigned k = a.slot[find_slot(a, name)];

	return k == 0 ? nullptr : &a.labels[k - 1];
}

bool
asm_define(z80_asm &a, asm_text name, long value, bool known)
{
	if (asm_is_reserved(name))
		return asm_fail(a, "a register's name is no label", name);
	std::size_t i = find_slot(a, name);
	if (a.slot[i] == 0) {
		if (a.nlabels == ASM_LABELS_MAX)
			return asm_fail(a, "more than 16384 labels");
		if (ASM_NAMES_MAX - a.names_len < name.n)
			return asm_fail(a, "labels' names longer than 262144 bytes in all");
		asm_label &l = a.labels[a.nlabels++];
		l.name_at = static_cast<unsigned>(a.names_len);
		l.name_len = static_cast<unsigned>(name.n);
		std::memcpy(a.names + a.names_len, name.s, name.n);
		a.names_len += name.n;
		a.slot[i] = static_cast<unsigned short>(a.nlabels);
	} else if (a.labels[a.slot[i] - 1].pass == a.pass) {
		return asm_fail(a, "label defined twice", name);
	}
	asm_label &l = a.labels[a.slot[i] - 1];
	l.value = value;
	l.known = known;
	l.pass = a.pass;
	return true;
}

bool
asm_eval(z80_asm &a, asm_text t, asm_value &out)
{
	asm_text rest{nullptr, 0};

	if (!asm_eval_item(a, t, out, rest))
		return false;
	if (rest.n != 0)
		return asm_fail(a, "bad expression", asm_trim(t));
	return true;
}

// A number alone, decimal or hex with its h, ended by the text's end or a
// comma: most values of a disassembly's db lines are that, and reading
// them without the parser's descent halves the assembler's time there.
// False for anything else, which the parser then reads.
bool
plain_number(asm_text t, asm_value &out, asm_text &rest)
{
	std::size_t i = 0;
	long long hex = 0, dec = 0;
	bool decimal = true;

	if (t.n == 0 || t.s[0] < '0' || t.s[0] > '9')
		return false;
	for (; i < t.n && i < 9; i++) {
		int d = digit_value(t.s[i]);
		if (d >= 16)
			break;
		hex = hex * 16 + d;
		dec = dec * 10 + d;
		decimal = decimal && d < 10;
	}
	bool h = i < t.n && asm_lower(t.s[i]) == 'h';
	if (h)
		i++;
	else if (!decimal)
		return false;
	std::size_t end = i;
	while (end < t.n && asm_is_blank(t.s[end]))
		end++;
	if (i == 9 || (i < t.n && asm_is_name_char(t.s[i])) ||
	    (end < t.n && t.s[end] != ','))
		return false;
	out.v = static_cast<long>(h ? hex : dec);
	out.known = true;
	rest = {t.s + end, t.n - end};
	return out.v <= VALUE_MAX;
}

bool
asm_eval_item(z80_asm &a, asm_text t, asm_value &out, asm_text &rest)
{
	parser ps{a, t.s, t.s + t.n, true, t.s};
	long v = 0;

	if (plain_number(t, out, rest))
		return true;

	if (!sum(ps, v))
		return false;
	skip_blanks(ps);
	if (ps.p != ps.end && *ps.p != ',')
		return asm_fail(a, "bad expression", whole(ps));
	out.v = v;
	out.known = ps.known;
	rest = {ps.p, static_cast<std::size_t>(ps.end - ps.p)};
	return true;
}
