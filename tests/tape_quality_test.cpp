// The decoder's quality: how much its checksum proves, given the bits it
// read in doubt, on captures built here byte by byte; and the share of
// programs that come back through each degradation of the shared table
// (testsupport/tapequality.h), with no wrong program ever taken as right.
// The benchmark (make bench) runs the same table on many more draws.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tapequality.h"

namespace tapequality {

// A condition by its name, in the test's messages.
void
PrintTo(const condition &c, std::ostream *os)
{
	*os << c.name;
}

} // namespace tapequality

namespace {

using tapeaudio::bytes;

// ---- What the checksum proves

// A capture of one recording, read with the given doubtful bits: the
// decoder's output as capture_recordings takes it.
struct built {
	bytes stream, doubt;
	tape_burst burst{};
	tape_recording rec{};
	bool mended = false;

	explicit built(const bytes &s) : stream(s), doubt(s.size(), 0) {}

	// The data byte i (0 the first), its bits in doubt, its value flipped
	// by flip.
	void data(std::size_t i, unsigned char doubtful, unsigned char flip = 0)
	{
		std::size_t at = 255 + 5 + 1 + 2 + 1 + 4 + i;	// "HI": the head
		doubt[at] |= doubtful;
		stream[at] ^= flip;
	}

	// The checksum's bytes in doubt, and flipped.
	void sum(unsigned char lo, unsigned char hi, unsigned char fliplo = 0,
	    unsigned char fliphi = 0)
	{
		std::size_t at = stream.size() - TAPE_TRAILER_LEN - 2;
		doubt[at] |= lo;
		doubt[at + 1] |= hi;
		stream[at] ^= fliplo;
		stream[at + 1] ^= fliphi;
	}

