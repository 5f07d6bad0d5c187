// The decoder. Each channel is cleaned (a linear-phase high-pass that
// passes 400 Hz and up, for DC, hum and rumble; one-pole low-passes near
// 3.9 and 4.5 kHz for hiss) and turned into crossings by two Schmitt triggers
// whose thresholds follow a running envelope, so that level does not
// matter: one wide for hiss, one narrow for combs. Each bit starts with
// an edge of one direction: a bit 1 is three short cycles, a bit 0 a
// short and a long one, measured from edge to edge of that direction. Two
// bit readers per trigger take the rising and the falling edges as the
// starts, so one of them reads an inverted capture as well as the other
// reads a straight one. Cycle lengths are judged against a short cycle
// whose length is tracked as the tape plays, which follows speed and wow.
// A break in the signal is counted through by bit times, and where the
// signal comes back the byte gaps of the bits that follow tell where its
// bytes begin, so that a gap put in or a piece taken out (a stretched or
// spliced tape) loses only the bits it spoiled, marked doubtful.
// What the checksum of each recording proves, given the bits read in
// doubt, is weighed at the end (sum_proves).
#include "media/tape/decode.h"

#include <cmath>
#include <cstring>

namespace {

// The cycles of a bit, in T-states at the machine's clock.
constexpr double SHORT_T = 2063;	// a bit 0's short cycle (bit 1's: 2060-2076)
constexpr double LONG_RATIO = 4080.0 / 2063.0;	// long cycle against short
constexpr double ONE_RATIO = (2075.0 + 2060 + 2076) / 3 / 2063;	// a bit 1's
constexpr double BIT1_T = 6211, BIT0_T = 6143;
constexpr double BIT_T = (BIT1_T + BIT0_T) / 2;	// a bit of either value
constexpr double BYTEGAP_T = 272 + TAPE_GAP_BASE;	// a data byte's gap

// Cycle classes, in short cycles: below BAD_BELOW is no bit's; up to
// SHORT_BELOW short; up to LONG_BELOW long (a byte's last cycle carries its
// gap too); longer is silence, unless it is the pause after the name,
// which is up to PAUSE_BELOW.
constexpr double BAD_BELOW = 0.55, SHORT_BELOW = 1.5, LONG_BELOW = 2.6;
constexpr double PAUSE_BELOW = 12;
// The half cycle that tells the last cycle of a bit 0 from a bit 1's.
constexpr double LONGHALF_ABOVE = 0.73;
// A cycle to start again on after a dropout: a short then a long one, both
// clean.
constexpr double TIGHT_S_LO = 0.7, TIGHT_S_HI = 1.3;
constexpr double TIGHT_L_LO = 1.55, TIGHT_L_HI = 2.4;
// The longest dropout bridged by counting bit times; a longer one cuts
// the recording.
constexpr double BRIDGE_SECONDS = 0.5;
// Leader bytes in a row that make a recording's start; fewer do with the
// sync bytes the loader checks after them.
constexpr std::size_t LOCK_LEADERS = 8;
constexpr std::size_t SYNC_CHECKED = 4;
// How fast the tracked short cycle follows, and how far from nominal.
constexpr double TRACK = 1.0 / 16;
constexpr double TRACK_LO = 0.7, TRACK_HI = 1.4;
// Cycles kept, while searching and through a dropout: a power of two.
constexpr unsigned RINGMAX = 128;
constexpr int READBACK_MAX = 30;	// bits
// A restart must fall within this much of a bit where counting puts one.
constexpr double RESTART_WITHIN = 0.3;
// An edge is of the signal, not of hiss in a dropout, while the envelope
// stays above this share of the recent peak level, which falls by
// PEAK_DECAY at each edge: fast enough to follow a signal that fades to
// a few percent within a second, which is still clean.
constexpr float STRONG = 0.25f;
constexpr float PEAK_DECAY = 0.995f;
// In the pause, the half cycle after an edge must reach this share of the
// envelope beyond the middle for the edge to count: more past a long
// cycle than within one. That half is a short one, whose extreme is read
// from its samples: at low rates, where it is two or three samples, the
// peak may lie half a sample from the nearest, which reads only
// cos(pi / 2 / samples) of it, and the share is lowered by as much (at
// 8000 Hz the edge that ends the pause fell short of it in 6 of 100
// draws at 10 dB of white noise, and the name's end was read a cycle
// late).
constexpr float PAUSE_REACH = 0.9f, LONG_REACH = 0.5f;
// A bit's first half cycle, in short cycles, and the longest taken as one;
// the longest taken as a drift's without asking where the pause ends; the
// last cycle of the name's 00 at CSAVE's timing, pause and all.
constexpr double FIRSTHALF = 1010.0 / 2063;
constexpr double FIRSTHALF_MAX = 0.75;
constexpr double DRIFT_MAX = 1.3;
constexpr double PAUSE_CYCLE = (TAPE_BIT0[2] + TAPE_BIT0[3] + GAP_NAME_END +
    TAPE_GAP_BASE) / SHORT_T;

// What a recording's head may hold: types from BASIC's F0 up, and name
// bytes from space up. Block graphics and inverse video stand in the names
// of real tapes, so they are no sign of a misread head; control bytes,
// which the machine's keyboard does not put in a name, are.
constexpr unsigned char TYPE_LEAST = TAPE_TYPE_BASIC;
constexpr unsigned char NAME_LEAST = 0x20;

// A long cycle's halves are about equal; two short cycles taken for one
// where hiss hid the edges between them have their opposite edge a quarter
// of the way from one end. Outside these shares of the cycle, the bit is
// doubtful.
constexpr double LONG_MIDDLE_LO = 0.3, LONG_MIDDLE_HI = 0.7;
// A short cycle's, judged more loosely, where a sample is a larger share.
constexpr double SHORT_MIDDLE_LO = 0.2, SHORT_MIDDLE_HI = 0.8;
// A byte's last cycle carries its gap, in its last half (where the writer
// puts gaps): a bit 1's is no shorter than a short cycle, and one this
// much shorter was cut from a long one by hiss: a bit 0 read as 1
// unmarked, which the checksum does not see where it falls in a name.
constexpr double LASTSHORT_LEAST = 0.75;

// The filters.
// The wide trigger's low-pass, and the narrow one's: a lower corner takes
// more hiss (at 4 dB of white noise 90 of 100 draws come back, against 60
// at 4.5 kHz), while a comb's short cycles, and the halves a phaser has
// shifted, want a higher one.
constexpr double LOWPASS_HZ = 3900, LOWPASS_NARROW_HZ = 4500;
constexpr double LOWPASS_MAXFRACTION = 0.42;	// of the rate, at low rates
constexpr double ENVELOPE_SECONDS = 0.02;
// The Schmitt trigger's thresholds, a share of the envelope: lower at low
// rates, where a short half cycle is two or three samples and its peak is
// lost in them.
constexpr double HYSTERESIS = 0.3;
constexpr double HYSTERESIS_FULLRATE = 16000;
constexpr double HYSTERESIS_LEAST = 0.5;	// of HYSTERESIS, at 8000 Hz
// Below this nothing is signal: low enough for a 24-bit capture made 86 dB
// too quietly, whose cycles are still hundreds of steps high. A 16-bit
// capture's dither in its silences then reads as faint hiss, which the
// search takes no speed from.
constexpr float FLOOR = 0.00001f;
// The middle between the envelope's top and bottom, which hiss peaks jog
// about, is taken as zero until it moves off by more than this share of
// the envelope, as coupling moves it after the pause.
constexpr float MID_STILL = 0.15f;

// After a restart, the bits read are checked against the byte gaps: a
// byte's last bit is longer by its gap than the others, which tells where
// bytes begin whatever the break did. A restart by counting bit times is
// wrong where the break was a gap put in or taken out (a stretched or
// spliced tape) and not a dropout, where the tape ran on: the bits then
// fall a fraction of a bit off the count and a whole number of them is
// mistaken. This many bits are weighed, and the last bits of bytes must
// stand out from the others by this much (in T-states: a data byte's gap
// is 362), and by this much more than the next-best place.
constexpr int CHECK_BITS = 32;
constexpr double CHECK_GAP = 150;
constexpr double CHECK_CLEAR = 120;
constexpr int CHECKMAX = READBACK_MAX + 1 + CHECK_BITS;
// A restart in a silence followed by silence again within this many bits
// was on hiss, and the break is counted from where it first began.
constexpr int ROLLBACK_BITS = 16;
// A restart where counting does not fit wants this many clean bits read
// back first: the signal has come back, and not as a dropout would leave
// it.
constexpr int RESTART_CLEAN = 6;
// Bits marked doubtful about a realigned break: a run of no more than a
// byte's bits has a distinct weight in the sum for each, so the checksum
// can still mend it. It begins a few bits before the break: where silence
// broke the signal off, a gap put in, only the bit it cut can be wrong;
// where a splice joined two cycles, the parse runs on over bits of the
// wrong shape for a few before it sees anything amiss, and a run of a
// byte's bits before it does not cover them: there a bit lost shows as
// two bits of one weight 8 apart, which the sum cannot see.
constexpr int REALIGN_DOUBT = 8;
constexpr int SPOILED_BEFORE_GAP = 2, SPOILED_BEFORE_SPLICE = 12;

enum cls { C_BAD, C_SHORT, C_LONG, C_SILENCE };
enum parsed { P_PENDING = -1, P_ZERO = 0, P_ONE = 1, P_BROKEN = -2, P_ENDED = -3 };
enum mode { M_SEARCH, M_LEADER, M_LOCKED, M_ERROR };

struct bitreader {
	tape_burst bursts[TAPE_BURSTMAX];
	// The cycles since the search or the dropout began, to read back
	// the bits before a known bit start: where each began, its class and
	// whether it was clean. Entries ringlo to nring - 1 are valid.
	double ring_t[RINGMAX];
	cls ring_c[RINGMAX];
	bool ring_tight[RINGMAX];
	unsigned char *out;
	unsigned char *doubt;
	std::size_t n;
	std::size_t nbursts;
	std::size_t leaders, syncs;	// read before the recording is taken
	double rate, snom, s;	// samples: nominal and tracked short cycle
	double tlast, topp;
	double d[3];
	double tbit;		// where the current bit began
	double burststart;
	double speedsum;
	double tg;		// where the dropout began
	long speedcount;
	tape_framer f;
	cls c[3];
	mode m;
	int ncyc;
	int bitidx;
	unsigned cur, dm;	// the byte so far and its doubtful bits
	unsigned nring, ringlo;
	bool overflow;		// more bytes than the stream holds
	bool too_many;		// more bursts than the list holds
	bool havelast, haveopp;
	bool prevtight;
	bool tentative, tentstrong;	// an edge in the pause, held
	bool unsure;		// the bit so far has a cycle of the wrong shape
	bool lowrate;		// below HYSTERESIS_FULLRATE: see take_start
	float reachshare;	// of PAUSE_REACH and LONG_REACH, for the sampling
	double ttent;
	// The check after a restart: the stream as it stood where the break
	// began, the bits counted in for it, and the bits read since: each
	// one's length in T-states beyond a bit's, if measured, its value,
	// doubt and place in its byte.
	double chk_t[CHECKMAX];
	double chk_tg;		// where the break began
	std::size_t chk_n;
	unsigned chk_cur, chk_dm;
	int chk_idx, chk_fill, chk_bits;
	unsigned char chk_v[CHECKMAX], chk_d[CHECKMAX], chk_at[CHECKMAX];
	bool chk_m[CHECKMAX];
	bool checking;
	bool chk_off;		// the restart was off the count
	bool chk_silent;	// the break was silence, not a cycle gone wrong
	bool spoiled;		// bytes since are all doubtful: no place was sure
};

// The high-pass: each sample less the mean of the samples about it,
// weighted in a triangle (a running mean of a running mean). Its phase is
// linear, so that it moves the crossings of short and long cycles alike
// and keeps the measured speed true, and it takes hum and rumble far
// below the signal's lowest cycle: a triangle 2 x 2.5 ms wide passes 400
// Hz and up, within 2% over the signal's cycles, and takes 50 Hz down by
// 26 dB, 100 Hz by 14 dB.
// It runs on whole numbers, the samples in units of 2^-24, so that its
// running sums stay exact however long the capture.
constexpr double HIGHPASS_SECONDS = 0.0025;
// It lengthens the cycles as the trigger sees them, against their true
// length, by this much (measured on the encoder's audio, through the wide
// trigger's low-pass): the speed a burst is read at is corrected by it.
constexpr double HIGHPASS_STRETCH = 1.0008;
// The input is kept in a line, the window's two widths before the samples
// of the block being filtered, so that every sample the sums take back
// lies at a fixed distance behind it; blocks of up to HPBLOCK samples.
constexpr std::size_t HPRING = 1024;	// over twice the window
constexpr std::size_t HPBLOCK = 4096;
constexpr double HPUNIT = 16777216;	// 2^24
constexpr float HPLIMIT = 64;	// samples beyond this are held there

// A Schmitt trigger: the side it was last on, and how far the half cycle
// since went.
struct trigger {
	int state;
	float ext;
};

// Two triggers on each channel: one with thresholds wide enough for hiss,
// and one far narrower, for a clean signal whose cycles a comb (two
// heads out of line, a worn head, a flanger) has made unequal in level,
// its short cycles a fifth of its long ones or less, which the wide
// thresholds drop. Each feeds its own pair of bit readers.
constexpr std::size_t TRIGGERS = 2;
constexpr float NARROW = 0.25f;	// the narrow one's share of HYSTERESIS

struct filter {
	std::int64_t hp[HPRING + HPBLOCK];	// the input, in units
	std::int64_t sum, sum2;	// of the window's samples, and of its sums
	std::size_t w;		// the window
	float blp, blpn, decay, hysteresis;
	float y, z, zn, env, top, bottom;
	trigger trig[TRIGGERS];
	float peak;
};

// Two channels, two triggers, two polarities.
constexpr std::size_t READERS = 2 * TRIGGERS * 2;

unsigned char streams[READERS][TAPE_MAX];
unsigned char doubts[READERS][TAPE_MAX];
bitreader readers[READERS];
filter filters[2];
unsigned nchannels;
double position;	// frames fed so far

void
reader_begin(bitreader &b, std::size_t i, double rate, std::uint32_t clock)
{
	std::memset(&b, 0, sizeof b);
	b.out = streams[i];
	b.doubt = doubts[i];
	b.rate = rate;
	b.snom = SHORT_T * rate / clock;
	b.s = b.snom;
	b.m = M_SEARCH;
	b.lowrate = rate < HYSTERESIS_FULLRATE;
	constexpr double PI = 3.14159265358979323846;
	b.reachshare = static_cast<float>(std::cos(PI / 2 / (FIRSTHALF * b.snom)));
	framer_begin(b.f);
}

void
put(bitreader &b, unsigned char v, unsigned char dm)
{
	if (b.n == TAPE_MAX) {
		b.overflow = true;
		return;
	}
	b.doubt[b.n] = dm;
	b.out[b.n++] = v;
	framer_step(b.f, v);
}

void
open_burst(bitreader &b)
{
	if (b.nbursts == TAPE_BURSTMAX) {
		b.too_many = true;
		return;
	}
	tape_burst &t = b.bursts[b.nbursts++];
	t.at = b.n;
	t.n = 0;
	t.start = b.burststart / b.rate;
	t.speed = 0;
	b.speedsum = 0;
	b.speedcount = 0;
}

void
close_burst(bitreader &b)
{
	if (b.nbursts > 0) {
		tape_burst &t = b.bursts[b.nbursts - 1];
		t.n = b.n - t.at;
		t.speed = b.speedcount > 0 ? b.snom * static_cast<double>(b.speedcount) /
		    b.speedsum * HIGHPASS_STRETCH : 1;
	}
	b.m = M_SEARCH;
	b.ringlo = b.nring;
	b.ncyc = 0;
	b.bitidx = 0;
	b.checking = false;
	b.spoiled = false;
	framer_begin(b.f);
}

void
search_again(bitreader &b)
{
	b.m = M_SEARCH;
	b.ringlo = b.nring;
	b.ncyc = 0;
}

void
locked_byte(bitreader &b, unsigned v, unsigned dm)
{
	if (b.m == M_LEADER) {
		if (v == TAPE_LEADER && b.syncs == 0) {
			b.leaders++;
			return;
		}
		// A short leader is a start only with the sync run the loader
		// checks after it, which hiss does not make by chance.
		if (b.leaders < LOCK_LEADERS) {
			if (v != TAPE_SYNC) {
				search_again(b);
				return;
			}
			if (++b.syncs < SYNC_CHECKED)
				return;
		}
		open_burst(b);
		for (std::size_t i = 0; i < b.leaders; i++)
			put(b, TAPE_LEADER, 0);
		for (std::size_t i = 1; i < b.syncs; i++)
			put(b, TAPE_SYNC, 0);
		b.m = M_LOCKED;
	}
	put(b, static_cast<unsigned char>(v), static_cast<unsigned char>(dm));
	if (!framer_inside(b.f))
		b.spoiled = false;	// the recording spoiled has ended
}

void resolve_check(bitreader &b);

// A whole bit, read or bridged; len its length in samples, if measured.
void
bit(bitreader &b, unsigned v, unsigned doubtful, double len = -1)
{
	if (b.checking) {
		auto k = static_cast<std::size_t>(b.chk_bits++);
		b.chk_v[k] = static_cast<unsigned char>(v);
		b.chk_d[k] = static_cast<unsigned char>(doubtful);
		b.chk_at[k] = static_cast<unsigned char>(b.bitidx);
		b.chk_m[k] = len > 0;
		b.chk_t[k] = len / b.s * SHORT_T * HIGHPASS_STRETCH -
		    (v != 0 ? BIT1_T : BIT0_T);
	}
	b.cur = (b.cur << 1 | v) & 0xFF;
	b.dm = (b.dm << 1 | doubtful | (b.spoiled ? 1 : 0)) & 0xFF;
	if (++b.bitidx == 8) {
		b.bitidx = 0;
		locked_byte(b, b.cur, b.dm);
	}
	if (b.checking && b.chk_bits == CHECKMAX)
		resolve_check(b);
}

// Where the bits read since a restart put the bytes' last bits: the place
// in the byte (0 to 7) whose bits are longest against the rest, or -1
// where none stands out clearly.
int
gap_place(const bitreader &b)
{
	double sum[8] = {}, all = 0;
	int cnt[8] = {}, n = 0;
	for (int k = 0; k < b.chk_bits; k++) {
		if (!b.chk_m[k])
			continue;
		sum[b.chk_at[k]] += b.chk_t[k];
		cnt[b.chk_at[k]]++;
		all += b.chk_t[k];
		n++;
	}
	double score[8];
	int best = -1;
	for (int p = 0; p < 8; p++) {
		score[p] = cnt[p] > 0 && n > cnt[p] ? sum[p] / cnt[p] -
		    (all - sum[p]) / (n - cnt[p]) : -1e9;
		if (best < 0 || score[p] > score[best])
			best = p;
	}
	double next = -1e9;
	for (int p = 0; p < 8; p++)
		if (p != best && score[p] > next)
			next = score[p];
	if (score[best] < CHECK_GAP || score[best] - next < CHECK_CLEAR)
		return -1;
	return best;
}

// The stream back to where the break began, the framer stepped again
// over the burst's bytes from first.
void
rewind(bitreader &b, std::size_t first)
{
	b.n = b.chk_n;
	b.cur = b.chk_cur;
	b.dm = b.chk_dm;
	b.bitidx = b.chk_idx;
	framer_begin(b.f);
	for (std::size_t i = first; i < b.n; i++)
		framer_step(b.f, b.out[i]);
}

// Marks doubtful the bits read just before the break the check follows,
// where the stream holds them (a byte from the burst's first on) or in the
// byte still being read when the stream stands where the break began.
void
mark_before(bitreader &b, std::size_t first, int before)
{
	const std::size_t at = b.chk_n;
	for (int k = 0; k < before; k++) {
		if (k < b.chk_idx) {
			unsigned mask = 1u << k;
			if (b.n > at)
				b.doubt[at] = static_cast<unsigned char>(b.doubt[at] |
				    mask << (8 - b.chk_idx));
			else if (b.n == at && b.bitidx >= b.chk_idx)
				b.dm |= mask << (b.bitidx - b.chk_idx);
		} else {
			auto back = static_cast<std::size_t>(k - b.chk_idx) / 8 + 1;
			if (at >= first + back && at <= b.n)
				b.doubt[at - back] = static_cast<unsigned char>(
				    b.doubt[at - back] | 1u << ((k - b.chk_idx) % 8));
		}
	}
}

// The check after a restart is complete: where the byte gaps fall
// elsewhere than counting put them, the bytes are read again from where
// the break began, with as few bits counted in for it as put the gaps
// where they fall (a gap put in or a piece taken out loses a bit or a
// few, not a byte), those bits and the first read after them doubtful.
void
resolve_check(bitreader &b)
{
	b.checking = false;
	int place = gap_place(b);
	if (place == 7 && !b.chk_off) {
		// A dropout counted through right, or a splice that fell on
		// the count: the bits just before the break are as doubtful,
		// where the run stays short enough to mend.
		if (b.chk_silent && b.chk_fill + SPOILED_BEFORE_GAP <= REALIGN_DOUBT)
			mark_before(b, b.chk_n, SPOILED_BEFORE_GAP);
		return;
	}
	if (place < 0) {
		// Off the count and no place sure: a gap or a splice that may
		// have left the bytes anywhere, and nothing from it to the end
		// of the recording can be vouched for.
		if (b.chk_off) {
			b.spoiled = true;
			std::memset(b.doubt + b.chk_n, 0xFF, b.n - b.chk_n);
			b.dm = 0xFF;
		}
		return;
	}
	int shift = 7 - place;	// bits too few counted in, modulo 8
	int fill = ((b.chk_fill + shift) % 8 + 8) % 8;
	const tape_burst &t = b.bursts[b.nbursts - 1];
	rewind(b, t.at);
	int before = b.chk_silent ? SPOILED_BEFORE_GAP : SPOILED_BEFORE_SPLICE;
	mark_before(b, t.at, before);
	for (int j = 0; j < fill; j++)
		bit(b, 0, 1);
	int after = REALIGN_DOUBT - before - fill;
	for (int k = 0; k < b.chk_bits; k++)
		bit(b, b.chk_v[k], b.chk_d[k] | (k < after ? 1 : 0));
}

parsed
parse(bitreader &b, cls k, double dur)
{
	if (k == C_BAD || k == C_SILENCE) {
		b.ncyc = 0;
		return P_BROKEN;
	}
	b.c[b.ncyc] = k;
	b.d[b.ncyc++] = dur;
	if (b.c[0] == C_LONG || (b.ncyc == 3 && b.c[2] == C_LONG)) {
		b.ncyc = 0;
		return P_ENDED;		// broken, but a bit ends here
	}
	if (b.ncyc == 2 && b.c[1] == C_LONG) {
		b.ncyc = 0;
		return P_ZERO;
	}
	if (b.ncyc == 3) {
		b.ncyc = 0;
		return P_ONE;
	}
	return P_PENDING;
}

void
track(bitreader &b, int cycles)
{
	// Each cycle against its own length: a bit 1's are a little longer.
	double ratio = cycles == 3 ? ONE_RATIO : 1;
	for (int i = 0; i < cycles; i++) {
		double one = b.c[i] == C_LONG ? b.d[i] / LONG_RATIO : b.d[i] / ratio;
		b.s += (one - b.s) * TRACK;
	}
	if (b.s < b.snom * TRACK_LO)
		b.s = b.snom * TRACK_LO;
	if (b.s > b.snom * TRACK_HI)
		b.s = b.snom * TRACK_HI;
}

// The bit whose last cycle the capture never finished, at an end: the
// half cycle after its last start edge tells.
void
finish_bit(bitreader &b, double tstart, double topp, bool haveopp)
{
	if (!haveopp || b.m != M_LOCKED)
		return;
	double half = (topp - tstart) / b.s;
	if (b.ncyc == 1 && b.c[0] == C_SHORT && half > LONGHALF_ABOVE && half < 1.5)
		bit(b, 0, 0);
	else if (b.ncyc == 2 && b.c[1] == C_SHORT && half <= LONGHALF_ABOVE)
		bit(b, 1, 0);
}

// Bits a dropout took, counted from the time it lasted: whole bits and
// the gaps of the bytes they end.
int
bridged_bits(const bitreader &b, double elapsed, double &miss)
{
	double t = elapsed / b.s * SHORT_T * HIGHPASS_STRETCH;
	double dur = 0, best = 1e30;
	int m = 0, bestm = 1;

	for (int j = 0; dur < t + BIT_T; j++) {
		dur += BIT_T + ((b.bitidx + j) % 8 == 7 ? BYTEGAP_T : 0);
		m = j + 1;
		if (std::fabs(dur - t) < best) {
			best = std::fabs(dur - t);
			bestm = m;
		}
	}
	miss = best / BIT_T;
	return bestm;
}

void
remember(bitreader &b, cls k, bool tight, double start)
{
	unsigned i = b.nring++ & (RINGMAX - 1);
	b.ring_c[i] = k;
	b.ring_tight[i] = tight;
	b.ring_t[i] = start;
	if (b.nring - b.ringlo > RINGMAX)
		b.ringlo = b.nring - RINGMAX;
}

// Reads back from the restart the bits whose cycles came through clean: a
// bit ends in a long cycle if it is a 0, a short one if a 1, so the bits
// before a known start parse backwards. Returns them, last first, in bits.
// With partial, a bit 1 whose first cycle hiss took (two short ones) is
// taken too, as the first.
int
read_back(const bitreader &b, int most, unsigned &bits, double &from,
    bool partial = false)
{
	int n = 0;
	unsigned i = b.nring;
	auto is = [&b](unsigned at, cls k) {
		unsigned j = at & (RINGMAX - 1);
		return b.ring_tight[j] && b.ring_c[j] == k;
	};

	bits = 0;
	while (n < most && n < READBACK_MAX) {
		unsigned have = i - b.ringlo;
		if (have >= 2 && is(i - 1, C_LONG) && is(i - 2, C_SHORT)) {
			i -= 2;
		} else if (have >= 3 && is(i - 1, C_SHORT) && is(i - 2, C_SHORT) &&
		    is(i - 3, C_SHORT)) {
			bits |= 1u << n;
			i -= 3;
		} else {
			if (partial && have >= 2 && is(i - 1, C_SHORT) &&
			    is(i - 2, C_SHORT)) {
				bits |= 1u << n++;
				i -= 2;
			}
			break;
		}
		n++;
	}
	from = i < b.nring ? b.ring_t[i & (RINGMAX - 1)] : 0;
	return n;
}

void
dropout_cycle(bitreader &b, cls k, double r, double t, bool strong)
{
	if (t - b.tg > BRIDGE_SECONDS * b.rate) {
		// Too long to count through: the recording is cut here.
		close_burst(b);
		search_again(b);
		b.tbit = t;
		return;
	}
	bool tight_l = strong && r >= TIGHT_L_LO && r <= TIGHT_L_HI;
	double miss;
	int m = b.prevtight && tight_l ? bridged_bits(b, t - b.tg, miss) : 0;
	bool fit = m > 0 && miss < RESTART_WITHIN;
	unsigned back = 0;
	double from;
	int known = 0;
	bool off = false;
	if (m > 0 && !fit) {
		// The signal back clean, off the count: a gap put in or taken
		// out, not a dropout. The check finds the bytes.
		b.nring -= 1;
		known = read_back(b, READBACK_MAX, back, from);
		b.nring += 1;
		if (known >= RESTART_CLEAN) {
			fit = off = true;
			if (m - 1 < known)
				m = known + 1;
		}
	}
	if (fit) {
		// The pair before this edge is the last bridged bit, a 0.
		b.nring -= 1;
		known = read_back(b, m - 1, back, from);
		b.m = M_LOCKED;
		b.chk_n = b.n;
		b.chk_cur = b.cur;
		b.chk_dm = b.dm;
		b.chk_idx = b.bitidx;
		b.chk_fill = m - 1 - known;
		b.chk_tg = b.tg;
		b.chk_off = off;
		b.chk_bits = 0;
		b.checking = false;
		for (int j = 0; j < m - 1 - known; j++)
			bit(b, 0, 1);
		b.checking = b.nbursts > 0;
		for (int j = known - 1; j >= 0; j--)
			bit(b, back >> j & 1, 0);
		bit(b, 0, 0);
		b.tbit = t;
		b.ncyc = 0;
		b.prevtight = false;
		return;
	}
	bool tight_s = strong && k == C_SHORT && r >= TIGHT_S_LO && r <= TIGHT_S_HI;
	remember(b, k, tight_s || tight_l, t - r * b.s);
	b.prevtight = tight_s;
}

// Searching, in silence, hiss or a recording already begun: a clean long
// cycle after a clean short one ends a bit 0, so a bit starts after it,
// and the clean cycles up to it read back as the bits they were. Eight
// of them, 10000000, make a leader byte, the first of the
// recording: this way hiss that hides the start of its first bit (two
// short cycles of three left) does not lose it.
void
find_start(bitreader &b, cls k, double r, double t, bool strong)
{
	bool tight_s = strong && k == C_SHORT && r >= TIGHT_S_LO && r <= TIGHT_S_HI;
	bool tight_l = strong && k == C_LONG && r >= TIGHT_L_LO && r <= TIGHT_L_HI;
	unsigned last = (b.nring - 1) & (RINGMAX - 1);
	bool pair = tight_l && b.nring > b.ringlo && b.ring_c[last] == C_SHORT &&
	    b.ring_tight[last];

	remember(b, k, tight_s || tight_l, t - r * b.s);
	if (!pair)
		return;
	unsigned back;
	double from;
	int known = read_back(b, 8, back, from, true);
	// A byte's worth of bits in a row, not chance pairs in hiss: follow
	// their speed. Fewer would do in a short hiss, but over half a minute
	// of faint hiss the chance runs of three or four bits pull the speed
	// off, far enough that a leader's long cycles read as silence.
	if (known == 8) {
		b.c[0] = C_SHORT;
		b.d[0] = t - r * b.s - b.ring_t[last];
		b.c[1] = C_LONG;
		b.d[1] = r * b.s;
		track(b, 2);
	}
	if (known != 8 || back != TAPE_LEADER)
		return;
	b.m = M_LEADER;
	b.leaders = 1;
	b.syncs = 0;
	b.burststart = from;
	b.cur = 0;
	b.dm = 0;
	b.bitidx = 0;
	b.tbit = t;
	b.ncyc = 0;
}

// The first of two short cycles taken for one long one, ending at t.
// Returns whether the recording ended there.
bool
split_cycle(bitreader &b, double dur, double t)
{
	int cycles = b.ncyc + 1;
	parsed p = parse(b, C_SHORT, dur);
	if (p == P_PENDING)
		return false;
	if (p != P_ONE) {
		search_again(b);
		return true;
	}
	if (b.m != M_LOCKED || b.bitidx != 7)
		track(b, cycles);
	bit(b, 1, b.lowrate && b.bitidx != 7 ? 0 : 1);
	b.tbit = t;
	return false;
}

void
take_start(bitreader &b, double t, bool strong)
{
	if (!b.havelast) {
		b.havelast = true;
		b.tlast = b.tbit = t;
		return;
	}
	double tprev = b.tlast, topp = b.topp;
	bool haveopp = b.haveopp;
	double dur = t - tprev;
	b.tlast = t;
	b.haveopp = false;
	double r = dur / b.s;
	cls k = r < BAD_BELOW ? C_BAD : r < SHORT_BELOW ? C_SHORT :
	    r < LONG_BELOW ? C_LONG : C_SILENCE;

	if (b.m == M_ERROR) {
		dropout_cycle(b, k, r, t, strong);
		return;
	}
	// Hiss where the signal has faded is no bit.
	if (!strong && k != C_SILENCE && b.m == M_LOCKED && framer_inside(b.f))
		k = C_BAD;
	if (b.m == M_SEARCH) {
		find_start(b, k, r, t, strong);
		return;
	}
	// The pause after the name: the last cycle of the 00 that ends it.
	if (b.m == M_LOCKED && k == C_SILENCE && r < PAUSE_BELOW && b.bitidx == 7 &&
	    b.ncyc == 1 && b.c[0] == C_SHORT &&
	    framer_peek(b.f, static_cast<unsigned char>(b.cur << 1)) ==
	    tape_role::name_end)
		k = C_LONG;
	else if (k == C_SHORT && b.m == M_LOCKED) {
		// A long cycle that hiss cut in two has halves far from equal.
		double middle = haveopp ? (topp - tprev) / dur : 0;
		if (middle < SHORT_MIDDLE_LO || middle > SHORT_MIDDLE_HI)
			b.unsure = true;
		if (b.bitidx == 7 && b.ncyc == 2 && r < LASTSHORT_LEAST)
			b.unsure = true;
	} else if (k == C_LONG && haveopp) {
		// Two short cycles whose edges between hiss or a weak half
		// hid: taken as the two they were, doubtful. At low rates, where
		// a short half is two or three samples and its peak is lost in
		// them, it is the sampling, far more often than hiss, that hides
		// a short pair's middle half, and the split is sure: 8 of 1,230
		// such bits read wrong (200 draws each of 8000 Hz at 10 and 8 dB
		// of white noise and of 11025 Hz at 8 dB), against about a third
		// of the other doubtful bits; marked, they filled the sum with
		// doubt it could not vouch for. In a byte's last bit the gap
		// lies in the cycle's last half, so at low rates a first half
		// that looks long is judged against the cycle less its gap:
		// otherwise a bit 1's last two cycles, hidden into one, have
		// their first half at 0.69 of it and read as a bit 0 unmarked,
		// the most common error the marks missed there. The split stays
		// doubtful in that bit. At full rates hiss seldom hides a whole
		// half, and the tighter bound split more of the long cycles a
		// phaser had made unequal (mild phaser 91% -> 83%).
		double middle = (topp - tprev) / dur;
		double gap = b.lowrate && b.m == M_LOCKED && b.bitidx == 7 ?
		    BYTEGAP_T * b.s / SHORT_T : 0;
		if (middle < LONG_MIDDLE_LO ||
		    (topp - tprev) / (dur - gap) > LONG_MIDDLE_HI) {
			b.unsure = b.unsure || !b.lowrate || b.bitidx == 7;
			k = C_SHORT;
			dur /= 2;
			if (split_cycle(b, dur, tprev + dur))
				return;
		}
	}
	int cycles = b.ncyc + 1;
	parsed p = parse(b, k, dur);
	if (p == P_PENDING)
		return;
	bool unsure = b.unsure;
	b.unsure = false;
	if (p == P_ZERO || p == P_ONE) {
		if (b.m != M_LOCKED || b.bitidx != 7) {
			track(b, cycles);
			if (b.m == M_LOCKED) {
				b.speedsum += b.s;
				b.speedcount++;
			}
		}
		bit(b, static_cast<unsigned>(p), unsure ? 1 : 0, t - b.tbit);
		b.tbit = t;
		return;
	}
	// Silence in a byte's last bit: it ends there, at the end of a
	// recording (the last checksum byte, where there is no trailer) or
	// before a dropout.
	double tg = b.tbit;
	if (b.m == M_LOCKED && k == C_SILENCE && b.bitidx == 7) {
		b.ncyc = cycles - 1;
		finish_bit(b, tprev, topp, haveopp);
		b.ncyc = 0;
		if (b.bitidx == 0)
			tg = b.tbit + BIT_T * b.s / SHORT_T + BYTEGAP_T * b.s / SHORT_T;
		if (b.bitidx == 0 && !framer_inside(b.f)) {
			close_burst(b);
			search_again(b);
			b.tbit = t;
			return;
		}
	}
	// Broken: a dropout inside a recording, else the end of one.
	if (b.m == M_LOCKED && framer_inside(b.f)) {
		b.m = M_ERROR;
		if (b.checking && b.chk_silent && b.chk_bits < ROLLBACK_BITS) {
			// Back in silence soon after a restart in a silence: chance
			// bits of hiss in a long gap. The break is the first one.
			rewind(b, b.bursts[b.nbursts - 1].at);
			tg = b.chk_tg;
		} else {
			b.chk_silent = k == C_SILENCE;
		}
		b.checking = false;
		b.tg = tg;
		b.prevtight = false;
		b.ringlo = b.nring;
		dropout_cycle(b, k, r, t, strong);
		return;
	}
	if (b.m == M_LOCKED) {
		// The signal ended, in silence or in hiss: the last bit's last
		// cycle never closed.
		if (p == P_BROKEN) {
			b.ncyc = cycles - 1;
			finish_bit(b, tprev, topp, haveopp);
		}
		close_burst(b);
	}
	search_again(b);
	b.tbit = t;
}

// In the pause after the name, where a capture's coupling lets the held
// level drift back and hiss crosses it, an edge counts only once the half
// cycle after it has reached the signal's level.
bool
in_pause(const bitreader &b, double t)
{
	double r = (t - b.tlast) / b.s;
	return b.m == M_LOCKED && b.havelast && b.bitidx == 7 && b.ncyc == 1 &&
	    b.c[0] == C_SHORT && r > SHORT_BELOW && r < PAUSE_BELOW &&
	    framer_peek(b.f, static_cast<unsigned char>(b.cur << 1)) ==
	    tape_role::name_end;
}

void
start_edge(bitreader &b, double t, bool strong)
{
	if (in_pause(b, t)) {
		b.tentative = true;
		b.ttent = t;
		b.tentstrong = strong;
		return;
	}
	b.tentative = false;
	take_start(b, t, strong);
}

void
opposite_edge(bitreader &b, double t, float reach)
{
	if (b.tentative) {
		b.tentative = false;
		// Past a long cycle only the pause is this long, and hiss on
		// its drifting level reaches far: the edge that ends it reaches
		// further. Within, a writer with no pause has its usual cycle.
		float needed = (b.ttent - b.tlast > LONG_BELOW * b.s ? PAUSE_REACH :
		    LONG_REACH) * b.reachshare;
		if (reach < needed)
			return;		// hiss, and the edge before it too
		// A bit's first half is short: a longer one began with a drift
		// across the threshold and took in the real edge, which lies
		// one short half before this one; unless the half after the
		// real edge lost its low through the coupling, as it may after
		// the pause, so that the half looks a cycle long or more. Where
		// the pause ends at CSAVE's timing tells which.
		double half = (t - b.ttent) / b.s;
		double shifted = t - FIRSTHALF * b.s;
		bool drift = half > FIRSTHALF_MAX && (half < DRIFT_MAX ||
		    std::fabs(shifted - b.tlast - PAUSE_CYCLE * b.s) <
		    std::fabs(b.ttent - b.tlast - PAUSE_CYCLE * b.s));
		take_start(b, drift ? shifted : b.ttent, b.tentstrong);
	}
	if (b.havelast) {
		b.topp = t;
		b.haveopp = true;
	}
}

// reach: how far the half cycle this edge ends went beyond the middle,
// against the envelope.
void
edge(std::size_t source, double t, bool rising, bool strong, float reach)
{
	bitreader *r = &readers[2 * source];
	if (rising) {
		start_edge(r[0], t, strong);
		opposite_edge(r[1], t, reach);
	} else {
		start_edge(r[1], t, strong);
		opposite_edge(r[0], t, reach);
	}
}

void
filter_begin(filter &f, double rate)
{
	constexpr double PI = 3.14159265358979323846;
	auto corner = [rate](double hz) {
		return hz < LOWPASS_MAXFRACTION * rate ? hz : LOWPASS_MAXFRACTION * rate;
	};

	auto w = static_cast<std::size_t>(HIGHPASS_SECONDS * rate);
	f.w = w < 3 ? 3 : w > HPRING / 2 - 1 ? HPRING / 2 - 1 : w;
	f.w |= 1;	// odd, so that it has a middle
	std::memset(f.hp, 0, sizeof f.hp);
	f.sum = f.sum2 = 0;
	f.blp = static_cast<float>(1 - std::exp(-2 * PI * corner(LOWPASS_HZ) / rate));
	f.blpn = static_cast<float>(1 - std::exp(-2 * PI * corner(LOWPASS_NARROW_HZ) /
	    rate));
	f.decay = static_cast<float>(std::exp(-1 / (ENVELOPE_SECONDS * rate)));
	double share = rate / HYSTERESIS_FULLRATE;
	share = share < HYSTERESIS_LEAST ? HYSTERESIS_LEAST : share > 1 ? 1 : share;
	f.hysteresis = static_cast<float>(HYSTERESIS * share);
	f.y = f.z = f.zn = f.env = f.peak = f.top = f.bottom = 0;
	for (trigger &t : f.trig)
		t = {0, 0};
}

// Follows the half cycle's extreme; whether z has crossed to the other
// side, h beyond the middle.
inline bool
crossed(trigger &tr, float z, float mid, float h)
{
	if (tr.state > 0)
		tr.ext = z > tr.ext ? z : tr.ext;
	else
		tr.ext = z < tr.ext ? z : tr.ext;
	return z > mid + h ? tr.state <= 0 : z < mid - h && tr.state >= 0;
}

// A crossing of the trigger between the samples before and at t + 1: the
// edge, where the line between them meets the threshold. Returns the
// trigger as it then stands (taken and given by value, so that the loop
// keeps it in registers).
trigger
cross(trigger tr, std::size_t source, double t, float z, float zp, float mid,
    float h, float env, bool strong)
{
	bool rising = z > mid + h;
	float level = rising ? mid + h : mid - h;
	double frac = z != zp ? (level - zp) / (z - zp) : 1.0;
	if (frac < 0)
		frac = 0;
	if (frac > 1)
		frac = 1;
	float reach = (tr.state > 0 ? tr.ext - mid : mid - tr.ext) / (env > 0 ? env : 1);
	edge(source, t + frac, rising, strong, reach);
	return {rising ? 1 : -1, z};
}

// A block of up to HPBLOCK frames, from the start-th of this feed on.
void
filter_block(filter &fl, unsigned channel, const float *x, std::size_t n,
    std::size_t start)
{
	float y = fl.y, z = fl.z, env = fl.env;
	float top = fl.top, bottom = fl.bottom;
	const float blp = fl.blp, blpn = fl.blpn;
	float zn = fl.zn;
	const float shrinking = (1 - fl.decay) * 0.5f;
	const std::size_t w = fl.w, middle = w - 1;
	const auto w2 = static_cast<std::int64_t>(w * w);
	const auto scale = static_cast<float>(1 / (static_cast<double>(w2) * HPUNIT));
	const auto delay = static_cast<double>(middle);	// the triangle's middle
	std::int64_t sum = fl.sum, sum2 = fl.sum2;
	trigger wide = fl.trig[0], narrow = fl.trig[1];
	const float hysteresis = fl.hysteresis;
	float peak = fl.peak;

	std::int64_t *in = fl.hp + 2 * w;	// the block's samples, the window's before
	const std::int64_t *back = in - w, *back2 = in - 2 * w, *centre = in - middle;
	const double at = position + static_cast<double>(start) - 1 - delay;

	for (std::size_t j = 0; j < n; j++) {
		float zp = z, znp = zn;
		// Written so that each bound is one comparison that keeps the
		// bound for anything not below it, a NaN too.
		float v = x[j] < HPLIMIT ? x[j] : HPLIMIT;
		v = v > -HPLIMIT ? v : -HPLIMIT;
		auto q = static_cast<std::int64_t>(v * static_cast<float>(HPUNIT));
		in[j] = q;
		// The window's sum, then the sum of the window's sums.
		sum += q - 2 * back[j] + back2[j];
		sum2 += sum;
		y = static_cast<float>(centre[j] * w2 - sum2) * scale;
		z += blp * (y - z);
		zn += blpn * (y - zn);
		// The envelope's top and bottom, each pushed out by the signal
		// and drawn towards the other: their middle follows a level that
		// a long half cycle (the pause after the name) has shifted
		// through a capture's coupling, and their distance the level.
		float shrink = (top - bottom) * shrinking;
		top -= shrink;
		bottom += shrink;
		top = z > top ? z : top;
		bottom = z < bottom ? z : bottom;
		env = (top - bottom) * 0.5f;
		float mid = (top + bottom) * 0.5f;
		// The middle less itself held within still of zero: mid - still
		// above, mid + still below, 0 between.
		float still = MID_STILL * env;
		float held = mid < still ? mid : still;
		held = held > -still ? held : -still;
		mid -= held;
		float h = hysteresis * env;
		h = h > FLOOR ? h : FLOOR;
		float hn = h * NARROW;
		hn = hn > FLOOR ? hn : FLOOR;
		float strong = STRONG * peak;
		if (crossed(wide, z, mid, h)) {
			peak *= PEAK_DECAY;
			if (env > peak)
				peak = env;
			wide = cross(wide, channel * TRIGGERS, at + static_cast<double>(j), z, zp,
			    mid, h, env, env > STRONG * peak);
		}
		if (crossed(narrow, zn, mid, hn))
			narrow = cross(narrow, channel * TRIGGERS + 1, at + static_cast<double>(j),
			    zn, znp, mid, hn, env, env > strong);
	}
	// The last two widths of input before the next block.
	std::memmove(fl.hp, fl.hp + n, 2 * w * sizeof fl.hp[0]);
	fl.trig[0] = wide;
	fl.trig[1] = narrow;
	fl.sum = sum;
	fl.sum2 = sum2;
	fl.y = y;
	fl.z = z;
	fl.zn = zn;
	fl.env = env;
	fl.top = top;
	fl.bottom = bottom;
	fl.peak = peak;
}

void
run_filter(filter &fl, unsigned channel, const float *x, std::size_t frames)
{
	for (std::size_t done = 0; done < frames; done += HPBLOCK)
		filter_block(fl, channel, x + done, frames - done < HPBLOCK ?
		    frames - done : HPBLOCK, done);
}

// How well a burst was read: its good recordings, then its whole ones,
// then its bytes; 0 if it holds no recording at all.
long
score(const bitreader &b, const tape_burst &t)
{
	static tape_recording recs[TAPE_RECMAX];
	std::size_t n = tape_parse(b.out + t.at, t.n, recs, TAPE_RECMAX);
	long good = 0, whole = 0;

	if (n == 0)
		return 0;
	for (std::size_t i = 0; i < n; i++) {
		good += recording_good(recs[i]) ? 1 : 0;
		whole += recording_complete(recs[i]) ? 1 : 0;
	}
	return (good * 1000 + whole + 1) * (long{TAPE_MAX} + 1) + static_cast<long>(t.n);
}

// The bursts every reader found, the best of those that overlap in time
// kept: each recording from the channel and polarity that read it best.
struct candidate {
	double from, to;
	long score;
	std::size_t reader, burst;
};

// Readings of one recording overlap by all its length; two recordings
// a few milliseconds apart seem to overlap by as much as the error of
// the speed measured over the first one.
constexpr double OVERLAP_LEAST = 0.02;	// seconds

candidate candidates[READERS * TAPE_BURSTMAX];
std::size_t chosen[READERS * TAPE_BURSTMAX];
unsigned char merged[TAPE_MAX];
unsigned char mergeddoubt[TAPE_MAX];
tape_burst mergedbursts[TAPE_BURSTMAX];
double clockhz;		// the machine's clock
std::uint32_t audiorate;

// Whether a recording's sync, type and name came through sure, as the
// checksum cannot tell: the whole sync run CSAVE writes directly after the
// leader (a damaged sync byte would be taken as the type, and the type as
// the name's first byte), a type of the kind CSAVE writes, name bytes a
// keyboard types, and no bit of them read through a dropout.
bool
head_sure(const tape_capture &c, const tape_recording &r)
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
	return true;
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
// captures at 44.1 kHz: about 3 in 10^6 with one, 3 in 10^4 with ten
// (with 1 in 10^6, 1 of 300 captures at 3 dB, which the wide trigger's
// low-pass now reads, gave a wrong program a mend had made).
constexpr std::size_t PROOF_BITSMAX = 256;	// more doubtful bits prove nothing
constexpr unsigned SUM_BITS = 16;
constexpr std::size_t SHORT_RUN = 2;	// bits in a stretch of hiss's doubt
constexpr double UNMARKED_WRONG = 3e-6;	// a bit's chance, with one short stretch
constexpr double UNMARKED_LEAST = 1e-7;	// with none
constexpr double PROOF_DOUBT = 0.005;	// the other explanations' share allowed
// Below this rate the chance grows as the rate falls: a sample is a
// larger share of a cycle.
constexpr double UNMARKED_FULLRATE = 44100;

struct doubt_tally {
	unsigned up[SUM_BITS], down[SUM_BITS];	// doubtful flips that add, take 2^j
	unsigned sureup[SUM_BITS], suredown[SUM_BITS];	// the same, of the other bits
	std::size_t bits, shortruns;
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
				t.shortruns += run <= SHORT_RUN ? 1 : 0;
				run = 0;
			}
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
		t.shortruns += run <= SHORT_RUN ? 1 : 0;
	return t;
}

