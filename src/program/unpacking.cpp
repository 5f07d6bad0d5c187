// The exact listing. Every byte is written the way vzpack reads it back:
// where the plain form, vzlister's, would pack back to the same bytes and is
// printable, it is written; elsewhere an escape stands for the byte.
#include "program/unpacking.h"

#include <cstddef>
#include <cstring>

#include "io/hexdigit.h"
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

constexpr bool
is_printable(unsigned b)
{
	return b >= 0x20 && b < 0x7F;
}

// What a byte of a line is, by where it stands, for the runs that write it
// without a further look:
//	plain	written as itself, a character or, in code, a token's text: it
//		starts no keyword, is not the start of a longer one, opens no
//		braces or literal, ends no DATA and leaves the line's state as
//		it is; but for a blank that ends the line
//	quote	a double quote, written as itself, opening or closing a literal
//	escape	always an escape there, and leaves the line's state as it is:
//		control bytes, bytes 80 and up outside code, tokens with no
//		text, block graphics and a '{' in a literal
//	inverse	inverse video in a literal, in braces as the character it shows
//	look	needs the look of the one-byte path
enum class byte_kind : unsigned char { look, plain, quote, escape, inverse };

// The places of a byte: the three of linemode, with its numbers, and
// inside a literal, wherever the literal stands.
enum place_index : unsigned {
	in_code = linemode::code,
	in_data = linemode::data,
	in_comment = linemode::comment,
	in_literal,
	places
};

struct unpack_tables {
	byte_kind kind[places][256];
	// How many characters from c on can spell a keyword, whether c stands
	// in any keyword at all, and whether it is a keyword of one character.
	std::size_t reach[128];
	bool in_keyword[128], single[128];
	// Each byte's escape, ~hh, padded to four characters for one copy.
	char escape[256][4];
	// What each inverse-video byte shows as in braces.
	char inverse[256];
	// What a plain byte shows as: a character, or a token's text, padded
	// for one copy.
	keyword_text shown[256];

	constexpr unpack_tables() : kind(), reach(), in_keyword(), single(),
	    escape(), inverse(), shown()
	{
		for (unsigned c = 0; c < 128; c++) {
			reach[c] = keyword_reach(static_cast<char>(c));
			in_keyword[c] = single[c] = false;
			shown[c] = {{static_cast<char>(c)}, 1};
			shown[c + 128] = keyword_texts[c];
		}
		for (unsigned i = 0; i < 128; i++) {
			for (std::size_t k = 0; k < keyword_texts[i].len; k++)
				in_keyword[static_cast<unsigned char>(keyword_texts[i].text[k]) & 0x7F] = true;
			if (keyword_texts[i].len == 1)
				single[static_cast<unsigned char>(keyword_texts[i].text[0]) & 0x7F] = true;
		}
		for (unsigned b = 0; b < 256; b++) {
			escape[b][0] = ESCAPE_BYTE;
			escape[b][1] = HEX_PAIRS.upper[2 * std::size_t{b}];
			escape[b][2] = HEX_PAIRS.upper[2 * std::size_t{b} + 1];
			escape[b][3] = '\0';
			inverse[b] = b >= 0xC0 ? inverse_shows(b) : '\0';
			for (unsigned at = 0; at < places; at++)
				kind[at][b] = kind_of(static_cast<place_index>(at), b);
		}
	}

private:
	constexpr byte_kind kind_of(place_index at, unsigned b) const
	{
		bool ordinary = is_printable(b) && b != '"' && b != ESCAPE_OPEN;

		if (b == '"')
			return byte_kind::quote;
		if (at == in_literal) {
			if (ordinary)
				return byte_kind::plain;
			return b >= 0xC0 ? byte_kind::inverse : byte_kind::escape;
		}
		if (b >= 0x80 && at != in_code)
			return byte_kind::escape;
		if (b >= 0x80) {
			unsigned token = b;
			if (keyword_texts[token - 0x80].len == 0)
				return byte_kind::escape;
			bool plain_token = !keyword_is_prefix(token) &&
			    token != TOKEN_REM && token != TOKEN_DATA;
			return plain_token ? byte_kind::plain : byte_kind::look;
		}
		if (b == 0 || !is_printable(b))
			return byte_kind::escape;
		if (!ordinary || b == ':')
			return byte_kind::look;
		if (at == in_code && (b == COMMENT_MARK || reach[b] != 0))
			return byte_kind::look;
		return byte_kind::plain;
	}
};

constexpr unpack_tables TABLES;

