// The tape core's edges that a changed comparison, constant or deleted
// statement would move without another test noticing: how many recordings
// a capture may hold, the .cas framing, the encoder's exact audio, the WAV
// reader's tolerance, mending through the checksum, and the decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tapeaudio.h"

namespace {

using vzbuild::cat;
using tapeaudio::parse;

using tapeaudio::bytes;
using tapeaudio::pcm;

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
		EXPECT_EQ(c.too_many, n > TAPE_BURSTMAX);
		EXPECT_FALSE(c.overflow);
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
		{"11h 22h, 40 x 11h, then 22h", cat(cat({0x11, 0x22}, bytes(40, 0x11)), {0x22}),
		    false},
		{"32 x 80h then 22h", cat(bytes(32, 0x80), {0x22}), false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(parse(c.stream).size(), 0u);
		EXPECT_EQ(tape_looks_foreign(c.stream.data(), c.stream.size()), c.foreign);
	}
}

// A recording goes into a buffer of exactly its size, and into none a
// byte smaller, which is left as it was; nor does a name the loader would
// not take.
TEST(TapeGuardCas, RecordIntoABufferOfItsSize)
{
	const struct {
		std::string name;
		std::size_t len;
	} cases[] = {
		{"", 1}, {"HI", 3}, {std::string(TAPE_NAMEMAX, 'N'), 300},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		bytes data = tapeaudio::varied(c.len);
		bytes whole = tapeaudio::recording(c.name, data);
		std::size_t n = whole.size();
		ASSERT_EQ(n, TAPE_LEADER_LEN + TAPE_SYNC_LEN + 1 + c.name.size() + 1 +
		    4 + c.len + 2 + TAPE_TRAILER_LEN);
		bytes out(n + 1, 0xAA);
		EXPECT_EQ(tape_record(c.name.data(), c.name.size(), TAPE_TYPE_BASIC,
		    0x7AE9, data.data(), c.len, out.data(), n), n);
		EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<long>(n)), whole);
		EXPECT_EQ(out[n], 0xAA);
		bytes less(n, 0xAA);
		EXPECT_EQ(tape_record(c.name.data(), c.name.size(), TAPE_TYPE_BASIC,
		    0x7AE9, data.data(), c.len, less.data(), n - 1), 0u);
		EXPECT_EQ(less, bytes(n, 0xAA));
	}
	std::string over(TAPE_NAMEMAX + 1, 'N');
	bytes out(TAPE_MAX);
	const unsigned char one[] = {1};
	EXPECT_EQ(tape_record(over.data(), over.size(), TAPE_TYPE_BASIC, 0x7AE9,
	    one, 1, out.data(), out.size()), 0u);
}

// The trailer is the run of 00h after the checksum: the first other byte
// ends it, and the recording with it.
TEST(TapeGuardCas, TheTrailerEndsAtItsFirstOtherByte)
{
	bytes rec = tapeaudio::recording("T", {1, 2});
	bytes bare(rec.begin(), rec.end() - TAPE_TRAILER_LEN);
	const struct {
		const char *what;
		bytes stream;
		std::size_t trailer, size;
	} cases[] = {
		{"a trailer", rec, TAPE_TRAILER_LEN, rec.size()},
		{"a trailer, then 55h 00h", cat(rec, {0x55, 0x00}), TAPE_TRAILER_LEN,
		    rec.size()},
		{"no trailer, then 55h 00h", cat(bare, {0x55, 0x00}), 0, bare.size()},
		{"no trailer, then 01h", cat(bare, {0x01}), 0, bare.size()},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<tape_recording> r = parse(c.stream);
		ASSERT_EQ(r.size(), 1u);
		EXPECT_EQ(r[0].trailer, c.trailer);
		EXPECT_EQ(r[0].size, c.size);
		EXPECT_TRUE(recording_good(r[0]));
	}
}

// The loader takes five sync bytes at most: the byte after the fifth is
// the type, even a sixth FEh, and the type the writer meant is then the
// name's first byte.
TEST(TapeGuardCas, TheTypeFollowsTheFifthSyncByte)
{
	bytes five = tapeaudio::recording("X", {1, 2});
	bytes six = five;
	six.insert(six.begin() + static_cast<long>(TAPE_LEADER_LEN), TAPE_SYNC);
	auto r = parse(six);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].sync, TAPE_SYNC_LEN);
	EXPECT_EQ(r[0].type, TAPE_SYNC);
	EXPECT_EQ(std::string(r[0].name, r[0].namelen), "\xF0X");
	EXPECT_TRUE(recording_good(r[0]));
	EXPECT_EQ(r[0].size, six.size());
	r = parse(five);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].type, TAPE_TYPE_BASIC);
	EXPECT_EQ(std::string(r[0].name, r[0].namelen), "X");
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
		// Below the rates the tool takes, where a half cycle can end
		// within the sample it began in.
		{"2000 Hz", 300, {2000, 16, VZ200_HZ, false}, 34482, 0x2A8C42407BEB321Eu},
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
// less its first eight bytes. The last sample is written however little of
// it the audio fills: at 13,507 Hz the second stream's time ends one unit
// into its last sample.
TEST(TapeGuardAudio, HeaderSizesAtAnOddRate)
{
	bytes tail = tapeaudio::recording("X", bytes(20, 0x55), 0x7AE9);
	tail.resize(tail.size() - 3);
	const struct {
		const char *what;
		bytes s;
		std::uint32_t rate;
	} cases[] = {
		{"179,487 Hz", short_recording("X", {1, 2}, 0x7AE9, 4, 0), 179487},
		{"one unit into the last sample", tail, 13507},
	};
	// A T-state's worth of time at a rate of the clock itself: the audio's
	// length in T-states.
	tape_audio whole{VZ200_HZ, 16, VZ200_HZ, true};
	std::uint64_t t = encode_frames(tail.data(), tail.size(), whole);
	ASSERT_EQ(t * 13507 % VZ200_HZ, 1u);
	for (const auto &c : cases)
	for (unsigned bits : {8u, 16u}) {
		SCOPED_TRACE(c.what);
		SCOPED_TRACE(bits);
		tape_audio a{c.rate, bits, VZ200_HZ, true};
		bytes w = tapeaudio::encode(c.s, a);
		auto le32 = [&w](std::size_t at) {
			return std::uint32_t{w[at]} | std::uint32_t{w[at + 1]} << 8 |
			    std::uint32_t{w[at + 2]} << 16 | std::uint32_t{w[at + 3]} << 24;
		};
		EXPECT_EQ(le32(40), w.size() - WAV_HEADERSIZE);
		EXPECT_EQ(le32(4), w.size() - 8);
		EXPECT_EQ(le32(24), c.rate);
		EXPECT_EQ((w.size() - WAV_HEADERSIZE) % (bits / 8), 0u);
		EXPECT_EQ(w.size() - WAV_HEADERSIZE,
		    encode_frames(c.s.data(), c.s.size(), a) * (bits / 8));
	}
}

