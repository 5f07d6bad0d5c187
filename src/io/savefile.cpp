// Writing a file whole or not at all: a temporary file in the same folder,
// given the old file's permissions and owner, renamed over the old file
// once it is completely written and on disk; or, where a rename would
// split hard links or the folder takes no new file, the old file written
// over in place from content held whole in memory.
#include "io/savefile.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

#include "io/fatal.h"
#include "io/fileid.h"
#include "io/fileio.h"

namespace {

#ifdef PATH_MAX
constexpr std::size_t PATHMAX = PATH_MAX;
#else
constexpr std::size_t PATHMAX = 4096;
#endif
// Room for the suffix of the temporary file's name.
constexpr std::size_t SUFFIXMAX = 16;
constexpr unsigned TEMPTRIES = 1000;
#ifdef _WIN32
constexpr unsigned WRITE_BITS = _S_IWRITE;
#else
constexpr unsigned WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr unsigned PERMISSION_BITS = 07777;
#endif

char temppath[PATHMAX + SUFFIXMAX];

save_result
failed(save_fault what, int error)
{
	return {what, error != 0 ? error : EIO};
}

bool
is_regular(const char *path)
{
	struct stat st {};

	return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG;
}

// How a write is made: a new file or a temporary one renamed over the
// old; straight to a device, FIFO or standard output; or over the old
// file's bytes.
enum class way { replace, direct, standard, in_place };

#ifndef _WIN32
// Names under /dev and /proc, such as /dev/stdout, stand for descriptors
// of the process itself, whatever they lead to.
bool
is_descriptor_name(const char *path)
{
	return std::strncmp(path, "/dev/", 5) == 0 ||
	    std::strncmp(path, "/proc/", 6) == 0;
}
#endif

// How a write to path is made, and the file it lands in. A new file or a
// regular one is replaced; a device, a FIFO or anything else is written
// as it is.
way
choose(const char *path, const char *&to)
{
	struct stat st {};

	to = path;
	if (std::strcmp(path, "-") == 0)
		return way::standard;
#ifdef _WIN32
	if (stat(path, &st) != 0 || is_regular(path))
		return way::replace;
	return way::direct;
#else
	if (lstat(path, &st) != 0 || S_ISREG(st.st_mode))
		return way::replace;
	if (!S_ISLNK(st.st_mode))
		return way::direct;
	// A symbolic link stays a link, and the regular file it leads to is
	// the one replaced. A link that leads nowhere is written through, which
	// makes its target as the shell's > would.
	static char resolved[PATH_MAX];
	if (is_descriptor_name(path) || realpath(path, resolved) == nullptr ||
	    !is_regular(resolved))
		return way::direct;
	to = resolved;
	return way::replace;
#endif
}

// Creates a new file, failing if one of that name exists, with the
// permissions given, less the umask.
std::FILE *
create_new(const char *path, unsigned perms)
{
#ifdef _WIN32
	(void)perms;
	int fd = _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
	    _S_IREAD | _S_IWRITE);
	return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
	int fd = open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
	    static_cast<mode_t>(perms));
	if (fd < 0)
		return nullptr;
	std::FILE *fp = fdopen(fd, "wb");
	if (fp == nullptr) {
		int error = errno;
		close(fd);
		std::remove(path);
		errno = error;
	}
	return fp;
#endif
}

std::FILE *
create_temp(const char *path, unsigned perms)
{
	for (unsigned i = 0; i < TEMPTRIES; i++) {
		std::snprintf(temppath, sizeof temppath, "%s.vzpack%u", path, i);
		std::FILE *fp = create_new(temppath, perms);
		if (fp != nullptr || errno != EEXIST)
			return fp;
	}
	return nullptr;
}

// The old file's owner, group and permission bits on the new file. The
// owner is set first, since a change of owner clears the set-ID bits; where
// the process may not give the file away, it keeps the group if it may,
// and the set-ID bits are dropped, as they would belong to another user.
// Windows has no owners, and the permissions there are the read-only
// attribute, which a file written here never has.
void
keep_attributes(std::FILE *fp, const struct stat &old)
{
#ifdef _WIN32
	(void)fp;
	(void)old;
#else
	int fd = descriptor(fp);
	auto mode = static_cast<mode_t>(old.st_mode & PERMISSION_BITS);

	if (fchown(fd, old.st_uid, old.st_gid) != 0) {
		mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
		if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
			mode &= static_cast<mode_t>(~S_ISGID);
	}
	// Failing, the file keeps the owner-only permissions it was made
	// with, which gives no one more than before.
	(void)fchmod(fd, mode);
#endif
}

