// make_dis_corpus: writes fuzz_dis's seeds to a folder: machine code that
// looks like a real program's, of a few sizes, at load addresses from 0000
// to just below FFFF, with each of the choices the fuzzer reads from its
// third byte (see fuzz_dis.cpp).
#include <cstdio>
#include <string>

#include "codegen.h"
#include "vzbuild.h"

namespace {

struct seed {
	unsigned load;
	std::size_t size;
	unsigned choices;
};

constexpr seed SEEDS[] = {
	{0x7AE9, 64, 0}, {0x7AE9, 600, 2}, {0x8000, 3000, 0}, {0x0000, 300, 4},
	{0xFE00, 512, 0}, {0x7AE9, 200, 1 | 4}, {0xC000, 1500, 2 | 4},
};

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "Usage: make_dis_corpus FOLDER\n");
		return 1;
	}
	std::string dir = argv[1];
	int n = 0;
	for (const seed &s : SEEDS) {
		vzbuild::bytes input = {static_cast<unsigned char>(s.load & 0xFF),
			static_cast<unsigned char>(s.load >> 8),
			static_cast<unsigned char>(s.choices)};
		if ((s.choices & 4) != 0)
			vzbuild::put_word(input, static_cast<unsigned>(s.size / 2));
		vzbuild::bytes body = codegen::body(s.load, s.size,
		    static_cast<std::uint32_t>(n + 1));
		input.insert(input.end(), body.begin(), body.end());
		if (!vzbuild::save_or_say(dir + "/seed-" + std::to_string(++n),
		    input))
			return 1;
	}
	return 0;
}
