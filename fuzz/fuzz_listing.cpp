// fuzz_listing: feeds arbitrary bytes, taken as a whole VZ program file,
// through the tool's header check and walk, and compares the listing with
// a plain reading of the listing rules written with printf and putc.
//
// Besides any sanitizer report, it stops on: a listing that differs from
// the reference, a walk that ends past datalen + 6, a listing longer than
// nine characters per body byte plus its fixed lines, and a reference walk
// that takes more lines than the body can hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program/listing.h"
#include "program/vzfile.h"

namespace {

// The widest listing per body byte: an empty line of five bytes lists as
// "65535 \n" and a note of up to 38 characters. The rest covers the header
// line, a line cut at the end of the body and the trailing-data note.
constexpr long MAXPERBYTE = 9;
constexpr long MAXFIXED = 256;
constexpr std::size_t OUTMAX = MAXPERBYTE * VZ_DATAMAX + MAXFIXED;

char tool_out[OUTMAX + 1];
char reference_out[OUTMAX + 1];

[[noreturn]] void
finding(const char *what)
{
	std::fprintf(stderr, "fuzz_listing: %s\n", what);
	std::abort();
}

void
reference_listing(std::FILE *fp, const vzfile &vzf, const unsigned char *data,
    long datalen)
{
	auto at = [&](long off) -> unsigned {
		return off < datalen ? data[off] : 0;
	};
	unsigned startaddr = vzf.vzf_startaddr_l + 256u * vzf.vzf_startaddr_h;
	long ptr = 0;

	std::fprintf(fp, "REM \"%.*s\" START %04X LEN %04X\n",
	    static_cast<int>(strnlen(vzf.vzf_filename, 17)), vzf.vzf_filename,
	    startaddr, static_cast<unsigned>(datalen));
	for (long lines = 0;; lines++) {
		if (lines > datalen / 5 + 1)
			finding("the walk takes more lines than the body holds");
		unsigned nextaddr = at(ptr) | at(ptr + 1) << 8;
		ptr += 2;
		if (nextaddr == 0)
			break;
		unsigned lineno = at(ptr) | at(ptr + 1) << 8;
		ptr += 2;
		std::fprintf(fp, "%d ", static_cast<int>(lineno));
		bool inquote = false;
		for (unsigned b; (b = at(ptr++)) != 0;) {
			if (b == 0x22)
				inquote = !inquote;
			if (b < 0x80)
				std::putc(static_cast<int>(b), fp);
			else if (!inquote)
				std::fputs(tokens[b - 0x80], fp);
			else if (b < 0xC0)
				std::putc(0x7E, fp);
			else if (b < 0xE0)
				std::putc(static_cast<int>(b - 0x80), fp);
			else
				std::putc(static_cast<int>(b - 0xC0), fp);
		}
		std::putc('\n', fp);
		long expected = startaddr + ptr;
		if (static_cast<long>(nextaddr) != expected)
			std::fprintf(fp, "REM nextaddr is %04x, should be %04lx\n",
			    nextaddr, static_cast<unsigned long>(expected));
	}
	if (datalen - ptr > 0)
		std::fprintf(fp, "REM plus %ld bytes of trailing data\n", datalen - ptr);
}

// Runs one lister into buf and returns the length of its listing.
template <typename Lister>
long
capture(char *buf, Lister lister)
{
	std::FILE *fp = fmemopen(buf, OUTMAX + 1, "w");
	if (fp == nullptr)
		finding("fmemopen failed");
	lister(fp);
	std::fflush(fp);
	long len = std::ftell(fp);
	std::fclose(fp);
	return len;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
	// The tool's own refusals: short header, foreign signature, no body.
	if (size < VZF_HEADERSIZE)
		return 0;
	vzfile vzf = vzfile_from_bytes(bytes);
	if (!vzfile_is_vz(vzf))
		return 0;
	std::size_t bodysize = size - VZF_HEADERSIZE;
	long datalen = static_cast<long>(bodysize < VZ_DATAMAX ? bodysize : VZ_DATAMAX);
	if (datalen == 0)
		return 0;

	// The body is read in place, so a read past datalen is a heap overflow
	// whenever the input ends there.
	const unsigned char *data = bytes + VZF_HEADERSIZE;
	long used = 0;
	long toollen = capture(tool_out, [&](std::FILE *fp) {
		walk_result r = list_program(fp, vzf, data, datalen);
		if (r.error != 0)
			finding("the listing could not be written");
		used = r.end;
	});
	long reflen = capture(reference_out, [&](std::FILE *fp) {
		reference_listing(fp, vzf, data, datalen);
	});

	if (used > datalen + 6)
		finding("the walk ended past datalen + 6");
	if (toollen > MAXPERBYTE * datalen + MAXFIXED)
		finding("the listing is longer than the body allows");
	if (toollen != reflen || std::memcmp(tool_out, reference_out,
	    static_cast<std::size_t>(toollen)) != 0)
		finding("the listing differs from the reference");
	return 0;
}
