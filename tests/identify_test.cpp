// What a file is, from its first bytes, and the refusals built on it: each
// kind made by our own writers (or its magic number written out), each
// seen as itself and refused by the tools that read another kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diskbuild.h"
#include "media/disk/disk.h"
#include "media/identify.h"
#include "media/tape/tape.h"
#include "media/tape/wav.h"
#include "tapeaudio.h"
#include "vzbuild.h"

namespace {

using bytes = std::vector<unsigned char>;
using vzbuild::cat;

// The bytes are those of the std::string's own size, with no NUL added at the end. Zeros inside s
// survive when s was built with an explicit length, as the signature 20 20 00 00 is below; a bare
// literal ends at its first zero.
bytes
text(const std::string &s)
{
	return bytes(s.begin(), s.end());
}

// A magic number, then bytes that are not text.
bytes
magic(const std::string &s, std::size_t pad = 16)
{
	bytes b = text(s);
	// Only the tail is filled, so the magic number stays at offset 0: "fLaC" with the default pad
	// gives 20 bytes, the last 16 of them 01h.
	b.resize(b.size() + pad, 0x01);
	return b;
}

bytes
wav()
{
	unsigned char h[WAV_HEADERSIZE];
	wav_header(h, 44100, 16, 1, 100);
	bytes b(h, h + sizeof h);
	// 100 samples of 16 bits on one channel take 200 bytes, so the silence added here matches the
	// header.
	b.resize(b.size() + 200, 0);
	return b;
}

// Everything but the layout keeps its default, so the disk cases differ from one another in their
// sector layout alone.
bytes
disk_of(diskbuild::layout form)
{
	diskbuild::disk d;
	d.form = form;
	return diskbuild::image(d);
}

bytes
cas()
{
	return tapeaudio::recording("HELLO", {1, 2, 3});
}

// A head with a short run of junk before the recording.
bytes
cas_after_junk()
{
	bytes b = {0x12, 0x34, 0x80};
	bytes r = cas();
	// Skips all but the last byte of the recording's leader. The head is then far short of the
	// sixteen leader bytes that are enough by themselves, and has to be known by the sync and type
	// bytes that follow.
	b.insert(b.end(), r.begin() + TAPE_LEADER_LEN - 1, r.end());
	return b;
}

bytes
vz()
{
	// The address is given twice because the body's link words are worked out from it; the two
	// must agree for the file to be consistent.
	return vzbuild::file("HELLO", 0x7AE9, vzbuild::body(0x7AE9, {{10, {0x81}}}));
}

bytes
first(const bytes &b, std::size_t n)
{
	// The min keeps the end iterator within b: asking for 24 bytes of a shorter file gives the
	// whole of it.
	return bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size())));
}

// The head is passed to identify whole, so its size is part of the case: a truncated file is a
// shorter head.
struct kind_case {
	const char *what;
	bytes head;
	file_kind kind;
};

