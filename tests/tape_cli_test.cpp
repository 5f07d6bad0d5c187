// End to end: the built vztape run as a process on real files, FIFOs and
// devices: what a file holds, every conversion and every refusal.
#include <dirent.h>

#include <algorithm>
#include <chrono>

#include "diskbuild.h"
#include "process_fixture.h"
#include "tapeaudio.h"
#include "tapequality.h"

namespace {

using vzbuild::cat;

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

const char USAGE[] = "Usage: vztape [-m vz200|vz300] FILE\n"
    "       vztape [-efn] [-b BITS] [-m vz200|vz300] [-p N] [-r RATE] "
    "[-t wav|cas|vz] FILE... OUT\n"
    "       vztape -a [-f] [-m vz200|vz300] FILE... OUT\n";

TEST_F(TapeCli, HelpAndVersion)
{
	expect_success(vztape({"--help"}), USAGE);
	expect_success(vztape({"-p", "1", "--version"}), "vztape 1.0.0\n");
	expect_failure(vztape({}), USAGE);
}

// Each refusal of the command line names the option, and a value out of
// range the range, before anything is read or written.
TEST_F(TapeCli, CommandLine)
{
	std::string f = file("hi.vz", hi_vz()), out = path("out.cas");
	const struct {
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{{"-x", f}, "vztape: -x: unknown option"},
		{{"--replace", f}, "vztape: --replace: unknown option"},
		{{"-r", "7999", f, out}, "vztape: -r 7999: the rate is 8000 to 192000"},
		{{"-r192001", f, out}, "vztape: -r 192001: the rate is 8000 to 192000"},
		{{"-r", "fast", f, out}, "vztape: -r fast: the rate is 8000 to 192000"},
		{{"-b", "24", f, out}, "vztape: -b 24: the bits are 8 or 16"},
		{{"-m", "vz100", f}, "vztape: -m vz100: the machine is vz200 or vz300"},
		{{"-p", "0", f, out}, "vztape: -p 0: the program is 1 to 256"},
		{{"-t", "mp3", f, out}, "vztape: -t mp3: the kind is wav, cas or vz"},
		{{"-p"}, "vztape: -p: needs a value"},
		// Options that do not apply to what is asked.
		{{"-f", f}, "vztape: -f: applies only when converting (FILE... OUT)"},
		{{"-p", "1", f}, "vztape: -p: applies only when converting (FILE... OUT)"},
		{{"-n", f}, "vztape: -n: applies only when converting (FILE... OUT)"},
		{{"-t", "cas", f}, "vztape: -t: applies only when converting (FILE... OUT)"},
		{{"-r", "8000", f}, "vztape: -r: applies only when writing audio (.wav)"},
		{{"-r", "8000", f, out}, "vztape: -r: applies only when writing audio (.wav)"},
		{{"-b", "8", f, path("o.vz")},
		    "vztape: -b: applies only when writing audio (.wav)"},
		{{"-e", f, out}, "vztape: -e: applies only when writing audio (.wav)"},
		{{"-a", f, out}, "vztape: -a: applies only to a .vz output"},
		{{"-a", "-p", "1", f, path("o.vz")},
		    "vztape: -a: writes every program: -p chooses one"},
		{{"-a", "-t", "vz", f, "-"},
		    "vztape: -a: writes numbered files, not standard output"},
		{{"-n", "-t", "cas", f, "-"},
		    "vztape: -n: standard output is never overwritten"},
		{{"-a", "-n", f, path("o.vz")},
		    "vztape: -n: does not apply to -a, which never overwrites"},
		{{"-m", "vz300", f}, "vztape: -m: applies only to audio, read or written"},
		{{"-m", "vz300", f, out}, "vztape: -m: applies only to audio, read or written"},
		{{f, "-"}, "vztape: -: standard output needs -t wav, cas or vz"},
		{{f, path("hi.txt")}, path("hi.txt") +
		    ": not a .vz, .cas or .wav name (-t names the kind)"},
		{{"-t", "wav", f, out}, out + ": a .cas name, not .wav as -t says"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		expect_failure(vztape(c.args), c.message + "\n");
	}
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
	    "\n2 \"SECOND{~01}\" code 8000-8001 1 byte checksum 0108 right\n");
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

	// Damage said with the addresses, and nothing after them.
	bytes back = hi_cas();
	back[255 + 5 + 1 + 2 + 1 + 2] = 0xE8;	// the end, 7AE8
	r = vztape({file("back.cas", cat(cat(back, hi_cas()),
	    bytes(bad.begin(), bad.begin() + 266)))});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "1 \"HI\" BASIC 7AE9-7AE8 end below start\n2" +
	    std::string(HI_LINE + 1) + "\n3 \"HI\" BASIC cut before its addresses\n");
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
	EXPECT_EQ(folder(), std::vector<std::string>{"bad.cas"});
	std::string note = cas + ": recording 1 bad checksum: stored 02CF, "
	    "computed 02DF, written as read\n";
	result r = vztape({"-f", cas, path("bad.vz")});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, note);
	EXPECT_EQ(contents("bad.vz"), vzbuild::file("HI", 0x7AE9, {0x11, 2, 3}));

	// Carried into a tape, as read, and said; -f takes the damage as
	// asked for.
	for (const char *out : {"copy.cas", "copy.wav"}) {
		SCOPED_TRACE(out);
		r = vztape({cas, path(out)});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, note);
		r = vztape({"-f", cas, path(out)});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, note);
	}
	EXPECT_EQ(contents("copy.cas"), bad);
	EXPECT_EQ(contents("copy.wav"), tapeaudio::encode(bad));

	// Cut out by -p: said when the one chosen is the damaged one, and
	// only then.
	std::string two = file("two.cas", cat(hi_cas(), bad));
	r = vztape({"-p", "2", two, path("second.cas")});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, two + ": recording 2 bad checksum: stored 02CF, "
	    "computed 02DF, written as read\n");
	EXPECT_EQ(contents("second.cas"), bad);
	expect_success(vztape({"-p", "1", two, path("first.cas")}));
	EXPECT_EQ(contents("first.cas"), hi_cas());
}

