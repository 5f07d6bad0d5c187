// Reading a file whole into a fixed buffer: a VZ program file, as every
// tool reads it and with the same refusals, or any other file the tools
// take whole (a disk image, a tape's byte stream).
//
// Every file opened here is recorded (fileid.h), so that the safe writer
// refuses to write over it; a folder is refused as "PATH: Is a directory".
#ifndef LOADFILE_H
#define LOADFILE_H

#include <cstddef>
#include <cstdio>

#include "program/vzfile.h"

// How a tool names a file that is no VZ program file, from its first n
// bytes (at most LOAD_HEAD): the text after "PATH: ", or null for the plain
// "not a VZ file". program_refusal in media/identify.h is the one the tools
// pass.
using load_namer = const char *(*)(const unsigned char *head, std::size_t n);
constexpr std::size_t LOAD_HEAD = 4096;

// Opens path, reads the header and checks its signature, then reads at most
// size body bytes into data, which the caller has zero-filled. Returns the
// number of body bytes read. A file that cannot be opened or read, is
// shorter than a header, has no known signature or no body ends the
// process with its one-line message and status 1, "PATH: ..." each:
// "PATH: too short", "PATH: not a VZ file" or what namer says, "PATH: no
// program after the header", "PATH: REASON".
//
// "-" is standard input. With no namer the reading is vzlister's, which
// stays as it always was: "-" is a file of that name, and the body's
// messages are "read data: No data available" and "read data: REASON".
long load_program(const char *path, vzfile &vzf, unsigned char *data,
    std::size_t size, load_namer namer);

// Opens path for reading in binary mode, so that CR, LF and 0x1A are bytes
// like any other; "-" is standard input, put in binary mode too. A file
// that cannot be opened ends the process with "PATH: reason", status 1.
std::FILE *open_input(const char *path);

// Opens path as open_input does and reads at most size bytes into
// buf. Returns the number read; a caller that passes one byte more than it
// accepts sees a file that is too long. A file that cannot be opened or
// read ends the process with its one-line message and status 1.
long load_bytes(const char *path, unsigned char *buf, std::size_t size);

// The same two, for a tool that reads several files and goes on past one
// it cannot read: the failure is given back as -1, with the text of its
// one-line message after "PATH: " in why, and nothing is written.
long try_load_program(const char *path, vzfile &vzf, unsigned char *data,
    std::size_t size, load_namer namer, const char *&why);
long try_load_bytes(const char *path, unsigned char *buf, std::size_t size,
    const char *&why);

#endif
