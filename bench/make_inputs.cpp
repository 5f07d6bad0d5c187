// make_inputs: writes the three worst-case 40,000-byte bodies that the
// benchmarks list, as VZ program files in the given directory:
//
//	short-lines.vz	8,000 empty lines, each with a wrong link word
//	long-line.vz	one line of 39,995 RESTORE tokens
//	literals.vz	typical program lines with string literals
//
// as NAME.bas, the listings of the same kinds of program that the
// benchmarks pack: 7,999 empty lines, a line of 279,965 characters of
// keywords, and typical lines; and as NAME.exact.vz and NAME.exact.bas the
// same bodies loaded at 0000, where vzunpack takes them, and their exact
// listings. For vzunpack alone, also escapes.exact.vz, lines whose every
// byte needs an escape, typical.exact.vz, the example's lines over and
// over, inverse.exact.vz, titles in inverse video and FOR/NEXT loops, and
// one-token.exact.vz, lines of one keyword with wrong links, whose exact
// listing one-token.exact.bas vzpack packs; for vzpack alone, also
// typed-line.bas, one line of about 270 KB of keywords and letters.
#include <cstdio>
#include <string>

#include "bench_inputs.h"

namespace {

vzbuild::bytes
text(const std::string &s)
{
	return vzbuild::bytes(s.begin(), s.end());
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: make_inputs DIR\n");
		return 2;
	}
	std::string dir = argv[1];
	for (const bench_input &in : bench_inputs())
		if (!vzbuild::save_or_say(dir + "/" + in.name + ".vz",
		    vzbuild::file(in.name, BENCH_STARTADDR, in.body)) ||
		    !vzbuild::save_or_say(dir + "/" + in.name + ".exact.vz", bench_exact_file(in)))
			return 1;
	for (const bench_input &in : bench_unpack_extras())
		if (!vzbuild::save_or_say(dir + "/" + in.name + ".exact.vz", bench_exact_file(in)))
			return 1;
	bench_listing typed = bench_typed_line();
	if (!vzbuild::save_or_say(dir + "/" + typed.name + ".bas", text(typed.text)))
		return 1;
	for (const bench_listing &in : bench_listings())
		if (!vzbuild::save_or_say(dir + "/" + in.name + ".bas", text(in.text)))
			return 1;
	for (const bench_listing &in : bench_exact_listings())
		if (!vzbuild::save_or_say(dir + "/" + in.name + ".exact.bas", text(in.text)))
			return 1;
	return 0;
}
