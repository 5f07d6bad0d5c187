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
	std::FILE *fp;		// the stream, or null for the safe writer
	int error;		// errno of the first failed write, or 0
	char buf[OUTBLOCKSIZE];
};

extern outblock out;

// Starts writing to fp; returns the write position.
char *out_begin(std::FILE *fp);

// Starts writing to the file save_open (io/savefile.h) has opened; the
// caller closes or abandons it after out_finish.
char *out_begin_save();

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
// of short lines writes. Numbers below 100,000, every line number and body
// length, take a path of 32-bit steps with no loop.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// One copy of two bytes, which the compiler makes one load and one store.
inline char *
put_digit_pair(char *o, std::size_t v)
{
	std::memcpy(o, DIGIT_PAIRS + 2 * v, 2);
	return o + 2;
}

inline char *
put_decimal(char *o, unsigned long value)
{
	if (value >= 100000) {
		char digits[24];
		int n = 0;
		do {
			digits[n++] = static_cast<char>('0' + value % 10);
			value /= 10;
		} while (value > 0);
		while (n > 0)
			*o++ = digits[--n];
		return o;
	}
	unsigned v = static_cast<unsigned>(value);
	if (v < 10) {
		*o = static_cast<char>('0' + v);
		return o + 1;
	}
	if (v < 100)
		return put_digit_pair(o, v);
	if (v < 1000) {
		*o = static_cast<char>('0' + v / 100);
		return put_digit_pair(o + 1, v % 100);
	}
	if (v < 10000)
		return put_digit_pair(put_digit_pair(o, v / 100), v % 100);
	*o = static_cast<char>('0' + v / 10000);
	v %= 10000;
	return put_digit_pair(put_digit_pair(o + 1, v / 100), v % 100);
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

// Every byte's two hexadecimal digits, in small letters and in capitals,
// so that a byte is one two-character copy.
struct hex_pair_table {
	char lower[512], upper[512];

	constexpr hex_pair_table() : lower(), upper()
	{
		for (std::size_t b = 0; b < 256; b++) {
			lower[2 * b] = LOWERHEX[b >> 4];
			lower[2 * b + 1] = LOWERHEX[b & 0xF];
			upper[2 * b] = UPPERHEX[b >> 4];
			upper[2 * b + 1] = UPPERHEX[b & 0xF];
		}
	}
};

inline constexpr hex_pair_table HEX_PAIRS{};

// One byte as two hexadecimal digits from pairs, HEX_PAIRS.lower or upper.
inline char *
put_hex_pair(char *o, unsigned b, const char *pairs)
{
	std::memcpy(o, pairs + 2 * std::size_t{b & 0xFFu}, 2);
	return o + 2;
}

// An address: four hexadecimal digits, or five above FFFF, as "%04x" writes
// the numbers up to FFFFF.
inline char *
put_hex_address(char *o, unsigned long v, const char *pairs)
{
	if (v > 0xFFFF)
		*o++ = pairs[2 * static_cast<std::size_t>(v >> 16 & 0xF) + 1];
	return put_hex_pair(put_hex_pair(o, static_cast<unsigned>(v >> 8), pairs),
	    static_cast<unsigned>(v), pairs);
}

// One byte as two capital hexadecimal digits.
inline char *
put_hex2(char *o, unsigned b)
{
	return put_hex_pair(o, b, HEX_PAIRS.upper);
}

// A 16-bit word as four capital hexadecimal digits.
inline char *
put_hex4(char *o, unsigned w)
{
	return put_hex2(put_hex2(o, w >> 8 & 0xFF), w & 0xFF);
}

#endif
