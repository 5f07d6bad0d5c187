// What a recording read from audio proves: how far its checksum, a plain
// sum, vouches for the bits read in doubt, and whether the head it does
// not cover came through sure.
#include "media/tape/proof.h"

#include <cmath>

namespace {

// What a recording's head may hold: types from BASIC's F0 up, and name
// bytes from space up. Block graphics and inverse video stand in the names
// of real tapes, so they are no sign of a misread head; control bytes,
// which the machine's keyboard does not put in a name, are.
constexpr unsigned char TYPE_LEAST = TAPE_TYPE_BASIC;
constexpr unsigned char NAME_LEAST = 0x20;

// Whether a recording's sync, type and name came through sure, as the
// checksum cannot tell: the whole sync run CSAVE writes directly after the
// leader (a damaged sync byte would be taken as the type, and the type as
// the name's first byte), a type of the kind CSAVE writes, name bytes a
// keyboard types, no bit of them read through a dropout, and, where each
// bit not marked is wrong with chance q, little chance that one of the
// type's and the name's is.
constexpr double HEAD_DOUBT = 0.005;

bool
head_sure(const tape_capture &c, const tape_recording &r, double q)
{
	std::size_t head = r.at + r.leader;
	std::size_t end = head + r.sync + 1 + r.namelen + 1;

	if (r.sync < TAPE_SYNC_LEN || r.type < TYPE_LEAST)
		return false;
	for (std::size_t i = 0; i < r.namelen; i++) {
		auto b = static_cast<unsigned char>(r.name[i]);
		if (b < NAME_LEAST)
			return false;
	}
	for (std::size_t i = head; i < end && i < c.n; i++)
		if (c.doubt[i] != 0)
			return false;
	return q * static_cast<double>((1 + r.namelen + 1) * 8) <= HEAD_DOUBT;
}

// How much a recording's checksum proves, given its doubtful bits. Each
// bit, flipped, moves the difference between the computed and the stored
// sum by a signed power of two: data and address bits by their weight in
// a byte, checksum bits the other way, the high byte's by 256 times
// theirs. A sum that holds, or that one choice of flips of the doubtful
// bits mends, proves the program when no other explanation of what was
// read is anywhere near as likely:
// - another choice of flips that fits as well: then it proves nothing;
// - a bit read wrong though not marked, with the flips that then fit.
//   Such errors are rare in a clean read and common where the read
//   struggles, which its scattered short stretches of doubt tell (a
//   dropout makes one long stretch); and the sum is blind to them
//   exactly where the doubtful bits can make up for them.
// Flips of doubtful bits are counted as even odds (about half the bits
// marked are wrong), and an unmarked bit as wrong with a chance that
// grows with the square of the short stretches, as measured on noisy
// captures of 300-byte programs at 44.1 kHz: about 3 in 10^6 with one,
// 3 in 10^4 with ten (with 1 in 10^6, 1 of 300 captures at 3 dB, which the
// wide trigger's low-pass now reads, gave a wrong program a mend had
// made). The unmarked errors live where the read struggles, so what is
// counted is the stretches per bit of the stretch of tape they lie in:
// a long program read cleanly but for a few stretches far apart (as a
// lossy codec leaves it) is not taken for one that struggles throughout,
// while stretches close together weigh as they would in a short program.
constexpr std::size_t PROOF_BITSMAX = 256;	// more doubtful bits prove nothing
constexpr unsigned SUM_BITS = 16;
constexpr std::size_t SHORT_RUN = 2;	// bits in a stretch of hiss's doubt
constexpr double UNMARKED_WRONG = 3e-6;	// a bit's chance, with one short stretch
constexpr double MEASURED_BITS = (4 + 300 + 2) * 8;	// in the program it was measured on
constexpr double UNMARKED_LEAST = 1e-7;	// with none
constexpr double PROOF_DOUBT = 0.005;	// the other explanations' share allowed
// and for a mend, which takes bits as other than read, where hiss has
// spread the cycles as far as 4 dB of white noise does: one in 300 such
// mends went wrong at the share above. A mend of a clean read (a dropout,
// a splice) keeps it.
constexpr double MEND_DOUBT = 0.001;
// Below this rate the chance grows as the rate falls: a sample is a
// larger share of a cycle.
constexpr double UNMARKED_FULLRATE = 44100;

struct doubt_tally {
	unsigned up[SUM_BITS], down[SUM_BITS];	// doubtful flips that add, take 2^j
	unsigned sureup[SUM_BITS], suredown[SUM_BITS];	// the same, of the other bits
	std::size_t bits, shortruns;
	std::size_t played;		// bits of addresses, data and checksum
	std::size_t firstrun, lastrun;	// where the first and last short stretch ended
};

double carries[2][2 * PROOF_BITSMAX + 3];

double
choose(unsigned n, unsigned k)
{
	double c = 1;
	for (unsigned i = 0; i < k; i++)
		c = c * (n - i) / (i + 1);
	return c;
}

// The number of choices of doubtful bits to flip (none included) that
// move the difference by target, modulo 2^16: a walk over the sum's bit
// positions, counting the flips taken at each and the carry into the next.
double
fits(const doubt_tally &t, unsigned target)
{
	const long span = static_cast<long>(t.bits) + 1;	// carries lie within
	double *cur = carries[0], *next = carries[1];
	auto index = [span](long c) { return static_cast<std::size_t>(c + span); };

	for (long c = -span; c <= span; c++)
		cur[index(c)] = 0;
	cur[index(0)] = 1;
	for (unsigned j = 0; j < SUM_BITS; j++) {
		for (long c = -span; c <= span; c++)
			next[index(c)] = 0;
		long want = static_cast<long>(target >> j & 1);
		for (long c = -span; c <= span; c++) {
			double ways = cur[index(c)];
			if (ways == 0)
				continue;
			for (unsigned x = 0; x <= t.up[j]; x++)
				for (unsigned y = 0; y <= t.down[j]; y++) {
					long total = c + static_cast<long>(x) - static_cast<long>(y) - want;
					if (total % 2 != 0)
						continue;
					next[index(total / 2)] += ways * choose(t.up[j], x) *
					    choose(t.down[j], y);
				}
		}
		double *swap = cur;
		cur = next;
		next = swap;
	}
	double all = 0;
	for (long c = -span; c <= span; c++)
		all += cur[index(c)];
	return all;
}

// A stretch of doubt of run bits has ended where the tally stands.
void
short_run(doubt_tally &t, std::size_t run)
{
	if (run > SHORT_RUN)
		return;
	if (t.shortruns++ == 0)
		t.firstrun = t.played;
	t.lastrun = t.played;
}

// The bits of a recording's addresses, data and checksum, doubtful or
// not, and the short stretches of doubt, in the order the bits play.
doubt_tally
tally_doubt(const tape_capture &c, const tape_recording &r)
{
	doubt_tally t{};
	std::size_t sumat = r.data + r.length;
	std::size_t run = 0;

	for (std::size_t i = r.data - 4; i < sumat + 2 && i < c.n; i++)
		for (unsigned b = 8; b-- > 0;) {
			bool d = (c.doubt[i] >> b & 1) != 0;
			if (!d && run > 0) {
				short_run(t, run);
				run = 0;
			}
			t.played++;
			unsigned j = i == sumat + 1 ? b + 8 : b;
			bool set = (c.bytes[i] >> b & 1) != 0;
			// A data bit set, flipped, lowers the computed sum; a
			// checksum bit set raises the difference.
			bool adds = i < sumat ? !set : set;
			if (!d) {
				(adds ? t.sureup : t.suredown)[j]++;
				continue;
			}
			run++;
			if (++t.bits <= PROOF_BITSMAX)
				(adds ? t.up : t.down)[j]++;
		}
	if (run > 0)
		short_run(t, run);
	return t;
}

// The chance that a bit not marked doubtful was read wrong. Where the
// doubt marks tell how hard the read struggled, from the short stretches;
// where hiss pushed the edges about without marking them (a steep low-pass
// leaves their halves even), from the spread of the cycles the burst was
// read from, as measured on noisy captures: 3 in 10^6 at a spread of 4%
// (4 dB of white noise at 44.1 kHz), growing threefold for each half
// percent more. The likelier of the two is taken. Part of the spread is
// the samples' own, which the hiss adds to: half a percent at 11,025 Hz
// and up, and 1.9% at 8,000 Hz, where a short half cycle is two samples.
constexpr double JITTER_AT = 0.04, JITTER_STEP = 0.005;
constexpr double JITTER_WRONG = 3e-6, JITTER_GROWTH = 3;
constexpr double JITTER_OWN = 0.005, JITTER_OWN_LOWEST = 0.019;
constexpr double JITTER_OWN_RATE = 11025, LOWEST_RATE = 8000;

double
unmarked_chance(const tape_capture &c, const doubt_tally &t, double jitter)
{
	auto runs = static_cast<double>(t.shortruns);
	// The stretches against the bits of the tape they lie in, and those
	// against all the bits the sum covers, as measured.
	auto played = static_cast<double>(t.played);
	auto spread = static_cast<double>(t.lastrun - t.firstrun);
	double within = spread > MEASURED_BITS ? spread : MEASURED_BITS;
	double q = UNMARKED_WRONG * runs * runs * MEASURED_BITS / within *
	    (played > MEASURED_BITS ? MEASURED_BITS / played : 1);
	q = q > UNMARKED_LEAST ? q : UNMARKED_LEAST;
	if (c.rate > 0 && c.rate < UNMARKED_FULLRATE)
		q *= UNMARKED_FULLRATE / c.rate;
	double own = JITTER_OWN;
	if (c.rate > 0 && c.rate < JITTER_OWN_RATE) {
		double low = (JITTER_OWN_RATE / c.rate - 1) / (JITTER_OWN_RATE / LOWEST_RATE - 1);
		own += (JITTER_OWN_LOWEST - JITTER_OWN) * (low < 1 ? low : 1);
	}
	double qj = JITTER_WRONG * std::pow(JITTER_GROWTH, (jitter - own + JITTER_OWN -
	    JITTER_AT) / JITTER_STEP);
	return qj > q ? qj : q;
}

// Whether the sum proves the recording, its difference between stored
// and computed sum mended through the doubtful bits, an unmarked bit
// wrong with chance q.
bool
sum_proves(const doubt_tally &t, const tape_recording &r, double q,
    double jitter)
{
	if (t.bits == 0)
		return true;
	if (t.bits > PROOF_BITSMAX)
		return false;
	unsigned target = (r.stored - r.computed) & 0xFFFF;
	if (fits(t, target) != 1)
		return false;
	double others = 0;
	for (unsigned j = 0; j < SUM_BITS; j++) {
		unsigned e = 1u << j;
		if (t.sureup[j] > 0)
			others += q * t.sureup[j] * fits(t, (target - e) & 0xFFFF);
		if (t.suredown[j] > 0)
			others += q * t.suredown[j] * fits(t, (target + e) & 0xFFFF);
	}
	return others <= (target != 0 && jitter > JITTER_AT ? MEND_DOUBT : PROOF_DOUBT);
}

} // namespace

tape_proof
tape_weigh(const tape_capture &c, const tape_recording &r, double jitter)
{
	doubt_tally t = tally_doubt(c, r);
	double q = unmarked_chance(c, t, jitter);
	return {sum_proves(t, r, q, jitter), head_sure(c, r, q), t.bits > 0};
}