TEST(Identify, EachKindFromItsFirstBytes)
{
	// The form type stands at offset 8, after the RIFF tag and the size. Four bytes are
	// overwritten in place, without a NUL, so the rest of the header stays as the writer made it.
	bytes wavx = wav();
	std::memcpy(wavx.data() + 8, "WAVX", 4);
	bytes rifx = wav();
	std::memcpy(rifx.data(), "RIFX", 4);
	bytes rf64 = wav();
	std::memcpy(rf64.data(), "RF64", 4);
	// Many rows are pairs on either side of a rule: fifteen leader bytes against sixteen, or two
	// blanks before CR LF against two blanks before two zeros. The MPEG rows change one field of
	// FF FB 90 at a time. In the second byte, FBh has layer bits 01, layer III; F9h has 00,
	// reserved; FEh has 11, layer I; EBh has version bits 01, reserved. In the third, the high
	// four bits are the bit rate, so E0h passes and F0h does not, and 9Ch has sample rate bits 11,
	// reserved.
	const kind_case cases[] = {
		{"nothing", {}, file_kind::empty},
		{"a listing", text("10 PRINT \"HI\"\r\n20 GOTO 10\n"), file_kind::text},
		{"a listing with two blanks and CR LF first",
		    text("  \r\n10 PRINT\n"), file_kind::text},
		{"a listing after a control byte", cat({0x01}, text("10 PRINT\n")),
		    file_kind::unknown},
		{"a program file", vz(), file_kind::vz_program},
		{"a program file's header alone", first(vz(), 24),
		    file_kind::vz_program},
		{"signature 20 20 00 00", magic(std::string("  \0\0", 4)),
		    file_kind::vz_program},
		{"a padded image", disk_of(diskbuild::layout::padded),
		    file_kind::disk_image},
		{"a plain image", disk_of(diskbuild::layout::plain),
		    file_kind::disk_image},
		{"155-byte sectors", disk_of(diskbuild::layout::long_gap1),
		    file_kind::disk_image},
		{"a short GAP1", disk_of(diskbuild::layout::short_gap1),
		    file_kind::disk_image},
		{"an image's first 24 bytes",
		    first(disk_of(diskbuild::layout::padded), 24), file_kind::disk_image},
		{"a .cas", cas(), file_kind::cas_stream},
		{"a .cas's first 24 bytes", first(cas(), 24), file_kind::cas_stream},
		{"a .cas with junk first", cas_after_junk(), file_kind::cas_stream},
		{"fifteen leader bytes and no more", bytes(15, TAPE_LEADER),
		    file_kind::unknown},
		{"sixteen leader bytes and no more", bytes(16, TAPE_LEADER),
		    file_kind::cas_stream},
		{"junk, a leader byte, three sync bytes and a type byte",
		    {0x12, 0x34, 0x80, 0xFE, 0xFE, 0xFE, 0xF0, 0x01}, file_kind::unknown},
		{"a WAV file", wav(), file_kind::wav},
		{"a WAV file's first 12 bytes", first(wav(), 12), file_kind::wav},
		{"RIFF with form WAVX", wavx, file_kind::riff_other},
		{"RIFX", rifx, file_kind::wav_rifx},
		{"RF64", rf64, file_kind::wav_rf64},
		{"RIFF AVI", magic("RIFF\x10\0\0\0AVI LIST"), file_kind::riff_other},
		{"RIFX of another form", magic("RIFX\x10\0\0\0AVI LIST"),
		    file_kind::riff_other},
		{"RIF and another byte", magic("RIFZ\x10\0\0\0AVI LIST"),
		    file_kind::unknown},
		{"FLAC", magic("fLaC"), file_kind::flac},
		{"AIFF", magic(std::string("FORM\0\0\0\x10" "AIFF", 12)), file_kind::aiff},
		{"AIFC", magic(std::string("FORM\0\0\0\x10" "AIFC", 12)), file_kind::aiff},
		{"Ogg", magic("OggS"), file_kind::ogg},
		{"MP3 with a tag", magic("ID3\x04"), file_kind::mp3},
		{"MP3 frame", {0xFF, 0xFB, 0x90, 0x64, 0x00}, file_kind::mp3},
		{"reserved MPEG layer", {0xFF, 0xF9, 0x90, 0x64, 0x00},
		    file_kind::unknown},
		{"MPEG-2 layer III", {0xFF, 0xF3, 0x90, 0x64, 0x00}, file_kind::mp3},
		{"UTF-16 text, not layer I", {0xFF, 0xFE, '1', 0, '0', 0},
		    file_kind::unknown},
		{"reserved MPEG version", {0xFF, 0xEB, 0x90, 0x64, 0x00},
		    file_kind::unknown},
		{"an MP3 frame's header alone", {0xFF, 0xFB, 0x90}, file_kind::mp3},
		{"the highest MPEG bit rate", {0xFF, 0xFB, 0xE0}, file_kind::mp3},
		{"a reserved MPEG bit rate", {0xFF, 0xFB, 0xF0}, file_kind::unknown},
		// The bit rate is the third byte's, whatever the fourth holds.
		{"a reserved MPEG bit rate, then 90h", {0xFF, 0xFB, 0xF0, 0x90, 0x00},
		    file_kind::unknown},
		{"an MPEG bit rate, then F0h", {0xFF, 0xFB, 0x90, 0xF0, 0x00},
		    file_kind::mp3},
		{"a reserved MPEG sample rate", {0xFF, 0xFB, 0x9C}, file_kind::unknown},
		{"Sun audio", magic(".snd"), file_kind::au},
		{"CAF", magic("caff"), file_kind::caf},
		{"WavPack", magic("wvpk"), file_kind::wavpack},
		{"Monkey's Audio", magic("MAC "), file_kind::ape},
		{"Wave64", magic(std::string("riff\x2E\x91\xCF\x11", 8)),
		    file_kind::wave64},
		{"MP4", magic(std::string("\0\0\0\x20" "ftypM4A ", 12)), file_kind::mp4},
		{"other bytes", {0x00, 0x01, 0x02, 0x03, 0xFF, 0x00}, file_kind::unknown},
	};
	// The first case's vector is empty and its data() may be null, so identify has to go by the
	// size before it reads. The casts make a failure print both kinds as numbers.
	for (const kind_case &c : cases)
		EXPECT_EQ(static_cast<int>(identify(c.head.data(), c.head.size())),
		    static_cast<int>(c.kind)) << c.what;
}

