// Writing a file whole or not at all, the one writer of every tool's files.
//
// What a rewritten file carried stays: its permission bits and, where the
// process may set them, its owner and group. A file that no one may write
// (no write bit at all) is "write-protected" and refused, also for root.
// A file that is one of the process's inputs (fileid.h) is refused, as cp
// refuses, unless the mode says the tool rewrites the file it read.
//
// A regular file, or a new one, is written to a temporary file beside it
// that replaces it once complete and on disk. Two cases cannot be replaced
// so without harm: a file with more than one hard link (a new file would
// split the names into two files) and a file whose folder takes no new
// file. Those are written in place, over the old bytes, from content held
// whole in memory: the space the new content needs is reserved first, so
// a full disk refuses before a byte is touched; then the bytes are
// written, the file cut to their length, and synced. A crash or a failed
// write in that moment leaves the file partly new and partly old, and the
// failure says so. A stream (save_open) is never written in place, since
// its content is not whole before the writing starts: such a file is
// refused, saying why.
//
// "-" is standard output: written as it comes, and refused if it is a
// terminal, as is any terminal named, since every file written here is
// binary.
//
// Windows has no owners and no links the tools see: a file's read-only
// attribute is its write protection, and nothing else is kept but the
// file's bytes. A folder that takes no new file there has a writable file
// written in place as above.
#ifndef SAVEFILE_H
#define SAVEFILE_H

#include <cstddef>

enum class save_fault {
	none,
	create,		// the file, or its temporary file, could not be made
	write,		// a write, or closing the file, failed
	exists,		// create_new, and a file of that name is there
	protect,	// no write bit for anyone: write-protected
	is_input,	// the same file as one the process has read
	terminal,	// a terminal: binary output is not written to one
	in_place,	// a stream to a file that can only be written in place
};

struct save_result {
	save_fault fault;
	int error;		// errno of the failure; for in_place, why
				// (EMLINK: hard links; else the temporary's)
	bool damaged = false;	// written in place and failed part way
};

enum class save_mode {
	replace,	// a file of that name is replaced once the new one is whole
	create_new,	// a file of that name is left alone: save_fault::exists
	update,		// replace, where the file is the one the tool read
			// in order to change it (a disk image)
};

// Writes n bytes to the file at path. On any failure the old file stays
// as it was, but for an in-place write that failed part way (damaged).
// Anything else that exists there, a device or a FIFO, is written
// directly (in create_new mode it is refused as existing).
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

// The line for a failed save on standard error, naming the file first:
//   PATH: REASON                         (create: the system's reason)
//   PATH: write error: REASON
//   PATH: write error: REASON; the file, written in place, is damaged
//   PATH: already exists; not overwritten
//   PATH: write-protected
//   PATH: is also an input; not written
//   PATH: is a terminal; binary output is not written to one
//   PATH: has more than one hard link, which a streamed output would split; not written
//   PATH: no temporary file can be made beside it (REASON), and a streamed output is not written in place; not written
void save_report(const char *path, const save_result &r);

// save_report, then exit status 1.
[[noreturn]] void save_fail(const char *path, const save_result &r);

// Many files made at once, such as every program of a disk image, pay for
// durability once: between save_batch_begin and save_batch_commit,
// save_batch_file writes each file whole to its temporary name, as
// save_file would; the commit then syncs the file system that holds them
// once, and only then gives each its name. A crash at any point leaves
// each file whole or as it was. Where the system has no call that syncs a
// file system (Windows, and systems other than Linux), and for output that
// is not replaced through a temporary file (standard output, a device, a
// file written in place), save_batch_file is save_file. Outside a batch it
// is save_file too.
//
// save_batch_file returns the failures it meets at once. What fails at the
// commit, a sync or a name taken meanwhile, goes to report with the path
// as given, and that file is not made. A batch not committed when the
// process exits is abandoned: its temporary files are removed. One batch
// at a time, and no save_open stream while it is open.
void save_batch_begin(void (*report)(const char *path, const save_result &r));
save_result save_batch_file(const char *path, const unsigned char *bytes,
    std::size_t n, save_mode mode = save_mode::replace);
void save_batch_commit();

#endif
