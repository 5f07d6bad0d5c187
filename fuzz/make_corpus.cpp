// make_corpus: writes the fuzzing seeds: for fuzz_listing and fuzz_exact
// small VZ program files, or near misses, each showing one feature of the
// format; for fuzz_pack small listings, typed, as vzlister writes them or
// as vzunpack does.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cores.h"
#include "vzbuild.h"

namespace {

using vzbuild::bytes;

bytes
program(unsigned startaddr, std::vector<const char *> source)
{
	std::vector<vzbuild::line> lines;
	for (const char *s : source)
		lines.push_back(cores::line(s));
	return vzbuild::body(startaddr, lines);
}

bytes
plus(bytes a, const bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// A body of exactly 40,000 bytes, the most vzlister reads and vzpack
// writes: program lines of every kind of text, the last one padded so
// that the end marker takes the body's last two bytes.
bytes
full_body(unsigned startaddr)
{
	const char *texts[] = {
	    "PRINT \"{ FULL }\";TAB(5);A$", "FORI=1TO9:NEXT", "REM ALL THE WAY DOWN",
	    "DATA 1,\"A:B\",{X}", "IFSCORE>TOTALTHEN20", "A=INP(1)+USR(0)",
	};
	std::vector<vzbuild::line> lines;
	std::size_t size = 2;
	for (unsigned n = 0; size + 5 + 40 < VZ_DATAMAX; n++) {
		vzbuild::line l = cores::line(std::to_string(n) + " " + texts[n % 6]);
		size += 5 + l.text.size();
		lines.push_back(l);
	}
	lines.push_back({65535, bytes(VZ_DATAMAX - size - 5, 'Z')});
	return vzbuild::body(startaddr, lines);
}

std::vector<std::pair<std::string, bytes>>
seeds()
{
	const unsigned start = 0x7AE9;
	bytes game = program(start, {
	    "10 REM A SMALL GAME",
	    "20 CLS:PRINT \"{ GUESS }\";TAB(10);\"1-9\"",
	    "30 S=INT(RND(0)*9)+1",
	    "40 INPUT \"NUMBER\";G:IF G<>S THEN PRINT \"{NO}\":GOTO 40",
	    "50 FOR I=1 TO 3:SOUND 20,2:NEXT I",
	    "60 DATA \"{~8F~8F}\",1,2:GOSUB 100:END",
	    "100 RETURN",
	});
	bytes wronglinks = game;
	wronglinks[0] ^= 1;
	wronglinks[30] ^= 0x10;
	bytes alltokens;
	for (unsigned b = 0x80; b <= 0xFF; b++)
		alltokens.push_back(static_cast<unsigned char>(b));
	bytes quoted = plus(plus({'"'}, alltokens), {'"'});

	return {
	    {"game", vzbuild::file("GAME", start, game)},
	    {"wrong-links", vzbuild::file("LINKS", start, wronglinks)},
	    {"trailing", vzbuild::file("TRAIL", start, plus(game, {1, 2, 3, 4, 5}))},
	    {"cut-mid-line", vzbuild::file("CUT", start,
		bytes(game.begin(), game.begin() + 40))},
	    {"end-marker", vzbuild::file("", 0, {0, 0})},
	    {"past-ffff", vzbuild::file("HIGH", 0xFFE0, program(0xFFE0,
		{"10 PRINT \"AAAAAAAAAAAAAAAAAAAA\"", "20 GOTO 10", "30 END"}))},
	    {"tokens", vzbuild::file("ABCDEFGHIJKLMNOPQ", start,
		vzbuild::body(start, {{0, alltokens}, {65535, quoted}}))},
	    {"over-40000", vzbuild::file("BIG", start, bytes(40010, 'A'))},
	    // Up to FFFF, as the exact listing takes it; and from the usual
	    // address, as only vzlister does.
	    {"full-40000", vzbuild::file("FULL", 0x63C0, full_body(0x63C0))},
	    {"full-40000-past-ffff", vzbuild::file("FULL", start, full_body(start))},
	    {"header-only", vzbuild::header("EMPTY", start)},
	    {"short", bytes(23, 'V')},
	    {"foreign", plus({'0', 'F', 'Z', 'V'}, bytes(30, 0))},
	    {"other-signature", plus({0x20, 0x20, 0, 0, 'D', 'O', 'M', 0, 7, 3, 0, 3,
		0x50, 0xEA, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xE9, 0x7A}, plus(
		program(start, {"10 A=1:X=USR(0)", "20 PRINT\"{~81~83}\""}),
		{0x3E, 0x01, 0xC9}))},
	    {"machine-code", plus({'V', 'Z', 'F', 'O', 'C', 'O', 'D', 'E', 0, 0, 0, 0,
		0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF1, 0x00, 0x80}, {0x3E, 0x01, 0x32, 0x00,
		0x70, 0xC9, 0x00, 0x22, 0x3A, 0x93, 0xFB})},
	    {"odd-bytes", vzbuild::file("ODD", start, vzbuild::body(start,
		{{20, {':', 0x93, 0xFB, 'B', 'Y'}}, {10, {'P', 'R', 0xDB, 'U', 'T', '{',
		'~', 0x0D, ' '}}, {30, {0x88, 0xC1, '\'', '"', '{', 0xC1, '"', ' '}}}))},
	};
}

// About 38 KB of typed lines loaded low, so that it is the 40,000 bytes and
// not FFFF that the body meets: numbers without a blank and lower case, so
// that each line stores a byte or two more than its text. With fits, the
// last line is cut to make the body exactly 40,000 bytes; without, the last
// line takes the body past them.
std::string
long_listing(bool fits)
{
	const std::string letters = "abcdefghijklmnopqrstuvwxyzabcd";
	std::string text = "REM \"LONG\" START 0100\n";
	std::size_t size = 2;
	unsigned n = 1;
	for (; size + 5 + letters.size() <= VZ_DATAMAX; n++) {
		text += std::to_string(n) + letters + "\n";
		size += 5 + letters.size();
	}
	std::size_t last = fits ? VZ_DATAMAX - size - 5 : letters.size();
	return text + std::to_string(n) + std::string(last, 'q') + "\n";
}

// Listings for fuzz_pack, each after the byte that says where the fuzzer
// cuts the text in two.
std::vector<std::pair<std::string, std::string>>
pack_seeds()
{
	return {
	    {"long-40000", "\x77" + long_listing(true)},
	    {"long-over-40000", "\x77" + long_listing(false)},
	    {"typed", "\x05" "10 PRINT \"{ HELLO }\";TAB(5)\n20 FORI=1TO9:NEXT\n"
		"30 IFSCORE>TOTALTHEN20\n40 DATA A:B,\"C:D\":REM {X}\n"},
	    {"listed", "\x21" "REM \"GAME\" START 7AE9 LEN 0030\r\n10 CLS\r\n"
		"REM nextaddr is 7af0, should be 7aef\r\n\r\n20  GOTO 10\r\n"
		"REM plus 3 bytes of trailing data\r\n"},
	    {"graphics", "\x00" "REM \"G\" START 0\n1 PRINT\"{~80~8F~BF@_ 9}\"\n"},
	    {"high", "\x10" "REM \"TOP\" START FFF0\n1 A\n2 B\n3 C\n"},
	    {"faults", "\x02" "10 A\n5 B\n65536\nX\n10 \"{a\n"},
	    {"exact", "\x30" "REM \"DOMINO\" START 7AE9 LEN 0123 TYPE F0 SIGN 20200000\n"
		"REM PAD 07 03 00 03 50 EA\nREM ANY ORDER\n20 'BYTE 4532\n"
		"10 CLS:PRINT\"{DOMINO~01}\",{~27}\nREM LINK 1234\n"
		"REM BYTES 00 00 3E 01 32 00 70 C9\n"},
	};
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: make_corpus LISTING-SEEDS PACKING-SEEDS\n");
		return 2;
	}
	for (const auto &seed : seeds())
		if (!vzbuild::save_or_say(std::string(argv[1]) + "/" + seed.first + ".vz", seed.second))
			return 1;
	for (const auto &seed : pack_seeds())
		if (!vzbuild::save_or_say(std::string(argv[2]) + "/" + seed.first + ".bas",
		    vzbuild::bytes(seed.second.begin(), seed.second.end())))
			return 1;
	return 0;
}
