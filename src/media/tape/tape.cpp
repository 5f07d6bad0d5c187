// The recording's layout, walked byte by byte; its checksum; and the
// stream of recordings a tape holds.
#include "media/tape/tape.h"

#include <cstring>

namespace {

// Gives each byte of a stream its role in a recording, and uses that walk to time and find
// recordings; it also writes, mends and judges them. A tape_framer carries the whole state of the
// walk: advance works on a copy and returns it, so framer_step stores the result while framer_peek
// drops it. framer_begin must come before the first step. tape_parse turns the roles into offsets,
// sums and flags in a tape_recording, and tape_mend, recording_damage and recording_part rely on
// those fields without walking the stream again.
tape_framer
advance(tape_framer f, unsigned char b)
{
	tape_role last = f.role;
	// last is captured by value, so the comparison still sees the previous byte's role. Tests on
	// f.count must come before this call, which changes it.
	auto become = [&f, last](tape_role r) {
		f.count = r == last ? f.count + 1 : 1;
		f.role = r;
	};

	switch (last) {
	case tape_role::junk:
	case tape_role::trailer:
	case tape_role::sum_hi:
		if (b == TAPE_LEADER)
			become(tape_role::leader);
		else if (b == TAPE_TRAILER && last != tape_role::junk)
			become(tape_role::trailer);
		else
			become(tape_role::junk);
		break;
	case tape_role::leader:
		if (b == TAPE_LEADER)
			become(tape_role::leader);
		else if (b == TAPE_SYNC)
			become(tape_role::sync);
		else
			become(tape_role::junk);
		break;
	case tape_role::sync:
		// A sixth FE in a row is taken as the type. A shorter run passes too: the first byte that
		// is not FE ends it and is the type.
		if (b == TAPE_SYNC && f.count < TAPE_SYNC_LEN)
			become(tape_role::sync);
		else
			become(tape_role::type);
		break;
	case tape_role::type:
		become(b == 0 ? tape_role::name_end : tape_role::name);
		break;
	case tape_role::name:
		// The 00 is tested before the limit, so a name of 17 characters still ends properly; only
		// an 18th non-zero byte drops the walk to junk.
		if (b == 0)
			become(tape_role::name_end);
		else if (f.count >= TAPE_NAMEMAX)
			become(tape_role::junk);	// the loader skips the file
		else
			become(tape_role::name);
		break;
	case tape_role::name_end:
		f.start = b;
		become(tape_role::start_lo);
		break;
	case tape_role::start_lo:
		f.start |= unsigned{b} << 8;
		become(tape_role::start_hi);
		break;
	case tape_role::start_hi:
		f.end = b;
		become(tape_role::end_lo);
		break;
	case tape_role::end_lo:
		f.end |= unsigned{b} << 8;
		// The length is never 0. With the end below the start the subtraction wraps, but the
		// end_hi case turns that recording away before the length is used.
		f.length = f.end == f.start ? TAPE_WRAPLEN : f.end - f.start;
		f.index = 0;
		become(tape_role::end_hi);
		break;
	case tape_role::end_hi:
		// End below start: the loader gives up here.
		if (f.end < f.start) {
			become(b == TAPE_LEADER ? tape_role::leader : tape_role::junk);
			break;
		}
		// This byte is already the first of the data. For a length of 3 the index is 1 here, the
		// data case brings it to 3, and the byte after that becomes sum_lo.
		f.index = 1;
		become(tape_role::data);
		break;
	case tape_role::data:
		if (f.index < f.length) {
			f.index++;
			become(tape_role::data);
		} else {
			become(tape_role::sum_lo);
		}
		break;
	case tape_role::sum_lo:
		become(tape_role::sum_hi);
		break;
	}
	return f;
}

} // namespace

void
framer_begin(tape_framer &f)
{
	f = tape_framer{tape_role::junk, 0, 0, 0, 0, 0};
}

tape_role
framer_step(tape_framer &f, unsigned char b)
{
	f = advance(f, b);
	return f.role;
}

tape_role
framer_peek(const tape_framer &f, unsigned char b)
{
	return advance(f, b).role;
}

