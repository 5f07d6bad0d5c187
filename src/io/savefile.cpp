// Writing a file whole or not at all: a temporary file in the same folder,
// renamed over the old file once it is completely written and on disk.
#include "io/savefile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <unistd.h>
#endif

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

enum class way { replace, direct };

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
// permissions that an ordinary new file gets (0666 less the umask).
std::FILE *
create_new(const char *path)
{
#ifdef _WIN32
	int fd = _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
	    _S_IREAD | _S_IWRITE);
	return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
	return std::fopen(path, "wbx");
#endif
}

std::FILE *
create_temp(const char *path)
{
	for (unsigned i = 0; i < TEMPTRIES; i++) {
		std::snprintf(temppath, sizeof temppath, "%s.vzpack%u", path, i);
		std::FILE *fp = create_new(temppath);
		if (fp != nullptr || errno != EEXIST)
			return fp;
	}
	return nullptr;
}

// The data must be on disk before the rename makes it the file.
bool
sync_to_disk(std::FILE *fp)
{
	errno = 0;
#ifdef _WIN32
	return _commit(_fileno(fp)) == 0;
#else
	return fsync(fileno(fp)) == 0;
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

// Puts the complete temporary file in place of to. A new-only file takes
// its name only if nothing has taken it meanwhile: a hard link cannot
// replace a file, and where the file system has none, the name is checked
// just before the rename.
bool
put_in_place(const char *from, const char *to, save_mode mode)
{
	if (mode == save_mode::replace)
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

} // namespace

save_result
save_open(const char *path, save_mode mode)
{
	const char *to;

	if (*path == '\0')
		return failed(save_fault::create, ENOENT);
	current.how = choose(path, to);
	current.mode = mode;
	// The temporary file's name is the path and a short suffix.
	if (std::strlen(to) >= PATHMAX)
		return failed(save_fault::create, ENAMETOOLONG);
	if (mode == save_mode::create_new && exists(path))
		return failed(save_fault::create, EEXIST);
	std::memcpy(current.to, to, std::strlen(to) + 1);
	// Appending, so that a name such as /dev/stdout for a file the shell
	// has opened carries on where the file stands instead of emptying it
	// first; to a device or FIFO it makes no difference.
	if (current.how == way::direct)
		current.fp = std::fopen(current.to, "ab");
	else
		current.fp = create_temp(current.to);
	if (current.fp == nullptr)
		return failed(save_fault::create, errno);
	// Unbuffered, so that each write is a system call of its own and a
	// failure is seen, with its cause, where it happens.
	std::setvbuf(current.fp, nullptr, _IONBF, 0);
	return {save_fault::none, 0};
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
	bool written = std::fflush(fp) == 0 && (!replacing || sync_to_disk(fp));
	int error = written ? 0 : errno_or_eio();

	errno = 0;
	if (std::fclose(fp) != 0 && written)
		error = errno_or_eio();
	current.fp = nullptr;
	if (error != 0) {
		if (replacing)
			std::remove(temppath);
		return failed(save_fault::write, error);
	}
	if (replacing && !put_in_place(temppath, current.to, current.mode)) {
		error = errno;
		std::remove(temppath);
		return failed(save_fault::create, error);
	}
	return {save_fault::none, 0};
}

void
save_abandon()
{
	if (current.fp == nullptr)
		return;
	std::fclose(current.fp);
	current.fp = nullptr;
	if (current.how == way::replace)
		std::remove(temppath);
}

save_result
save_file(const char *path, const unsigned char *bytes, std::size_t n,
    save_mode mode)
{
	save_result r = save_open(path, mode);

	if (r.fault == save_fault::none)
		r = save_write(bytes, n);
	if (r.fault == save_fault::none)
		r = save_close();
	return r;
}