// A capture so noisy that its checksum holds but cannot tell the reading
// from a wrong one: the first of the quality table's 3 dB draws that reads
// so.
TEST_F(TapeCli, UnprovenChecksum)
{
	tapequality::condition noisy;
	for (const tapequality::condition &c : tapequality::conditions())
		if (c.name == "white noise 3 dB")
			noisy = c;
	bytes wav, stream;
	for (std::uint64_t seed = 1; seed <= 200 && wav.empty(); seed++) {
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
	r = vztape({"-f", in, path("noisy.vz")});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, in + ": recording 1 unproven: too many doubtful bits for "
	    "its checksum, written as read\n");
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
		{"nodata.wav", bytes(wav.begin(), wav.begin() + 36), "no audio samples"},
		{"tone.wav", wav, "no VZ recording"},
		{"other.cas", cat(bytes(100, 0x00), {0xA5, 'X'}),
		    "no VZ recording (it looks like another machine's tape)"},
		{"empty.cas", {}, "no VZ recording"},
		{"hello.bas", text("10 PRINT \"HELLO\"\n"),
		    "no VZ recording, a text file: vzpack packs a listing into a program file"},
		{"cut.cas", bytes(hi.begin(), hi.begin() + 270),
		    "recording 1 cut: 2 of 3 bytes arrived (-f writes it anyway)"},
		{"nosum.cas", bytes(hi.begin(), hi.begin() + 271),
		    "recording 1 cut before its checksum (-f writes it anyway)"},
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
	    ": No such file or directory\n");
	std::string full = path("full.wav");
	REQUIRE_FULL_DEVICE(full);
	expect_failure(vztape({vz, full}), full + ": write error: No space left on device\n");
	expect_failure(vztape({vz, path("full.wav")}), full +
	    ": write error: No space left on device\n");
	EXPECT_EQ(folder(), (std::vector<std::string>{"full.wav", "hi.vz"}));
	// The description to a full device: standard output named, as
	// vzunpack and vzdisk name it.
	result r = run(VZTAPE_PATH, {"vztape", vz}, full.c_str());
	expect_failure(r, "standard output: write error: No space left on device\n");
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
		expect_failure(r, out + ": write error: " + c.message + "\n");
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

// The time, in seconds, at which byte k of stream s starts in the audio
// the encoder makes of it by default.
double
byte_time(const bytes &s, std::size_t k)
{
	return 0.5 + static_cast<double>(tape_tstates(s.data(), k)) * TAPE_SPEED_DEN /
	    TAPE_SPEED_NUM / VZ200_HZ;
}

