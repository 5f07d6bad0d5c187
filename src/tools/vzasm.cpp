// vzasm: assembles Z80 source, as vzdis writes it or typed in, into a VZ
// program file.
//
// The source is read whole and assembled in two passes before the output
// is touched, so a source with an error leaves the output as it was. Each
// failure is a single line on standard error, "SOURCE:LINE: reason", and
// exit status 1.
#include <cstdio>
#include <cstring>

#include "io/cli.h"
#include "io/fatal.h"
#include "io/hexdigit.h"
#include "io/loadfile.h"
#include "io/savefile.h"
#include "media/identify.h"
#include "program/packing.h"
#include "program/vzfile.h"
#include "z80/asm.h"

namespace {

// The most source read: a disassembly of the whole address space with an
// address and bytes comment on every line fits several times over.
constexpr std::size_t SOURCE_MAX = 8 << 20;

const char *const synopsis[] = {
	"[-n] [-N NAME] [-t TYPE] SOURCE OUT.vz",
	nullptr,
};
const cli_usage usage = {"vzasm", synopsis};

struct options {
	save_mode mode;
	const char *name;	// or null: from the header comment
	int type;		// or -1: from the header comment
};

char source[SOURCE_MAX + 1];
z80_asm as;
unsigned char file[VZF_HEADERSIZE + ASM_BODY_MAX];


int
type_option(const cli_options &o)
{
	const char *v = o.value;
	char given[32];

	if (std::strlen(v) == 2 && hex_digit(v[0]) >= 0 && hex_digit(v[1]) >= 0)
		return hex_digit(v[0]) * 16 + hex_digit(v[1]);
	std::snprintf(given, sizeof given, "-t %.20s", v);
	cli_fail(given, "the type is two hex digits, F0 for BASIC, F1 for machine code");
}

options
read_options(cli_options &o)
{
	options opt{save_mode::replace, nullptr, -1};
	char given[32];

	for (int c; (c = cli_next_option(o, "nN:t:")) != 0;) {
		switch (c) {
		case 'n':
			opt.mode = save_mode::create_new;
			break;
		case 'N':
			if (std::strlen(o.value) > VZF_NAMEMAX) {
				std::snprintf(given, sizeof given, "-N %.20s", o.value);
				cli_fail(given, "a name is at most 17 characters");
			}
			opt.name = o.value;
			break;
		default:
			opt.type = type_option(o);
			break;
		}
	}
	return opt;
}

// The whole source; a file of a neighbour's kind is named as what it is
// before the assembler calls its first byte an unknown instruction.
std::size_t
read_source(const char *path)
{
	long n = load_bytes(path, reinterpret_cast<unsigned char *>(source),
	    sizeof source);

	if (n > static_cast<long>(SOURCE_MAX))
		fail("%s: longer than %zu bytes\n", path, SOURCE_MAX);
	auto len = static_cast<std::size_t>(n);
	const char *refusal = identify_refusal(wanted::source,
	    reinterpret_cast<const unsigned char *>(source),
	    len < IDENTIFY_HEAD ? len : IDENTIFY_HEAD);
	if (refusal != nullptr)
		fail("%s: %s\n", path, refusal);
	return len;
}

void
assemble(const char *path, std::size_t n)
{
	if (!z80_assemble(as, source, n)) {
		if (as.error_line > 0)
			fail("%s:%ld: %s\n", path, as.error_line, as.message);
		fail("%s: %s\n", path, as.message);
	}
}

// The header: from the header comment, but for what the options give; a
// name neither gives is made from the output's file name, as vzpack makes
// it.
std::size_t
make_file(const options &opt, const char *src, const char *out)
{
	vzfile vzf = as.vzf;

	if (opt.name != nullptr) {
		std::memset(vzf.vzf_filename, 0, sizeof vzf.vzf_filename);
		std::memcpy(vzf.vzf_filename, opt.name, std::strlen(opt.name));
	} else if (!as.header.has_name) {
		std::memset(vzf.vzf_filename, 0, sizeof vzf.vzf_filename);
		pack_default_name(pack_name_source(src, out), vzf.vzf_filename);
	}
	if (opt.type >= 0)
		vzf.vzf_type = static_cast<std::int8_t>(opt.type < 0x80 ? opt.type :
		    opt.type - 0x100);
	vzfile_to_bytes(vzf, file);
	std::memcpy(file + VZF_HEADERSIZE, as.body, as.bodylen);
	return VZF_HEADERSIZE + as.bodylen;
}

// Through the one safe writer, which also takes "-" for standard output
// and refuses to write over the source.
void
write_file(const char *path, std::size_t n, save_mode mode)
{
	save_result r = save_file(path, file, n, mode);

	if (r.fault != save_fault::none)
		save_fail(path, r);
}

} // namespace

int
main(int argc, char *argv[])
{
	cli_begin(argc, argv, usage);
	cli_options o = cli_options_start(argc, argv);
	options opt = read_options(o);
	if (argc - o.index != 2)
		usage_fail();

	const char *src = argv[o.index], *out = argv[o.index + 1];
	std::size_t n = read_source(src);
	assemble(src, n);
	write_file(out, make_file(opt, src, out), opt.mode);
	return 0;
}
