// The exact listing of one loaded VZ program file: plain text that vzpack
// turns back into the same file, byte for byte.
#ifndef UNPACKING_H
#define UNPACKING_H

#include <cstddef>
#include <cstdio>

#include "program/vzfile.h"

// Why a file has no exact listing: vzpack writes at most 40,000 body bytes,
// all of them below address 0x10000.
enum class unpack_refusal {
	none,
	too_long,	// the body is longer than 40,000 bytes
	past_ffff,	// from its load address the body runs past FFFF
};

unpack_refusal unpack_check(const vzfile &vzf, long datalen);

// Writes the exact listing of a file that unpack_check() accepts to fp:
// the header line, the directive lines where the file needs them, and the
// program lines, escapes standing for every byte that the plain form would
// not give back. Output goes through the same blocks as vzlister's listing;
// returns the errno of the first failed write, or 0.
int unpack_program(std::FILE *fp, const vzfile &vzf,
    const unsigned char *data, long datalen);

// Bytes as the exact listing writes a program's name: printable characters
// as they are; every other byte, and a '{' that would open an escape, as
// an escape. Names on other media are shown by the same rule. Writes at
// most escaped_max(n) characters.
char *put_escaped(char *o, const unsigned char *b, std::size_t n);

constexpr std::size_t
escaped_max(std::size_t n)
{
	return 4 * n + 2;
}

// The other way: the bytes that text in put_escaped's form stands for, so
// that a name is typed as it is shown. Outside braces each character is
// itself; "{~" opens braces holding ~hh escapes, 00 to FF, up to '}'. At
// most max bytes go to bytes; n counts them all, so a caller sees a text too
// long. Where literal is given, literal[i] tells that byte i came from an
// escape, for a caller that gives some plain characters a meaning of
// their own (wildcards). False when braces are not closed or hold what is
// not ~hh.
bool take_escaped(const char *text, unsigned char *bytes, std::size_t max,
    std::size_t &n, bool *literal = nullptr);

#endif