// Dropouts the checksum cannot mend, for the stored sum is wrong too: the
// listing places each doubtful byte in the body, the first eight of them,
// and counts the rest.
TEST_F(TapeCli, DoubtfulBytes)
{
	const struct {
		std::vector<std::size_t> drops;
		std::string said;
	} cases[] = {
		{{40, 150}, ", 2 doubtful bytes: body 40, body 150\n"},
		{{10, 20, 30, 40, 50, 60, 70, 80}, ", 8 doubtful bytes: body 10, body 20, "
		    "body 30, body 40, body 50, body 60, body 70, body 80\n"},
		{{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, ", 10 doubtful bytes: body 10, "
		    "body 20, body 30, body 40, body 50, body 60, body 70, body 80 and 2 "
		    "more\n"},
	};
	bytes s = tapeaudio::recording("D", tapeaudio::varied(200));
	std::size_t data = 255 + 5 + 1 + 2 + 4;
	s[data + 200 + 1] ^= 0x40;	// the checksum's high byte
	for (const auto &c : cases) {
		SCOPED_TRACE(c.drops.size());
		tapeaudio::pcm p = tapeaudio::samples(tapeaudio::encode(s));
		for (std::size_t k : c.drops)
			tapeaudio::drop(p, byte_time(s, data + k) + 0.005, 0.004);
		result r = vztape({file("drop.wav", tapeaudio::wav(p))});
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
	}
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

namespace {

// -a writes every recording it may, each to its numbered file, and
// reports each one it does not write and each file it leaves alone.
TEST_F(TapeCli, EachProgram)
{
	bytes bad = tapeaudio::recording("BAD", {4, 5});
	bad[255 + 5 + 1 + 4 + 4] ^= 0x01;	// the first data byte
	bytes two = tapeaudio::recording("TWO", {9, 8}, 0x9000);
	std::string cas = file("three.cas", cat(cat(hi_cas(), bad), two));
	std::string each = path("each.vz");
	std::string refused = cas + ": recording 2 bad checksum: stored 02D1, "
	    "computed 02D2";
	result r = vztape({"-a", cas, each});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, refused + " (-f writes it anyway)\n");
	EXPECT_EQ(contents("each-1.vz"), hi_vz());
	EXPECT_EQ(contents("each-3.vz"), vzbuild::file("TWO", 0x9000, {9, 8}));
	EXPECT_EQ(folder(), (std::vector<std::string>{"each-1.vz", "each-3.vz",
	    "three.cas"}));

	// Again, with -f: what is there stays, and each file left alone is
	// said.
	file("each-1.vz", text("mine"));
	r = vztape({"-a", "-f", cas, each});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, path("each-1.vz") + ": already exists; not overwritten\n" + refused +
	    ", written as read\n" + path("each-3.vz") + ": already exists; not overwritten\n");
	EXPECT_EQ(contents("each-1.vz"), text("mine"));
	EXPECT_EQ(contents("each-2.vz"), vzbuild::file("BAD", 0x7AE9, {5, 5}));

	// A tape of one program is numbered too.
	expect_success(vztape({"-a", file("hi.cas", hi_cas()), path("one.vz")}));
	EXPECT_EQ(contents("one-1.vz"), hi_vz());
}

// A file in which nothing would load is no tape, whatever bytes in it
// look like a leader and a sync run.
TEST_F(TapeCli, NotATape)
{
	bytes odd = tapeaudio::recording("X", {1, 2}, 0x7AE9, 0x02);
	bytes backwards = hi_cas();
	backwards[255 + 5 + 1 + 3 + 2] = 0xE0;	// ends at 7AE0, below 7AE9
	bytes exe = text(read_file("/bin/true"));
	ASSERT_FALSE(exe.empty());
	const struct {
		std::string name;
		bytes content;
	} cases[] = {
		{"true", exe}, {"odd.cas", odd}, {"backwards.cas", backwards},
		{"odd.wav", tapeaudio::encode(odd)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string in = file(c.name, c.content);
		expect_failure(vztape({in}), in + ": no VZ recording\n");
		for (const char *out : {"out.wav", "out.cas", "out.vz"})
			expect_failure(vztape({in, path(out)}), in + ": no VZ recording\n");
	}
	EXPECT_EQ(folder().size(), std::size(cases));
}

// Several files make one tape, in order, and come back from it; -p
// with a .cas or .wav output cuts one recording out.
TEST_F(TapeCli, SeveralInputsOneTape)
{
	bytes two_vz = vzbuild::file("TWO", 0x9000, {9, 8});
	bytes two = tapeaudio::recording("TWO", {9, 8}, 0x9000);
	bytes code = tapeaudio::recording("C", {7}, 0x8000, TAPE_TYPE_CODE);
	std::string a = file("a.vz", hi_vz()), b = file("b.vz", two_vz);
	std::string c = file("c.cas", code);
	expect_success(vztape({a, b, c, path("all.cas")}));
	EXPECT_EQ(contents("all.cas"), cat(cat(hi_cas(), two), code));
	expect_success(vztape({a, b, path("all.wav")}));
	expect_success(vztape({"-a", path("all.wav"), path("back.vz")}));
	EXPECT_EQ(contents("back-1.vz"), hi_vz());
	EXPECT_EQ(contents("back-2.vz"), two_vz);

	// Audio after a byte stream: its recordings follow the stream's, and
	// each is found where it is; a stream after another ends where it
	// does.
	expect_success(vztape({c, path("all.wav"), path("mixed.cas")}));
	EXPECT_EQ(contents("mixed.cas"), cat(code, cat(hi_cas(), two)));
	expect_success(vztape({"-p", "3", c, path("all.wav"), path("mixed.vz")}));
	EXPECT_EQ(contents("mixed.vz"), two_vz);
	expect_success(vztape({"-p", "2", c, c, path("again.cas")}));
	EXPECT_EQ(contents("again.cas"), code);

	std::string all = path("all.cas");
	expect_success(vztape({"-p", "2", all, path("two.cas")}));
	EXPECT_EQ(contents("two.cas"), two);
	expect_success(vztape({"-p", "3", all, path("three.wav")}));
	EXPECT_EQ(contents("three.wav"), tapeaudio::encode(code));
	expect_success(vztape({"-p", "2", a, b, path("two.vz")}));
	EXPECT_EQ(contents("two.vz"), two_vz);

	expect_failure(vztape({"-p", "9", all, path("x.cas")}), all +
	    ": no recording 9: the tape holds 3\n");
	expect_failure(vztape({"-p", "3", a, b, path("x.wav")}),
	    "vztape: no recording 3: the inputs hold 2\n");
	expect_failure(vztape({a, b, path("x.vz")}),
	    "vztape: the inputs hold 2 programs: choose one with -p, or -a for each\n");
	std::string junk = file("junk.cas", bytes(40, 0x01));
	expect_failure(vztape({a, junk, path("x.cas")}), junk + ": no VZ recording\n");
	EXPECT_EQ(folder(), (std::vector<std::string>{"a.vz", "again.cas", "all.cas",
	    "all.wav", "b.vz", "back-1.vz", "back-2.vz", "c.cas", "junk.cas",
	    "mixed.cas", "mixed.vz", "three.wav", "two.cas", "two.vz"}));
}

// "-" is standard output, of the kind -t names: to a pipe, to a file,
// from standard input; -t also names the kind of a name with no
// extension.
TEST_F(TapeCli, StandardOutput)
{
	std::string vz = file("hi.vz", hi_vz()), cas = file("hi.cas", hi_cas());
	std::string fifo = path("pipe");
	int fd = hold_fifo(fifo);
	result r = run(VZTAPE_PATH, {"vztape", "-t", "cas", vz, "-"}, fifo.c_str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(text(fifo_contents(fd)), hi_cas());

	const struct {
		const char *type;
		std::string in;
		bytes out;
	} cases[] = {
		{"wav", vz, tapeaudio::encode(hi_cas())},
		{"vz", cas, hi_vz()},
		{"cas", "-", hi_cas()},
	};
	std::string out = path("out");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.type);
		r = run(VZTAPE_PATH, {"vztape", "-t", c.type, c.in, "-"}, out.c_str(),
		    cas.c_str());
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(contents("out"), c.out);
	}
	expect_success(vztape({"-t", "vz", cas, path("hi.bin")}));
	EXPECT_EQ(contents("hi.bin"), hi_vz());
}

// A binary output is not written to a terminal.
TEST_F(TapeCli, NotToATerminal)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
	    ptsname(master) == nullptr)
		GTEST_SKIP() << "terminal check skipped: no pseudo-terminal";
	std::string tty = ptsname(master);
	std::string vz = file("hi.vz", hi_vz());
	for (const char *type : {"cas", "vz", "wav"}) {
		SCOPED_TRACE(type);
		result r = run(VZTAPE_PATH, {"vztape", "-t", type, vz, "-"}, tty.c_str());
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, "-: is a terminal; binary output is not written to one\n");
	}
	fcntl(master, F_SETFL, O_NONBLOCK);
	char got[16];
	EXPECT_LT(read(master, got, sizeof got), 1) << "the terminal got output";
	close(master);
}