// The data must be on disk before the rename makes it the file.
bool
sync_fd(int fd)
{
	errno = 0;
#ifdef _WIN32
	return _commit(fd) == 0;
#else
	return fsync(fd) == 0;
#endif
}

bool
replace(const char *from, const char *to)
{
#ifdef _WIN32
	if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING |
	    MOVEFILE_WRITE_THROUGH) != 0)
		return true;
	errno = EACCES;
	return false;
#else
	return std::rename(from, to) == 0;
#endif
}

// The file being written: where it lands, and how.
struct saving {
	std::FILE *fp;
	way how;
	save_mode mode;
	char to[PATHMAX];
};

saving current;

save_result
abandon_with(save_fault what, int error)
{
	save_abandon();
	return failed(what, error);
}

bool
exists(const char *path)
{
	struct stat st {};

#ifdef _WIN32
	return stat(path, &st) == 0;
#else
	return lstat(path, &st) == 0;
#endif
}

bool
may_write(const char *path)
{
#ifdef _WIN32
	return _access(path, 2) == 0;
#else
	return access(path, W_OK) == 0;
#endif
}

// Puts the complete temporary file in place of to. A new-only file takes
// its name only if nothing has taken it meanwhile: a hard link cannot
// replace a file, and where the file system has none, the name is checked
// just before the rename.
bool
put_in_place(const char *from, const char *to, save_mode mode)
{
	if (mode != save_mode::create_new)
		return replace(from, to);
#ifdef _WIN32
	if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0)
		return true;
	errno = exists(to) ? EEXIST : EACCES;
	return false;
#else
	if (link(from, to) == 0) {
		std::remove(from);
		return true;
	}
	if (errno == EEXIST)
		return false;
	if (exists(to)) {
		errno = EEXIST;
		return false;
	}
	return replace(from, to);
#endif
}

