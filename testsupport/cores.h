// The cores run in-process on strings and byte vectors: a file listed as
// vzlister or vzunpack lists it, and a text packed as vzpack packs it. For the
// tests, the fuzzing seeds and the benchmarks.
#ifndef CORES_H
#define CORES_H

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "program/listing.h"
#include "program/packing.h"
#include "program/unpacking.h"
#include "vzbuild.h"

namespace cores {

using vzbuild::bytes;

// A listing, and the errno of its first failed write (0 when none).
struct listed {
	std::string text;
	int error;
};

// What write(fp) writes to a scratch file, and the errno it returns.
template <typename Writer>
inline listed
capture(Writer write)
{
	std::FILE *fp = std::tmpfile();
	if (fp == nullptr)
		return {"", errno};
	int error = write(fp);
	std::rewind(fp);

	std::string text;
	for (int c; (c = std::getc(fp)) != EOF;)
		text += static_cast<char>(c);
	std::fclose(fp);
	return {text, error};
}

inline listed
list(const vzfile &vzf, const unsigned char *data, long datalen)
{
	return capture([&](std::FILE *fp) {
		return list_program(fp, vzf, data, datalen).error;
	});
}

// The listing of a whole file: header, then at most 40,000 body bytes, as
// vzlister reads them.
inline listed
list_file(const bytes &file)
{
	if (file.size() < VZF_HEADERSIZE)
		return {"", EINVAL};
	std::size_t len = std::min(file.size() - VZF_HEADERSIZE,
	    static_cast<std::size_t>(VZ_DATAMAX));
	return list(vzfile_from_bytes(file.data()), file.data() + VZF_HEADERSIZE,
	    static_cast<long>(len));
}

// The exact listing of a whole file, as vzunpack writes it; a file it
// refuses gives the empty text and error EINVAL.
inline listed
unpack_file(const bytes &file)
{
	if (file.size() <= VZF_HEADERSIZE)
		return {"", EINVAL};
	vzfile vzf = vzfile_from_bytes(file.data());
	long datalen = static_cast<long>(file.size() - VZF_HEADERSIZE);
	if (!vzfile_is_vz(vzf) || unpack_check(vzf, datalen) != unpack_refusal::none)
		return {"", EINVAL};
	return capture([&](std::FILE *fp) {
		return unpack_program(fp, vzf, file.data() + VZF_HEADERSIZE, datalen);
	});
}

// A packed text: the file, or the fault as "N: what is wrong".
struct packed {
	bytes file;
	std::string fault;
};

// Packs text fed in pieces of the given size (0: all at once).
inline packed
pack(const std::string &text, const std::string &name = "PROG",
    std::size_t piece = 0)
{
	static std::unique_ptr<packer> pk(new packer);
	std::size_t step = piece == 0 ? text.size() : piece;
	bool ok = true;

	pack_begin(*pk, name.data(), name.size());
	for (std::size_t at = 0; ok && at < text.size(); at += step)
		ok = pack_feed(*pk, text.data() + at, std::min(step, text.size() - at));
	if (ok && pack_finish(*pk))
		return {bytes(pk->file, pk->file + pk->filelen), ""};
	char message[80];
	return {{}, std::to_string(pk->textline) + ": " +
	    pack_fault_text(*pk, message, sizeof message)};
}

// A listing line "NUMBER TEXT" as a stored line, tokenized by the packer,
// for bodies that are then laid out by the fixture helper. An exception
// names a fault.
inline vzbuild::line
line(const std::string &source)
{
	packed p = pack("REM \"\" START 0\n" + source);
	if (!p.fault.empty())
		throw std::invalid_argument(source + ": " + p.fault);
	// Link word and number in front, NUL and end marker behind.
	auto text = p.file.begin() + VZF_HEADERSIZE;
	return {text[2] + 256u * text[3], bytes(text + 4, p.file.end() - 3)};
}

} // namespace cores

#endif
