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

// Writes n bytes to the file at path. A regular file, or one that does not
// exist yet, is written to a temporary file beside it, which replaces it
// only once it is complete; on any failure the temporary file is removed
// and the old file stays as it was. Anything else that exists there, a
// device or a FIFO, is written directly.
save_result save_file(const char *path, const unsigned char *bytes, std::size_t n);

#endif
