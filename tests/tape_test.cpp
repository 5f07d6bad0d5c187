// The tape core in-process: the recording and its .cas stream, the WAV
// reader's tolerance of what headers claim, and the decoder on audio the
// encoder makes, degraded here the ways real captures are.
#include <gtest/gtest.h>

#include <functional>

#include "tapeaudio.h"

namespace {

using vzbuild::cat;
using tapeaudio::parse;

using tapeaudio::bytes;
using tapeaudio::pcm;

// ---- The recording

TEST(TapeRecording, AsCsaveWritesIt)
{
	bytes s = tapeaudio::recording("HI", {0x01, 0x02, 0xFF}, 0x7AE9);
	bytes want(255, 0x80);
	want = cat(want, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xF0, 'H', 'I', 0x00,
	    0xE9, 0x7A, 0xEC, 0x7A, 0x01, 0x02, 0xFF});
	// The four address bytes and the data, not the type or name.
	unsigned sum = 0xE9 + 0x7A + 0xEC + 0x7A + 0x01 + 0x02 + 0xFF;
	want = cat(want, {static_cast<unsigned char>(sum & 0xFF),
	    static_cast<unsigned char>(sum >> 8)});
	want = cat(want, bytes(20, 0x00));
	EXPECT_EQ(s, want);

	auto r = parse(s);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(std::string(r[0].name), "HI");
	EXPECT_EQ(r[0].start, 0x7AE9u);
	EXPECT_EQ(r[0].end, 0x7AECu);
	EXPECT_EQ(r[0].length, 3u);
	EXPECT_EQ(r[0].stored, sum);
	EXPECT_TRUE(recording_good(r[0]));
	EXPECT_EQ(r[0].leader, 255u);
	EXPECT_EQ(r[0].sync, 5u);
	EXPECT_EQ(r[0].trailer, 20u);
	EXPECT_EQ(r[0].size, s.size());
}

// Leaders and trailers of other writers' lengths, several recordings on
// one tape, an end equal to the start, end below start, a cut one.
TEST(TapeRecording, StreamsOfOtherShapes)
{
	bytes a = tapeaudio::recording("A", {1, 2, 3});
	bytes b = tapeaudio::recording("", {9}, 0x8000, TAPE_TYPE_CODE);
	bytes shortled(a.begin() + 127, a.end() - 20);	// 128 leader bytes, no trailer
	auto r = parse(cat(cat(shortled, b), a));
	ASSERT_EQ(r.size(), 3u);
	EXPECT_EQ(r[0].leader, 128u);
	EXPECT_EQ(r[0].trailer, 0u);
	EXPECT_TRUE(recording_good(r[0]));
	EXPECT_EQ(r[1].type, TAPE_TYPE_CODE);
	EXPECT_EQ(r[1].namelen, 0u);
	EXPECT_EQ(r[1].start, 0x8000u);
	EXPECT_TRUE(recording_good(r[2]));
	EXPECT_EQ(r[2].at, shortled.size() + b.size());

	bytes head = {0x80, 0x80, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xF0, 'X', 0};
	auto wrap = parse(cat(head, {0x00, 0x90, 0x00, 0x90, 1, 2}));
	ASSERT_EQ(wrap.size(), 1u);
	EXPECT_EQ(wrap[0].length, TAPE_WRAPLEN);
	EXPECT_FALSE(recording_complete(wrap[0]));
	EXPECT_EQ(wrap[0].got, 2u);

	auto back = parse(cat(head, {0x00, 0x90, 0x00, 0x80, 1, 2}));
	ASSERT_EQ(back.size(), 1u);
	EXPECT_TRUE(back[0].backwards);

	bytes cut(a.begin(), a.begin() + 255 + 5 + 1 + 2 + 4 + 1);
	auto c = parse(cut);
	ASSERT_EQ(c.size(), 1u);
	EXPECT_EQ(c[0].got, 1u);
	EXPECT_EQ(c[0].length, 3u);
	EXPECT_FALSE(recording_complete(c[0]));

	// Seventeen name bytes the loader takes; eighteen it skips.
	bytes name17 = cat(bytes(head.begin(), head.begin() + 8), bytes(17, 'N'));
	EXPECT_EQ(parse(cat(name17, {0, 0, 0x90, 1, 0x90, 7, 7, 0})).size(), 1u);
	EXPECT_EQ(parse(cat(cat(name17, {'N'}), {0, 0, 0x90, 1, 0x90, 7, 7, 0})).size(), 0u);
}

