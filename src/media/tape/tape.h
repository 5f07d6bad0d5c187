// The VZ cassette recording as the ROM's CSAVE writes it: its fields, its
// checksum, the machine's timing in T-states, and a tape's byte stream
// (.cas), one recording after another.
#ifndef TAPE_H
#define TAPE_H

#include <cstddef>
#include <cstdint>

// The bytes of one recording, in order.
constexpr unsigned char TAPE_LEADER = 0x80;
constexpr unsigned char TAPE_SYNC = 0xFE;
constexpr unsigned char TAPE_TRAILER = 0x00;
constexpr std::size_t TAPE_LEADER_LEN = 255;	// CSAVE's; the loader needs one
constexpr std::size_t TAPE_SYNC_LEN = 5;	// the loader checks four
constexpr std::size_t TAPE_TRAILER_LEN = 20;	// never read by the loader
constexpr std::size_t TAPE_NAMEMAX = 17;	// the loader takes 17 and the 00
constexpr unsigned char TAPE_TYPE_BASIC = 0xF0;
constexpr unsigned char TAPE_TYPE_CODE = 0xF1;
// The highest address: the end address, just past the data, must not
// exceed it.
constexpr unsigned TAPE_ADDRMAX = 0xFFFF;
// An end address equal to the start makes the loader read this many bytes.
constexpr std::size_t TAPE_WRAPLEN = 65536;

// The most a tape's byte stream may hold here: well over two hours of
// recordings at 72 bytes a second, and the largest recording with room
// for many more.
constexpr std::size_t TAPE_MAX = 1 << 19;
// The most recordings one tape may hold here.
constexpr std::size_t TAPE_RECMAX = 256;

// The machine's clocks, in Hz.
constexpr std::uint32_t VZ200_HZ = 3579500;
constexpr std::uint32_t VZ300_HZ = 3546900;

// The half cycles of each bit in T-states, high first; each bit begins with
// the output going high, and the idle level is low.
constexpr unsigned TAPE_BIT1[] = {1010, 1065, 1010, 1050, 1010, 1066};
constexpr unsigned TAPE_BIT0[] = {1010, 1053, 2011, 2069};
// Every byte's last low half is longer by its gap: this and C below.
constexpr unsigned TAPE_GAP_BASE = 96;

// The C of each byte's gap.
constexpr unsigned GAP_LEADER = 78, GAP_LEADER_LAST = 80;
constexpr unsigned GAP_SYNC = 78, GAP_SYNC_FIFTH = 70;
constexpr unsigned GAP_TYPE = 98;
constexpr unsigned GAP_NAME = 26, GAP_NAME_END = 10819;	// the pause
constexpr unsigned GAP_ADDR[] = {46, 134, 114, 204};	// start lo/hi, end lo/hi
constexpr unsigned GAP_DATA_OTHER = 266, GAP_DATA_SAME = 278, GAP_DATA_LAST = 279;
constexpr unsigned GAP_SUM[] = {19, 11};
constexpr unsigned GAP_TRAILER = 13;

// What a byte of the stream is.
enum class tape_role : unsigned char {
	junk,		// outside any recording
	leader, sync, type, name, name_end,
	start_lo, start_hi, end_lo, end_hi,
	data, sum_lo, sum_hi, trailer,
};

// The state of the walk over a stream that gives each byte its role; the
// one owner of the recording's layout, used to read .cas files, to time
// the encoder's gaps and to follow the decoder.
struct tape_framer {
	tape_role role;		// of the last byte taken
	std::size_t count;	// bytes of that role in a row (leader, sync, name)
	unsigned start, end;	// addresses, once read
	std::size_t length;	// data bytes the addresses announce
	std::size_t index;	// data bytes taken
};

void framer_begin(tape_framer &f);
// Takes the next byte of the stream and returns its role.
tape_role framer_step(tape_framer &f, unsigned char b);
// The role b would have, leaving f as it is.
tape_role framer_peek(const tape_framer &f, unsigned char b);
// Whether the next byte belongs to a recording that has begun (past its
// sync, before its trailer): there silence is a dropout, not an end.
bool framer_inside(const tape_framer &f);
// The C of the gap after the byte last taken, given the role of the byte
// after it.
unsigned framer_gap(const tape_framer &f, tape_role next);

