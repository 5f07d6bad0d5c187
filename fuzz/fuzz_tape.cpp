// fuzz_tape: takes arbitrary bytes as a tape's byte stream (.cas) and as a
// tape's audio (.wav). Neither may crash, hang or grow memory; and every
// whole recording either finds must encode to audio that decodes to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tapeaudio.h"

namespace {

// Recordings this long or shorter are played back through audio; longer
// ones would make each run slow.
constexpr std::size_t ROUNDTRIP_MAX = 700;

[[noreturn]] void
finding(const char *what)
{
	std::fprintf(stderr, "fuzz_tape: %s\n", what);
	std::abort();
}

// A recording the decoder can lock onto (a leader of eight bytes at least)
// comes back byte for byte from its own audio, at a low rate and 8 bits.
void
round_trip(const unsigned char *s, const tape_recording &r)
{
	if (r.leader < 8 || r.size > ROUNDTRIP_MAX || !recording_complete(r))
		return;
	tapeaudio::bytes rec(s + r.at, s + r.at + r.size);
	tapeaudio::decoded d = tapeaudio::decode(tapeaudio::encode(rec,
	    tapeaudio::audio(8000, 8)));
	if (d.stream != rec)
		finding("a recording did not come back from its audio");
	if (d.recs.size() != 1 || d.recs[0].computed != r.computed ||
	    d.recs[0].stored != r.stored)
		finding("a recording came back as another");
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static tape_recording recs[TAPE_RECMAX];
	std::size_t n = tape_parse(data, size, recs, TAPE_RECMAX);
	for (std::size_t i = 0; i < n; i++) {
		if (recs[i].at + recs[i].size > size)
			finding("a recording runs past the stream");
		round_trip(data, recs[i]);
	}

	tapeaudio::bytes wav(data, data + size);
	tapeaudio::decoded d = tapeaudio::decode(wav);
	if (d.fault != wav_fault::none)
		return 0;
	if (d.stream.size() > TAPE_MAX)
		finding("more bytes than the stream holds");
	for (const tape_recording &r : d.recs)
		round_trip(d.stream.data(), r);
	return 0;
}
