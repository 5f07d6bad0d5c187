// The exact listing. Every byte is written the way vzpack reads it back:
// where the plain form, vzlister's, would pack back to the same bytes and is
// printable, it is written; elsewhere an escape stands for the byte.
#include "unpacking.h"

#include <cstddef>
#include <cstring>

#include "keywords.h"
#include "listing.h"
#include "outblock.h"
#include "textform.h"

namespace {

constexpr unsigned long ADDRESS_SPACE = 0x10000;
constexpr long LINEHEAD = 4;		// link word and line number
// Room for what one stored byte can become: a closing brace and a keyword,
// or a brace and an escape.
constexpr std::size_t MAXRENDER = 16;

struct keyword {
	char text[8];
	std::size_t len;
};

keyword keywords[128];

void
prepare_keywords()
{
	for (std::size_t i = 0; i < 128; i++) {
		keywords[i] = keyword{};
		keywords[i].len = std::strlen(tokens[i]);
		std::memcpy(keywords[i].text, tokens[i], keywords[i].len);
	}
}

unsigned
word_at(const unsigned char *p)
{
	return p[0] | static_cast<unsigned>(p[1]) << 8;
}

bool
is_printable(unsigned b)
{
	return b >= 0x20 && b < 0x7F;
}

// The text that the bytes from t[i] on show as in code, as far as it can
// run into a keyword: characters, and the texts of tokens that stand in
// code. It stops where a double quote, a control byte or a byte that will
// be an escape comes, since no keyword holds such a character. Characters
// that will turn out to be escapes are taken as plain here: that can only
// add a keyword match, and so an escape that was not needed, never lose one.
std::size_t
text_ahead(const unsigned char *t, std::size_t n, std::size_t i, linemode m,
    char *buf, std::size_t want)
{
	std::size_t len = 0;

	for (; i < n && len < want; i++) {
		unsigned b = t[i];
		if (m.inquote || b == '"')
			break;
		if (b < 0x80) {
			if (!is_printable(b))
				break;
			buf[len++] = static_cast<char>(b);
		} else {
			const keyword &k = keywords[b - 0x80];
			if (m.where != linemode::code || k.len == 0)
				break;
			std::size_t take = k.len < want - len ? k.len : want - len;
			std::memcpy(buf + len, k.text, take);
			len += take;
		}
		linemode_step(m, b);
	}
	return len;
}

// Whether vzpack would read the character t[i], standing in code, as the
// start of a keyword.
bool
starts_keyword(const unsigned char *t, std::size_t n, std::size_t i, linemode m)
{
	std::size_t reach = keyword_reach(static_cast<char>(t[i]));
	char ahead[KEYWORD_MAXLEN + 1];

	if (reach == 0)
		return false;
	std::size_t len = text_ahead(t, n, i, m, ahead, reach);
	return match_keyword(ahead, len).token != 0;
}

// Whether the token t[i], standing in code, may be written as its keyword:
// it has one, and what follows does not make it a longer one.
bool
token_reads_back(const unsigned char *t, std::size_t n, std::size_t i,
    linemode m)
{
	const keyword &k = keywords[t[i] - 0x80];
	char ahead[KEYWORD_MAXLEN + 1];

	if (k.len == 0)
		return false;
	if (!keyword_is_prefix(t[i]))
		return true;
	std::size_t len = text_ahead(t, n, i, m, ahead, keyword_reach(k.text[0]));
	return match_keyword(ahead, len).len == k.len;
}

// Whether the byte t[i], outside string literals and below 0x80, may stand
// as the character itself.
bool
char_reads_back(const unsigned char *t, std::size_t n, std::size_t i,
    linemode m)
{
	unsigned b = t[i];

	if (!is_printable(b))
		return false;
	// A blank at the end of a line is one that editors strip.
	if (b == ' ' && i + 1 == n)
		return false;
	// {~ outside literals opens an escape.
	if (b == ESCAPE_OPEN && i + 1 < n && t[i + 1] == ESCAPE_BYTE)
		return false;
	if (m.where != linemode::code)
		return true;
	return b != COMMENT_MARK && !starts_keyword(t, n, i, m);
}

// The characters of a line inside and outside braces. An open pair of
// braces is closed before anything that stands outside them.
struct brace_writer {
	bool open;

	char *plain(char *o, char c)
	{
		if (open) {
			*o++ = ESCAPE_CLOSE;
			open = false;
		}
		*o++ = c;
		return o;
	}

	char *braced(char *o)
	{
		if (!open) {
			*o++ = ESCAPE_OPEN;
			open = true;
		}
		return o;
	}

