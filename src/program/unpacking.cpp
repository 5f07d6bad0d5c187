// The exact listing. Every byte is written the way vzpack reads it back:
// where the plain form, vzlister's, would pack back to the same bytes and is
// printable, it is written; elsewhere an escape stands for the byte.
#include "program/unpacking.h"

#include <cstddef>
#include <cstring>

#include "program/keywords.h"
#include "program/listing.h"
#include "io/outblock.h"
#include "program/textform.h"

namespace {

constexpr unsigned long ADDRESS_SPACE = 0x10000;
constexpr long LINEHEAD = 4;		// link word and line number
// Room for what one stored byte can become: a closing brace and a keyword,
// or a brace and an escape.
constexpr std::size_t MAXRENDER = 16;

bool
is_printable(unsigned b)
{
	return b >= 0x20 && b < 0x7F;
}

// Whether a token is always written as its text in code: it has one,
// starts no longer keyword, and leaves the line's state as it is, unlike
// REM and DATA.
bool plain_token[128];

// The characters that are written as themselves wherever they stand in code,
// in REM text and DATA items, or in a literal, without a further look, but
// for a blank that ends the line: they start no keyword, and open no braces
// or literal and end no DATA.
bool plain_in_code[128], plain_in_text[128], plain_in_literal[128];
// How many characters from c on can spell a keyword, and whether c stands in
// any keyword at all.
std::size_t reach[128];
bool in_keyword[128], single[128];

void
prepare_tables()
{
	for (unsigned c = 0; c < 128; c++) {
		reach[c] = keyword_reach(static_cast<char>(c));
		in_keyword[c] = single[c] = false;
	}
	for (unsigned i = 0; i < 128; i++) {
		for (const char *k = tokens[i]; *k != '\0'; k++)
			in_keyword[static_cast<unsigned char>(*k) & 0x7F] = true;
		if (std::strlen(tokens[i]) == 1)
			single[static_cast<unsigned char>(tokens[i][0]) & 0x7F] = true;
	}
	for (unsigned c = 0; c < 128; c++) {
		bool ordinary = is_printable(c) && c != '"' && c != ESCAPE_OPEN;
		plain_in_literal[c] = ordinary;
		plain_in_text[c] = ordinary && c != ':';
		plain_in_code[c] = ordinary && c != ':' && c != COMMENT_MARK &&
		    reach[c] == 0;
		plain_token[c] = keyword_texts[c].len > 0 && !keyword_is_prefix(0x80 + c) &&
		    0x80 + c != TOKEN_REM && 0x80 + c != TOKEN_DATA;
	}
}

// Where each program line ends, just past its NUL: a line takes at least
// five bytes.
constexpr std::size_t MAXLINES = VZ_DATAMAX / 5;
long lineends[MAXLINES];

unsigned
word_at(const unsigned char *p)
{
	return p[0] | static_cast<unsigned>(p[1]) << 8;
}

// The text that the bytes from t[i] on show as in code, as far as it can
// run into a keyword: characters, and the texts of tokens that stand in
// code. It stops at the first character that stands in no keyword, such as
// a double quote, a control byte or the brace of an escape. Characters that
// will turn out to be escapes are taken as plain here: that can only add a
// keyword match, and so an escape that was not needed, never lose one.
void
text_ahead(const unsigned char *t, std::size_t n, std::size_t i, linemode m,
    char *buf, std::size_t want)
{
	std::size_t len = 0;

	for (; i < n && len < want; i++) {
		unsigned b = t[i];
		if (b < 0x80) {
			// A double quote stands in no keyword: the text never
			// reaches a literal.
			if (!in_keyword[b])
				break;
			buf[len++] = static_cast<char>(b);
		} else {
			// Past a REM or DATA token, tokens are escapes.
			const keyword_text &k = keyword_texts[b - 0x80];
			if (m.where != linemode::code || k.len == 0)
				break;
			std::size_t take = k.len < want - len ? k.len : want - len;
			std::memcpy(buf + len, k.text, take);
			len += take;
		}
		linemode_step(m, b);
	}
}

// Whether vzpack would read the character t[i], standing in code, as the
// start of a keyword.
bool
starts_keyword(const unsigned char *t, std::size_t n, std::size_t i, linemode m)
{
	// Zeros after the text: they match no keyword, and let the match
	// load eight bytes at once.
	char ahead[KEYWORD_MAXLEN + 1] = {};

	if (reach[t[i]] == 0)
		return false;
	// Followed by what stands in no keyword, only a keyword of one
	// character can match: a sign such as '+'.
	if (i + 1 == n || (t[i + 1] < 0x80 && !in_keyword[t[i + 1]]))
		return single[t[i]];
	text_ahead(t, n, i, m, ahead, reach[t[i]]);
	return match_keyword(ahead, sizeof ahead).token != 0;
}

// Whether the token t[i], standing in code, may be written as its keyword:
// it has one, and what follows does not make it a longer one.
bool
token_reads_back(const unsigned char *t, std::size_t n, std::size_t i,
    linemode m)
{
	const keyword_text &k = keyword_texts[t[i] - 0x80];
	char ahead[KEYWORD_MAXLEN + 1] = {};

	if (k.len == 0)
		return false;
	if (!keyword_is_prefix(t[i]))
		return true;
	text_ahead(t, n, i, m, ahead, reach[static_cast<unsigned char>(k.text[0])]);
	return match_keyword(ahead, sizeof ahead).len == k.len;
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
	if (opens_escape(t, n, i))
		return false;
	if (m.where != linemode::code)
		return true;
	return b != COMMENT_MARK && !starts_keyword(t, n, i, m);
}

bool
is_comment_mark(const unsigned char *t, std::size_t n, std::size_t i)
{
	return i + 2 < n && t[i] == COMMENT_MARK_BYTES[0] &&
	    t[i + 1] == COMMENT_MARK_BYTES[1] && t[i + 2] == COMMENT_MARK_BYTES[2];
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

	char *keyword(char *o, const keyword_text &k)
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

// A run of bytes from t[i] on that stand for themselves where they are:
// characters that are ordinary there, double quotes, and in code tokens
// written as their texts. Returns the write position, the offset of the
// first byte after the run, which ends before plainend, and the line's
// state there.
struct written {
	char *o;
	std::size_t i;
	linemode m;
};

const bool *
plain_chars(linemode m)
{
	if (m.inquote)
		return plain_in_literal;
	return m.where == linemode::code ? plain_in_code : plain_in_text;
}

written
put_plain_run(char *o, brace_writer &w, const unsigned char *t,
    std::size_t plainend, std::size_t i, linemode m)
{
	constexpr std::size_t widest = sizeof keyword_text{}.text;
	const bool *plain = plain_chars(m);
	bool code = !m.inquote && m.where == linemode::code;

	o = w.close(o);
	while (i < plainend) {
		// As many bytes as surely fit in the block, however wide.
		o = out_reserve(o, widest);
		std::size_t fit = static_cast<std::size_t>(out.buf + sizeof out.buf - o) / widest;
		std::size_t stop = plainend - i < fit ? plainend : i + fit;
		for (; i < stop; i++) {
			unsigned b = t[i];
			if (b == '"') {
				// A literal opens or closes; what is ordinary changes.
				*o++ = '"';
				m.inquote = !m.inquote;
				plain = plain_chars(m);
				code = !m.inquote && m.where == linemode::code;
			} else if (b < 0x80) {
				if (!plain[b])
					return {o, i, m};
				*o++ = static_cast<char>(b);
			} else {
				const keyword_text &k = keyword_texts[b - 0x80];
				if (!code || !plain_token[b - 0x80])
					return {o, i, m};
				std::memcpy(o, k.text, widest);
				o += k.len;
			}
		}
	}
	return {o, i, m};
}

// A run of inverse-video bytes in a literal, from t[i] on, shares one pair
// of braces; none of them changes the line's state.
written
put_inverse_run(char *o, brace_writer &w, const unsigned char *t,
    std::size_t n, std::size_t i, linemode m)
{
	o = w.braced(o);
	for (; i < n && t[i] >= 0xC0; i++) {
		o = out_reserve(o, MAXRENDER);
		*o++ = inverse_shows(t[i]);
	}
	return {o, i, m};
}

// The text of one stored line, t[0] to t[n - 1].
char *
put_exact_text(char *o, const unsigned char *t, std::size_t n)
{
	linemode m = LINE_START;
	brace_writer w{false};
	// A blank that ends the line is one that editors strip.
	std::size_t plainend = t[n - 1] == ' ' ? n - 1 : n;

	for (std::size_t i = 0; i < n;) {
		// Most of a program: runs of ordinary characters, of tokens in
		// code and of inverse video, which leave the line's state as
		// it is.
		bool code = !m.inquote && m.where == linemode::code;
		unsigned b = t[i];
		written run{o, i, m};
		if (i < plainend && (b == '"' || (b < 0x80 ? plain_chars(m)[b] :
		    code && plain_token[b - 0x80])))
			run = put_plain_run(o, w, t, plainend, i, m);
		else if (m.inquote && b >= 0xC0)
			run = put_inverse_run(o, w, t, n, i, m);
		if (run.i > i) {
			o = run.o;
			i = run.i;
			m = run.m;
			continue;
		}

		// One byte, or the three of the comment mark, that need a look.
		std::size_t len = 1;
		o = out_reserve(o, MAXRENDER);
		if (m.inquote) {
			// What the runs leave of a literal: control bytes, block
			// graphics, a '{', which would open braces, and a blank
			// that ends the line.
			o = w.escape(o, b);
		} else if (code && b >= 0x80) {
			o = token_reads_back(t, n, i, m) ?
			    w.keyword(o, keyword_texts[b - 0x80]) : w.escape(o, b);
		} else if (code && is_comment_mark(t, n, i)) {
			o = w.plain(o, COMMENT_MARK);
			len = sizeof COMMENT_MARK_BYTES;
		} else {
			o = char_reads_back(t, n, i, m) ? w.plain(o, static_cast<char>(b)) :
			    w.escape(o, b);
		}
		for (; len > 0; len--)
			linemode_step(m, t[i++]);
	}
	return w.close(o);
}

char *
put_name(char *o, const vzfile &vzf)
{
	return put_escaped(o,
	    reinterpret_cast<const unsigned char *>(vzf.vzf_filename),
	    vzfile_namelen(vzf));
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

// The offset of the first NUL from data[from] on, or -1. Most lines are
// short, so their first bytes are looked at one by one before memchr is
// called for the rest.
long
find_nul(const unsigned char *data, long from, long datalen)
{
	for (long stop = from + 8 < datalen ? from + 8 : datalen; from < stop; from++)
		if (data[from] == 0)
			return from;
	if (from == datalen)
		return -1;
	const void *nul = std::memchr(data + from, 0,
	    static_cast<std::size_t>(datalen - from));
	return nul == nullptr ? -1 :
	    static_cast<long>(static_cast<const unsigned char *>(nul) - data);
}

// The program lines are the whole lines before the end marker: a link word
// that is not zero, a line number and a text ended by its NUL, all within
// the body. Whatever follows them is the tail. Returns the number of lines,
// whose ends go to lineends, and whether their numbers rise.
std::size_t
find_lines(const unsigned char *data, long datalen, bool &rising)
{
	long ptr = 0, last = -1;
	std::size_t lines = 0;

	rising = true;
	while (datalen - ptr > LINEHEAD && word_at(data + ptr) != 0) {
		long nul = find_nul(data, ptr + LINEHEAD, datalen);
		if (nul < 0)
			break;
		long lineno = static_cast<long>(word_at(data + ptr + 2));
		if (lineno <= last)
			rising = false;
		last = lineno;
		ptr = nul + 1;
		lineends[lines++] = ptr;
	}
	return lines;
}

char *
put_lines(char *o, const vzfile &vzf, const unsigned char *data,
    std::size_t lines)
{
	unsigned long startaddr = vzfile_startaddr(vzf);
	long ptr = 0;

	for (std::size_t line = 0; line < lines; line++) {
		unsigned nextaddr = word_at(data + ptr);
		long end = lineends[line];
		std::size_t n = static_cast<std::size_t>(end - ptr - LINEHEAD - 1);
		o = out_reserve(o, OUTNOTEMAX);
		o = put_decimal(o, word_at(data + ptr + 2));
		if (n > 0) {
			*o++ = ' ';
			o = put_exact_text(o, data + ptr + LINEHEAD, n);
			o = out_reserve(o, OUTNOTEMAX);
		}
		*o++ = '\n';
		if (nextaddr != startaddr + static_cast<unsigned long>(end)) {
			o = put_literal(o, DIRECTIVE_LINK);
			*o++ = ' ';
			o = put_hex4(o, nextaddr);
			*o++ = '\n';
		}
		ptr = end;
	}
	return o;
}

} // namespace

char *
put_escaped(char *o, const unsigned char *b, std::size_t n)
{
	brace_writer w{false};

	for (std::size_t i = 0; i < n; i++) {
		if (is_printable(b[i]) && !opens_escape(b, n, i))
			o = w.plain(o, static_cast<char>(b[i]));
		else
			o = w.escape(o, b[i]);
	}
	return w.close(o);
}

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

	keywords_prepare();
	prepare_tables();
	o = put_header_line(o, vzf, datalen);
	o = put_pad(o, vzf);
	if (vzf.vzf_type == VZF_TYPE_CODE)
		return out_finish(put_bytes(o, data, len));

	bool rising;
	std::size_t lines = find_lines(data, datalen, rising);
	long end = lines > 0 ? lineends[lines - 1] : 0;
	if (!rising) {
		o = out_reserve(o, OUTNOTEMAX);
		o = put_literal(o, DIRECTIVE_ANY_ORDER);
		*o++ = '\n';
	}
	o = put_lines(o, vzf, data, lines);
	// The end marker alone, right after the lines, needs no directive.
	std::size_t tail = len - static_cast<std::size_t>(end);
	if (!(tail == 2 && data[end] == 0 && data[end + 1] == 0))
		o = put_bytes(o, data + end, tail);
	return out_finish(o);
}
