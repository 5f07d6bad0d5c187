// What a file is, from its first bytes: the magic numbers of the audio
// formats people keep tapes in, the VZ program file's signatures, the disk
// layouts' ID marks and a tape's leader.
#include "media/identify.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "media/disk/disk.h"
#include "media/tape/tape.h"
#include "program/vzfile.h"

namespace {

// A magic number at a fixed offset, and for the container formats (RIFF,
// FORM) the form at offset 8 as well. The first row that matches wins, so
// the forms come before their container's catch-all.
struct magic {
	file_kind kind;
	std::size_t at;
	const char *bytes;
	std::size_t len;
	const char *form;	// 4 bytes at offset 8, or null
};

constexpr std::size_t FORM_AT = 8, FORM_LEN = 4;

constexpr magic MAGICS[] = {
	{file_kind::wav, 0, "RIFF", 4, "WAVE"},
	{file_kind::wav_rf64, 0, "RF64", 4, "WAVE"},
	{file_kind::wav_rf64, 0, "BW64", 4, "WAVE"},
	{file_kind::wav_rifx, 0, "RIFX", 4, "WAVE"},
	{file_kind::riff_other, 0, "RIFF", 4, nullptr},
	{file_kind::riff_other, 0, "RIFX", 4, nullptr},
	{file_kind::wave64, 0, "riff\x2E\x91\xCF\x11", 8, nullptr},
	{file_kind::aiff, 0, "FORM", 4, "AIFF"},
	{file_kind::aiff, 0, "FORM", 4, "AIFC"},
	{file_kind::flac, 0, "fLaC", 4, nullptr},
	{file_kind::ogg, 0, "OggS", 4, nullptr},
	{file_kind::mp3, 0, "ID3", 3, nullptr},
	{file_kind::au, 0, ".snd", 4, nullptr},
	{file_kind::caf, 0, "caff", 4, nullptr},
	{file_kind::wavpack, 0, "wvpk", 4, nullptr},
	{file_kind::ape, 0, "MAC ", 4, nullptr},
	{file_kind::mp4, 4, "ftyp", 4, nullptr},
};

struct kind_text {
	file_kind kind;
	const char *name;
};

constexpr kind_text NAMES[] = {
	{file_kind::unknown, "a file of unknown kind"},
	{file_kind::empty, "an empty file"},
	{file_kind::text, "a text file"},
	{file_kind::vz_program, "a VZ program file"},
	{file_kind::disk_image, "a disk image"},
	{file_kind::cas_stream, "a tape's byte stream (.cas)"},
	{file_kind::wav, "a WAV file"},
	{file_kind::wav_rf64, "an RF64 WAV file"},
	{file_kind::wav_rifx, "a big-endian WAV file (RIFX)"},
	{file_kind::riff_other, "a RIFF file of another kind"},
	{file_kind::wave64, "a Wave64 file"},
	{file_kind::flac, "FLAC audio"},
	{file_kind::aiff, "AIFF audio"},
	{file_kind::ogg, "Ogg audio"},
	{file_kind::mp3, "MP3 audio"},
	{file_kind::au, "Sun audio (.au)"},
	{file_kind::caf, "CAF audio"},
	{file_kind::mp4, "an MP4 file"},
	{file_kind::wavpack, "WavPack audio"},
	{file_kind::ape, "Monkey's Audio"},
};

// What each want is called in a refusal.
const char *
wanted_name(wanted want)
{
	switch (want) {
	case wanted::program:
		return "a VZ program file";
	case wanted::listing:
		return "a listing";
	case wanted::source:
		return "assembly source";
	case wanted::disk:
		return "a disk image";
	case wanted::tape:
		return "a tape";
	}
	return "";
}

bool
matches(const magic &m, const unsigned char *head, std::size_t n)
{
	if (m.at + m.len > n || std::memcmp(head + m.at, m.bytes, m.len) != 0)
		return false;
	return m.form == nullptr || (FORM_AT + FORM_LEN <= n &&
	    std::memcmp(head + FORM_AT, m.form, FORM_LEN) == 0);
}

bool
is_text(const unsigned char *head, std::size_t n)
{
	for (std::size_t i = 0; i < n; i++) {
		unsigned char c = head[i];
		if (c != '\t' && c != '\n' && c != '\r' && (c < 0x20 || c > 0x7E))
			return false;
	}
	return true;
}

bool
has_vz_signature(const unsigned char *head, std::size_t n)
{
	if (n < 4)
		return false;
	std::uint32_t magic = std::uint32_t{head[0]} |
	    std::uint32_t{head[1]} << 8 | std::uint32_t{head[2]} << 16 |
	    std::uint32_t{head[3]} << 24;
	// Two blanks and a line end may just as well begin a text: such a
	// file is a program file when its type byte is no text.
	constexpr std::size_t TYPE_AT = 21;
	if (magic == 0x0A0D2020 &&
	    (n <= TYPE_AT || (head[TYPE_AT] >= 0x20 && head[TYPE_AT] < 0x7F)))
		return false;
	for (std::int32_t s : VZF_SIGNATURES)
		if (static_cast<std::uint32_t>(s) == magic)
			return true;
	return false;
}

// A tape's byte stream begins with its leader; or, with something before
// it, holds a leader's last byte, the four sync bytes the loader checks and
// a type byte it loads.
constexpr std::size_t CAS_LEADERMIN = 16;
constexpr std::size_t CAS_SYNCSEEN = 4;

bool
is_cas(const unsigned char *head, std::size_t n)
{
	std::size_t run = 0;

	while (run < n && head[run] == TAPE_LEADER)
		run++;
	if (run >= CAS_LEADERMIN)
		return true;
	for (std::size_t i = 0; i + 1 < n; i++) {
		if (head[i] != TAPE_LEADER)
			continue;
		std::size_t s = i + 1;
		while (s < n && head[s] == TAPE_SYNC)
			s++;
		if (s < n && s - i - 1 >= CAS_SYNCSEEN &&
		    (head[s] == TAPE_TYPE_BASIC || head[s] == TAPE_TYPE_CODE))
			return true;
	}
	return false;
}

// An MP3 frame header without a tag before it: eleven bits of sync, a
// version that is not reserved, layer III, and a bit rate and sample rate
// that are not reserved. Layers I and II are left out: their first two
// bytes can be FF FE, a UTF-16 text's byte order mark.
constexpr unsigned MPEG_LAYER_III = 1;

bool
is_mpeg_frame(const unsigned char *head, std::size_t n)
{
	if (n < 3 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0)
		return false;
	unsigned version = head[1] >> 3 & 3, layer = head[1] >> 1 & 3;
	unsigned bitrate = head[2] >> 4, rate = head[2] >> 2 & 3;
	return version != 1 && layer == MPEG_LAYER_III && bitrate != 15 &&
	    rate != 3;
}

bool
is_audio(file_kind kind)
{
	switch (kind) {
	case file_kind::wav_rf64:
	case file_kind::wav_rifx:
	case file_kind::riff_other:
	case file_kind::wave64:
	case file_kind::flac:
	case file_kind::aiff:
	case file_kind::ogg:
	case file_kind::mp3:
	case file_kind::au:
	case file_kind::caf:
	case file_kind::mp4:
	case file_kind::wavpack:
	case file_kind::ape:
		return true;
	default:
		return false;
	}
}

bool
is_read(file_kind kind, wanted want)
{
	switch (want) {
	case wanted::program:
		return kind == file_kind::vz_program;
	case wanted::listing:
	case wanted::source:
		return kind == file_kind::text;
	case wanted::disk:
		return kind == file_kind::disk_image;
	case wanted::tape:
		return kind == file_kind::vz_program ||
		    kind == file_kind::cas_stream || kind == file_kind::wav;
	}
	return false;
}

// Which tool takes a file of that kind, said after the refusal; null when
// none of ours does.
const char *
advice(file_kind kind, wanted want)
{
	switch (kind) {
	case file_kind::vz_program:
		if (want == wanted::source)
			return "vzdis writes its source";
		return want == wanted::listing ? "vzunpack writes its listing" :
		    "vzdisk put copies it onto one";
	case file_kind::text:
		return want == wanted::program ? "vzpack packs a listing" : nullptr;
	case file_kind::disk_image:
		return "vzdisk reads it";
	case file_kind::cas_stream:
	case file_kind::wav:
		return "vztape reads it";
	default:
		return nullptr;
	}
}

char refusal[160];

} // namespace

