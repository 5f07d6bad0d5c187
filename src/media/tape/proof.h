// What a recording read from audio proves: how far its checksum, a plain
// sum, vouches for the bits read in doubt (a right sum, or the one choice
// of doubtful bits that mends it, with no other explanation of what was
// read anywhere near as likely), and whether the head it does not cover
// came through sure. Both ask how likely a bit not marked doubtful is to
// be wrong, from the stretches of doubt and from the spread of the cycles
// of the burst the recording was read from.
#ifndef TAPEPROOF_H
#define TAPEPROOF_H

#include "media/tape/decode.h"

struct tape_proof {
	bool sum;	// the sum proves the data as read, or its mend
	bool head;	// the sync, type and name are sure
	// Bits the sum covers are in doubt: where none are, a wrong sum has
	// nothing to be mended through, though nothing else is left to prove.
	bool doubtful;
};

tape_proof tape_weigh(const tape_capture &c, const tape_recording &r, double jitter);

#endif