// Why a temporary file beside the file could not be made, when writing
// over the file itself would do: the folder takes no new file, or the
// temporary's name is too long for it.
bool
folder_refuses(int error)
{
	return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

// Everything save_file and save_open check before a byte is written, and
// the file opened: for a replace, the temporary file, or nothing when the
// file is to be written in place (way::in_place, with the reason in
// error).
save_result
begin(const char *path, save_mode mode)
{
	const char *to;

	current.fp = nullptr;
	if (*path == '\0')
		return failed(save_fault::create, ENOENT);
	current.how = choose(path, to);
	current.mode = mode;
	if (current.how == way::standard) {
#ifdef _WIN32
		_setmode(_fileno(stdout), _O_BINARY);
#endif
		if (is_terminal(stdout))
			return failed(save_fault::terminal, ENOTTY);
		if (mode != save_mode::update && fileid_is_input_fd(descriptor(stdout)))
			return failed(save_fault::is_input, EEXIST);
		current.fp = stdout;
		return {save_fault::none, 0};
	}
	// The temporary file's name is the path and a short suffix.
	if (std::strlen(to) >= PATHMAX)
		return failed(save_fault::create, ENAMETOOLONG);
	if (mode != save_mode::update && fileid_is_input(to))
		return failed(save_fault::is_input, EEXIST);
	if (mode == save_mode::create_new && exists(path))
		return failed(save_fault::exists, EEXIST);
	std::memcpy(current.to, to, std::strlen(to) + 1);
	if (current.how == way::direct) {
		// Appending, so that a name such as /dev/stdout for a file the
		// shell has opened carries on where the file stands instead of
		// emptying it first; to a device or FIFO it makes no difference.
		current.fp = std::fopen(current.to, "ab");
		if (current.fp == nullptr)
			return failed(save_fault::create, errno);
		if (is_terminal(current.fp))
			return abandon_with(save_fault::terminal, ENOTTY);
		return {save_fault::none, 0};
	}
	struct stat old {};
	if (stat(current.to, &old) != 0) {
		// A new file: the permissions an ordinary new file gets.
		current.fp = create_temp(current.to, 0666);
		return current.fp == nullptr ? failed(save_fault::create, errno) :
		    save_result{save_fault::none, 0};
	}
	if ((old.st_mode & WRITE_BITS) == 0)
		return failed(save_fault::protect, EACCES);
	// A file this user may not write is not replaced behind its back,
	// however open its folder is.
	if (!may_write(current.to))
		return failed(save_fault::create, errno);
#ifndef _WIN32
	if (old.st_nlink > 1) {
		current.how = way::in_place;
		return failed(save_fault::in_place, EMLINK);
	}
#endif
	// Made for the owner alone until it has the old file's owner and
	// permissions.
	current.fp = create_temp(current.to, 0600);
	if (current.fp == nullptr) {
		int error = errno;
		if (folder_refuses(error))
			current.how = way::in_place;
		return failed(current.how == way::in_place ? save_fault::in_place :
		    save_fault::create, error);
	}
	keep_attributes(current.fp, old);
	return {save_fault::none, 0};
}

#ifdef _WIN32
using file_size = long long;
#else
using file_size = off_t;
#endif

// Writes n bytes over the file at path from its first byte, then cuts it
// to n. The room past the old end is taken first: where it cannot be had,
// nothing has been written. Past that point a failure is damage.
save_result
write_in_place(const char *path, const unsigned char *bytes, std::size_t n)
{
#ifdef _WIN32
	int fd = _open(path, _O_WRONLY | _O_BINARY);
#else
	int fd = open(path, O_WRONLY | O_CLOEXEC);
#endif
	if (fd < 0)
		return failed(save_fault::create, errno);
	struct stat st {};
	int error = fstat(fd, &st) != 0 ? errno : 0;
#ifndef _WIN32
	auto want = static_cast<file_size>(n);
	if (error == 0 && want > st.st_size) {
		int e = posix_fallocate(fd, st.st_size, want - st.st_size);
		// A file system that cannot reserve is written all the same.
		if (e != 0 && e != EINVAL && e != EOPNOTSUPP)
			error = e;
	}
#endif
	if (error != 0) {
#ifdef _WIN32
		_close(fd);
#else
		close(fd);
#endif
		return failed(save_fault::create, error);
	}
	std::size_t done = 0;
	while (error == 0 && done < n) {
		errno = 0;
#ifdef _WIN32
		std::size_t step = n - done < 0x40000000 ? n - done : 0x40000000;
		int got = _write(fd, bytes + done, static_cast<unsigned>(step));
#else
		ssize_t got = write(fd, bytes + done, n - done);
#endif
		if (got > 0)
			done += static_cast<std::size_t>(got);
		else if (errno != EINTR)
			error = errno_or_eio();
	}
#ifdef _WIN32
	if (error == 0 && _chsize_s(fd, static_cast<file_size>(n)) != 0)
		error = errno_or_eio();
#else
	if (error == 0 && ftruncate(fd, static_cast<file_size>(n)) != 0)
		error = errno_or_eio();
#endif
	if (error == 0 && !sync_fd(fd))
		error = errno_or_eio();
#ifdef _WIN32
	if (_close(fd) != 0 && error == 0)
		error = errno_or_eio();
#else
	if (close(fd) != 0 && error == 0)
		error = errno_or_eio();
#endif
	if (error != 0) {
		save_result r = failed(save_fault::write, error);
		r.damaged = true;
		return r;
	}
	return {save_fault::none, 0};
}

// Unbuffered, so that each write is a system call of its own and a
// failure is seen, with its cause, where it happens. Standard output keeps
// its buffer, which may have been used already; its flush reports a
// failure all the same.
void
unbuffer()
{
	if (current.how != way::standard)
		std::setvbuf(current.fp, nullptr, _IONBF, 0);
}

} // namespace

save_result
save_open(const char *path, save_mode mode)
{
	save_result r = begin(path, mode);

	if (r.fault == save_fault::none)
		unbuffer();
	return r;
}

save_result
save_write(const unsigned char *bytes, std::size_t n)
{
	errno = 0;
	if (n > 0 && std::fwrite(bytes, 1, n, current.fp) != n)
		return abandon_with(save_fault::write, errno_or_eio());
	return {save_fault::none, 0};
}