	tape_recording read(double jitter = 0)
	{
		burst = {0, stream.size(), 0.5, 1, 0, false, jitter};
		tape_capture c{stream.data(), doubt.data(), stream.size(), false, false, &burst,
		    1, 0, false, 44100};
		std::size_t of;
		EXPECT_EQ(capture_recordings(c, &rec, 1, &of, &mended), 1u);
		return rec;
	}
};

bytes
program_of(std::size_t n)
{
	bytes body(n);
	for (std::size_t i = 0; i < n; i++)
		body[i] = static_cast<unsigned char>(i * 37 + 11);
	return tapeaudio::recording("HI", body);
}

enum outcome { PROVEN, UNPROVEN, MENDED, WRONG };

struct proof_case {
	const char *what;
	std::function<void(built &)> doubt;
	outcome want;
	std::size_t size = 400;	// the program's bytes
	double jitter = 0;	// the spread of the burst's cycles
};

TEST(TapeProof, WhatTheChecksumVouchesFor)
{
	const bytes clean = program_of(400);
	const std::vector<proof_case> cases = {
		{"no doubt", [](built &) {}, PROVEN},
		{"one doubtful bit, the sum right", [](built &b) { b.data(3, 0x10); },
		    PROVEN},
		// Bit 7 of byte 0 is clear (0Bh), of byte 4 set (9Fh): flipping
		// both keeps the sum, so it proves neither.
		{"two doubtful bits whose flips cancel", [](built &b) {
			b.data(0, 0x80);
			b.data(4, 0x80);
		}, UNPROVEN},
		// Both clear (0Bh, 30h): their flips add 256, which no other
		// doubt makes up.
		{"two doubtful bits whose flips add up", [](built &b) {
			b.data(0, 0x80);
			b.data(1, 0x80);
		}, PROVEN},
		{"a data bit read wrong, in doubt", [](built &b) { b.data(5, 0x04, 0x04); },
		    MENDED},
		{"a whole byte in doubt, one bit of it wrong", [](built &b) {
			b.data(100, 0xFF, 0x20);
		}, MENDED},
		// A dropout over both checksum bytes in a clean read: one stretch
		// of doubt, whatever the sum then says, is all that is in doubt.
		{"both checksum bytes in doubt, one bit wrong", [](built &b) {
			b.sum(0xFF, 0xFF, 0, 0x01);
		}, MENDED},
		// Two bits that can each be the one: bit 1 of byte 20 (EFh, read
		// EDh) and of byte 21 (14h), both clear as read: two fits, so no
		// mend.
		{"a wrong bit with two fits", [](built &b) {
			b.data(20, 0x02, 0x02);
			b.data(21, 0x02);
		}, WRONG},
		// Doubt scattered in many stretches: a read that struggles, where
		// errors in bits not marked are likely; the fits the doubt allows
		// reach too far for the sum to catch them, so no mend is trusted.
		{"a wrong bit among doubt in nine stretches", [](built &b) {
			for (std::size_t i = 0; i < 9; i++)
				b.data(30 + 20 * i, static_cast<unsigned char>(1u << (i % 8)));
			b.data(30, 0, 0x01);
		}, WRONG},
		// Two stretches of one bit each, far apart in a short program:
		// enough of a struggle that a flip of a bit not marked, with
		// the doubtful ones, could make the sum hold as well.
		{"the sum right, two lone doubtful bits far apart", [](built &b) {
			b.data(30, 0x01);
			b.data(50, 0x02);
		}, UNPROVEN},
		{"the sum right, doubt in nine stretches", [](built &b) {
			for (std::size_t i = 0; i < 9; i++)
				b.data(30 + 20 * i, static_cast<unsigned char>(1u << (i % 8)));
		}, UNPROVEN},
		// A third of the data in doubt: past what any count can sort out.
		{"300 doubtful bits", [](built &b) {
			for (std::size_t i = 0; i < 300; i++)
				b.data(i, 0x01);
		}, UNPROVEN},
		// In a long program the stretches count against the stretch of
		// tape they lie in: a few far apart are a clean read, as a lossy
		// codec leaves one; as many close together, a struggle there.
		{"two doubtful bits far apart in a long program", [](built &b) {
			b.data(200, 0x08);
			b.data(2500, 0x20);
		}, PROVEN, 3000},
		// Hiss that spread the cycles by 6% misreads bits without
		// marking them: a doubtful bit then proves nothing, and the head,
		// which no sum covers, is not sure either.
		{"a data bit read wrong, in doubt, in hiss", [](built &b) {
			b.data(5, 0x04, 0x04);
		}, WRONG, 400, 0.06},
		{"one doubtful bit, the sum right, in hiss", [](built &b) {
			b.data(3, 0x10);
		}, UNPROVEN, 400, 0.06},
		{"one doubtful bit, the sum right, in faint hiss", [](built &b) {
			b.data(3, 0x10);
		}, PROVEN, 400, 0.03},
		{"four stretches close together in a long program", [](built &b) {
			for (std::size_t i = 0; i < 4; i++)
				b.data(1000 + 7 * i, static_cast<unsigned char>(1u << 2 * i));
		}, UNPROVEN, 3000},
		{"four stretches spread over a long program", [](built &b) {
			for (std::size_t i = 0; i < 4; i++)
				b.data(100 + 900 * i, static_cast<unsigned char>(1u << 2 * i));
		}, PROVEN, 3000},
	};
	for (const proof_case &c : cases) {
		SCOPED_TRACE(c.what);
		built b(c.size == 400 ? clean : program_of(c.size));
		c.doubt(b);
		tape_recording r = b.read(c.jitter);
		ASSERT_TRUE(r.summed);
		switch (c.want) {
		case PROVEN:
			EXPECT_TRUE(recording_good(r));
			EXPECT_FALSE(r.unproven);
			EXPECT_FALSE(b.mended);
			break;
		case UNPROVEN:
			EXPECT_EQ(r.stored, r.computed);
			EXPECT_TRUE(r.unproven);
			EXPECT_FALSE(recording_good(r));
			break;
		case MENDED:
			EXPECT_TRUE(b.mended);
			EXPECT_TRUE(recording_good(r));
			EXPECT_EQ(b.stream, clean);
			break;
		case WRONG:
			EXPECT_FALSE(b.mended);
			EXPECT_NE(r.stored, r.computed);
			EXPECT_FALSE(recording_good(r));
			break;
		}
	}
}

// The head is sure only when no bit of it is in doubt, from the sync to
// the byte that ends the name, whatever the sum says.
TEST(TapeProof, EveryByteOfTheHeadCounts)
{
	const bytes clean = program_of(400);
	// "HI": the sync's last byte, the type, the name and its end.
	const std::size_t head = 255 + 5 - 1, end = 255 + 5 + 1 + 2;
	for (std::size_t at = head; at <= end; at++) {
		SCOPED_TRACE(at);
		built b(clean);
		b.doubt[at] = 0x01;
		tape_recording r = b.read();
		EXPECT_TRUE(r.unsure_head);
		EXPECT_FALSE(recording_good(r));
	}
	built b(clean);
	b.data(0, 0x01);
	EXPECT_FALSE(b.read().unsure_head);
}

// ---- Degraded captures

class TapeQuality : public testing::TestWithParam<tapequality::condition> {};

TEST_P(TapeQuality, ComesBackAndNeverWrong)
{
	const tapequality::condition &c = GetParam();
	tapequality::tally t = tapequality::measure(c, c.draws);
	EXPECT_EQ(t.wrong, 0u);
	EXPECT_GE(t.share(), c.must) << t.back << " of " << t.sent << " came back";
}

std::string
test_name(const testing::TestParamInfo<tapequality::condition> &info)
{
	std::string name;
	for (char ch : info.param.name)
		name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
	return name;
}

INSTANTIATE_TEST_SUITE_P(Conditions, TapeQuality,
    testing::ValuesIn(tapequality::conditions()), test_name);

} // namespace
