// make_dis_inputs: writes the input of the disassembler's benchmark to a
// folder: code.vz, a machine-code file whose 36,000-byte body looks like a
// real program's (routines, calls, loops, strings, data tables and a jump
// table), loaded at 4000h, where a body that long fits below FFFF.
#include <cstdio>
#include <string>

#include "codegen.h"
#include "vzbuild.h"

namespace {

constexpr unsigned LOAD = 0x4000;
constexpr std::size_t SIZE = 36000;

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "Usage: make_dis_inputs FOLDER\n");
		return 1;
	}
	std::string dir = argv[1];
	vzbuild::bytes file = vzbuild::header("BENCH", LOAD, 0xF1);
	vzbuild::bytes body = codegen::body(LOAD, SIZE);
	file.insert(file.end(), body.begin(), body.end());
	return vzbuild::save_or_say(dir + "/code.vz", file) ? 0 : 1;
}