// -f writes what arrived of a recording cut short, with a note; a
// recording with nothing to write is refused even so.
TEST_F(TapeCli, SalvageACutRecording)
{
	bytes hi = hi_cas();
	const struct {
		std::size_t size;
		std::string note;
		bytes body;
	} cases[] = {
		{270, "cut: 2 of 3 bytes arrived, written as far as it arrived", {1, 2}},
		{271, "cut before its checksum, written as far as it arrived", {1, 2, 3}},
		{268, "cut: 0 of 3 bytes arrived", {}},
		{266, "cut before its addresses", {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.size);
		std::remove(path("cut.vz").c_str());
		std::string in = file("cut.cas", bytes(hi.begin(), hi.begin() +
		    static_cast<long>(c.size)));
		result r = vztape({"-f", in, path("cut.vz")});
		EXPECT_EQ(r.err, in + ": recording 1 " + c.note + "\n");
		EXPECT_EQ(r.status, c.body.empty() ? 1 : 0);
		if (!c.body.empty())
			EXPECT_EQ(contents("cut.vz"), vzbuild::file("HI", 0x7AE9, c.body));
		else
			EXPECT_EQ(folder(), std::vector<std::string>{"cut.cas"});
	}

	// Audio that stops inside the data: what was read of it.
	bytes body = tapeaudio::varied(300);
	bytes s = tapeaudio::recording("LONG", body);
	std::size_t data = 255 + 5 + 1 + 4 + 1 + 4;
	tapeaudio::pcm p = tapeaudio::samples(tapeaudio::encode(s));
	p.ch[0].resize(static_cast<std::size_t>(byte_time(s, data + 200) * p.rate));
	std::string in = file("cut.wav", tapeaudio::wav(p));
	result r = vztape({"-f", in, path("long.vz")});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err.rfind(in + ": recording 1 cut: ", 0), 0u) << r.err;
	bytes got = contents("long.vz");
	ASSERT_GT(got.size(), VZF_HEADERSIZE + 190);
	ASSERT_LE(got.size(), VZF_HEADERSIZE + 201);
	EXPECT_EQ(bytes(got.begin(), got.begin() + VZF_HEADERSIZE + 190),
	    cat(vzbuild::header("LONG", 0x7AE9), bytes(body.begin(), body.begin() + 190)));
}

