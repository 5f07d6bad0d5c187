// Text appended to a caller's buffer, cut where the buffer ends but always
// NUL-ended: how an instruction's text and a source's header comment are
// built.
#ifndef Z80_TEXTOUT_H
#define Z80_TEXTOUT_H

#include <cstddef>

struct text_out {
	char *buf;
	std::size_t size;
	std::size_t len;
};

inline void
put(text_out &o, char c)
{
	if (o.len + 1 < o.size)
		o.buf[o.len++] = c;
}

inline void
put(text_out &o, const char *s)
{
	while (*s != '\0')
		put(o, *s++);
}

constexpr char TEXT_HEX[] = "0123456789ABCDEF";

// Exactly digits upper-case hexadecimal digits.
inline void
put_hex_digits(text_out &o, unsigned v, int digits)
{
	for (int i = digits - 1; i >= 0; i--)
		put(o, TEXT_HEX[v >> (4 * i) & 0xF]);
}

#endif
