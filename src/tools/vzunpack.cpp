// vzunpack: writes the exact listing of a VZ program file, the text that
// vzpack turns back into the same file.
//
// It reads and refuses files as vzlister does, and also refuses a file
// vzpack could not write back; every refusal comes before the first line of
// the listing, a single line on standard error and exit status 1.
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "io/cli.h"
#include "io/fatal.h"
#include "io/loadfile.h"
#include "media/identify.h"
#include "program/unpacking.h"
#include "program/vzfile.h"

namespace {

const char *const SYNOPSIS[] = {"VZFILE", nullptr};
const cli_usage USAGE = {"vzunpack", SYNOPSIS};

vzfile vzf;
// One byte more than a body may hold, so that a longer one is seen.
unsigned char data[VZ_DATAMAX + 1];
long datalen;

void
check_fits(const char *path)
{
	switch (unpack_check(vzf, datalen)) {
	case unpack_refusal::too_long:
		fail("%s: body longer than 40000 bytes\n", path);
	case unpack_refusal::past_ffff:
		fail("%s: body runs past FFFF\n", path);
	case unpack_refusal::none:
		break;
	}
}

// Unbuffered standard output, as vzlister's: the listing goes out in the
// writer's own blocks, and the first failed write is the one reported. In
// binary mode, so that the text ends its lines with LF on every system,
// as vzpack and every editor take it.
void
write_listing()
{
#ifdef _WIN32
	_setmode(_fileno(stdout), _O_BINARY);
#endif
	std::setvbuf(stdout, nullptr, _IONBF, 0);
	int error = unpack_program(stdout, vzf, data, datalen);
	if (error != 0)
		fail("standard output: write error: %s\n", std::strerror(error));
}

} // namespace

int
main(int argc, char *argv[])
{
	cli_begin(argc, argv, USAGE);
	cli_options o = cli_options_start(argc, argv);
	cli_next_option(o, "");
	if (argc - o.index != 1)
		usage_fail();

	const char *path = argv[o.index];

	datalen = load_program(path, vzf, data, sizeof data, program_refusal);
	check_fits(path);
	write_listing();
	return 0;
}
