// vzpack: turns a listing, vzlister's, vzunpack's or a typed one, back
// into a VZ program file.
//
// The listing is read and packed whole before the file is touched, so a
// listing that is refused leaves the file as it was. Each failure is a
// single line on standard error, naming its file, and exit status 1.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/cli.h"
#include "io/fatal.h"
#include "io/fileio.h"
#include "io/loadfile.h"
#include "io/savefile.h"
#include "media/identify.h"
#include "program/packing.h"

namespace {

constexpr std::size_t CHUNK = 16384;
constexpr std::size_t MESSAGEMAX = 80;
static_assert(IDENTIFY_HEAD <= CHUNK, "the first chunk shows the file's kind");

const char *const SYNOPSIS[] = {"[-n] LISTING VZFILE", nullptr};
const cli_usage USAGE = {"vzpack", SYNOPSIS};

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

// A program file, a disk image or audio handed over in place of the
// listing is named as what it is, before the packer calls its first byte
// a line without a number.
void
check_kind(const char *path, const unsigned char *head, std::size_t n)
{
	const char *refusal = identify_refusal(wanted::listing, head,
	    n < IDENTIFY_HEAD ? n : IDENTIFY_HEAD);

	if (refusal != nullptr)
		fail("%s: %s\n", path, refusal);
}

void
pack_listing(std::FILE *fp, const char *path)
{
	long got;
	bool first = true;

	do {
		if ((got = read_fully(fp, chunk, sizeof chunk)) < 0)
			fail("%s: %s\n", path, std::strerror(errno));
		if (first)
			check_kind(path, chunk, static_cast<std::size_t>(got));
		first = false;
		if (!pack_feed(pk, reinterpret_cast<const char *>(chunk),
		    static_cast<std::size_t>(got)))
			fail_fault(path);
	} while (got == static_cast<long>(sizeof chunk));
	if (!pack_finish(pk))
		fail_fault(path);
}

} // namespace

int
main(int argc, char *argv[])
{
	save_mode mode = save_mode::replace;

	cli_begin(argc, argv, USAGE);
	cli_options o = cli_options_start(argc, argv);
	while (cli_next_option(o, "n") == 'n')
		mode = save_mode::create_new;
	if (argc - o.index != 2)
		usage_fail();

	const char *listing = argv[o.index], *vzpath = argv[o.index + 1];
	char name[VZF_NAMEMAX];

	pack_begin(pk, name, pack_default_name(pack_name_source(listing, vzpath), name));
	pack_listing(open_listing(listing), listing);
	save_result r = save_file(vzpath, pk.file, pk.filelen, mode);
	if (r.fault != save_fault::none)
		save_fail(vzpath, r);
	return 0;
}
