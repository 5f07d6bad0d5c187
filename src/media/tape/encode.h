// Audio of a tape's byte stream: the machine's own half cycles and gaps,
// every edge at its exact time.
#ifndef TAPEENCODE_H
#define TAPEENCODE_H

#include <cstddef>
#include <cstdint>

// How the audio is made.
struct tape_audio {
	std::uint32_t rate;	// samples a second
	unsigned bits;		// 8 or 16
	std::uint32_t clock;	// the machine's clock: VZ200_HZ or VZ300_HZ
	bool exact;		// CSAVE's own speed, not the centred one
};

// The default speed against CSAVE's, 27/25 (8% faster): it puts the
// audio in the middle of the window the loader accepts, where a deck's
// or a sound card's drift either way still loads.
constexpr unsigned TAPE_SPEED_NUM = 27;
constexpr unsigned TAPE_SPEED_DEN = 25;
constexpr std::uint32_t TAPE_RATE_DEFAULT = 44100;
constexpr unsigned TAPE_BITS_DEFAULT = 16;
// Peak level, below full scale so that no player clips it.
constexpr int TAPE_LEVEL16 = 22938;
constexpr int TAPE_LEVEL8 = 90;

// Takes the next block of the file; false if it could not be written.
using tape_sink = bool (*)(void *context, const unsigned char *bytes,
    std::size_t n);

// The frames the audio of the stream s (n bytes) takes.
std::uint64_t encode_frames(const unsigned char *s, std::size_t n,
    const tape_audio &a);

// Writes the WAV file, header and samples, to sink in blocks. Returns false
// as soon as sink does.
bool encode_wav(const unsigned char *s, std::size_t n, const tape_audio &a,
    tape_sink sink, void *context);

#endif
