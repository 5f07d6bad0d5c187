// Reading a tape back from audio: a digitized cassette at any rate, level,
// polarity and speed, with hiss, wow and dropouts, decoded as it streams
// in, in fixed memory whatever its length.
#ifndef TAPEDECODE_H
#define TAPEDECODE_H

#include <cstddef>
#include <cstdint>

#include "media/tape/tape.h"

// One stretch of recorded signal read without a break: a recording, its
// leader to the end of its trailer.
struct tape_burst {
	std::size_t at, n;	// where its bytes lie in the stream
	double start;		// seconds into the audio of its first leader byte
	double speed;		// against the machine's: 1.08 is 8% fast
	unsigned channel;	// it was read from: 0 left (or mono), 1 right
	bool inverted;
	double jitter;		// its cycles' spread about their lengths
};

constexpr std::size_t TAPE_BURSTMAX = TAPE_RECMAX;

// What was read: the stream of bytes, with each byte's doubtful bits (those
// read through a dropout) marked, each recording from the channel and
// polarity that read it best; channel and inverted are the first one's.
struct tape_capture {
	unsigned char *bytes;
	unsigned char *doubt;
	std::size_t n;
	bool overflow;		// more than TAPE_MAX bytes: the rest is lost
	bool too_many;		// more than TAPE_BURSTMAX bursts: the rest are lost
	const tape_burst *bursts;
	std::size_t nbursts;
	unsigned channel;	// 0 left (or mono), 1 right
	bool inverted;
	// The audio's rate, 0 if unknown: at low rates a bit goes wrong
	// unmarked more often, and the checksum must vouch for more.
	std::uint32_t rate;
};

// Starts decoding audio of that rate and number of channels (1 or 2),
// taking speeds against the given machine clock.
void decode_begin(std::uint32_t rate, unsigned channels, std::uint32_t clock);
// The next frames: the first channel's samples, and the second's when
// there are two.
void decode_feed(const float *ch0, const float *ch1, std::size_t frames);
// Ends the audio and gives what was read.
tape_capture decode_finish();

// The recordings of a capture, each found within its burst; burst_of, if
// not null, gets each one's burst. With mended not null, a recording whose
// checksum is wrong is mended where its doubtful bits allow (tape_mend),
// and mended tells which were.
std::size_t capture_recordings(const tape_capture &c, tape_recording *recs,
    std::size_t max, std::size_t *burst_of, bool *mended = nullptr);

#endif
