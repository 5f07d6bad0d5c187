// The exact listing, in-process: what vzunpack writes for each kind of
// byte a stored file holds, and vzpack giving the same file back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inprocess.h"
#include "io/outblock.h"

namespace {

using vzbuild::cat;

// The expected listings and header() spell this address as 7AE9, and right link words follow from
// it, so a new value means changing those texts too. A line of one stored byte takes 6 bytes, so
// its right link is 7AE9 + 6 = 7AEF.
constexpr unsigned START = 0x7AE9;

// A string literal passed here ends at its first zero byte, so cases that need zeros give them as
// byte lists instead. Characters of 80 and above keep their bit pattern as bytes.
bytes
text(const std::string &s)
{
	return bytes(s.begin(), s.end());
}

// A file of a given signature and type, name field and body as they are.
bytes
raw_file(const bytes &signature, const bytes &namefield, unsigned type,
    unsigned start, const bytes &body)
{
	bytes f = signature;
	bytes field = namefield;
	// A shorter name is filled with zeros to the field's full width, and a longer one would be cut
	// without a word. The zeros matter to the listing: those that merely fill the field's end are
	// not shown, while other bytes after the name's own zero appear as REM PAD.
	field.resize(VZF_NAMEMAX, 0);
	f = cat(f, field);
	f.push_back(static_cast<unsigned char>(type));
	// The load address is stored low byte first: 7AE9 becomes E9 7A.
	f.push_back(static_cast<unsigned char>(start & 0xFF));
	f.push_back(static_cast<unsigned char>(start >> 8));
	return cat(f, body);
}

// A listing without SIGN stands for this signature, as one without TYPE stands for type F0, so the
// expected headers name neither in those cases.
const bytes VZF0 = text("VZF0");

std::string
repeat(const std::string &s, std::size_t n)
{
	std::string out;
	// The test comes before the decrement, so a count of 0 gives an empty string even though n
	// itself then wraps.
	while (n-- > 0)
		out += s;
	return out;
}

// One program of stored lines with right links, loaded at START.
bytes
program(const std::vector<vzbuild::line> &lines, const std::string &name = "P")
{
	// Links are absolute addresses, so the file header and the body must be given the same start;
	// otherwise the listing would gain REM LINK notes.
	return vzbuild::file(name, START, vzbuild::body(START, lines));
}

// The first line of an expected listing. The name is given as it is listed, escapes included, and
// datalen counts the bytes after the file header. Additions start with a blank and keep the order
// TYPE, then SIGN; the other order is refused, as the Faults test shows.
std::string
header(const std::string &name, unsigned datalen, const std::string &more = "")
{
	// snprintf cuts what does not fit, so a name or addition much longer than the present ones
	// needs a larger buffer.
	char buf[128];
	std::snprintf(buf, sizeof buf, "REM \"%s\" START 7AE9 LEN %04X%s\n",
	    name.c_str(), datalen, more.c_str());
	return buf;
}

// One file with the listing it must give and must be made from again. The label is a bare pointer,
// so it has to outlive the case; string literals do.
struct exact_case {
	const char *what;
	bytes file;
	std::string listing;
};

// The stored text of one line, as the line's part of the exact listing.
exact_case
line_case(const char *what, const bytes &stored, const std::string &listed)
{
	bytes f = program({{10, stored}});
	// The length is taken from the built file rather than typed in. For the one stored byte A it
	// is link 2, number 2, text 1, zero 1 and end marker 2, so LEN 0008. The listed text must
	// bring its own line number, 10.
	return {what, f, header("P", static_cast<unsigned>(f.size() - VZF_HEADERSIZE)) +
	    listed + "\n"};
}

// Checks both directions on their own: the file must unpack to the listing, and the listing must
// pack to the file. The checks are EXPECTs, so a fault in one direction does not hide the result
// of the other.
void
expect_exact(const exact_case &c)
{
	cores::listed l = cores::unpack_file(c.file);
	EXPECT_EQ(l.error, 0) << c.what;
	EXPECT_EQ(l.text, c.listing) << c.what;
	// The packer is given the expected listing, not the text just unpacked, so an error in
	// unpacking cannot be cancelled by a matching one in packing.
	packed p = pack(c.listing);
	EXPECT_EQ(p.fault, "") << c.what;
	EXPECT_EQ(p.file, c.file) << c.what << "\n" << c.listing;
}

// Every kind of byte a stored file holds, each in a small file: the exact
// listing vzunpack writes for it, and vzpack giving the file back.
TEST(Exact, EveryPattern)
{
	bytes body = vzbuild::body(START, {{10, {0x80}}});
	bytes wronglink = body;
	// Changes the link's low byte from EF to CE, so the link reads 7ACE instead of 7AEF and the
	// listing has to record it.
	wronglink[0] ^= 0x21;
	// Covers both a number that falls and one that repeats, since the packer wants each number
	// above the one before unless REM ANY ORDER is given. Three lines of 6 bytes and the marker
	// make the length 20.
	bytes falling = vzbuild::body(START, {{20, {'A'}}, {10, {'B'}}, {10, {'C'}}});
	// The zero after DOMINO ends the name, so the six bytes behind it are listed as REM PAD. The
	// field's four filling zeros are not.
	bytes domino_name = {'D', 'O', 'M', 'I', 'N', 'O', 0, 7, 3, 0, 3, 0x50, 0xEA};
	const std::string lines = "10 END\n";
	// In a literal, C8 is listed as inverse H (less 80) and E2 as an inverse quote (less C0);
	// outside one, C1 becomes the escape ~C1. A plain end marker is not listed. If the tail
	// differs, the whole of it goes into REM BYTES, 16 to a line, so the marker with 14 more bytes
	// fills one line and with 15 starts a second. A bare REM BYTES says that there is no marker.
	// Literals are split after some hex escapes because a following letter A to F would be read as
	// part of the escape.
	const exact_case cases[] = {
		line_case("plain code is vzlister's listing", {0xB2, '"', 'H', 'I', '"', ':', 0x80},
		    "10 PRINT\"HI\":END"),
		line_case("inverse video and block graphics in a literal",
		    {0xB2, '"', 0xC8, 0xC9, ' ', 0x8F, 0xE0, 0xE2, 'X', '"'},
		    "10 PRINT\"{HI} {~8F \"}X\""),
		line_case("inverse video in a REM's literal", {0x93, ' ', '"', 0xC1, '"', 0xC1},
		    "10 REM \"{A}\"{~C1}"),
		line_case("the comment mark", text(":\x93\xFB" "BYTE 4532"), "10 'BYTE 4532"),
		line_case("the comment mark after code", text("\x80:\x93\xFB" "X'Y"),
		    "10 END'X'Y"),
		line_case("an apostrophe stored as a character", text("A'B"), "10 A{~27}B"),
		line_case("an apostrophe in DATA and in a literal", text("\x88'A:\"'\""),
		    "10 DATA'A:\"'\""),
		line_case("tokens without keyword text", {0xFB, 0x85, 0xCD, 0x21},
		    "10 {~FB~85}+!"),
		line_case("a token that runs into letters", {0xDB, 'U', 'T'}, "10 {~DB}UT"),
		line_case("a token that runs into a token", {0xDB, 0xA0}, "10 INPOUT"),
		line_case("letters that spell keywords", text("PRINT"), "10 {~50}R{~49}NT"),
		line_case("letters and a token that spell a keyword", {'G', 'O', 0xBD},
		    "10 {~47}OTO"),
		line_case("a sign stored as a character", text("A+B"), "10 A{~2B}B"),
		line_case("letters that spell no keyword", text("XYZ abc"), "10 XYZ abc"),
		line_case("control, CR and LF bytes", text("A\x01\r\n\x7F" "B"),
		    "10 A{~01~0D~0A~7F}B"),
		line_case("a trailing blank", text("A "), "10 A{~20}"),
		line_case("a trailing blank in a literal", text("\"A "), "10 \"A{~20}"),
		line_case("a brace that would open an escape", text("{~A{B}"), "10 {~7B}~A{B}"),
		line_case("a brace in a literal", text("\"{A}\""), "10 \"{~7B}A}\""),
		line_case("bytes of 80 and above in REM", {0x93, 0xB2, ':', 0x88},
		    "10 REM{~B2}:{~88}"),
		line_case("bytes of 80 and above in DATA", {0x88, 0xC1, 0x88, ':', 0x88},
		    "10 DATA{~C1~88}:DATA"),
		line_case("DATA up to a colon", {0x88, 'T', 'O', ':', 0xBD}, "10 DATATO:TO"),
		line_case("an empty line", {}, "10"),
		line_case("a letter that runs into a token's keyword", {'L', 0x80},
		    "10 {~4C}END"),
		line_case("a textless token between letters", {'O', 0x86, 'R'},
		    "10 O{~86}R"),
		line_case("letters that spell INKEY$", text("INKEY$"), "10 {~49}NKEY$"),
		line_case("letters that spell DATA", text("DATA"), "10 {~44}ATA"),
		line_case("letters that spell RESTORE", text("RESTORE"), "10 {~52}ES{~54~4F}RE"),
		line_case("the comment mark at the end", text("A:\x93\xFB"), "10 A'"),
		line_case("the comment mark alone", text(":\x93\xFB"), "10 '"),
		line_case("an inverse @ in a literal", {'"', 0xC0, '"'}, "10 \"{@}\""),
		line_case("a trailing blank after a long line",
		    text(std::string(999, 'X') + " "), "10 " + std::string(999, 'X') + "{~20}"),
		line_case("a trailing blank after a long literal",
		    text("\"" + std::string(998, 'X') + " "),
		    "10 \"" + std::string(998, 'X') + "{~20}"),
		{"first lines numbered 0 and 1", program({{0, {'A'}}, {1, {'B'}}}),
		    header("P", 14) + "0 A\n1 B\n"},
		{"a first line numbered 1", program({{1, {'A'}}}), header("P", 8) + "1 A\n"},
		{"a '{' ending a name of 17 bytes", raw_file(VZF0, text("ABCDEFGHIJKLMNOP{"),
		    '~', START, body), header("ABCDEFGHIJKLMNOP{", 8, " TYPE 7E") + lines},
		{"16 trailing bytes", raw_file(VZF0, text("A"), 0xF0, START,
		    cat(body, bytes(14, 0xAB))), header("A", 22) + lines +
		    "REM BYTES 00 00 AB AB AB AB AB AB AB AB AB AB AB AB AB AB\n"},
		{"two bytes that are no end marker", raw_file(VZF0, text("A"), 0xF0, START,
		    cat(bytes(body.begin(), body.end() - 2), {0x00, 0x41})),
		    header("A", 8) + lines + "REM BYTES 00 41\n"},
		{"two bytes that are no end marker, the other way", raw_file(VZF0, text("A"),
		    0xF0, START, cat(bytes(body.begin(), body.end() - 2), {0x41, 0x00})),
		    header("A", 8) + lines + "REM BYTES 41 00\n"},
		line_case("a blank at the start", text(" A"), "10  A"),
		{"signature VZFO", raw_file(text("VZFO"), text("A"), 0xF0, START, body),
		    header("A", 8, " SIGN 565A464F") + lines},
		{"signature 20 20 00 00", raw_file({0x20, 0x20, 0, 0}, text("A"), 0xF0, START, body),
		    header("A", 8, " SIGN 20200000") + lines},
		{"signature 20 20 0D 0A", raw_file({0x20, 0x20, 0x0D, 0x0A}, text("A"), 0xF0,
		    START, body), header("A", 8, " SIGN 20200D0A") + lines},
		{"another type", raw_file(VZF0, text("A"), 0x00, START, body),
		    header("A", 8, " TYPE 00") + lines},
		{"type and signature", raw_file({0x20, 0x20, 0, 0}, text("A"), 0xF2, START, body),
		    header("A", 8, " TYPE F2 SIGN 20200000") + lines},
		{"a name with pad bytes", raw_file(VZF0, domino_name, 0xF0, START, body),
		    header("DOMINO", 8) + "REM PAD 07 03 00 03 50 EA\n" + lines},
		{"an empty name with pad bytes", raw_file(VZF0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
		    0, 0, 0, 0, 0xFF}, 0xF0, START, body),
		    header("", 8) + "REM PAD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF\n" +
		    lines},
		{"a name of 17 bytes", raw_file(VZF0, text("ABCDEFGHIJKLMNOPQ"), 0xF0, START, body),
		    header("ABCDEFGHIJKLMNOPQ", 8) + lines},
		{"odd bytes in the name", raw_file(VZF0, {'A', 0x01, 0xC8, '{', '~', '"'}, 0xF0,
		    START, body), header("A{~01~C8~7B}~\"", 8) + lines},
		{"a wrong link", raw_file(VZF0, text("A"), 0xF0, START, wronglink),
		    header("A", 8) + "10 END\nREM LINK 7ACE\n"},
		{"falling line numbers", raw_file(VZF0, text("A"), 0xF0, START, falling),
		    header("A", 20) + "REM ANY ORDER\n20 A\n10 B\n10 C\n"},
		{"trailing data", raw_file(VZF0, text("A"), 0xF0, START, cat(body, {1, 2})),
		    header("A", 10) + lines + "REM BYTES 00 00 01 02\n"},
		{"a body cut mid-line", raw_file(VZF0, text("A"), 0xF0, START,
		    cat(bytes(body.begin(), body.end() - 2), {0x34, 0x12, 20, 0, 'A'})),
		    header("A", 11) + lines + "REM BYTES 34 12 14 00 41\n"},
		{"a cut link word", raw_file(VZF0, text("A"), 0xF0, START,
		    cat(bytes(body.begin(), body.end() - 2), {0x34})),
		    header("A", 7) + lines + "REM BYTES 34\n"},
		{"no end marker", raw_file(VZF0, text("A"), 0xF0, START,
		    bytes(body.begin(), body.end() - 2)), header("A", 6) + lines + "REM BYTES\n"},
		{"only the end marker", raw_file(VZF0, text("A"), 0xF0, START, {0, 0}),
		    header("A", 2)},
		{"an end marker in the middle", raw_file(VZF0, text("A"), 0xF0, START,
		    cat({0, 0}, body)), header("A", 10) +
		    "REM BYTES 00 00 EF 7A 0A 00 80 00 00 00\n"},
		{"16 and 17 trailing bytes", raw_file(VZF0, text("A"), 0xF0, START,
		    cat(body, bytes(15, 0xAB))), header("A", 23) + lines +
		    "REM BYTES 00 00 AB AB AB AB AB AB AB AB AB AB AB AB AB AB\nREM BYTES AB\n"},
		{"machine code", raw_file({0x20, 0x20, 0, 0}, text("CODE"), 0xF1, 0x8000,
		    {0x3E, 0x01, 0x32, 0x00, 0x70, 0xC9}),
		    "REM \"CODE\" START 8000 LEN 0006 TYPE F1 SIGN 20200000\n"
		    "REM BYTES 3E 01 32 00 70 C9\n"},
	};
	for (const exact_case &c : cases)
		expect_exact(c);
}

