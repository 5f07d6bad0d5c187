// The assembler's passes: lines, labels, directives, the header comment.
// Pass 1 reads every line and finds every label's address (an
// instruction's length never depends on a value, so it is known from the
// text alone), keeping each statement that makes bytes or sets a value
// with the row it found; pass 2 goes over those alone, with every label
// known, evaluates their values and puts the bytes in the body. A source
// with more of them than the table holds has its pass 2 read every line
// again, to the same result.
#include "z80/asm.h"

#include <cstdio>
#include <cstring>

#include "z80/asm_parts.h"
#include "z80/opcodes.h"

namespace {

constexpr std::size_t MNEMONIC_MAX = 8;
constexpr long ADDRESS_END = 0x10000;
// How much of a statement an error message quotes.
constexpr std::size_t QUOTE_MAX = 64;

const char *const DIRECTIVES[] = {
	"org", "equ", "db", "defb", "dw", "defw", "ds", "defs",
};

bool
is_directive(asm_text w)
{
	for (const char *d : DIRECTIVES)
		if (asm_is_word(w, d))
			return true;
	return false;
}

z80_mnemonic_range
find_mnemonic(asm_text w)
{
	char low[MNEMONIC_MAX];

	if (w.n > MNEMONIC_MAX)
		return {0, 0};
	for (std::size_t i = 0; i < w.n; i++)
		low[i] = asm_lower(w.s[i]);
	return z80_find_mnemonic(low, w.n);
}

bool
is_mnemonic(asm_text w)
{
	return find_mnemonic(w).count > 0;
}

asm_text
read_name(const char *&p, const char *end)
{
	const char *s = p;

	while (p < end && asm_is_name_char(*p))
		p++;
	return {s, static_cast<std::size_t>(p - s)};
}

// Whether the quote at s[i] opens a string, and not the ' of af'.
bool
opens_quote(const char *s, std::size_t i)
{
	if (s[i] == '"')
		return true;
	if (s[i] != '\'')
		return false;
	return !(i >= 2 && asm_lower(s[i - 2]) == 'a' && asm_lower(s[i - 1]) == 'f' &&
	    (i == 2 || !asm_is_name_char(s[i - 3])));
}

// The line without its comment. A quote left open is an error. The line
// holds no ; " or ' before the offset stop, where the sweep that found
// the line's end stopped: most lines have their comment there, or none.
bool
strip_comment(z80_asm &a, asm_text &line, std::size_t before)
{
	char quote = 0;

	if (before >= line.n || line.s[before] == ';') {
		if (before < line.n)
			line.n = before;
		while (line.n > 0 && asm_is_blank(line.s[line.n - 1]))
			line.n--;
		return true;
	}

	for (std::size_t i = 0; i < line.n; i++) {
		char c = line.s[i];
		if (quote != 0) {
			if (c == quote)
				quote = 0;
		} else if (c == ';') {
			line.n = i;
			break;
		} else if ((c == '"' || c == '\'') && opens_quote(line.s, i)) {
			quote = c;
		}
	}
	if (quote != 0)
		return asm_fail(a, "quote not closed");
	while (line.n > 0 && (asm_is_blank(line.s[line.n - 1]) ||
	    line.s[line.n - 1] == '\r'))
		line.n--;
	return true;
}

bool
value_now(z80_asm &a, asm_text t, const char *what, asm_value &v)
{
	if (!asm_eval(a, t, v))
		return false;
	if (!v.known)
		return asm_fail(a, what);
	return true;
}

bool
org(z80_asm &a, asm_text operands)
{
	asm_value v;

	if (!value_now(a, operands, "org must not use a later label", v))
		return false;
	if (v.v < 0 || v.v >= ADDRESS_END)
		return asm_fail(a, "org is not an address 0 to FFFFh", asm_trim(operands));
	if (!a.org_seen && a.bodylen == 0) {
		// The first org, before any byte: the load address.
		if (a.header.has_load && v.v != a.load)
			return asm_fail(a, "org is not the load address in the header",
			    asm_trim(operands));
		a.load = v.v;
		a.load_known = true;
	} else if (v.v < a.pc) {
		return asm_fail(a, "org goes back", asm_trim(operands));
	}
	// A gap is filled with zeros, so that the body stays whole.
	while (a.pc < v.v && a.bodylen > 0)
		if (!asm_emit(a, 0))
			return false;
	a.org_seen = true;
	a.pc = v.v;
	return true;
}

// A string item of db: the quote at the front of t closes before the end
// of the item, with nothing but blanks after it. Its characters go in
// chars, what follows the item in rest.
bool
string_item(asm_text t, asm_text &chars, asm_text &rest)
{
	if (t.n < 2 || (t.s[0] != '"' && t.s[0] != '\''))
		return false;
	const void *close = std::memchr(t.s + 1, t.s[0], t.n - 1);
	if (close == nullptr)
		return false;
	auto at = static_cast<std::size_t>(static_cast<const char *>(close) - t.s);
	std::size_t after = at + 1;
	while (after < t.n && asm_is_blank(t.s[after]))
		after++;
	if (after < t.n && t.s[after] != ',')
		return false;
	chars = {t.s + 1, at - 1};
	rest = {t.s + after, t.n - after};
	return true;
}

// The values of db or dw, read in one sweep: each item ends where its
// string or expression does, at the comma before the next. Pass 1 counts
// the bytes; pass 2 finds their values.
bool
data(z80_asm &a, asm_text operands, bool words)
{
	asm_text rest = asm_trim(operands);

	if (rest.n == 0)
		return asm_fail(a, "no value after db or dw");
	for (;;) {
		rest = asm_trim(rest);
		if (rest.n == 0)
			return asm_fail(a, "missing value in", rest);
		asm_text chars{nullptr, 0}, item{nullptr, 0};
		asm_value v{0, true};
		if (!words && string_item(rest, chars, rest)) {
			if (a.pass == 1) {
				if (!asm_skip(a, static_cast<long>(chars.n)))
					return false;
			} else {
				for (std::size_t i = 0; i < chars.n; i++)
					if (!asm_emit(a, static_cast<unsigned char>(chars.s[i])))
						return false;
			}
		} else if (a.pass == 1) {
			// Only to its end: rest then holds its comma on.
			asm_next_operand(rest, item);
			rest = {item.s + item.n, rest.s == nullptr ? 0 : rest.n + 1};
			if (!asm_skip(a, words ? 2 : 1))
				return false;
		} else {
			if (!asm_eval_item(a, rest, v, rest))
				return false;
			if (words) {
				if (!asm_check_word(a, v) || !asm_emit(a, v.v & 0xFF) ||
				    !asm_emit(a, v.v >> 8 & 0xFF))
					return false;
			} else if (!asm_check_byte(a, v) || !asm_emit(a, v.v & 0xFF)) {
				return false;
			}
		}
		if (rest.n == 0)
			return true;
		rest = {rest.s + 1, rest.n - 1};	// past the comma
	}
}

bool
space(z80_asm &a, asm_text operands)
{
	asm_text count_text{nullptr, 0}, fill_text{nullptr, 0};
	asm_value count, fill{0, true};

	asm_next_operand(operands, count_text);
	if (asm_next_operand(operands, fill_text) && !asm_eval(a, fill_text, fill))
		return false;
	if (operands.s != nullptr)
		return asm_fail(a, "ds takes a count and a fill byte");
	if (!value_now(a, count_text, "ds count must not use a later label", count))
		return false;
	if (count.v < 0 || count.v > ADDRESS_END)
		return asm_fail(a, "ds count is not 0 to 65536", asm_trim(count_text));
	if (!asm_check_byte(a, fill))
		return false;
	if (a.pass == 1)
		return asm_skip(a, count.v);
	for (long i = 0; i < count.v; i++)
		if (!asm_emit(a, static_cast<unsigned>(fill.v & 0xFF)))
			return false;
	return true;
}

// Pass 1 keeps a directive for pass 2, with its operands (and equ's
// label). Always true, to follow the directive's own call.
bool
keep_directive(z80_asm &a, asm_job_kind kind, asm_text operands,
    asm_text label = {nullptr, 0})
{
	asm_job j{};

	if (a.pass != 1)
		return true;
	j.kind = kind;
	j.text = operands.s;
	j.text_len = operands.n;
	j.disp = label.s;
	j.disp_len = label.n;
	asm_keep(a, j);
	return true;
}

bool
directive(z80_asm &a, asm_text word, asm_text operands)
{
	if (asm_is_word(word, "org"))
		return org(a, operands) &&
		    keep_directive(a, asm_job_kind::org, operands);
	if (asm_is_word(word, "db") || asm_is_word(word, "defb"))
		return data(a, operands, false) &&
		    keep_directive(a, asm_job_kind::db, operands);
	if (asm_is_word(word, "dw") || asm_is_word(word, "defw"))
		return data(a, operands, true) &&
		    keep_directive(a, asm_job_kind::dw, operands);
	if (asm_is_word(word, "ds") || asm_is_word(word, "defs"))
		return space(a, operands) &&
		    keep_directive(a, asm_job_kind::ds, operands);
	return asm_fail(a, "equ without a label");
}

bool
equ(z80_asm &a, asm_text label, asm_text operands)
{
	asm_value v;

	// Pass 2 refuses a value still unknown as it reads it.
	if (!asm_eval(a, operands, v))
		return false;
	return asm_define(a, label, v.v, v.known) &&
	    keep_directive(a, asm_job_kind::equ, operands, label);
}

// The leading comment lines may hold the header; pass 1 reads it.
bool
lead_comment(z80_asm &a, asm_text line)
{
	const char *reason = nullptr;

	switch (z80_header_read(line.s, line.n, a.header, &reason)) {
	case z80_header_line::bad:
		return asm_fail(a, reason);
	case z80_header_line::taken:
		if (a.header.has_load && !a.load_known) {
			a.load = static_cast<long>(vzfile_startaddr(a.header.vzf));
			a.load_known = true;
			a.pc = a.load;
		}
		break;
	case z80_header_line::other:
		break;
	}
	return true;
}

bool
statement(z80_asm &a, asm_text line, std::size_t comment_at)
{
	asm_text label{nullptr, 0};

	std::size_t first = 0;
	while (first < line.n && asm_is_blank(line.s[first]))
		first++;
	if (first == line.n)
		return true;
	if (line.s[first] == ';') {
		if (a.in_lead)
			return lead_comment(a, line);
		return true;
	}
	a.in_lead = false;
	if (!strip_comment(a, line, comment_at))
		return false;
	const char *p = line.s, *end = line.s + line.n;
	a.stmt_pc = a.pc;

	// A label: at the line's start, or anywhere with a colon after it.
	bool at_start = p < end && !asm_is_blank(*p);
	while (p < end && asm_is_blank(*p))
		p++;
	const char *word_at = p;
	asm_text word{p, 0};
	if (p < end && asm_is_name_start(*p))
		word = read_name(p, end);
	else if (at_start)
		return asm_fail(a, "bad label", asm_trim(line));
	if (p < end && *p == ':') {
		label = word;
		p++;
	} else if (at_start && !is_mnemonic(word) && !is_directive(word)) {
		label = word;
	} else if (word.n == 0) {
		p = word_at;
	}
	if (label.n > 0) {
		while (p < end && asm_is_blank(*p))
			p++;
		word_at = p;
		word = read_name(p, end);
		if (p < end && !asm_is_blank(*p))
			return asm_fail(a, "unknown instruction", asm_trim({word_at,
			    static_cast<std::size_t>(end - word_at)}));
	} else {
		// The word read above stands; else read one here, where the
		// line went on after a lone colon or starts with a digit.
		if (word.n == 0)
			word = read_name(p, end);
		// name equ value, the name indented
		const char *q = p;
		while (q < end && asm_is_blank(*q))
			q++;
		asm_text second{q, 0};
		if (q < end && asm_lower(*q) == 'e')
			second = read_name(q, end);
		if (asm_is_word(second, "equ")) {
			label = word;
			word = second;
			p = q;
		}
	}
	asm_text operands{p, static_cast<std::size_t>(end - p)};
	// The statement as a message quotes it, trimmed only then.
	asm_text stmt{word_at, static_cast<std::size_t>(end - word_at)};

	if (asm_is_word(word, "equ")) {
		if (label.n == 0)
			return asm_fail(a, "equ without a label");
		return equ(a, label, operands);
	}
	if (label.n > 0 && !asm_define(a, label, a.pc, true))
		return false;
	if (word.n == 0) {
		if (p < end)
			return asm_fail(a, "unknown instruction", asm_trim(stmt));
		return true;
	}
	if (p < end && !asm_is_blank(*p))
		return asm_fail(a, "unknown instruction", asm_trim(stmt));
	z80_mnemonic_range rows = find_mnemonic(word);
	if (rows.count > 0)
		return asm_instruction(a, rows, operands, stmt);
	if (is_directive(word))
		return directive(a, word, operands);
	return asm_fail(a, "unknown instruction", asm_trim(stmt));
}

void
start_pass(z80_asm &a, int pass)
{
	a.pass = pass;
	a.in_lead = true;
	a.org_seen = false;
	a.bodylen = 0;
	a.pc = 0;
	a.load_known = false;
	a.header = z80_header{};
	a.header.vzf.vzf_magic = VZF_MAGIC;
	a.header.vzf.vzf_type = VZF_TYPE_CODE;
}

bool
run_pass(z80_asm &a, const char *src, std::size_t n, int pass)
{
	start_pass(a, pass);
	a.line = 0;
	for (std::size_t at = 0; at < n;) {
		// One sweep to the line's end or to its comment or a quote,
		// whichever comes first; the end is then looked for from there.
		std::size_t stop = at;
		while (stop < n &&
		    (asm_chars.c[static_cast<unsigned char>(src[stop])] & ASM_LINE) == 0)
			stop++;
		std::size_t len = stop - at;
		if (stop < n && src[stop] != '\n') {
			const char *nl = static_cast<const char *>(std::memchr(src + stop,
			    '\n', n - stop));
			len = nl != nullptr ? static_cast<std::size_t>(nl - (src + at)) :
			    n - at;
		}
		a.line++;
		// CR LF ends a line as LF does.
		std::size_t text_len = len > 0 && src[at + len - 1] == '\r' ? len - 1 : len;
		if (!statement(a, {src + at, text_len}, stop - at))
			return false;
		at += len + 1;
	}
	return true;
}

// Pass 2 from what pass 1 kept: the header and the labels by position
// stand as pass 1 found them (no value changes a length, so no address
// moves); the statements kept are done again, in their order and each
// with its line for the messages.
bool
run_kept(z80_asm &a)
{
	z80_header header = a.header;

	start_pass(a, 2);
	a.in_lead = false;
	a.header = header;
	if (header.has_load) {
		a.load = static_cast<long>(vzfile_startaddr(header.vzf));
		a.load_known = true;
		a.pc = a.load;
	}
	for (std::size_t i = 0; i < a.njobs; i++) {
		const asm_job &j = a.jobs[i];
		asm_text t{j.text, j.text_len};
		bool ok = false;
		a.line = j.line;
		a.stmt_pc = a.pc;
		switch (j.kind) {
		case asm_job_kind::instruction:
			ok = asm_instruction_again(a, j);
			break;
		case asm_job_kind::org:
			ok = org(a, t);
			break;
		case asm_job_kind::db:
			ok = data(a, t, false);
			break;
		case asm_job_kind::dw:
			ok = data(a, t, true);
			break;
		case asm_job_kind::ds:
			ok = space(a, t);
			break;
		case asm_job_kind::equ:
			ok = equ(a, {j.disp, j.disp_len}, t);
			break;
		}
		if (!ok)
			return false;
	}
	return true;
}

} // namespace