save_result
save_close()
{
	std::FILE *fp = current.fp;
	bool replacing = current.how == way::replace;
	// The data must be on disk before the rename makes it the file.
	bool written = std::fflush(fp) == 0 &&
	    (!replacing || sync_fd(descriptor(fp)));
	int error = written ? 0 : errno_or_eio();

	current.fp = nullptr;
	// Standard output stays open: it is the process's, and closed at exit.
	if (current.how == way::standard)
		return error != 0 ? failed(save_fault::write, error) :
		    save_result{save_fault::none, 0};
	errno = 0;
	if (std::fclose(fp) != 0 && written)
		error = errno_or_eio();
	if (error != 0) {
		if (replacing)
			std::remove(temppath);
		return failed(save_fault::write, error);
	}
	if (replacing && !put_in_place(temppath, current.to, current.mode)) {
		error = errno;
		std::remove(temppath);
		return failed(current.mode == save_mode::create_new &&
		    error == EEXIST ? save_fault::exists : save_fault::create, error);
	}
	return {save_fault::none, 0};
}

void
save_abandon()
{
	std::FILE *fp = current.fp;

	if (fp == nullptr)
		return;
	current.fp = nullptr;
	if (current.how == way::standard)
		return;
	std::fclose(fp);
	if (current.how == way::replace)
		std::remove(temppath);
}

namespace {

// A file's whole content written to where begin() puts it: in place,
// which then makes the file, or to the open output. done says whether
// that was all, the file made or a failure met; otherwise the output is
// still open, to be closed.
save_result
write_whole(const char *path, const unsigned char *bytes, std::size_t n,
    save_mode mode, bool &done)
{
	save_result r = begin(path, mode);

	done = true;
	if (r.fault == save_fault::in_place)
		return write_in_place(current.to, bytes, n);
	if (r.fault != save_fault::none)
		return r;
	unbuffer();
	r = save_write(bytes, n);
	done = r.fault != save_fault::none;
	return r;
}

} // namespace

save_result
save_file(const char *path, const unsigned char *bytes, std::size_t n,
    save_mode mode)
{
	bool done;
	save_result r = write_whole(path, bytes, n, mode, done);

	return done ? r : save_close();
}

// --- batches ---

namespace {

#ifdef __linux__
// syncfs() writes back everything of the file system that holds a file,
// and reports a failed write back since Linux 5.8.
constexpr bool SYNCS_FILE_SYSTEMS = true;
#else
constexpr bool SYNCS_FILE_SYSTEMS = false;
#endif

// The files whose names wait for the commit: at most BATCHFILES of them,
// their names together in BATCHNAMES bytes. A batch that would take more
// is committed in parts.
constexpr std::size_t BATCHFILES = 128;
constexpr std::size_t BATCHNAMES = 65536;

struct batch_file {
	std::size_t path, to, temp;	// offsets of the names in names
	save_mode mode;
	unsigned long long device;	// the file system that holds it
	int error;			// errno of its failed sync, or 0
};

struct save_batch {
	bool open;
	void (*report)(const char *path, const save_result &r);
	std::size_t count, used;
	batch_file files[BATCHFILES];
	char names[BATCHNAMES];
};

save_batch batch;

// Copies a name into the batch; the room was checked.
std::size_t
keep_name(const char *name)
{
	std::size_t at = batch.used, n = std::strlen(name) + 1;

	std::memcpy(batch.names + at, name, n);
	batch.used += n;
	return at;
}

bool
batch_has_room(const char *path)
{
	std::size_t need = std::strlen(path) + std::strlen(current.to) +
	    std::strlen(temppath) + 3;

	return batch.count < BATCHFILES && BATCHNAMES - batch.used >= need;
}

// One sync of each file system that holds a file of the batch; each file
// keeps the result for its own file system.
void
sync_batch()
{
#ifdef __linux__
	for (std::size_t i = 0; i < batch.count; i++) {
		batch_file &f = batch.files[i];
		bool synced = false;
		for (std::size_t j = 0; j < i && !synced; j++) {
			if (batch.files[j].device == f.device) {
				f.error = batch.files[j].error;
				synced = true;
			}
		}
		if (synced)
			continue;
		int fd = open(batch.names + f.temp, O_RDONLY | O_CLOEXEC);
		if (fd < 0 || syncfs(fd) != 0)
			f.error = errno_or_eio();
		if (fd >= 0)
			close(fd);
	}
#endif
}

// Gives each file of the batch its name, or reports why not.
void
name_batch()
{
	for (std::size_t i = 0; i < batch.count; i++) {
		const batch_file &f = batch.files[i];
		const char *temp = batch.names + f.temp;
		save_result r{save_fault::none, 0};
		if (f.error != 0)
			r = failed(save_fault::write, f.error);
		else if (!put_in_place(temp, batch.names + f.to, f.mode))
			r = failed(f.mode == save_mode::create_new && errno == EEXIST ?
			    save_fault::exists : save_fault::create, errno);
		if (r.fault != save_fault::none) {
			std::remove(temp);
			batch.report(batch.names + f.path, r);
		}
	}
	batch.count = 0;
	batch.used = 0;
}

void
flush_batch()
{
	sync_batch();
	name_batch();
}

// At exit, the temporary files of a batch never committed.
void
abandon_batch()
{
	for (std::size_t i = 0; i < batch.count; i++)
		std::remove(batch.names + batch.files[i].temp);
	batch.count = 0;
	batch.used = 0;
	batch.open = false;
}

} // namespace