// Listings much longer than one output block, with lines, runs and notes
// that cross a block's end: whole, and packing back.
TEST(Exact, LongOutput)
{
	// Seventeen escapes of three characters and two braces, 53 characters in all, which lengthen
	// the header line to 87.
	const std::string name17 = "{" + repeat("~01", 17) + "}";
	bytes code(20000);
	// i * 7 alone would repeat every 256 bytes. Adding i / 256 shifts each stretch against the one
	// before, so a stretch lost or written twice shows up in the comparison.
	for (std::size_t i = 0; i < code.size(); i++)
		code[i] = static_cast<unsigned char>(i * 7 + i / 256);
	std::string code_lines;
	// 20000 is 1250 times 16, so the inner loop stays inside the array; a size that is no multiple
	// of 16 would read past its end.
	for (std::size_t at = 0; at < code.size(); at += 16) {
		code_lines += "REM BYTES";
		for (std::size_t i = at; i < at + 16; i++) {
			// Room for a blank, two digits and the closing zero.
			char hex[4];
			std::snprintf(hex, sizeof hex, " %02X", code[i]);
			code_lines += hex;
		}
		code_lines += "\n";
	}

	// Line 10 of 16,343 letters with a wrong link ends two bytes before
	// the first block's end: its note crosses it.
	std::vector<vzbuild::line> lines = {{10, bytes(16343, 'X')}};
	std::string listed = "10 " + std::string(16343, 'X') + "\nREM LINK 1234\n";
	// Sixty short lines after the long one check that output carries on correctly behind the note
	// that crosses the block's end.
	for (unsigned n = 11; n <= 70; n++) {
		lines.push_back({n, {'A'}});
		listed += std::to_string(n) + " A\n";
	}
	bytes wronglink = vzbuild::body(START, lines);
	// body() has written right links; this puts 1234, low byte first, over the first line's link
	// to match the note in the expected text.
	wronglink[0] = 0x34;
	wronglink[1] = 0x12;

	// The assertions below pick cases 3, 4 and 5 by position, so a case added or moved here means
	// changing those indexes.
	const exact_case cases[] = {
		line_case("a line of 6,000 control bytes", bytes(6000, 0x01),
		    "10 {" + repeat("~01", 6000) + "}"),
		line_case("a literal of 30,000 inverse-video characters",
		    cat({'"'}, bytes(30000, 0xC1)), "10 \"{" + std::string(30000, 'A') + "}"),
		{"20,000 bytes of machine code, no name", raw_file(VZF0, {}, 0xF1, 0x8000, code),
		    "REM \"\" START 8000 LEN 4E20 TYPE F1\n" + code_lines},
		{"20,000 bytes of machine code, a header line of 87 characters",
		    raw_file(VZF0, bytes(17, 0x01), 0xF1, 0x8000, code),
		    "REM \"" + name17 + "\" START 8000 LEN 4E20 TYPE F1\n" + code_lines},
		{"a link note across a block's end", vzbuild::file("P", START, wronglink),
		    header("P", static_cast<unsigned>(wronglink.size())) + listed},
		{"20,000 bytes of machine code, a header line of 86 characters",
		    raw_file({0x20, 0x20, 0, 0}, cat(text("NNN"), bytes(11, 0x01)), 0xF1,
		    0x8000, code), "REM \"NNN{" + repeat("~01", 11) +
		    "}\" START 8000 LEN 4E20 TYPE F1 SIGN 20200000\n" + code_lines},
	};
	// These assertions guard the test's own aim: if the header's form or the block size changed,
	// the cases could still pass without touching a block's end.
	ASSERT_EQ(cases[3].listing.find('\n'), 87u);
	ASSERT_EQ(cases[4].listing.find("\nREM LINK"), OUTBLOCKSIZE - 10);
	// The first block ends one byte before the LF of a REM BYTES line: the
	// line fits only with its whole room reserved.
	const std::size_t byteline = std::string("REM BYTES\n").size() + 3 * 16;
	// A full byte line is 10 + 48 = 58 characters. After a header line of 86 and its LF, 16,297
	// characters of the block remain: 280 full lines and 57 characters of the next, one short of a
	// whole line.
	ASSERT_EQ((OUTBLOCKSIZE - cases[5].listing.find('\n') - 1) % byteline, byteline - 1);
	for (const exact_case &c : cases)
		expect_exact(c);
}

