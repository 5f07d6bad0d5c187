// WAV audio: reading a capture's samples in blocks, whatever its header
// claims, and the header of the files the encoder writes.
#ifndef WAV_H
#define WAV_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::uint32_t WAV_RATE_MIN = 8000;
constexpr std::uint32_t WAV_RATE_MAX = 192000;
constexpr unsigned WAV_CHANNELS_MAX = 2;
constexpr std::size_t WAV_HEADERSIZE = 44;
constexpr unsigned WAV_FORMAT_PCM = 1;
constexpr unsigned WAV_FORMAT_FLOAT = 3;
constexpr unsigned WAV_FORMAT_EXTENSIBLE = 0xFFFE;
// Frames handed over by one wav_frames call at most.
constexpr std::size_t WAV_FRAMES = 4096;

enum class wav_fault { none, not_wav, unsupported, no_samples, read };

struct wav_format {
	unsigned channels;
	std::uint32_t rate;
	unsigned bits;		// per sample as stored: 8, 16, 24 or 32
	bool is_float;
};

struct wav_reader {
	std::FILE *fp;			// the rest of the file, or null
	const unsigned char *pre;	// bytes already read from its start
	std::size_t npre, prepos;
	unsigned char back[16];		// bytes looked at and given back
	std::size_t nback;
	int error;			// errno of a failed read
	wav_format fmt;
	unsigned framebytes;
	bool bounded;			// the data size is taken as given
	std::uint64_t left;		// data bytes still to come, if bounded
	std::uint64_t frames;		// frames handed over so far
	const char *detail;		// what is unsupported
	unsigned char block[WAV_FRAMES * 8];
};

// Reads the header from pre (npre bytes), then from fp if not null, up to
// the first sample.
wav_fault wav_begin(wav_reader &r, std::FILE *fp, const unsigned char *pre,
    std::size_t npre);

// Whether bytes start like a WAV file.
bool wav_signature(const unsigned char *s, std::size_t n);

// The next frames, each channel's samples scaled to -1..1, the first
// channel into ch0 and the second, if any, into ch1; at most WAV_FRAMES.
// Returns 0 at the end, or on a read error (r.error set).
std::size_t wav_frames(wav_reader &r, float *ch0, float *ch1);

// The 44-byte header of a PCM file of that many frames.
void wav_header(unsigned char out[WAV_HEADERSIZE], std::uint32_t rate,
    unsigned bits, unsigned channels, std::uint64_t frames);

#endif
