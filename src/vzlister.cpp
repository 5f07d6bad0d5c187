// vzlister: lists the BASIC program in a VZ program file.
//
// Every failure lies before the first line of the listing, except a failed
// write of the listing itself; each one is a single line on standard error
// and exit status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio.h"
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

// The walk gathers the listing in blocks of its own, so standard output
// needs no buffer: each block is one write, and a failure is seen, with
// its cause, by the call that made it. A full disk or a closed descriptor
// must not pass for success.
void
write_listing()
{
	std::setvbuf(stdout, nullptr, _IONBF, 0);
	walk_result r = list_program(stdout, vzf, data, datalen);
	if (r.error != 0)
		fail("write error: %s\n", std::strerror(r.error));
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
	write_listing();
	return 0;
}
