// The line walk: header line, program lines with keywords and plain
// characters in place of tokens and inverse video, link-word check and the
// trailing-data note.
#include "listing.h"

#include <cstddef>

namespace {

// The listing is gathered in a static buffer and handed to the stream in
// large blocks: a stdio call per character would cost more than all the
// rest of the walk.
constexpr std::size_t OUTBUFSIZE = 16384;
// Room for the longest text one body byte can expand to, a keyword.
constexpr std::size_t MAXRENDER = 8;
// Room for the header line, a line number or a REM note.
constexpr std::size_t MAXNOTE = 80;

struct output {
	std::FILE *fp;
	std::size_t len;
	char buf[OUTBUFSIZE];
};

output out;

void
flush()
{
	if (out.len > 0)
		std::fwrite(out.buf, 1, out.len, out.fp);
	out.len = 0;
}

// Makes sure n more characters fit; the put functions below rely on it.
void
reserve(std::size_t n)
{
	if (out.len + n > sizeof out.buf)
		flush();
}

void
put(char c)
{
	out.buf[out.len++] = c;
}

void
put_text(const char *s)
{
	while (*s != '\0')
		out.buf[out.len++] = *s++;
}

void
put_decimal(unsigned long v)
{
	char digits[20];
	int n = 0;

	do {
		digits[n++] = static_cast<char>('0' + v % 10);
		v /= 10;
	} while (v > 0);
	while (n > 0)
		put(digits[--n]);
}

// Hexadecimal with at least four digits, as "%04x" or "%04X" would write it.
void
put_hex(unsigned long v, const char *hexdigits)
{
	char digits[16];
	int n = 0;

	do {
		digits[n++] = hexdigits[v & 0xF];
		v >>= 4;
	} while (v > 0 || n < 4);
	while (n > 0)
		put(digits[--n]);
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

void
put_header_line(const vzfile &vzf, long datalen)
{
	std::size_t namelen = vzfile_namelen(vzf);

	reserve(MAXNOTE);
	put_text("REM \"");
	for (std::size_t i = 0; i < namelen; i++)
		put(vzf.vzf_filename[i]);
	put_text("\" START ");
	put_hex(vzfile_startaddr(vzf), UPPERHEX);
	put_text(" LEN ");
	put_hex(static_cast<unsigned long>(datalen), UPPERHEX);
	put('\n');
}

// Writes the text of the line starting at ptr and returns the offset just
// past its terminator. A string literal runs from a double quote to the
// next one or to the end of the line.
long
put_line_text(const unsigned char *data, long datalen, long ptr)
{
	bool inquote = false;
	unsigned b;

	while ((b = byte_at(data, datalen, ptr++)) != 0) {
		reserve(MAXRENDER);
		if (b == '"')
			inquote = !inquote;
		if (b < 0x80)
			put(static_cast<char>(b));
		else if (!inquote)
			put_text(tokens[b - 0x80]);
		else
			put(plain_of_inverse(b));
	}
	return ptr;
}

void
put_link_note(unsigned nextaddr, unsigned long expected)
{
	reserve(MAXNOTE);
	put_text("REM nextaddr is ");
	put_hex(nextaddr, LOWERHEX);
	put_text(", should be ");
	put_hex(expected, LOWERHEX);
	put('\n');
}

void
put_trailing_note(long count)
{
	reserve(MAXNOTE);
	put_text("REM plus ");
	put_decimal(static_cast<unsigned long>(count));
	put_text(" bytes of trailing data\n");
}

} // namespace

void
list_program(std::FILE *fp, const vzfile &vzf, const unsigned char *data,
    long datalen)
{
	// The expected link is kept at full width: lines that run past 0xFFFF
	// get a note showing the five-digit address they would need.
	unsigned long startaddr = vzfile_startaddr(vzf);
	long ptr = 0;

	out.fp = fp;
	out.len = 0;
	put_header_line(vzf, datalen < 0 ? 0 : datalen);
	for (;;) {
		unsigned nextaddr = word_at(data, datalen, ptr);
		ptr += 2;
		if (nextaddr == 0)
			break;
		unsigned lineno = word_at(data, datalen, ptr);
		ptr += 2;
		reserve(MAXNOTE);
		put_decimal(lineno);
		put(' ');
		ptr = put_line_text(data, datalen, ptr);
		reserve(MAXNOTE);
		put('\n');

		// The link word is only compared; the walk goes on right after
		// the terminator whatever it says.
		unsigned long expected = startaddr + static_cast<unsigned long>(ptr);
		if (nextaddr != expected)
			put_link_note(nextaddr, expected);
	}
	if (datalen - ptr > 0)
		put_trailing_note(datalen - ptr);
	flush();
}
