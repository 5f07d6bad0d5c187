// fuzz_pack: feeds arbitrary bytes, taken as the text of a listing, to the
// packer, in two pieces cut where the input says, and checks the outcome.
//
// A refusal must name a line that is in the text. A file must be at most
// 40,024 bytes, with a known signature, below address 0x10000; and for
// typed text, without braces, the comment mark or the exact listing's
// directives, one that vzlister lists with no note, as the text itself,
// normalized: the header line with the real length, blank lines and notes
// gone, one blank after each line number.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program/listing.h"
#include "listingtext.h"
#include "program/packing.h"
#include "program/vzfile.h"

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

// Braces, the comment mark, the header's TYPE and SIGN, and the directive
// lines: what vzlister's listing of the file does not show as typed.
bool
uses_exact_forms(const std::string &source)
{
	const char *forms[] = {"{", "'", " TYPE ", " SIGN ", "REM PAD", "REM ANY ORDER",
	    "REM LINK", "REM BYTES"};
	for (const char *f : forms)
		if (source.find(f) != std::string::npos)
			return true;
	return false;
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

	if (pk.filelen < VZF_HEADERSIZE + 1 || pk.filelen > VZF_HEADERSIZE + VZ_DATAMAX)
		finding("a file of impossible size");
	vzfile vzf = vzfile_from_bytes(pk.file);
	if (!vzfile_is_vz(vzf))
		finding("a header without a known signature");
	if (vzfile_startaddr(vzf) + (pk.filelen - VZF_HEADERSIZE) > 0x10000)
		finding("a program that runs past FFFF");

	// The exact listing's forms say what the file holds; a text without
	// them is typed text, which makes a plain program with right links.
	std::string source(text, textsize);
	if (uses_exact_forms(source))
		return 0;
	if (vzf.vzf_magic != VZF_MAGIC || vzf.vzf_type != VZF_TYPE_BASIC)
		finding("typed text without the signature VZF0 or the BASIC type");
	std::string listing = list_packed();
	if (listing.find("\nREM nextaddr is ") != std::string::npos ||
	    listing.find("\nREM plus ") != std::string::npos)
		finding("a file with a wrong link or trailing data");
	if (listing != listingtext::normalized(source, NAME, pk.filelen - VZF_HEADERSIZE))
		finding("the listing is not the normalized text");
	return 0;
}