TEST(TapeRecording, ForeignTapes)
{
	bytes other = cat(bytes(64, 0x00), {0xA5, 'G', 'A', 'M', 'E'});
	EXPECT_EQ(parse(other).size(), 0u);
	EXPECT_TRUE(tape_looks_foreign(other.data(), other.size()));
	bytes text = {'h', 'e', 'l', 'l', 'o'};
	EXPECT_FALSE(tape_looks_foreign(text.data(), text.size()));
}

// What is wrong with a recording, the first fault that applies, and
// whether the loader would take it at all.
TEST(TapeRecording, Damage)
{
	bytes hi = tapeaudio::recording("HI", {1, 2, 3});
	std::size_t data = 255 + 5 + 1 + 2 + 1 + 4;
	bytes bad = hi, back = hi, odd = tapeaudio::recording("X", {1}, 0x7AE9, 0x02);
	bad[data] ^= 0x10;
	back[data - 2] = 0xE0;		// ends at 7AE0, below 7AE9
	auto upto = [&hi](std::size_t n) {
		return bytes(hi.begin(), hi.begin() + static_cast<long>(n));
	};
	const struct {
		const char *what;
		bytes s;
		tape_damage damage;
		bool loads;
	} cases[] = {
		{"whole", hi, tape_damage::none, true},
		{"bad sum", bad, tape_damage::bad_checksum, true},
		{"no addresses", upto(data - 1),
		    tape_damage::no_addresses, true},
		{"cut", upto(data + 2), tape_damage::cut, true},
		{"no checksum", upto(data + 4),
		    tape_damage::no_checksum, true},
		{"backwards", back, tape_damage::backwards, false},
		{"type 02", odd, tape_damage::none, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto r = parse(c.s);
		ASSERT_EQ(r.size(), 1u);
		EXPECT_EQ(recording_damage(r[0]), c.damage);
		EXPECT_EQ(recording_loads(r[0]), c.loads);
	}
	auto r = parse(hi);
	r[0].unsure_head = true;
	EXPECT_EQ(recording_damage(r[0]), tape_damage::doubtful_head);

	// Where each byte of a recording lies.
	r = parse(cat(bytes(7, 0x55), hi));
	ASSERT_EQ(r.size(), 1u);
	const struct {
		std::size_t at;
		tape_part part;
	} parts[] = {
		{7, tape_part::head}, {7 + data - 1, tape_part::head},
		{7 + data, tape_part::body}, {7 + data + 2, tape_part::body},
		{7 + data + 3, tape_part::checksum}, {7 + data + 4, tape_part::checksum},
		{7 + data + 5, tape_part::trailer},
	};
	for (const auto &p : parts)
		EXPECT_EQ(recording_part(r[0], p.at), p.part) << p.at;
}

// Doubtful bits are mended where exactly one choice fits the checksum.
TEST(TapeRecording, Mending)
{
	bytes s = tapeaudio::recording("M", tapeaudio::varied(40));
	auto r = parse(s);
	ASSERT_EQ(r.size(), 1u);
	std::size_t at = r[0].data + 10;

	bytes broken = s, doubt(s.size(), 0);
	broken[at] = 0;			// a byte lost in a dropout, read as 00
	doubt[at] = 0xFF;
	auto b = parse(broken);
	ASSERT_FALSE(recording_good(b[0]));
	EXPECT_TRUE(tape_mend(broken.data(), doubt.data(), b[0]));
	EXPECT_EQ(broken, s);
	EXPECT_TRUE(recording_good(b[0]));
	EXPECT_EQ(tape_doubtful(doubt.data(), b[0]), 0u);

	// Two whole bytes: their sum fits many ways, so nothing is changed.
	broken = s;
	doubt.assign(s.size(), 0);
	broken[at] = broken[at + 1] = 0;
	doubt[at] = doubt[at + 1] = 0xFF;
	b = parse(broken);
	bytes before = broken;
	EXPECT_FALSE(tape_mend(broken.data(), doubt.data(), b[0]));
	EXPECT_EQ(broken, before);
	EXPECT_EQ(tape_doubtful(doubt.data(), b[0]), 2u);
}

// ---- WAV files

pcm
short_tone(unsigned channels = 1)
{
	pcm p{22050, std::vector<std::vector<double>>(channels)};
	for (int i = 0; i < 1000; i++)
		for (auto &c : p.ch)
			c.push_back(i % 20 < 10 ? 0.5 : -0.5);
	return p;
}

TEST(Wav, Refusals)
{
	static wav_reader r;
	auto begin = [](const bytes &b) {
		return wav_begin(r, nullptr, b.data(), b.size());
	};
	tapeaudio::wavform w;
	bytes good = tapeaudio::wav(short_tone(), w);
	EXPECT_EQ(begin(good), wav_fault::none);
	EXPECT_EQ(begin(bytes(good.begin(), good.begin() + 11)), wav_fault::not_wav);
	bytes riff = good;
	riff[8] = 'X';
	EXPECT_EQ(begin(riff), wav_fault::not_wav);

	const struct {
		std::size_t at;
		unsigned value;
		const char *why;
	} bad[] = {
		{20, 2, "ADPCM"}, {22, 3, "three channels"}, {24, 0x40, "rate 7,744 Hz"},
		{34, 12, "12-bit"},
	};
	for (const auto &c : bad) {
		SCOPED_TRACE(c.why);
		bytes b = good;
		b[c.at] = static_cast<unsigned char>(c.value);
		if (c.at == 24)
			b[25] = 0x1E;
		EXPECT_EQ(begin(b), wav_fault::unsupported);
	}
	// A header and no samples; a header that ends in its chunks.
	bytes empty(good.begin(), good.begin() + WAV_HEADERSIZE);
	EXPECT_EQ(begin(empty), wav_fault::none);
	static float c0[WAV_FRAMES], c1[WAV_FRAMES];
	EXPECT_EQ(wav_frames(r, c0, c1), 0u);
	EXPECT_EQ(begin(bytes(good.begin(), good.begin() + 36)), wav_fault::no_samples);
	EXPECT_EQ(begin(bytes(good.begin(), good.begin() + 20)), wav_fault::unsupported);
}

// Every layout and every lie: each reads as the same samples.
TEST(Wav, FormatsAndHeaderLies)
{
	pcm p = short_tone(2);
	std::vector<tapeaudio::wavform> forms(12);
	forms[1].bits = 8;
	forms[2].bits = 24;
	forms[3].bits = 32;
	forms[4].bits = 32;
	forms[4].is_float = true;
	forms[5].fmtsize = 18;
	forms[6].fmtsize = 40;
	forms[7].fmtsize = 40;
	forms[7].is_float = true;
	forms[7].bits = 32;
	forms[8].datasize = 0;			// a writer that never finished
	forms[9].datasize = 0x7FFFFFFF;		// past the end
	forms[9].riffsize = 0x7FFFFFF0;
	forms[10].oddchunk = true;
	forms[11].oddchunk = true;
	forms[11].oddpadded = false;
	for (std::size_t i = 0; i < forms.size(); i++) {
		SCOPED_TRACE(i);
		static wav_reader r;
		static float c0[WAV_FRAMES], c1[WAV_FRAMES];
		bytes b = tapeaudio::wav(p, forms[i]);
		ASSERT_EQ(wav_begin(r, nullptr, b.data(), b.size()), wav_fault::none) << r.detail;
		EXPECT_EQ(r.fmt.channels, 2u);
		EXPECT_EQ(r.fmt.rate, 22050u);
		std::size_t n = wav_frames(r, c0, c1);
		ASSERT_EQ(n, 1000u);
		double tol = forms[i].bits == 8 ? 0.01 : 1e-4;
		EXPECT_NEAR(c0[0], 0.5, tol);
		EXPECT_NEAR(c1[15], -0.5, tol);
		EXPECT_EQ(wav_frames(r, c0, c1), 0u);
	}
}

// The encoder's header, field by field.
TEST(Wav, EncoderHeader)
{
	bytes s = tapeaudio::recording("H", {1});
	for (unsigned bits : {8u, 16u}) {
		tape_audio a = tapeaudio::audio(11025, bits);
		bytes w = tapeaudio::encode(s, a);
		std::uint64_t frames = encode_frames(s.data(), s.size(), a);
		ASSERT_EQ(w.size(), WAV_HEADERSIZE + frames * bits / 8);
		bytes want = {'R', 'I', 'F', 'F'};
		tapeaudio::put(want, w.size() - 8, 4);
		want = cat(want, {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
		    1, 0, 0x11, 0x2B, 0, 0});
		tapeaudio::put(want, 11025 * bits / 8, 4);
		want = cat(want, {static_cast<unsigned char>(bits / 8), 0,
		    static_cast<unsigned char>(bits), 0, 'd', 'a', 't', 'a'});
		tapeaudio::put(want, frames * bits / 8, 4);
		EXPECT_EQ(bytes(w.begin(), w.begin() + WAV_HEADERSIZE), want);
	}
}

// ---- The encoder's timing

// Edges fall at their exact times: the first bit's rising edge after the
// half second of silence, and the area of the sample it falls in shared.
TEST(TapeEncoder, EdgesAtExactTimes)
{
	bytes s = tapeaudio::recording("T", {1});
	pcm p = tapeaudio::samples(tapeaudio::encode(s, tapeaudio::audio(44100, 16,
	    VZ200_HZ, true)));
	const auto &c = p.ch[0];
	// Silence of half a second, then high: 22050 samples of 0.
	EXPECT_EQ(c[22049], 0.0);
	EXPECT_GT(c[22050], 0.6);
	// The first half cycle, 1010 T = 12.443 samples: sample 22062 holds
	// 0.443 of high and 0.557 of low.
	double level = TAPE_LEVEL16 / 32768.0;
	EXPECT_NEAR(c[22061], level, 1e-4);
	EXPECT_NEAR(c[22062], level * (0.4434 - 0.5566), 2e-4);
	EXPECT_NEAR(c[22063], -level, 1e-4);

	// The whole recording lasts as the T-state table says, at each speed
	// and clock.
	const struct {
		std::uint32_t clock;
		bool exact;
	} runs[] = {{VZ200_HZ, true}, {VZ300_HZ, true}, {VZ200_HZ, false}};
	double t = 0;
	tape_framer f;
	framer_begin(f);
	for (std::size_t i = 0; i < s.size(); i++) {
		framer_step(f, s[i]);
		tape_role next = i + 1 < s.size() ? framer_peek(f, s[i + 1]) : tape_role::junk;
		for (int b = 7; b >= 0; b--)
			t += (s[i] >> b & 1) != 0 ? 6211 : 6143;
		t += framer_gap(f, next) + TAPE_GAP_BASE;
	}
	for (const auto &run : runs) {
		tape_audio a = tapeaudio::audio(48000, 16, run.clock, run.exact);
		double speed = run.exact ? 1 : 27.0 / 25;
		double want = t / run.clock / speed + 1.0 / speed * 0 + 1.0;
		double got = static_cast<double>(encode_frames(s.data(), s.size(), a)) / 48000;
		EXPECT_NEAR(got, want, 1e-4);
	}
}

// ---- The decoder

struct decodecase {
	const char *what;
	std::function<bytes(const pcm &)> capture;
};

class Decoder : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		body = tapeaudio::varied(300);
		stream = tapeaudio::recording("DEGRADED", body);
		clean = tapeaudio::samples(tapeaudio::encode(stream));
		exact = tapeaudio::samples(tapeaudio::encode(stream,
		    tapeaudio::audio(44100, 16, VZ200_HZ, true)));
	}
	static bytes body, stream;
	static pcm clean, exact;
};

