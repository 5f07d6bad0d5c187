// End to end: the built vztape run as a process on real files, FIFOs and
// devices: what a file holds, every conversion and every refusal.
#include <dirent.h>

#include <algorithm>
#include <chrono>

#include "process_fixture.h"
#include "tapeaudio.h"
#include "tapequality.h"

namespace {

// A program of three bytes at 7AE9: its checksum is E9+7A+EC+7A+1+2+3.
const char HI_LINE[] = "1 \"HI\" BASIC 7AE9-7AEC 3 bytes checksum 02CF right";

bytes
hi_vz()
{
	return vzbuild::file("HI", 0x7AE9, {1, 2, 3});
}

bytes
hi_cas()
{
	return tapeaudio::recording("HI", {1, 2, 3});
}

bytes
cat(bytes a, const bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// HI with a name of 20 bytes, longer than the loader takes.
bytes
long_name_cas()
{
	bytes s = hi_cas();
	std::string more = "CDEFGHIJKLMNOPQRST";
	s.insert(s.begin() + 255 + 5 + 1 + 2, more.begin(), more.end());
	return s;
}

class TapeCli : public ProcessTest {
protected:
	result vztape(const std::vector<std::string> &args,
	    const char *stdin_path = nullptr)
	{
		std::vector<std::string> argv = {"vztape"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(VZTAPE_PATH, argv, nullptr, stdin_path);
	}

	result vztape_injected(const std::string &fault_path,
	    const std::string &injection, const std::vector<std::string> &args)
	{
		std::vector<std::string> argv = {"vztape"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run_injected(fault_path, injection, VZTAPE_PATH, argv);
	}

	bytes contents(const std::string &name)
	{
		return text(read_file(path(name)));
	}
};

// A line of audio whose speed, read from a capture, may differ from what
// was written by a tenth of a percent.
void
expect_audio_line(const result &r, const std::string &head, double speed,
    const std::string &tail)
{
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	std::size_t at = head.size();
	ASSERT_EQ(r.out.substr(0, at), head) << r.out;
	std::size_t end = r.out.find('%', at);
	ASSERT_NE(end, std::string::npos) << r.out;
	EXPECT_NEAR(std::stod(r.out.substr(at, end - at)), speed, 0.15) << r.out;
	EXPECT_EQ(r.out.substr(end), tail);
}

TEST_F(TapeCli, Usage)
{
	std::string usage = "Usage: vztape [-aef] [-b bits] [-m vz200|vz300] "
	    "[-p program] [-r rate] file [out.vz|out.cas|out.wav]\n";
	std::string f = file("hi.vz", hi_vz());
	const std::vector<std::string> argvs[] = {
		{}, {f, path("a.cas"), path("b.cas")}, {"-x", f}, {"-r", "7999", f},
		{"-r", "192001", f}, {"-b", "24", f}, {"-m", "vz100", f}, {"-p", "0", f},
		{"-p"},
	};
	for (const auto &a : argvs)
		expect_failure(vztape(a), usage);
	expect_failure(vztape({f, path("hi.txt")}), path("hi.txt") +
	    ": not a .vz, .cas or .wav name\n");
	EXPECT_EQ(folder(), std::vector<std::string>{"hi.vz"});
}

// What each kind of file holds, one line a recording.
TEST_F(TapeCli, Describes)
{
	expect_success(vztape({file("hi.vz", hi_vz())}), std::string(HI_LINE) + "\n");
	expect_success(vztape({file("hi.cas", hi_cas())}), std::string(HI_LINE) + "\n");
	expect_audio_line(vztape({file("hi.wav", tapeaudio::encode(hi_cas()))}),
	    std::string(HI_LINE) + ", at 0.50 s, speed ", 8, "%, normal polarity\n");
	expect_audio_line(vztape({"-m", "vz300", file("e.wav", tapeaudio::encode(hi_cas(),
	    tapeaudio::audio(22050, 8, VZ300_HZ, true)))}),
	    std::string(HI_LINE) + ", at 0.50 s, speed ", 0, "%, normal polarity\n");

	bytes two = cat(hi_cas(), tapeaudio::recording("SECOND\x01", {7}, 0x8000,
	    TAPE_TYPE_CODE));
	expect_success(vztape({file("two.cas", two)}), std::string(HI_LINE) +
	    "\n2 \"SECOND\\x01\" code 8000-8001 1 bytes checksum 0108 right\n");
}

// A damaged recording is described, and the status says so.
TEST_F(TapeCli, DescribesDamage)
{
	bytes bad = hi_cas();
	bad[255 + 5 + 1 + 3 + 4] ^= 0x10;	// the first data byte
	bytes cut(bad.begin(), bad.begin() + 255 + 5 + 1 + 3 + 4 + 2);
	result r = vztape({file("bad.cas", cat(bad, cut))});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "1 \"HI\" BASIC 7AE9-7AEC 3 bytes checksum 02CF wrong, computed 02DF\n"
	    "2 \"HI\" BASIC 7AE9-7AEC 3 bytes cut: 2 of 3 bytes arrived\n");

	r = vztape({file("nosum.cas", bytes(bad.begin(), bad.begin() + 271))});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "1 \"HI\" BASIC 7AE9-7AEC 3 bytes cut before its checksum\n");

}

TEST_F(TapeCli, Conversions)
{
	std::string vz = file("hi.vz", hi_vz());
	expect_success(vztape({vz, path("hi.cas")}));
	EXPECT_EQ(contents("hi.cas"), hi_cas());
	expect_success(vztape({path("hi.cas"), path("back.vz")}));
	EXPECT_EQ(contents("back.vz"), hi_vz());

	expect_success(vztape({vz, path("hi.wav")}));
	EXPECT_EQ(contents("hi.wav"), tapeaudio::encode(hi_cas()));
	expect_success(vztape({path("hi.wav"), path("wav.vz")}));
	EXPECT_EQ(contents("wav.vz"), hi_vz());

	// Other rates, 8 bits, the VZ300, CSAVE's own timing.
	expect_success(vztape({"-r", "11025", "-b8", "-m", "vz300", "-e", vz,
	    path("low.wav")}));
	EXPECT_EQ(contents("low.wav"), tapeaudio::encode(hi_cas(),
	    tapeaudio::audio(11025, 8, VZ300_HZ, true)));

	// A tape's stream and its audio both give it back byte for byte,
	// leaders and trailers of other lengths included.
	bytes hi = hi_cas();
	bytes other(hi.begin() + 127, hi.end() - 20);
	other = cat(other, tapeaudio::recording("B", tapeaudio::varied(300)));
	std::string cas = file("other.cas", other);
	expect_success(vztape({cas, path("other.wav")}));
	expect_success(vztape({path("other.wav"), path("again.cas")}));
	EXPECT_EQ(contents("again.cas"), other);
	expect_success(vztape({cas, path("copy.cas")}));
	EXPECT_EQ(contents("copy.cas"), other);

	// A body up to the last address ends at FFFF.
	std::string top = file("top.vz", vzbuild::file("T", 0xFF00, bytes(255, 7)));
	expect_success(vztape({top, path("top.cas")}));
	expect_success(vztape({path("top.cas")}),
	    "1 \"T\" BASIC FF00-FFFF 255 bytes checksum 09F6 right\n");
}

// A tape of several programs to .vz: one chosen, or each to its own file.
TEST_F(TapeCli, SeveralPrograms)
{
	bytes two = cat(hi_cas(), tapeaudio::recording("TWO", {9, 8}, 0x9000));
	std::string cas = file("two.cas", two);
	expect_failure(vztape({cas, path("out.vz")}), cas +
	    ": the tape holds 2 programs: choose one with -p, or -a for each\n");
	expect_failure(vztape({"-p", "3", cas, path("out.vz")}), cas +
	    ": no recording 3: the tape holds 2\n");
	expect_success(vztape({"-p", "2", cas, path("out.vz")}));
	EXPECT_EQ(contents("out.vz"), vzbuild::file("TWO", 0x9000, {9, 8}));
	expect_success(vztape({"-a", cas, path("each.vz")}));
	EXPECT_EQ(contents("each-1.vz"), hi_vz());
	EXPECT_EQ(contents("each-2.vz"), vzbuild::file("TWO", 0x9000, {9, 8}));
	EXPECT_EQ(folder(), (std::vector<std::string>{"each-1.vz", "each-2.vz",
	    "out.vz", "two.cas"}));
}

// A wrong checksum: no .vz unless asked for; the .cas as read.
TEST_F(TapeCli, BadChecksum)
{
	bytes bad = hi_cas();
	bad[255 + 5 + 1 + 3 + 4] ^= 0x10;
	std::string cas = file("bad.cas", bad);
	expect_failure(vztape({cas, path("bad.vz")}), cas + ": recording 1 bad "
	    "checksum: stored 02CF, computed 02DF (-f writes it anyway)\n");
	expect_success(vztape({"-f", cas, path("bad.vz")}));
	EXPECT_EQ(contents("bad.vz"), vzbuild::file("HI", 0x7AE9, {0x11, 2, 3}));
	expect_success(vztape({cas, path("copy.cas")}));
	EXPECT_EQ(contents("copy.cas"), bad);
}

// A capture so noisy that its checksum holds but cannot tell the reading
// from a wrong one: the first of the quality table's 4 dB draws that reads
// so (today the second).
TEST_F(TapeCli, UnprovenChecksum)
{
	tapequality::condition noisy;
	for (const tapequality::condition &c : tapequality::conditions())
		if (c.name == "white noise 4 dB")
			noisy = c;
	bytes wav, stream;
	for (std::uint64_t seed = 1; seed <= 60 && wav.empty(); seed++) {
		bytes w = noisy.make(seed, stream);
		tapeaudio::decoded d = tapeaudio::decode(w);
		if (d.recs.size() == 1 && d.recs[0].unproven)
			wav = w;
	}
	ASSERT_FALSE(wav.empty());
	std::string in = file("noisy.wav", wav);
	result r = vztape({in});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.out.find(" right but unproven: too many doubtful bits, at "),
	    std::string::npos) << r.out;
	expect_failure(vztape({in, path("noisy.vz")}), in + ": recording 1 "
	    "unproven: too many doubtful bits for its checksum (-f writes it anyway)\n");
	expect_success(vztape({"-f", in, path("noisy.vz")}));
	EXPECT_EQ(contents("noisy.vz").size(), VZF_HEADERSIZE + 300);
}

TEST_F(TapeCli, Refusals)
{
	tapeaudio::pcm tone{22050, {std::vector<double>(100, 0.1)}};
	bytes wav = tapeaudio::wav(tone);
	bytes adpcm = wav;
	adpcm[20] = 2;
	bytes header(wav.begin(), wav.begin() + WAV_HEADERSIZE);
	bytes hi = hi_cas(), vz = hi_vz();
	const struct {
		std::string name;
		bytes content;
		std::string message;
	} cases[] = {
		{"text.wav", text("not audio at all\n"), "not a WAV file"},
		{"adpcm.wav", adpcm, "unsupported WAV format (neither PCM nor float)"},
		{"header.wav", header, "no audio samples"},
		{"tone.wav", wav, "no VZ recording"},
		{"other.cas", cat(bytes(100, 0x00), {0xA5, 'X'}),
		    "no VZ recording (it looks like another machine's tape)"},
		{"empty.cas", {}, "no VZ recording"},
		{"cut.cas", bytes(hi.begin(), hi.begin() + 270),
		    "recording 1 cut: 2 of 3 bytes arrived"},
		{"nosum.cas", bytes(hi.begin(), hi.begin() + 271),
		    "recording 1 cut before its checksum"},
		{"noaddr.cas", bytes(hi.begin(), hi.begin() + 266),
		    "recording 1 cut before its addresses"},
		{"longname.cas", long_name_cas(),
		    "no VZ recording that loads: a name over 17 bytes, which CLOAD "
		    "passes over"},
		{"nobody.vz", vzbuild::header("HI", 0x7AE9),
		    "no body (the loader would read 65,536 bytes)"},
		{"high.vz", vzbuild::file("HI", 0xFFF0, bytes(17, 0)), "body runs past FFFF"},
		// Its end address would be 10000, which wraps to 0000.
		{"wrap.vz", vzbuild::file("HI", 0xFF00, bytes(256, 0)), "body runs past FFFF"},
		{"short.vz", bytes(vz.begin(), vz.begin() + 20), "too short"},
		{"foreign.vz", bytes(30, 'x'), "not a VZ file"},
	};
	file("old.vz", text("old"));
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string in = file(c.name, c.content);
		expect_failure(vztape({in, path("old.vz")}), in + ": " + c.message + "\n");
		EXPECT_EQ(contents("old.vz"), text("old"));
	}
	expect_failure(vztape({path("missing.cas")}), path("missing.cas") +
	    ": No such file or directory\n");
	EXPECT_EQ(folder().size(), std::size(cases) + 1);
}

