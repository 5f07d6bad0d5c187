// Writing a file whole or not at all.
#ifndef SAVEFILE_H
#define SAVEFILE_H

#include <cstddef>

enum class save_fault {
	none,
	create,		// the file, or its temporary file, could not be made
	write,		// a write, or closing the file, failed
};

struct save_result {
	save_fault fault;
	int error;	// errno of the failure
};

enum class save_mode {
	replace,	// a file of that name is replaced once the new one is whole
	create_new,	// a file of that name is left alone: EEXIST
};

// Writes n bytes to the file at path. A regular file, or one that does not
// exist yet, is written to a temporary file beside it, which replaces it
// only once it is complete; on any failure the temporary file is removed
// and the old file stays as it was. Anything else that exists there, a
// device or a FIFO, is written directly (in create_new mode it is refused
// as existing).
save_result save_file(const char *path, const unsigned char *bytes,
    std::size_t n, save_mode mode = save_mode::replace);

// The same, for output too long to hold in memory: save_open, any number
// of save_write calls, then save_close, which makes the file; or
// save_abandon, which removes what was written and leaves the old file.
// One file at a time. After a failed call the file is already abandoned.
save_result save_open(const char *path, save_mode mode = save_mode::replace);
save_result save_write(const unsigned char *bytes, std::size_t n);
save_result save_close();
void save_abandon();

#endif
