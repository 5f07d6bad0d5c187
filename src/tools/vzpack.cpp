// vzpack: turns a listing, vzlister's, vzunpack's or a typed one, back
// into a VZ program file.
//
// The listing is read and packed whole before the file is touched, so a
// listing that is refused leaves the file as it was. Each failure is a
// single line on standard error and exit status 1.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/fatal.h"
#include "io/fileio.h"
#include "io/loadfile.h"
#include "program/packing.h"
#include "io/savefile.h"

namespace {

constexpr std::size_t CHUNK = 16384;
constexpr std::size_t MESSAGEMAX = 80;

packer pk;
unsigned char chunk[CHUNK];

// Binary mode, so that CR LF and LF are both seen and split here, and a
// 0x1A byte is no end of the text; unbuffered, as the chunks are large.
std::FILE *
open_listing(const char *path)
{
	std::FILE *fp = open_input(path);

	std::setvbuf(fp, nullptr, _IONBF, 0);
	return fp;
}

[[noreturn]] void
fail_fault(const char *path)
{
	char message[MESSAGEMAX];

	fail("%s:%ld: %s\n", path, pk.textline,
	    pack_fault_text(pk, message, sizeof message));
}

void
pack_listing(std::FILE *fp, const char *path)
{
	long got;

	do {
		if ((got = read_fully(fp, chunk, sizeof chunk)) < 0)
			fail("%s: %s\n", path, std::strerror(errno));
		if (!pack_feed(pk, reinterpret_cast<const char *>(chunk),
		    static_cast<std::size_t>(got)))
			fail_fault(path);
	} while (got == static_cast<long>(sizeof chunk));
	if (!pack_finish(pk))
		fail_fault(path);
}

void
write_program(const char *path)
{
	save_result r = save_file(path, pk.file, pk.filelen);

	if (r.fault == save_fault::create)
		fail("%s: %s\n", path, std::strerror(r.error));
	if (r.fault == save_fault::write)
		fail("write error: %s\n", std::strerror(r.error));
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 3)
		fail("Usage: %s <listing> <vzfile>\n", argc > 0 ? argv[0] : "vzpack");

	const char *listing = argv[1], *vzpath = argv[2];
	char name[VZF_NAMEMAX];

	pack_begin(pk, name, pack_default_name(vzpath, name));
	pack_listing(open_listing(listing), listing);
	write_program(vzpath);
	return 0;
}
