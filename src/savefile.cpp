// Writing a file whole or not at all: a temporary file in the same folder,
// renamed over the old file once it is completely written and on disk.
#include "savefile.h"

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

namespace {

#ifdef PATH_MAX
constexpr std::size_t PATHMAX = PATH_MAX;
#else
constexpr std::size_t PATHMAX = 4096;
#endif
// Room for the suffix of the temporary file's name.
constexpr std::size_t SUFFIXMAX = 16;
constexpr unsigned TEMPTRIES = 1000;

char target[PATHMAX];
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

bool
exists(const char *path)
{
	struct stat st {};

#ifdef _WIN32
	return stat(path, &st) == 0;
#else
	// A link that points nowhere is there too: writing through it makes
	// its target, as the shell's > would.
	return lstat(path, &st) == 0;
#endif
}

// The file a write to path lands in. A symbolic link is followed, so that
// the link stays and its target is the file replaced. Null when the path
// is too long.
const char *
resolve(const char *path)
{
#ifndef _WIN32
	struct stat st {};
	static char resolved[PATH_MAX];
	if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) &&
	    realpath(path, resolved) != nullptr)
		return resolved;
#endif
	std::size_t len = std::strlen(path);
	if (len >= sizeof target)
		return nullptr;
	std::memcpy(target, path, len + 1);
	return target;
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

// Unbuffered, so that the one write is a system call of its own and a
// failure is seen, with its cause, where it happens.
bool
write_all(std::FILE *fp, const unsigned char *bytes, std::size_t n)
{
	std::setvbuf(fp, nullptr, _IONBF, 0);
	errno = 0;
	return std::fwrite(bytes, 1, n, fp) == n && std::fflush(fp) == 0;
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

save_result
save_direct(const char *path, const unsigned char *bytes, std::size_t n)
{
	std::FILE *fp = std::fopen(path, "wb");

	if (fp == nullptr)
		return failed(save_fault::create, errno);
	bool written = write_all(fp, bytes, n);
	int error = errno;
	errno = 0;
	if (std::fclose(fp) != 0 && written) {
		written = false;
		error = errno;
	}
	if (!written)
		return failed(save_fault::write, error);
	return {save_fault::none, 0};
}

save_result
save_replacing(const char *path, const unsigned char *bytes, std::size_t n)
{
	std::FILE *fp = create_temp(path);

	if (fp == nullptr)
		return failed(save_fault::create, errno);
	bool written = write_all(fp, bytes, n) && sync_to_disk(fp);
	int error = errno;
	errno = 0;
	if (std::fclose(fp) != 0 && written) {
		written = false;
		error = errno;
	}
	if (!written) {
		std::remove(temppath);
		return failed(save_fault::write, error);
	}
	if (!replace(temppath, path)) {
		error = errno;
		std::remove(temppath);
		return failed(save_fault::create, error);
	}
	return {save_fault::none, 0};
}

} // namespace

save_result
save_file(const char *path, const unsigned char *bytes, std::size_t n)
{
	if (*path == '\0')
		return failed(save_fault::create, ENOENT);
	const char *to = resolve(path);
	if (to == nullptr)
		return failed(save_fault::create, ENAMETOOLONG);
	if (exists(to) && !is_regular(to))
		return save_direct(to, bytes, n);
	return save_replacing(to, bytes, n);
}
