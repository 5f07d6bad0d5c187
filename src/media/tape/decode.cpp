// The decoder. Each channel is cleaned (a linear-phase high-pass that
// passes 400 Hz and up, for DC, hum and rumble; a two-pole low-pass at
// 4 kHz for hiss, and a gentler one-pole at 4.5 kHz for combs) and turned
// into crossings by three Schmitt triggers whose thresholds follow a
// running envelope, so that level does not matter: one wide for hiss, one
// narrow and one nearly a plain crossing for combs. Each bit starts with
// an edge of one direction: a bit 1 is three short cycles, a bit 0 a
// short and a long one, measured from edge to edge of that direction. Two
// bit readers per trigger take the rising and the falling edges as the
// starts, so one of them reads an inverted capture as well as the other
// reads a straight one. Cycle lengths are judged against a short cycle
// whose length is tracked as the tape plays, which follows speed and wow.
// A break in the signal is counted through by bit times, and where the
// signal comes back the byte gaps of the bits that follow tell where its
// bytes begin, so that a gap put in or a piece taken out (a stretched or
// spliced tape) loses only the bits it spoiled, marked doubtful. Each
// cycle is weighed against what the parse expects of it, so that a piece
// taken out is found at the cycle that joins the two sides, rarely of a
// clean length: the stream is read again from the bit that held it, the
// bits after it read back to it, and only those between are doubtful;
// where the parse took up the bits after a join without a break, a byte
// gap out of place tells.
// What the checksum of each recording proves, given the bits read in
// doubt and how far hiss spread the cycles, is weighed at the end
// (proof.cpp), and of the readers' readings of one recording the one it
// proves, with the fewest doubtful bits, is kept.
#include "media/tape/decode.h"
#include "media/tape/proof.h"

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
// cycle than within one. A comb's copy of the signal comes back after the
// pause later than the signal does, so the first half cycle after it
// reaches less than the rest (0.89 of the envelope through a flanger 2 ms
// behind at half the level, less through one at 71%), and the narrow
// triggers, which read combs, take less; hiss on the drifting level of
// the pause reaches that far often enough at 3 dB to lose programs the
// wide trigger reads, which takes more. That half is a short one, whose
// extreme is read from its samples: at low rates, where it is two or
// three samples, the peak may lie half a sample from the nearest, which
// reads only cos(pi / 2 / samples) of it, and the share is lowered by as
// much (at 8000 Hz the edge that ends the pause fell short of it in 6 of
// 100 draws at 10 dB of white noise, and the name's end was read a cycle
// late).
constexpr float PAUSE_REACH = 0.9f, PAUSE_REACH_NARROW = 0.7f;
constexpr float LONG_REACH = 0.5f;
// A bit's first half cycle, in short cycles, and the longest taken as one;
// the longest taken as a drift's without asking where the pause ends; the
// last cycle of the name's 00 at CSAVE's timing, pause and all.
constexpr double FIRSTHALF = 1010.0 / 2063;
constexpr double FIRSTHALF_MAX = 0.75;
constexpr double DRIFT_MAX = 1.3;
constexpr double PAUSE_CYCLE = (TAPE_BIT0[2] + TAPE_BIT0[3] + GAP_NAME_END +
    TAPE_GAP_BASE) / SHORT_T;

// A long cycle's halves are about equal; two short cycles taken for one
// where hiss hid the edges between them have their opposite edge a quarter
// of the way from one end. Outside these shares of the cycle, the bit is
// doubtful.
constexpr double LONG_MIDDLE_LO = 0.3, LONG_MIDDLE_HI = 0.7;
// A short cycle's, judged more loosely, where a sample is a larger share.
constexpr double SHORT_MIDDLE_LO = 0.2, SHORT_MIDDLE_HI = 0.8;
// The same shares for a clean cycle of a head bit.
constexpr double HEAD_LONG_LO = 0.35, HEAD_LONG_HI = 0.65;
constexpr double HEAD_SHORT_LO = 0.25, HEAD_SHORT_HI = 0.75;
// A byte's last cycle carries its gap, in its last half (where the writer
// puts gaps): a bit 1's is no shorter than a short cycle, and one this
// much shorter was cut from a long one by hiss: a bit 0 read as 1
// unmarked, which the checksum does not see where it falls in a name.
constexpr double LASTSHORT_LEAST = 0.75;

// The filters.
// The wide trigger's low-pass, two poles (Butterworth), and the narrow
// one's, one pole: the second pole takes the hiss above the signal's
// third harmonic far down (at 3 dB of white noise 81 of 100 draws come
// back, against 9 through one pole at 3.9 kHz), while a comb's short
// cycles, and the halves a phaser has shifted, want the narrow one's
// gentler slope.
constexpr double LOWPASS_HZ = 4000, LOWPASS_NARROW_HZ = 4500;
constexpr double BUTTERWORTH_Q = 0.70710678118654752;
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
// Bits marked doubtful about a break realigned where no join was found
// (below): a run of no more than a byte's bits has a distinct weight in
// the sum for each, so the checksum can still mend it. It begins a few
// bits before the break: where silence broke the signal off, a gap put
// in, only the bit it cut can be wrong; where a splice joined two cycles,
// the parse runs on over bits of the wrong shape for a few before it sees
// anything amiss, and a run of a byte's bits before it does not cover
// them: there a bit lost shows as two bits of one weight 8 apart, which
// the sum cannot see.
constexpr int REALIGN_DOUBT = 8;
constexpr int SPOILED_BEFORE_GAP = 2, SPOILED_BEFORE_SPLICE = 12;