	char *escape(char *o, unsigned b)
	{
		o = braced(o);
		*o++ = ESCAPE_BYTE;
		return put_hex2(o, b);
	}

	char *inverse(char *o, unsigned b)
	{
		o = braced(o);
		*o++ = inverse_shows(b);
		return o;
	}

	char *keyword_text(char *o, const keyword &k)
	{
		o = plain(o, k.text[0]);
		std::memcpy(o, k.text + 1, sizeof k.text - 1);
		return o + k.len - 1;
	}

	char *close(char *o)
	{
		if (open)
			*o++ = ESCAPE_CLOSE;
		open = false;
		return o;
	}
};

bool
is_comment_mark(const unsigned char *t, std::size_t n, std::size_t i)
{
	return i + 2 < n && t[i] == COMMENT_MARK_BYTES[0] &&
	    t[i + 1] == COMMENT_MARK_BYTES[1] && t[i + 2] == COMMENT_MARK_BYTES[2];
}

// A byte inside a string literal: the character itself where it is one and
// not a brace, which would open braces; an inverse-video character or an
// escape in braces otherwise.
char *
put_literal_byte(char *o, brace_writer &w, const unsigned char *t,
    std::size_t n, std::size_t i)
{
	unsigned b = t[i];

	if (b == '"' || (is_printable(b) && b != ESCAPE_OPEN &&
	    !(b == ' ' && i + 1 == n)))
		return w.plain(o, static_cast<char>(b));
	if (b >= 0xC0)
		return w.inverse(o, b);
	return w.escape(o, b);
}

// The text of one stored line, t[0] to t[n - 1].
char *
put_exact_text(char *o, const unsigned char *t, std::size_t n)
{
	linemode m = LINE_START;
	brace_writer w{false};

	for (std::size_t i = 0; i < n; i++) {
		unsigned b = t[i];
		o = out_reserve(o, MAXRENDER);
		if (m.inquote) {
			o = put_literal_byte(o, w, t, n, i);
		} else if (m.where == linemode::code && is_comment_mark(t, n, i)) {
			o = w.plain(o, COMMENT_MARK);
			linemode_step(m, t[i++]);
			linemode_step(m, t[i++]);
		} else if (b >= 0x80) {
			if (m.where == linemode::code && token_reads_back(t, n, i, m))
				o = w.keyword_text(o, keywords[b - 0x80]);
			else
				o = w.escape(o, b);
		} else if (char_reads_back(t, n, i, m)) {
			o = w.plain(o, static_cast<char>(b));
		} else {
			o = w.escape(o, b);
		}
		linemode_step(m, t[i]);
	}
	return w.close(o);
}

// The program name, with escapes for the bytes that are not plain text and
// for a '{' that would open one.
char *
put_name(char *o, const vzfile &vzf)
{
	const unsigned char *name =
	    reinterpret_cast<const unsigned char *>(vzf.vzf_filename);
	std::size_t n = vzfile_namelen(vzf);
	brace_writer w{false};

	for (std::size_t i = 0; i < n; i++) {
		if (is_printable(name[i]) && !(name[i] == ESCAPE_OPEN &&
		    i + 1 < n && name[i + 1] == ESCAPE_BYTE))
			o = w.plain(o, static_cast<char>(name[i]));
		else
			o = w.escape(o, name[i]);
	}
	return w.close(o);
}

char *
put_header_line(char *o, const vzfile &vzf, long datalen)
{
	// A name of 17 escapes, in braces, and the rest of the line.
	o = out_reserve(o, 4 * VZF_NAMEMAX + 2 + OUTNOTEMAX);
	o = put_literal(o, HEADER_START);
	o = put_name(o, vzf);
	o = put_header_address(o, vzf, datalen);
	if (vzf.vzf_type != VZF_TYPE_BASIC) {
		o = put_literal(o, HEADER_TYPE);
		o = put_hex2(o, static_cast<unsigned char>(vzf.vzf_type));
	}
	if (vzf.vzf_magic != VZF_MAGIC) {
		unsigned char raw[VZF_HEADERSIZE];
		vzfile_to_bytes(vzf, raw);
		o = put_literal(o, HEADER_SIGN);
		for (std::size_t i = 0; i < 4; i++)
			o = put_hex2(o, raw[i]);
	}
	*o++ = '\n';
	return o;
}

// A directive and its bytes, at most BYTES_PER_LINE of them.
template <std::size_t N>
char *
put_byte_line(char *o, const char (&directive)[N], const unsigned char *b,
    std::size_t n)
{
	o = out_reserve(o, N + 3 * BYTES_PER_LINE + 1);
	o = put_literal(o, directive);
	for (std::size_t i = 0; i < n; i++) {
		*o++ = ' ';
		o = put_hex2(o, b[i]);
	}
	*o++ = '\n';
	return o;
}

// The name field's bytes after the NUL that ends the name, up to the last
// one that is not zero.
char *
put_pad(char *o, const vzfile &vzf)
{
	const unsigned char *field =
	    reinterpret_cast<const unsigned char *>(vzf.vzf_filename);
	std::size_t from = vzfile_namelen(vzf) + 1, to = VZF_NAMEMAX;

	while (to > from && field[to - 1] == 0)
		to--;
	if (to > from)
		o = put_byte_line(o, DIRECTIVE_PAD, field + from, to - from);
	return o;
}

// The bytes after the last program line, in place of the end marker.
char *
put_bytes(char *o, const unsigned char *b, std::size_t n)
{
	if (n == 0)
		return put_byte_line(o, DIRECTIVE_BYTES, b, 0);
	for (std::size_t at = 0; at < n; at += BYTES_PER_LINE)
		o = put_byte_line(o, DIRECTIVE_BYTES, b + at,
		    n - at < BYTES_PER_LINE ? n - at : BYTES_PER_LINE);
	return o;
}

// The program lines are the whole lines before the end marker: a link word
// that is not zero, a line number and a text ended by its NUL, all within
// the body. Whatever follows them is the tail. Returns the tail's offset,
// and whether the line numbers rise.
long
find_lines(const unsigned char *data, long datalen, bool &rising)
{
	long ptr = 0, last = -1;

	rising = true;
	while (datalen - ptr > LINEHEAD && word_at(data + ptr) != 0) {
		const void *nul = std::memchr(data + ptr + LINEHEAD, 0,
		    static_cast<std::size_t>(datalen - ptr - LINEHEAD));
		if (nul == nullptr)
			break;
		long lineno = static_cast<long>(word_at(data + ptr + 2));
		if (lineno <= last)
			rising = false;
		last = lineno;
		ptr = static_cast<long>(static_cast<const unsigned char *>(nul) - data) + 1;
	}
	return ptr;
}

char *
put_lines(char *o, const vzfile &vzf, const unsigned char *data, long end)
{
	unsigned long startaddr = vzfile_startaddr(vzf);

	for (long ptr = 0; ptr < end;) {
		unsigned nextaddr = word_at(data + ptr);
		const unsigned char *text = data + ptr + LINEHEAD;
		std::size_t n = std::strlen(reinterpret_cast<const char *>(text));
		o = out_reserve(o, OUTNOTEMAX);
		o = put_decimal(o, word_at(data + ptr + 2));
		if (n > 0) {
			*o++ = ' ';
			o = put_exact_text(o, text, n);
			o = out_reserve(o, OUTNOTEMAX);
		}
		*o++ = '\n';
		ptr += LINEHEAD + static_cast<long>(n) + 1;
		if (nextaddr != startaddr + static_cast<unsigned long>(ptr)) {
			o = put_literal(o, DIRECTIVE_LINK);
			*o++ = ' ';
			o = put_hex(o, nextaddr, UPPERHEX);
			*o++ = '\n';
		}
	}
	return o;
}

} // namespace