// The time a stream takes, as the listing counts it to place a recording
// that shares a burst: what the encoder plays, less its half seconds of
// silence, for every length of the stream.
TEST(TapeGuardAudio, TimeOfAStreamAsTheEncoderPlaysIt)
{
	bytes s = tapeaudio::recording("T", {1, 2, 0x80, 0x80}, 0x7AFF);
	// At a rate of the clock itself, exact, a frame is a T-state.
	tape_audio whole{VZ200_HZ, 16, VZ200_HZ, true};
	for (std::size_t n = 1; n <= s.size(); n++) {
		SCOPED_TRACE(n);
		EXPECT_EQ(tape_tstates(s.data(), n),
		    encode_frames(s.data(), n, whole) - VZ200_HZ);
	}
}

// Once the sink has refused a block, nothing more is given to it, at
// whichever sample the block ends: within a recording or in the second of
// silence between two.
TEST(TapeGuardAudio, NothingMoreAfterTheSinkFails)
{
	struct failing {
		std::size_t calls = 0, fail_at = 0, after = 0;
	};
	auto sink = [](void *context, const unsigned char *, std::size_t) {
		auto *f = static_cast<failing *>(context);
		if (++f->calls > f->fail_at)
			f->after++;
		return f->calls < f->fail_at;
	};
	bytes apart;
	for (const bytes &r : many(40))
		apart = cat(apart, r);
	for (const bytes &s : {program_recording(6000), apart})
	for (unsigned bits : {8u, 16u}) {
		tape_audio a = tapeaudio::audio(8000, bits);
		std::uint64_t blocks = (encode_frames(s.data(), s.size(), a) * bits / 8 +
		    65535) / 65536;
		ASSERT_GE(blocks, 5u);
		for (std::size_t k = 1; k <= blocks + 1; k++) {
			SCOPED_TRACE(s.size());
			SCOPED_TRACE(bits);
			SCOPED_TRACE(k);
			failing f;
			f.fail_at = k;
			EXPECT_FALSE(encode_wav(s.data(), s.size(), a, sink, &f));
			EXPECT_EQ(f.calls, k);
			EXPECT_EQ(f.after, 0u);
		}
	}
}

// The header, every byte of it and none past it: sizes whose every byte
// counts, and a size past 4 GB, which is written as FFFFFFFFh in both.
TEST(TapeGuardAudio, HeaderWrittenWhole)
{
	const struct {
		std::uint32_t rate;
		unsigned bits, channels;
		std::uint64_t frames;
		std::uint32_t data, riff;
	} cases[] = {
		{44100, 16, 1, 100, 200, 236},
		{8000, 8, 1, 0, 0, 36},
		{192000, 16, 2, 0x00C0FFEE, 0x0303FFB8, 0x0303FFDC},
		{22050, 8, 2, 0x7FFFFFED, 0xFFFFFFDA, 0xFFFFFFFE},
		{8000, 8, 1, 0xFFFFFFDB, 0xFFFFFFDB, 0xFFFFFFFF},
		{8000, 8, 1, 0xFFFFFFDC, 0xFFFFFFFF, 0xFFFFFFFF},
		{48000, 16, 2, std::uint64_t{1} << 31, 0xFFFFFFFF, 0xFFFFFFFF},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.frames);
		unsigned char out[WAV_HEADERSIZE + 4];
		std::memset(out, 0xAA, sizeof out);
		wav_header(out, c.rate, c.bits, c.channels, c.frames);
		unsigned align = c.channels * c.bits / 8;
		bytes want = {'R', 'I', 'F', 'F'};
		tapeaudio::put(want, c.riff, 4);
		want = cat(want, {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
		    1, 0});
		tapeaudio::put(want, c.channels, 2);
		tapeaudio::put(want, c.rate, 4);
		tapeaudio::put(want, c.rate * align, 4);
		tapeaudio::put(want, align, 2);
		tapeaudio::put(want, c.bits, 2);
		want = cat(want, {'d', 'a', 't', 'a'});
		tapeaudio::put(want, c.data, 4);
		want = cat(want, {0xAA, 0xAA, 0xAA, 0xAA});
		EXPECT_EQ(bytes(out, out + sizeof out), want);
	}
}

} // namespace