// A file that vzpack could not write back has no exact listing.
TEST(Exact, BodiesThatDoNotFit)
{
	// Two limits apply: at most 40000 bytes, and no byte past FFFF. 63C0 is 25,536, and 25,536 +
	// 40,000 = 65,536, so the last byte lands on FFFF; from 63C1 the same body is one byte too
	// far.
	const struct {
		unsigned start;
		long datalen;
		unpack_refusal refusal;
	} cases[] = {
		{0x0000, 40000, unpack_refusal::none},
		{0x0000, 40001, unpack_refusal::too_long},
		{0xFFFF, 1, unpack_refusal::none},
		{0xFFFF, 2, unpack_refusal::past_ffff},
		{0x63C1, 40000, unpack_refusal::past_ffff},
		{0x63C0, 40000, unpack_refusal::none},
	};
	for (const auto &c : cases) {
		// The length is passed apart from the header, so the limits are checked without building
		// any body.
		vzfile vzf = vzfile_from_bytes(vzbuild::header("X", c.start).data());
		EXPECT_EQ(unpack_check(vzf, c.datalen), c.refusal) << c.start << " " << c.datalen;
	}

	// The same limits hold in vzpack: the largest bodies there are, with
	// no end marker, pack back.
	bytes full = raw_file(VZF0, text("F"), 0xF0, 0x63C0, bytes(40000, 0x55));
	// Two zeros at the start are an end marker before any program line, so the whole body is
	// listed as REM BYTES.
	full[VZF_HEADERSIZE] = 0;
	full[VZF_HEADERSIZE + 1] = 0;
	// The expected listing is the unpacker's own output, so what this proves is that the text
	// packs back, not that its form is right.
	expect_exact({"40000 bytes up to FFFF", full, cores::unpack_file(full).text});
	// Link 2, number 2, 39,995 tokens and the closing zero make exactly 40000 bytes. The link 0101
	// is wrong but not zero, so it yields a REM LINK note and is not read as an end marker.
	bytes oneline = raw_file(VZF0, text("L"), 0xF0, 0, cat({1, 1, 10, 0},
	    cat(bytes(39995, 0x90), {0})));
	std::string t = cores::unpack_file(oneline).text;
	// Each byte 90 is listed as RESTORE, so the line grows to 3 + 7 * 39,995 = 279,968 characters
	// and must still be one the packer can read. The offset also counts the header line, which
	// makes the check slightly strict, and a missing note fails it too.
	EXPECT_LE(t.find("\nREM LINK"), PACK_LINEMAX);
	expect_exact({"one line of 40000 bytes", oneline, t});
}

