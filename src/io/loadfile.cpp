// Reading input files: a VZ program file, or any file taken whole.
#include "io/loadfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "io/fatal.h"
#include "io/fileid.h"
#include "io/fileio.h"

namespace {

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
is_folder(const char *path)
{
	struct stat st {};

	return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

// Opens path, or takes standard input for "-" where dash_is_stdin, and
// records the file as one read. A folder is refused here, in every tool,
// with the system's words for it: some systems open a folder and fail the
// first read, others refuse to open it with another reason.
std::FILE *
open_recorded(const char *path, bool dash_is_stdin)
{
	std::FILE *fp;

	if (dash_is_stdin && std::strcmp(path, "-") == 0) {
#ifdef _WIN32
		_setmode(_fileno(stdin), _O_BINARY);
#endif
		fp = stdin;
	} else {
		fp = std::fopen(path, "rb");
		if (fp == nullptr && is_folder(path))
			errno = EISDIR;
	}
	if (fp == nullptr)
		fail_errno(path);
	struct stat st {};
	if (fstat(descriptor(fp), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR) {
		errno = EISDIR;
		fail_errno(path);
	}
	if (!fileid_record_input(fp))
		fail("%s: more than %u files read in one run\n", path, FILEID_MAX);
	return fp;
}

unsigned char head[LOAD_HEAD];

// The header, refused unless it carries a signature; a tool that names
// other kinds of file is shown as much of the file as it needs.
vzfile
read_header(std::FILE *fp, const char *path, load_namer namer)
{
	long got = read_fully(fp, head, VZF_HEADERSIZE);

	if (got < 0 && namer != nullptr)
		fail_errno(path);
	if (got != static_cast<long>(VZF_HEADERSIZE)) {
		const char *kind = namer != nullptr && got > 0 ?
		    namer(head, static_cast<std::size_t>(got)) : nullptr;
		fail("%s: %s\n", path, kind != nullptr ? kind : "too short");
	}
	vzfile vzf = vzfile_from_bytes(head);
	if (vzfile_is_vz(vzf))
		return vzf;
	if (namer != nullptr) {
		long more = read_fully(fp, head + VZF_HEADERSIZE,
		    sizeof head - VZF_HEADERSIZE);
		std::size_t n = VZF_HEADERSIZE +
		    (more > 0 ? static_cast<std::size_t>(more) : 0);
		const char *kind = namer(head, n);
		if (kind != nullptr)
			fail("%s: %s\n", path, kind);
	}
	fail("%s: not a VZ file\n", path);
}

long
read_body(std::FILE *fp, const char *path, unsigned char *data,
    std::size_t size, load_namer namer)
{
	long datalen = read_fully(fp, data, size);

	// vzlister's messages for the body name no file; they stay as they are.
	// No system error is pending at the end of the file, and not every
	// platform has a text for ENODATA, so the condition is named in the
	// same words everywhere.
	if (namer == nullptr) {
		if (datalen < 0)
			fail_errno("read data");
		if (datalen == 0)
			fail("read data: %s\n", "No data available");
	}
	if (datalen < 0)
		fail_errno(path);
	if (datalen == 0)
		fail("%s: no program after the header\n", path);
	return datalen;
}

} // namespace

std::FILE *
open_input(const char *path)
{
	return open_recorded(path, true);
}

long
load_bytes(const char *path, unsigned char *buf, std::size_t size)
{
	std::FILE *fp = open_recorded(path, true);

	// Unbuffered: the one large read goes straight into buf.
	std::setvbuf(fp, nullptr, _IONBF, 0);
	long n = read_fully(fp, buf, size);
	if (n < 0)
		fail_errno(path);
	if (fp != stdin)
		std::fclose(fp);
	return n;
}

long
load_program(const char *path, vzfile &vzf, unsigned char *data,
    std::size_t size, load_namer namer)
{
	// vzlister reads a file named "-" as that file, as it always has.
	std::FILE *fp = open_recorded(path, namer != nullptr);

	// Unbuffered, so the two reads go straight into the header's bytes
	// and the body.
	std::setvbuf(fp, nullptr, _IONBF, 0);
	vzf = read_header(fp, path, namer);
	return read_body(fp, path, data, size, namer);
}
