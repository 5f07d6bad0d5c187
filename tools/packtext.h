// BASIC text turned into a VZ program file in-process by the packer, for
// the fuzzing seeds, the benchmarks and the tests that need a typed
// program rather than one built byte by byte.
#ifndef PACKTEXT_H
#define PACKTEXT_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "packing.h"
#include "vzbuild.h"

namespace packtext {

// The whole file for text, or an exception naming the fault.
inline std::vector<unsigned char>
pack(const std::string &text, const std::string &name = "PROGRAM")
{
	static std::unique_ptr<packer> pk(new packer);

	pack_begin(*pk, name.data(), name.size());
	if (!pack_feed(*pk, text.data(), text.size()) || !pack_finish(*pk)) {
		char message[80];
		throw std::invalid_argument("line " + std::to_string(pk->textline) +
		    ": " + pack_fault_text(*pk, message, sizeof message));
	}
	return std::vector<unsigned char>(pk->file, pk->file + pk->filelen);
}

// The body alone, the 24-byte header taken off.
inline std::vector<unsigned char>
pack_body(const std::string &text)
{
	std::vector<unsigned char> file = pack(text);
	return std::vector<unsigned char>(file.begin() + VZF_HEADERSIZE, file.end());
}

// A listing line "NUMBER TEXT" as a stored line, tokenized by the packer,
// for bodies that are then laid out by the fixture helper.
inline vzbuild::line
line(const std::string &source)
{
	std::vector<unsigned char> body = pack_body("REM \"\" START 0\n" + source);
	const std::size_t head = 4, tail = 3;	// link and number; NUL, end marker
	return {body[2] + 256u * body[3],
	    vzbuild::bytes(body.begin() + head, body.end() - tail)};
}

} // namespace packtext

#endif
