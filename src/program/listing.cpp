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

// What each byte of a line shows as, outside string literals and inside
// them: below 0x80 the character itself; from 0x80 on a token's keyword,
// or in a literal the plain character an inverse-video one shows, '~' for
// the block graphics of 0x80 to 0xBF, which have none. A length of 0 marks
// the bytes that need more than a copy: the NUL that ends the line, the
// double quote that switches between the two tables, and the tokens that
// show as nothing.
struct shown_tables {
	keyword_text code[256], literal[256];

	constexpr shown_tables() : code(), literal()
	{
		for (unsigned b = 0; b < 256; b++) {
			code[b] = literal[b] = {{static_cast<char>(b)}, 1};
			if (b >= 0x80) {
				code[b] = keyword_texts[b - 0x80];
				literal[b] = {{b < 0xC0 ? '~' : inverse_shows(b)}, 1};
			}
		}
		code[0] = literal[0] = code[unsigned{'"'}] = literal[unsigned{'"'}] = {{}, 0};
	}
};

constexpr shown_tables SHOWN;

// Every position at or beyond datalen reads as 0x00.
unsigned
byte_at(const unsigned char *data, long datalen, long off)
{
	return off < datalen ? data[off] : 0;
}

unsigned
word_at(const unsigned char *data, long datalen, long off)
{
	if (off + 2 <= datalen)
		return data[off] | static_cast<unsigned>(data[off + 1]) << 8;
	return byte_at(data, datalen, off) |
	    byte_at(data, datalen, off + 1) << 8;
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
// terminator; the end of the data, at or after ptr, ends a line as its
// terminator would. A string literal runs from a double quote to the next
// one or to the end of the line. The bytes go in stretches that surely fit
// in the block, each byte one fixed-size copy of what it shows.
char *
put_line_text(char *o, const unsigned char *data, long datalen, long &ptr)
{
	const keyword_text *shown = SHOWN.code;
	const unsigned char *p = data + ptr, *end = data + datalen;

	for (;;) {
		o = out_reserve(o, MAXRENDER);
		std::size_t fit = static_cast<std::size_t>(out.buf + sizeof out.buf - o) / MAXRENDER;
		const unsigned char *stop = static_cast<std::size_t>(end - p) < fit ? end : p + fit;
		for (; p < stop; p++) {
			const keyword_text &t = shown[*p];
			std::memcpy(o, t.text, sizeof t.text);
			o += t.len;
			if (t.len > 0)
				continue;
			if (*p == 0) {
				ptr = static_cast<long>(p - data) + 1;
				return o;
			}
			if (*p == '"') {
				*o++ = '"';
				shown = shown == SHOWN.code ? SHOWN.literal : SHOWN.code;
			}
		}
		if (p == end) {
			ptr = datalen + 1;
			return o;
		}
	}
}

// The note on a wrong link word goes in the room reserved for the line's
// end, or for an empty line's number: the LF before it, its text with two
// addresses of at most five digits, and its LF, after at most a number of
// five digits and a blank.
constexpr char SHOULD_BE[] = ", should be ";
constexpr std::size_t LINKNOTEMAX = 1 + sizeof NOTE_LINK - 1 + 5 +
    sizeof SHOULD_BE - 1 + 5 + 1;
static_assert(OUTNOTEMAX >= 5 + 1 + LINKNOTEMAX,
    "the room for a line's end holds its note");

char *
put_link_note(char *o, unsigned nextaddr, unsigned long expected)
{
	o = put_literal(o, NOTE_LINK);
	o = put_hex_address(o, nextaddr, HEX_PAIRS.lower);
	o = put_literal(o, SHOULD_BE);
	o = put_hex_address(o, expected, HEX_PAIRS.lower);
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
		// A line read past the data's end reads as ending there; an
		// empty line needs no look at the block, and its end and note
		// fit in the room reserved for its number.
		if (ptr >= datalen || data[ptr] == 0) {
			ptr++;
		} else {
			o = put_line_text(o, data, datalen, ptr);
			o = out_reserve(o, OUTNOTEMAX);
		}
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