bool
framer_inside(const tape_framer &f)
{
	switch (f.role) {
	case tape_role::junk:
	case tape_role::leader:
	case tape_role::sum_hi:
	case tape_role::trailer:
		return false;
	// After backwards addresses no data follows, so the recording is already over here.
	case tape_role::end_hi:
		return f.end >= f.start;
	default:
		return true;
	}
}

unsigned
framer_gap(const tape_framer &f, tape_role next)
{
	switch (f.role) {
	case tape_role::leader:
		return next == tape_role::leader ? GAP_LEADER : GAP_LEADER_LAST;
	case tape_role::sync:
		return f.count == TAPE_SYNC_LEN ? GAP_SYNC_FIFTH : GAP_SYNC;
	case tape_role::type:
		return GAP_TYPE;
	case tape_role::name:
		return GAP_NAME;
	case tape_role::name_end:
		return GAP_NAME_END;
	case tape_role::start_lo:
		return GAP_ADDR[0];
	case tape_role::start_hi:
		return GAP_ADDR[1];
	case tape_role::end_lo:
		return GAP_ADDR[2];
	case tape_role::end_hi:
		return GAP_ADDR[3];
	case tape_role::data:
		if (f.index >= f.length)
			return GAP_DATA_LAST;
		// Compares the high byte of the next data byte's address with that of the end. With start
		// 7AE9 and end 7B10, index 16 hex gives 7AFF and the OTHER gap, index 17 hex gives 7B00
		// and the SAME gap.
		return ((f.start + f.index) >> 8 & 0xFF) == (f.end >> 8 & 0xFF) ?
		    GAP_DATA_SAME : GAP_DATA_OTHER;
	case tape_role::sum_lo:
		return GAP_SUM[0];
	case tape_role::sum_hi:
		return GAP_SUM[1];
	case tape_role::junk:
	case tape_role::trailer:
		break;
	}
	return GAP_TRAILER;
}

std::uint64_t
tape_tstates(const unsigned char *s, std::size_t n)
{
	std::uint64_t one = 0, zero = 0, t = 0;
	tape_framer f;

	for (unsigned h : TAPE_BIT1)
		one += h;
	for (unsigned h : TAPE_BIT0)
		zero += h;
	framer_begin(f);
	for (std::size_t i = 0; i < n; i++) {
		framer_step(f, s[i]);
		// The last byte has no successor; junk in its place matters only to a leader byte, which
		// then gets GAP_LEADER_LAST.
		tape_role next = i + 1 < n ? framer_peek(f, s[i + 1]) : tape_role::junk;
		t += framer_gap(f, next) + TAPE_GAP_BASE;
		// A one takes 6211 T-states and a zero 6143, so a leader byte followed by another takes
		// 6211 + 7 * 6143 + 78 + 96 = 49386.
		for (int b = 7; b >= 0; b--)
			t += (s[i] >> b & 1) != 0 ? one : zero;
	}
	return t;
}