// -n never replaces a named output; without it the output is replaced.
TEST_F(TapeCli, NeverOverwrite)
{
	std::string vz = file("hi.vz", hi_vz()), cas = file("hi.cas", hi_cas());
	const struct {
		std::string in, out;
		bytes made;
	} cases[] = {
		{vz, "old.cas", hi_cas()},
		{vz, "old.wav", tapeaudio::encode(hi_cas())},
		{cas, "old.vz", hi_vz()},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.out);
		std::string out = file(c.out, text("old"));
		expect_failure(vztape({"-n", c.in, out}), out +
		    ": already exists; not overwritten\n");
		EXPECT_EQ(contents(c.out), text("old"));
		expect_success(vztape({c.in, out}));
		EXPECT_EQ(contents(c.out), c.made);
		expect_success(vztape({"-n", c.in, path("new-" + c.out)}));
		EXPECT_EQ(contents("new-" + c.out), c.made);
	}
}

// vztape *.vz with two program files would put the first in the second's
// place: a program file is never replaced from program files alone, while
// a new name is written, and a tape still replaces a program file.
TEST_F(TapeCli, ProgramFilesAloneReplaceNoProgramFile)
{
	std::string vz = file("hi.vz", hi_vz()), cas = file("hi.cas", hi_cas());
	bytes other = hi_vz();
	other[4] = 'X';
	std::string second = file("second.vz", other);
	expect_failure(vztape({vz, second}), second + ": exists, and " + vz +
	    " is a program file, not a tape: not replaced (vztape FILE lists one "
	    "file; cp copies a program file)\n");
	EXPECT_EQ(contents("second.vz"), other);
	expect_success(vztape({vz, path("copy.vz")}));
	EXPECT_EQ(contents("copy.vz"), hi_vz());
	expect_success(vztape({cas, second}));
	EXPECT_EQ(contents("second.vz"), hi_vz());
}

} // namespace

