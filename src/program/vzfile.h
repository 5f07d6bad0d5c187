// The VZ program file: a 24-byte header record followed by a tokenized
// BASIC body, all multi-byte values little-endian.
#ifndef VZFILE_H
#define VZFILE_H

#include <cstddef>
#include <cstdint>

// Keyword texts indexed by token byte minus 0x80: tokens[].
#include "program/tokens.h"

// Header record, file offsets 0 to 23 in this order. It is filled from the
// raw bytes by vzfile_from_bytes(), never by copying over the struct, so the
// host's byte order and padding rules do not matter.
struct vzfile {
	std::int32_t vzf_magic;		// one of VZF_SIGNATURES in a VZ program file
	char vzf_filename[17];		// NUL-ended unless all 17 bytes are used
	std::int8_t vzf_type;		// VZF_TYPE_BASIC, VZF_TYPE_CODE or another
	std::uint8_t vzf_startaddr_l;	// load address, low byte
	std::uint8_t vzf_startaddr_h;	// load address, high byte
};

// The bytes 'V' 'Z' 'F' '0' read as a little-endian 32-bit value: the
// signature vzpack writes unless told otherwise.
constexpr std::int32_t VZF_MAGIC = 0x30465A56;
// Every signature stored files carry, each read as a little-endian 32-bit
// value: "VZF0", "VZFO", 20 20 00 00 and 20 20 0D 0A. The machine's loaders
// take all four, so a file with any of them is a VZ program file.
constexpr std::int32_t VZF_SIGNATURES[] = {
	0x30465A56, 0x4F465A56, 0x00002020, 0x0A0D2020,
};
constexpr std::size_t VZF_HEADERSIZE = 24;
constexpr std::size_t VZF_NAMEMAX = 17;
// The type byte of a BASIC program, and of machine code.
constexpr std::int8_t VZF_TYPE_BASIC = static_cast<std::int8_t>(0xF0);
constexpr std::int8_t VZF_TYPE_CODE = static_cast<std::int8_t>(0xF1);

// Size of the body buffer; longer bodies are cut here.
constexpr long VZ_DATAMAX = 40000;


inline vzfile
vzfile_from_bytes(const unsigned char raw[VZF_HEADERSIZE])
{
	vzfile vzf{};
	std::uint32_t magic = std::uint32_t{raw[0]} | std::uint32_t{raw[1]} << 8 |
	    std::uint32_t{raw[2]} << 16 | std::uint32_t{raw[3]} << 24;

	vzf.vzf_magic = static_cast<std::int32_t>(magic);
	for (std::size_t i = 0; i < sizeof vzf.vzf_filename; i++)
		vzf.vzf_filename[i] = static_cast<char>(raw[4 + i]);
	vzf.vzf_type = static_cast<std::int8_t>(raw[21]);
	vzf.vzf_startaddr_l = raw[22];
	vzf.vzf_startaddr_h = raw[23];
	return vzf;
}

// The 24 bytes of the record as they stand in the file.
inline void
vzfile_to_bytes(const vzfile &vzf, unsigned char raw[VZF_HEADERSIZE])
{
	std::uint32_t magic = static_cast<std::uint32_t>(vzf.vzf_magic);

	for (std::size_t i = 0; i < 4; i++)
		raw[i] = static_cast<unsigned char>(magic >> (8 * i) & 0xFF);
	for (std::size_t i = 0; i < sizeof vzf.vzf_filename; i++)
		raw[4 + i] = static_cast<unsigned char>(vzf.vzf_filename[i]);
	raw[21] = static_cast<unsigned char>(vzf.vzf_type);
	raw[22] = vzf.vzf_startaddr_l;
	raw[23] = vzf.vzf_startaddr_h;
}

inline bool
vzfile_is_signature(std::int32_t magic)
{
	for (std::int32_t known : VZF_SIGNATURES)
		if (magic == known)
			return true;
	return false;
}

inline bool
vzfile_is_vz(const vzfile &vzf)
{
	return vzfile_is_signature(vzf.vzf_magic);
}

inline unsigned
vzfile_startaddr(const vzfile &vzf)
{
	return vzf.vzf_startaddr_l + 256u * vzf.vzf_startaddr_h;
}

// Length of the program name: up to the first NUL, at most 17 bytes.
inline std::size_t
vzfile_namelen(const vzfile &vzf)
{
	std::size_t n = 0;

	while (n < sizeof vzf.vzf_filename && vzf.vzf_filename[n] != '\0')
		n++;
	return n;
}

#endif