bytes Decoder::body, Decoder::stream;
pcm Decoder::clean, Decoder::exact;

bytes
as_wav(const pcm &p, unsigned bits = 16)
{
	tapeaudio::wavform w;
	w.bits = bits;
	return tapeaudio::wav(p, w);
}

TEST_F(Decoder, TheEncodersAudioGivesTheSameStream)
{
	for (bool vz300 : {false, true}) {
		for (bool csave : {false, true}) {
			SCOPED_TRACE(std::to_string(vz300) + std::to_string(csave));
			std::uint32_t clock = vz300 ? VZ300_HZ : VZ200_HZ;
			tapeaudio::decoded d = tapeaudio::decode(tapeaudio::encode(stream,
			    tapeaudio::audio(44100, 16, clock, csave)), clock);
			EXPECT_EQ(d.stream, stream);
			ASSERT_EQ(d.recs.size(), 1u);
			EXPECT_NEAR(d.bursts[0].speed, csave ? 1 : 1.08, 0.005);
			EXPECT_NEAR(d.bursts[0].start, 0.5, 0.001);
			EXPECT_FALSE(d.inverted);
		}
	}
}

TEST_F(Decoder, DegradedCaptures)
{
	const decodecase cases[] = {
		{"hiss 20 dB", [](const pcm &p) { pcm q = p; tapeaudio::hiss(q, 20); return as_wav(q); }},
		{"hiss 12 dB", [](const pcm &p) { pcm q = p; tapeaudio::hiss(q, 12); return as_wav(q); }},
		{"hiss 9 dB", [](const pcm &p) { pcm q = p; tapeaudio::hiss(q, 9); return as_wav(q); }},
		{"hiss 6 dB", [](const pcm &p) { pcm q = p; tapeaudio::hiss(q, 6, 11); return as_wav(q); }},
		{"8% slow", [](const pcm &p) { return as_wav(tapeaudio::play(p, 0.92, 44100)); }},
		{"8% fast", [](const pcm &p) { return as_wav(tapeaudio::play(p, 1.08, 44100)); }},
		{"wow 1.5%", [](const pcm &p) { return as_wav(tapeaudio::play(p, 1, 44100, 0.015)); }},
		{"8000 Hz 8-bit", [](const pcm &p) { return as_wav(tapeaudio::play(p, 1, 8000), 8); }},
		{"8000 Hz 8-bit, hiss 15 dB", [](const pcm &p) {
			pcm q = tapeaudio::play(p, 1, 8000);
			tapeaudio::hiss(q, 15);
			return as_wav(q, 8);
		}},
		{"22050 Hz, hiss 9 dB", [](const pcm &p) {
			pcm q = tapeaudio::play(p, 1, 22050);
			tapeaudio::hiss(q, 9);
			return as_wav(q);
		}},
		{"8% slow, wow 1.5%, hiss 10 dB", [](const pcm &p) {
			pcm q = tapeaudio::play(p, 0.92, 44100, 0.015);
			tapeaudio::hiss(q, 10);
			return as_wav(q);
		}},
		{"11025 Hz", [](const pcm &p) { return as_wav(tapeaudio::play(p, 1, 11025)); }},
		{"96000 Hz", [](const pcm &p) { return as_wav(tapeaudio::play(p, 1, 96000)); }},
		{"coupled through 100 Hz", [](const pcm &p) {
			pcm q = p;
			tapeaudio::scale(q, 0.5);
			tapeaudio::couple(q, 100);
			return as_wav(q);
		}},
		{"coupled through 50 Hz, hiss 15 dB", [](const pcm &p) {
			pcm q = p;
			tapeaudio::scale(q, 0.5);
			tapeaudio::couple(q, 50);
			tapeaudio::hiss(q, 15);
			return as_wav(q);
		}},
		{"coupled twice through 150 Hz, hiss 15 dB", [](const pcm &p) {
			pcm q = p;
			tapeaudio::scale(q, 0.5);
			tapeaudio::couple(q, 150);
			tapeaudio::couple(q, 150);
			tapeaudio::hiss(q, 15, 1);
			return as_wav(q);
		}},
		{"inverted", [](const pcm &p) { pcm q = p; tapeaudio::scale(q, -1); return as_wav(q); }},
		{"DC offset", [](const pcm &p) { pcm q = p; tapeaudio::scale(q, 0.5, 0.4); return as_wav(q); }},
		{"-40 dB", [](const pcm &p) { pcm q = p; tapeaudio::scale(q, 0.01); return as_wav(q); }},
		{"inverted, slow, hiss, 22050 Hz 8-bit", [](const pcm &p) {
			pcm q = tapeaudio::play(p, 0.94, 22050, 0.01);
			tapeaudio::scale(q, -0.3, 0.05);
			tapeaudio::hiss(q, 10);
			return as_wav(q, 8);
		}},
		{"dead left channel", [](const pcm &p) {
			pcm q = p;
			q.ch.insert(q.ch.begin(), std::vector<double>(p.ch[0].size(), 0.0));
			tapeaudio::hiss(q, 20);
			return as_wav(q);
		}},
		{"right channel inverted", [](const pcm &p) {
			pcm q = p;
			q.ch.push_back(p.ch[0]);
			for (double &v : q.ch[1])
				v = -v;
			return as_wav(q);
		}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		tapeaudio::decoded d = tapeaudio::decode(c.capture(clean));
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
		EXPECT_EQ(tapeaudio::data_of(d, 0), body);
	}
}

// Audio at CSAVE's own timing played 8% slow and fast.
TEST_F(Decoder, CsaveTimingOffSpeed)
{
	for (double speed : {0.92, 1.08}) {
		SCOPED_TRACE(speed);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(tapeaudio::play(exact,
		    speed, 44100, 0.005)));
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
		EXPECT_NEAR(d.bursts[0].speed, speed, 0.01);
	}
}