void
asm_keep(z80_asm &a, const asm_job &j)
{
	if (a.jobs_full)
		return;
	if (a.njobs == ASM_JOBS_MAX) {
		a.jobs_full = true;
		return;
	}
	asm_job &kept = a.jobs[a.njobs++];
	kept = j;
	kept.line = a.line;
}

bool
asm_is_word(asm_text t, const char *w)
{
	std::size_t i = 0;

	for (; i < t.n; i++)
		if (w[i] == '\0' || asm_lower(t.s[i]) != w[i])
			return false;
	return w[i] == '\0';
}

bool
asm_fail(z80_asm &a, const char *reason)
{
	if (a.message[0] == '\0') {
		std::snprintf(a.message, sizeof a.message, "%s", reason);
		a.error_line = a.line;
	}
	return false;
}

bool
asm_fail(z80_asm &a, const char *reason, asm_text t)
{
	if (a.message[0] == '\0') {
		int n = static_cast<int>(t.n < QUOTE_MAX ? t.n : QUOTE_MAX);
		std::snprintf(a.message, sizeof a.message, "%s \"%.*s%s\"", reason, n,
		    t.s, t.n > QUOTE_MAX ? "..." : "");
		a.error_line = a.line;
	}
	return false;
}

bool
asm_emit(z80_asm &a, unsigned byte)
{
	// Pass 2 puts its bytes where pass 1 found room for them.
	if (a.pass == 1)
		return asm_skip(a, 1);
	// Never below load: the first org sets it, and no org goes back.
	auto at = static_cast<std::size_t>(a.pc - a.load);
	a.body[at] = static_cast<unsigned char>(byte);
	a.pc++;
	if (at + 1 > a.bodylen)
		a.bodylen = at + 1;
	return true;
}

