// Builds VZ program files byte by byte from stored lines, for the tests,
// the fuzzing seeds and the benchmarks, including files that vzpack would
// never write: wrong links, trailing data, inverse video, odd bytes. Link
// words come out right by construction, so any "REM nextaddr" note in a
// listing of such a file is one a test put there on purpose.
#ifndef VZBUILD_H
#define VZBUILD_H

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "program/vzfile.h"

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

// The small program the end-to-end tests pass between the tools: its typed
// listing, and the file vzpack makes of it.
constexpr char HI_LISTING[] = "REM \"HI\" START 7AE9\n10 PRINT\"HI\"\n";

inline bytes
hi()
{
	return file("HI", 0x7AE9, body(0x7AE9, {{10, {0xB2, '"', 'H', 'I', '"'}}}));
}

// The same, naming the file and the reason on standard error on failure,
// for the makers of inputs and seeds.
inline bool
save_or_say(const std::string &path, const bytes &content)
{
	if (save(path, content))
		return true;
	std::perror(path.c_str());
	return false;
}

// a and then b.
inline bytes
cat(bytes a, const bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

} // namespace vzbuild

#endif