TEST_F(Decoder, Polarity)
{
	pcm q = clean;
	tapeaudio::scale(q, -1);
	tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
	EXPECT_EQ(d.stream, stream);
	EXPECT_TRUE(d.inverted);
	q.ch.insert(q.ch.begin(), std::vector<double>(q.ch[0].size(), 0.0));
	d = tapeaudio::decode(as_wav(q));
	EXPECT_EQ(d.channel, 1u);
}

// A dropout in the data: bridged by counting bit times, so the bytes after
// it stay in place; a short one is mended through the checksum.
TEST_F(Decoder, Dropouts)
{
	// The data starts after the leader, the sync, type, name and addresses.
	double data_at = 0.5 + (255 + 5 + 1 + 9) * 0.0129 + 0.003;
	const struct {
		double at, length;
		bool mends;
	} cases[] = {
		{data_at + 100 * 0.0129, 0.006, true},
		{data_at + 150 * 0.0129, 0.010, true},
		{data_at + 50 * 0.0129, 0.060, false},
		{data_at + 200 * 0.0129, 0.200, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.length);
		pcm q = clean;
		tapeaudio::drop(q, c.at, c.length);
		tapeaudio::hiss(q, 25);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
		ASSERT_EQ(d.recs.size(), 1u);
		const tape_recording &r = d.recs[0];
		ASSERT_TRUE(recording_complete(r));
		EXPECT_EQ(d.stream.size(), stream.size());
		bytes got = tapeaudio::data_of(d, 0);
		if (c.mends) {
			EXPECT_TRUE(d.mended[0]);
			EXPECT_EQ(got, body);
			EXPECT_EQ(d.doubtful[0], 0u);
			continue;
		}
		EXPECT_FALSE(recording_good(r));
		EXPECT_GT(d.doubtful[0], 0u);
		std::size_t wrong = 0;
		for (std::size_t i = 0; i < body.size(); i++)
			wrong += got[i] != body[i];
		EXPECT_LE(wrong, d.doubtful[0]);
		// The end of the data, well after the dropout, in place.
		EXPECT_EQ(bytes(got.end() - 40, got.end()), bytes(body.end() - 40, body.end()));
	}
}

