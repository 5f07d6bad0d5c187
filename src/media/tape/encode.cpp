// The encoder. Time is counted in integer units, a T-state being
// rate * speed-denominator of them and a sample clock * speed-numerator,
// so that every edge falls at its exact time, the sample it falls in gets
// the share of each level (an area average), and the bytes are the same on
// every host.
#include "media/tape/encode.h"

#include "media/tape/tape.h"
#include "media/tape/wav.h"

namespace {

constexpr std::size_t OUTBLOCK = 65536;

unsigned char outbuf[OUTBLOCK];

struct scale {
	std::uint64_t per_t;	// units a T-state
	std::uint64_t per_sample;
};

scale
scale_of(const tape_audio &a)
{
	std::uint64_t num = a.exact ? 1 : TAPE_SPEED_NUM;
	std::uint64_t den = a.exact ? 1 : TAPE_SPEED_DEN;
	return {a.rate * den, a.clock * num};
}

// Walks the stream as levels held for so many T-states: +1 high, -1 low,
// 0 silence, to visit(level, t).
template <typename Visit>
bool
walk(const unsigned char *s, std::size_t n, const tape_audio &a, Visit &visit)
{
	const std::uint64_t half_second = std::uint64_t{a.clock} *
	    (a.exact ? 1 : TAPE_SPEED_NUM) / (std::uint64_t{2} * (a.exact ? 1 : TAPE_SPEED_DEN));
	tape_framer f;

	framer_begin(f);
	if (!visit(0, half_second))
		return false;
	for (std::size_t i = 0; i < n; i++) {
		tape_role was = f.role;
		tape_role role = framer_step(f, s[i]);
		// A second between recordings, as between two CSAVEs.
		if (i > 0 && role == tape_role::leader && was != tape_role::leader &&
		    !visit(0, 2 * half_second))
			return false;
		tape_role next = i + 1 < n ? framer_peek(f, s[i + 1]) : tape_role::junk;
		unsigned gap = framer_gap(f, next) + TAPE_GAP_BASE;
		for (int b = 7; b >= 0; b--) {
			bool one = (s[i] >> b & 1) != 0;
			const unsigned *halves = one ? TAPE_BIT1 : TAPE_BIT0;
			std::size_t count = one ? 6 : 4;
			for (std::size_t h = 0; h < count; h++) {
				std::uint64_t t = halves[h];
				if (b == 0 && h == count - 1)
					t += gap;
				if (!visit(h % 2 == 0 ? 1 : -1, t))
					return false;
			}
		}
	}
	return visit(0, half_second);
}

struct counter {
	std::uint64_t t = 0;
	bool operator()(int, std::uint64_t d)
	{
		t += d;
		return true;
	}
};

struct sampler {
	scale sc;
	unsigned bits;
	int level;		// peak
	std::uint64_t pos = 0;	// units into the current sample
	std::int64_t acc = 0;	// level times units so far in it
	std::size_t o = 0;
	tape_sink sink;
	void *context;

	bool flush()
	{
		bool ok = o == 0 || sink(context, outbuf, o);
		o = 0;
		return ok;
	}

	bool put(std::int64_t value)
	{
		if (o + 2 > OUTBLOCK && !flush())
			return false;
		if (bits == 8) {
			outbuf[o++] = static_cast<unsigned char>(128 + value);
		} else {
			auto u = static_cast<std::uint16_t>(value);
			outbuf[o++] = static_cast<unsigned char>(u & 0xFF);
			outbuf[o++] = static_cast<unsigned char>(u >> 8);
		}
		return true;
	}

	// The area average of the sample just filled, rounded to nearest.
	bool close()
	{
		auto d = static_cast<std::int64_t>(sc.per_sample);
		std::int64_t v = acc * level;
		v = v >= 0 ? (2 * v + d) / (2 * d) : -((-2 * v + d) / (2 * d));
		acc = 0;
		pos = 0;
		return put(v);
	}

	bool operator()(int l, std::uint64_t t)
	{
		std::uint64_t u = t * sc.per_t;
		if (pos + u < sc.per_sample) {
			acc += l * static_cast<std::int64_t>(u);
			pos += u;
			return true;
		}
		std::uint64_t first = sc.per_sample - pos;
		acc += l * static_cast<std::int64_t>(first);
		if (!close())
			return false;
		u -= first;
		// Whole samples at one level.
		std::int64_t full = std::int64_t{l} * level;
		for (std::uint64_t k = u / sc.per_sample; k > 0; k--)
			if (!put(full))
				return false;
		pos = u % sc.per_sample;
		acc = l * static_cast<std::int64_t>(pos);
		return true;
	}
};

} // namespace

std::uint64_t
encode_frames(const unsigned char *s, std::size_t n, const tape_audio &a)
{
	counter c;
	scale sc = scale_of(a);

	walk(s, n, a, c);
	std::uint64_t u = c.t * sc.per_t;
	return (u + sc.per_sample - 1) / sc.per_sample;
}

bool
encode_wav(const unsigned char *s, std::size_t n, const tape_audio &a,
    tape_sink sink, void *context)
{
	unsigned char head[WAV_HEADERSIZE];
	sampler sm{scale_of(a), a.bits, a.bits == 8 ? TAPE_LEVEL8 : TAPE_LEVEL16,
	    0, 0, 0, sink, context};

	wav_header(head, a.rate, a.bits, 1, encode_frames(s, n, a));
	if (!sink(context, head, sizeof head) || !walk(s, n, a, sm))
		return false;
	if (sm.pos > 0 && !sm.close())
		return false;
	return sm.flush();
}