// vzpack's refusals of what the exact listing's forms can say wrongly.
TEST(Exact, Faults)
{
	const std::string h = "REM \"A\" START 7AE9\n";
	const struct {
		std::string text;
		std::string fault;
	} cases[] = {
		{"REM \"A\" START 7AE9 SIGN 30465A56", "1: unknown signature 30465A56"},
		{"REM \"A\" START 7AE9 SIGN 00000000", "1: unknown signature 00000000"},
		{"REM \"A\" START 7AE9 TYPE F1 SIGN 2020000", "1: no line number"},
		{"REM \"A\" START 7AE9 SIGN 20200000 TYPE F1", "1: no line number"},
		{"REM \"ABCDEFGHIJKLMNOP\" START 7AE9\nREM PAD 01", "2: name and PAD longer than 17 bytes"},
		{"REM \"ABCDEFGHIJKLMNO\" START 7AE9\nREM PAD 01\nREM PAD 02",
		    "3: name and PAD longer than 17 bytes"},
		{h + "REM PAD 1G", "2: bad hexadecimal number"},
		{h + "REM PAD 123", "2: bad hexadecimal number"},
		{h + "10 A\nREM LINK 12345", "3: bad hexadecimal number"},
		{h + "10 A\nREM LINK 1 2", "3: bad hexadecimal number"},
		{h + "10 A\nREM LINK", "3: bad hexadecimal number"},
		{h + "REM BYTES 00 0X", "2: bad hexadecimal number"},
		{h + "10 A\nREM PAD 01", "3: REM PAD after a program line or REM BYTES"},
		{h + "REM BYTES 00\nREM PAD 01", "3: REM PAD after a program line or REM BYTES"},
		{h + "10 A\nREM ANY ORDER", "3: REM ANY ORDER after a program line or REM BYTES"},
		{h + "REM LINK 1234", "2: REM LINK not right after a program line"},
		{h + "10 A\nREM LINK 1234\nREM LINK 1234", "4: REM LINK not right after a program line"},
		{h + "10 A\nREM BYTES\nREM LINK 1234", "4: REM LINK not right after a program line"},
		{h + "10 A\nREM BYTES 00\n20 B", "4: program line after REM BYTES"},
		{h + "20 A\n10 B", "3: line number not above 20, the one before"},
		{h + "REM BYTES", "2: no body: REM BYTES with no byte and no program line"},
		// The fault names the first REM BYTES, not the text's last line.
		{h + "REM BYTES\n\n", "2: no body: REM BYTES with no byte and no program line"},
		{h + "REM BYTES\nREM BYTES\n", "2: no body: REM BYTES with no byte and no program line"},
		{h + "10 {~00}", "2: bad escape, not ~01 to ~FF"},
		{h + "10 {~4}", "2: bad escape, not ~01 to ~FF"},
		{h + "10 {~41X}", "2: bad escape, not ~01 to ~FF"},
		{h + "10 {~41", "2: '{' not closed"},
		{"REM \"{~00}\" START 7AE9", "1: bad escape, not ~01 to ~FF"},
		{"REM \"{~41~42~43~44~45~46~47~48~49~4A~4B~4C~4D~4E~4F~50~51~52}\" START 7AE9",
		    "1: name longer than 17 bytes"},
		{"REM \"A\" START FFFF\nREM BYTES 00 00", "2: program does not fit below FFFF"},
		{"REM \"A\" START 0\n1 " + std::string(39995, 'A') + "\nREM BYTES 00",
		    "3: program longer than 40000 bytes"},
	};
	// One text holds almost 40,000 letters, so only its first 70 characters go into a failure
	// message.
	for (const auto &c : cases)
		EXPECT_EQ(pack(c.text).fault, c.fault) << c.text.substr(0, 70);

	// Either case of hexadecimal, blanks between and after the items, and
	// directives that say nothing more.
	packed p = pack(h + "REM PAD\nREM PAD ab  0C \nREM ANY ORDER \n10 A\nREM LINK beef\n"
	    "REM BYTES\nREM BYTES  0d\n");
	ASSERT_EQ(p.fault, "");
	// PAD begins behind the zero that ends the name, hence A, 00, AB, 0C. The empty PAD and the
	// empty BYTES add no byte, but REM BYTES does away with the automatic end marker, so the body
	// stops at 0D.
	EXPECT_EQ(p.file, raw_file(VZF0, {'A', 0, 0xAB, 0x0C}, 0xF0, START,
	    {0xEF, 0xBE, 10, 0, 'A', 0, 0x0D}));
}

