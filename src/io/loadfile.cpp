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

// Opens path, or takes standard input for "-" where dash_is_stdin, and
// records the file as one read; null, with the text of the message after
// "PATH: " in why, when it cannot. A folder is refused here, in every tool,
// with the system's words for it: some systems open a folder and fail the
// first read, others refuse to open it with another reason.
std::FILE *
open_recorded(const char *path, bool dash_is_stdin, const char *&why)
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
	if (fp == nullptr) {
		why = std::strerror(errno);
		return nullptr;
	}
	struct stat st {};
	if (fstat(descriptor(fp), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR) {
		why = std::strerror(EISDIR);
	} else if (!fileid_record_input(fp)) {
		static char too_many[64];
		std::snprintf(too_many, sizeof too_many,
		    "more than %u files read in one run", FILEID_MAX);
		why = too_many;
	} else {
		return fp;
	}
	if (fp != stdin)
		std::fclose(fp);
	return nullptr;
}

std::FILE *
open_recorded(const char *path, bool dash_is_stdin)
{
	const char *why = nullptr;
	std::FILE *fp = open_recorded(path, dash_is_stdin, why);

	// vzlister, the one tool that reads "-" as a file of that name, keeps
	// perror's form, an empty name giving the reason alone.
	if (fp == nullptr && *path == '\0' && !dash_is_stdin)
		fail("%s\n", why);
	if (fp == nullptr)
		fail("%s: %s\n", shown_path(path), why);
	return fp;
}

unsigned char head[LOAD_HEAD];

// The header, refused unless it carries a signature; a tool that names
// other kinds of file is shown as much of the file as it needs. The
// refusal's text, or null.
const char *
header_refusal(std::FILE *fp, vzfile &vzf, load_namer namer)
{
	long got = read_fully(fp, head, VZF_HEADERSIZE);

	if (got < 0 && namer != nullptr)
		return std::strerror(errno_or_eio());
	if (got != static_cast<long>(VZF_HEADERSIZE)) {
		const char *kind = namer != nullptr && got > 0 ?
		    namer(head, static_cast<std::size_t>(got)) : nullptr;
		return kind != nullptr ? kind : "too short";
	}
	vzf = vzfile_from_bytes(head);
	if (vzfile_is_vz(vzf))
		return nullptr;
	if (namer != nullptr) {
		long more = read_fully(fp, head + VZF_HEADERSIZE,
		    sizeof head - VZF_HEADERSIZE);
		std::size_t n = VZF_HEADERSIZE +
		    (more > 0 ? static_cast<std::size_t>(more) : 0);
		const char *kind = namer(head, n);
		if (kind != nullptr)
			return kind;
	}
	return "not a VZ file";
}

// The body as the tools that name their files read it: the refusal's
// text, or null.
const char *
body_refusal(std::FILE *fp, unsigned char *data, std::size_t size,
    long &datalen)
{
	datalen = read_fully(fp, data, size);
	if (datalen < 0)
		return std::strerror(errno_or_eio());
	if (datalen == 0)
		return "no program after the header";
	return nullptr;
}

long
read_body(std::FILE *fp, const char *path, unsigned char *data,
    std::size_t size, load_namer namer)
{
	// vzlister's messages for the body name no file; they stay as they are.
	// No system error is pending at the end of the file, and not every
	// platform has a text for ENODATA, so the condition is named in the
	// same words everywhere.
	if (namer == nullptr) {
		long datalen = read_fully(fp, data, size);
		if (datalen < 0)
			fail_errno("read data");
		if (datalen == 0)
			fail("read data: %s\n", "No data available");
		return datalen;
	}
	long datalen;
	const char *why = body_refusal(fp, data, size, datalen);
	if (why != nullptr)
		fail("%s: %s\n", path, why);
	return datalen;
}

} // namespace

std::FILE *
open_input(const char *path)
{
	return open_recorded(path, true);
}

long
try_load_bytes(const char *path, unsigned char *buf, std::size_t size,
    const char *&why)
{
	std::FILE *fp = open_recorded(path, true, why);

	if (fp == nullptr)
		return -1;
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
		fail("%s: %s\n", shown_path(path), why);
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
	const char *why = header_refusal(fp, vzf, namer);
	if (why != nullptr)
		fail("%s: %s\n", path, why);
	return read_body(fp, path, data, size, namer);
}

long
try_load_program(const char *path, vzfile &vzf, unsigned char *data,
    std::size_t size, load_namer namer, const char *&why)
{
	std::FILE *fp = open_recorded(path, true, why);
	long datalen = -1;

	if (fp == nullptr)
		return -1;
	std::setvbuf(fp, nullptr, _IONBF, 0);
	why = header_refusal(fp, vzf, namer);
	if (why == nullptr)
		why = body_refusal(fp, data, size, datalen);
	if (fp != stdin)
		std::fclose(fp);
	return why == nullptr ? datalen : -1;
}