// A piece taken out joins two cycles at arbitrary phases, and the cycle
// that spans the join is rarely of a clean length, or has its halves
// unequal. Each cycle read while locked is weighed against what the bit
// reader expects of it there (a short or a long one, with the byte's gap
// on the last cycle of a byte's last bit), in spreads of the recent
// cycles: beyond JOIN_ABOVE it was joined, below CLEAN_BELOW clean. The
// means and spreads follow the tape at LEARN (the gap, seen once a byte,
// at GAP_LEARN); a spread is taken as no less than SPREAD_LEAST, the
// spread of a clean capture's own cycles (a bit 1's differ by 0.7%).
constexpr double JOIN_ABOVE = 8, CLEAN_BELOW = 4;
constexpr double LEARN = 1.0 / 32, GAP_LEARN = 1.0 / 8;
constexpr double SPREAD_LEAST = 0.006, SPREAD_START = 0.03;
// A gap smaller than this share of a short cycle, or than this many
// spreads, does not tell a byte's last bit from the others surely enough
// to find a misframed parse by; the gaps of a head's bytes differ, up to
// GAP_HEAD_MOST.
constexpr double GAP_SEEN = 0.08, GAP_CLEAR = 12, GAP_HEAD_MOST = 0.25;
// The gap is learnt from the cycles that hold one near its size, not
// from those where a misframed parse expects it.
constexpr double GAP_NEAR = 0.3;
// On a break that was no silence, the join is looked for this many cycles
// back: the parse runs on over the bits after it, of the wrong shape,
// through a run of 1s, until a 0 breaks it. Where the parse took up the
// bits after a join without a break, a gap out of place tells within a
// byte, and the next 0 may come a byte later: RESYNC_WITHIN. The bits
// read before a join are taken as read only where CLEAN_BEFORE cycles
// before it were clean; else the break is realigned as any other.
constexpr unsigned JOIN_WITHIN = 40, RESYNC_WITHIN = 64, CLEAN_BEFORE = 24;
// A cycle only somewhat off (between CLEAN_BELOW and JOIN_ABOVE) is taken
// for a join only where the cycles spread this little: in more hiss the
// join itself may look clean, and hiss take a cycle before it as far
// off; the join then lies unseen after the cycle taken for it, and the
// bits read back through it are misframed.
constexpr double UNSURE_JOIN_SPREAD = 0.009;
// A joined cycle this far off any clean length (in short cycles), where
// the cycles spread as little as UNSURE_JOIN_SPREAD, teaches nothing of
// the speed: it would throw the short cycle off, and the cycles after
// it with it. One nearer, or among cycles spread more, may be a phaser's,
// which the speed must follow.
constexpr double TRACK_SKIP = 0.15;
// Bit starts remembered, to take the stream back to the one before a
// join: a power of two.
constexpr unsigned HISTMAX = 64;
// The bits filled in for those a join spoiled take no less time, within
// this share of a bit, than the stretch they fill: a piece taken out only
// shortens it.
constexpr double JOIN_TIME_WITHIN = 0.5;

enum cls { C_BAD, C_SHORT, C_LONG, C_SILENCE };
// How a cycle read while locked looked: clean, joined, with the gap of a
// byte's last bit where the parse put none, or none where it put one, or
// none of these.
enum judged { J_CLEAN, J_UNSURE, J_JOINED, J_GAPPED, J_UNGAPPED };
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
	judged ring_j[RINGMAX];
	// What a cycle is expected to be, short and long: its length and its
	// first half's share, and their spreads; the gap of a data byte.
	double er[2], em[2], sr[2], sm[2], egap;
	// The stream as it stood at each of the last bit starts, and the
	// cycle each began with. Entries histlo to nhist - 1 are valid.
	double hist_t[HISTMAX];
	std::size_t hist_n[HISTMAX];
	unsigned hist_ring[HISTMAX];
	unsigned char hist_cur[HISTMAX], hist_dm[HISTMAX], hist_idx[HISTMAX];
	unsigned nhist, histlo;
	// A join found at a break: the stream at the start of the bit that
	// holds it, the first cycle after it, and the bits read back to it
	// at the restart beyond those the restart took.
	double join_t, join_from;
	std::size_t join_n;
	unsigned join_cur, join_dm, join_ring, join_bits;
	int join_idx, join_extra;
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
	double spanend;		// where the last byte taken ended
	std::size_t spanbytes;	// the burst's bytes to there
	double speedsum;
	double spreadsum;	// of the squared deviations of cycles read
	double tg;		// where the dropout began
	double ttent;
	long speedcount, spreadcount;
	tape_framer f;
	cls c[3];
	mode m;
	int ncyc;
	int bitidx;
	unsigned cur, dm;	// the byte so far and its doubtful bits
	unsigned loose;		// its bits with a cycle not clean
	unsigned nring, ringlo;
	float pause_reach;	// the reach the edge that ends the pause needs
	float reachshare;	// of the reach an edge in the pause needs, for the sampling
	bool overflow;		// more bytes than the stream holds
	bool too_many;		// more bursts than the list holds
	bool recounted;		// a break was read off the count
	bool wide;		// it reads the wide trigger's edges
	bool havelast, haveopp;
	bool prevtight;
	bool tentative, tentstrong;	// an edge in the pause, held
	bool unsure;		// the bit so far has a cycle of the wrong shape
	bool joined;		// the bit so far has a cycle far off what was expected
	bool offclean;		// the bit so far has a cycle not judged clean
	bool lowrate;		// below HYSTERESIS_FULLRATE: see take_start
	// The join's state (above).
	bool join, join_gapped, join_reached;
	bool join_unbroken;	// found with no break: the parse ran on
	bool resync_due;	// a gap out of place seen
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