namespace {

// ---- Mending through the checksum

// Seconds into the encoder's audio (at its default speed) where byte i of
// a stream that is one recording begins.
double
byte_time(const bytes &s, std::size_t i)
{
	return 0.5 + static_cast<double>(tape_tstates(s.data(), i)) * TAPE_SPEED_DEN /
	    (static_cast<double>(VZ200_HZ) * TAPE_SPEED_NUM);
}

// A dropout (the level down to a thousandth) over a stretch of the audio,
// a little hiss, and what the decoder makes of it.
tapeaudio::decoded
decode_with_dropout(const bytes &s, double at, double length)
{
	pcm q = tapeaudio::samples(tapeaudio::encode(s));
	tapeaudio::drop(q, at, length);
	tapeaudio::hiss(q, 30);
	return tapeaudio::decode(as_wav(q));
}

TEST(TapeGuardMend, DropoutsMendedRight)
{
	bytes small = tapeaudio::recording("MEND", tapeaudio::varied(300, 3));
	bytes large = tapeaudio::recording("LARGE", tapeaudio::varied(1500, 4));
	std::vector<tape_recording> rs = parse(small), rl = parse(large);
	std::size_t sum_small = rs[0].data + rs[0].length;
	const struct {
		const char *what;
		const bytes &s;
		double at, length;
	} cases[] = {
		{"2 ms on the checksum's low byte", small,
		    byte_time(small, sum_small) + 0.004, 0.002},
		{"2 ms on the checksum's high byte", small,
		    byte_time(small, sum_small + 1) + 0.006, 0.002},
		{"27 ms over both checksum bytes", small,
		    byte_time(small, sum_small) + 0.0003, 0.027},
		{"2 ms in the data of 1,500 bytes", large,
		    byte_time(large, rl[0].data + 700) + 0.005, 0.002},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		tapeaudio::decoded d = decode_with_dropout(c.s, c.at, c.length);
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_EQ(d.stream, c.s);
		EXPECT_TRUE(recording_good(d.recs[0]));
		// Mended; or read right through a short dropout, its marks left
		// for the listing to show. 27 ms lose both bytes whole.
		if (c.length > 0.02) {
			EXPECT_TRUE(d.mended[0]);
		} else if (!d.mended[0]) {
			EXPECT_GT(d.doubtful[0], 0u);
		}
	}
}

// One flipped bit marked doubtful, in the data and in each checksum byte:
// mended back; a bit not marked is never guessed at.
TEST(TapeGuardMend, OneFlippedBit)
{
	bytes s = tapeaudio::recording("BIT", tapeaudio::varied(200, 6));
	tape_recording r0 = parse(s)[0];
	std::size_t sumat = r0.data + r0.length;
	for (std::size_t at : {r0.data, r0.data + 199, sumat, sumat + 1}) {
		for (unsigned bit : {0u, 7u}) {
			SCOPED_TRACE(std::to_string(at) + " bit " + std::to_string(bit));
			bytes broken = s, doubt(s.size(), 0);
			broken[at] ^= static_cast<unsigned char>(1u << bit);
			doubt[at] = static_cast<unsigned char>(1u << bit);
			tape_recording r = parse(broken)[0];
			ASSERT_FALSE(recording_good(r));
			EXPECT_TRUE(tape_mend(broken.data(), doubt.data(), r));
			EXPECT_EQ(broken, s);
			EXPECT_TRUE(recording_good(r));
			EXPECT_EQ(tape_doubtful(doubt.data(), r), 0u);
			// The same flip, another bit marked: no fit, nothing changed.
			broken[at] ^= static_cast<unsigned char>(1u << bit);
			broken[at] ^= static_cast<unsigned char>(1u << (bit ^ 1));
			doubt[at] = static_cast<unsigned char>(1u << bit);
			bytes before = broken;
			r = parse(broken)[0];
			EXPECT_FALSE(tape_mend(broken.data(), doubt.data(), r));
			EXPECT_EQ(broken, before);
		}
	}
}

// Sixteen doubtful bits are tried; a seventeenth is too many.
TEST(TapeGuardMend, AtMostSixteenBits)
{
	bytes s = tapeaudio::recording("SIXTEEN", tapeaudio::varied(100, 7));
	tape_recording r0 = parse(s)[0];
	std::size_t sumat = r0.data + r0.length;
	for (bool seventeen : {false, true}) {
		SCOPED_TRACE(seventeen);
		bytes broken = s, doubt(s.size(), 0);
		broken[sumat] = broken[sumat + 1] = 0;
		doubt[sumat] = doubt[sumat + 1] = 0xFF;
		if (seventeen)
			doubt[r0.data + 50] = 0x01;
		tape_recording r = parse(broken)[0];
		EXPECT_EQ(tape_mend(broken.data(), doubt.data(), r), !seventeen);
		EXPECT_EQ(broken == s, !seventeen);
	}
}

// Doubt on the address bytes: the addresses say where the data and the
// checksum lie, so nothing is guessed; a dropout in the trailer, which the
// loader never reads, leaves the recording good.
TEST(TapeGuardMend, DoubtOnAddressesAndTrailer)
{
	bytes s = tapeaudio::recording("ADDR", tapeaudio::varied(100, 8));
	tape_recording r0 = parse(s)[0];
	for (std::size_t i = r0.data - 4; i < r0.data; i++) {
		SCOPED_TRACE(i);
		bytes broken = s, doubt(s.size(), 0);
		broken[i] ^= 1;
		doubt[i] = 1;
		tape_recording r = parse(broken)[0];
		EXPECT_FALSE(tape_mend(broken.data(), doubt.data(), r));
	}
	// Through audio: a dropout on the end address, and one on the trailer.
	std::size_t end_at = r0.data - 2;
	tapeaudio::decoded d = decode_with_dropout(s, byte_time(s, end_at) + 0.004,
	    0.003);
	ASSERT_EQ(d.recs.size(), 1u);
	EXPECT_FALSE(d.mended[0]);
	EXPECT_GE(d.doubtful[0], 1u);
	std::size_t trailer_at = r0.data + r0.length + 2 + 5;
	d = decode_with_dropout(s, byte_time(s, trailer_at) + 0.004, 0.003);
	ASSERT_EQ(d.recs.size(), 1u);
	EXPECT_TRUE(recording_good(d.recs[0]));
	EXPECT_FALSE(d.mended[0]);
	// After the checksum a silence ends the recording: nothing read there
	// is in doubt.
	EXPECT_EQ(d.doubtful[0], 0u);
	EXPECT_EQ(bytes(d.stream.begin(), d.stream.begin() + static_cast<long>(trailer_at)),
	    bytes(s.begin(), s.begin() + static_cast<long>(trailer_at)));
}

// A recording cut before its checksum whose data sums to 0000: the sum
// that never arrived must not pass for a right one, nor be mended into one.
TEST(TapeGuardMend, CutBeforeAChecksumOfZero)
{
	bytes body;
	unsigned start = 0x8000;
	for (std::size_t n = 300;; n++) {
		// n - 1 bytes of FF and a last byte that brings the sum to 0000.
		unsigned end = start + static_cast<unsigned>(n);
		unsigned sum = (start & 0xFF) + (start >> 8) + (end & 0xFF) + (end >> 8) +
		    0xFFu * static_cast<unsigned>(n - 1);
		unsigned need = (0x10000 - (sum & 0xFFFF)) & 0xFFFF;
		if (need <= 0xFF) {
			body.assign(n - 1, 0xFF);
			body.push_back(static_cast<unsigned char>(need));
			break;
		}
	}
	bytes whole = tapeaudio::recording("ZERO", body, start);
	tape_recording r0 = parse(whole)[0];
	ASSERT_EQ(r0.computed, 0u);
	ASSERT_EQ(r0.stored, 0u);
	bytes cut(whole.begin(), whole.begin() + static_cast<long>(r0.data + r0.length));
	tape_recording r = parse(cut)[0];
	EXPECT_FALSE(recording_complete(r));
	EXPECT_FALSE(recording_good(r));
	bytes doubt(cut.size(), 0);
	doubt[r.data + 10] = 0x80;
	EXPECT_FALSE(tape_mend(cut.data(), doubt.data(), r));

	tapeaudio::decoded d = tapeaudio::decode(tapeaudio::encode(cut));
	ASSERT_EQ(d.recs.size(), 1u);
	EXPECT_FALSE(recording_complete(d.recs[0]));
	EXPECT_FALSE(recording_good(d.recs[0]));
	EXPECT_FALSE(d.mended[0]);
}

// ---- WAV reading

wav_fault
wav_open(const bytes &b)
{
	static wav_reader r;
	return wav_begin(r, nullptr, b.data(), b.size());
}

// The frames a file gives, and the first channel's samples.
std::vector<float>
frames_of(const bytes &b, wav_fault &fault, std::string &detail)
{
	static wav_reader r;
	static float c0[WAV_FRAMES], c1[WAV_FRAMES];
	std::vector<float> out;
	fault = wav_begin(r, nullptr, b.data(), b.size());
	detail = r.detail;
	if (fault != wav_fault::none)
		return out;
	for (std::size_t n; (n = wav_frames(r, c0, c1)) > 0;)
		out.insert(out.end(), c0, c0 + n);
	return out;
}

void
put_le(bytes &out, std::uint32_t v, int n)
{
	for (int i = 0; i < n; i++)
		out.push_back(static_cast<unsigned char>(v >> (8 * i) & 0xFF));
}

bytes
chunk(const char *id, const bytes &body, bool pad = true, unsigned char padbyte = 0)
{
	bytes out(id, id + 4);
	put_le(out, static_cast<std::uint32_t>(body.size()), 4);
	out.insert(out.end(), body.begin(), body.end());
	if (pad && body.size() % 2 == 1)
		out.push_back(padbyte);
	return out;
}

// The 16-byte fmt of mono 16-bit PCM at 22,050 Hz, longer if asked.
bytes
fmt_body(std::size_t size = 16, unsigned tag = WAV_FORMAT_PCM, unsigned channels = 1)
{
	bytes f;
	put_le(f, tag, 2);
	put_le(f, channels, 2);
	put_le(f, 22050, 4);
	put_le(f, 22050 * 2 * channels, 4);
	put_le(f, 2 * channels, 2);
	put_le(f, 16, 2);
	f.resize(size, 0);
	return f;
}

bytes
samples16(std::size_t n)
{
	bytes d;
	for (std::size_t i = 0; i < n; i++)
		put_le(d, static_cast<std::uint32_t>(i * 100), 2);
	return d;
}

bytes
riff(const bytes &chunks)
{
	bytes out = {'R', 'I', 'F', 'F'};
	put_le(out, static_cast<std::uint32_t>(chunks.size() + 4), 4);
	out.insert(out.end(), {'W', 'A', 'V', 'E'});
	return cat(out, chunks);
}

TEST(TapeGuardWav, ChunksAsWritersLeaveThem)
{
	bytes data = chunk("data", samples16(1000));
	bytes fmt = chunk("fmt ", fmt_body());
	bytes ext25 = fmt_body(40, WAV_FORMAT_EXTENSIBLE);
	ext25[24] = WAV_FORMAT_PCM;
	bytes ext26 = ext25;
	ext25.resize(25);
	ext26.resize(26);
	bytes big = riff(cat(chunk("fmt ", fmt_body(100)), data));
	bytes half = cat(bytes(data.begin(), data.begin() + 4), {0xE8, 0x03, 0, 0});
	// Rates at the ends of the range and just past them.
	auto at_rate = [](std::uint32_t rate) {
		bytes f = fmt_body();
		for (std::size_t i = 0; i < 4; i++)
			f[4 + i] = static_cast<unsigned char>(rate >> (8 * i) & 0xFF);
		return chunk("fmt ", f);
	};
	half.insert(half.end(), data.begin() + 8, data.end());
	bytes float64 = fmt_body(16, WAV_FORMAT_FLOAT);
	float64[12] = 8;	// block align
	float64[14] = 64;	// bits
	const struct {
		const char *what;
		bytes file;
		wav_fault fault;
		const char *detail;
		std::size_t frames;
	} cases[] = {
		{"a fmt chunk of 100 bytes", big, wav_fault::none, "", 1000},
		{"a fmt chunk of 15 bytes", riff(cat(chunk("fmt ", fmt_body(15)), data)),
		    wav_fault::unsupported, "fmt chunk too short", 0},
		{"8000 Hz", riff(cat(at_rate(8000), data)), wav_fault::none, "", 1000},
		{"192000 Hz", riff(cat(at_rate(192000), data)), wav_fault::none, "", 1000},
		{"7999 Hz", riff(cat(at_rate(7999), data)),
		    wav_fault::unsupported, "rate not from 8000 to 192000 Hz", 0},
		{"192001 Hz", riff(cat(at_rate(192001), data)),
		    wav_fault::unsupported, "rate not from 8000 to 192000 Hz", 0},
		{"a fmt chunk of 100 bytes cut at 70", bytes(big.begin(), big.begin() + 12 + 8 + 70),
		    wav_fault::unsupported, "fmt chunk cut short", 0},
		// An odd chunk whose pad byte is missing: the next chunk's name
		// stands right after it. Read one byte on, it would be "mt " and
		// the size's first byte, 10h, no name; nor "unk" and 7Fh.
		{"no pad, then fmt", riff(cat(chunk("LIST", {'a', 'b', 'c'}, false), cat(fmt, data))),
		    wav_fault::none, "", 1000},
		{"no pad, then a chunk of 127 bytes", riff(cat(chunk("LIST", {'a', 'b', 'c'}, false),
		    cat(chunk("junk", bytes(127, 'j')), cat(fmt, data)))),
		    wav_fault::none, "", 1000},
		{"no pad, then a chunk of 1 byte", riff(cat(chunk("LIST", {'a', 'b', 'c'}, false),
		    cat(chunk("xabc", {'z'}), cat(fmt, data)))),
		    wav_fault::none, "", 1000},
		{"a blank pad", riff(cat(chunk("LIST", {'a', 'b', 'c'}, true, ' '), cat(fmt, data))),
		    wav_fault::none, "", 1000},
		{"a pad of 7Fh", riff(cat(chunk("LIST", {'a', 'b', 'c'}, true, 0x7F), cat(fmt, data))),
		    wav_fault::none, "", 1000},
		{"a LIST past the end before fmt", riff(cat(bytes{'L', 'I', 'S', 'T', 0, 1, 0, 0}, bytes(10, 'l'))),
		    wav_fault::unsupported, "no fmt chunk", 0},
		{"a LIST past the end after fmt", riff(cat(fmt, bytes{'L', 'I', 'S', 'T', 0, 1, 0, 0, 'x'})),
		    wav_fault::no_samples, "", 0},
		{"a data size of half the samples", riff(cat(fmt, half)), wav_fault::none, "", 500},
		{"an extensible fmt of 25 bytes", riff(cat(chunk("fmt ", ext25), data)),
		    wav_fault::unsupported, "extensible fmt chunk too short", 0},
		{"an extensible fmt of 26 bytes", riff(cat(chunk("fmt ", ext26), data)),
		    wav_fault::none, "", 1000},
		{"0 channels", riff(cat(chunk("fmt ", fmt_body(16, WAV_FORMAT_PCM, 0)), data)),
		    wav_fault::unsupported, "neither mono nor stereo", 0},
		{"3 channels", riff(cat(chunk("fmt ", fmt_body(16, WAV_FORMAT_PCM, 3)), data)),
		    wav_fault::unsupported, "neither mono nor stereo", 0},
		{"float of 64 bits", riff(cat(chunk("fmt ", float64), data)),
		    wav_fault::unsupported, "float not of 32 bits", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		wav_fault fault;
		std::string detail;
		std::vector<float> got = frames_of(c.file, fault, detail);
		EXPECT_EQ(fault, c.fault);
		if (c.fault == wav_fault::unsupported) {
			EXPECT_EQ(detail, c.detail);
		}
		ASSERT_EQ(got.size(), c.frames);
		if (c.frames > 0) {
			EXPECT_FLOAT_EQ(got[c.frames - 1],
			    static_cast<float>(static_cast<std::int16_t>((c.frames - 1) * 100)) / 32768);
		}
	}
	bytes wavx = riff(cat(fmt, data));
	wavx[11] = 'X';
	EXPECT_EQ(wav_open(wavx), wav_fault::not_wav);
	EXPECT_FALSE(wav_signature(wavx.data(), wavx.size()));
}

// The first channel's samples of a mono file of bits-bit samples of the
// given kind, its data chunk holding data.
std::vector<float>
mono_frames(unsigned tag, unsigned bits, const bytes &data, wav_fault &fault,
    std::string &detail)
{
	bytes f = fmt_body(16, tag);
	f[12] = static_cast<unsigned char>(bits / 8);	// block align
	f[14] = static_cast<unsigned char>(bits);
	return frames_of(riff(cat(chunk("fmt ", f), chunk("data", data))), fault,
	    detail);
}

// Samples at their exact levels in each width. Eight bits: 80h is
// silence, each step a 128th. Twenty-four bits: little-endian, every byte
// counting, the top one signed. Floats beyond the level a sample can have
// are held at 4, and what is no number at all is silence.
TEST(TapeGuardWav, SampleLevels)
{
	bytes floats;
	for (float v : {0.5f, 4.0f, 4.5f, -4.0f, -1e30f, 1e30f,
	    std::numeric_limits<float>::infinity(),
	    std::numeric_limits<float>::quiet_NaN()}) {
		std::uint32_t u;
		std::memcpy(&u, &v, 4);
		put_le(floats, u, 4);
	}
	const struct {
		const char *what;
		unsigned tag, bits;
		bytes data;
		std::vector<float> want;
	} cases[] = {
		{"8 bits", WAV_FORMAT_PCM, 8, {0x00, 0x40, 0x7F, 0x80, 0x81, 0xC0, 0xFF, 0x80},
		    {-1.0f, -0.5f, -1.0f / 128, 0.0f, 1.0f / 128, 0.5f, 127.0f / 128, 0.0f}},
		{"24 bits", WAV_FORMAT_PCM, 24, {0x01, 0x02, 0x03, 0x01, 0x00, 0x00,
		    0x00, 0x01, 0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF},
		    {static_cast<float>(0x030201) / 8388608, 1.0f / 8388608,
		    256.0f / 8388608, static_cast<float>(0x7FFFFF) / 8388608, -1.0f,
		    -1.0f / 8388608}},
		{"float", WAV_FORMAT_FLOAT, 32, floats,
		    {0.5f, 4.0f, 4.0f, -4.0f, -4.0f, 4.0f, 4.0f, 0.0f}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		wav_fault fault;
		std::string detail;
		std::vector<float> got = mono_frames(c.tag, c.bits, c.data, fault, detail);
		ASSERT_EQ(fault, wav_fault::none) << detail;
		EXPECT_EQ(got, c.want);
	}
}

// An eight-bit mono file whose last block of samples is a single byte:
// that sample is read, at its level.
TEST(TapeGuardWav, EightBitLastBlockOfOneFrame)
{
	bytes d(WAV_FRAMES + 1, 0x80);
	d.back() = 0xC0;
	wav_fault fault;
	std::string detail;
	std::vector<float> got = mono_frames(WAV_FORMAT_PCM, 8, d, fault, detail);
	ASSERT_EQ(fault, wav_fault::none) << detail;
	ASSERT_EQ(got.size(), WAV_FRAMES + 1);
	EXPECT_EQ(got.back(), 0.5f);
}

// Captures made far too quietly, in 16 and 24 bits, down to -66 dB. (24
// bits down to -86 dB: see EachCaptureReadAfresh.)
TEST(TapeGuardWav, QuietCaptures)
{
	bytes s = tapeaudio::recording("QUIET", tapeaudio::varied(100, 9));
	pcm clean = tapeaudio::samples(tapeaudio::encode(s));
	const struct {
		unsigned bits;
		double db;
	} cases[] = {{16, -60}, {16, -66}, {24, -60}, {24, -66}};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(&c - cases) + ": " + std::to_string(c.bits) + " bits at " + std::to_string(c.db));
		pcm q = clean;
		tapeaudio::scale(q, std::pow(10.0, c.db / 20));
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q, c.bits));
		EXPECT_EQ(d.stream, s);
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
	}
}

} // namespace

