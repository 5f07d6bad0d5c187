// vzdis: writes a program file's machine code as assembly source that
// vzasm, pasmo and z80asm assemble back into the same file.
//
// The file, the symbol file and the options are all read and checked
// before the first line is written; each failure is one line on standard
// error and exit status 1.
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "io/cli.h"
#include "io/fatal.h"
#include "io/loadfile.h"
#include "io/outblock.h"
#include "io/savefile.h"
#include "media/identify.h"
#include "z80/source.h"
#include "z80/symbols.h"

namespace {

constexpr const char *SYNOPSIS[] = {
	"[-an] [-e ADDR]... [-s SYMFILE] [-o OUT] FILE",
	nullptr,
};
constexpr cli_usage USAGE = {"vzdis", SYNOPSIS};

struct options {
	bool addresses;
	bool keep;		// -n: never over an existing OUT
	const char *symfile;
	const char *outpath;
	const char *inpath;
	unsigned entries[DIS_ENTRYMAX];
	std::size_t nentries;
};

options opt;
vzfile vzf;
// One byte more than a body may hold, so that a longer one is seen.
unsigned char data[DIS_BODYMAX + 1];
z80_symbols symbols;
char symtext[SYMFILEMAX + 1];

void
parse_options(int argc, char *argv[])
{
	cli_options o = cli_options_start(argc, argv);
	char what[16];

	for (int c; (c = cli_next_option(o, "ae:no:s:")) != 0;) {
		switch (c) {
		case 'a':
			opt.addresses = true;
			break;
		case 'n':
			opt.keep = true;
			break;
		case 'o':
			opt.outpath = o.value;
			break;
		case 's':
			opt.symfile = o.value;
			break;
		case 'e': {
			std::snprintf(what, sizeof what, "-e %.10s", o.value);
			unsigned addr;
			if (!parse_address(o.value, std::strlen(o.value), addr))
				cli_fail(what, "not an address (7B00h, 0x7B00, $7B00 or decimal)");
			if (opt.nentries == DIS_ENTRYMAX)
				cli_fail("-e", "at most 64 entry points");
			opt.entries[opt.nentries++] = addr;
			break;
		}
		default:
			usage_fail();
		}
	}
	if (o.index != argc - 1)
		usage_fail();
	if (opt.keep && opt.outpath == nullptr)
		cli_fail("-n", "only with -o");
	opt.inpath = argv[o.index];
}

void
read_symbols()
{
	symbols_builtin(symbols);
	if (opt.symfile == nullptr)
		return;
	long n = load_bytes(opt.symfile, reinterpret_cast<unsigned char *>(symtext),
	    SYMFILEMAX + 1);
	if (n > static_cast<long>(SYMFILEMAX))
		fail("%s: longer than %zu bytes\n", opt.symfile, SYMFILEMAX);
	symbols_fault fault;
	if (!symbols_read(symbols, symtext, static_cast<std::size_t>(n), fault))
		fail("%s:%ld: %s\n", opt.symfile, fault.line, fault.reason);
}

std::size_t
read_program()
{
	long n = load_program(opt.inpath, vzf, data, sizeof data,
	    program_refusal);
	std::size_t len = static_cast<std::size_t>(n);
	switch (dis_check(vzf, len)) {
	case dis_refusal::too_long:
		fail("%s: body longer than %zu bytes\n", opt.inpath, DIS_BODYMAX);
	case dis_refusal::past_ffff:
		fail("%s: body runs past FFFF\n", opt.inpath);
	case dis_refusal::none:
		break;
	}
	unsigned base = vzfile_startaddr(vzf);
	for (std::size_t i = 0; i < opt.nentries; i++)
		if (opt.entries[i] < base || opt.entries[i] >= base + len)
			fail("%s: entry point %04X outside the body, %04X to %04zX\n",
			    opt.inpath, opt.entries[i], base, base + len - 1);
	return len;
}

dis_job
make_job(std::size_t len)
{
	return dis_job{vzf, data, len, opt.entries, opt.nentries, &symbols,
		opt.addresses};
}

// Unbuffered standard output, as the listings': the source goes out in the
// writer's own blocks, and the first failed write is the one reported. In
// binary mode, so that lines end with LF on every system.
void
write_stdout(dis_job &job)
{
#ifdef _WIN32
	_setmode(_fileno(stdout), _O_BINARY);
#endif
	std::setvbuf(stdout, nullptr, _IONBF, 0);
	int error = dis_write(stdout, job);
	if (error != 0)
		fail("standard output: write error: %s\n", std::strerror(error));
}

// Through the safe writer, which never writes over the file read.
void
write_file(dis_job &job)
{
	save_result r = save_open(opt.outpath,
	    opt.keep ? save_mode::create_new : save_mode::replace);
	if (r.fault != save_fault::none)
		save_fail(opt.outpath, r);
	int error = out_finish(dis_source(out_begin_save(), job));
	if (error != 0) {
		save_abandon();
		save_fail(opt.outpath, save_result{save_fault::write, error});
	}
	r = save_close();
	if (r.fault != save_fault::none)
		save_fail(opt.outpath, r);
}

} // namespace

int
main(int argc, char *argv[])
{
	cli_begin(argc, argv, USAGE);
	parse_options(argc, argv);
	read_symbols();
	dis_job job = make_job(read_program());
	if (opt.outpath == nullptr || std::strcmp(opt.outpath, "-") == 0)
		write_stdout(job);
	else
		write_file(job);
	return 0;
}
