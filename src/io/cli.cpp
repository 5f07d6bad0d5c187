/*
 * Keeps a tool's invoked name and usage for later messages, then hands out its options one at a
 * time and checks numeric values. cli_begin must run before usage_fail, which prints through the
 * pointer stored there. The cli_options from cli_options_start carries the position from one
 * cli_next_option call to the next, and cli_number reads the value the last call left in it.
 */
#include "io/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VZ_VERSION
#define VZ_VERSION "unknown"
#endif

const char *progname = "vz";

namespace {

const cli_usage *tool_usage;

void
print_usage(std::FILE *fp)
{
	const char *lead = "Usage:";

	for (const char *const *s = tool_usage->synopsis; *s != nullptr; s++) {
		std::fprintf(fp, "%s %s %s\n", lead, progname, *s);
		lead = "      ";
	}
}

bool
is(const char *a, const char *b)
{
	return std::strcmp(a, b) == 0;
}

} // namespace

void
cli_begin(int argc, char *argv[], const cli_usage &usage)
{
	tool_usage = &usage;
	progname = argc > 0 && argv[0] != nullptr ? argv[0] : usage.name;
	for (int i = 1; i < argc && !is(argv[i], "--"); i++) {
		if (is(argv[i], "--help")) {
			print_usage(stdout);
			std::exit(std::fflush(stdout) == 0 ? 0 : 1);
		}
		if (is(argv[i], "--version")) {
			std::printf("%s %s\n", usage.name, VZ_VERSION);
			std::exit(std::fflush(stdout) == 0 ? 0 : 1);
		}
	}
}

void
usage_fail()
{
	print_usage(stderr);
	std::exit(1);
}

void
cli_fail(const char *what, const char *reason)
{
	std::fprintf(stderr, "%s: %s: %s\n", progname, what, reason);
	std::exit(1);
}

cli_options
cli_options_start(int argc, char *argv[])
{
	return cli_options{argc, argv, 1, nullptr, nullptr, '\0', nullptr, false};
}

int
cli_next_option(cli_options &o, const char *letters, const char *const *longs)
{
	char name[3] = "-?";

	o.value = nullptr;
	o.longopt = nullptr;
	// A cluster is used up before another argument is read: "-af" gives a with cluster at "f",
	// then f, and the empty rest leads here.
	if (o.cluster == nullptr || *o.cluster == '\0') {
		o.cluster = nullptr;
		if (o.index >= o.argc)
			return 0;
		const char *arg = o.argv[o.index];
		if (arg[0] != '-' || arg[1] == '\0')
			return 0;
		o.index++;
		if (is(arg, "--")) {
			o.ended = true;
			return 0;
		}
		if (arg[1] == '-') {
			for (const char *const *l = longs; l != nullptr && *l != nullptr; l++)
				if (is(arg + 2, *l)) {
					o.longopt = arg;
					return CLI_LONG;
				}
			cli_fail(arg, "unknown option");
		}
		o.cluster = arg + 1;
	}
	char letter = *o.cluster++;
	o.letter = letter;
	name[1] = letter;
	// The colon only marks letters that take a value, so "-:" must not match it.
	const char *wanted = letter != ':' ? std::strchr(letters, letter) : nullptr;
	if (wanted == nullptr)
		cli_fail(name, "unknown option");
	// With "p:" in letters, "-p5" takes "5" from the cluster and "-p 5" takes the next argument,
	// even one beginning with '-'.
	if (wanted[1] == ':') {
		if (*o.cluster != '\0')
			o.value = o.cluster;
		else if (o.index < o.argc)
			o.value = o.argv[o.index++];
		else
			cli_fail(name, "needs a value");
		o.cluster = nullptr;
	}
	return letter;
}

long
cli_number(const cli_options &o, long lo, long hi, const char *what)
{
	const char *v = o.value != nullptr ? o.value : "";
	char *end = nullptr;

	errno = 0;
	long n = std::strtol(v, &end, 10);
	// Overflow shows only in errno, hence the reset above; *end catches trailing text, as in
	// "12x".
	if (*v == '\0' || *end != '\0' || errno != 0 || n < lo || n > hi) {
		char given[64];
		char reason[128];

		std::snprintf(given, sizeof given, "-%c %s", o.letter, v);
		std::snprintf(reason, sizeof reason, "%s is %ld to %ld", what, lo, hi);
		cli_fail(given, reason);
	}
	return n;
}