namespace {

// The decoder starts afresh with each capture: what it reads of one does
// not depend on what it read before.
TEST(TapeGuardDecoder, EachCaptureReadAfresh)
{
	bytes s = tapeaudio::recording("QUIET", tapeaudio::varied(100, 9));
	pcm clean = tapeaudio::samples(tapeaudio::encode(s));
	for (double db : {-72.0, -80.0, -86.0}) {
		SCOPED_TRACE(db);
		pcm q = clean;
		tapeaudio::scale(q, std::pow(10.0, db / 20));
		bytes w = as_wav(q, 24);
		tapeaudio::decoded first = tapeaudio::decode(w);
		tapeaudio::decoded second = tapeaudio::decode(w);
		EXPECT_EQ(first.stream, second.stream);
		EXPECT_EQ(first.stream, s);
	}
}

} // namespace

namespace {

// ---- Where recordings are placed, and the decoder

// Recordings apart by 30 to 400 ms of silence: each read, in its own
// burst, where it was put.
TEST(TapeGuardDecoder, RecordingsCloseTogether)
{
	const std::uint32_t rate = 44100;
	for (double gap : {0.030, 0.060, 0.100, 0.200, 0.400}) {
		SCOPED_TRACE(gap);
		std::vector<bytes> recs = {
			tapeaudio::recording("ONE", tapeaudio::varied(40, 1), 0x8000),
			tapeaudio::recording("TWO", tapeaudio::varied(40, 2), 0x9000),
			short_recording("THREE", tapeaudio::varied(40, 3), 0xA000, 16, 5),
		};
		pcm p = joined(recs, {gap}, rate);
		tapeaudio::hiss(p, 30);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(p));
		ASSERT_EQ(d.recs.size(), 3u);
		double at = 0.5;
		for (std::size_t i = 0; i < 3; i++) {
			EXPECT_TRUE(recording_good(d.recs[i])) << i;
			EXPECT_EQ(d.recs[i].start, 0x8000u + 0x1000u * i);
			EXPECT_EQ(d.burst_of[i], i);
			EXPECT_NEAR(d.bursts[i].start, at, 0.005) << i;
			at += static_cast<double>(sounding(recs[i], rate).size()) / rate + gap;
		}
	}
}

