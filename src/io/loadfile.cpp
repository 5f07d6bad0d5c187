// Reading a VZ program file.
#include "io/loadfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "io/fatal.h"
#include "io/fileio.h"

namespace {

// A program file is always the file of that name, "-" included.
std::FILE *
open_program(const char *path)
{
	// Binary mode: CR, LF and 0x1A are body bytes like any other.
	std::FILE *fp = std::fopen(path, "rb");

	if (fp == nullptr)
		fail_errno(path);
	// Unbuffered, so the two reads go straight into the header's bytes
	// and the body.
	std::setvbuf(fp, nullptr, _IONBF, 0);
	return fp;
}

vzfile
read_header(std::FILE *fp, const char *path)
{
	unsigned char raw[VZF_HEADERSIZE];

	if (read_fully(fp, raw, sizeof raw) != static_cast<long>(sizeof raw))
		fail("%s: too short\n", path);
	vzfile vzf = vzfile_from_bytes(raw);
	if (!vzfile_is_vz(vzf))
		fail("%s: not a VZ file\n", path);
	return vzf;
}

long
read_body(std::FILE *fp, unsigned char *data, std::size_t size)
{
	long datalen = read_fully(fp, data, size);

	if (datalen < 0)
		fail_errno("read data");
	// No system error is pending here, and not every platform has a text
	// for ENODATA, so the condition is named in the same words everywhere.
	if (datalen == 0)
		fail("read data: %s\n", "No data available");
	return datalen;
}

} // namespace

std::FILE *
open_input(const char *path)
{
	if (std::strcmp(path, "-") == 0) {
#ifdef _WIN32
		_setmode(_fileno(stdin), _O_BINARY);
#endif
		return stdin;
	}
	std::FILE *fp = std::fopen(path, "rb");
	if (fp == nullptr)
		fail_errno(path);
	return fp;
}

long
try_load_bytes(const char *path, unsigned char *buf, std::size_t size,
    const char *&why)
{
	bool is_stdin = std::strcmp(path, "-") == 0;
	std::FILE *fp = is_stdin ? open_input(path) : std::fopen(path, "rb");

	if (fp == nullptr) {
		why = std::strerror(errno);
		return -1;
	}
	// Unbuffered: the one large read goes straight into buf.
	std::setvbuf(fp, nullptr, _IONBF, 0);
	long n = read_fully(fp, buf, size);
	if (n < 0)
		why = std::strerror(errno_or_eio());
	if (fp != stdin)
		std::fclose(fp);
	return n;
}

long
load_bytes(const char *path, unsigned char *buf, std::size_t size)
{
	const char *why = nullptr;
	long n = try_load_bytes(path, buf, size, why);

	if (n < 0)
		fail("%s: %s\n", path, why);
	return n;
}

long
try_load_program(const char *path, vzfile &vzf, unsigned char *data,
    std::size_t size, const char *&why)
{
	// Binary mode: CR, LF and 0x1A are body bytes like any other.
	std::FILE *fp = std::fopen(path, "rb");
	unsigned char raw[VZF_HEADERSIZE];
	long datalen = -1;

	if (fp == nullptr) {
		why = std::strerror(errno);
		return -1;
	}
	// Unbuffered, so the two reads go straight into the header's bytes
	// and the body.
	std::setvbuf(fp, nullptr, _IONBF, 0);
	if (read_fully(fp, raw, sizeof raw) != static_cast<long>(sizeof raw)) {
		why = "too short";
	} else if (!vzfile_is_vz(vzf = vzfile_from_bytes(raw))) {
		why = "not a VZ file";
	} else if ((datalen = read_fully(fp, data, size)) < 0) {
		why = std::strerror(errno_or_eio());
	} else if (datalen == 0) {
		// No system error is pending here, and not every platform has
		// a text for ENODATA, so it is named in the same words
		// everywhere.
		why = "No data available";
		datalen = -1;
	}
	std::fclose(fp);
	return datalen;
}

long
load_program(const char *path, vzfile &vzf, unsigned char *data,
    std::size_t size)
{
	std::FILE *fp = open_program(path);

	vzf = read_header(fp, path);
	return read_body(fp, data, size);
}