// Byte items and link words written every way: the exact listing's own
// form and the others that are read the same, or refused.
TEST(Exact, ItemForms)
{
	const std::string h = "REM \"A\" START 7AE9\n";
	// A single digit is a whole byte, so "1 02 3" gives 01 02 03, while three digits are refused
	// rather than split. The bodies from REM LINK texts end in 00 00 because without REM BYTES the
	// packer adds the end marker itself.
	const struct {
		std::string text;
		bytes body;
		std::string fault;
	} cases[] = {
		{h + "REM BYTES 01 02 FE", {0x01, 0x02, 0xFE}, ""},
		{h + "REM BYTES 1 02 3", {0x01, 0x02, 0x03}, ""},
		{h + "REM BYTES 01  02 ", {0x01, 0x02}, ""},
		{h + "REM BYTES 0a 0B", {0x0A, 0x0B}, ""},
		{h + "REM BYTES 01 0", {0x01, 0x00}, ""},
		{h + "REM BYTES 012", {}, "2: bad hexadecimal number"},
		{h + "REM BYTES 01 0102", {}, "2: bad hexadecimal number"},
		{h + "REM BYTES 0G", {}, "2: bad hexadecimal number"},
		{h + "REM BYTES 01 G0 02", {}, "2: bad hexadecimal number"},
		{h + "REM BYTES 01\t02", {}, "2: bad hexadecimal number"},
		{h + "10 A\nREM LINK 1234", {0x34, 0x12, 10, 0, 'A', 0, 0, 0}, ""},
		{h + "10 A\nREM LINK beef", {0xEF, 0xBE, 10, 0, 'A', 0, 0, 0}, ""},
		{h + "10 A\nREM LINK  1234", {0x34, 0x12, 10, 0, 'A', 0, 0, 0}, ""},
		{h + "10 A\nREM LINK 1234 ", {0x34, 0x12, 10, 0, 'A', 0, 0, 0}, ""},
		{h + "10 A\nREM LINK 234", {0x34, 0x02, 10, 0, 'A', 0, 0, 0}, ""},
		{h + "10 A\nREM LINK 123G", {}, "3: bad hexadecimal number"},
		{h + "10 A\nREM LINK 1234X", {}, "3: bad hexadecimal number"},
		{h + "10 A\nREM LINK 12 34", {}, "3: bad hexadecimal number"},
	};
	for (const auto &c : cases) {
		packed p = pack(c.text);
		EXPECT_EQ(p.fault, c.fault) << c.text;
		// A refused text has no file to compare; its empty body in the table is just a filler.
		if (c.fault.empty()) {
			EXPECT_EQ(p.file, raw_file(VZF0, text("A"), 0xF0, START, c.body)) << c.text;
		}
	}
}

