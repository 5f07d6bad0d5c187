// The tools' one way to fail: a line on standard error, then exit status 1.
#ifndef FATAL_H
#define FATAL_H

#include <cstdio>
#include <cstdlib>

// Writes the message, a format and its arguments, to standard error and
// ends the process.
template <typename... Args>
[[noreturn]] void
fail(const char *format, Args... args)
{
	std::fprintf(stderr, format, args...);
	std::exit(1);
}

// Reports the last system error after text, in perror's form, and ends.
[[noreturn]] void fail_errno(const char *text);

#endif