TEST_F(TapeCli, CannotWrite)
{
	std::string vz = file("hi.vz", hi_vz());
	expect_failure(vztape({vz, path("nodir/hi.wav")}), path("nodir/hi.wav") +
	    ": cannot write: No such file or directory\n");
	std::string full = path("full.wav");
	REQUIRE_FULL_DEVICE(full);
	expect_failure(vztape({vz, full}), full + ": cannot write: No space left on device\n");
	expect_failure(vztape({vz, path("full.wav")}), full +
	    ": cannot write: No space left on device\n");
	EXPECT_EQ(folder(), (std::vector<std::string>{"full.wav", "hi.vz"}));
}

// A write that fails midway through the audio leaves the old file as it
// was, and no temporary file.
TEST_F(TapeCli, StreamingWriteFaults)
{
	REQUIRE_INJECTION();
	std::string cas = file("big.cas", tapeaudio::recording("BIG", tapeaudio::varied(2000)));
	std::string out = file("big.wav", text("old audio"));
	const struct {
		std::string injection, message;
	} cases[] = {
		{"write:error=ENOSPC:when=20", "No space left on device"},
		{"write:error=EIO:when=3", "Input/output error"},
		{"fsync:error=EIO", "Input/output error"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.injection);
		result r = vztape_injected(out + ".vzpack0", c.injection, {cas, out});
		expect_failure(r, out + ": cannot write: " + c.message + "\n");
		EXPECT_EQ(contents("big.wav"), text("old audio"));
		EXPECT_EQ(folder(), (std::vector<std::string>{"big.cas", "big.wav"}));
	}
	result r = vztape_injected(cas, "read:error=EIO:when=1", {cas, out});
	expect_failure(r, cas + ": Input/output error\n");
}