bool
asm_skip(z80_asm &a, long count)
{
	if (count <= 0)
		return true;
	if (!a.load_known)
		return asm_fail(a, "code before the first org");
	// The first byte that would not fit fails as asm_emit fails it, the
	// address checked before the length.
	long room_address = ADDRESS_END - a.pc;
	long room_body = a.load + static_cast<long>(ASM_BODY_MAX) - a.pc;
	if (count > room_address || count > room_body)
		return asm_fail(a, room_address <= room_body ? "code runs past FFFFh" :
		    "program longer than 40000 bytes");
	a.pc += count;
	auto end = static_cast<std::size_t>(a.pc - a.load);
	if (end > a.bodylen)
		a.bodylen = end;
	return true;
}

bool
asm_check_byte(z80_asm &a, const asm_value &v)
{
	if (a.pass == 2 && (v.v < -128 || v.v > 255)) {
		char text[24];
		std::snprintf(text, sizeof text, "%ld", v.v);
		return asm_fail(a, "value does not fit in a byte",
		    {text, std::strlen(text)});
	}
	return true;
}

bool
asm_check_word(z80_asm &a, const asm_value &v)
{
	if (a.pass == 2 && (v.v < -32768 || v.v > 65535)) {
		char text[24];
		std::snprintf(text, sizeof text, "%ld", v.v);
		return asm_fail(a, "value does not fit in a word",
		    {text, std::strlen(text)});
	}
	return true;
}

