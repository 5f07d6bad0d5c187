// make_tape_inputs: writes the inputs of vztape's benchmark to a folder: a
// program file of 8,000 bytes, and a capture of its tape as a sound card
// would record it, 44.1 kHz 16-bit mono, 3% slow, with hiss.
#include <cstdio>
#include <string>

#include "tapeaudio.h"
#include "vzbuild.h"

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "Usage: make_tape_inputs FOLDER\n");
		return 1;
	}
	std::string dir = argv[1];
	tapeaudio::bytes body = tapeaudio::varied(8000);
	tapeaudio::pcm p = tapeaudio::play(tapeaudio::samples(tapeaudio::encode(
	    tapeaudio::recording("BENCH", body))), 0.97, 44100, 0.005);
	tapeaudio::hiss(p, 20);
	return vzbuild::save_or_say(dir + "/program.vz",
	    vzbuild::file("BENCH", 0x7AE9, body)) &&
	    vzbuild::save_or_say(dir + "/capture.wav", tapeaudio::wav(p)) ? 0 : 1;
}
