// The walk, in-process: header line, line rendering, link notes, trailing
// data and the zero rule at the end of the body.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "inprocess.h"
#include "io/outblock.h"

namespace {

constexpr unsigned START = 0x7AE9;

vzfile
header(const std::string &name, unsigned startaddr)
{
	return vzfile_from_bytes(vzbuild::header(name, startaddr).data());
}

// Lists body from a heap block of exactly its size, so that a read past
// the end is caught by the address sanitizer.
std::string
listing(const bytes &body, unsigned startaddr = START,
    const std::string &name = "TEST")
{
	std::unique_ptr<unsigned char[]> data(new unsigned char[body.size()]);
	std::copy(body.begin(), body.end(), data.get());
	return capture(header(name, startaddr), data.get(),
	    static_cast<long>(body.size()));
}

std::string
header_line(std::size_t len, unsigned startaddr = START,
    const std::string &name = "TEST")
{
	char buf[80];
	std::snprintf(buf, sizeof buf, "REM \"%s\" START %04X LEN %04X\n",
	    name.c_str(), startaddr, static_cast<unsigned>(len));
	return buf;
}

// A stored line with the link word given, right or wrong.
bytes
raw_line(unsigned nextaddr, unsigned lineno, const bytes &text)
{
	bytes out;
	vzbuild::put_word(out, nextaddr);
	vzbuild::put_word(out, lineno);
	out.insert(out.end(), text.begin(), text.end());
	out.push_back(0);
	return out;
}

bytes
join(std::initializer_list<bytes> parts)
{
	bytes out;
	for (const bytes &p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

bytes
text(const std::string &s)
{
	return bytes(s.begin(), s.end());
}

bytes
program(std::initializer_list<vzbuild::line> lines, unsigned startaddr = START)
{
	return vzbuild::body(startaddr, lines);
}

const bytes END_MARKER = {0, 0};

struct walk_case {
	const char *what;
	bytes body;
	std::string lines;	// the listing after the header line
	unsigned startaddr = START;
};

std::string
all_tokens_inside_quotes()
{
	return "\"" + std::string(64, '~') + "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_" +
	    " !\"#$%&'()*+,-./0123456789:;<=>?\"";
}

bytes
all_codes_from_0x80()
{
	bytes out;
	for (unsigned b = 0x80; b <= 0xFF; b++)
		out.push_back(static_cast<unsigned char>(b));
	return out;
}

TEST(Walk, Cases)
{
	const walk_case cases[] = {
		{"end marker alone", END_MARKER, ""},
		{"trailing bytes after the end marker",
		    join({END_MARKER, {1, 2, 3, 4, 5}}),
		    "REM plus 5 bytes of trailing data\n"},
		{"no blank after a keyword",
		    program({{10, {0xB2, '"', 'H', 'I', '"'}}}),
		    "10 PRINT\"HI\"\n"},
		{"inverse video inside a literal",
		    program({{10, {'"', 0xC8, 0xC9, 0xF1, 0xE0, 0x80, 0xBF, '"'}}}),
		    "10 \"HI1 ~~\"\n"},
		{"the same bytes outside a literal",
		    program({{10, {0xC8, 0xC9, 0xF1, 0xE0, 0x80, 0xBF}}}),
		    "10 INKEY$EXPENDUSING\n"},
		{"every code outside a literal",
		    program({{10, all_codes_from_0x80()}}),
		    "10 ENDFORRESETSETCLSNEXTDATAINPUTDIMREADLETGOTORUNIF"
		    "RESTOREGOSUBRETURNREMSTOPELSECOPYCOLORVERIFYCRUNMODESOUND"
		    "OUTLPRINTPOKEPRINTCONTLISTLLISTCLEARCLOADCSAVENEWTAB(TO"
		    "USINGUSRPOINTINKEY$THENNOTSTEP+-*/^ANDOR>=<SGNINTABSINP"
		    "SQRRNDLOGEXPCOSSINTANATNPEEKLENSTR$VALASCCHR$LEFT$RIGHT$"
		    "MID$\n"},
		{"every code inside a literal; an inverse quote does not close it",
		    program({{10, join({{'"'}, all_codes_from_0x80(), {'"'}})}}),
		    "10 " + all_tokens_inside_quotes() + "\n"},
		{"quotes in REM and DATA open literals too",
		    program({{10, {0x93, ' ', '"', 0xC9, '"', 0xC9}},
			{20, {0x88, '"', 0xE1, '"', ',', 0xE1}}}),
		    "10 REM \"I\"INKEY$\n20 DATA\"!\",COS\n"},
		{"an unclosed literal ends with its line",
		    program({{10, {'"', 0xC9}}, {20, {0xC9}}}),
		    "10 \"I\n20 INKEY$\n"},
		{"each quote flips the literal",
		    program({{10, {'"', 'A', '"', 0xC9, '"', 0xC9}}}),
		    "10 \"A\"INKEY$\"I\n"},
		{"line numbers 0 and 65535",
		    program({{0, text("A")}, {65535, text("B")}}),
		    "0 A\n65535 B\n"},
		{"an empty line text", program({{10, {}}}), "10 \n"},
		{"control bytes are written as they are",
		    program({{10, {0x01, 0x09, 0x0D, 0x0A, 0x1A, 0x1B, 0x7F}}}),
		    "10 \x01\x09\x0D\x0A\x1A\x1B\x7F\n"},
		{"a zero link in the middle ends the listing",
		    join({raw_line(START + 6, 10, text("A")), END_MARKER,
			raw_line(START + 14, 20, text("B"))}),
		    "10 A\nREM plus 6 bytes of trailing data\n"},
		{"a link off by one gets one note and the walk goes on",
		    join({raw_line(START + 7, 10, text("A")),
			raw_line(START + 12, 20, text("B")), END_MARKER}),
		    "10 A\nREM nextaddr is 7af0, should be 7aef\n20 B\n"},
		{"a link word is compared, never followed",
		    join({raw_line(0x1234, 10, text("A")),
			raw_line(START + 12, 20, text("B")), END_MARKER}),
		    "10 A\nREM nextaddr is 1234, should be 7aef\n20 B\n"},
		{"a body cut inside a line text",
		    {0xF0, 0x7A, 10, 0, 'A', 'B'}, "10 AB\n"},
		{"a body cut after the low byte of a link word",
		    join({raw_line(START + 6, 10, text("A")), {0x34}}),
		    "10 A\n0 \nREM nextaddr is 0034, should be 7af4\n"},
		{"a body cut after a terminator, with no end marker",
		    raw_line(START + 6, 10, text("A")), "10 A\n"},
		{"lines past 0xFFFF expect five-digit links",
		    program({{10, text("AAAAAAAAAA")}, {20, text("B")},
			{30, text("C")}}, 0xFFF0),
		    "10 AAAAAAAAAA\n20 B\nREM nextaddr is 0005, should be 10005\n"
		    "30 C\nREM nextaddr is 000b, should be 1000b\n",
		    0xFFF0},
		{"load address 0000",
		    program({{10, text("A")}}, 0x0000), "10 A\n", 0x0000},
	};

	for (const walk_case &c : cases)
		EXPECT_EQ(listing(c.body, c.startaddr),
		    header_line(c.body.size(), c.startaddr) + c.lines)
		    << c.what;
}

TEST(Walk, HeaderLine)
{
	struct {
		std::string name;
		unsigned startaddr;
		std::string expected;
	} cases[] = {
		{"HELLO", 0x7AE9, "REM \"HELLO\" START 7AE9 LEN 0002\n"},
		{"", 0xFFFF, "REM \"\" START FFFF LEN 0002\n"},
		{"ABCDEFGHIJKLMNOPQ", 0x0000,
		    "REM \"ABCDEFGHIJKLMNOPQ\" START 0000 LEN 0002\n"},
		{"SAY \"HI\"", 0x00AB, "REM \"SAY \"HI\"\" START 00AB LEN 0002\n"},
		{"\xC8\xC9", 0x1000, "REM \"\xC8\xC9\" START 1000 LEN 0002\n"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(listing(END_MARKER, c.startaddr, c.name), c.expected);
}

// Bytes past datalen read as zero even when the buffer holds more.
TEST(Walk, ReadsNothingAtOrBeyondDatalen)
{
	bytes body = {0xF1, 0x7A, 10, 0, 'A', 'B', 'C', 0xFF, 0xFF, 0xFF};
	vzfile vzf = header("TEST", START);

	EXPECT_EQ(capture(vzf, body.data(), 6),
	    header_line(6) + "10 AB\nREM nextaddr is 7af1, should be 7af0\n");
	EXPECT_EQ(capture(vzf, nullptr, 0), header_line(0));
}

TEST(Walk, FullBufferWithoutAnyZeroByte)
{
	const std::string expected_link = "1172a";	// 0x7AE9 + 40,001

	EXPECT_EQ(listing(bytes(40000, 'A')),
	    header_line(40000) + "16705 " + std::string(39996, 'A') +
	    "\nREM nextaddr is 4141, should be " + expected_link + "\n");
	EXPECT_EQ(listing(bytes(40000, 0xFF)),
	    header_line(40000) + "65535 \nREM nextaddr is ffff, should be " +
	    expected_link + "\n");
}

TEST(Walk, FullBufferWithEndMarkerNearTheEnd)
{
	// One long line of RESTORE tokens, then the end marker, then padding;
	// loaded low enough for every link to fit in 16 bits.
	const unsigned startaddr = 0x1000;

	for (std::size_t padding : {0u, 1u, 8u}) {
		std::size_t textlen = 40000 - 4 - 1 - 2 - padding;
		bytes body = program({{1, bytes(textlen, 0x90)}}, startaddr);
		body.resize(40000, 0x55);

		std::string expected = header_line(40000, startaddr) + "1 ";
		for (std::size_t i = 0; i < textlen; i++)
			expected += "RESTORE";
		expected += "\n";
		if (padding > 0)
			expected += "REM plus " + std::to_string(padding) +
			    " bytes of trailing data\n";
		EXPECT_EQ(listing(body, startaddr), expected) << padding;
	}
}

// A line whose text ends ten bytes before the first block's end, with a
// wrong link word: its LF and note go to the next block, which takes the
// room for them before they are written, and the lines after it are all
// there as they should be.
TEST(Walk, LinkNoteAtTheBlockEnd)
{
	const std::size_t room = 10;
	std::string lines;
	std::size_t head = header_line(0).size();
	std::size_t textlen = OUTBLOCKSIZE - room - head - std::string("1 ").size();
	bytes body = raw_line(0x1234, 1, bytes(textlen, 'A'));
	lines = "1 " + std::string(textlen, 'A') + "\nREM nextaddr is 1234, should be " +
	    "%\n";
	for (unsigned n = 2; n <= 2000; n++) {
		body = join({body, raw_line(0x1234, n, text("X"))});
		lines += std::to_string(n) + " X\nREM nextaddr is 1234, should be %\n";
	}
	body = join({body, END_MARKER});

	// The expected links, now that every line's place is known.
	std::string expected = header_line(body.size());
	ASSERT_EQ(expected.size(), head);
	unsigned long at = START;
	for (std::size_t i = 0, line = 0; i < lines.size(); i++) {
		if (lines[i] != '%') {
			expected += lines[i];
			continue;
		}
		at += line == 0 ? 4 + textlen + 1 : 4 + 1 + 1;
		char hex[8];
		std::snprintf(hex, sizeof hex, "%04lx", at);
		expected += hex;
		line++;
	}
	ASSERT_EQ(expected.find('\n', head), OUTBLOCKSIZE - room);
	EXPECT_TRUE(listing(body) == expected) << "the listing differs";
}

#ifdef __GLIBC__
// A stream that takes no byte, failing with the errno its cookie holds.
ssize_t
refuse_write(void *cookie, const char *, std::size_t)
{
	errno = *static_cast<const int *>(cookie);
	return 0;
}

// The walk keeps the cause of a failed write; a stream that fails without
// setting errno, as some C libraries' streams do, is an input/output error.
TEST(Walk, FailedWriteKeepsItsCause)
{
	for (int error : {EPERM, ENOSPC, 0}) {
		int cause = error;
		cookie_io_functions_t io{nullptr, refuse_write, nullptr, nullptr};
		std::FILE *fp = fopencookie(&cause, "w", io);
		ASSERT_NE(fp, nullptr);
		std::setvbuf(fp, nullptr, _IONBF, 0);
		bytes body = program({{10, {'A'}}});
		walk_result r = list_program(fp, header("TEST", START), body.data(),
		    static_cast<long>(body.size()));
		std::fclose(fp);
		EXPECT_EQ(r.error, error != 0 ? error : EIO) << error;
	}
}
#endif

// Random programs of plain characters list as exactly the lines they were
// made from, with no link notes.
TEST(Walk, ConsistentProgramsListAsWritten)
{
	std::mt19937 rng(20261222);
	std::uniform_int_distribution<int> nlines(0, 200), len(0, 60),
	    ch(1, 0x7F), lineno(0, 65535);

	for (int round = 0; round < 50; round++) {
		std::vector<vzbuild::line> lines;
		std::string expected;
		for (int n = nlines(rng); n > 0; n--) {
			vzbuild::line l{static_cast<unsigned>(lineno(rng)), {}};
			for (int i = len(rng); i > 0; i--)
				l.text.push_back(static_cast<unsigned char>(ch(rng)));
			expected += std::to_string(l.lineno) + " " +
			    std::string(l.text.begin(), l.text.end()) + "\n";
			lines.push_back(l);
		}
		unsigned startaddr = static_cast<unsigned>(lineno(rng)) & 0x7FFF;
		bytes body = vzbuild::body(startaddr, lines);
		ASSERT_EQ(listing(body, startaddr),
		    header_line(body.size(), startaddr) + expected);
	}
}

// Random lines of any bytes but NUL, some long enough to cross several of
// the writer's blocks, list as a plain reading of the rules gives them:
// each double quote flips the literal; outside one a token is its keyword,
// inside one inverse video is its plain character and block graphics '~'.
TEST(Walk, AnyBytesListAsTheRulesSay)
{
	std::mt19937 rng(20261223);
	std::uniform_int_distribution<int> nlines(1, 40), len(0, 40), longlen(1000, 39000),
	    byte(1, 255), often(0, 3), lineno(0, 65535);
	const unsigned char quote_heavy[] = {'"', 0x90, 0xC1, 0x8F, 'A', 0xB2};

	for (int round = 0; round < 30; round++) {
		std::vector<vzbuild::line> lines;
		std::string expected;
		std::size_t size = 2;
		for (int n = nlines(rng); n > 0; n--) {
			std::size_t want = often(rng) == 0 ? static_cast<std::size_t>(longlen(rng)) :
			    static_cast<std::size_t>(len(rng));
			if (size + 5 + want > 40000)
				break;
			vzbuild::line l{static_cast<unsigned>(lineno(rng)), {}};
			bool inquote = false;
			std::string shown;
			for (std::size_t i = 0; i < want; i++) {
				unsigned b = often(rng) == 0 ? quote_heavy[static_cast<std::size_t>(byte(rng)) % 6] :
				    static_cast<unsigned>(byte(rng));
				l.text.push_back(static_cast<unsigned char>(b));
				if (b == '"')
					inquote = !inquote;
				if (b < 0x80)
					shown += static_cast<char>(b);
				else if (!inquote)
					shown += tokens[b - 0x80];
				else
					shown += b < 0xC0 ? '~' : static_cast<char>(b < 0xE0 ? b - 0x80 : b - 0xC0);
			}
			size += 5 + want;
			expected += std::to_string(l.lineno) + " " + shown + "\n";
			lines.push_back(l);
		}
		// Loaded at 0000, so that no line runs past FFFF.
		bytes body = vzbuild::body(0, lines);
		ASSERT_EQ(listing(body, 0), header_line(body.size(), 0) + expected) << "round " << round;
	}
}

// Line numbers, counts and addresses as printf writes them, at every width
// and around each place a digit is added.
TEST(Walk, NumbersAsPrintfWritesThem)
{
	char want[32], got[32];

	for (unsigned long v = 0; v <= 0x1FFFF; v++) {
		std::snprintf(want, sizeof want, "%lu", v);
		*put_decimal(got, v) = '\0';
		ASSERT_STREQ(got, want);
		std::snprintf(want, sizeof want, "%04lx", v);
		*put_hex_address(got, v, HEX_PAIRS.lower) = '\0';
		ASSERT_STREQ(got, want);
		std::snprintf(want, sizeof want, "%04lX", v);
		*put_hex_address(got, v, HEX_PAIRS.upper) = '\0';
		ASSERT_STREQ(got, want);
		*put_hex(got, v, UPPERHEX) = '\0';
		ASSERT_STREQ(got, want);
	}
	for (unsigned long v : {99999ul, 100000ul, 999999ul, 1000000ul, 4294967295ul}) {
		std::snprintf(want, sizeof want, "%lu", v);
		*put_decimal(got, v) = '\0';
		EXPECT_STREQ(got, want);
	}
}

} // namespace
