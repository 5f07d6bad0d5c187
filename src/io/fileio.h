// File input and output through stdio, for both tools.
#ifndef FILEIO_H
#define FILEIO_H

#include <cstddef>
#include <cstdio>

// Reads until n bytes have arrived or the file ends, since a pipe or FIFO
// hands a file over in pieces, and an interrupted read is tried again.
// Returns the count, or -1 on a read error with errno set.
long read_fully(std::FILE *fp, unsigned char *buf, std::size_t n);

// The errno of a stream call that just failed, read at once so that
// nothing later can overwrite it; EIO stands in where the C library sets
// none.
int errno_or_eio();

// The descriptor under a stream, as each system names the call.
int descriptor(std::FILE *fp);

// Whether the stream is a terminal: a binary output is not written to one,
// and progress is shown only there.
bool is_terminal(std::FILE *fp);

// A file's name as a message begins with it: '' for an empty name, so that
// the line still starts with something the user typed rather than a colon.
const char *shown_path(const char *path);

// Whether path names a folder, following links.
bool is_folder(const char *path);

#endif
