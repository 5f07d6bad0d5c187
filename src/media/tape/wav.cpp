// Reading WAV files as they are found, not as their headers say: sizes
// that are too large or zero, fmt chunks of 16, 18 or 40 bytes, the
// extensible format, odd chunks with or without their padding byte.
#include "media/tape/wav.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "io/fileio.h"

namespace {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
    "float samples are read as IEEE single precision");

constexpr std::size_t CHUNKHEAD = 8;
constexpr std::size_t FMTMAX = 64;

unsigned
le16(const unsigned char *p)
{
	return p[0] | unsigned{p[1]} << 8;
}

std::uint32_t
le32(const unsigned char *p)
{
	return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
	    std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Up to n bytes: given back ones first, then the bytes read already, then
// the file.
std::size_t
raw(wav_reader &r, unsigned char *dst, std::size_t n)
{
	std::size_t got = 0;

	while (got < n && r.nback > 0) {
		dst[got++] = r.back[0];
		std::memmove(r.back, r.back + 1, --r.nback);
	}
	while (got < n && r.prepos < r.npre)
		dst[got++] = r.pre[r.prepos++];
	if (got < n && r.fp != nullptr && r.error == 0) {
		long more = read_fully(r.fp, dst + got, n - got);
		if (more < 0)
			r.error = errno_or_eio();
		else
			got += static_cast<std::size_t>(more);
	}
	return got;
}

void
give_back(wav_reader &r, const unsigned char *p, std::size_t n)
{
	std::memmove(r.back + n, r.back, r.nback);
	std::memcpy(r.back, p, n);
	r.nback += n;
}

bool
skip(wav_reader &r, std::uint64_t n)
{
	while (n > 0) {
		std::size_t part = n < sizeof r.block ? static_cast<std::size_t>(n) :
		    sizeof r.block;
		if (raw(r, r.block, part) != part)
			return false;
		n -= part;
	}
	return true;
}

bool
plausible_id(const unsigned char *p)
{
	for (int i = 0; i < 4; i++)
		if (p[i] < 0x20 || p[i] > 0x7E)
			return false;
	return true;
}

// The next chunk's header. After an odd chunk the padding byte is taken if
// what follows it reads as a chunk name, and left out if it does not and
// the byte itself starts one: some writers leave it out.
bool
chunk_head(wav_reader &r, unsigned char head[CHUNKHEAD], bool odd)
{
	if (!odd)
		return raw(r, head, CHUNKHEAD) == CHUNKHEAD;
	unsigned char h[CHUNKHEAD + 1];
	std::size_t got = raw(r, h, sizeof h);
	if (got == sizeof h && !plausible_id(h + 1) && plausible_id(h)) {
		std::memcpy(head, h, CHUNKHEAD);
		give_back(r, h + CHUNKHEAD, 1);
		return true;
	}
	if (got != sizeof h)
		return false;
	std::memcpy(head, h + 1, CHUNKHEAD);
	return true;
}

wav_fault
unsupported(wav_reader &r, const char *what)
{
	r.detail = what;
	return wav_fault::unsupported;
}

wav_fault
read_format(wav_reader &r, const unsigned char *f, std::uint32_t size)
{
	if (size < 16)
		return unsupported(r, "fmt chunk too short");
	unsigned tag = le16(f);
	r.fmt.channels = le16(f + 2);
	r.fmt.rate = le32(f + 4);
	r.fmt.bits = le16(f + 14);
	if (tag == WAV_FORMAT_EXTENSIBLE) {
		if (size < 26)
			return unsupported(r, "extensible fmt chunk too short");
		tag = le16(f + 24);
	}
	if (tag == WAV_FORMAT_PCM) {
		r.fmt.is_float = false;
		if (r.fmt.bits != 8 && r.fmt.bits != 16 && r.fmt.bits != 24 &&
		    r.fmt.bits != 32)
			return unsupported(r, "PCM not of 8, 16, 24 or 32 bits");
	} else if (tag == WAV_FORMAT_FLOAT) {
		r.fmt.is_float = true;
		if (r.fmt.bits != 32)
			return unsupported(r, "float not of 32 bits");
	} else {
		return unsupported(r, "neither PCM nor float");
	}
	if (r.fmt.channels < 1 || r.fmt.channels > WAV_CHANNELS_MAX)
		return unsupported(r, "neither mono nor stereo");
	if (r.fmt.rate < WAV_RATE_MIN || r.fmt.rate > WAV_RATE_MAX)
		return unsupported(r, "rate not from 8000 to 192000 Hz");
	r.framebytes = r.fmt.channels * (r.fmt.bits / 8);
	return wav_fault::none;
}

float
sample(const unsigned char *p, const wav_format &fmt)
{
	switch (fmt.bits) {
	case 8:
		return static_cast<float>(int{p[0]} - 128) * (1.0f / 128);
	case 16:
		return static_cast<float>(static_cast<std::int16_t>(le16(p))) *
		    (1.0f / 32768);
	case 24: {
		std::uint32_t u = std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 |
		    std::uint32_t{p[2]} << 24;
		return static_cast<float>(static_cast<std::int32_t>(u)) *
		    (1.0f / 2147483648.0f);
	}
	default:
		break;
	}
	std::uint32_t u = le32(p);
	if (!fmt.is_float)
		return static_cast<float>(static_cast<std::int32_t>(u)) *
		    (1.0f / 2147483648.0f);
	float v;
	std::memcpy(&v, &u, sizeof v);
	// Nothing but a sample's level gets through: no NaN, no infinity.
	if (!(v >= -4.0f && v <= 4.0f))
		return v > 0 ? 4.0f : v < 0 ? -4.0f : 0.0f;
	return v;
}

} // namespace

