// vzlister: lists the BASIC program in a VZ program file.
//
// Every failure lies before the first line of the listing, except a failed
// write of the listing itself; each one is a single line on standard error
// and exit status 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "listing.h"
#include "vzfile.h"

namespace {

vzfile vzf;
// A static, so zero-filled before the body is read: the walk depends on
// every byte past the body reading as 0x00.
unsigned char data[VZ_DATAMAX];
long datalen;

[[noreturn]] void
fail(const char *format, const char *arg)
{
	std::fprintf(stderr, format, arg);
	std::exit(1);
}

// Reports the last system error after text, in perror's form, and ends.
[[noreturn]] void
fail_errno(const char *text)
{
	std::perror(text);
	std::exit(1);
}

// Reads until n bytes have arrived or the file ends, since a pipe or FIFO
// hands a file over in pieces. Returns the count, or -1 on a read error.
long
read_fully(std::FILE *fp, unsigned char *buf, std::size_t n)
{
	std::size_t got = 0;

	while (got < n) {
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

std::FILE *
open_program(const char *path)
{
	// Binary mode: CR, LF and 0x1A are body bytes like any other.
	std::FILE *fp = std::fopen(path, "rb");

	if (fp == nullptr)
		fail_errno(path);
	// Unbuffered, so the two reads go straight into vzf's bytes and data.
	std::setvbuf(fp, nullptr, _IONBF, 0);
	return fp;
}

void
read_header(std::FILE *fp, const char *path)
{
	unsigned char raw[VZF_HEADERSIZE];

	if (read_fully(fp, raw, sizeof raw) != static_cast<long>(sizeof raw))
		fail("%s: too short\n", path);
	vzf = vzfile_from_bytes(raw);
	if (!vzfile_is_vz(vzf))
		fail("%s: not a VZ file\n", path);
}

void
read_body(std::FILE *fp)
{
	datalen = read_fully(fp, data, sizeof data);
	if (datalen < 0)
		fail_errno("read data");
	// No system error is pending here, and not every platform has a text
	// for ENODATA, so the condition is named in the same words everywhere.
	if (datalen == 0)
		fail("read data: %s\n", "No data available");
}

// The listing is only complete once it has reached its destination: a full
// disk or a closed descriptor must not pass for success.
void
finish_output()
{
	errno = 0;
	if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
		if (errno == 0)
			errno = EIO;
		fail_errno("write error");
	}
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2)
		fail("Usage: %s <files..>\n", argc > 0 ? argv[0] : "vzlister");

	const char *path = argv[1];
	std::FILE *fp = open_program(path);

	read_header(fp, path);
	read_body(fp);
	list_program(stdout, vzf, data, datalen);
	finish_output();
	return 0;
}