// Whether the sum proves the recording, its difference between stored
// and computed sum mended through the doubtful bits.
bool
sum_proves(const tape_capture &c, const tape_recording &r)
{
	doubt_tally t = tally_doubt(c, r);
	if (t.bits == 0)
		return true;
	if (t.bits > PROOF_BITSMAX)
		return false;
	unsigned target = (r.stored - r.computed) & 0xFFFF;
	if (fits(t, target) != 1)
		return false;
	auto runs = static_cast<double>(t.shortruns);
	double q = runs > 0 ? UNMARKED_WRONG * runs * runs : UNMARKED_LEAST;
	if (c.rate > 0 && c.rate < UNMARKED_FULLRATE)
		q *= UNMARKED_FULLRATE / c.rate;
	double others = 0;
	for (unsigned j = 0; j < SUM_BITS; j++) {
		unsigned e = 1u << j;
		if (t.sureup[j] > 0)
			others += q * t.sureup[j] * fits(t, (target - e) & 0xFFFF);
		if (t.suredown[j] > 0)
			others += q * t.suredown[j] * fits(t, (target + e) & 0xFFFF);
	}
	return others <= PROOF_DOUBT;
}

} // namespace

void
decode_begin(std::uint32_t rate, unsigned channels, std::uint32_t clock)
{
	nchannels = channels < 2 ? 1 : 2;
	position = 0;
	clockhz = clock;
	audiorate = rate;
	for (std::size_t i = 0; i < READERS; i++)
		reader_begin(readers[i], i, rate, clock);
	for (filter &f : filters)
		filter_begin(f, rate);
}

