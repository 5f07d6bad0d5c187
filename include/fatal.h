// The tools' one way to fail: a line on standard error, then exit status 1.
#ifndef FATAL_H
#define FATAL_H

#if defined(__GNUC__)
#define FATAL_PRINTF __attribute__((format(printf, 1, 2)))
#else
#define FATAL_PRINTF
#endif

// Writes the formatted message to standard error and ends the process.
[[noreturn]] void fail(const char *format, ...) FATAL_PRINTF;

// Reports the last system error after text, in perror's form, and ends.
[[noreturn]] void fail_errno(const char *text);

#endif
