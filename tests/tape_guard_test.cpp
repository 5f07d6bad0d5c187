// The tape core's edges that a changed comparison, constant or deleted
// statement would move without another test noticing: how many recordings
// a capture may hold, the .cas framing, the encoder's exact audio, the WAV
// reader's tolerance, mending through the checksum, and the decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tapeaudio.h"

namespace {

using tapeaudio::bytes;
using tapeaudio::pcm;

bytes
cat(bytes a, const bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

std::vector<tape_recording>
parse(const bytes &s)
{
	std::vector<tape_recording> r(TAPE_RECMAX);
	r.resize(tape_parse(s.data(), s.size(), r.data(), r.size()));
	return r;
}

// A recording with a leader and a trailer of the lengths given.
bytes
short_recording(const std::string &name, const bytes &data, unsigned start,
    std::size_t leader, std::size_t trailer)
{
	bytes r = tapeaudio::recording(name, data, start);
	r.erase(r.begin(), r.begin() + static_cast<long>(TAPE_LEADER_LEN - leader));
	r.resize(r.size() - (TAPE_TRAILER_LEN - trailer));
	return r;
}

// The samples of one recording's audio without the half second of silence
// the encoder puts before and after it.
std::vector<double>
sounding(const bytes &rec, std::uint32_t rate)
{
	pcm p = tapeaudio::samples(tapeaudio::encode(rec, tapeaudio::audio(rate)));
	std::vector<double> &c = p.ch[0];
	std::size_t from = 0, to = c.size();
	while (from < to && c[from] == 0)
		from++;
	while (to > from && c[to - 1] == 0)
		to--;
	return std::vector<double>(c.begin() + static_cast<long>(from),
	    c.begin() + static_cast<long>(to));
}

// Recordings one after another with gaps of silence of the seconds given
// (0: back to back, in one burst), half a second before and after.
pcm
joined(const std::vector<bytes> &recs, const std::vector<double> &gaps,
    std::uint32_t rate)
{
	pcm p{rate, {std::vector<double>(rate / 2, 0.0)}};
	for (std::size_t i = 0; i < recs.size(); i++) {
		if (i > 0)
			p.ch[0].insert(p.ch[0].end(), static_cast<std::size_t>(
			    gaps[(i - 1) % gaps.size()] * rate), 0.0);
		std::vector<double> s = sounding(recs[i], rate);
		p.ch[0].insert(p.ch[0].end(), s.begin(), s.end());
	}
	p.ch[0].insert(p.ch[0].end(), rate / 2, 0.0);
	return p;
}

bytes
as_wav(const pcm &p, unsigned bits = 16)
{
	tapeaudio::wavform w;
	w.bits = bits;
	return tapeaudio::wav(p, w);
}

// n small recordings, each told apart by its start address and data.
std::vector<bytes>
many(std::size_t n)
{
	std::vector<bytes> recs;
	for (std::size_t i = 0; i < n; i++)
		recs.push_back(short_recording("R", {static_cast<unsigned char>(i)},
		    0x8000 + static_cast<unsigned>(i), 8, 2));
	return recs;
}

// ---- How many recordings a capture holds

// 10 recordings a second apart, then 260 in one burst: the first 256 are
// listed, in order, and the rest are not read into memory they do not fit.
TEST(TapeGuardCapacity, MoreRecordingsThanTheListHolds)
{
	std::vector<bytes> recs = many(270);
	std::vector<double> gaps(269, 0.0);
	for (std::size_t i = 0; i < 10; i++)
		gaps[i] = 1.0;
	tapeaudio::decoded d = tapeaudio::decode(as_wav(joined(recs, gaps, 22050)));
	ASSERT_EQ(d.recs.size(), TAPE_RECMAX);
	for (std::size_t i = 0; i < TAPE_RECMAX; i++) {
		ASSERT_EQ(d.recs[i].start, 0x8000 + i) << i;
		EXPECT_TRUE(recording_good(d.recs[i])) << i;
	}
	EXPECT_EQ(d.bursts.size(), 11u);
}

// A stereo capture whose recordings alternate between the channels, 262
// of them: each from the channel that holds it, 256 listed.
TEST(TapeGuardCapacity, StereoRecordingsAlternatingBetweenChannels)
{
	std::vector<bytes> recs = many(262);
	const std::uint32_t rate = 22050;
	pcm p{rate, {std::vector<double>(rate / 2, 0.0), std::vector<double>(rate / 2, 0.0)}};
	for (std::size_t i = 0; i < recs.size(); i++) {
		std::vector<double> s = sounding(recs[i], rate);
		std::vector<double> quiet(s.size(), 0.0);
		auto &here = p.ch[i % 2], &there = p.ch[1 - i % 2];
		here.insert(here.end(), s.begin(), s.end());
		there.insert(there.end(), quiet.begin(), quiet.end());
	}
	for (auto &c : p.ch)
		c.insert(c.end(), rate / 2, 0.0);
	tapeaudio::decoded d = tapeaudio::decode(as_wav(p));
	ASSERT_EQ(d.recs.size(), TAPE_RECMAX);
	for (std::size_t i = 0; i < TAPE_RECMAX; i++) {
		ASSERT_EQ(d.recs[i].start, 0x8000 + i) << i;
		EXPECT_EQ(d.bursts[d.burst_of[i]].channel, i % 2) << i;
	}
}

// 256 recordings each in its own burst are read; one more is more than a
// capture holds, and is said to be.
TEST(TapeGuardCapacity, BurstsPastTheLimit)
{
	for (std::size_t n : {TAPE_BURSTMAX, TAPE_BURSTMAX + 1}) {
		SCOPED_TRACE(n);
		static wav_reader r;
		static float c0[WAV_FRAMES], c1[WAV_FRAMES];
		bytes w = as_wav(joined(many(n), {0.2}, 22050));
		ASSERT_EQ(wav_begin(r, nullptr, w.data(), w.size()), wav_fault::none);
		decode_begin(r.fmt.rate, r.fmt.channels, VZ200_HZ);
		for (std::size_t k; (k = wav_frames(r, c0, c1)) > 0;)
			decode_feed(c0, c1, k);
		tape_capture c = decode_finish();
		EXPECT_EQ(c.overflow, n > TAPE_BURSTMAX);
		EXPECT_EQ(c.nbursts, TAPE_BURSTMAX);
	}
}

// ---- .cas framing

// A recording whose end is below its start stops the loader there; the
// next recording is found all the same, and both are listed.
TEST(TapeGuardCas, EndBelowStartThenAGoodOne)
{
	bytes backwards = tapeaudio::recording("BACK", {1, 2, 3}, 0x9000);
	// The end address, 9003, made 8FFF.
	std::size_t end_at = TAPE_LEADER_LEN + TAPE_SYNC_LEN + 1 + 4 + 1 + 2;
	backwards[end_at] = 0xFF;
	backwards[end_at + 1] = 0x8F;
	bytes good = tapeaudio::recording("GOOD", {4, 5, 6, 7}, 0xA000);
	// As a tape holds it: the stream of the backwards one up to its end
	// address, the rest of it stray bytes the loader never reads.
	for (const bytes &s : {cat(backwards, good),
	    cat(bytes(backwards.begin(), backwards.begin() + static_cast<long>(end_at + 2)), good)}) {
		std::vector<tape_recording> r = parse(s);
		ASSERT_EQ(r.size(), 2u);
		EXPECT_STREQ(r[0].name, "BACK");
		EXPECT_TRUE(r[0].backwards);
		EXPECT_TRUE(r[0].addressed);
		EXPECT_EQ(r[0].start, 0x9000u);
		EXPECT_EQ(r[0].end, 0x8FFFu);
		EXPECT_EQ(r[0].length, 0u);
		EXPECT_STREQ(r[1].name, "GOOD");
		EXPECT_FALSE(r[1].backwards);
		EXPECT_TRUE(recording_good(r[1]));
		EXPECT_EQ(r[1].start, 0xA000u);
		EXPECT_EQ(r[1].length, 4u);
	}
}

// Another machine's tape begins with a long leader of another byte, then
// a different one; a short run, or a long run later on, is no such leader.
TEST(TapeGuardCas, AnotherMachinesTape)
{
	const struct {
		const char *what;
		bytes stream;
		bool foreign;
	} cases[] = {
		{"32 x 11h then 22h", cat(bytes(32, 0x11), {0x22}), true},
		{"31 x 11h then 22h", cat(bytes(31, 0x11), {0x22}), false},
		{"32 x 11h and nothing after", bytes(32, 0x11), false},
		{"11h 22h then 40 x 11h", cat({0x11, 0x22}, bytes(40, 0x11)), false},
		{"32 x 80h then 22h", cat(bytes(32, 0x80), {0x22}), false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(parse(c.stream).size(), 0u);
		EXPECT_EQ(tape_looks_foreign(c.stream.data(), c.stream.size()), c.foreign);
	}
}

// ---- The audio written

std::uint64_t
fnv1a(const bytes &b)
{
	std::uint64_t h = 14695981039346656037u;
	for (unsigned char c : b) {
		h ^= c;
		h *= 1099511628211u;
	}
	return h;
}

// A program as `vztape P.vz P.wav` puts it on tape: CSAVE's recording.
bytes
program_recording(std::size_t n)
{
	bytes body = tapeaudio::varied(n, 5);
	return tapeaudio::recording("GUARD", body, 0x7AE9);
}

// The encoder's audio, byte for byte, against what it wrote when these
// checks were made (FNV-1a of the whole file; the files themselves would
// be megabytes). Any change to a half cycle, a byte's gap, the pause, the
// speed, the level or the rounding changes these.
TEST(TapeGuardAudio, TheBytesWritten)
{
	const struct {
		const char *what;
		std::size_t body;
		tape_audio a;
		std::size_t size;
		std::uint64_t hash;
	} cases[] = {
		{"default", 300, {44100, 16, VZ200_HZ, false}, 759386, 0xA91877C4E7D150A1u},
		{"-b 8", 300, {44100, 8, VZ200_HZ, false}, 379715, 0x77E0F7AF2EB78616u},
		{"-e", 300, {44100, 16, VZ200_HZ, true}, 813076, 0x8741FE43D2DAAAFAu},
		{"-m vz300", 300, {44100, 16, VZ300_HZ, false}, 765554, 0x933C2AF3197BEB12u},
		{"-e -m vz300", 300, {44100, 16, VZ300_HZ, true}, 819738, 0x431D6DDC3B90093Bu},
		{"-r 8000", 300, {8000, 16, VZ200_HZ, false}, 137794, 0x1CA313C075C8D42Cu},
		{"-r 22050 -b 8", 300, {22050, 8, VZ200_HZ, false}, 189880, 0xD51CE1D55D0F927Bu},
		{"-r 48000", 300, {48000, 16, VZ200_HZ, false}, 826538, 0x7D132A574DE69014u},
		{"-r 96000 -e", 300, {96000, 16, VZ200_HZ, true}, 1769910, 0xBF8F076269B1837Du},
		{"a 3-byte body", 3, {44100, 16, VZ200_HZ, false}, 422048, 0x585F66AB64C0AABDu},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		bytes w = tapeaudio::encode(program_recording(c.body), c.a);
		EXPECT_EQ(w.size(), c.size);
		EXPECT_EQ(fnv1a(w), c.hash);
	}
}

// The header's sizes at a rate whose sample does not divide the units of
// a T-state: the data size is the samples written, the RIFF size the file
// less its first eight bytes.
TEST(TapeGuardAudio, HeaderSizesAtAnOddRate)
{
	bytes s = short_recording("X", {1, 2}, 0x7AE9, 4, 0);
	for (unsigned bits : {8u, 16u}) {
		SCOPED_TRACE(bits);
		tape_audio a{179487, bits, VZ200_HZ, true};
		bytes w = tapeaudio::encode(s, a);
		auto le32 = [&w](std::size_t at) {
			return std::uint32_t{w[at]} | std::uint32_t{w[at + 1]} << 8 |
			    std::uint32_t{w[at + 2]} << 16 | std::uint32_t{w[at + 3]} << 24;
		};
		EXPECT_EQ(le32(40), w.size() - WAV_HEADERSIZE);
		EXPECT_EQ(le32(4), w.size() - 8);
		EXPECT_EQ(le32(24), 179487u);
		EXPECT_EQ((w.size() - WAV_HEADERSIZE) % (bits / 8), 0u);
		EXPECT_EQ(w.size() - WAV_HEADERSIZE,
		    encode_frames(s.data(), s.size(), a) * (bits / 8));
	}
}

} // namespace
