// The block writer both listings go through: text is gathered in a static
// buffer and handed to the stream in large blocks, since a stdio call per
// character would cost more than the whole rest of a walk. The writers take
// the write position and return the new one, so that it stays in a register
// through the inner loops.
#ifndef OUTBLOCK_H
#define OUTBLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

constexpr std::size_t OUTBLOCKSIZE = 16384;
// Room for the header line, a line number or a note.
constexpr std::size_t OUTNOTEMAX = 80;

struct outblock {
	std::FILE *fp;
	int error;		// errno of the first failed write, or 0
	char buf[OUTBLOCKSIZE];
};

extern outblock out;

// Starts writing to fp; returns the write position.
char *out_begin(std::FILE *fp);

// Hands the gathered block to the stream. Once a write has failed, the
// rest is dropped: that first failure is the one to report.
char *out_flush(const char *o);

// Flushes the last block and the stream; returns the errno of the first
// failed write, or 0.
int out_finish(const char *o);

// Makes sure n more characters fit; the writers below rely on it.
inline char *
out_reserve(char *o, std::size_t n)
{
	if (static_cast<std::size_t>(out.buf + sizeof out.buf - o) < n)
		return out_flush(o);
	return o;
}

template <std::size_t N>
inline char *
put_literal(char *o, const char (&s)[N])
{
	std::memcpy(o, s, N - 1);
	return o + N - 1;
}

// Decimal, two digits at a time: line numbers are most of what a listing
// of short lines writes.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char *
put_decimal(char *o, unsigned long value)
{
	std::uint64_t v = value;
	std::size_t width = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 :
	    v < 10000 ? 4 : 5;

	for (std::uint64_t p = 100000; v >= p && width < 20; p *= 10)
		width++;
	char *end = o + width;
	while (v >= 100) {
		std::uint64_t q = v / 100;
		std::size_t r = static_cast<std::size_t>(v - q * 100);
		end -= 2;
		end[0] = DIGIT_PAIRS[2 * r];
		end[1] = DIGIT_PAIRS[2 * r + 1];
		v = q;
	}
	if (v >= 10) {
		o[0] = DIGIT_PAIRS[2 * v];
		o[1] = DIGIT_PAIRS[2 * v + 1];
	} else {
		o[0] = static_cast<char>('0' + v);
	}
	return o + width;
}

constexpr char LOWERHEX[] = "0123456789abcdef";
constexpr char UPPERHEX[] = "0123456789ABCDEF";

// Hexadecimal with at least width digits, as "%04x" or "%04X" would write
// it for a width of 4.
inline char *
put_hex(char *o, unsigned long v, const char *hexdigits, int width = 4)
{
	char digits[16];
	int n = 0;

	do {
		digits[n++] = hexdigits[v & 0xF];
		v >>= 4;
	} while (v > 0 || n < width);
	while (n > 0)
		*o++ = digits[--n];
	return o;
}

// One byte as two capital hexadecimal digits.
inline char *
put_hex2(char *o, unsigned b)
{
	o[0] = UPPERHEX[b >> 4 & 0xF];
	o[1] = UPPERHEX[b & 0xF];
	return o + 2;
}

// A 16-bit word as four capital hexadecimal digits.
inline char *
put_hex4(char *o, unsigned w)
{
	return put_hex2(put_hex2(o, w >> 8 & 0xFF), w & 0xFF);
}

#endif
