// The line walk: header line, program lines with keywords and plain
// characters in place of tokens and inverse video, link-word check and the
// trailing-data note.
#include "listing.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "fileio.h"

namespace {

// The listing is gathered in a static buffer and handed to the stream in
// large blocks: a stdio call per character would cost more than the whole
// rest of the walk. The writers below take the write position and return
// the new one, so it stays in a register through the inner loops.
constexpr std::size_t OUTBUFSIZE = 16384;
// Room for the longest text one body byte can expand to: a keyword, copied
// as a whole padded entry.
constexpr std::size_t MAXRENDER = 8;
// Room for the header line, a line number or a REM note.
constexpr std::size_t MAXNOTE = 80;

struct output {
	std::FILE *fp;
	int error;		// errno of the first failed write, or 0
	char buf[OUTBUFSIZE];
};

output out;

// The keyword table padded to fixed-size entries with their lengths, so
// that writing a keyword is one fixed-size copy.
struct keyword {
	char text[MAXRENDER];
	std::size_t len;
};

keyword keywords[128];

void
prepare_keywords()
{
	for (std::size_t i = 0; i < 128; i++) {
		keyword &k = keywords[i];
		k = keyword{};
		k.len = std::strlen(tokens[i]);
		std::memcpy(k.text, tokens[i], k.len);
	}
}

// Hands the gathered block to the stream. Once a write has failed, the
// rest of the listing is dropped: that first failure is the one to report.
char *
flush(const char *o)
{
	std::size_t n = static_cast<std::size_t>(o - out.buf);

	if (n > 0 && out.error == 0) {
		errno = 0;
		if (std::fwrite(out.buf, 1, n, out.fp) != n)
			out.error = errno_or_eio();
	}
	return out.buf;
}

void
finish(char *o)
{
	flush(o);
	if (out.error == 0) {
		errno = 0;
		if (std::fflush(out.fp) != 0)
			out.error = errno_or_eio();
	}
}

// Makes sure n more characters fit; the writers below rely on it.
char *
reserve(char *o, std::size_t n)
{
	if (static_cast<std::size_t>(out.buf + sizeof out.buf - o) < n)
		return flush(o);
	return o;
}

template <std::size_t N>
char *
put_literal(char *o, const char (&s)[N])
{
	std::memcpy(o, s, N - 1);
	return o + N - 1;
}

char *
put_keyword(char *o, unsigned token)
{
	const keyword &k = keywords[token - 0x80];

	std::memcpy(o, k.text, sizeof k.text);
	return o + k.len;
}

char *
put_decimal(char *o, unsigned long v)
{
	char digits[20];
	int n = 0;

	do {
		digits[n++] = static_cast<char>('0' + v % 10);
		v /= 10;
	} while (v > 0);
	while (n > 0)
		*o++ = digits[--n];
	return o;
}

// Hexadecimal with at least four digits, as "%04x" or "%04X" would write it.
char *
put_hex(char *o, unsigned long v, const char *hexdigits)
{
	char digits[16];
	int n = 0;

	do {
		digits[n++] = hexdigits[v & 0xF];
		v >>= 4;
	} while (v > 0 || n < 4);
	while (n > 0)
		*o++ = digits[--n];
	return o;
}

const char LOWERHEX[] = "0123456789abcdef";
const char UPPERHEX[] = "0123456789ABCDEF";

// Every position at or beyond datalen reads as 0x00.
unsigned
byte_at(const unsigned char *data, long datalen, long off)
{
	return off < datalen ? data[off] : 0;
}

unsigned
word_at(const unsigned char *data, long datalen, long off)
{
	return byte_at(data, datalen, off) |
	    byte_at(data, datalen, off + 1) << 8;
}

// An inverse-video character inside a string literal, as the plain
// character it shows; the block graphics of 0x80 to 0xBF have none.
char
plain_of_inverse(unsigned b)
{
	if (b < 0xC0)
		return '~';
	if (b < 0xE0)
		return static_cast<char>(b - 0x80);
	return static_cast<char>(b - 0xC0);
}

char *
put_header_line(char *o, const vzfile &vzf, long datalen)
{
	std::size_t namelen = vzfile_namelen(vzf);

	o = reserve(o, MAXNOTE);
	o = put_literal(o, "REM \"");
	std::memcpy(o, vzf.vzf_filename, namelen);
	o += namelen;
	o = put_literal(o, "\" START ");
	o = put_hex(o, vzfile_startaddr(vzf), UPPERHEX);
	o = put_literal(o, " LEN ");
	o = put_hex(o, static_cast<unsigned long>(datalen), UPPERHEX);
	*o++ = '\n';
	return o;
}

// Writes the text of the line starting at ptr and leaves ptr just past its
// terminator. A string literal runs from a double quote to the next one or
// to the end of the line.
char *
put_line_text(char *o, const unsigned char *data, long datalen, long &ptr)
{
	bool inquote = false;
	unsigned b;

	while ((b = byte_at(data, datalen, ptr++)) != 0) {
		o = reserve(o, MAXRENDER);
		if (b == '"')
			inquote = !inquote;
		if (b < 0x80)
			*o++ = static_cast<char>(b);
		else if (!inquote)
			o = put_keyword(o, b);
		else
			*o++ = plain_of_inverse(b);
	}
	return o;
}

char *
put_link_note(char *o, unsigned nextaddr, unsigned long expected)
{
	o = reserve(o, MAXNOTE);
	o = put_literal(o, "REM nextaddr is ");
	o = put_hex(o, nextaddr, LOWERHEX);
	o = put_literal(o, ", should be ");
	o = put_hex(o, expected, LOWERHEX);
	*o++ = '\n';
	return o;
}

char *
put_trailing_note(char *o, long count)
{
	o = reserve(o, MAXNOTE);
	o = put_literal(o, "REM plus ");
	o = put_decimal(o, static_cast<unsigned long>(count));
	o = put_literal(o, " bytes of trailing data\n");
	return o;
}

} // namespace

walk_result
list_program(std::FILE *fp, const vzfile &vzf, const unsigned char *data,
    long datalen)
{
	// The expected link is kept at full width: lines that run past 0xFFFF
	// get a note showing the five-digit address they would need.
	unsigned long startaddr = vzfile_startaddr(vzf);
	long ptr = 0;
	char *o = out.buf;

	prepare_keywords();
	out.fp = fp;
	out.error = 0;
	o = put_header_line(o, vzf, datalen < 0 ? 0 : datalen);
	for (;;) {
		unsigned nextaddr = word_at(data, datalen, ptr);
		ptr += 2;
		if (nextaddr == 0)
			break;
		unsigned lineno = word_at(data, datalen, ptr);
		ptr += 2;
		o = reserve(o, MAXNOTE);
		o = put_decimal(o, lineno);
		*o++ = ' ';
		o = put_line_text(o, data, datalen, ptr);
		o = reserve(o, MAXNOTE);
		*o++ = '\n';

		// The link word is only compared; the walk goes on right after
		// the terminator whatever it says.
		unsigned long expected = startaddr + static_cast<unsigned long>(ptr);
		if (nextaddr != expected)
			o = put_link_note(o, nextaddr, expected);
	}
	if (datalen - ptr > 0)
		o = put_trailing_note(o, datalen - ptr);
	finish(o);
	return {ptr, out.error};
}