// Lines whose runs of one kind are long enough to cross several of the
// writer's blocks, each as long as fits below FFFF: each run is written
// whole, escapes and inverse video inside one pair of braces, and packs
// back.
TEST(Exact, LongRuns)
{
	// From 7AE9 to FFFF there is room for 34,071 bytes. The last case uses 8,000 * 4 = 32,000 for
	// its units and 7 for link, number, zero and end marker. A larger count has to stay within
	// that room.
	const struct {
		const char *what;
		bytes stored;
		std::string unit, listed;
		std::size_t times;
	} cases[] = {
		{"control bytes in a REM", {0x93}, "\x01", "REM{", 20000},
		{"inverse video in a literal", {'"'}, "\xC1", "\"{", 30000},
		{"block graphics and inverse video in a literal", {'"'}, "\x8F\xC1", "\"{", 15000},
		{"tokens with no text", {}, "\x85", "{", 15000},
		{"keywords", {}, "\x90", "", 30000},
		{"literals and keywords", {}, "\"X\"\xB2", "", 8000},
	};
	// The listed form of one unit of each case, matched by index, so both tables must keep the
	// same order. An escape takes exactly two digits, so in ~8FA the A is the inverse letter that
	// follows.
	const std::string shown[] = {"~01", "A", "~8FA", "~85", "RESTORE", "\"X\"PRINT"};
	for (std::size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
		const auto &c = cases[k];
		bytes stored = c.stored;
		std::string listed = "10 " + c.listed;
		for (std::size_t i = 0; i < c.times; i++) {
			stored.insert(stored.end(), c.unit.begin(), c.unit.end());
			listed += shown[k];
		}
		// The cases with an opening text have left a brace open, which is closed once after the
		// whole run. For the others, index 0 of an empty string is its closing zero.
		if (c.listed[0] != '\0')
			listed += "}";
		bytes f = program({{10, stored}});
		expect_exact({c.what, f, header("P", static_cast<unsigned>(f.size() -
		    VZF_HEADERSIZE)) + listed + "\n"});
	}
}