// Several programs on one tape, a second apart.
TEST_F(Decoder, SeveralPrograms)
{
	bytes two = cat(tapeaudio::recording("ONE", {1, 2, 3}),
	    tapeaudio::recording("TWO", tapeaudio::varied(50), 0x9000, TAPE_TYPE_CODE));
	pcm q = tapeaudio::samples(tapeaudio::encode(two));
	tapeaudio::hiss(q, 15);
	tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
	EXPECT_EQ(d.stream, two);
	ASSERT_EQ(d.recs.size(), 2u);
	EXPECT_EQ(std::string(d.recs[1].name), "TWO");
	EXPECT_EQ(d.recs[1].type, TAPE_TYPE_CODE);
	EXPECT_GT(d.bursts[1].start, d.bursts[0].start + 1);
}

// Each recording is taken from the channel and polarity that read it best:
// a second recording of the other polarity on the same tape, and a stereo
// capture whose channels each lost a different recording to a dropout.
TEST_F(Decoder, EachRecordingFromItsBestReading)
{
	bytes one = tapeaudio::recording("ONE", tapeaudio::varied(100));
	bytes two = tapeaudio::recording("TWO", tapeaudio::varied(80, 2), 0x9000,
	    TAPE_TYPE_CODE);
	pcm a = tapeaudio::samples(tapeaudio::encode(one));
	pcm b = tapeaudio::samples(tapeaudio::encode(two));
	pcm mixed = a;
	for (double v : b.ch[0])
		mixed.ch[0].push_back(-v);
	tapeaudio::hiss(mixed, 25);
	tapeaudio::decoded d = tapeaudio::decode(as_wav(mixed));
	EXPECT_EQ(d.stream, cat(one, two));
	ASSERT_EQ(d.recs.size(), 2u);
	EXPECT_TRUE(recording_good(d.recs[0]) && recording_good(d.recs[1]));
	EXPECT_FALSE(d.bursts[d.burst_of[0]].inverted);
	EXPECT_TRUE(d.bursts[d.burst_of[1]].inverted);

	pcm both = tapeaudio::samples(tapeaudio::encode(cat(one, two)));
	tapeaudio::decoded whole = tapeaudio::decode(as_wav(both));
	ASSERT_EQ(whole.bursts.size(), 2u);
	pcm left = both, right = both;
	tapeaudio::drop(left, whole.bursts[0].start + 300 * 0.0129, 0.06);
	tapeaudio::drop(right, whole.bursts[1].start + 300 * 0.0129, 0.06);
	pcm stereo = left;
	stereo.ch.push_back(right.ch[0]);
	tapeaudio::hiss(stereo, 25);
	d = tapeaudio::decode(as_wav(stereo));
	EXPECT_EQ(d.stream, cat(one, two));
	ASSERT_EQ(d.recs.size(), 2u);
	EXPECT_TRUE(recording_good(d.recs[0]) && recording_good(d.recs[1]));
	EXPECT_EQ(d.bursts[d.burst_of[0]].channel, 1u);
	EXPECT_EQ(d.bursts[d.burst_of[1]].channel, 0u);
}

