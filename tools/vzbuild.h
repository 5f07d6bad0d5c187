// Builds VZ program files from BASIC text, for the example, the tests, the
// fuzzing seeds and the benchmarks. Link words come out right by
// construction, so any "REM nextaddr" note in a listing of such a file is
// one a test put there on purpose.
#ifndef VZBUILD_H
#define VZBUILD_H

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vzfile.h"

namespace vzbuild {

using bytes = std::vector<unsigned char>;

// A program line as stored, without link word and terminator.
struct line {
	unsigned lineno;
	bytes text;
};

inline void
put_word(bytes &out, unsigned w)
{
	out.push_back(static_cast<unsigned char>(w & 0xFF));
	out.push_back(static_cast<unsigned char>(w >> 8 & 0xFF));
}

// The body for lines loaded at startaddr: each line with the link word of
// the line after it, then the end marker.
inline bytes
body(unsigned startaddr, const std::vector<line> &lines)
{
	bytes out;

	for (const line &l : lines) {
		unsigned next = startaddr + static_cast<unsigned>(out.size()) +
		    4 + static_cast<unsigned>(l.text.size()) + 1;
		put_word(out, next);
		put_word(out, l.lineno);
		out.insert(out.end(), l.text.begin(), l.text.end());
		out.push_back(0);
	}
	put_word(out, 0);
	return out;
}

// The 24-byte header; a name of 17 bytes fills its field with no NUL.
inline bytes
header(const std::string &name, unsigned startaddr, unsigned type = 0xF0)
{
	if (name.size() > 17)
		throw std::invalid_argument("program name longer than 17 bytes");

	bytes out(VZF_HEADERSIZE, 0);
	const char magic[] = "VZF0";
	std::copy(magic, magic + 4, out.begin());
	std::copy(name.begin(), name.end(), out.begin() + 4);
	out[21] = static_cast<unsigned char>(type);
	out[22] = static_cast<unsigned char>(startaddr & 0xFF);
	out[23] = static_cast<unsigned char>(startaddr >> 8 & 0xFF);
	return out;
}

inline bytes
file(const std::string &name, unsigned startaddr, const bytes &bodybytes)
{
	bytes out = header(name, startaddr);
	out.insert(out.end(), bodybytes.begin(), bodybytes.end());
	return out;
}

// Writes content to the file at path; false, with errno set, on failure.
inline bool
save(const std::string &path, const bytes &content)
{
	std::FILE *fp = std::fopen(path.c_str(), "wb");

	if (fp == nullptr)
		return false;
	bool written = std::fwrite(content.data(), 1, content.size(), fp) ==
	    content.size();
	return std::fclose(fp) == 0 && written;
}

// The inverse-video byte that lists as the plain character c; '~' stands
// for a block graphic, which lists as '~'.
inline unsigned char
inverse_of(char c)
{
	unsigned char u = static_cast<unsigned char>(c);

	if (c == '~')
		return 0x8F;
	if (u >= 0x40 && u <= 0x5F)
		return static_cast<unsigned char>(u + 0x80);
	if (u >= 0x20 && u <= 0x3F)
		return static_cast<unsigned char>(u + 0xC0);
	throw std::invalid_argument(std::string("no inverse form of '") + c + "'");
}

// The token whose keyword is the longest one starting at s, or 0.
inline unsigned char
match_token(const char *s, std::size_t *len)
{
	unsigned char best = 0;

	*len = 0;
	for (unsigned i = 0; i < 128; i++) {
		std::size_t n = std::strlen(tokens[i]);
		if (n > *len && std::strncmp(s, tokens[i], n) == 0) {
			best = static_cast<unsigned char>(0x80 + i);
			*len = n;
		}
	}
	return best;
}

// The stored text of one BASIC line. Keywords outside string literals
// become tokens, longest match first, and the rest of a REM note is kept
// as it stands. Inside a literal, characters between '{' and '}' become
// inverse video.
inline bytes
tokenize(const std::string &text)
{
	bytes out;
	bool inquote = false, inverse = false, comment = false;

	for (std::size_t i = 0; i < text.size(); i++) {
		char c = text[i];
		std::size_t len;
		unsigned char token;

		if (comment) {
			out.push_back(static_cast<unsigned char>(c));
		} else if (inquote && c == '{' && !inverse) {
			inverse = true;
		} else if (inquote && c == '}' && inverse) {
			inverse = false;
		} else if (inverse) {
			out.push_back(inverse_of(c));
		} else if (c == '"') {
			inquote = !inquote;
			out.push_back('"');
		} else if (!inquote &&
		    (token = match_token(text.c_str() + i, &len)) != 0) {
			out.push_back(token);
			i += len - 1;
			comment = std::strcmp(tokens[token - 0x80], "REM") == 0;
		} else {
			out.push_back(static_cast<unsigned char>(c));
		}
	}
	return out;
}

// A listing line "NUMBER TEXT" as a stored line.
inline line
parse_line(const std::string &source)
{
	std::size_t blank = source.find(' ');

	if (blank == 0 || blank == std::string::npos ||
	    source.find_first_not_of("0123456789") != blank)
		throw std::invalid_argument("not a numbered line: " + source);

	unsigned long lineno = std::stoul(source.substr(0, blank));
	if (lineno > 65535)
		throw std::invalid_argument("line number too large: " + source);
	return {static_cast<unsigned>(lineno), tokenize(source.substr(blank + 1))};
}

} // namespace vzbuild

#endif