unpack_refusal
unpack_check(const vzfile &vzf, long datalen)
{
	if (datalen > VZ_DATAMAX)
		return unpack_refusal::too_long;
	if (vzfile_startaddr(vzf) + static_cast<unsigned long>(datalen) > ADDRESS_SPACE)
		return unpack_refusal::past_ffff;
	return unpack_refusal::none;
}

int
unpack_program(std::FILE *fp, const vzfile &vzf, const unsigned char *data,
    long datalen)
{
	char *o = out_begin(fp);
	std::size_t len = static_cast<std::size_t>(datalen);

	prepare_keywords();
	o = put_header_line(o, vzf, datalen);
	o = put_pad(o, vzf);
	if (vzf.vzf_type == VZF_TYPE_CODE)
		return out_finish(put_bytes(o, data, len));

	bool rising;
	long end = find_lines(data, datalen, rising);
	if (!rising) {
		o = out_reserve(o, OUTNOTEMAX);
		o = put_literal(o, DIRECTIVE_ANY_ORDER);
		*o++ = '\n';
	}
	o = put_lines(o, vzf, data, end);
	// The end marker alone, right after the lines, needs no directive.
	std::size_t tail = len - static_cast<std::size_t>(end);
	if (!(tail == 2 && data[end] == 0 && data[end + 1] == 0))
		o = put_bytes(o, data + end, tail);
	return out_finish(o);
}