// Three triggers on each channel: one with thresholds wide enough for
// hiss, and two far narrower, for a clean signal whose cycles a comb (two
// heads out of line, a worn head, a flanger, a phaser) has made unequal in
// level, its short cycles a fifth of its long ones or less, which the wide
// thresholds drop. The narrowest is all but a crossing of the middle: it
// keeps the halves a comb's notch leaves a few percent high (a flanger 10
// ms behind, an echo a fraction of a millisecond behind), where the narrow
// one drops them; the narrow one holds where a comb's echo wiggles the
// signal about the middle by more. Each feeds its own pair of bit readers.
constexpr std::size_t TRIGGERS = 3;
constexpr float NARROW = 0.25f;	// the narrow one's share of HYSTERESIS
constexpr float NARROWEST = 0.08f;	// and the narrowest's

struct filter {
	std::int64_t hp[HPRING + HPBLOCK];	// the input, in units
	std::int64_t sum, sum2;	// of the window's samples, and of its sums
	std::size_t w;		// the window
	float lp[5];		// the wide low-pass: b0, b1, b2, a1, a2
	float y1, y2, z1, z2;	// its last two inputs and outputs
	float blpn, decay, hysteresis;
	float y, z, zn, env, top, bottom;
	trigger trig[TRIGGERS];
	float peak;
};

// Two channels, three triggers, two polarities.
constexpr std::size_t READERS = 2 * TRIGGERS * 2;

unsigned char streams[READERS][TAPE_MAX];
unsigned char doubts[READERS][TAPE_MAX];
bitreader readers[READERS];
filter filters[2];
unsigned nchannels;
double position;	// frames fed so far

// What the cycles are expected to be as a recording begins: the
// encoder's, spread widely until the tape has shown its own.
void
expect_begin(bitreader &b)
{
	b.er[0] = 1;
	b.er[1] = LONG_RATIO;
	b.em[0] = FIRSTHALF;
	b.em[1] = TAPE_BIT0[2] / (LONG_RATIO * SHORT_T);
	b.sr[0] = b.sr[1] = b.sm[0] = b.sm[1] = SPREAD_START;
	b.egap = BYTEGAP_T / SHORT_T;
}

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
	b.wide = i / 2 % TRIGGERS == 0;
	b.pause_reach = b.wide ? PAUSE_REACH : PAUSE_REACH_NARROW;
	expect_begin(b);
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
	t.jitter = 0;
	b.spanend = 0;
	b.spanbytes = 0;
	b.recounted = false;
	b.speedsum = 0;
	b.speedcount = 0;
	b.spreadsum = 0;
	b.spreadcount = 0;
}

void
close_burst(bitreader &b)
{
	if (b.nbursts > 0) {
		tape_burst &t = b.bursts[b.nbursts - 1];
		t.n = b.n - t.at;
		t.speed = b.speedcount > 0 ? b.snom * static_cast<double>(b.speedcount) /
		    b.speedsum * HIGHPASS_STRETCH : 1;
		// The time its bytes took against the time they take at the
		// machine's speed is exact, where no break was read off the
		// count: the filters delay both ends alike, where they lengthen
		// short and long cycles each a little differently.
		if (!b.recounted && b.spanbytes > 0 && b.spanend > b.burststart) {
			double clock = SHORT_T * b.rate / b.snom;
			t.speed = static_cast<double>(tape_tstates(b.out + t.at, b.spanbytes)) /
			    clock / ((b.spanend - b.burststart) / b.rate);
		}
		// Through the wide trigger's steep low-pass the spread is the
		// hiss's; a comb, which the other triggers are for, spreads the
		// cycles as much without making them any likelier to be misread.
		t.jitter = b.wide && b.spreadcount > 0 ? std::sqrt(b.spreadsum /
		    static_cast<double>(b.spreadcount)) : 0;
	}
	b.m = M_SEARCH;
	b.ringlo = b.nring;
	b.ncyc = 0;
	b.bitidx = 0;
	b.checking = false;
	b.spoiled = false;
	b.join = false;
	b.resync_due = false;
	b.histlo = b.nhist;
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
	// The type and the name are no part of the sum: a bit of them read
	// from a cycle that was not clean is doubtful.
	tape_role role = framer_peek(b.f, static_cast<unsigned char>(v));
	if (role == tape_role::type || role == tape_role::name ||
	    role == tape_role::name_end)
		dm |= b.loose;
	put(b, static_cast<unsigned char>(v), static_cast<unsigned char>(dm));
	if (!framer_inside(b.f))
		b.spoiled = false;	// the recording spoiled has ended
}