// A first recording with a leader of only 2 to 7 bytes, then another
// after a second of silence: both read, the first whole.
TEST(TapeGuardDecoder, FirstRecordingWithAShortLeader)
{
	for (std::size_t leader = 2; leader <= 7; leader++) {
		SCOPED_TRACE(leader);
		std::vector<bytes> recs = {
			short_recording("ONE", tapeaudio::varied(30, 1), 0x8000, leader, 20),
			tapeaudio::recording("TWO", tapeaudio::varied(30, 2), 0x9000),
		};
		pcm p = joined(recs, {1.0}, 44100);
		tapeaudio::hiss(p, 25);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(p));
		EXPECT_EQ(d.stream, cat(recs[0], recs[1]));
		ASSERT_EQ(d.recs.size(), 2u);
		EXPECT_TRUE(recording_good(d.recs[0]));
		EXPECT_EQ(d.recs[0].leader, leader);
		EXPECT_TRUE(recording_good(d.recs[1]));
	}
}

// Half a minute of faint hiss before a recording, as a digitized tape
// has: the recording is read.
TEST(TapeGuardDecoder, RecordingAfterLongFaintHiss)
{
	for (std::uint32_t rate : {11025u, 22050u}) {
		for (double lead : {25.0, 30.0, 60.0}) {
			SCOPED_TRACE(std::to_string(rate) + " Hz after " + std::to_string(lead) + " s");
			bytes s = tapeaudio::recording("HI", tapeaudio::varied(100, 3));
			pcm p = tapeaudio::samples(tapeaudio::encode(s, tapeaudio::audio(rate)));
			p.ch[0].insert(p.ch[0].begin(), static_cast<std::size_t>(lead * rate), 0.0);
			tapeaudio::hiss(p, 40);
			tapeaudio::decoded d = tapeaudio::decode(as_wav(p));
			ASSERT_EQ(d.recs.size(), 1u);
			EXPECT_TRUE(recording_good(d.recs[0]));
		}
	}
}