bool
wav_signature(const unsigned char *s, std::size_t n)
{
	return n >= 12 && std::memcmp(s, "RIFF", 4) == 0 &&
	    std::memcmp(s + 8, "WAVE", 4) == 0;
}

wav_fault
wav_begin(wav_reader &r, std::FILE *fp, const unsigned char *pre,
    std::size_t npre)
{
	unsigned char head[12];
	bool formatted = false, odd = false;

	r.fp = fp;
	r.pre = pre;
	r.npre = npre;
	r.prepos = 0;
	r.nback = 0;
	r.error = 0;
	r.fmt = wav_format{};
	r.framebytes = 0;
	r.bounded = false;
	r.left = 0;
	r.frames = 0;
	r.detail = "";
	if (raw(r, head, sizeof head) != sizeof head ||
	    !wav_signature(head, sizeof head))
		return r.error != 0 ? wav_fault::read : wav_fault::not_wav;
	for (;;) {
		unsigned char ch[CHUNKHEAD];
		if (!chunk_head(r, ch, odd))
			return r.error != 0 ? wav_fault::read : formatted ?
			    wav_fault::no_samples : unsupported(r, "no fmt chunk");
		std::uint32_t size = le32(ch + 4);
		odd = (size & 1) != 0;
		if (std::memcmp(ch, "fmt ", 4) == 0) {
			unsigned char f[FMTMAX] = {};
			std::size_t keep = size < FMTMAX ? size : FMTMAX;
			if (raw(r, f, keep) != keep || !skip(r, size - keep))
				return r.error != 0 ? wav_fault::read :
				    unsupported(r, "fmt chunk cut short");
			wav_fault fault = read_format(r, f, size);
			if (fault != wav_fault::none)
				return fault;
			formatted = true;
		} else if (std::memcmp(ch, "data", 4) == 0) {
			if (!formatted)
				return unsupported(r, "samples before the fmt chunk");
			// A size of 0 is what a writer that never finished leaves:
			// the samples run to the end of the file, as they do when
			// the size is past it.
			r.bounded = size != 0;
			r.left = size;
			return wav_fault::none;
		} else if (!skip(r, size)) {
			return r.error != 0 ? wav_fault::read : formatted ?
			    wav_fault::no_samples : unsupported(r, "no fmt chunk");
		}
	}
}

std::size_t
wav_frames(wav_reader &r, float *ch0, float *ch1)
{
	std::size_t want = WAV_FRAMES * r.framebytes;
	if (r.bounded && r.left < want)
		want = static_cast<std::size_t>(r.left) / r.framebytes * r.framebytes;
	if (want == 0)
		return 0;
	std::size_t got = raw(r, r.block, want) / r.framebytes;
	if (r.bounded)
		r.left -= got * r.framebytes;
	if (r.error != 0)
		return 0;
	const unsigned step = r.framebytes, width = r.fmt.bits / 8;
	const unsigned char *p = r.block;
	if (r.fmt.channels == 1) {
		if (r.fmt.bits == 16) {
			// The common case, kept to a load and a multiply a sample.
			for (std::size_t i = 0; i < got; i++, p += 2)
				ch0[i] = static_cast<float>(static_cast<std::int16_t>(
				    p[0] | p[1] << 8)) * (1.0f / 32768);
		} else {
			for (std::size_t i = 0; i < got; i++, p += step)
				ch0[i] = sample(p, r.fmt);
		}
	} else {
		for (std::size_t i = 0; i < got; i++, p += step) {
			ch0[i] = sample(p, r.fmt);
			ch1[i] = sample(p + width, r.fmt);
		}
	}
	r.frames += got;
	return got;
}

void
wav_header(unsigned char out[WAV_HEADERSIZE], std::uint32_t rate,
    unsigned bits, unsigned channels, std::uint64_t frames)
{
	unsigned align = channels * (bits / 8);
	std::uint64_t data = frames * align;
	// A file past 4 GB cannot say its size; the reader reads to the end.
	std::uint32_t size = data > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu :
	    static_cast<std::uint32_t>(data);
	auto put = [&out](std::size_t at, std::uint32_t v, int n) {
		for (int i = 0; i < n; i++)
			out[at + static_cast<std::size_t>(i)] =
			    static_cast<unsigned char>(v >> (8 * i) & 0xFF);
	};

	auto name = [&out](std::size_t at, const char *id) {
		for (std::size_t i = 0; id[i] != '\0'; i++)
			out[at + i] = static_cast<unsigned char>(id[i]);
	};

	name(0, "RIFF");
	put(4, size == 0xFFFFFFFFu ? size : size + 36, 4);
	name(8, "WAVEfmt ");
	put(16, 16, 4);
	put(20, WAV_FORMAT_PCM, 2);
	put(22, channels, 2);
	put(24, rate, 4);
	put(28, rate * align, 4);
	put(32, align, 2);
	put(34, bits, 2);
	name(36, "data");
	put(40, size, 4);
}
