// The decoder's quality, measured the one way the tests and the benchmark
// share: captures made from programs through one degradation each, many
// seeded draws of each, and for every draw how many of its programs came
// back right and how many wrong ones were taken as right (a checksum that
// held, or a mend it allowed, on bytes that are not the program's).
#ifndef TAPEQUALITY_H
#define TAPEQUALITY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tapeaudio.h"

namespace tapequality {

using tapeaudio::bytes;
using tapeaudio::pcm;

// What a capture of one or more programs gave back.
struct verdict {
	std::size_t sent = 0;	// programs on the capture
	std::size_t back = 0;	// taken as right, and right
	std::size_t wrong = 0;	// taken as right, and wrong
};

// The fields of a recording that make the program, compared whole.
inline bool
same_program(const tape_recording &a, const unsigned char *as,
    const tape_recording &b, const unsigned char *bs)
{
	return a.type == b.type && a.start == b.start && a.end == b.end &&
	    a.namelen == b.namelen &&
	    std::memcmp(a.name, b.name, a.namelen) == 0 &&
	    std::memcmp(as + a.data, bs + b.data, a.length) == 0;
}

// Decodes a capture of the given stream (its recordings in order) and
// judges what came back.
inline verdict
judge(const bytes &wav, const bytes &stream)
{
	static tape_recording truth[TAPE_RECMAX];
	std::size_t nt = tape_parse(stream.data(), stream.size(), truth, TAPE_RECMAX);
	tapeaudio::decoded d = tapeaudio::decode(wav);
	std::vector<bool> used(nt, false);
	verdict v;
	v.sent = nt;
	for (const tape_recording &r : d.recs) {
		if (!recording_good(r) || r.backwards)
			continue;
		bool found = false;
		for (std::size_t i = 0; i < nt && !found; i++)
			if (!used[i] && same_program(r, d.stream.data(), truth[i],
			    stream.data()))
				found = used[i] = true;
		if (found)
			v.back++;
		else
			v.wrong++;
	}
	return v;
}

// One degradation: a capture of draw number seed made from scratch, the
// stream of its recordings in stream. must is the share the tests hold
// the decoder to on their draws: what it reads today, less half a draw, so
// that a change losing any one of them shows, and a gain is written in
// here. 0 where it reads none of them, which still holds it to no wrong
// program. The rows near a threshold take more draws, as they show a loss
// first.
struct condition {
	std::string name;
	unsigned draws;		// in the tests; the benchmark takes more
	double must;		// share of programs that must come back
	std::function<bytes(std::uint64_t seed, bytes &stream)> make;
};

// The recording of a program of n bytes, different for each draw.
inline bytes
program(std::uint64_t seed, std::size_t n = 300)
{
	tapeaudio::noise_source r{seed * 2654435761u + 1};
	bytes body(n);
	for (unsigned char &b : body)
		b = static_cast<unsigned char>(r.uniform() * 256);
	return tapeaudio::recording("QUALITY" + std::to_string(seed % 100), body);
}

// The encoder's audio of a stream, as samples.
inline pcm
sound(const bytes &stream)
{
	return tapeaudio::samples(tapeaudio::encode(stream));
}

// Where the data of a capture's first recording lies, in seconds: 0.5 s
// of silence, 3.5 s of leader and the head, then the data.
constexpr double DATA_AT = 4.3;

inline std::vector<condition>
conditions()
{
	using tapeaudio::wav;
	auto noisy = [](double snr, std::uint32_t rate, std::size_t n = 300) {
		return [snr, rate, n](std::uint64_t seed, bytes &stream) {
			stream = program(seed, n);
			pcm p = tapeaudio::play(sound(stream), 1, rate);
			tapeaudio::hiss(p, snr, seed + 1);
			return wav(p);
		};
	};
	auto plain = [](std::function<void(pcm &, std::uint64_t)> spoil) {
		return [spoil](std::uint64_t seed, bytes &stream) {
			stream = program(seed);
			pcm p = sound(stream);
			spoil(p, seed);
			return wav(p);
		};
	};
	// Somewhere in the data, a different place each draw.
	auto somewhere = [](std::uint64_t seed) {
		return DATA_AT + 0.4 + static_cast<double>(seed % 17) * 0.19;
	};
	// A gap of length seconds put in there (taken out if negative), with
	// hiss at snr dB.
	auto gapped = [plain, somewhere](double length, double snr) {
		return plain([somewhere, length, snr](pcm &p, std::uint64_t s) {
			tapeaudio::gap(p, somewhere(s), length);
			tapeaudio::hiss(p, snr, s);
		});
	};
	return {
		{"white noise 8 dB", 6, 1.0, noisy(8, 44100)},
		{"white noise 6 dB", 8, 1.0, noisy(6, 44100)},
		{"white noise 5 dB", 12, 1.0, noisy(5, 44100)},
		{"white noise 4 dB", 20, 1.0, noisy(4, 44100)},
		{"white noise 3 dB", 16, 0.78, noisy(3, 44100)},
		{"white noise 2 dB", 6, 0, noisy(2, 44100)},
		// Longer programs: more bits for the sum to vouch for.
		{"white noise 6 dB, 3000 bytes", 3, 1.0, noisy(6, 44100, 3000)},
		{"white noise 5 dB, 3000 bytes", 3, 1.0, noisy(5, 44100, 3000)},
		{"white noise 4 dB, 1000 bytes", 4, 1.0, noisy(4, 44100, 1000)},
		{"white noise 3 dB, 1000 bytes", 6, 0.08, noisy(3, 44100, 1000)},
		{"8000 Hz, white noise 10 dB", 12, 1.0, noisy(10, 8000)},
		{"8000 Hz, white noise 8 dB", 8, 0.06, noisy(8, 8000)},
		{"11025 Hz, white noise 9 dB", 16, 0.84, noisy(9, 11025)},
		{"11025 Hz, white noise 8 dB", 10, 0.05, noisy(8, 11025)},
		{"16000 Hz, white noise 7 dB", 10, 0.15, noisy(7, 16000)},
		{"22050 Hz, white noise 7 dB", 16, 0.9, noisy(7, 22050)},
		{"48000 Hz, white noise 4 dB", 10, 1.0, noisy(4, 48000)},
		{"hum 50 Hz, 3 dB below", 3, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::hiss(p, 25, s);
			tapeaudio::hum(p, -3);
		})},
		{"hum 50 Hz, 12 dB above", 3, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::scale(p, 0.2);
			tapeaudio::hiss(p, 25, s);
			tapeaudio::hum(p, 12);
		})},
		{"hum 60 Hz, 6 dB above", 3, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::scale(p, 0.4);
			tapeaudio::hiss(p, 25, s);
			tapeaudio::hum(p, 6, 60);
		})},
		{"brown noise 6 dB", 4, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::rumble(p, 6, s);
		})},
		{"brown noise 0 dB", 4, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::scale(p, 0.3);
			tapeaudio::rumble(p, 0, s);
		})},
		{"flanger", 4, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::comb(p, 0.002, 0.5, 0.0015, 0.2 + 0.1 * static_cast<double>(s % 3));
			tapeaudio::hiss(p, 25, s);
		})},
		// An effects unit's flanger: the copy at 71% and 0 to 2 ms behind,
		// and one 2 to 4 ms behind, where the comb's teeth fall among the
		// signal's cycles.
		{"flanger 0-2 ms, 71%", 12, 0.87, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::comb(p, 0.001, 0.71, 0.001, 0.4 + 0.1 * static_cast<double>(s % 3));
			tapeaudio::hiss(p, 25, s);
		})},
		{"flanger 2-4 ms, 71%", 8, 0.81, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::comb(p, 0.003, 0.71, 0.001, 0.4 + 0.1 * static_cast<double>(s % 3));
			tapeaudio::hiss(p, 25, s);
		})},
		{"stereo heads summed, 0.1 ms apart", 3, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::comb(p, 0.0001, 0.9);
			tapeaudio::hiss(p, 25, s);
		})},
		{"mild phaser", 4, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::phaser(p, 2, 500, 2500, 0.3 + 0.1 * static_cast<double>(s % 3), 0.3);
			tapeaudio::hiss(p, 25, s);
		})},
		// A delay-line phaser: the output fed back 0 to 6 ms later.
		{"echo phaser 3 ms, 0.4", 4, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::echo_comb(p, 0.003, 0.4, 0.4 + 0.1 * static_cast<double>(s % 3), 0.6);
			tapeaudio::hiss(p, 25, s);
		})},
		{"echo phaser 1 ms, 0.5", 4, 0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::echo_comb(p, 0.001, 0.5, 0.8 + 0.1 * static_cast<double>(s % 3), 0.5);
			tapeaudio::hiss(p, 25, s);
		})},
		{"1 ms put in", 12, 1.0, gapped(0.001, 25)},
		{"10 ms put in", 4, 1.0, gapped(0.010, 25)},
		{"100 ms put in", 6, 1.0, gapped(0.100, 25)},
		{"1 ms taken out", 12, 1.0, gapped(-0.001, 25)},
		{"2 ms taken out", 16, 0.9, gapped(-0.002, 25)},
		{"5 ms taken out", 4, 1.0, gapped(-0.005, 25)},
		// In more hiss the cycle that joins the two sides stands out
		// less from the others, and one only somewhat off is not taken
		// for the join.
		{"1 ms taken out, hiss 15 dB", 6, 1.0, gapped(-0.001, 15)},
		{"5 ms taken out, hiss 15 dB", 6, 1.0, gapped(-0.005, 15)},
		{"faded to 3% in 1 s", 3, 1.0, plain([](pcm &p, std::uint64_t s) {
			tapeaudio::fade(p, DATA_AT, 1, 0.03);
			tapeaudio::hiss(p, 60, s);
		})},
		{"two programs 3 ms apart", 4, 1.0, [](std::uint64_t seed, bytes &stream) {
			bytes a = program(seed, 120), b = program(seed + 1000, 120);
			stream = a;
			stream.insert(stream.end(), b.begin(), b.end());
			pcm p = tapeaudio::join(sound(a), sound(b),
			    0.002 + 0.001 * static_cast<double>(seed % 4));
			tapeaudio::hiss(p, 30, seed);
			return wav(p);
		}},
	};
}

// The share of a condition's programs that came back over draws from
// first on, and the wrong programs taken as right.
struct tally {
	std::size_t sent = 0, back = 0, wrong = 0;
	double share() const
	{
		return sent > 0 ? static_cast<double>(back) / static_cast<double>(sent) : 0;
	}
};

inline tally
measure(const condition &c, unsigned draws, std::uint64_t first = 1)
{
	tally t;
	for (std::uint64_t s = first; s < first + draws; s++) {
		bytes stream;
		bytes w = c.make(s, stream);
		verdict v = judge(w, stream);
		t.sent += v.sent;
		t.back += v.back;
		t.wrong += v.wrong;
	}
	return t;
}

} // namespace tapequality

#endif
