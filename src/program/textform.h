// The text form of a VZ program file, as the listings write it and vzpack
// reads it: the header line, the notes and directive lines, the escapes, the
// inverse-video characters, and the state a byte's place in its line puts it
// in. vzunpack writes by these rules and vzpack reads by them, so each rule
// stands here once.
#ifndef TEXTFORM_H
#define TEXTFORM_H

#include <cstddef>

#include "program/keywords.h"

// The header line: REM "NAME" START hhhh LEN hhhh, then TYPE hh where the
// type is not BASIC and SIGN hhhhhhhh where the signature is not VZF0.
constexpr char HEADER_START[] = "REM \"";
constexpr char HEADER_ADDRESS[] = "\" START ";
constexpr char HEADER_LEN[] = " LEN ";
constexpr char HEADER_TYPE[] = " TYPE ";
constexpr char HEADER_SIGN[] = " SIGN ";

// vzlister's notes on what the file holds; vzpack skips them.
constexpr char NOTE_LINK[] = "REM nextaddr is ";
constexpr char NOTE_TRAILING[] = "REM plus ";

// The directive lines of the exact listing, each followed by a blank and
// its hexadecimal bytes or word, or by nothing.
constexpr char DIRECTIVE_PAD[] = "REM PAD";		// name field after the NUL
constexpr char DIRECTIVE_ANY_ORDER[] = "REM ANY ORDER";	// numbers need not rise
constexpr char DIRECTIVE_LINK[] = "REM LINK";		// the line's link word
constexpr char DIRECTIVE_BYTES[] = "REM BYTES";		// the body after the lines
constexpr std::size_t BYTES_PER_LINE = 16;

// Escapes: {~hh} is the byte hh, 01 to FF; several share one pair of
// braces. Inside a string literal the braces also hold inverse-video
// characters. Outside literals, braces are an escape only when the '{' is
// followed by a '~', so that a '{' typed in code stays a character.
constexpr char ESCAPE_OPEN = '{';
constexpr char ESCAPE_BYTE = '~';
constexpr char ESCAPE_CLOSE = '}';

// Whether s[i] opens an escape where braces hold escapes only: outside
// string literals, and in the name. For the text vzpack reads and the
// stored bytes vzunpack writes alike.
template <typename Char>
inline bool
opens_escape(const Char *s, std::size_t n, std::size_t i)
{
	return s[i] == ESCAPE_OPEN && i + 1 < n && s[i + 1] == ESCAPE_BYTE;
}

// The comment mark: the machine stores a typed ' as these three bytes, a
// colon, the REM token and the token FB, which has no keyword text.
constexpr char COMMENT_MARK = '\'';
constexpr unsigned char COMMENT_MARK_BYTES[] = {':', TOKEN_REM, 0xFB};

// Inverse video, inside string literals: C0 to DF show as @, the capitals
// and [ \ ] ^ _ (40 to 5F); E0 to FF as the blank, signs and digits (20 to
// 3F). 80 to BF are block graphics, which no character shows.
constexpr char
inverse_shows(unsigned b)
{
	return static_cast<char>(b < 0xE0 ? b - 0x80 : b - 0xC0);
}

// The inverse-video byte that shows as c, or 0 when there is none.
constexpr unsigned
inverse_of(unsigned c)
{
	if (c >= 0x40 && c <= 0x5F)
		return c + 0x80;
	if (c >= 0x20 && c <= 0x3F)
		return c + 0xC0;
	return 0;
}

// What a byte of a stored line is, by where it stands: in code (where bytes
// of 80 and above are tokens), in DATA items up to the next colon, or in
// the rest of a REM; and inside a string literal or not. Every double quote
// of a line opens or closes a literal, whatever statement it stands in.
struct linemode {
	enum place { code, data, comment } where;
	bool inquote;
};

constexpr linemode LINE_START = {linemode::code, false};

// The state after the stored byte b: the one rule vzpack stores by and
// vzunpack writes by, driven by the bytes, however they were typed.
inline void
linemode_step(linemode &m, unsigned b)
{
	if (b == '"')
		m.inquote = !m.inquote;
	else if (m.inquote)
		return;
	else if (m.where == linemode::code && b == TOKEN_REM)
		m.where = linemode::comment;
	else if (m.where == linemode::code && b == TOKEN_DATA)
		m.where = linemode::data;
	else if (m.where == linemode::data && b == ':')
		m.where = linemode::code;
}

#endif
