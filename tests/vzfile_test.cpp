// The header record, decoded from raw bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "vzbuild.h"
#include "program/vzfile.h"

namespace {

// Only the pointer is passed on, without a length, so raw must hold at least VZF_HEADERSIZE bytes.
vzfile
decode(const vzbuild::bytes &raw)
{
	return vzfile_from_bytes(raw.data());
}

// All four bytes count, in file order: 20 20 0D 0A passes, while its swapped pair 20 20 0A 0D does
// not.
TEST(VzfileHeader, SignaturesStoredFilesCarry)
{
	struct {
		unsigned char b[4];
		bool vz;
	} cases[] = {
		{{'V', 'Z', 'F', '0'}, true},
		{{'V', 'Z', 'F', 'O'}, true},
		{{0x20, 0x20, 0x00, 0x00}, true},
		{{0x20, 0x20, 0x0D, 0x0A}, true},
		{{'0', 'F', 'Z', 'V'}, false},	// the other byte order
		{{'O', 'F', 'Z', 'V'}, false},
		{{0x00, 0x00, 0x20, 0x20}, false},
		{{0x0A, 0x0D, 0x20, 0x20}, false},
		{{0x20, 0x20, 0x0A, 0x0D}, false},
		{{0x20, 0x20, 0x00, 0x01}, false},
		{{'V', 'Z', 'F', '1'}, false},
		{{'v', 'z', 'f', '0'}, false},
		{{0, 0, 0, 0}, false},
		{{0xFF, 0xFF, 0xFF, 0xFF}, false},
	};
	for (const auto &c : cases) {
		vzbuild::bytes raw = vzbuild::header("X", 0);
		std::copy(c.b, c.b + 4, raw.begin());
		EXPECT_EQ(vzfile_is_vz(decode(raw)), c.vz)
		    << std::string(c.b, c.b + 4);
	}
	// The magic is read low byte first: 'V' (56) is the lowest byte and '0' (30) the highest.
	EXPECT_EQ(decode(vzbuild::header("X", 0)).vzf_magic, 0x30465A56);
}

TEST(VzfileHeader, AnyTypeByteIsAccepted)
{
	for (unsigned type : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xF0u, 0xFFu}) {
		vzfile vzf = decode(vzbuild::header("X", 0, type));
		EXPECT_TRUE(vzfile_is_vz(vzf));
		// Without the cast, a signed char holding 0xFF would widen to 0xFFFFFFFF and differ from
		// type.
		EXPECT_EQ(static_cast<unsigned char>(vzf.vzf_type), type);
	}
}

TEST(VzfileHeader, LoadAddressIsLowByteFirst)
{
	for (unsigned addr : {0x0000u, 0x00FFu, 0x7AE9u, 0xFF00u, 0xFFFFu}) {
		vzfile vzf = decode(vzbuild::header("X", addr));
		EXPECT_EQ(vzfile_startaddr(vzf), addr);
	}
	// Setting the bytes by hand keeps header() out of the check: a byte order that it and the
	// decoder both had wrong would still pass the loop above.
	vzbuild::bytes raw = vzbuild::header("X", 0);
	raw[22] = 0x34;
	raw[23] = 0x12;
	EXPECT_EQ(vzfile_startaddr(decode(raw)), 0x1234u);
}

// The name fills bytes 4 to 20. Bytes after the first NUL don't count, and a name of 17 characters
// has no NUL at all, so its length must come from the field's size.
TEST(VzfileHeader, NameEndsAtFirstNulOrFieldEnd)
{
	struct {
		const char *field;	// 17 bytes
		std::size_t len;
	} cases[] = {
		{"HELLO\0XXXXXXXXXXX", 5},
		{"\0HELLO\0\0\0\0\0\0\0\0\0\0\0", 0},
		{"ABCDEFGHIJKLMNOPQ", 17},
		{"ABCDEFGHIJKLMNOP\0", 16},
	};
	for (const auto &c : cases) {
		vzbuild::bytes raw = vzbuild::header("", 0);
		// Copies by count, because a string copy would stop at the NULs inside the field.
		std::copy(c.field, c.field + 17, raw.begin() + 4);
		vzfile vzf = decode(raw);
		EXPECT_EQ(vzfile_namelen(vzf), c.len) << c.field;
		EXPECT_EQ(std::string(vzf.vzf_filename, vzfile_namelen(vzf)),
		    std::string(c.field, c.len));
	}
}

// Encoding gives back the very bytes that were decoded, on any host.
TEST(VzfileHeader, EncodesTheBytesItDecoded)
{
	for (unsigned start : {0x0000u, 0x7AE9u, 0xFFFFu}) {
		// A name without a NUL and a type with its high bit set leave no slack in the record.
		vzbuild::bytes raw = vzbuild::header("ABCDEFGHIJKLMNOPQ", start, 0x80);
		// Left uninitialised, so the comparison relies on the encoder writing every header byte.
		unsigned char again[VZF_HEADERSIZE];
		vzfile_to_bytes(decode(raw), again);
		EXPECT_EQ(vzbuild::bytes(again, again + VZF_HEADERSIZE), raw);
	}
}

// The in-process tests of a cross build run on the byte order they were
// built for, so a pass there is a pass on that kind of host.
TEST(Host, ByteOrder)
{
	const std::uint16_t one = 1;
	unsigned char first;
	// The byte at the lowest address is 1 on a little-endian host and 0 on a big-endian one.
	std::memcpy(&first, &one, 1);
#ifdef VZ_TEST_BIG_ENDIAN
	EXPECT_EQ(first, 0) << "built for a big-endian host, running little-endian";
#else
	RecordProperty("byte_order", first == 1 ? "little-endian" : "big-endian");
#endif
}

TEST(VzfileHeader, RecordHasTheFileLayoutSize)
{
	// Signature 4, name 17, type 1 and address 2 make 24 bytes, so the compiler may add no
	// padding.
	EXPECT_EQ(sizeof(vzfile), VZF_HEADERSIZE);
	EXPECT_EQ(VZ_DATAMAX, 40000);
}

} // namespace