void resolve_check(bitreader &b);

// A whole bit, read or bridged; len its length in samples, if measured.
void
bit(bitreader &b, unsigned v, unsigned doubtful, double len = -1, bool clean = true)
{
	b.loose = (b.loose << 1 | (clean ? 0 : 1)) & 0xFF;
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

// After a join, with the place of the byte gaps known: the bytes read
// again from the start of the bit that held the join, as many bits in
// doubt as put the bits read back after it where the gaps say, then those
// as read. Whether that held: the bits filled in take at least the time
// they fill, less what was taken out.
bool
rejoin(bitreader &b, int place)
{
	int at = (b.chk_at[0] + 7 - place) % 8;	// the first check bit's place
	int fill = ((at - b.join_idx - b.join_extra) % 8 + 8) % 8;
	double nominal = 0;
	for (int j = 0; j < fill; j++)
		nominal += BIT_T + ((b.join_idx + j) % 8 == 7 ? BYTEGAP_T : 0);
	double took = (b.join_from - b.join_t) / b.s * SHORT_T * HIGHPASS_STRETCH;
	if (fill == 0 || took > nominal + JOIN_TIME_WITHIN * BIT_T)
		return false;
	// A cycle with a byte's gap where the parse put none is a join only
	// where the bits read back after it do not begin a byte: else it may
	// be the gap, after a join that looked clean, the parse misframed since.
	if (b.join_gapped && (!b.join_reached ||
	    ((at - b.join_extra) % 8 + 8) % 8 == 0))
		return false;
	const tape_burst &t = b.bursts[b.nbursts - 1];
	b.recounted = true;
	b.n = b.join_n;
	b.cur = b.join_cur;
	b.dm = b.join_dm;
	b.bitidx = b.join_idx;
	framer_begin(b.f);
	for (std::size_t i = t.at; i < b.n; i++)
		framer_step(b.f, b.out[i]);
	for (int j = 0; j < fill; j++)
		bit(b, 0, 1);
	for (int j = b.join_extra - 1; j >= 0; j--)
		bit(b, b.join_bits >> j & 1, 0);
	for (int k = 0; k < b.chk_bits; k++)
		bit(b, b.chk_v[k], b.chk_d[k]);
	return true;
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
	bool join = b.join;
	b.join = false;
	if (join && place >= 0 && (place != 7 || b.chk_off) && rejoin(b, place))
		return;
	// A check begun at a gap out of place with no break: what the bits
	// were misframed by lies back at the join, not here, and where the
	// join does not hold the stream stays as read (its sum will not).
	if (join && b.join_unbroken)
		return;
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
	b.recounted = true;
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

// The length the i-th cycle of the bit just parsed should have, in short
// cycles: a bit 1's are a little longer than a bit 0's short one.
double
cycle_ratio(const bitreader &b, int i, int cycles)
{
	return b.c[i] == C_LONG ? LONG_RATIO : cycles == 3 ? ONE_RATIO : 1;
}

// How far the cycles of a bit read fell from their lengths, as a share:
// the noise on the edges, whether or not it made a bit doubtful.
void
spread(bitreader &b, int cycles)
{
	for (int i = 0; i < cycles; i++) {
		double off = b.d[i] / (b.s * cycle_ratio(b, i, cycles)) - 1;
		b.spreadsum += off * off;
		b.spreadcount++;
	}
}

// Whether each cycle of the bit just parsed has a clean length; a
// byte's last cycle, which carries its gap or the pause, is not judged.
bool
clean_bit(const bitreader &b, int cycles)
{
	int weighed = b.bitidx == 7 ? cycles - 1 : cycles;
	for (int i = 0; i < weighed; i++) {
		double r = b.d[i] / b.s;
		bool clean = b.c[i] == C_LONG ? r >= TIGHT_L_LO && r <= TIGHT_L_HI :
		    r >= TIGHT_S_LO && r <= TIGHT_S_HI;
		if (!clean)
			return false;
	}
	return true;
}

void
track(bitreader &b, int cycles)
{
	// Each cycle against its own length.
	for (int i = 0; i < cycles; i++)
		b.s += (b.d[i] / cycle_ratio(b, i, cycles) - b.s) * TRACK;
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
remember(bitreader &b, cls k, bool tight, double start, judged j = J_UNSURE)
{
	unsigned i = b.nring++ & (RINGMAX - 1);
	b.ring_c[i] = k;
	b.ring_tight[i] = tight;
	b.ring_t[i] = start;
	b.ring_j[i] = j;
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

// Weighs a cycle read while locked against what it should be where the
// parse stands: a short or long one, and the last of a data byte's last
// bit longer by the gap (a head's gaps differ, and any up to the longest
// is taken). The cycles judged clean teach what to expect.
judged
judge_cycle(bitreader &b, cls k, double r, double middle)
{
	if (k != C_SHORT && k != C_LONG)
		return J_JOINED;
	if (middle < 0)
		return J_UNSURE;
	const int ty = k == C_LONG ? 1 : 0;
	const bool atgap = b.bitidx == 7 && b.ncyc == (ty == 1 ? 1 : 2);
	const bool data = b.m == M_LOCKED && framer_peek(b.f, 0) == tape_role::data;
	const double er = b.er[ty];
	const double sr = b.sr[ty] > SPREAD_LEAST ? b.sr[ty] : SPREAD_LEAST;
	const double sm = b.sm[ty] > SPREAD_LEAST ? b.sm[ty] : SPREAD_LEAST;
	auto off = [&](double gap) {
		double e = er + gap;
		double dr = std::fabs(r - e) / sr;
		double dm = std::fabs(middle - b.em[ty] * er / e) / sm;
		return dr > dm ? dr : dm;
	};
	double plain = off(0), gapped = off(b.egap);
	double want = atgap ? gapped : plain, other = atgap ? plain : gapped;
	if (atgap && !data) {
		double e = r < er ? er : r > er + GAP_HEAD_MOST ? er + GAP_HEAD_MOST : r;
		want = std::fabs(r - e) / sr;
		other = want;
	} else if (b.egap < GAP_SEEN || b.egap < GAP_CLEAR * sr) {
		want = other = plain < gapped ? plain : gapped;
	}
	double best = want < other ? want : other;
	judged j = best > JOIN_ABOVE ? J_JOINED : want < CLEAN_BELOW ? J_CLEAN :
	    other >= CLEAN_BELOW ? J_UNSURE : atgap ? J_UNGAPPED : J_GAPPED;
	if (atgap && data && std::fabs(r - er - b.egap) < GAP_NEAR * b.egap) {
		b.egap += (r - er - b.egap) * GAP_LEARN;
	} else if (!atgap && j == J_CLEAN) {
		b.er[ty] += (r - er) * LEARN;
		b.sr[ty] += (std::fabs(r - er) - b.sr[ty]) * LEARN;
		b.sm[ty] += (std::fabs(middle - b.em[ty]) - b.sm[ty]) * LEARN;
		b.em[ty] += (middle - b.em[ty]) * LEARN;
	}
	return j;
}

// The stream as it stands at the start of a bit read while locked.
void
bit_start(bitreader &b)
{
	unsigned i = b.nhist++ & (HISTMAX - 1);
	b.hist_t[i] = b.tbit;
	b.hist_n[i] = b.n;
	b.hist_cur[i] = static_cast<unsigned char>(b.cur);
	b.hist_dm[i] = static_cast<unsigned char>(b.dm);
	b.hist_idx[i] = static_cast<unsigned char>(b.bitidx);
	b.hist_ring[i] = b.nring;
	if (b.nhist - b.histlo > HISTMAX)
		b.histlo = b.nhist - HISTMAX;
}

// At a break that was no silence, or at a gap out of place: the join of
// a piece taken out, the latest cycle shortly before that is far off what
// was expected (or has a byte's gap where the parse put none) with only
// clean cycles before it, and the bit that holds it. The bits before
// that bit are as read.
bool
find_join(bitreader &b, unsigned latest, unsigned within)
{
	if (b.nhist == b.histlo)
		return false;
	const unsigned first = b.hist_ring[b.histlo & (HISTMAX - 1)];
	for (unsigned back = 0; back < within; back++) {
		if (latest < first + CLEAN_BEFORE + back)
			return false;
		unsigned i = latest - back;
		judged jc = b.ring_j[i & (RINGMAX - 1)];
		if (jc != J_JOINED && jc != J_GAPPED &&
		    (jc != J_UNSURE || b.sr[0] > UNSURE_JOIN_SPREAD))
			continue;
		bool clean = true;
		for (unsigned j = 1; j <= CLEAN_BEFORE && clean; j++)
			clean = b.ring_j[(i - j) & (RINGMAX - 1)] == J_CLEAN;
		if (!clean)
			continue;
		for (unsigned h = b.nhist; h-- > b.histlo;) {
			unsigned e = h & (HISTMAX - 1);
			if (b.hist_ring[e] > i)
				continue;
			b.join_t = b.hist_t[e];
			b.join_n = b.hist_n[e];
			b.join_cur = b.hist_cur[e];
			b.join_dm = b.hist_dm[e];
			b.join_idx = b.hist_idx[e];
			b.join_ring = i + 1;
			b.join_gapped = jc == J_GAPPED;
			return true;
		}
		return false;
	}
	return false;
}

// The check after a restart begins where the stream stands, with fill
// bits counted in for a break that began at tg, off the count or not.
void
begin_check(bitreader &b, int fill, double tg, bool off)
{
	b.chk_n = b.n;
	b.chk_cur = b.cur;
	b.chk_dm = b.dm;
	b.chk_idx = b.bitidx;
	b.chk_fill = fill;
	b.chk_tg = tg;
	b.chk_off = off;
	b.chk_bits = 0;
}

// The bits read back from the last cycle kept as far as the join, at
// most; where the read back began, in from.
int
read_to_join(bitreader &b, unsigned &bits, double &from)
{
	unsigned lo = b.ringlo;
	b.ringlo = b.join_ring;
	int got = read_back(b, READBACK_MAX, bits, from);
	b.ringlo = lo;
	return got;
}

// At the restart after a join: the bits read back beyond the known ones,
// through the cycles the parse ran on over before the break, to the
// join.
void
join_back(bitreader &b, int known)
{
	unsigned bits;
	double from;
	int got = read_to_join(b, bits, from);
	if (got == 0)
		from = b.ring_t[b.nring & (RINGMAX - 1)];	// the restart's own bit
	b.join_reached = from == b.ring_t[b.join_ring & (RINGMAX - 1)];
	b.join = got >= known;
	b.join_extra = got - known;
	b.join_bits = bits >> known;
	b.join_from = from;
}

// A byte's gap where the parse put none, or none where it put one, at
// the end of a bit read locked: a piece taken out shortly before may
// have lost bits, and the parse took up the bits after it without a
// break. The bits since the join are read back to it, and the bits that
// follow are checked against the gaps as after a restart; the stream
// stays as read unless the gaps place the bits elsewhere.
bool
resync(bitreader &b)
{
	if (!find_join(b, b.nring - 2, RESYNC_WITHIN))
		return false;
	unsigned bits;
	double from;
	int got = read_to_join(b, bits, from);
	if (got == 0)
		return false;
	b.join = b.join_unbroken = true;
	b.join_reached = from == b.ring_t[b.join_ring & (RINGMAX - 1)];
	b.join_extra = got;
	b.join_bits = bits;
	b.join_from = from;
	begin_check(b, 0, b.join_t, false);
	b.chk_silent = false;
	b.checking = true;
	b.histlo = b.nhist;
	return true;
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
			b.recounted = true;
			if (m - 1 < known)
				m = known + 1;
		}
	}
	if (fit) {
		// The pair before this edge is the last bridged bit, a 0.
		b.nring -= 1;
		known = read_back(b, m - 1, back, from);
		if (b.join)
			join_back(b, known);
		b.histlo = b.nhist;
		b.resync_due = false;
		b.m = M_LOCKED;
		begin_check(b, m - 1 - known, b.tg, off);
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
	expect_begin(b);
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
	bool pause = b.m == M_LOCKED && k == C_SILENCE && r < PAUSE_BELOW &&
	    b.bitidx == 7 && b.ncyc == 1 && b.c[0] == C_SHORT &&
	    framer_peek(b.f, static_cast<unsigned char>(b.cur << 1)) ==
	    tape_role::name_end;
	if (pause)
		k = C_LONG;
	// Every cycle is kept, so that a join can be found and the bits after
	// it read back to it.
	bool tight_s = strong && k == C_SHORT && r >= TIGHT_S_LO && r <= TIGHT_S_HI;
	bool tight_l = strong && r >= TIGHT_L_LO && r <= TIGHT_L_HI;
	// Where the opposite edge fell within the cycle, and the cycle's
	// length less a data byte's gap, for a byte's last cycle.
	double middle = haveopp ? (topp - tprev) / dur : 0;
	double bytegap = BYTEGAP_T * b.s / SHORT_T;
	judged j = pause ? J_UNSURE : judge_cycle(b, k, r, haveopp ? middle : -1);
	remember(b, k, (tight_s || tight_l) && j != J_JOINED && j != J_UNSURE, tprev, j);
	// The head, which no sum covers, takes a cycle as clean only where its
	// opposite edge lies well within it: two short cycles whose middle
	// edge hiss hid look long, their opposite edge a quarter from an end.
	if (b.m == M_LOCKED && !pause && (k == C_SHORT || k == C_LONG)) {
		double gap = k == C_LONG && b.bitidx == 7 ? bytegap : 0;
		double lo = k == C_LONG ? HEAD_LONG_LO : HEAD_SHORT_LO;
		double hi = k == C_LONG ? HEAD_LONG_HI : HEAD_SHORT_HI;
		if (middle < lo || (topp - tprev) / (dur - gap) > hi)
			b.offclean = true;
	}
	if (j == J_JOINED && (k == C_SHORT || k == C_LONG) &&
	    b.sr[0] <= UNSURE_JOIN_SPREAD) {
		double e = b.er[k == C_LONG ? 1 : 0];
		b.joined = b.joined || (std::fabs(r - e) > TRACK_SKIP &&
		    std::fabs(r - e - b.egap) > TRACK_SKIP);
	}
	if (k == C_SHORT && b.m == M_LOCKED) {
		// A long cycle that hiss cut in two has halves far from equal.
		if (middle < SHORT_MIDDLE_LO || middle > SHORT_MIDDLE_HI)
			b.unsure = true;
		if (b.bitidx == 7 && b.ncyc == 2 && r < LASTSHORT_LEAST)
			b.unsure = true;
	} else if (k == C_LONG && haveopp && !pause) {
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
		double gap = b.lowrate && b.m == M_LOCKED && b.bitidx == 7 ? bytegap : 0;
		if (middle < LONG_MIDDLE_LO ||
		    (topp - tprev) / (dur - gap) > LONG_MIDDLE_HI) {
			b.unsure = b.unsure || !b.lowrate || b.bitidx == 7;
			b.offclean = true;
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
	bool unsure = b.unsure, joined = b.joined, offclean = b.offclean;
	b.unsure = b.joined = b.offclean = false;
	if (p == P_ZERO || p == P_ONE) {
		// A joined cycle's length, far off, is no speed's (TRACK_SKIP).
		if ((b.m != M_LOCKED || b.bitidx != 7) && !joined) {
			if (b.m == M_LOCKED)
				spread(b, cycles);
			track(b, cycles);
			if (b.m == M_LOCKED) {
				b.speedsum += b.s;
				b.speedcount++;
			}
		}
		bit(b, static_cast<unsigned>(p), unsure ? 1 : 0, t - b.tbit,
		    !offclean && clean_bit(b, cycles));
		b.tbit = t;
		if (b.m == M_LOCKED && b.bitidx == 0 && b.nbursts > 0) {
			b.spanend = t;
			b.spanbytes = b.n - b.bursts[b.nbursts - 1].at;
		}
		// A gap out of place after a join: once a 0 has been read, whose
		// long cycle no misframed parse takes, the bits are framed again.
		if (b.m == M_LOCKED && !b.checking && framer_inside(b.f)) {
			if (j == J_GAPPED || j == J_UNGAPPED)
				b.resync_due = true;
			if (b.resync_due && p == P_ZERO) {
				b.resync_due = false;
				resync(b);
			}
		}
		if (b.m == M_LOCKED && !b.checking)
			bit_start(b);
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
		b.join = !b.checking && k != C_SILENCE &&
		    find_join(b, b.nring - 1, JOIN_WITHIN);
		b.join_unbroken = false;
		b.resync_due = false;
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
		b.histlo = b.nhist;
		if (k == C_SILENCE) {
			b.ringlo = b.nring;
			dropout_cycle(b, k, r, t, strong);
			return;
		}
		// The cycle is kept already: the dropout begins with it.
		b.ringlo = b.nring - 1;
		b.prevtight = tight_s;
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

// Whether the reader stands in the last bit of the 00 that ends the name,
// its short cycle read: a long cycle, or the pause, must follow.
bool
at_name_end(const bitreader &b)
{
	return b.m == M_LOCKED && b.havelast && b.bitidx == 7 && b.ncyc == 1 &&
	    b.c[0] == C_SHORT &&
	    framer_peek(b.f, static_cast<unsigned char>(b.cur << 1)) ==
	    tape_role::name_end;
}

// In the pause after the name, where a capture's coupling lets the held
// level drift back and hiss crosses it, an edge counts only once the half
// cycle after it has reached the signal's level. So does one where the
// pause begins, within a short cycle: a comb's echo of the cycle before
// it wiggles across a narrow trigger there, a little way only.
bool
in_pause(const bitreader &b, double t)
{
	return (t - b.tlast) / b.s < PAUSE_BELOW && at_name_end(b);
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
		float needed = (b.ttent - b.tlast > LONG_BELOW * b.s ? b.pause_reach :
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
	double w0 = 2 * PI * corner(LOWPASS_HZ) / rate;
	double alpha = std::sin(w0) / (2 * BUTTERWORTH_Q), a0 = 1 + alpha;
	f.lp[0] = static_cast<float>((1 - std::cos(w0)) / 2 / a0);
	f.lp[1] = 2 * f.lp[0];
	f.lp[2] = f.lp[0];
	f.lp[3] = static_cast<float>(-2 * std::cos(w0) / a0);
	f.lp[4] = static_cast<float>((1 - alpha) / a0);
	f.y1 = f.y2 = f.z1 = f.z2 = 0;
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
	const float b0 = fl.lp[0], b1 = fl.lp[1], b2 = fl.lp[2], a1 = fl.lp[3],
	    a2 = fl.lp[4];
	float y1 = fl.y1, y2 = fl.y2, z1 = fl.z1, z2 = fl.z2;
	const float blpn = fl.blpn;
	float zn = fl.zn;
	const float shrinking = (1 - fl.decay) * 0.5f;
	const std::size_t w = fl.w, middle = w - 1;
	const auto w2 = static_cast<std::int64_t>(w * w);
	const auto scale = static_cast<float>(1 / (static_cast<double>(w2) * HPUNIT));
	const auto delay = static_cast<double>(middle);	// the triangle's middle
	std::int64_t sum = fl.sum, sum2 = fl.sum2;
	trigger wide = fl.trig[0], narrow = fl.trig[1], nearzero = fl.trig[2];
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
		z = b0 * y + b1 * y1 + b2 * y2 - a1 * z1 - a2 * z2;
		y2 = y1;
		y1 = y;
		z2 = z1;
		z1 = z;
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
		float hz = h * NARROWEST;
		hz = hz > FLOOR ? hz : FLOOR;
		if (crossed(nearzero, zn, mid, hz))
			nearzero = cross(nearzero, channel * TRIGGERS + 2,
			    at + static_cast<double>(j), zn, znp, mid, hz, env, env > strong);
		if (crossed(narrow, zn, mid, hn))
			narrow = cross(narrow, channel * TRIGGERS + 1, at + static_cast<double>(j),
			    zn, znp, mid, hn, env, env > strong);
	}
	// The last two widths of input before the next block.
	std::memmove(fl.hp, fl.hp + n, 2 * w * sizeof fl.hp[0]);
	fl.trig[0] = wide;
	fl.trig[1] = narrow;
	fl.trig[2] = nearzero;
	fl.sum = sum;
	fl.sum2 = sum2;
	fl.y = y;
	fl.z = z;
	fl.y1 = y1;
	fl.y2 = y2;
	fl.z1 = z1;
	fl.z2 = z2;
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

// How well a burst was read: its good recordings (a right sum that proves
// its bits, and a sure head, as the listing will judge them), then those
// it will mend, then its whole ones, then, where it has good ones, the
// fewer doubtful bits, then its bytes. Where a comb has made a cycle or
// two of one trigger's doubtful, another trigger often read them clean:
// the reading that can vouch for the program wins, not the first to read
// as many bytes. A mend ranks below a right sum: where two readings
// differ, the one whose sum holds as read is the likelier, and a mend
// taken over it was a wrong program taken for right (1 of 300 captures
// with 10 ms put in).
struct rank {
	std::size_t good, mended, whole, doubtful, n;
};

bool
better(const rank &a, const rank &b)
{
	if (a.good != b.good)
		return a.good > b.good;
	if (a.mended != b.mended)
		return a.mended > b.mended;
	if (a.whole != b.whole)
		return a.whole > b.whole;
	// Where the sum proves nothing, fewer doubtful bits may only be a
	// reading that lost the bits a dropout took without a mark.
	if (a.good > 0 && a.doubtful != b.doubtful)
		return a.doubtful < b.doubtful;
	return a.n > b.n;
}

// The burst's rank; false if it holds no recording at all.
bool
score(const bitreader &b, const tape_burst &t, rank &k)
{
	static tape_recording recs[TAPE_RECMAX];
	std::size_t n = tape_parse(b.out + t.at, t.n, recs, TAPE_RECMAX);
	const tape_capture c = {b.out + t.at, b.doubt + t.at, t.n, false, false,
	    nullptr, 0, 0, false, static_cast<std::uint32_t>(b.rate)};

	k = {0, 0, 0, 0, t.n};
	if (n == 0)
		return false;
	for (std::size_t i = 0; i < n; i++) {
		const tape_recording &r = recs[i];
		tape_proof w = tape_weigh(c, r, t.jitter);
		if (recording_complete(r) && r.got == r.length && w.head && w.sum) {
			if (r.stored == r.computed)
				k.good++;
			else if (w.doubtful)
				k.mended++;
		}
		if (recording_complete(r))
			k.whole++;
	}
	for (std::size_t i = 0; i < t.n; i++)
		for (unsigned m = c.doubt[i]; m != 0; m &= m - 1)
			k.doubtful++;
	return true;
}

// The bursts every reader found, the best of those that overlap in time
// kept: each recording from the channel and polarity that read it best.
struct candidate {
	double from, to;
	rank score;
	bool taken;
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
			rank sc;
			bool any = score(b, t, sc);
			if (!any)
				continue;
			double speed = t.speed > 0 ? t.speed : 1;
			// Where it ends, from the bytes it holds and their gaps:
			// a leader's and a trailer's are far shorter than a data
			// byte's, and a recording that follows a few milliseconds
			// later must not be taken for an overlap.
			double length = static_cast<double>(tape_tstates(b.out + t.at,
			    t.n)) / clockhz / speed;
			candidates[ncand++] = {t.start, t.start + length, sc, false, i, j};
		}
	}
	// The best first; each kept unless it overlaps one kept already.
	for (std::size_t k = 0; k < ncand; k++) {
		std::size_t best = ncand;
		for (std::size_t i = 0; i < ncand; i++)
			if (!candidates[i].taken && (best == ncand ||
			    better(candidates[i].score, candidates[best].score)))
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
		c.taken = true;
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
			tape_proof w = tape_weigh(c, r, t.jitter);
			bool proven = !r.summed || r.got != r.length || w.sum;
			bool right = r.summed && r.stored == r.computed;
			r.unproven = right && !proven;
			bool mend = mended != nullptr && r.summed && !right && proven &&
			    tape_mend(c.bytes, c.doubt, r);
			if (mended != nullptr)
				mended[j] = mend;
			r.unsure_head = !w.head;
		}
		found += n;
	}
	return found;
}
