// fuzz_dis: takes arbitrary bytes as a machine-code program file, any
// body at any load address, and checks that the disassembler writes its
// source (it must not crash or hang) and that the assembler makes that
// source back into the same file, header and body, byte for byte.
//
// The input: two bytes of load address (low first), one byte of choices
// (bit 0: a BASIC file's type F0 rather than F1; bit 1: addresses and
// bytes in comments; bit 2: the next two bytes are one more entry point,
// as an offset into the body), then the body. A body that would pass
// FFFF is cut there, and one longer than the 40,000 bytes vzasm writes is
// cut to that.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program/vzfile.h"
#include "z80/asm.h"
#include "z80/source.h"
#include "z80/symbols.h"

namespace {

// The widest source: a db line of one byte with its comments for every
// byte, and the header.
constexpr std::size_t OUTMAX = 96 * DIS_BODYMAX + 65536;

char source[OUTMAX + 1];
z80_symbols symbols;
z80_asm assembler;

[[noreturn]] void
finding(const char *what)
{
	std::fprintf(stderr, "fuzz_dis: %s\n", what);
	std::abort();
}

std::size_t
disassemble(dis_job &job)
{
	std::FILE *fp = fmemopen(source, OUTMAX + 1, "w");
	if (fp == nullptr)
		finding("fmemopen failed");
	if (dis_write(fp, job) != 0)
		finding("the source did not fit its buffer");
	long len = std::ftell(fp);
	std::fclose(fp);
	if (len < 0 || static_cast<std::size_t>(len) > OUTMAX)
		finding("the source did not fit its buffer");
	return static_cast<std::size_t>(len);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size < 4)
		return 0;
	unsigned load = data[0] | static_cast<unsigned>(data[1]) << 8;
	unsigned choices = data[2];
	unsigned entries[1];
	std::size_t nentries = 0, skip = 3;
	if ((choices & 4) != 0 && size >= 6) {
		entries[0] = data[3] | static_cast<unsigned>(data[4]) << 8;
		nentries = 1;
		skip = 5;
	}
	const std::uint8_t *body = data + skip;
	std::size_t len = size - skip;
	if (len > Z80_SPACE - load)
		len = Z80_SPACE - load;
	if (len > static_cast<std::size_t>(VZ_DATAMAX))
		len = static_cast<std::size_t>(VZ_DATAMAX);
	if (len == 0)
		return 0;
	if (nentries == 1)
		entries[0] = load + entries[0] % len;

	unsigned char raw[VZF_HEADERSIZE] = {'V', 'Z', 'F', '0', 'F', 'U', 'Z',
		'Z'};
	raw[21] = (choices & 1) != 0 ? 0xF0 : 0xF1;
	raw[22] = static_cast<unsigned char>(load & 0xFF);
	raw[23] = static_cast<unsigned char>(load >> 8);
	vzfile vzf = vzfile_from_bytes(raw);
	if (dis_check(vzf, len) != dis_refusal::none)
		finding("a body that fits was refused");

	symbols_builtin(symbols);
	dis_job job{vzf, body, len, entries, nentries, &symbols,
		(choices & 2) != 0};
	std::size_t n = disassemble(job);

	if (!z80_assemble(assembler, source, n)) {
		std::fprintf(stderr, "line %ld: %s\n", assembler.error_line,
		    assembler.message);
		finding("the source does not assemble");
	}
	unsigned char back[VZF_HEADERSIZE];
	vzfile_to_bytes(assembler.vzf, back);
	if (std::memcmp(back, raw, sizeof raw) != 0)
		finding("the header came back different");
	if (assembler.bodylen != len || std::memcmp(assembler.body, body, len) != 0)
		finding("the body came back different");
	return 0;
}