void
save_batch_begin(void (*report)(const char *path, const save_result &r))
{
	static bool registered = false;

	if (!registered && std::atexit(abandon_batch) == 0)
		registered = true;
	batch.open = registered;
	batch.report = report;
	batch.count = 0;
	batch.used = 0;
}

save_result
save_batch_file(const char *path, const unsigned char *bytes, std::size_t n,
    save_mode mode)
{
	if (!batch.open || !SYNCS_FILE_SYSTEMS)
		return save_file(path, bytes, n, mode);
	bool done;
	save_result r = write_whole(path, bytes, n, mode, done);
	if (done)
		return r;
	if (current.how != way::replace)
		return save_close();

	// Written, and closed; the sync and the name wait for the commit.
	std::FILE *fp = current.fp;
	struct stat st {};
	current.fp = nullptr;
	errno = 0;
	int error = std::fflush(fp) != 0 || fstat(descriptor(fp), &st) != 0 ?
	    errno_or_eio() : 0;
	if (std::fclose(fp) != 0 && error == 0)
		error = errno_or_eio();
	if (error != 0) {
		std::remove(temppath);
		return failed(save_fault::write, error);
	}
	if (!batch_has_room(path))
		flush_batch();
	batch_file &f = batch.files[batch.count++];
	f.path = keep_name(path);
	f.to = keep_name(current.to);
	f.temp = keep_name(temppath);
	f.mode = mode;
	f.device = static_cast<unsigned long long>(st.st_dev);
	f.error = 0;
	return {save_fault::none, 0};
}

void
save_batch_commit()
{
	flush_batch();
	batch.open = false;
}

void
save_report(const char *path, const save_result &r)
{
	const char *reason = std::strerror(r.error);
	// An empty name shows as '', as the reader shows it.
	path = shown_path(path);

	switch (r.fault) {
	case save_fault::none:
		return;
	case save_fault::create:
		std::fprintf(stderr, "%s: %s\n", path, reason);
		return;
	case save_fault::write:
		std::fprintf(stderr, "%s: write error: %s%s\n", path, reason,
		    r.damaged ? "; the file, written in place, is damaged" : "");
		return;
	case save_fault::exists:
		std::fprintf(stderr, "%s: already exists; not overwritten\n", path);
		return;
	case save_fault::protect:
		std::fprintf(stderr, "%s: write-protected\n", path);
		return;
	case save_fault::is_input:
		std::fprintf(stderr, "%s: is also an input; not written\n", path);
		return;
	case save_fault::terminal:
		std::fprintf(stderr, "%s: is a terminal; binary output is not "
		    "written to one\n", path);
		return;
	case save_fault::in_place:
		if (r.error == EMLINK)
			std::fprintf(stderr, "%s: has more than one hard link, which "
			    "a streamed output would split; not written\n", path);
		else
			std::fprintf(stderr, "%s: no temporary file can be made "
			    "beside it (%s), and a streamed output is not written "
			    "in place; not written\n", path, reason);
		return;
	}
}

void
save_fail(const char *path, const save_result &r)
{
	save_report(path, r);
	std::exit(1);
}
