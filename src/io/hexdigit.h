// The value of a hexadecimal digit, either case, as every reader of
// hexadecimal text takes it: the packer's escapes and byte lines, the
// names typed in escaped form, the assembler's header comment, the
// symbol files.
#ifndef HEXDIGIT_H
#define HEXDIGIT_H

// A table, since the packer reads a digit for every escaped byte.
struct hex_digit_table {
	signed char value[256];

	constexpr hex_digit_table() : value()
	{
		for (int c = 0; c < 256; c++)
			value[c] = -1;
		for (int d = 0; d < 10; d++)
			value['0' + d] = static_cast<signed char>(d);
		for (int d = 0; d < 6; d++) {
			value['A' + d] = static_cast<signed char>(10 + d);
			value['a' + d] = static_cast<signed char>(10 + d);
		}
	}
};

inline constexpr hex_digit_table HEX_DIGIT_VALUES;

// The digit's value, 0 to 15, or -1 for any other character.
inline int
hex_digit(char c)
{
	return HEX_DIGIT_VALUES.value[static_cast<unsigned char>(c)];
}

#endif