// Other converters' timings: fixed halves of 6 and 13 samples at 22,050 Hz,
// and 600-baud cells, neither with gaps or a pause.
TEST_F(Decoder, OtherConvertersTimings)
{
	bytes s = tapeaudio::recording("OTHER", body);
	bytes led128(s.begin() + 127, s.end() - 20);
	const struct {
		const char *what;
		bytes wav;
	} cases[] = {
		{"6/13 samples", tapeaudio::fixed_timing(led128, 22050, 6, 13)},
		{"600 baud", tapeaudio::fixed_timing(led128, 44100, 44100.0 / 600 / 6,
		    44100.0 / 600 / 3)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		tapeaudio::decoded d = tapeaudio::decode(c.wav);
		EXPECT_EQ(d.stream, led128);
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
	}
}

// The checksum covers neither type nor name: a header read wrong must not
// pass as right. Here the fifth sync byte lost its first bit, so the type
// took its place and the real type became the name's first byte; a name
// read through a dropout; and, for contrast, the same recordings whole.
TEST_F(Decoder, HeadsTheChecksumCannotVouchFor)
{
	bytes s = tapeaudio::recording("DEGRADED", body, 0x7AE9, TAPE_TYPE_CODE);
	bytes shifted = s;
	shifted[255 + 4] = 0x7E;
	bytes odd = tapeaudio::recording("BAD\x01NAME", body);
	// Titles in inverse video and block graphics, as real tapes have them.
	bytes graphic = tapeaudio::recording("\x8F\xC7\xC1\xCD\xC5\x8F", body);
	const double name_at = 0.5 + (255 + 5 + 1 + 2) * 0.0129;
	const struct {
		const char *what;
		bytes stream;
		double drop_at;
		bool sure;
	} cases[] = {
		{"whole", s, 0, true},
		{"fifth sync damaged", shifted, 0, false},
		{"control character in the name", odd, 0, false},
		{"inverse video and graphics in the name", graphic, 0, true},
		{"dropout in the name", s, name_at, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		pcm q = tapeaudio::samples(tapeaudio::encode(c.stream));
		if (c.drop_at > 0)
			tapeaudio::drop(q, c.drop_at, 0.004);
		tapeaudio::hiss(q, 30);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
		ASSERT_EQ(d.recs.size(), 1u);
		const tape_recording &r = d.recs[0];
		ASSERT_TRUE(recording_complete(r));
		EXPECT_EQ(r.stored, r.computed);
		EXPECT_EQ(recording_good(r), c.sure);
		EXPECT_EQ(r.unsure_head, !c.sure);
	}
	// A .cas vouches for itself: the same bytes read as a stream are taken
	// as they are.
	std::vector<tape_recording> r = parse(shifted);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_TRUE(recording_good(r[0]));
}

// Heavy hiss on several seeds, on the machine's timing and on a fixed
// 6/13-sample converter's at 22,050 Hz 8-bit: hiss peaks that push the
// envelope out must not move the thresholds off the signal's middle.
TEST_F(Decoder, HissOnManySeeds)
{
	bytes s = tapeaudio::recording("OTHER", body);
	bytes led128(s.begin() + 127, s.end() - 20);
	pcm fixed = tapeaudio::samples(tapeaudio::fixed_timing(led128, 22050, 6, 13));
	for (std::uint64_t seed = 1; seed <= 6; seed++) {
		SCOPED_TRACE(seed);
		pcm q = clean;
		tapeaudio::hiss(q, 5, seed);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
		pcm f = fixed;
		tapeaudio::hiss(f, 8, seed);
		d = tapeaudio::decode(as_wav(f, 8));
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
		EXPECT_EQ(tapeaudio::data_of(d, 0), body);
	}
}

// A bit 1 whose middle edges hiss hid looks like a 0 whose long cycle has
// its opposite edge three quarters of the way along: it is read as the two
// short cycles it was, and marked doubtful.
TEST_F(Decoder, TwoShortCyclesTakenForALongOne)
{
	bytes s = tapeaudio::recording("OTHER", body);
	bytes led128(s.begin() + 127, s.end() - 20);
	const std::uint32_t rate = 22050;
	const std::size_t shorth = 6, longh = 13;
	pcm p = tapeaudio::samples(tapeaudio::fixed_timing(led128, rate, shorth, longh));
	// The data's 40th byte; its first bit 1.
	std::size_t at = 128 + 5 + 1 + 5 + 1 + 4 + 40;
	std::size_t pos = static_cast<std::size_t>(std::lround(rate / 4.0));
	for (std::size_t i = 0; i < at; i++)
		for (int k = 7; k >= 0; k--)
			pos += (led128[i] >> k & 1) != 0 ? 6 * shorth : 4 * shorth +
			    2 * (longh - shorth);
	int k = 7;
	for (; (led128[at] >> k & 1) == 0; k--)
		pos += 4 * shorth + 2 * (longh - shorth);
	// Its fourth half, a low one, held high.
	for (std::size_t i = pos + 3 * shorth; i < pos + 4 * shorth; i++)
		p.ch[0][i] = p.ch[0][i - 1];
	tapeaudio::decoded d = tapeaudio::decode(as_wav(p, 8));
	ASSERT_EQ(d.recs.size(), 1u);
	EXPECT_TRUE(recording_good(d.recs[0]));
	EXPECT_FALSE(d.mended[0]);
	EXPECT_EQ(d.doubtful[0], 1u);
	EXPECT_EQ(tapeaudio::data_of(d, 0), body);
}

// Captures through a sound card's or a deck's coupling, with hiss: the
// pause after the name, a held low level, drifts back through the
// high-pass, hiss crosses it, and the first bit after it comes back with
// a weak low half. None of that may add or lose a bit, which would shift
// every later byte.
TEST_F(Decoder, CoupledCapturesWithHiss)
{
	auto check = [](const pcm &p, double hz, double snr, std::uint64_t seed) {
		SCOPED_TRACE(std::to_string(hz) + " Hz " + std::to_string(snr) +
		    " dB seed " + std::to_string(seed));
		pcm q = p;
		tapeaudio::couple(q, hz);
		tapeaudio::hiss(q, snr, seed);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_EQ(d.recs[0].start, 0x7AE9u);
		EXPECT_TRUE(recording_good(d.recs[0]));
	};
	for (const pcm *p : {&clean, &exact}) {
		SCOPED_TRACE(p == &exact ? "CSAVE timing" : "default timing");
		for (double hz : {50.0, 100.0, 200.0, 300.0})
			for (double snr : {10.0, 12.0, 20.0})
				for (std::uint64_t seed = 1; seed <= 3; seed++)
					check(*p, hz, snr, seed);
	}
	// Hiss that crosses the drifting pause far from the middle.
	for (double hz : {200.0, 300.0})
		for (std::uint64_t seed = 1; seed <= 2; seed++)
			check(clean, hz, 7, seed);
}

// The loader needs one leader byte; some .cas files hold a handful, and
// their audio must come back to the same bytes. The sync run after a
// short leader makes it a start; a minute of hiss makes none.
TEST_F(Decoder, ShortLeaders)
{
	for (std::size_t leader = 1; leader <= 8; leader++) {
		SCOPED_TRACE(leader);
		bytes s(stream.begin() + static_cast<long>(TAPE_LEADER_LEN - leader),
		    stream.end());
		pcm q = tapeaudio::samples(tapeaudio::encode(s));
		tapeaudio::hiss(q, 20);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
		EXPECT_EQ(d.stream, s);
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
	}
	pcm hiss{44100, {std::vector<double>(44100 * 60, 0.0)}};
	tapeaudio::noise_source n{3};
	for (double &v : hiss.ch[0])
		v = 0.3 * n.gauss();
	EXPECT_EQ(tapeaudio::decode(as_wav(hiss)).stream.size(), 0u);
}

// A clean capture recorded far too quietly, down to a few steps of 16 bits.
TEST_F(Decoder, QuietCaptures)
{
	for (double gain : {0.003, 0.001, 0.0005}) {
		SCOPED_TRACE(gain);
		pcm q = clean;
		tapeaudio::scale(q, gain);
		tapeaudio::decoded d = tapeaudio::decode(as_wav(q));
		ASSERT_EQ(d.recs.size(), 1u);
		EXPECT_TRUE(recording_good(d.recs[0]));
	}
}

TEST_F(Decoder, NothingToRead)
{
	pcm silence{22050, {std::vector<double>(22050, 0.0)}};
	tapeaudio::hiss(silence, 0);
	EXPECT_EQ(tapeaudio::decode(as_wav(silence)).recs.size(), 0u);
	pcm tone = short_tone();
	EXPECT_EQ(tapeaudio::decode(as_wav(tone)).recs.size(), 0u);
}

// ---- Names the loader skips

// 17 name bytes and the 00 load; 18 do not, and are counted as skipped.
TEST(TapeRecording, LongNames)
{
	bytes s17 = tapeaudio::recording("ABCDEFGHIJKLMNOPQ", {1});
	bytes s18 = s17;
	s18.insert(s18.begin() + 255 + 5 + 1, 'X');
	bytes both = cat(s18, s17);
	EXPECT_EQ(parse(s17).size(), 1u);
	EXPECT_EQ(tape_long_names(s17.data(), s17.size()), 0u);
	EXPECT_EQ(parse(s18).size(), 0u);
	EXPECT_EQ(tape_long_names(s18.data(), s18.size()), 1u);
	ASSERT_EQ(parse(both).size(), 1u);
	EXPECT_EQ(parse(both)[0].namelen, 17u);
	EXPECT_EQ(tape_long_names(both.data(), both.size()), 1u);
}

} // namespace