// Only 2 to 5 ms apart: both still read.
TEST(TapeGuardDecoder, RecordingsAFewMillisecondsApart)
{
	for (double gap : {0.002, 0.003, 0.005}) {
		SCOPED_TRACE(gap);
		std::vector<bytes> recs = {
			tapeaudio::recording("ONE", tapeaudio::varied(40, 1), 0x8000),
			tapeaudio::recording("TWO", tapeaudio::varied(40, 2), 0x9000),
		};
		tapeaudio::decoded d = tapeaudio::decode(as_wav(joined(recs, {gap}, 44100)));
		ASSERT_EQ(d.recs.size(), 2u);
		EXPECT_TRUE(recording_good(d.recs[0]));
		EXPECT_TRUE(recording_good(d.recs[1]));
	}
}

// Audio that stops at the last edge of a recording with no trailer, or a
// sample or two after it: its last bit is read all the same.
TEST(TapeGuardDecoder, AudioEndingRightAfterTheLastBit)
{
	for (std::uint32_t rate : {8000u, 22050u, 44100u}) {
		for (std::size_t after : {0u, 1u, 2u}) {
			SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(after));
			bytes rec = short_recording("END", tapeaudio::varied(30, 4), 0x8000, 16, 0);
			// Its checksum's high byte odd, so that its last bit is a 1.
			std::vector<double> s = sounding(rec, rate);
			pcm p{rate, {std::vector<double>(rate / 2, 0.0)}};
			p.ch[0].insert(p.ch[0].end(), s.begin(), s.end());
			p.ch[0].insert(p.ch[0].end(), after, 0.0);
			tapeaudio::decoded d = tapeaudio::decode(as_wav(p));
			EXPECT_EQ(d.stream, rec);
			ASSERT_EQ(d.recs.size(), 1u);
			EXPECT_TRUE(recording_good(d.recs[0]));
		}
	}
}

