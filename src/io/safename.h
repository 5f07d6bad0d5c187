// A name taken from a disk or a tape, made into a file name that stays in
// the folder it is written to, on every system the tools run on.
#ifndef SAFENAME_H
#define SAFENAME_H

#include <cstddef>

// Room for the file name of a stored name of n bytes, and its NUL.
constexpr std::size_t
safe_name_max(std::size_t n)
{
	return n + 2;
}

// Writes the file name for the n bytes of name to out, NUL-ended, and
// returns its length. Every byte that a file name cannot hold somewhere,
// a control byte, a byte past 7E or one of / \ : * ? " < > |, becomes '_';
// so does a leading dot and a trailing dot or blank; a reserved device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9) gets a '_' after it; an empty
// name is "_". The result never names another folder.
std::size_t safe_name(const unsigned char *name, std::size_t n, char *out);

// Whether two file names are the same to a file system that ignores case.
bool same_file_name(const char *a, const char *b);

#endif