bool
asm_next_operand(asm_text &t, asm_text &head)
{
	char quote = 0;
	int depth = 0;
	std::size_t i = 0;

	if (t.s == nullptr)
		return false;
	// Most operands hold no quote: to the first comma outside
	// parentheses in one plain sweep, the quotes left to the loop below.
	for (; i < t.n; i++) {
		char c = t.s[i];
		if ((asm_chars.c[static_cast<unsigned char>(c)] & ASM_SPLIT) == 0)
			continue;
		if (c == '(') {
			depth++;
		} else if (c == ')') {
			depth--;
		} else if (c == ',') {
			if (depth == 0) {
				head = {t.s, i};
				t = {t.s + i + 1, t.n - i - 1};
				return true;
			}
		} else {
			break;	// a quote
		}
	}
	for (; i < t.n; i++) {
		char c = t.s[i];
		if (quote != 0) {
			if (c == quote)
				quote = 0;
		} else if ((c == '"' || c == '\'') && opens_quote(t.s, i)) {
			quote = c;
		} else if (c == '(') {
			depth++;
		} else if (c == ')') {
			depth--;
		} else if (c == ',' && depth == 0) {
			head = {t.s, i};
			t = {t.s + i + 1, t.n - i - 1};
			return true;
		}
	}
	head = t;
	t = {nullptr, 0};
	return true;
}

bool
z80_assemble(z80_asm &a, const char *src, std::size_t n)
{
	a.message[0] = '\0';
	a.error_line = 0;
	std::memset(a.slot, 0, sizeof a.slot);
	a.nlabels = 0;
	a.names_len = 0;
	a.njobs = 0;
	a.jobs_full = false;
	if (!run_pass(a, src, n, 1))
		return false;
	if (a.jobs_full ? !run_pass(a, src, n, 2) : !run_kept(a))
		return false;
	a.line = 0;
	if (!a.load_known)
		return asm_fail(a, "no org and no load address in the header");
	if (a.bodylen == 0)
		return asm_fail(a, "no bytes to write");
	a.vzf = a.header.vzf;
	a.vzf.vzf_startaddr_l = static_cast<std::uint8_t>(a.load & 0xFF);
	a.vzf.vzf_startaddr_h = static_cast<std::uint8_t>(a.load >> 8);
	return true;
}