// The head the checksum does not cover: in doubt where it is not as CSAVE
// writes it (fewer than five sync bytes, a type below F0, a control byte
// in the name); block graphics in the name are no such sign.
TEST(TapeGuardDecoder, HeadsInDoubt)
{
	bytes body = tapeaudio::varied(60, 5);
	auto with_sync = [&body](std::size_t n) {
		bytes r = tapeaudio::recording("SYNC", body);
		r.erase(r.begin() + static_cast<long>(TAPE_LEADER_LEN),
		    r.begin() + static_cast<long>(TAPE_LEADER_LEN + TAPE_SYNC_LEN - n));
		return r;
	};
	const struct {
		const char *what;
		bytes s;
		bool sure;
	} cases[] = {
		{"five sync bytes", with_sync(5), true},
		{"four sync bytes", with_sync(4), false},
		{"three sync bytes", with_sync(3), false},
		{"type F0", tapeaudio::recording("T", body, 0x7AE9, 0xF0), true},
		{"type F1", tapeaudio::recording("T", body, 0x7AE9, 0xF1), true},
		{"type FF", tapeaudio::recording("T", body, 0x7AE9, 0xFF), true},
		{"type EF", tapeaudio::recording("T", body, 0x7AE9, 0xEF), false},
		{"a name byte 1F", tapeaudio::recording("A\x1F", body), false},
		{"a name byte 20", tapeaudio::recording("A ", body), true},
		{"a name byte 80", tapeaudio::recording("A\x80", body), true},
		{"a name byte 7F", tapeaudio::recording("A\x7F", body), true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		pcm q = tapeaudio::samples(tapeaudio::encode(c.s));
		tapeaudio::hiss(q, 30);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
		EXPECT_EQ(d.stream, c.s);
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_EQ(d.recs[0].stored, d.recs[0].computed);
		EXPECT_EQ(d.recs[0].unsure_head, !c.sure);
		EXPECT_EQ(recording_good(d.recs[0]), c.sure);
		// The same stream as a .cas vouches for itself.
		EXPECT_TRUE(recording_good(parse(c.s)[0]));
	}
}

// A 1 ms dropout in the sync of the second of two recordings in one
// burst: the second's head is in doubt, the first is not touched.
TEST(TapeGuardDecoder, DropoutInTheSecondsSync)
{
	const std::uint32_t rate = 44100;
	std::vector<bytes> recs = {
		tapeaudio::recording("ONE", tapeaudio::varied(60, 1), 0x8000),
		tapeaudio::recording("TWO", tapeaudio::varied(60, 2), 0x9000),
	};
	pcm p = joined(recs, {0.0}, rate);
	double second = 0.5 + static_cast<double>(sounding(recs[0], rate).size()) / rate;
	tapeaudio::drop(p, second + byte_time(recs[1], TAPE_LEADER_LEN + 2) - 0.5 + 0.004,
	    0.001);
	tapeaudio::hiss(p, 30);
	tapeaudio::decoded d = tapeaudio::decode(as_wav(p));
	ASSERT_EQ(d.recs.size(), 2u);
	EXPECT_EQ(d.burst_of[0], d.burst_of[1]);
	EXPECT_TRUE(recording_good(d.recs[0]));
	EXPECT_EQ(d.doubtful[0], 0u);
	EXPECT_FALSE(d.recs[0].unsure_head);
	EXPECT_EQ(d.recs[1].start, 0x9000u);
}

// Dropouts around the longest that is bridged, half a second: bridged,
// the bytes after it in place and those read through it marked; a longer
// one cuts the recording there.
TEST(TapeGuardDecoder, LongDropouts)
{
	bytes s = tapeaudio::recording("LONG", tapeaudio::varied(400, 6));
	tape_recording r0 = parse(s)[0];
	double at = byte_time(s, r0.data + 50) + 0.003;
	for (double length : {0.40, 0.48, 0.52, 0.58, 0.70}) {
		SCOPED_TRACE(length);
		pcm q = tapeaudio::samples(tapeaudio::encode(s));
		tapeaudio::hiss(q, 30);
		tapeaudio::drop(q, at, length);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
		ASSERT_GE(d.recs.size(), 1u);
		const tape_recording &r = d.recs[0];
		bool bridged = length < 0.5;
		EXPECT_EQ(recording_complete(r), bridged);
		if (bridged) {
			EXPECT_EQ(r.got, 400u);
			EXPECT_GT(d.doubtful[0], 0u);
			bytes got = tapeaudio::data_of(d, 0), body = tapeaudio::varied(400, 6);
			EXPECT_EQ(bytes(got.end() - 40, got.end()), bytes(body.end() - 40, body.end()));
		} else {
			EXPECT_EQ(r.got, 50u);
		}
	}
}

// Plays the audio at a speed going from 1 at its start to end at its
// end, each output sample the input at that place.
pcm
slowing(const pcm &p, double end)
{
	pcm out{p.rate, {{}}};
	const std::vector<double> &c = p.ch[0];
	double t = 0, n = static_cast<double>(c.size());
	while (t + 1 < n) {
		auto i = static_cast<std::size_t>(t);
		double f = t - static_cast<double>(i);
		out.ch[0].push_back(c[i] * (1 - f) + c[i + 1] * f);
		t += 1 - (1 - end) * t / n;
	}
	return out;
}

// A tape slowing down as it plays, to 62% of its speed: read, and the
// speed reported is one it had.
TEST(TapeGuardDecoder, TapeSlowingDown)
{
	bytes s = tapeaudio::recording("SLOW", tapeaudio::varied(100, 7));
	pcm clean = tapeaudio::samples(tapeaudio::encode(s));
	double before = 1.0;
	for (double end : {0.90, 0.80, 0.70, 0.62}) {
		SCOPED_TRACE(end);
		pcm q = slowing(clean, end);
		tapeaudio::hiss(q, 30);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
		// A speed it had, against the encoder's 8% fast: between those
		// at its start and its end, and lower the more it slowed.
		double speed = d.bursts[0].speed / 1.08;
		EXPECT_GT(speed, end);
		EXPECT_LT(speed, before - 0.02);
		before = speed;
	}
}

// A signal that fades slowly to a few percent of its level (reached
// halfway, and held), still clean: read, not bridged as a dropout.
void
expect_read_through_fade(const std::vector<double> &floors)
{
	bytes s = tapeaudio::recording("FADE", tapeaudio::varied(300, 8));
	pcm q = tapeaudio::samples(tapeaudio::encode(s));
	std::size_t from = q.rate, to = (q.rate + q.ch[0].size() - q.rate / 2) / 2;
	for (double floor : floors) {
		SCOPED_TRACE(floor);
		pcm f = q;
		for (std::size_t i = from; i < f.ch[0].size(); i++) {
			double t = i >= to ? 1 : static_cast<double>(i - from) /
			    static_cast<double>(to - from);
			f.ch[0][i] *= 1 - (1 - floor) * t;
		}
		tapeaudio::decoded d = tapeaudio::decode(as_wav(f));
		EXPECT_EQ(d.stream, s);
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
		EXPECT_EQ(d.doubtful[0], 0u);
	}
}

TEST(TapeGuardDecoder, SlowFade)
{
	expect_read_through_fade({0.05, 0.03, 0.02, 0.01});
}

TEST(TapeGuardDecoder, SlowFadeToHalfAPercent)
{
	expect_read_through_fade({0.007, 0.005});
}

} // namespace