std::size_t
tape_parse(const unsigned char *s, std::size_t n, tape_recording *recs,
    std::size_t max)
{
	tape_framer f;
	std::size_t found = 0, leaderat = 0, leaders = 0, syncs = 0;
	tape_recording *r = nullptr;

	framer_begin(f);
	for (std::size_t i = 0; i < n; i++) {
		tape_role was = f.role;
		tape_role role = framer_step(f, s[i]);
		unsigned char b = s[i];

		// A new leader closes the previous recording even if that one was cut short or had no
		// trailer.
		if (role == tape_role::leader && was != tape_role::leader) {
			r = nullptr;
			leaderat = i;
		}
		if (role == tape_role::leader)
			leaders = f.count;
		else if (role == tape_role::sync)
			syncs = f.count;
		else if (role == tape_role::junk) {
			// A name too long for the loader: it skips the file.
			if (was == tape_role::name && r != nullptr)
				found--;
			r = nullptr;
		}
		if (role == tape_role::type) {
			// Checked only when another recording needs a slot, so the last one stored has already
			// received its trailer.
			if (found == max)
				return found;
			r = &recs[found++];
			*r = tape_recording{};
			r->at = leaderat;
			r->leader = leaders;
			r->sync = syncs;
			r->type = b;
		}
		if (r == nullptr)
			continue;
		// Grows with each byte that belongs to the recording, so one cut short still has its true
		// extent.
		r->size = i + 1 - r->at;
		switch (role) {
		case tape_role::name:
			r->name[r->namelen++] = static_cast<char>(b);
			break;
		case tape_role::start_lo:
		case tape_role::start_hi:
		case tape_role::end_lo:
			r->computed += b;
			break;
		case tape_role::end_hi:
			r->computed += b;
			r->addressed = true;
			r->start = f.start;
			r->end = f.end;
			r->backwards = f.end < f.start;
			// f.length holds a wrapped difference when the end is below the start, so it must not
			// be passed on.
			r->length = r->backwards ? 0 : f.length;
			r->data = i + 1;
			break;
		case tape_role::data:
			r->computed = (r->computed + b) & 0xFFFF;
			r->got++;
			break;
		case tape_role::sum_lo:
			r->stored = b;
			break;
		case tape_role::sum_hi:
			r->stored |= unsigned{b} << 8;
			r->summed = true;
			break;
		case tape_role::trailer:
			r->trailer++;
			break;
		default:
			break;
		}
		r->computed &= 0xFFFF;
	}
	return found;
}

std::size_t
tape_long_names(const unsigned char *s, std::size_t n)
{
	tape_framer f;
	std::size_t skipped = 0;

	framer_begin(f);
	for (std::size_t i = 0; i < n; i++) {
		tape_role was = f.role;
		if (framer_step(f, s[i]) == tape_role::junk && was == tape_role::name)
			skipped++;
	}
	return skipped;
}

bool
tape_looks_foreign(const unsigned char *s, std::size_t n)
{
	// A tape begins with its leader: a long run of one byte, then another.
	constexpr std::size_t LEADERMIN = 32;
	std::size_t run = 1;

	while (run < n && s[run] == s[0])
		run++;
	// A stream of one repeated byte does not count, and an empty one fails the first test before
	// s[0] is read.
	return run >= LEADERMIN && run < n && s[0] != TAPE_LEADER;
}

std::size_t
tape_record(const char *name, std::size_t namelen, unsigned char type,
    unsigned start, const unsigned char *data, std::size_t len,
    unsigned char *out, std::size_t max)
{
	std::size_t need = TAPE_LEADER_LEN + TAPE_SYNC_LEN + 1 + namelen + 1 +
	    4 + len + 2 + TAPE_TRAILER_LEN;
	unsigned end = (start + static_cast<unsigned>(len)) & 0xFFFF;
	unsigned sum = 0;
	std::size_t o = 0;

	if (need > max || namelen > TAPE_NAMEMAX)
		return 0;
	std::memset(out + o, TAPE_LEADER, TAPE_LEADER_LEN);
	o += TAPE_LEADER_LEN;
	std::memset(out + o, TAPE_SYNC, TAPE_SYNC_LEN);
	o += TAPE_SYNC_LEN;
	out[o++] = type;
	std::memcpy(out + o, name, namelen);
	o += namelen;
	out[o++] = 0;
	// The checksum covers these four bytes and the data, not the type or name, which matches what
	// tape_parse adds up.
	const unsigned addr[] = {start & 0xFF, start >> 8 & 0xFF, end & 0xFF,
	    end >> 8 & 0xFF};
	for (unsigned a : addr) {
		out[o++] = static_cast<unsigned char>(a);
		sum += a;
	}
	for (std::size_t i = 0; i < len; i++) {
		out[o++] = data[i];
		sum += data[i];
	}
	out[o++] = static_cast<unsigned char>(sum & 0xFF);
	out[o++] = static_cast<unsigned char>(sum >> 8 & 0xFF);
	std::memset(out + o, TAPE_TRAILER, TAPE_TRAILER_LEN);
	return o + TAPE_TRAILER_LEN;
}

