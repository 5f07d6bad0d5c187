// make_tape_corpus: writes the seeds of fuzz_tape: short tapes as .cas
// streams, each showing one feature of the recording, and short captures
// of a few of them at a low rate, in several of the WAV layouts.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tapeaudio.h"
#include "vzbuild.h"

namespace {

using vzbuild::cat;

using tapeaudio::bytes;

// The recording with a leader of 16 bytes, to keep the audio short.
bytes
short_leader(const bytes &rec)
{
	return bytes(rec.begin() + 255 - 16, rec.end());
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "Usage: make_tape_corpus FOLDER\n");
		return 1;
	}
	bytes hi = tapeaudio::recording("HI", {1, 2, 3});
	bytes code = tapeaudio::recording("", {0x3E, 0x01, 0xC9}, 0x7000, TAPE_TYPE_CODE);
	bytes bad = hi;
	bad[255 + 5 + 1 + 3 + 4] ^= 1;
	bytes head = {0x80, 0x80, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xF0, 'W', 0};
	std::vector<std::pair<std::string, bytes>> seeds = {
		{"hi.cas", hi},
		{"two.cas", cat(short_leader(hi), short_leader(code))},
		{"bad-checksum.cas", bad},
		{"cut.cas", bytes(hi.begin(), hi.begin() + 268)},
		{"no-trailer.cas", bytes(hi.begin() + 127, hi.end() - 20)},
		{"wrap.cas", cat(head, {0x00, 0x90, 0x00, 0x90, 1, 2, 3})},
		{"backwards.cas", cat(head, {0x00, 0x90, 0x00, 0x80, 1, 2})},
		{"long-name.cas", cat(cat(bytes(head.begin(), head.begin() + 8),
		    bytes(18, 'N')), {0, 0, 0x90, 1, 0x90, 7, 7, 0})},
		{"other-machine.cas", cat(bytes(32, 0x00), {0xA5, 'X', 'Y'})},
		{"varied.cas", short_leader(tapeaudio::recording("VARIED",
		    tapeaudio::varied(300)))},
	};
	tape_audio low = tapeaudio::audio(8000, 8);
	bytes hiwav = tapeaudio::encode(short_leader(hi), low);
	seeds.push_back({"hi.wav", hiwav});
	seeds.push_back({"two.wav", tapeaudio::encode(cat(short_leader(hi),
	    short_leader(code)), low)});
	seeds.push_back({"header-only.wav", bytes(hiwav.begin(), hiwav.begin() + 44)});
	// Most of the silence cut, to keep the seeds under the fuzzer's
	// length limit.
	tapeaudio::pcm p = tapeaudio::samples(hiwav);
	p.ch[0] = std::vector<double>(p.ch[0].begin() + 3600, p.ch[0].end() - 3600);
	tapeaudio::scale(p, -0.5, 0.1);
	tapeaudio::hiss(p, 15);
	tapeaudio::wavform f;
	f.bits = 32;
	f.is_float = true;
	f.fmtsize = 40;
	seeds.push_back({"float-extensible.wav", tapeaudio::wav(p, f)});
	p.ch.push_back(p.ch[0]);
	tapeaudio::wavform st;
	st.bits = 24;
	st.datasize = 0;
	st.oddchunk = true;
	st.oddpadded = false;
	seeds.push_back({"stereo-24-lies.wav", tapeaudio::wav(p, st)});

	for (const auto &s : seeds)
		if (!vzbuild::save_or_say(std::string(argv[1]) + "/" + s.first, s.second))
			return 1;
	return 0;
}
