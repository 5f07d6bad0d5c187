// The identity of every file the process has read, so that the one safe
// writer can refuse to write over any of them, whatever name, link or
// descriptor leads there: an output is never its own input.
//
// On POSIX systems a file is its device and inode. On Windows it is the
// volume serial number and the file index that GetFileInformationByHandle
// gives, which is what a file system there has; where neither can be had
// (a console, a pipe), nothing is recorded and nothing is refused.
#ifndef FILEID_H
#define FILEID_H

#include <cstdio>

// The most files one run may read: each is remembered, and a run that
// reads more is refused rather than left unguarded.
constexpr unsigned FILEID_MAX = 1024;

// Records the file open on fp as one the process reads, if it is a
// regular file (on Windows, a file with a file index): a device or a pipe
// read and written in one run loses nothing. False when FILEID_MAX files
// are already recorded.
bool fileid_record_input(std::FILE *fp);

// Whether the file at path, following links, is one the process has read.
bool fileid_is_input(const char *path);

// Whether the file open on descriptor fd is one the process has read.
bool fileid_is_input_fd(int fd);

#endif