namespace {

// Files of a neighbour's kind are named for what they are, with what to
// do; nothing is written.
TEST_F(TapeCli, NeighbourKinds)
{
	diskbuild::disk d;
	bytes wav = tapeaudio::encode(hi_cas());
	bytes raw(wav.begin() + WAV_HEADERSIZE, wav.end());
	const struct {
		std::string name;
		bytes content;
		std::string message;
	} cases[] = {
		{"game.dsk", diskbuild::image(d), "a disk image, not a tape: vzdisk reads it"},
		{"game.vz", diskbuild::image(d), "a disk image, not a tape: vzdisk reads it"},
		{"game.wav", hi_vz(), "a VZ program file, not a WAV file"},
		{"tape.wav", hi_cas(), "a tape's byte stream (.cas), not a WAV file"},
		{"tape.flac", cat(text("fLaC"), bytes(60, 0)),
		    "FLAC audio: convert it to WAV first"},
		{"tape.aiff", cat(cat(text("FORM"), {0, 0, 0x10, 0}),
		    cat(text("AIFFCOMM"), bytes(60, 0))),
		    "AIFF audio: convert it to WAV first"},
		{"tape.ogg", cat(text("OggS"), bytes(60, 0)), "Ogg audio: convert it to WAV first"},
		{"tape.mp3", cat(text("ID3\x03"), bytes(60, 0)),
		    "MP3 audio: convert it to WAV first"},
		{"tape.raw", raw, "raw PCM audio, with no header: convert it to WAV first"},
		{"tape.pcm", raw, "raw PCM audio, with no header: convert it to WAV first"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string in = file(c.name, c.content);
		expect_failure(vztape({in}), in + ": " + c.message + "\n");
		expect_failure(vztape({in, path("out.cas")}), in + ": " + c.message + "\n");
	}
	ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
	expect_failure(vztape({path("folder")}), path("folder") + ": Is a directory\n");
	expect_failure(vztape({path("folder"), path("out.wav")}), path("folder") +
	    ": Is a directory\n");
	EXPECT_EQ(folder().size(), std::size(cases) + 1);
}

} // namespace

namespace {

// No output is ever one of the inputs, by any name; nothing is written.
TEST_F(TapeCli, NotOverItsInput)
{
	std::string vz = file("hi.vz", hi_vz()), cas = file("hi.cas", hi_cas());
	ASSERT_EQ(symlink(cas.c_str(), path("link.cas").c_str()), 0);
	ASSERT_EQ(link(vz.c_str(), path("also.vz").c_str()), 0);
	std::string one = file("hi-1.vz", hi_vz()), tape = file("tape", hi_cas());
	const struct {
		std::vector<std::string> args;
		std::string out;
	} cases[] = {
		{{cas, cas}, cas},
		{{cas, path("link.cas")}, path("link.cas")},
		{{"-a", one, path("hi.vz")}, one},
		{{vz, path("also.vz")}, path("also.vz")},
		{{"-p", "1", vz, cas, path("also.vz")}, path("also.vz")},
		{{"-t", "wav", tape, tape}, tape},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.out);
		result r = vztape(c.args);
		EXPECT_EQ(r.status, 1);
		if (!c.out.empty()) {
			EXPECT_EQ(r.err, c.out + ": is also an input; not written\n");
		}
		EXPECT_EQ(contents("hi.cas"), hi_cas());
		EXPECT_EQ(contents("hi.vz"), hi_vz());
	}
	EXPECT_EQ(contents("hi-1.vz"), hi_vz());
	EXPECT_EQ(contents("tape"), hi_cas());
	EXPECT_EQ(folder(), (std::vector<std::string>{"also.vz", "hi-1.vz", "hi.cas",
	    "hi.vz", "link.cas", "tape"}));
}

} // namespace
