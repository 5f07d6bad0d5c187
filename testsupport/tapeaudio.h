// Tape audio for the tests, the fuzzing seeds and the benchmarks: the
// encoder's WAV files as sample arrays, the ways a real capture differs
// from them (hiss, speed, wow, rate, bits, polarity, offset, a dead or
// inverted channel, dropouts), other converters' fixed timings, and the
// decoder run on a WAV file held in memory.
#ifndef TAPEAUDIO_H
#define TAPEAUDIO_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/tape/tape.h"
#include "media/tape/decode.h"
#include "media/tape/encode.h"
#include "vzbuild.h"
#include "media/tape/wav.h"

namespace tapeaudio {

using bytes = std::vector<unsigned char>;

struct pcm {
	std::uint32_t rate;
	std::vector<std::vector<double>> ch;	// each channel, -1..1
};

inline bool
collect(void *context, const unsigned char *b, std::size_t n)
{
	auto *out = static_cast<bytes *>(context);
	out->insert(out->end(), b, b + n);
	return true;
}

inline tape_audio
audio(std::uint32_t rate = TAPE_RATE_DEFAULT, unsigned bits = 16,
    std::uint32_t clock = VZ200_HZ, bool exact = false)
{
	return {rate, bits, clock, exact};
}

inline bytes
encode(const bytes &stream, const tape_audio &a = audio())
{
	bytes out;
	encode_wav(stream.data(), stream.size(), a, collect, &out);
	return out;
}

// A recording of data at start, as CSAVE writes it.
inline bytes
recording(const std::string &name, const bytes &data, unsigned start = 0x7AE9,
    unsigned char type = TAPE_TYPE_BASIC)
{
	bytes out(TAPE_MAX);
	std::size_t n = tape_record(name.data(), name.size(), type, start,
	    data.data(), data.size(), out.data(), out.size());
	out.resize(n);
	return out;
}

// Bytes of every value, then a varied run, as a body.
inline bytes
varied(std::size_t n, std::uint32_t seed = 1)
{
	bytes out;
	for (std::size_t i = 0; i < n; i++) {
		seed = seed * 1103515245u + 12345u;
		out.push_back(i < 256 ? static_cast<unsigned char>(i) :
		    static_cast<unsigned char>(seed >> 16));
	}
	return out;
}

// The samples of a WAV file this header reader knows: 16-bit or 8-bit PCM,
// one or two channels, the 44-byte header the encoder writes.
inline pcm
samples(const bytes &wav)
{
	if (wav.size() < WAV_HEADERSIZE)
		throw std::invalid_argument("no WAV header");
	pcm p;
	p.rate = std::uint32_t{wav[24]} | std::uint32_t{wav[25]} << 8 |
	    std::uint32_t{wav[26]} << 16 | std::uint32_t{wav[27]} << 24;
	unsigned channels = wav[22], bits = wav[34];
	p.ch.resize(channels);
	std::size_t width = bits / 8, step = width * channels;
	for (std::size_t at = WAV_HEADERSIZE; at + step <= wav.size(); at += step)
		for (unsigned c = 0; c < channels; c++) {
			const unsigned char *s = &wav[at + c * width];
			p.ch[c].push_back(bits == 8 ? (s[0] - 128) / 128.0 :
			    static_cast<std::int16_t>(s[0] | s[1] << 8) / 32768.0);
		}
	return p;
}

// The header options a writer may choose, and its lies.
struct wavform {
	unsigned bits = 16;
	bool is_float = false;
	unsigned fmtsize = 16;		// 16, 18 or 40 (extensible)
	long datasize = -1;		// -1 the true size; else as given
	std::uint32_t riffsize = 0;	// 0 the true size
	bool oddchunk = false;		// an odd chunk before fmt
	bool oddpadded = true;		// and its padding byte
};

inline void
put(bytes &out, std::uint64_t v, int n)
{
	for (int i = 0; i < n; i++)
		out.push_back(static_cast<unsigned char>(v >> (8 * i) & 0xFF));
}

inline bytes
wav(const pcm &p, const wavform &w = {})
{
	unsigned channels = static_cast<unsigned>(p.ch.size());
	unsigned width = w.bits / 8;
	bytes data;
	for (std::size_t i = 0; i < p.ch[0].size(); i++)
		for (unsigned c = 0; c < channels; c++) {
			double v = std::fmax(-1.0, std::fmin(1.0, p.ch[c][i]));
			if (w.is_float) {
				float f = static_cast<float>(v);
				std::uint32_t u;
				std::memcpy(&u, &f, 4);
				put(data, u, 4);
			} else if (w.bits == 8) {
				data.push_back(static_cast<unsigned char>(std::lround(v * 127) + 128));
			} else {
				double full = std::ldexp(1.0, static_cast<int>(w.bits) - 1) - 1;
				put(data, static_cast<std::uint64_t>(std::llround(v * full)),
				    static_cast<int>(width));
			}
		}
	bytes out = {'R', 'I', 'F', 'F'};
	put(out, 0, 4);
	out.insert(out.end(), {'W', 'A', 'V', 'E'});
	if (w.oddchunk) {
		out.insert(out.end(), {'L', 'I', 'S', 'T'});
		put(out, 3, 4);
		out.insert(out.end(), {'a', 'b', 'c'});
		if (w.oddpadded)
			out.push_back(0);
	}
	out.insert(out.end(), {'f', 'm', 't', ' '});
	put(out, w.fmtsize, 4);
	put(out, w.fmtsize == 40 ? WAV_FORMAT_EXTENSIBLE : w.is_float ?
	    WAV_FORMAT_FLOAT : WAV_FORMAT_PCM, 2);
	put(out, channels, 2);
	put(out, p.rate, 4);
	put(out, p.rate * channels * width, 4);
	put(out, channels * width, 2);
	put(out, w.bits, 2);
	if (w.fmtsize >= 18)
		put(out, w.fmtsize == 40 ? 22 : 0, 2);
	if (w.fmtsize == 40) {
		put(out, w.bits, 2);
		put(out, channels == 1 ? 4 : 3, 4);
		put(out, w.is_float ? WAV_FORMAT_FLOAT : WAV_FORMAT_PCM, 2);
		out.insert(out.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
		    0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
	}
	out.insert(out.end(), {'d', 'a', 't', 'a'});
	put(out, w.datasize < 0 ? data.size() : static_cast<std::uint64_t>(w.datasize), 4);
	out.insert(out.end(), data.begin(), data.end());
	std::uint64_t riff = w.riffsize != 0 ? w.riffsize : out.size() - 8;
	for (int i = 0; i < 4; i++)
		out[4 + static_cast<std::size_t>(i)] =
		    static_cast<unsigned char>(riff >> (8 * i) & 0xFF);
	return out;
}

// A fixed pseudo-random source, the same on every host.
struct noise_source {
	std::uint64_t state;
	double uniform()
	{
		state = state * 6364136223846793005u + 1442695040888963407u;
		return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
	}
	double gauss()
	{
		const double pi = 3.14159265358979323846;
		return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * pi * uniform());
	}
};

// The signal's power where it sounds: what noise levels are taken against.
inline double
loud_power(const std::vector<double> &c)
{
	double power = 0;
	std::size_t loud = 0;
	for (double v : c)
		if (std::fabs(v) > 1e-3) {
			power += v * v;
			loud++;
		}
	return loud > 0 ? power / static_cast<double>(loud) : 0;
}

// White noise at snr dB below the signal's power where it sounds.
inline void
hiss(pcm &p, double snr, std::uint64_t seed = 7)
{
	noise_source n{seed};
	for (auto &c : p.ch) {
		double sigma = std::sqrt(loud_power(c) / std::pow(10.0, snr / 10));
		for (double &v : c)
			v += sigma * n.gauss();
	}
}

// Brown noise (white noise integrated, leaking below about 10 Hz so that
// it stays bounded), its power snr dB below the signal's: the rumble of a
// deck's motor and the wandering of a worn tape's level.
inline void
rumble(pcm &p, double snr, std::uint64_t seed = 7)
{
	const double pi = 3.14159265358979323846;
	double leak = std::exp(-2 * pi * 10 / p.rate);
	for (auto &c : p.ch) {
		noise_source n{seed};
		std::vector<double> b(c.size());
		double y = 0, power = 0;
		for (double &v : b) {
			y = leak * y + n.gauss();
			v = y;
			power += y * y;
		}
		power /= static_cast<double>(b.size() > 0 ? b.size() : 1);
		double gain = std::sqrt(loud_power(c) / std::pow(10.0, snr / 10) /
		    (power > 0 ? power : 1));
		for (std::size_t i = 0; i < c.size(); i++)
			c[i] += gain * b[i];
	}
}

// Mains hum: a sine at hz, its power db above the signal's (negative:
// below it).
inline void
hum(pcm &p, double db, double hz = 50)
{
	const double pi = 3.14159265358979323846;
	for (auto &c : p.ch) {
		double amp = std::sqrt(2 * loud_power(c) * std::pow(10.0, db / 10));
		for (std::size_t i = 0; i < c.size(); i++)
			c[i] += amp * std::sin(2 * pi * hz * static_cast<double>(i) / p.rate);
	}
}

// A comb filter: the signal and a copy of it delay seconds later, the
// delay wandering by sweep at hz, added at gain (a flanger, or a stereo
// head's two tracks summed on a mono tape a little out of line).
inline void
comb(pcm &p, double delay, double gain, double sweep = 0, double hz = 0.3)
{
	const double pi = 3.14159265358979323846;
	for (auto &c : p.ch) {
		std::vector<double> x = c;
		for (std::size_t i = 0; i < c.size(); i++) {
			double secs = static_cast<double>(i) / p.rate;
			double d = (delay + sweep * std::sin(2 * pi * hz * secs)) * p.rate;
			double at = static_cast<double>(i) - d;
			if (at < 0)
				continue;
			auto j = static_cast<std::size_t>(at);
			double f = at - static_cast<double>(j);
			double v = x[j] * (1 - f) + (j + 1 < x.size() ? x[j + 1] * f : 0);
			c[i] = (x[i] + gain * v) / (1 + std::fabs(gain));
		}
	}
}

// A comb with feedback: the signal and its own output delay seconds
// earlier, at decay, the delay wandering between none and twice delay at
// hz, as a delay-line phaser makes it; gain keeps the sum in range.
inline void
echo_comb(pcm &p, double delay, double decay, double hz, double gain = 0.5)
{
	const double pi = 3.14159265358979323846;
	for (auto &c : p.ch) {
		std::vector<double> y(c.size(), 0);
		for (std::size_t i = 0; i < c.size(); i++) {
			double secs = static_cast<double>(i) / p.rate;
			double d = delay * (1 + std::sin(2 * pi * hz * secs)) * p.rate;
			double at = static_cast<double>(i) - d;
			double v = 0;
			if (at >= 0 && d >= 1) {
				auto j = static_cast<std::size_t>(at);
				double f = at - static_cast<double>(j);
				v = y[j] * (1 - f) + y[j + 1] * f;
			}
			y[i] = c[i] + decay * v;
			c[i] = gain * y[i];
		}
	}
}

// A phaser: the signal mixed with itself through a chain of first-order
// all-pass sections whose corner wanders between lo and hi Hz at hz.
inline void
phaser(pcm &p, unsigned stages, double lo, double hi, double hz = 0.5,
    double mix = 0.5)
{
	const double pi = 3.14159265358979323846;
	for (auto &c : p.ch) {
		std::vector<double> xs(stages, 0), ys(stages, 0);
		for (std::size_t i = 0; i < c.size(); i++) {
			double secs = static_cast<double>(i) / p.rate;
			double fc = lo * std::pow(hi / lo, 0.5 + 0.5 * std::sin(2 * pi * hz * secs));
			double t = std::tan(pi * fc / p.rate), a = (t - 1) / (t + 1);
			double v = c[i];
			for (unsigned s = 0; s < stages; s++) {
				double y = a * v + xs[s] - a * ys[s];
				xs[s] = v;
				ys[s] = y;
				v = y;
			}
			c[i] = (1 - mix) * c[i] + mix * v;
		}
	}
}

// A tape stretched or spliced: length seconds of silence put in at start,
// or (length negative) that much of the audio taken out there.
inline void
gap(pcm &p, double start, double length)
{
	auto from = static_cast<std::size_t>(start * p.rate);
	auto n = static_cast<std::size_t>(std::fabs(length) * p.rate);
	for (auto &c : p.ch) {
		if (from > c.size())
			continue;
		auto at = c.begin() + static_cast<long>(from);
		if (length >= 0)
			c.insert(at, n, 0.0);
		else
			c.erase(at, at + static_cast<long>(std::min(n, c.size() - from)));
	}
}

// The level falling evenly from full at start to floor (0.03 is 3%) at
// start + length, and staying there.
inline void
fade(pcm &p, double start, double length, double floor)
{
	for (auto &c : p.ch)
		for (std::size_t i = 0; i < c.size(); i++) {
			double secs = static_cast<double>(i) / p.rate;
			double f = (secs - start) / length;
			f = f < 0 ? 0 : f > 1 ? 1 : f;
			c[i] *= 1 - f * (1 - floor);
		}
}

// The sound of b after that of a, apart by seconds of silence: the
// leading and trailing silence of each taken off first.
inline pcm
join(const pcm &a, const pcm &b, double seconds)
{
	pcm out{a.rate, {}};
	for (std::size_t k = 0; k < a.ch.size(); k++) {
		const std::vector<double> &x = a.ch[k], &y = b.ch[k];
		std::size_t end = x.size(), begin = 0;
		while (end > 0 && std::fabs(x[end - 1]) < 1e-9)
			end--;
		while (begin < y.size() && std::fabs(y[begin]) < 1e-9)
			begin++;
		std::vector<double> c(x.begin(), x.begin() + static_cast<long>(end));
		c.insert(c.end(), static_cast<std::size_t>(seconds * a.rate), 0.0);
		c.insert(c.end(), y.begin() + static_cast<long>(begin), y.end());
		out.ch.push_back(c);
	}
	return out;
}

// Plays the audio at speed times its own, with wow: a speed that wanders
// by depth (0.015 is 1.5%) at wowhz, and samples it at rate, each output
// sample the average of the input over its span.
inline pcm
play(const pcm &p, double speed, std::uint32_t rate, double depth = 0,
    double wowhz = 0.5)
{
	const double pi = 3.14159265358979323846;
	pcm out{rate, {}};
	for (const auto &c : p.ch) {
		std::vector<double> o;
		double t = 0;	// input position, in input samples
		auto at = [&c](double x) {
			std::size_t i = static_cast<std::size_t>(x);
			if (i + 1 >= c.size())
				return 0.0;
			double f = x - static_cast<double>(i);
			return c[i] * (1 - f) + c[i + 1] * f;
		};
		while (t < static_cast<double>(c.size())) {
			double secs = static_cast<double>(o.size()) / rate;
			double s = speed * (1 + depth * std::sin(2 * pi * wowhz * secs));
			double step = s * p.rate / rate;
			// Averaged over the span, in four points.
			double v = 0;
			for (int k = 0; k < 4; k++)
				v += at(t + step * (k + 0.5) / 4);
			o.push_back(v / 4);
			t += step;
		}
		out.ch.push_back(o);
	}
	return out;
}

inline void
scale(pcm &p, double gain, double offset = 0)
{
	for (auto &c : p.ch)
		for (double &v : c)
			v = v * gain + offset;
}

// The coupling of a sound card or a deck: a first-order high-pass at hz,
// through which a long held level (the pause after the name) drifts back
// towards zero and shifts what follows.
inline void
couple(pcm &p, double hz)
{
	const double pi = 3.14159265358979323846;
	double rc = 1 / (2 * pi * hz), a = rc / (rc + 1.0 / p.rate);
	for (auto &c : p.ch) {
		double y = 0, xp = 0;
		for (double &v : c) {
			y = a * (y + v - xp);
			xp = v;
			v = y;
		}
	}
}

// Silence (but for any hiss added later) from start for length seconds.
inline void
drop(pcm &p, double start, double length)
{
	for (auto &c : p.ch) {
		auto from = static_cast<std::size_t>(start * p.rate);
		auto to = static_cast<std::size_t>((start + length) * p.rate);
		for (std::size_t i = from; i < to && i < c.size(); i++)
			c[i] *= 0.001;
	}
}

// Bits as other converters write them: each half a whole number of
// samples, no gaps, no pause; halves of shorth and longh samples, with
// 8-bit samples at rate.
inline bytes
fixed_timing(const bytes &stream, std::uint32_t rate, double shorth,
    double longh)
{
	pcm p{rate, {{}}};
	auto &c = p.ch[0];
	double t = 0;
	std::size_t done = 0;
	auto level = [&](double v, double len) {
		t += len;
		auto to = static_cast<std::size_t>(std::lround(t));
		for (; done < to; done++)
			c.push_back(v);
	};
	level(0, rate / 4.0);
	for (unsigned char b : stream)
		for (int i = 7; i >= 0; i--) {
			bool one = (b >> i & 1) != 0;
			for (int h = 0; h < (one ? 6 : 4); h++)
				level(h % 2 == 0 ? 0.6 : -0.6, one || h < 2 ? shorth : longh);
		}
	level(0, rate / 4.0);
	wavform w;
	w.bits = 8;
	return wav(p, w);
}

// What the decoder reads from a WAV file held in memory.
struct decoded {
	wav_fault fault = wav_fault::none;
	bytes stream;
	std::vector<tape_recording> recs;
	std::vector<bool> mended;
	std::vector<std::size_t> doubtful;
	std::vector<tape_burst> bursts;
	std::vector<std::size_t> burst_of;
	unsigned channel = 0;
	bool inverted = false;
};

inline decoded
decode(const bytes &file, std::uint32_t clock = VZ200_HZ)
{
	static wav_reader r;
	static float c0[WAV_FRAMES], c1[WAV_FRAMES];
	decoded d;
	d.fault = wav_begin(r, nullptr, file.data(), file.size());
	if (d.fault != wav_fault::none)
		return d;
	decode_begin(r.fmt.rate, r.fmt.channels, clock);
	for (std::size_t n; (n = wav_frames(r, c0, c1)) > 0;)
		decode_feed(c0, c1, n);
	if (r.frames == 0) {
		d.fault = wav_fault::no_samples;
		return d;
	}
	tape_capture c = decode_finish();
	static tape_recording recs[TAPE_RECMAX];
	static std::size_t of[TAPE_RECMAX];
	static bool mended[TAPE_RECMAX];
	std::size_t n = capture_recordings(c, recs, TAPE_RECMAX, of, mended);
	d.stream.assign(c.bytes, c.bytes + c.n);
	d.recs.assign(recs, recs + n);
	d.mended.assign(mended, mended + n);
	d.burst_of.assign(of, of + n);
	for (std::size_t i = 0; i < n; i++)
		d.doubtful.push_back(tape_doubtful(c.doubt, recs[i]));
	d.bursts.assign(c.bursts, c.bursts + c.nbursts);
	d.channel = c.channel;
	d.inverted = c.inverted;
	return d;
}

// The data of a decoded recording.
inline bytes
data_of(const decoded &d, std::size_t i)
{
	const tape_recording &r = d.recs.at(i);
	return bytes(d.stream.begin() + static_cast<long>(r.data),
	    d.stream.begin() + static_cast<long>(r.data + r.got));
}

// The recordings of a .cas stream, as many as it holds.
inline std::vector<tape_recording>
parse(const bytes &s)
{
	std::vector<tape_recording> r(TAPE_RECMAX);
	r.resize(tape_parse(s.data(), s.size(), r.data(), r.size()));
	return r;
}

} // namespace tapeaudio

#endif
