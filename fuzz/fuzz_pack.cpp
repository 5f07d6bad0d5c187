// fuzz_pack: feeds arbitrary bytes, taken as the text of a listing, to the
// packer, in two pieces cut where the input says, and checks the outcome.
//
// A refusal must name a line that is in the text. A file must be one that
// vzlister lists with no note, at most 40,024 bytes, below address 0x10000;
// and for a text without braces, its listing must be the text itself,
// normalized: the header line with the real length, blank lines and notes
// gone, one blank after each line number.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "listing.h"
#include "listingtext.h"
#include "packing.h"
#include "vzfile.h"

namespace {

// The widest listing of a 40,000-byte body of one line, seven characters
// per byte, with room for the header line.
constexpr std::size_t OUTMAX = 7 * VZ_DATAMAX + 256;
const char NAME[] = "FUZZ";

packer pk;
char listed[OUTMAX + 1];

[[noreturn]] void
finding(const char *what)
{
	std::fprintf(stderr, "fuzz_pack: %s\n", what);
	std::abort();
}

long
text_lines(const char *text, std::size_t size)
{
	long lines = 0;
	for (std::size_t i = 0; i < size; i++)
		lines += text[i] == '\n';
	return lines + (size > 0 && text[size - 1] != '\n');
}

std::string
list_packed()
{
	vzfile vzf = vzfile_from_bytes(pk.file);
	long datalen = static_cast<long>(pk.filelen - VZF_HEADERSIZE);
	std::FILE *fp = fmemopen(listed, sizeof listed, "w");
	if (fp == nullptr)
		finding("fmemopen failed");
	walk_result r = list_program(fp, vzf, pk.file + VZF_HEADERSIZE, datalen);
	long len = std::ftell(fp);
	std::fclose(fp);
	if (r.error != 0 || len < 0)
		finding("the listing did not fit its buffer");
	if (r.end != datalen)
		finding("the end marker is not at the end of the file");
	return std::string(listed, static_cast<std::size_t>(len));
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
	if (size == 0)
		return 0;
	// The first byte says where the text is cut in two.
	std::size_t cut = bytes[0] % size;
	const char *text = reinterpret_cast<const char *>(bytes + 1);
	std::size_t textsize = size - 1;
	if (cut > textsize)
		cut = textsize;

	pack_begin(pk, NAME, sizeof NAME - 1);
	bool ok = pack_feed(pk, text, cut) && pack_feed(pk, text + cut, textsize - cut) &&
	    pack_finish(pk);
	if (!ok) {
		if (pk.fault == pack_fault::none)
			finding("a refusal without a fault");
		if (pk.textline < 1 || pk.textline > text_lines(text, textsize))
			finding("a refusal naming a line outside the text");
		return 0;
	}

	if (pk.filelen < VZF_HEADERSIZE + 2 || pk.filelen > VZF_HEADERSIZE + VZ_DATAMAX)
		finding("a file of impossible size");
	vzfile vzf = vzfile_from_bytes(pk.file);
	if (!vzfile_is_vz(vzf) || vzf.vzf_type != VZF_TYPE_BASIC)
		finding("a header without signature or type");
	if (vzfile_startaddr(vzf) + (pk.filelen - VZF_HEADERSIZE) > 0x10000)
		finding("a program that runs past FFFF");

	std::string listing = list_packed();
	if (listing.find("\nREM nextaddr is ") != std::string::npos ||
	    listing.find("\nREM plus ") != std::string::npos)
		finding("a file with a wrong link or trailing data");
	std::string source(text, textsize);
	if (source.find('{') == std::string::npos &&
	    listing != listingtext::normalized(source, NAME, pk.filelen - VZF_HEADERSIZE))
		finding("the listing is not the normalized text");
	return 0;
}