const byte_kind *
kinds(linemode m)
{
	return TABLES.kind[m.inquote ? static_cast<unsigned>(in_literal) :
	    static_cast<unsigned>(m.where)];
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

// The text that the bytes from t[i] on, in code, show as, as far as it can
// run into a keyword: characters, and the texts of tokens that stand in
// code. It stops at the first character that stands in no keyword, such as
// a double quote, a control byte or the brace of an escape. Characters that
// will turn out to be escapes are taken as plain here: that can only add a
// keyword match, and so an escape that was not needed, never lose one.
//
// buf holds AHEADSIZE zeros. A token's text is copied as its whole padded
// entry, so the text may run past want, and what follows it is zeros: a
// keyword that starts with buf[0] is at most want characters long, so what
// lies past want decides no match.
constexpr std::size_t AHEADSIZE = 2 * sizeof keyword_text{}.text;

void
text_ahead(const unsigned char *t, std::size_t n, std::size_t i, char *buf,
    std::size_t want)
{
	std::size_t len = 0;
	// After a REM or DATA token, tokens are escapes; no character that
	// stands in a keyword brings the line back to code.
	bool tokens = true;

	for (; i < n && len < want; i++) {
		unsigned b = t[i];
		if (b < 0x80) {
			// A double quote stands in no keyword: the text never
			// reaches a literal.
			if (!TABLES.in_keyword[b])
				break;
			buf[len++] = static_cast<char>(b);
		} else {
			const keyword_text &k = keyword_texts[b - 0x80];
			if (!tokens || k.len == 0)
				break;
			std::memcpy(buf + len, k.text, sizeof k.text);
			len += k.len;
			tokens = b != TOKEN_REM && b != TOKEN_DATA;
		}
	}
}

// Whether vzpack would read the character t[i], standing in code, as the
// start of a keyword.
bool
starts_keyword(const unsigned char *t, std::size_t n, std::size_t i)
{
	char ahead[AHEADSIZE] = {};

	if (TABLES.reach[t[i]] == 0)
		return false;
	// Followed by what stands in no keyword, only a keyword of one
	// character can match: a sign such as '+'.
	if (i + 1 == n || (t[i + 1] < 0x80 && !TABLES.in_keyword[t[i + 1]]))
		return TABLES.single[t[i]];
	text_ahead(t, n, i, ahead, TABLES.reach[t[i]]);
	return match_keyword(ahead, KEYWORD_MAXLEN + 1).token != 0;
}

// Whether the token t[i], standing in code, may be written as its keyword:
// it has one, and what follows does not make it a longer one.
bool
token_reads_back(const unsigned char *t, std::size_t n, std::size_t i)
{
	const keyword_text &k = keyword_texts[t[i] - 0x80];
	char ahead[AHEADSIZE] = {};

	if (k.len == 0)
		return false;
	if (!keyword_is_prefix(t[i]))
		return true;
	text_ahead(t, n, i, ahead, TABLES.reach[static_cast<unsigned char>(k.text[0])]);
	return match_keyword(ahead, KEYWORD_MAXLEN + 1).len == k.len;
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
	return b != COMMENT_MARK && !starts_keyword(t, n, i);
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

// The widest that one byte of a run becomes: a keyword, copied as a whole
// padded entry.
constexpr std::size_t RUNWIDEST = sizeof keyword_text{}.text;

// How far from i a run can go before the block must be handed on: as many
// bytes as surely fit, however wide.
std::size_t
run_stop(const char *o, std::size_t i, std::size_t end)
{
	std::size_t fit = static_cast<std::size_t>(out.buf + sizeof out.buf - o) / RUNWIDEST;

	return end - i < fit ? end : i + fit;
}

// The runs below write bytes of one kind from t[i] on, up to stop or to the
// first byte of another kind, and leave i there. None of them changes the
// line's state.

// Plain bytes in code: characters, and tokens written as their texts.
char *
put_code_run(char *o, const unsigned char *t, std::size_t &i, std::size_t stop)
{
	const byte_kind *kind = TABLES.kind[in_code];

	for (; i < stop && kind[t[i]] == byte_kind::plain; i++) {
		const keyword_text &k = TABLES.shown[t[i]];
		std::memcpy(o, k.text, sizeof k.text);
		o += k.len;
	}
	return o;
}

// Plain bytes anywhere else, in a literal, DATA or a REM: each the
// character itself.
char *
put_char_run(char *o, const byte_kind *kind, const unsigned char *t,
    std::size_t &i, std::size_t stop)
{
	for (; i < stop && kind[t[i]] == byte_kind::plain; i++)
		*o++ = static_cast<char>(t[i]);
	return o;
}

// Escapes, and inverse video in a literal, inside braces already open.
char *
put_braced_run(char *o, const byte_kind *kind, const unsigned char *t,
    std::size_t &i, std::size_t stop)
{
	for (;;) {
		for (; i < stop && kind[t[i]] == byte_kind::inverse; i++)
			*o++ = TABLES.inverse[t[i]];
		if (i == stop || kind[t[i]] != byte_kind::escape)
			return o;
		for (; i < stop && kind[t[i]] == byte_kind::escape; i++) {
			std::memcpy(o, TABLES.escape[t[i]], sizeof TABLES.escape[t[i]]);
			o += 3;
		}
		if (i == stop || kind[t[i]] != byte_kind::inverse)
			return o;
	}
}

// The text of one stored line, t[0] to t[n - 1]. Most of a program is runs
// of plain characters, of tokens in code, of escapes and of inverse video,
// each written as far as it surely fits in the block; the rest, double
// quotes among it, goes one byte at a time with a look at what follows.
char *
put_exact_text(char *o, const unsigned char *t, std::size_t n)
{
	linemode m = LINE_START;
	const byte_kind *kind = kinds(m);
	brace_writer w{false};
	// A blank that ends the line is one that editors strip.
	std::size_t plainend = t[n - 1] == ' ' ? n - 1 : n;
	// Whether the whole line surely fits in what is left of the block, as
	// most lines do: then the room needs no further look.
	bool fits = static_cast<std::size_t>(out.buf + sizeof out.buf - o) / MAXRENDER > n;

	for (std::size_t i = 0; i < n;) {
		if (!fits)
			o = out_reserve(o, MAXRENDER);
		unsigned b = t[i];
		if (kind[b] == byte_kind::plain && i < plainend) {
			o = w.close(o);
			std::size_t stop = fits ? plainend : run_stop(o, i, plainend);
			o = m.inquote || m.where != linemode::code ?
			    put_char_run(o, kind, t, i, stop) : put_code_run(o, t, i, stop);
			continue;
		}
		if (kind[b] == byte_kind::escape || kind[b] == byte_kind::inverse) {
			o = w.braced(o);
			o = put_braced_run(o, kind, t, i, fits ? n : run_stop(o, i, n));
			continue;
		}
		if (b == '"') {
			// A literal opens or closes; what is plain changes.
			o = w.plain(o, '"');
			m.inquote = !m.inquote;
			kind = kinds(m);
			i++;
			continue;
		}

		// One byte, or the three of the comment mark, that need a look.
		bool code = !m.inquote && m.where == linemode::code;
		std::size_t len = 1;
		if (m.inquote) {
			// What the runs leave of a literal: a blank that ends the
			// line.
			o = w.escape(o, b);
		} else if (code && b >= 0x80) {
			o = token_reads_back(t, n, i) ?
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
		kind = kinds(m);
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

// The offset of the first NUL from data[from] on, or -1. The NUL of an
// empty line or of one of a single byte is looked at here, as that costs
// less than the call of memchr, which finds the others.
long
find_nul(const unsigned char *data, long from, long datalen)
{
	if (datalen - from >= 2) {
		if (data[from] == 0)
			return from;
		if (data[from + 1] == 0)
			return from + 1;
		from += 2;
	}
	if (from >= datalen)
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

namespace {


} // namespace

bool
take_escaped(const char *text, unsigned char *bytes, std::size_t max,
    std::size_t &n, bool *literal)
{
	std::size_t len = std::strlen(text);

	n = 0;
	for (std::size_t i = 0; i < len;) {
		bool escaped = opens_escape(text, len, i);
		unsigned b = static_cast<unsigned char>(text[i]);
		if (escaped) {
			// {~hh~hh...}: one byte for each ~hh, then the '}'.
			for (i++; i < len && text[i] == ESCAPE_BYTE; i += 3) {
				int hi = i + 2 < len ? hex_digit(text[i + 1]) : -1;
				int lo = i + 2 < len ? hex_digit(text[i + 2]) : -1;
				if (hi < 0 || lo < 0)
					return false;
				if (n < max) {
					bytes[n] = static_cast<unsigned char>(hi << 4 | lo);
					if (literal != nullptr)
						literal[n] = true;
				}
				n++;
			}
			if (i >= len || text[i] != ESCAPE_CLOSE)
				return false;
			i++;
			continue;
		}
		if (n < max) {
			bytes[n] = static_cast<unsigned char>(b);
			if (literal != nullptr)
				literal[n] = false;
		}
		n++;
		i++;
	}
	return true;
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