// Only the bytes given are looked at: a head that ends right after a
// leader byte and its sync holds no type byte, whatever follows it in the
// caller's buffer.
TEST(Identify, NoByteAfterTheHead)
{
	// One leader byte is enough here because four sync bytes and a type byte follow; the case
	// above with three sync bytes is unknown.
	const unsigned char buf[] = {0x01, TAPE_LEADER, TAPE_SYNC, TAPE_SYNC,
	    TAPE_SYNC, TAPE_SYNC, TAPE_TYPE_BASIC};
	EXPECT_EQ(identify(buf, sizeof buf), file_kind::cas_stream);
	// Six of the seven bytes are given. The type byte is still in buf, so a read one past the end
	// would find it and answer cas_stream.
	EXPECT_EQ(identify(buf, sizeof buf - 1), file_kind::unknown);
}

// The answer depends on the pair, not on the kind alone: a WAV file is refused as a disk image and
// as source, but gives null for a tape.
struct refusal_case {
	file_kind kind;
	wanted want;
	const char *text;	// null: the tool reads it, or says itself
};

TEST(Identify, RefusalsNameTheKindAndItsTool)
{
	// The wording follows what can be done next: another tool is named where one takes the file,
	// audio wanted as a tape is told to be converted, and Ogg wanted as a disk gets the bare
	// refusal. Unknown and empty files give null, which leaves the message to the tool.
	const refusal_case cases[] = {
		{file_kind::wav, wanted::disk, "a WAV file, not a disk image: vztape reads it"},
		{file_kind::disk_image, wanted::tape, "a disk image, not a tape: vzdisk reads it"},
		{file_kind::flac, wanted::tape, "FLAC audio: convert it to WAV first"},
		{file_kind::mp3, wanted::tape, "MP3 audio: convert it to WAV first"},
		{file_kind::wav_rf64, wanted::tape,
		    "an RF64 WAV file: convert it to a plain WAV first"},
		{file_kind::riff_other, wanted::tape,
		    "a RIFF file of another kind, not WAVE audio"},
		{file_kind::disk_image, wanted::program,
		    "a disk image, not a VZ program file: vzdisk reads it"},
		{file_kind::cas_stream, wanted::program,
		    "a tape's byte stream (.cas), not a VZ program file: vztape reads it"},
		{file_kind::text, wanted::program,
		    "a text file, not a VZ program file: vzpack packs a listing"},
		{file_kind::vz_program, wanted::listing,
		    "a VZ program file, not a listing: vzunpack writes its listing"},
		{file_kind::vz_program, wanted::source,
		    "a VZ program file, not assembly source: vzdis writes its source"},
		{file_kind::wav, wanted::source,
		    "a WAV file, not assembly source: vztape reads it"},
		{file_kind::text, wanted::source, nullptr},
		{file_kind::vz_program, wanted::disk,
		    "a VZ program file, not a disk image: vzdisk put copies it onto one"},
		{file_kind::ogg, wanted::disk, "Ogg audio, not a disk image"},
		{file_kind::text, wanted::disk, "a text file, not a disk image"},
		{file_kind::vz_program, wanted::tape, nullptr},
		{file_kind::wav, wanted::tape, nullptr},
		{file_kind::cas_stream, wanted::tape, nullptr},
		{file_kind::text, wanted::tape, nullptr},
		{file_kind::text, wanted::listing, nullptr},
		{file_kind::disk_image, wanted::disk, nullptr},
		{file_kind::unknown, wanted::disk, nullptr},
		{file_kind::empty, wanted::program, nullptr},
	};
	for (const refusal_case &c : cases) {
		const char *got = kind_refusal(c.kind, c.want);
		// Null is checked as a pointer, the rest by their characters, since equal texts may lie at
		// different addresses. EXPECT_STREQ also takes a null got, and reports it as a mismatch.
		if (c.text == nullptr)
			EXPECT_EQ(got, nullptr) << kind_name(c.kind);
		else
			EXPECT_STREQ(got, c.text) << kind_name(c.kind);
	}
}

} // namespace