// Audio from a pipe, in pieces, and a capture read from standard input.
TEST_F(TapeCli, AudioFromAFifoAndStandardInput)
{
	tapeaudio::pcm p = tapeaudio::samples(tapeaudio::encode(hi_cas()));
	tapeaudio::hiss(p, 12);
	bytes wav = tapeaudio::wav(p);
	std::string fifo = path("fifo.wav");
	std::thread feeder = feed_fifo(fifo, wav, {30, 5000, 70000, 200000},
	    std::chrono::milliseconds(20));
	expect_success(vztape({fifo, path("fifo.vz")}));
	feeder.join();
	EXPECT_EQ(contents("fifo.vz"), hi_vz());

	std::string w = file("in.wav", wav);
	expect_success(vztape({"-", path("stdin.cas")}, w.c_str()));
	EXPECT_EQ(contents("stdin.cas"), hi_cas());
}

// A degraded capture through the tool: slow, hissing, inverted, 8-bit at
// 8,000 Hz on the right channel of two.
TEST_F(TapeCli, RecoversAPoorCapture)
{
	bytes body = tapeaudio::varied(200);
	bytes s = tapeaudio::recording("TAPE", body, 0x7AE9, TAPE_TYPE_CODE);
	tapeaudio::pcm p = tapeaudio::play(tapeaudio::samples(tapeaudio::encode(s)),
	    0.95, 8000, 0.01);
	tapeaudio::scale(p, -0.5, 0.1);
	p.ch.insert(p.ch.begin(), std::vector<double>(p.ch[0].size(), 0.0));
	tapeaudio::hiss(p, 20);
	tapeaudio::wavform w;
	w.bits = 8;
	std::string in = file("poor.wav", tapeaudio::wav(p, w));
	result r = vztape({in});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.rfind("1 \"TAPE\" code 7AE9-7BB1 200 bytes checksum ", 0), 0u) << r.out;
	EXPECT_NE(r.out.find("right, at 0.5"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("inverted polarity, right channel"), std::string::npos) << r.out;
	expect_success(vztape({in, path("poor.vz")}));
	EXPECT_EQ(contents("poor.vz"), cat(vzbuild::header("TAPE", 0x7AE9, 0xF1), body));
}

