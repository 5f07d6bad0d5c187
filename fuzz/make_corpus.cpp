// make_corpus: writes the fuzzing seeds into the given directory, each a
// small VZ program file, or a near miss, showing one feature of the format.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "packtext.h"
#include "vzbuild.h"

namespace {

using vzbuild::bytes;

bytes
program(unsigned startaddr, std::vector<const char *> source)
{
	std::vector<vzbuild::line> lines;
	for (const char *s : source)
		lines.push_back(packtext::line(s));
	return vzbuild::body(startaddr, lines);
}

bytes
plus(bytes a, const bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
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
	    {"header-only", vzbuild::header("EMPTY", start)},
	    {"short", bytes(23, 'V')},
	    {"foreign", plus({'0', 'F', 'Z', 'V'}, bytes(30, 0))},
	};
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: make_corpus DIR\n");
		return 2;
	}
	for (const auto &seed : seeds()) {
		std::string path = std::string(argv[1]) + "/" + seed.first + ".vz";
		if (!vzbuild::save(path, seed.second)) {
			std::perror(path.c_str());
			return 1;
		}
	}
	return 0;
}