// One recording found in a stream.
struct tape_recording {
	std::size_t at;		// offset of its first leader byte
	std::size_t size;	// bytes from there to the end of its trailer
	std::size_t leader, sync, trailer;
	std::size_t namelen;
	std::size_t length;	// data bytes announced
	std::size_t data;	// offset of the first data byte
	std::size_t got;	// data bytes that arrived
	unsigned start, end;
	unsigned stored, computed;
	char name[TAPE_NAMEMAX + 1];	// NUL-ended
	unsigned char type;
	bool addressed;		// all four address bytes arrived
	bool backwards;		// end below start: the loader stops there
	bool summed;		// both checksum bytes arrived
	// Read from audio with its sync, type or name in doubt: the checksum
	// covers none of them, so it cannot vouch for them.
	bool unsure_head;
	// Read from audio with its checksum right (or mended) but with more
	// doubtful bits than the checksum can vouch for: other values of
	// them, or an error they hide, would fit the sum as well.
	bool unproven;
};

inline bool
recording_complete(const tape_recording &r)
{
	return r.summed;
}

inline bool
recording_good(const tape_recording &r)
{
	return r.summed && r.stored == r.computed && !r.unsure_head &&
	    !r.unproven;
}

// Whether the loader takes what it found of a recording: a type it loads
// and an end not below the start. A file in which no recording passes is
// no tape, whatever bytes in it look like a leader and a sync run.
inline bool
recording_loads(const tape_recording &r)
{
	return (r.type == TAPE_TYPE_BASIC || r.type == TAPE_TYPE_CODE) &&
	    !r.backwards;
}

// What is wrong with a recording, the first of these that applies.
enum class tape_damage {
	none,
	no_addresses,	// cut before its four address bytes
	backwards,	// its end below its start: the loader stops there
	no_checksum,	// all its data, then cut before its checksum
	cut,		// cut inside its data
	doubtful_head,	// the checksum right, but sync, type or name in doubt
	// The checksum right, but recording_good() still says no: the reading
	// cannot vouch for it, as with more doubtful bits than the sum covers.
	unproven,
	bad_checksum,
};

tape_damage recording_damage(const tape_recording &r);

// The part of recording r that byte i of the stream lies in.
enum class tape_part {
	head,		// leader, sync, type, name and addresses
	body,		// the data
	checksum,
	trailer,
};

tape_part recording_part(const tape_recording &r, std::size_t i);

// The T-states the n bytes of a stream that begins a recording take at
// CSAVE's timing, their gaps included.
std::uint64_t tape_tstates(const unsigned char *s, std::size_t n);

// Finds the recordings in a stream, at most max; returns how many.
std::size_t tape_parse(const unsigned char *s, std::size_t n,
    tape_recording *recs, std::size_t max);

// Recordings the loader skips, and tape_parse with it, for a name longer
// than TAPE_NAMEMAX.
std::size_t tape_long_names(const unsigned char *s, std::size_t n);

// Whether a stream with no VZ recording looks like another machine's tape:
// it begins with a long leader of another byte, then a different byte.
bool tape_looks_foreign(const unsigned char *s, std::size_t n);

// The recording of a program as CSAVE writes it, into out (at most max
// bytes); returns its size, or 0 if it does not fit.
std::size_t tape_record(const char *name, std::size_t namelen,
    unsigned char type, unsigned start, const unsigned char *data,
    std::size_t len, unsigned char *out, std::size_t max);

// Tries the flips of the doubtful bits of a recording's data and checksum
// (doubt holds a mask per stream byte) that make its checksum right; where
// exactly one does, applies it, clears those marks and returns true. Gives
// up, changing nothing, past TAPE_MENDBITS doubtful bits.
constexpr unsigned TAPE_MENDBITS = 16;
bool tape_mend(unsigned char *s, unsigned char *doubt, tape_recording &r);

// Doubtful bytes of a recording.
std::size_t tape_doubtful(const unsigned char *doubt, const tape_recording &r);

#endif