void
decode_feed(const float *ch0, const float *ch1, std::size_t frames)
{
	run_filter(filters[0], 0, ch0, frames);
	if (nchannels == 2)
		run_filter(filters[1], 1, ch1, frames);
	position += static_cast<double>(frames);
}

tape_capture
decode_finish()
{
	std::size_t ncand = 0, nchosen = 0;

	// The high-pass gives each sample out a window after it came in: the
	// last ones come out through silence after the audio's end.
	static const float silence[HPRING] = {};
	std::size_t tail = 2 * filters[0].w;
	decode_feed(silence, silence, tail);

	for (std::size_t i = 0; i < std::size_t{2} * TRIGGERS * nchannels; i++) {
		bitreader &b = readers[i];
		if (b.tentative) {
			b.tentative = false;
			take_start(b, b.ttent, b.tentstrong);
		}
		if (b.m == M_LOCKED) {
			finish_bit(b, b.tlast, b.topp, b.haveopp);
			close_burst(b);
		} else if (b.m == M_ERROR) {
			close_burst(b);
		}
		for (std::size_t j = 0; j < b.nbursts; j++) {
			const tape_burst &t = b.bursts[j];
			long sc = score(b, t);
			if (sc == 0)
				continue;
			double speed = t.speed > 0 ? t.speed : 1;
			// Where it ends, from the bytes it holds and their gaps:
			// a leader's and a trailer's are far shorter than a data
			// byte's, and a recording that follows a few milliseconds
			// later must not be taken for an overlap.
			double length = static_cast<double>(tape_tstates(b.out + t.at,
			    t.n)) / clockhz / speed;
			candidates[ncand++] = {t.start, t.start + length, sc, i, j};
		}
	}
	// The best first; each kept unless it overlaps one kept already.
	for (std::size_t k = 0; k < ncand; k++) {
		std::size_t best = ncand;
		for (std::size_t i = 0; i < ncand; i++)
			if (candidates[i].score > 0 && (best == ncand ||
			    candidates[i].score > candidates[best].score))
				best = i;
		if (best == ncand)
			break;
		candidate &c = candidates[best];
		bool overlaps = false;
		for (std::size_t i = 0; i < nchosen && !overlaps; i++) {
			const candidate &o = candidates[chosen[i]];
			overlaps = c.from < o.to - OVERLAP_LEAST &&
			    o.from < c.to - OVERLAP_LEAST;
		}
		// Every burst that overlaps none is kept for now (chosen holds
		// as many as there are candidates): cut off here, at the limit,
		// the bursts that scored best would win over the ones that play
		// first, and a recording would go missing from the middle.
		if (!overlaps)
			chosen[nchosen++] = best;
		c.score = -c.score;
	}
	// In the order they play; the first TAPE_BURSTMAX of them are read.
	for (std::size_t i = 1; i < nchosen; i++)
		for (std::size_t j = i; j > 0 &&
		    candidates[chosen[j]].from < candidates[chosen[j - 1]].from; j--) {
			std::size_t x = chosen[j];
			chosen[j] = chosen[j - 1];
			chosen[j - 1] = x;
		}
	if (nchosen > TAPE_BURSTMAX)
		nchosen = TAPE_BURSTMAX;
	std::size_t n = 0;
	bool overflow = false, too_many = false;
	for (std::size_t i = 0; i < std::size_t{2} * TRIGGERS * nchannels; i++) {
		overflow = overflow || readers[i].overflow;
		too_many = too_many || readers[i].too_many;
	}
	for (std::size_t i = 0; i < nchosen; i++) {
		const candidate &c = candidates[chosen[i]];
		const bitreader &b = readers[c.reader];
		tape_burst t = b.bursts[c.burst];
		if (t.n > TAPE_MAX - n) {
			overflow = true;
			nchosen = i;
			break;
		}
		std::memcpy(merged + n, b.out + t.at, t.n);
		std::memcpy(mergeddoubt + n, b.doubt + t.at, t.n);
		t.at = n;
		t.channel = static_cast<unsigned>(c.reader / (2 * TRIGGERS));
		t.inverted = c.reader % 2 == 1;
		mergedbursts[i] = t;
		n += t.n;
	}
	unsigned channel = nchosen > 0 ? mergedbursts[0].channel : 0;
	bool inverted = nchosen > 0 && mergedbursts[0].inverted;
	return {merged, mergeddoubt, n, overflow, too_many, mergedbursts, nchosen,
	    channel, inverted, audiorate};
}

std::size_t
capture_recordings(const tape_capture &c, tape_recording *recs,
    std::size_t max, std::size_t *burst_of, bool *mended)
{
	std::size_t found = 0;

	for (std::size_t i = 0; i < c.nbursts && found < max; i++) {
		const tape_burst &t = c.bursts[i];
		std::size_t n = tape_parse(c.bytes + t.at, t.n, recs + found,
		    max - found);
		for (std::size_t j = found; j < found + n; j++) {
			recs[j].at += t.at;
			recs[j].data += t.at;
			if (burst_of != nullptr)
				burst_of[j] = i;
			tape_recording &r = recs[j];
			// Only what the sum proves is mended; a sum that holds
			// but cannot prove its doubtful bits leaves the recording
			// unproven.
			bool proven = !r.summed || r.got != r.length || sum_proves(c, r);
			bool right = r.summed && r.stored == r.computed;
			r.unproven = right && !proven;
			bool mend = mended != nullptr && r.summed && !right && proven &&
			    tape_mend(c.bytes, c.doubt, r);
			if (mended != nullptr)
				mended[j] = mend;
			r.unsure_head = !head_sure(c, r);
		}
		found += n;
	}
	return found;
}
