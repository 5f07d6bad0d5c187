// The listing of one loaded VZ program file.
#ifndef LISTING_H
#define LISTING_H

#include <cstdio>

#include "program/vzfile.h"

// Writes the header line, every program line up to the end marker with its
// link check, and the trailing-data note to fp. Only data[0] to
// data[datalen - 1] are ever read; every position beyond reads as 0x00, so
// the walk ends within a few bytes past datalen whatever the body holds.
//
// The listing reaches fp in large blocks and is flushed at the end. The
// first write that fails is kept with its errno, and nothing more is
// written after it, so the cause reported is the real one.
struct walk_result {
	long end;	// body offset just past the end marker, at most datalen + 6
	int error;	// errno of the first failed write; 0 when all went out
};

walk_result list_program(std::FILE *fp, const vzfile &vzf,
    const unsigned char *data, long datalen);

// The header line after the name: its closing quote, the load address and
// the body's length, for both listings.
char *put_header_address(char *o, const vzfile &vzf, long datalen);

#endif
