// The keyword table.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "program/vzfile.h"

namespace {

// The table starts at code 0x80, so 0x80 reads entry 0 and 0xFF entry 127. The index is unsigned
// and unchecked: a code below 0x80 would wrap to a huge index and read outside the table.
const char *
keyword(unsigned code)
{
	return tokens[code - 0x80];
}

TEST(Tokens, AssignedCodes)
{
	struct {
		unsigned code;
		const char *text;
	} cases[] = {
		{0x80, "END"}, {0x81, "FOR"}, {0x87, "NEXT"}, {0x88, "DATA"},
		{0x8F, "IF"}, {0x90, "RESTORE"}, {0x93, "REM"}, {0x98, "VERIFY"},
		{0x9E, "SOUND"}, {0xA0, "OUT"}, {0xAF, "LPRINT"}, {0xB1, "POKE"},
		{0xB2, "PRINT"}, {0xBC, "TAB("}, {0xBD, "TO"}, {0xBF, "USING"},
		{0xC1, "USR"}, {0xC6, "POINT"}, {0xC9, "INKEY$"}, {0xCA, "THEN"},
		{0xCC, "STEP"}, {0xCD, "+"}, {0xCE, "-"}, {0xCF, "*"},
		{0xD0, "/"}, {0xD1, "^"}, {0xD2, "AND"}, {0xD3, "OR"},
		{0xD4, ">"}, {0xD5, "="}, {0xD6, "<"}, {0xD7, "SGN"},
		{0xDB, "INP"}, {0xDF, "LOG"}, {0xE5, "PEEK"}, {0xF3, "LEN"},
		{0xF7, "CHR$"}, {0xF8, "LEFT$"}, {0xF9, "RIGHT$"}, {0xFA, "MID$"},
	};
	for (const auto &c : cases)
		EXPECT_STREQ(keyword(c.code), c.text) << std::hex << c.code;
}

TEST(Tokens, UnassignedCodesAreEmpty)
{
	// Both ends of each range are inclusive, so a single code appears twice, as in {0x9F, 0x9F}.
	const unsigned ranges[][2] = {
		{0x85, 0x86}, {0x99, 0x9B}, {0x9F, 0x9F}, {0xA1, 0xAE},
		{0xB0, 0xB0}, {0xB6, 0xB7}, {0xBE, 0xBE}, {0xC0, 0xC0},
		{0xC2, 0xC5}, {0xC7, 0xC8}, {0xDA, 0xDA}, {0xDC, 0xDC},
		{0xE6, 0xF2}, {0xFB, 0xFF},
	};
	int unassigned = 0;

	for (const auto &r : ranges)
		for (unsigned code = r[0]; code <= r[1]; code++) {
			EXPECT_STREQ(keyword(code), "") << std::hex << code;
			unassigned++;
		}
	// The 51 empty entries and the 77 filled ones counted in the next test make up all 128 codes,
	// so adding a keyword moves both totals.
	EXPECT_EQ(unassigned, 51);
}

TEST(Tokens, EveryEntryIsAPlainShortText)
{
	int assigned = 0;

	for (unsigned code = 0x80; code <= 0xFF; code++) {
		const char *text = keyword(code);
		// Stops the test here, since strlen on a null pointer is undefined.
		ASSERT_NE(text, nullptr);
		std::size_t len = std::strlen(text);
		// The walk reserves room for eight characters per body byte.
		EXPECT_LT(len, 8u) << text;
		for (std::size_t i = 0; i < len; i++) {
			// The ctype functions are undefined for negative values, which a plain char of 0x80 or
			// more can give.
			unsigned char c = static_cast<unsigned char>(text[i]);
			EXPECT_TRUE(std::isgraph(c) && !std::islower(c)) << text;
		}
		if (len > 0)
			assigned++;
	}
	EXPECT_EQ(assigned, 77);
}

} // namespace
