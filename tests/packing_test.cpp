// The packer, in-process: tokenizing, the line forms it takes, its
// refusals, the file it writes, and the round trip with the walk.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "guarded.h"
#include "inprocess.h"
#include "listingtext.h"

namespace {

constexpr unsigned START = 0x7AE9;

bytes
text(const std::string &s)
{
	return bytes(s.begin(), s.end());
}

std::string
read_text(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream content;
	content << in.rdbuf();
	return content.str();
}

// The stored text of the one program line in source.
bytes
stored(const std::string &source)
{
	packed p = pack(source);
	EXPECT_EQ(p.fault, "") << source;
	if (p.file.size() < VZF_HEADERSIZE + 7)
		return {};
	return bytes(p.file.begin() + VZF_HEADERSIZE + 4, p.file.end() - 3);
}

TEST(Pack, Tokenizing)
{
	const struct {
		const char *what;
		std::string source;
		bytes text;
	} cases[] = {
		{"keywords inside words", "10 FORI=1TO9",
		    {0x81, 'I', 0xD5, '1', 0xBD, '9'}},
		{"keywords wherever they stand", "10 IFSCORE>TOTALTHEN20",
		    {0x8F, 'S', 'C', 0xD3, 'E', 0xD4, 0xBD, 'T', 'A', 'L', 0xCA, '2', '0'}},
		{"the longer keyword wins", "10 INPUTA:B=INP(1)",
		    {0x89, 'A', ':', 'B', 0xD5, 0xDB, '(', '1', ')'}},
		{"operators are keywords", "10 A=B+C-D*E/F^G<H",
		    {'A', 0xD5, 'B', 0xCD, 'C', 0xCE, 'D', 0xCF, 'E', 0xD0, 'F', 0xD1,
		     'G', 0xD6, 'H'}},
		{"blanks are kept", "10 PRINT  TAB(5);A",
		    {0xB2, ' ', ' ', 0xBC, '5', ')', ';', 'A'}},
		{"lower case is no keyword", "10 print:Print",
		    {'p', 'r', 'i', 'n', 't', ':', 'P', 'r', 'i', 'n', 't'}},
		{"a literal is kept as typed", "10 PRINT\"TO+\";TO",
		    {0xB2, '"', 'T', 'O', '+', '"', ';', 0xBD}},
		{"an unclosed literal lasts to the end", "10 PRINT\"IF",
		    {0xB2, '"', 'I', 'F'}},
		{"the rest of a REM is kept", "10 REM PRINT \"X\":GOTO 10",
		    text("\x93 PRINT \"X\":GOTO 10")},
		{"inverse video in a REM's literal", "10 REM {A} \"{X}\"{A}",
		    text("\x93 {A} \"\xD8\"{A}")},
		{"REM inside a word", "10 PREMIUM",
		    text("P\x93IUM")},
		{"DATA up to a colon", "10 DATA TO,\"A:B\",IF:PRINT",
		    text("\x88 TO,\"A:B\",IF:\xB2")},
		{"DATA to the end", "10 DATA 1,2:DATA IF",
		    text("\x88 1,2:\x88 IF")},
		{"inverse letters and signs", "10 PRINT\"{AZ@_ 09?!}\"",
		    {0xB2, '"', 0xC1, 0xDA, 0xC0, 0xDF, 0xE0, 0xF0, 0xF9, 0xFF, 0xE1, '"'}},
		{"a quote in braces is inverse", "10 PRINT\"{\"}\"",
		    {0xB2, '"', 0xE2, '"'}},
		{"block graphics", "10 PRINT\"{~8F~80~bf}X\"",
		    {0xB2, '"', 0x8F, 0x80, 0xBF, 'X', '"'}},
		{"any byte in braces", "10 PRINT\"{~01A~7B~FF}\"",
		    {0xB2, '"', 0x01, 0xC1, 0x7B, 0xFF, '"'}},
		{"inverse video in DATA", "10 DATA \"{HI}\",{}",
		    text("\x88 \"\xC8\xC9\",{}")},
		{"braces outside literals are plain", "10 {A}",
		    {'{', 'A', '}'}},
		{"empty braces store nothing", "10 \"{}A\"", {'"', 'A', '"'}},
		{"control bytes pass", "10 \x01\t\x1A\x7F\r",
		    {0x01, '\t', 0x1A, 0x7F, '\r'}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(stored(c.source), c.text) << c.what;
}

TEST(Pack, LineNumbersAndBlanks)
{
	EXPECT_EQ(pack("10PRINT").file, pack("10 PRINT").file);
	EXPECT_EQ(stored("10  PRINT"), (bytes{' ', 0xB2}));
	EXPECT_EQ(stored("10"), bytes{});
	// A number of one digit alone is a program line too.
	for (const char *t : {"5", "5\n", "0\r\n"}) {
		unsigned lineno = t[0] == '5' ? 5 : 0;
		EXPECT_EQ(pack(t).file, vzbuild::file("PROG", START,
		    vzbuild::body(START, {{lineno, {}}}))) << t;
	}
	EXPECT_EQ(stored("10 "), bytes{});
	EXPECT_EQ(pack("0010 A").file, pack("10 A").file);

	bytes file = pack("0 A\n65535 B\n").file;
	EXPECT_EQ(list_file(file),
	    "REM \"PROG\" START 7AE9 LEN 000E\n0 A\n65535 B\n");
}

TEST(Pack, LinesThatAreNotProgramLines)
{
	const char *header = "REM \"PROG\" START 7AE9 LEN 0008\n";
	const std::string expected = std::string(header) + "10 PRINT\n";
	const char *texts[] = {
		"10 PRINT",
		"10 PRINT\n",
		"10 PRINT\r\n",
		"\n  \n\t\n\r\n10 PRINT\n\n",
		"REM nextaddr is 1234, should be 7af1\n10 PRINT\nREM plus 3 bytes of trailing data\n",
		"REM \"PROG\" START 7AE9 LEN 0010\n10 PRINT\nREM nextaddr is 0000, should be 7af1\n",
		"\r\n  \r\nREM \"PROG\" START 7ae9\r\n10 PRINT\r\n",
		"REM plus \n10 PRINT\nREM nextaddr is \n",
		" \t \t\nREM \"PROG\" START 7AE9\n10 PRINT\n",
	};
	for (const char *t : texts)
		EXPECT_EQ(list_file(pack(t).file), expected) << t;
}

TEST(Pack, HeaderLine)
{
	const struct {
		std::string header;
		std::string name;
		unsigned start;
		unsigned type;
	} cases[] = {
		{"REM \"HELLO\" START 7AE9 LEN 026C", "HELLO", 0x7AE9, 0xF0},
		{"REM \"HELLO\" START 7AE9", "HELLO", 0x7AE9, 0xF0},
		{"REM \"\" START 0", "", 0x0000, 0xF0},
		{"REM \"abc\" START fffd LEN 1", "abc", 0xFFFD, 0xF0},
		{"REM \"SAY \"HI\"\" START 00AB LEN 0002", "SAY \"HI\"", 0x00AB, 0xF0},
		{"REM \"A\" START 1\" START 12", "A\" START 1", 0x0012, 0xF0},
		{"REM \"ABCDEFGHIJKLMNOPQ\" START 1000", "ABCDEFGHIJKLMNOPQ", 0x1000, 0xF0},
		{"REM \"\xC8\xC9\" START 1000", "\xC8\xC9", 0x1000, 0xF0},
		{"REM \"T\" START 7AE9 TYPE 4", "T", 0x7AE9, 0x04},
		{"REM \"T\" START 7AE9 LEN 1 TYPE f1", "T", 0x7AE9, 0xF1},
	};
	for (const auto &c : cases) {
		packed p = pack(c.header + "\n");
		ASSERT_EQ(p.fault, "") << c.header;
		bytes expected = vzbuild::header(c.name, c.start, c.type);
		expected.insert(expected.end(), {0, 0});
		EXPECT_EQ(p.file, expected) << c.header;
	}

	// Only the first non-blank line is a header; lines of nearly its form
	// are program lines without a number.
	const char *not_headers[] = {
		"10 A\nREM \"X\" START 7AE9\n",
		"REM \"X\" START 7AE9 LEN 00000\n",
		"REM \"X\" START 12345\n",
		"REM \"X\" START\n",
		"REM \"X\" START \n",
		"REM \"X\" START  LEN 0002\n",
		"REM \"X\" START 7AE9 \n",
		"REM \"X\" START 7AEG\n",
		"REM \"X\" START 7AE9 LEN\n",
		"REM \"X\" START 7AE9 LEN \n",
		"REM \"X\" START 7AE9 LEN  TYPE F1\n",
		"REM \"X\" START 7AE9 TYPE \n",
		"REM \"X\" START 7AE9 TYPE 0F1\n",
		"REM \"X\" START 7AE9 SIGN 202000000\n",
		// After a note or a directive, it is too late for a header.
		"REM PAD 01\nREM \"X\" START 7AE9\n",
		"REM ANY ORDER\nREM \"X\" START 7AE9\n",
		"REM nextaddr is 7af0, should be 7aef\nREM \"X\" START 7AE9\n",
		"REM \" START 7AE9\n",
		"rem \"X\" START 7AE9\n",
	};
	for (const char *t : not_headers) {
		std::string f = pack(t).fault;
		EXPECT_EQ(f.substr(f.empty() ? 0 : 1), ": no line number") << t;
	}
}

TEST(Pack, Faults)
{
	const struct {
		std::string text;
		std::string fault;
	} cases[] = {
		{"PRINT", "1: no line number"},
		{"\n\n 10 A", "3: no line number"},
		{"10 A\nX", "2: no line number"},
		{"65536 A", "1: line number above 65535"},
		{"99999999999999999999 A", "1: line number above 65535"},
		{"10 A\n10 B", "2: line number not above 10, the one before"},
		{"0 A\n0 B", "2: line number not above 0, the one before"},
		{"20 A\n\n10 B", "3: line number not above 20, the one before"},
		{std::string("10 A\0B", 7), "1: bad byte 0x00"},
		{"10 A\nREM NOTE\n20 PRINT\"\xC3\xA9\"", "2: no line number"},
		// Nearly notes, also after a longer line whose text is still in
		// the line buffer.
		{"REM plus", "1: no line number"},
		{"REM plusX", "1: no line number"},
		{"REM nextaddr is", "1: no line number"},
		{"REM nextaddr isX", "1: no line number"},
		{"REM plus 3 bytes of trailing data\nREM plus", "2: no line number"},
		{"REM plus 3 bytes of trailing data\nREM plusX", "2: no line number"},
		{"REM nextaddr is 7af0, should be 7aef\nREM nextaddr is",
		    "2: no line number"},
		{"10 A\n20 PRINT\"\xC3\xA9\"", "2: bad byte 0xC3"},
		{"10 REM \x80", "1: bad byte 0x80"},
		{"10 PRINT\"{a}\"", "1: no inverse form of 'a'"},
		{"10 PRINT\"{{}\"", "1: no inverse form of '{'"},
		{"10 PRINT\"{\t}\"", "1: no inverse form of byte 0x09"},
		{"10 PRINT\"{\x1F}\"", "1: no inverse form of byte 0x1F"},
		{"10 PRINT\"{\x7F}\"", "1: no inverse form of byte 0x7F"},
		{"10 PRINT\"{~}\"", "1: bad escape, not ~01 to ~FF"},
		{"10 PRINT\"{~00}\"", "1: bad escape, not ~01 to ~FF"},
		{"10 PRINT\"{~8G}\"", "1: bad escape, not ~01 to ~FF"},
		// Braces whose digits are not hexadecimal, or that hold
		// what no escape may.
		{"10 PRINT\"{~3:}\"", "1: bad escape, not ~01 to ~FF"},
		{"10 {~/1}", "1: bad escape, not ~01 to ~FF"},
		{"10 {~@1}", "1: bad escape, not ~01 to ~FF"},
		{"10 {~1G}", "1: bad escape, not ~01 to ~FF"},
		{"10 {~`1}", "1: bad escape, not ~01 to ~FF"},
		{"10 {~1g}", "1: bad escape, not ~01 to ~FF"},
		{std::string("10 {~4\0}", 9), "1: bad escape, not ~01 to ~FF"},
		{std::string("10 {~\0" "4}", 9), "1: bad escape, not ~01 to ~FF"},
		{std::string("10 PRINT\"{\0}\"", 14), "1: bad byte 0x00"},
		{"10 PRINT\"{\x01}\"", "1: no inverse form of byte 0x01"},
		{"10 PRINT\"{\x80}\"", "1: bad byte 0x80"},
		{"10 PRINT\"{A\x88}\"", "1: bad byte 0x88"},
		{"10 PRINT\"{`}\"", "1: no inverse form of '`'"},
		{"10 {~41\x80}", "1: bad byte 0x80"},
		{"10 {~41\x01}", "1: bad escape, not ~01 to ~FF"},
		{"10 {~41A}", "1: bad escape, not ~01 to ~FF"},
		{"REM \"{~41\x80}\" START 7AE9", "1: bad byte 0x80"},
		{std::string("REM \"{~41\0}\" START 7AE9", 23), "1: bad byte 0x00"},
		{"REM \"{~41\x01}\" START 7AE9", "1: bad escape, not ~01 to ~FF"},
		{"REM \"{~41A}\" START 7AE9", "1: bad escape, not ~01 to ~FF"},
		// Braces still open where the line or the name ends, with more
		// text after it.
		{"10 {~\n20 A", "1: '{' not closed"},
		{"10 {~4\n20 A", "1: '{' not closed"},
		{"10 {~41\n20 A", "1: '{' not closed"},
		{"10 PRINT\"{~\n20 A", "1: '{' not closed"},
		{"REM \"{~\" START 7AE9", "1: '{' not closed"},
		{"REM \"{~4\" START 7AE9", "1: '{' not closed"},
		{"REM \"{~41\" START 7AE9", "1: '{' not closed"},
		{"10 PRINT\"{~8", "1: '{' not closed"},
		{"10 PRINT\"{~8F", "1: '{' not closed"},
		{"10 PRINT\"{AB\"\n", "1: '{' not closed"},
		{"10 A\n20 PRINT\"{AB", "2: '{' not closed"},
		{"REM \"ABCDEFGHIJKLMNOPQR\" START 7AE9", "1: name longer than 17 bytes"},
		{std::string("REM \"A\0B\" START 7AE9", 20), "1: bad byte 0x00"},
		{"REM \"X\" START FFFF", "1: program does not fit below FFFF"},
		{" \t \t\nREM \"X\" START FFFF\n\n\t\n", "2: program does not fit below FFFF"},
		{"REM \"X\" START FFF5\n10 A\n20 B", "3: program does not fit below FFFF"},
		// The line after which the end marker would not fit, not the
		// last line of the text.
		{"REM \"X\" START FFF9\n10 A\n\n", "2: program does not fit below FFFF"},
		{"REM \"X\" START FFF4\n1\n2 A\n\n \n", "3: program does not fit below FFFF"},
		{"10 " + std::string(PACK_LINEMAX, 'A'), "1: line longer than 280000 bytes"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(pack(c.text).fault, c.fault) << c.text.substr(0, 60);
}

// Where a program stops fitting: the line that would end past FFFF, or
// past 40,000 bytes, with the end marker after it.
TEST(Pack, FitLimits)
{
	// Two lines of 6 bytes and the end marker: 14 bytes.
	EXPECT_EQ(pack("REM \"X\" START FFF2\n10 A\n20 B").fault, "");
	EXPECT_EQ(pack("REM \"X\" START FFF3\n10 A\n20 B").fault,
	    "3: program does not fit below FFFF");
	EXPECT_EQ(pack("REM \"X\" START FFFE").fault, "");

	// Lines of 5 + 195 bytes; 200 of them and the end marker: 40,002.
	std::string lines = "REM \"X\" START 0\n";
	for (int n = 1; n <= 199; n++)
		lines += std::to_string(n) + " " + std::string(195, 'A') + "\n";
	std::string last = "200 " + std::string(193, 'A') + "\n";
	packed full = pack(lines + last);
	ASSERT_EQ(full.fault, "");
	EXPECT_EQ(full.file.size(), VZF_HEADERSIZE + 40000);
	EXPECT_EQ(pack(lines + "200 " + std::string(194, 'A') + "\n").fault,
	    "201: program longer than 40000 bytes");
	// A single line too long for the body.
	EXPECT_EQ(pack("REM \"X\" START 0\n1 " + std::string(40000, 'A')).fault,
	    "2: program longer than 40000 bytes");
}

// The longest text line taken is 280,000 characters, line end not
// counted, whether it ends in LF or CR LF: a blank line of that length is
// skipped, and a program line of that length is taken, and then too long
// for the memory. One character more, or a CR inside the line, is refused.
TEST(Pack, LongestLine)
{
	const std::string blanks(PACK_LINEMAX, ' ');
	const std::string program_line = "20 " + std::string(PACK_LINEMAX - 3, 'A');
	const packed ten = pack("10 A\n");
	ASSERT_EQ(ten.fault, "");
	const struct {
		const char *what;
		std::string text;
		std::string fault;
	} cases[] = {
		{"blanks, LF", blanks + "\n10 A\n", ""},
		{"blanks, CR LF", blanks + "\r\n10 A\n", ""},
		{"blanks, no line end", "10 A\n" + blanks, ""},
		{"a program line", "10 A\n" + program_line + "\r\n",
		    "2: program does not fit below FFFF"},
		{"one more blank", blanks + " \n10 A\n", "1: line longer than 280000 bytes"},
		{"one more, no line end", "10 A\n" + blanks + " ",
		    "2: line longer than 280000 bytes"},
		{"a CR and more text", blanks + "\rX\n10 A\n",
		    "1: line longer than 280000 bytes"},
		{"a CR and more text, CR LF", blanks + "\rX\r\n10 A\n",
		    "1: line longer than 280000 bytes"},
		{"after a longer line", "10 A\n" + blanks + "  \n" + blanks + "\n",
		    "2: line longer than 280000 bytes"},
	};
	for (const auto &c : cases) {
		for (std::size_t piece : {0u, 16384u}) {
			packed p = pack(c.text, "PROG", piece);
			EXPECT_EQ(p.fault, c.fault) << c.what << ", pieces of " << piece;
			if (c.fault.empty()) {
				EXPECT_EQ(p.file, ten.file) << c.what;
			}
		}
	}
}

// vzpack reads 16 KiB at a time. A line cut by the end of a read is
// gathered in the packer's line buffer, where it stays after it is taken;
// a shorter last line without its line end is gathered over it. The blank
// line first puts the next line across the first read's end. What a line
// means comes from its own text alone, never from what is left behind it.
TEST(Pack, LinesAcrossReads)
{
	const std::string lead = std::string(16380, ' ') + "\n";
	bytes letters = vzbuild::body(START, {{10, bytes(16, 'A')}});
	letters.resize(letters.size() - 2);
	letters.push_back(0x01);
	const struct {
		const char *what;
		std::string text;
		bytes file;
		std::string fault;
	} cases[] = {
		{"a keyword cut short by the end of the text", lead + "2 XPRINT\n3 XPRIN",
		    vzbuild::file("PROG", START, vzbuild::body(START,
		    {{2, {'X', 0xB2}}, {3, text("XPRIN")}})), ""},
		{"a note without its blank", lead + "REM plus 3 bytes of trailing data\nREM plus",
		    {}, "3: no line number"},
		{"a link note without its blank",
		    lead + "REM nextaddr is 7af0, should be 7aef\nREM nextaddr is", {},
		    "3: no line number"},
		{"REM BYTES as the last line", lead + "10 " + std::string(16, 'A') +
		    "\nREM BYTES 01", vzbuild::file("PROG", START, letters), ""},
		{"REM BYTES after a longer one", lead + "REM BYTES 01 02\nREM BYTES 01",
		    vzbuild::file("PROG", START, {0x01, 0x02, 0x01}), ""},
		{"a line over the limit, cut by many reads", lead + "10 " +
		    std::string(300000, 'A') + "\n20 B\n", {},
		    "2: line longer than 280000 bytes"},
		{"a last line over the limit", lead + "10 A\n" + std::string(300000, '1'),
		    {}, "3: line longer than 280000 bytes"},
	};
	for (const auto &c : cases) {
		for (std::size_t piece : {16384u, 0u}) {
			packed p = pack(c.text, "PROG", piece);
			EXPECT_EQ(p.fault, c.fault) << c.what << ", pieces of " << piece;
			EXPECT_EQ(p.file, c.file) << c.what << ", pieces of " << piece;
		}
	}
}

// A text whose last line ends where readable memory ends: every read of a
// line stays within it, whatever the line ends with, so the packer gives
// what it gives the same text in an ordinary buffer.
TEST(Pack, ReadsNothingPastTheText)
{
	static std::unique_ptr<packer> pk(new packer);
	const char *texts[] = {
		"10 ABCD\"\n",
		"10 ABCD{\n",
		"10 ABCD'\n",
		"10 ABCDPRIN\n",
		"10 \"ABCD{\n",
		"10 ABCD{~4\n",
		"10 REM ABCD\n",
		"REM BYTES 01 0\n",
		"10 A\nREM LINK 7AE\n",
		"REM \"A\" START 7AE9 SIGN 2020000\n",
	};
	for (const std::string t : texts) {
		guarded_bytes g(t.data(), t.size());
		pack_begin(*pk, "PROG", 4);
		bool ok = pack_feed(*pk, g.chars(), t.size()) && pack_finish(*pk);
		packed p = pack(t);
		EXPECT_EQ(ok, p.fault.empty()) << t;
		if (ok) {
			EXPECT_EQ(bytes(pk->file, pk->file + pk->filelen), p.file) << t;
		}
	}
}

// An empty text, or one of blank lines, is the empty program: the end
// marker alone.
TEST(Pack, EmptyText)
{
	for (const char *t : {"", "\n", " \t\r\n\n"}) {
		packed p = pack(t, "EMPTY");
		EXPECT_EQ(p.fault, "") << t;
		EXPECT_EQ(p.file, vzbuild::file("EMPTY", START, {0, 0})) << t;
	}
}

TEST(Pack, FileLayout)
{
	packed p = pack("REM \"AB\" START 1234\n10 PRINT\n300 \"Q\"\n");
	const bytes expected = {
		'V', 'Z', 'F', '0', 'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
		0, 0, 0xF0, 0x34, 0x12,
		0x3A, 0x12, 10, 0, 0xB2, 0,		// link 1234 + 6
		0x42, 0x12, 0x2C, 0x01, '"', 'Q', '"', 0,	// link 1234 + 14
		0, 0,
	};
	EXPECT_EQ(p.fault, "");
	EXPECT_EQ(p.file, expected);
}

// A text cut anywhere packs the same as in one piece.
TEST(Pack, FedInPieces)
{
	const std::string t = "REM \"X\" START 7AE9\r\n10 PRINT\"{HI}\"\r\n"
	    "\r\n20 FORI=1TO9:NEXT\n30 REM END";
	packed whole = pack(t);
	ASSERT_EQ(whole.fault, "");
	for (std::size_t piece : {1u, 2u, 3u, 7u, 19u})
		EXPECT_EQ(pack(t, "PROG", piece).file, whole.file) << piece;
	EXPECT_EQ(pack("10 A\n20 PRINT\"{a}\"", "PROG", 1).fault,
	    "2: no inverse form of 'a'");
}

TEST(Pack, DefaultName)
{
	const struct {
		const char *path;
		std::string name;
	} cases[] = {
		{"prog.vz", "PROG"},
		{"dir/sub/numhunt.vz", "NUMHUNT"},
		{"/abs/My Game.v1.vz", "MY GAME.V1"},
		{"noext", "NOEXT"},
		{".hidden", ".HIDDEN"},
		{"a.b/c", "C"},
		{"dir/", ""},
		{"averyveryverylongname.vz", "AVERYVERYVERYLONG"},
		{"/dev/stdout", "STDOUT"},
		{"fizz.vz", "FIZZ"},
		{"abcdefghijklm.vz", "ABCDEFGHIJKLM"},
		{"nopqrstuvwxyz.vz", "NOPQRSTUVWXYZ"},
		{"@`{~.vz", "@`{~"},
	};
	for (const auto &c : cases) {
		char name[VZF_NAMEMAX];
		std::size_t n = pack_default_name(c.path, name);
		EXPECT_EQ(std::string(name, n), c.name) << c.path;
	}
	bytes file = pack("10 A\n", "NUMHUNT").file;
	EXPECT_EQ(bytes(file.begin(), file.begin() + VZF_HEADERSIZE),
	    vzbuild::header("NUMHUNT", START));
}

// File -> text -> file. The files are built byte by byte from tables of
// what vzpack writes: tokens, characters that spell no keyword, literals,
// the rest of a REM, DATA items up to a colon.
class WritableProgram {
public:
	explicit WritableProgram(unsigned seed) : rng(seed) {}

	bytes file()
	{
		std::vector<vzbuild::line> lines;
		std::size_t size = 2;
		unsigned lineno = pick(0, 200);
		for (unsigned n = pick(0, 60); n > 0 && lineno <= 65535; n--) {
			vzbuild::line l{lineno, line_text()};
			size += 5 + l.text.size();
			lines.push_back(l);
			lineno += pick(1, 3000);
		}
		unsigned start = pick(0, static_cast<unsigned>(0x10000 - size));
		return vzbuild::file(name(), start, vzbuild::body(start, lines));
	}

private:
	std::mt19937 rng;

	unsigned pick(unsigned lo, unsigned hi)
	{
		return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
	}

	template <std::size_t N>
	unsigned char pick_from(const char (&table)[N])
	{
		return static_cast<unsigned char>(table[pick(0, N - 2)]);
	}

	// Characters that never start a keyword and never end one early;
	// no apostrophe, which is the comment mark, and no '{', which may
	// open an escape.
	static constexpr char PLAIN[] = "abcdefghijklmnopqrstuvwxyz0123456789 "
	    "!#$%&(),.;?@[\\]_`|}~:BHJKQWXYZ\t\x01\x1A\x7F";
	// Anything that is no line end; a literal's text has no quote and no
	// brace either.
	static constexpr char LITERAL[] = "abcXYZ PRINT TO+-=<>0123!#$%&'()*,./:;?@[\\]^_`|~\t\x01\x7F";
	// REM text and DATA items: no '{', which opens braces in their
	// literals.
	static constexpr char VERBATIM[] = "ABC PRINT TO+-=<>0123}\"!#$%&'()*,./;?@[\\]^_`|~\t\x01\x7F";

	// False when the literal is left open, to the end of the line.
	bool put_literal(bytes &out)
	{
		out.push_back('"');
		for (unsigned n = pick(0, 12); n > 0; n--)
			out.push_back(pick_from(LITERAL));
		if (pick(0, 4) == 0)
			return false;
		out.push_back('"');
		return true;
	}

	unsigned char assigned_token()
	{
		for (;;) {
			unsigned t = pick(0x80, 0xFF);
			std::string k = tokens[t - 0x80];
			if (!k.empty() && k != "REM" && k != "DATA")
				return static_cast<unsigned char>(t);
		}
	}

	// A DATA statement: items kept as typed up to a colon outside a
	// literal, or to the end of the line.
	bool put_data(bytes &out)
	{
		out.push_back(0x88);
		for (unsigned n = pick(0, 10); n > 0; n--) {
			unsigned char c = pick_from(VERBATIM);
			if (c == '"') {
				if (!put_literal(out))
					return false;
			} else if (c != '{' && c != '}') {
				out.push_back(c);
			}
		}
		if (pick(0, 1) == 0)
			return false;
		out.push_back(':');
		return true;
	}

	bytes line_text()
	{
		bytes out;
		for (unsigned n = pick(0, 20); n > 0; n--) {
			switch (pick(0, 9)) {
			case 0:
				if (!put_literal(out))
					return out;
				break;
			case 1:
				out.push_back(0x93);
				for (unsigned m = pick(0, 15); m > 0; m--)
					out.push_back(pick_from(VERBATIM));
				return out;
			case 2:
				if (!put_data(out))
					return out;
				break;
			case 3: case 4: case 5:
				out.push_back(pick_from(PLAIN));
				break;
			default:
				out.push_back(assigned_token());
			}
		}
		return out;
	}

	// Any bytes but NUL and LF, up to 17 of them.
	std::string name()
	{
		std::string n;
		for (unsigned len = pick(0, 17); len > 0; len--) {
			unsigned c = pick(1, 0xFF);
			n += static_cast<char>(c == '\n' ? 'N' : c);
		}
		return n;
	}
};

TEST(RoundTrip, FileToTextToFile)
{
	for (unsigned seed = 1; seed <= 400; seed++) {
		bytes f = WritableProgram(seed).file();
		std::string listed = list_file(f);
		packed p = pack(listed);
		ASSERT_EQ(p.fault, "") << "seed " << seed << "\n" << listed;
		ASSERT_EQ(p.file, f) << "seed " << seed << "\n" << listed;
	}
}

// Text -> file -> text, on texts typed with the forms vzpack takes:
// header or none, blank lines, notes, CR LF, numbers with or without a
// blank, leading zeros.
class TypedText {
public:
	explicit TypedText(unsigned seed) : rng(seed) {}

	std::string text()
	{
		std::string t;
		for (unsigned n = pick(0, 2); n > 0; n--)
			t += blank_line() + end();
		if (pick(0, 1) == 0)
			t += header() + end();
		unsigned lineno = pick(0, 100);
		for (unsigned n = pick(0, 40); n > 0 && lineno <= 65535; n--) {
			switch (pick(0, 7)) {
			case 0:
				t += blank_line();
				break;
			case 1:
				t += pick(0, 1) == 0 ? "REM nextaddr is 7af0, should be 7aef" :
				    "REM plus 5 bytes of trailing data";
				break;
			default:
				t += program_line(lineno);
				lineno += pick(1, 2000);
			}
			t += n > 1 || pick(0, 1) == 0 ? end() : "";
		}
		return t;
	}

private:
	std::mt19937 rng;

	unsigned pick(unsigned lo, unsigned hi)
	{
		return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
	}

	std::string end() { return pick(0, 2) == 0 ? "\r\n" : "\n"; }

	std::string blank_line()
	{
		const char *blanks[] = {"", " ", "\t", "  \t "};
		return blanks[pick(0, 3)];
	}

	std::string hex(unsigned v)
	{
		char buf[8];
		std::snprintf(buf, sizeof buf, pick(0, 1) == 0 ? "%x" : "%04X", v);
		return buf;
	}

	std::string header()
	{
		std::string name;
		// No '{', which may open an escape.
		for (unsigned n = pick(0, 17); n > 0; n--) {
			char c = static_cast<char>(pick(0x20, 0x7E));
			name += c == '{' ? '(' : c;
		}
		std::string h = "REM \"" + name + "\" START " + hex(pick(0, 0x4000));
		if (pick(0, 1) == 0)
			h += " LEN " + hex(pick(0, 0xFFFF));
		return h;
	}

	// Keywords, words that hold keywords, literals, REM and DATA, and
	// bytes of every other kind but braces and line ends.
	std::string program_line(unsigned lineno)
	{
		const char *pieces[] = {
			"PRINT", "FOR", "TO", "STEP", "NEXT", "IF", "THEN", "INPUT",
			"INP", "REM", "DATA", "GOSUB", "TAB(", "MID$", "+", "-", "=",
			"<", ">", "*", "/", "^", "\"", ":", " ", ",", ";", "SCORE",
			"TOTAL", "print", "A", "I", "1", "99", "\t", "\x01", "\x7F",
			"@", "[", "~", "\r",
		};
		std::string t;
		for (unsigned n = pick(0, 25); n > 0; n--)
			t += pieces[pick(0, sizeof pieces / sizeof *pieces - 1)];
		// Without its blank, the number would run on into a digit.
		bool joined = pick(0, 3) == 0 && (t.empty() || t[0] < '0' || t[0] > '9');
		t = (pick(0, 3) == 0 ? "00" : "") + std::to_string(lineno) +
		    (joined ? "" : " ") + t;
		// A CR just before the line end would be taken as part of it.
		while (!t.empty() && t.back() == '\r')
			t.pop_back();
		return t;
	}
};

TEST(RoundTrip, TextToFileToText)
{
	for (unsigned seed = 1; seed <= 400; seed++) {
		std::string t = TypedText(seed).text();
		packed p = pack(t, "TYPED");
		ASSERT_EQ(p.fault, "") << "seed " << seed << "\n" << t;
		unsigned long bodylen = p.file.size() - VZF_HEADERSIZE;
		ASSERT_EQ(list_file(p.file), listingtext::normalized(t, "TYPED", bodylen))
		    << "seed " << seed << "\n" << t;
	}
}

// The bundled example: its listing packs to a file that lists the same.
TEST(RoundTrip, Example)
{
	std::string lst = read_text(EXAMPLES_DIR "/numhunt.lst");
	packed p = pack(lst);
	ASSERT_EQ(p.fault, "");
	EXPECT_EQ(list_file(p.file), lst);

	packed bas = pack(read_text(EXAMPLES_DIR "/numhunt.bas"));
	ASSERT_EQ(bas.fault, "");
	EXPECT_EQ(bas.file, text(read_text(EXAMPLES_DIR "/numhunt.vz")));
	EXPECT_EQ(list_file(bas.file), lst);
}

} // namespace
