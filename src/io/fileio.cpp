// File input and output through stdio.
#include "io/fileio.h"

#include <cerrno>

long
read_fully(std::FILE *fp, unsigned char *buf, std::size_t n)
{
	std::size_t got = 0;

	while (got < n) {
		errno = 0;
		got += std::fread(buf + got, 1, n - got, fp);
		if (std::ferror(fp) != 0) {
			if (errno != EINTR)
				return -1;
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