// What goes on tape as the file holds it but the machine will not load,
// each said in a line of its own.
TEST_F(TapeCli, Notes)
{
	bytes junk = hi_vz();
	junk[4 + 3] = 'X';		// after the name's NUL
	bytes other = hi_vz();
	other[4 + VZF_NAMEMAX] = 0x00;	// the type
	const struct {
		std::string name;
		bytes content;
		std::string note;
	} cases[] = {
		{"junk.vz", junk, "the bytes after the name's NUL do not go on tape"},
		{"other.vz", other, "type 00: CLOAD passes over it (it loads F0 BASIC "
		    "and F1 code)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string in = file(c.name, c.content);
		result r = vztape({in, path("out.cas")});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, in + ": " + c.note + "\n");
	}

	// A recording the loader skips, beside one it loads.
	std::string two = file("two.cas", cat(long_name_cas(), hi_cas()));
	result r = vztape({two});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, std::string(HI_LINE) + "\n");
	EXPECT_EQ(r.err, two + ": 1 more with a name over 17 bytes, which CLOAD "
	    "passes over\n");
}

// A dropout the checksum cannot mend, for the other sum is wrong too.
TEST_F(TapeCli, DoubtfulByte)
{
	bytes s = tapeaudio::recording("D", tapeaudio::varied(200));
	s[255 + 5 + 1 + 2 + 4 + 200 + 1] ^= 0x40;	// the checksum's high byte
	tapeaudio::pcm p = tapeaudio::samples(tapeaudio::encode(s));
	double data_at = 0.5 + (255 + 5 + 1 + 6) * 0.0129 + 0.003;
	tapeaudio::drop(p, data_at + 100.4 * 0.0129, 0.004);
	result r = vztape({file("drop.wav", tapeaudio::wav(p))});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.out.find(", 1 doubtful byte\n"), std::string::npos) << r.out;
}

// Two recordings with no silence between them: the second starts where
// the first ends.
TEST_F(TapeCli, BackToBack)
{
	bytes one = tapeaudio::recording("ONE", tapeaudio::varied(100));
	tapeaudio::pcm p = tapeaudio::samples(tapeaudio::encode(cat(one,
	    tapeaudio::recording("TWO", {5}))));
	// The audio of ONE alone ends with half a second of silence, which
	// the second before TWO begins with.
	tape_audio a = tapeaudio::audio();
	std::size_t gap = encode_frames(one.data(), one.size(), a) - a.rate / 2;
	p.ch[0].erase(p.ch[0].begin() + static_cast<long>(gap),
	    p.ch[0].begin() + static_cast<long>(gap + a.rate));
	result r = vztape({file("two.wav", tapeaudio::wav(p))});
	EXPECT_EQ(r.status, 0);
	std::size_t at = r.out.find("2 \"TWO\"");
	ASSERT_NE(at, std::string::npos) << r.out;
	at = r.out.find(", at ", at);
	ASSERT_NE(at, std::string::npos) << r.out;
	EXPECT_NEAR(std::stod(r.out.substr(at + 5)),
	    static_cast<double>(gap) / a.rate, 0.02) << r.out;
}

} // namespace