// Random files: lines of random bytes under every signature and type, with
// random links, numbers and tails, and bodies of bytes alone.
class AnyFile {
public:
	// The seed alone decides what is drawn, so a failing seed can be run again in the same build.
	// Adding, dropping or moving a pick changes the files of all seeds.
	explicit AnyFile(unsigned seed) : rng(seed) {}

	bytes file()
	{
		const bytes signatures[] = {VZF0, text("VZFO"), {0x20, 0x20, 0, 0},
		    {0x20, 0x20, 0x0D, 0x0A}};
		// Half the draws give the usual type F0; the rest are F1, 00 or any value.
		const unsigned types[] = {0xF0, 0xF0, 0xF0, 0xF1, 0x00, pick(0, 255)};
		bytes b = body();
		// The body has to be made first, because its size limits the address: the last byte may
		// lie at FFFF at most. This also relies on the body not being empty, as a size of 0 would
		// allow a start of 10000, which does not fit in a word.
		unsigned start = pick(0, static_cast<unsigned>(0x10000 - b.size()));
		return raw_file(signatures[pick(0, 3)], namefield(),
		    types[pick(0, 5)], start, b);
	}

private:
	std::mt19937 rng;

	unsigned pick(unsigned lo, unsigned hi)
	{
		return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
	}

