// tape_quality: the decoder's quality figure: for each degradation of the
// tests' table, the share of programs that came back over many seeded
// draws, and the wrong programs taken as right, which must stay 0.
//	tape_quality [DRAWS [WORDS [FIRST]]]
// DRAWS (default 100) draws of each condition, from seed FIRST (default
// 1000) on, away from the tests' own; with WORDS, only the conditions
// whose names hold them (an empty WORDS takes them all).
#include <cstdio>
#include <cstdlib>

#include "tapequality.h"

int
main(int argc, char *argv[])
{
	unsigned draws = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 100;
	std::uint64_t first = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000;
	std::size_t wrong = 0;

	std::printf("%-36s %8s %8s %8s\n", "tape capture", "draws", "back", "wrong");
	for (const tapequality::condition &c : tapequality::conditions()) {
		if (argc > 2 && c.name.find(argv[2]) == std::string::npos)
			continue;
		tapequality::tally t = tapequality::measure(c, draws, first);
		std::printf("%-36s %8u %7.1f%% %8zu\n", c.name.c_str(), draws,
		    100 * t.share(), t.wrong);
		std::fflush(stdout);
		wrong += t.wrong;
	}
	std::printf("wrong programs taken as right: %zu (target: 0)\n", wrong);
	return wrong == 0 ? 0 : 1;
}
