// fuzz_exact: takes arbitrary bytes as a VZ program file and, whenever
// vzunpack accepts it, checks its exact listing: printable ASCII and LF
// only, no line ending in a blank, packed back by vzpack into the same bytes, and, for a file whose
// vzlister listing already packs back, is plain text and has no line that
// ends in a blank, that listing itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program/listing.h"
#include "program/packing.h"
#include "program/unpacking.h"
#include "program/vzfile.h"

namespace {

// The widest exact listing: seven characters for each body byte, the
// header line and a directive line for every line of the body.
constexpr std::size_t OUTMAX = 8 * VZ_DATAMAX + 4096;

packer pk;
char exact[OUTMAX + 1];
char listed[OUTMAX + 1];

[[noreturn]] void
finding(const char *what)
{
	std::fprintf(stderr, "fuzz_exact: %s\n", what);
	std::abort();
}

template <typename Writer>
std::size_t
capture(char *buf, Writer writer)
{
	std::FILE *fp = fmemopen(buf, OUTMAX + 1, "w");
	if (fp == nullptr)
		finding("fmemopen failed");
	if (writer(fp) != 0)
		finding("the listing did not fit its buffer");
	long len = std::ftell(fp);
	std::fclose(fp);
	if (len < 0 || static_cast<std::size_t>(len) > OUTMAX)
		finding("the listing did not fit its buffer");
	return static_cast<std::size_t>(len);
}

// Whether text packs into exactly the file bytes[0] to bytes[size - 1].
bool
packs_back(const char *text, std::size_t len, const std::uint8_t *bytes,
    std::size_t size)
{
	pack_begin(pk, "FUZZ", 4);
	return pack_feed(pk, text, len) && pack_finish(pk) && pk.filelen == size &&
	    std::memcmp(pk.file, bytes, size) == 0;
}

bool
plain_text(const char *text, std::size_t len)
{
	for (std::size_t i = 0; i < len; i++) {
		unsigned char c = static_cast<unsigned char>(text[i]);
		if (c == '\n' ? i > 0 && text[i - 1] == ' ' : c < 0x20 || c > 0x7E)
			return false;
	}
	return len > 0 && text[len - 1] == '\n';
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
	// vzunpack's refusals: no header, foreign signature, no body, a body
	// vzpack cannot write back.
	if (size <= VZF_HEADERSIZE)
		return 0;
	vzfile vzf = vzfile_from_bytes(bytes);
	long datalen = static_cast<long>(size - VZF_HEADERSIZE);
	if (!vzfile_is_vz(vzf) || unpack_check(vzf, datalen) != unpack_refusal::none)
		return 0;
	const unsigned char *data = bytes + VZF_HEADERSIZE;

	std::size_t len = capture(exact, [&](std::FILE *fp) {
		return unpack_program(fp, vzf, data, datalen);
	});
	if (!plain_text(exact, len))
		finding("the exact listing is not printable text, or a line ends in a blank");
	if (!packs_back(exact, len, bytes, size))
		finding("the exact listing does not pack back into the file");

	std::size_t listedlen = capture(listed, [&](std::FILE *fp) {
		return list_program(fp, vzf, data, datalen).error;
	});
	if (plain_text(listed, listedlen) && packs_back(listed, listedlen, bytes, size) &&
	    (listedlen != len || std::memcmp(listed, exact, len) != 0))
		finding("the exact listing differs from a listing that packs back");
	return 0;
}
