// The command line as every tool but vzlister takes it: options first, as
// getopt takes them, "--help" and "--version", and one form for a usage
// line and for a refused option.
#ifndef CLI_H
#define CLI_H

// The name the tool was invoked by, for its usage line and its messages
// about the command line.
extern const char *progname;

// The tool's usage: one synopsis a line, each without the tool's name, with
// upper-case metavariables and the options first ("[-n] LISTING VZFILE").
struct cli_usage {
	const char *name;		// the tool's own name, for --version
	const char *const *synopsis;	// ended by a null pointer
};

// Sets progname from argv[0]. "--help" anywhere before "--" writes the usage
// to standard output and exits 0; "--version" writes "NAME VERSION" and
// exits 0.
void cli_begin(int argc, char *argv[], const cli_usage &usage);

// Writes the usage to standard error and exits 1.
[[noreturn]] void usage_fail();

// "PROG: WHAT: REASON" on standard error, exit 1: an unknown command or
// option, a value out of range, an option that does not apply.
[[noreturn]] void cli_fail(const char *what, const char *reason);

// Options first: "-x", "-xVALUE", "-x VALUE", clustered flags ("-af"), and
// long options ("--replace"), up to "--" or the first operand ("-" is an
// operand). letters is getopt's form ("ab:p:"); longs lists the long
// options taken, ended by a null pointer, or is null.
struct cli_options {
	int argc;
	char **argv;
	int index;		// the next argument to read; the first operand after
	const char *value;	// the value of the option just returned
	const char *longopt;	// the long option just returned, or null
	char letter;		// the letter just returned
	const char *cluster;	// inside "-abc", the letters still to read
	bool ended;		// "--" ended the options: an operand may begin with '-'
};

cli_options cli_options_start(int argc, char *argv[]);

constexpr int CLI_LONG = 0x100;

// Returns the next option's letter, or CLI_LONG with longopt set for a long one,
// or 0 when the operands begin. An option not in letters or longs, or one
// whose value is missing, fails with cli_fail naming it.
int cli_next_option(cli_options &o, const char *letters,
    const char *const *longs = nullptr);

// The value of the option just returned as a whole number from lo to hi;
// anything else fails naming the option, its value and the range:
// "vztape: -r 7999: the rate is 8000 to 192000".
long cli_number(const cli_options &o, long lo, long hi, const char *what);

#endif