file_kind
identify(const unsigned char *head, std::size_t n)
{
	if (n == 0)
		return file_kind::empty;
	if (is_text(head, n))
		return file_kind::text;
	if (has_vz_signature(head, n))
		return file_kind::vz_program;
	for (const magic &m : MAGICS)
		if (matches(m, head, n))
			return m.kind;
	if (disk_id_marks(head, n) > 0)
		return file_kind::disk_image;
	if (is_cas(head, n))
		return file_kind::cas_stream;
	if (is_mpeg_frame(head, n))
		return file_kind::mp3;
	return file_kind::unknown;
}

const char *
kind_name(file_kind kind)
{
	for (const kind_text &k : NAMES)
		if (k.kind == kind)
			return k.name;
	return NAMES[0].name;
}

const char *
kind_refusal(file_kind kind, wanted want)
{
	if (kind == file_kind::unknown || kind == file_kind::empty ||
	    is_read(kind, want) || (kind == file_kind::text && want == wanted::tape))
		return nullptr;
	if (want == wanted::tape && is_audio(kind)) {
		if (kind == file_kind::riff_other)
			return "a RIFF file of another kind, not WAVE audio";
		const char *to = kind == file_kind::wav_rf64 ||
		    kind == file_kind::wav_rifx ? "a plain WAV" : "WAV";
		std::snprintf(refusal, sizeof refusal, "%s: convert it to %s first",
		    kind_name(kind), to);
		return refusal;
	}
	const char *tool = advice(kind, want);
	std::snprintf(refusal, sizeof refusal, "%s, not %s%s%s", kind_name(kind),
	    wanted_name(want), tool != nullptr ? ": " : "",
	    tool != nullptr ? tool : "");
	return refusal;
}

const char *
identify_refusal(wanted want, const unsigned char *head, std::size_t n)
{
	return kind_refusal(identify(head, n), want);
}

const char *
program_refusal(const unsigned char *head, std::size_t n)
{
	return identify_refusal(wanted::program, head, n);
}
