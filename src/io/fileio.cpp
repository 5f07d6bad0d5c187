// File input and output through stdio.
#include "io/fileio.h"

#include <sys/stat.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

long
read_fully(std::FILE *fp, unsigned char *buf, std::size_t n)
{
	std::size_t got = 0;

	while (got < n) {
		// Cleared so that an EINTR seen below comes from this fread and not from an earlier call.
		errno = 0;
		got += std::fread(buf + got, 1, n - got, fp);
		if (std::ferror(fp) != 0) {
			if (errno != EINTR)
				return -1;
			// The error flag stays set until cleared, and would make the next pass fail after a
			// good read. Bytes that came before the interruption are already counted in got.
			std::clearerr(fp);
		} else if (std::feof(fp) != 0) {
			break;
		}
	}
	return static_cast<long>(got);
}

int
errno_or_eio()
{
	return errno != 0 ? errno : EIO;
}

int
descriptor(std::FILE *fp)
{
#ifdef _WIN32
	return _fileno(fp);
#else
	return fileno(fp);
#endif
}

bool
is_terminal(std::FILE *fp)
{
#ifdef _WIN32
	return _isatty(descriptor(fp)) != 0;
#else
	return isatty(descriptor(fp)) != 0;
#endif
}

const char *
shown_path(const char *path)
{
	return *path == '\0' ? "''" : path;
}

bool
is_folder(const char *path)
{
	struct stat st {};

	return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}
