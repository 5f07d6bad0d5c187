// make_inputs: writes the three worst-case 40,000-byte bodies that the
// benchmarks list, as VZ program files in the given directory:
//
//	short-lines.vz	8,000 empty lines, each with a wrong link word
//	long-line.vz	one line of 39,995 RESTORE tokens
//	literals.vz	typical program lines with string literals
//
// and, as NAME.bas, the listings of the same kinds of program that the
// benchmarks pack: 7,999 empty lines, a line of 279,965 characters of
// keywords, and typical lines.
#include <cstdio>
#include <string>

#include "bench_inputs.h"

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: make_inputs DIR\n");
		return 2;
	}
	for (const bench_input &in : bench_inputs()) {
		std::string path = std::string(argv[1]) + "/" + in.name + ".vz";
		if (!vzbuild::save(path, vzbuild::file(in.name, BENCH_STARTADDR, in.body))) {
			std::perror(path.c_str());
			return 1;
		}
	}
	for (const bench_listing &in : bench_listings()) {
		std::string path = std::string(argv[1]) + "/" + in.name + ".bas";
		if (!vzbuild::save(path, vzbuild::bytes(in.text.begin(), in.text.end()))) {
			std::perror(path.c_str());
			return 1;
		}
	}
	return 0;
}