bool
tape_mend(unsigned char *s, unsigned char *doubt, tape_recording &r)
{
	if (!r.summed || r.got != r.length)
		return false;
	std::size_t sumat = r.data + r.length;
	std::size_t where[TAPE_MENDBITS];
	unsigned bit[TAPE_MENDBITS], effect[TAPE_MENDBITS];
	unsigned k = 0;

	// The addresses decide where the data lies: no guessing there.
	for (std::size_t i = r.data - 4; i < r.data; i++)
		if (doubt[i] != 0)
			return false;
	for (std::size_t i = r.data; i < sumat + 2; i++) {
		for (unsigned b = 0; b < 8; b++) {
			if ((doubt[i] >> b & 1) == 0)
				continue;
			if (k == TAPE_MENDBITS)
				return false;
			unsigned w = 1u << b;
			bool set = (s[i] >> b & 1) != 0;
			// A data bit moves the computed sum; a checksum bit the
			// stored one, the other way.
			if (i == sumat + 1)
				w <<= 8;
			// Effects are kept modulo 65536 as changes to the computed sum. Clearing bit 3 of a
			// data byte counts as FFF8, that is -8; setting bit 3 of the low checksum byte also
			// counts as FFF8, since raising the stored sum by 8 closes the same difference.
			bool data = i < sumat;
			unsigned up = data ? w : 0x10000 - w;
			where[k] = i;
			bit[k] = b;
			effect[k++] = set ? 0x10000 - up : up;
		}
	}
	if (k == 0)
		return false;
	unsigned target = (r.stored - r.computed) & 0xFFFF;
	unsigned long fits = 0, choice = 0;
	// Tries every subset, at most 65536 of them. The empty one counts as well: if the sum is
	// already right, keeping all bits as read must be the only fit.
	for (unsigned long m = 0; m < 1ul << k; m++) {
		unsigned total = 0;
		for (unsigned j = 0; j < k; j++)
			if ((m >> j & 1) != 0)
				total += effect[j];
		if ((total & 0xFFFF) == target) {
			fits++;
			choice = m;
		}
	}
	// Two clear doubtful bits of equal weight in the data, with 8 missing and both worth 8, give
	// two fits, so neither is chosen. Nothing has been written up to this point.
	if (fits != 1)
		return false;
	// Marks are cleared for the bits left alone too, since the single fit settles their values as
	// well.
	for (unsigned j = 0; j < k; j++) {
		if ((choice >> j & 1) != 0)
			s[where[j]] ^= static_cast<unsigned char>(1u << bit[j]);
		doubt[where[j]] = 0;
	}
	// Both sums are taken afresh from the mended bytes, as flips may have touched either side; the
	// four address bytes before the data belong to the sum.
	r.computed = 0;
	for (std::size_t i = r.data - 4; i < sumat; i++)
		r.computed += s[i];
	r.computed &= 0xFFFF;
	r.stored = s[sumat] | unsigned{s[sumat + 1]} << 8;
	return true;
}

std::size_t
tape_doubtful(const unsigned char *doubt, const tape_recording &r)
{
	std::size_t n = 0;

	for (std::size_t i = r.at; i < r.at + r.size; i++)
		n += doubt[i] != 0 ? 1 : 0;
	return n;
}

tape_damage
recording_damage(const tape_recording &r)
{
	if (!r.addressed)
		return tape_damage::no_addresses;
	if (r.backwards)
		return tape_damage::backwards;
	// A recording with only one of its two checksum bytes also counts as no_checksum, since its
	// data is complete.
	if (!r.summed)
		return r.got == r.length ? tape_damage::no_checksum : tape_damage::cut;
	if (r.stored != r.computed)
		return tape_damage::bad_checksum;
	if (r.unsure_head)
		return tape_damage::doubtful_head;
	// The earlier tests leave unproven as the only reason for recording_good to refuse.
	return recording_good(r) ? tape_damage::none : tape_damage::unproven;
}

tape_part
recording_part(const tape_recording &r, std::size_t i)
{
	// Without all the addresses r.data was never set, so everything that arrived counts as head.
	if (!r.addressed || i < r.data)
		return tape_part::head;
	if (i < r.data + r.length)
		return tape_part::body;
	return i < r.data + r.length + 2 ? tape_part::checksum : tape_part::trailer;
}