	// Bytes that make the rules meet: quotes, braces, the comment mark's
	// bytes, REM and DATA, letters that spell keywords, blanks, and any
	// other byte.
	unsigned char any_byte()
	{
		static const char often[] = "\"\"{{~~}':: \x93\x88\xFB\xDB\xBD\xB2PRINTGOUSE+$(";
		// One draw in three is any byte from 1 up. Zero is left out because it would end the
		// stored line early.
		if (pick(0, 2) == 0)
			return static_cast<unsigned char>(pick(1, 255));
		// sizeof counts the literal's closing zero, so the last usable index is two less than it,
		// and that zero is never drawn.
		return static_cast<unsigned char>(often[pick(0, sizeof often - 2)]);
	}

	bytes body()
	{
		bytes out;
		// n counts down, so the usual numbers fall, as in 30, 20, 10, and files of several lines
		// mostly need REM ANY ORDER. At most 30 lines of up to 30 bytes keep the body far below
		// 40000.
		for (unsigned n = pick(0, 30); n > 0; n--) {
			unsigned link = pick(0, 9) == 0 ? pick(1, 0xFFFF) : 0;
			std::size_t at = out.size();
			vzbuild::put_word(out, link);
			vzbuild::put_word(out, pick(0, 5) == 0 ? pick(0, 65535) : n * 10);
			for (unsigned m = pick(0, 25); m > 0; m--)
				out.push_back(any_byte());
			std::replace(out.begin() + static_cast<long>(at) + 4, out.end(),
			    static_cast<unsigned char>(0), static_cast<unsigned char>(1));
			out.push_back(0);
			if (link == 0) {
				// The link the line needs, once the load address is
				// known, is patched below; a marker stands for it here.
				out[at] = 0xFF;
				out[at + 1] = 0xFF;
			}
		}
		// One body in five gets no end marker, one gets 1 to 40 random bytes, and three get the
		// proper marker.
		switch (pick(0, 4)) {
		case 0:
			break;
		case 1:
			for (unsigned m = pick(1, 40); m > 0; m--)
				out.push_back(static_cast<unsigned char>(pick(0, 255)));
			break;
		default:
			vzbuild::put_word(out, 0);
		}
		// One body in seven loses up to 8 bytes, which can cut a marker, a text or a link word in
		// two. The minimum keeps the unsigned subtraction from wrapping on a short body.
		if (pick(0, 6) == 0)
			out.resize(out.size() - std::min<std::size_t>(out.size(), pick(0, 8)));
		// A listing with no byte and no program line is refused by the packer, so an empty body
		// could not make the round trip.
		if (out.empty())
			out.push_back(static_cast<unsigned char>(pick(0, 255)));
		return out;
	}

	bytes namefield()
	{
		bytes f;
		// Up to the full 17 bytes. About a quarter are zeros, so many names end early and leave
		// bytes behind them for REM PAD.
		for (unsigned n = pick(0, 17); n > 0; n--)
			f.push_back(pick(0, 3) == 0 ? 0 : any_byte());
		return f;
	}
};

TEST(Exact, RandomFilesPackBack)
{
	// The first failing seed ends the test, and its number is in the message.
	for (unsigned seed = 1; seed <= 2000; seed++) {
		// A new generator for each seed keeps every file independent of those before it.
		bytes f = AnyFile(seed).file();
		cores::listed l = cores::unpack_file(f);
		ASSERT_EQ(l.error, 0) << "seed " << seed;
		// Whatever the file holds, its listing must be plain printable text: each other byte has
		// to appear as an escape or as hexadecimal digits.
		for (char c : l.text)
			ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << "seed " << seed;
		// A blank at a line's end is listed as ~20 in braces, so no line may end in a bare one,
		// which could be lost unseen when the text is edited.
		ASSERT_EQ(l.text.find(" \n"), std::string::npos) << "seed " << seed;
		// No expected listing exists for a random file, so the unpacked text itself is packed;
		// getting the same bytes back shows that it lost nothing.
		packed p = pack(l.text);
		ASSERT_EQ(p.fault, "") << "seed " << seed << "\n" << l.text;
		ASSERT_EQ(p.file, f) << "seed " << seed << "\n" << l.text;
	}
}

} // namespace
