// The line walk: header line, program lines with keywords and plain
// characters in place of tokens and inverse video, link-word check and the
// trailing-data note.
#include "program/listing.h"

#include <cstddef>
#include <cstring>

#include "program/keywords.h"
#include "io/outblock.h"
#include "program/textform.h"

namespace {

// Room for the longest text one body byte can expand to: a keyword, copied
// as a whole padded entry.
constexpr std::size_t MAXRENDER = sizeof keyword_text{}.text;

char *
put_keyword(char *o, unsigned token)
{
	const keyword_text &k = keyword_texts[token - 0x80];

	std::memcpy(o, k.text, sizeof k.text);
	return o + k.len;
}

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
	return b < 0xC0 ? '~' : inverse_shows(b);
}

} // namespace

char *
put_header_address(char *o, const vzfile &vzf, long datalen)
{
	o = put_literal(o, HEADER_ADDRESS);
	o = put_hex(o, vzfile_startaddr(vzf), UPPERHEX);
	o = put_literal(o, HEADER_LEN);
	return put_hex(o, static_cast<unsigned long>(datalen), UPPERHEX);
}

namespace {

char *
put_header_line(char *o, const vzfile &vzf, long datalen)
{
	std::size_t namelen = vzfile_namelen(vzf);

	o = out_reserve(o, OUTNOTEMAX);
	o = put_literal(o, HEADER_START);
	std::memcpy(o, vzf.vzf_filename, namelen);
	o += namelen;
	o = put_header_address(o, vzf, datalen);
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
		o = out_reserve(o, MAXRENDER);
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
	o = out_reserve(o, OUTNOTEMAX);
	o = put_literal(o, NOTE_LINK);
	o = put_hex(o, nextaddr, LOWERHEX);
	o = put_literal(o, ", should be ");
	o = put_hex(o, expected, LOWERHEX);
	*o++ = '\n';
	return o;
}

char *
put_trailing_note(char *o, long count)
{
	o = out_reserve(o, OUTNOTEMAX);
	o = put_literal(o, NOTE_TRAILING);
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
	char *o = out_begin(fp);

	keywords_prepare();
	o = put_header_line(o, vzf, datalen < 0 ? 0 : datalen);
	for (;;) {
		unsigned nextaddr = word_at(data, datalen, ptr);
		ptr += 2;
		if (nextaddr == 0)
			break;
		unsigned lineno = word_at(data, datalen, ptr);
		ptr += 2;
		o = out_reserve(o, OUTNOTEMAX);
		o = put_decimal(o, lineno);
		*o++ = ' ';
		o = put_line_text(o, data, datalen, ptr);
		o = out_reserve(o, OUTNOTEMAX);
		*o++ = '\n';

		// The link word is only compared; the walk goes on right after
		// the terminator whatever it says.
		unsigned long expected = startaddr + static_cast<unsigned long>(ptr);
		if (nextaddr != expected)
			o = put_link_note(o, nextaddr, expected);
	}
	if (datalen - ptr > 0)
		o = put_trailing_note(o, datalen - ptr);
	return {ptr, out_finish(o)};
}
