// End to end, what only the built vzdisk and vztape do: no crash on a
// command line cut short, a write the file size limit stops, inputs at the
// sizes where a buffer ends, listing lines longer than their buffer, long
// folder paths, the current folder, progress on a terminal.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "diskbuild.h"
#include "process_fixture.h"
#include "tapeaudio.h"

namespace {

using vzbuild::cat;

using tapeaudio::pcm;

std::vector<std::string>
lines_of(const std::string &text)
{
	std::vector<std::string> out;
	std::istringstream in(text);
	for (std::string l; std::getline(in, l);)
		out.push_back(l);
	return out;
}

bool
has(const std::string &text, const std::string &part)
{
	return text.find(part) != std::string::npos;
}

// Neither a crash nor a sanitizer's report: one line, status 1.
void
expect_clean_refusal(const result &r)
{
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
	EXPECT_FALSE(has(r.err, "Sanitizer")) << r.err;
}

// The usage, on standard error, status 1, and nothing else.
void
expect_usage(const result &r)
{
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err.substr(0, 7), "Usage: ") << r.err;
	EXPECT_FALSE(has(r.err, "Sanitizer")) << r.err;
}

// The argument vector that runs a tool: itself, or the emulator that runs
// the tools of a cross build, told the tool's invocation name.
std::vector<std::string>
tool_argv(const char *tool_path, const std::vector<std::string> &args)
{
	std::vector<std::string> argv;
#ifdef VZ_TEST_EMULATOR
	std::istringstream emulator(VZ_TEST_EMULATOR);
	for (std::string word; std::getline(emulator, word, '|');)
		argv.push_back(word);
	argv.insert(argv.end(), {"-0", tool_path});
#endif
	argv.push_back(tool_path);
	argv.insert(argv.end(), args.begin(), args.end());
	return argv;
}

class GuardCli : public ProcessTest {
protected:
	result vzdisk(const std::vector<std::string> &args)
	{
		std::vector<std::string> argv{"vzdisk"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(VZDISK_PATH, argv);
	}
	result vztape(const std::vector<std::string> &args)
	{
		std::vector<std::string> argv{"vztape"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(VZTAPE_PATH, argv);
	}
	// A tool run in the folder given, its files limited to limit bytes
	// and SIGXFSZ ignored, as a shell with "trap '' XFSZ; ulimit -f"
	// leaves it; standard output and error as run() takes them.
	result run_in(const std::string &folder_path, rlim_t limit,
	    const char *tool_path, const std::vector<std::string> &args)
	{
		std::vector<std::string> argv = tool_argv(tool_path, args);
		std::vector<char *> a;
		for (std::string &w : argv)
			a.push_back(&w[0]);
		a.push_back(nullptr);
		std::string outp = path("stdout"), errp = path("stderr");
		pid_t pid = fork();
		if (pid == 0) {
			struct rlimit fsize {limit, limit};
			int out = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			int err = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			int null = open("/dev/null", O_RDONLY);
			if (out < 0 || err < 0 || null < 0 || chdir(folder_path.c_str()) != 0)
				_exit(126);
			dup2(null, 0);
			dup2(out, 1);
			dup2(err, 2);
			signal(SIGXFSZ, SIG_IGN);
			setrlimit(RLIMIT_FSIZE, &fsize);
			alarm(CHILD_SECONDS);
			execv(a[0], a.data());
			_exit(127);
		}
		int status = -1;
		EXPECT_GT(pid, 0);
		if (pid > 0)
			waitpid(pid, &status, 0);
		EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
		return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(outp),
		    read_file(errp)};
	}
};

// ---- Crashes and writes out of range

// Each command with nothing after it, or only its option: the usage.
TEST_F(GuardCli, CommandsCutShort)
{
	const std::vector<std::vector<std::string>> cases = {
		{"put"}, {"new"}, {"put", "--replace"}, {"new", "--plain"}, {"del"},
		{"get"}, {"getall"}, {"ren"}, {"dir"}, {"check"}, {"list"}, {},
	};
	for (const auto &args : cases) {
		SCOPED_TRACE(args.empty() ? "(none)" : args[0] + " " +
		    std::to_string(args.size()));
		expect_usage(vzdisk(args));
		EXPECT_EQ(folder(), std::vector<std::string>{});
	}
	// No command at all, in a word of its own.
	expect_clean_refusal(vzdisk({""}));
}

// Audio stopped by the file size limit, with the signal ignored as a shell
// may leave it: the write's own reason, and no file left.
TEST_F(GuardCli, AudioPastTheFileSizeLimit)
{
	file("P.vz", vzbuild::file("HI", 0x7AE9, {1, 2, 3}));
	result r = run_in(dir, 512, VZTAPE_PATH, {"-r", "96000", "P.vz", "o.wav"});
	expect_clean_refusal(r);
	EXPECT_EQ(r.err, "o.wav: write error: File too large\n");
	EXPECT_EQ(folder(), std::vector<std::string>{"P.vz"});
	// Within the limit, the same audio is written.
	r = run_in(dir, CHILD_FILE_LIMIT, VZTAPE_PATH, {"-r", "96000", "P.vz", "o.wav"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(folder(), (std::vector<std::string>{"P.vz", "o.wav"}));
}

// A .cas of exactly the most a tape holds is read; one byte more is
// refused; one just over the first block read is read whole, however it
// arrives, and one of exactly that block too.
TEST_F(GuardCli, CasAtTheSizesWhereReadingChanges)
{
	bytes one = tapeaudio::recording("HI", {1, 2, 3});
	bytes over64k;
	while (over64k.size() <= 65536)
		over64k = cat(over64k, one);
	std::size_t count = over64k.size() / one.size();
	file("over.cas", over64k);
	result r = vztape({path("over.cas")});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(lines_of(r.out).size(), count);
	EXPECT_FALSE(has(r.err, "Success"));

	// The same through a FIFO, in pieces cut around the first block.
	std::thread feeder = feed_fifo(path("fifo"), over64k, {100, 65535, 65537},
	    std::chrono::milliseconds(20));
	result f = vztape({path("fifo")});
	feeder.join();
	EXPECT_EQ(f.out, r.out);
	EXPECT_EQ(f.status, 0) << f.err;

	// Exactly the first block: the read after it finds the end at once.
	bytes block = one;
	block.resize(65536, 0x80);
	file("block.cas", block);
	r = vztape({path("block.cas")});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(lines_of(r.out).size(), 1u);

	bytes most(TAPE_MAX, 0x80);
	file("most.cas", most);
	r = vztape({path("most.cas")});
	EXPECT_EQ(r.err, path("most.cas") + ": no VZ recording\n");
	most.push_back(0x80);
	file("more.cas", most);
	r = vztape({path("more.cas")});
	expect_clean_refusal(r);
	EXPECT_TRUE(has(r.err, path("more.cas") + ": ")) << r.err;
	EXPECT_TRUE(has(r.err, "524288")) << r.err;
	EXPECT_FALSE(has(r.err, "Success"));
}

// Audio after a byte stream: the two may fill the tape to the byte; a
// byte more is refused, in the name of the input that brought it.
TEST_F(GuardCli, AudioAfterAStreamToTheMostATapeHolds)
{
	bytes code = tapeaudio::recording("C", {7}, 0x8000, TAPE_TYPE_CODE);
	bytes wav = tapeaudio::encode(code);
	std::size_t n = tapeaudio::decode(wav).stream.size();
	ASSERT_GT(n, 0u);
	file("c.wav", wav);
	// A recording and its trailer, long enough to leave room for n.
	bytes fill = code;
	fill.resize(TAPE_MAX - n, 0x00);
	file("fill.cas", fill);
	result r = vztape({path("fill.cas"), path("c.wav"), path("out.cas")});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(read_file(path("out.cas")).size(), TAPE_MAX);
	fill.push_back(0x00);
	file("fill.cas", fill);
	r = vztape({path("fill.cas"), path("c.wav"), path("more.cas")});
	expect_clean_refusal(r);
	EXPECT_EQ(r.err, path("c.wav") + ": more than 524288 bytes of recordings\n");
	EXPECT_EQ(folder(), (std::vector<std::string>{"c.wav", "fill.cas", "out.cas"}));
}

// Program files that fill the tape to the byte are all taken; a byte more
// is refused, in the name of the file that brought it, and nothing is
// written.
TEST_F(GuardCli, ProgramFilesToTheMostATapeHolds)
{
	// A recording is its program's bytes and 289 more, with a name of one
	// letter: eight of 60,000 bytes, and the last what room is left.
	const std::size_t big = 60000, head = 289;
	const std::size_t last = TAPE_MAX - 8 * (big + head) - head;
	std::vector<std::string> args;
	for (unsigned i = 0; i < 8; i++) {
		std::string name = "p" + std::to_string(i) + ".vz";
		file(name, vzbuild::file("P", 0x0100, tapeaudio::varied(big, i + 1)));
		args.push_back(path(name));
	}
	file("last.vz", vzbuild::file("P", 0x0100, tapeaudio::varied(last)));
	args.push_back(path("last.vz"));
	args.push_back(path("all.cas"));
	result r = vztape(args);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(read_file(path("all.cas")).size(), TAPE_MAX);
	file("last.vz", vzbuild::file("P", 0x0100, tapeaudio::varied(last + 1)));
	args.back() = path("more.cas");
	r = vztape(args);
	expect_clean_refusal(r);
	EXPECT_EQ(r.err, path("last.vz") + ": more than 524288 bytes of recordings\n");
	EXPECT_NE(access(path("more.cas").c_str(), F_OK), 0);
}

// Audio of more recordings than a tape holds, nearly two hours of it at the
// lowest rate: refused, not cut short where memory ends and the rest
// dropped unsaid.
TEST_F(GuardCli, AudioOfMoreThanATapeHolds)
{
#ifdef VZ_TEST_EMULATOR
	GTEST_SKIP() << "two hours of audio: too long to decode under the emulator";
#endif
	bytes tape;
	for (std::uint32_t i = 0; i < 8; i++)
		tape = cat(tape, tapeaudio::recording("BIG", tapeaudio::varied(65000, i + 1),
		    0x0100));
	tape = cat(tape, tapeaudio::recording("LAST", tapeaudio::varied(3000), 0x8000));
	ASSERT_GT(tape.size(), TAPE_MAX);
	file("long.wav", tapeaudio::encode(tape, tapeaudio::audio(8000, 8)));
	result r = vztape({path("long.wav")});
	expect_clean_refusal(r);
	EXPECT_EQ(r.err, path("long.wav") + ": more than 524288 bytes of recordings\n");
}

// A tape of as many recordings as one run takes, the first and the last
// damaged: each said by its own number.
TEST_F(GuardCli, DamageInAFullTape)
{
	bytes tape;
	for (unsigned i = 0; i < TAPE_RECMAX; i++) {
		bytes rec = tapeaudio::recording("R", {static_cast<unsigned char>(i)},
		    0x8000 + i);
		if (i == 0 || i == TAPE_RECMAX - 1)
			rec[TAPE_LEADER_LEN + TAPE_SYNC_LEN + 1 + 1 + 1 + 4] ^= 0x01;
		tape = cat(tape, rec);
	}
	file("full.cas", tape);
	result r = vztape({path("full.cas"), path("copy.cas")});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, path("full.cas") + ": recording 1 bad checksum: stored "
	    "0101, computed 0102, written as read\n" + path("full.cas") +
	    ": recording 256 bad checksum: stored 02FF, computed 02FE, written "
	    "as read\n");
	EXPECT_EQ(text(read_file(path("copy.cas"))), tape);
}

// Each input is closed once read: more inputs than the files a process
// may hold open at once.
TEST_F(GuardCli, MoreInputsThanOpenFiles)
{
	std::string line = "ulimit -n 20 && exec " + shell_word(VZTAPE_PATH);
	bytes tape;
	for (unsigned i = 0; i < 40; i++) {
		bytes body = {static_cast<unsigned char>(i)};
		std::string name = "p" + std::to_string(i) + ".vz";
		file(name, vzbuild::file("P", 0x8000, body));
		line += " '" + path(name) + "'";
		tape = cat(tape, tapeaudio::recording("P", body, 0x8000));
	}
	line += " '" + path("all.cas") + "'";
	result r = run_host("/bin/sh", {"sh", "-c", line});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(text(read_file(path("all.cas"))), tape);
}

// The last block of samples is read however few frames it holds: a
// capture that ends as soon as its checksum's last bit can be told, its
// last block a single frame.
TEST_F(GuardCli, ALastBlockOfOneFrame)
{
	const std::uint32_t rate = 8000;
	bytes rec = tapeaudio::recording("END", tapeaudio::varied(30, 4), 0x8000);
	rec.erase(rec.begin(), rec.begin() + TAPE_LEADER_LEN - 16);
	rec.resize(rec.size() - TAPE_TRAILER_LEN);
	auto reads = [&rec](const pcm &q) {
		tapeaudio::decoded d = tapeaudio::decode(tapeaudio::wav(q));
		return d.recs.size() == 1 && recording_good(d.recs[0]) && d.stream == rec;
	};
	pcm p = tapeaudio::samples(tapeaudio::encode(rec, tapeaudio::audio(rate)));
	while (!p.ch[0].empty() && p.ch[0].back() == 0)
		p.ch[0].pop_back();
	ASSERT_TRUE(reads(p));
	// Cut to the shortest audio that still reads whole: without its last
	// sample the checksum is lost.
	for (;;) {
		pcm less = p;
		less.ch[0].pop_back();
		if (!reads(less))
			break;
		p = less;
	}
	// Silence before it, so that the last block read holds its last frame
	// alone.
	std::vector<double> &c = p.ch[0];
	c.insert(c.begin(), WAV_FRAMES * 4 + 1 - c.size() % WAV_FRAMES, 0.0);
	ASSERT_EQ(c.size() % WAV_FRAMES, 1u);
	ASSERT_TRUE(reads(p));
	file("end.wav", tapeaudio::wav(p));
	result r = vztape({path("end.wav")});
	EXPECT_EQ(r.status, 0) << r.out;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out.substr(0, 57), "1 \"END\" BASIC 8000-801E 30 bytes "
	    "checksum 02D1 right, at ") << r.out;
}

// A listing line with all its parts: a name of 17 control bytes, each
// shown, in code, on the right channel, a head in doubt, mended, with a
// doubtful byte. Neither a byte past the line's buffer nor a part lost.
TEST_F(GuardCli, ListingLineWithEveryPart)
{
	std::string name(17, '\x01');
	bytes s = tapeaudio::recording(name, tapeaudio::varied(200, 3), 0x7AE9, 0xF1);
	pcm mono = tapeaudio::samples(tapeaudio::encode(s));
	// A dropout in the name, which puts the head in doubt, and a short
	// one in the data that mending takes back.
	double byte = 0.0129;
	tapeaudio::drop(mono, 0.5 + (255 + 5 + 1 + 4) * byte, 0.004);
	tapeaudio::drop(mono, 0.5 + (255 + 5 + 1 + 18 + 4 + 100) * byte + 0.004, 0.002);
	// Ten seconds later, for one more digit in its time.
	mono.ch[0].insert(mono.ch[0].begin(), 10 * mono.rate, 0.0);
	pcm stereo{mono.rate, {std::vector<double>(mono.ch[0].size(), 0.0), mono.ch[0]}};
	tapeaudio::hiss(stereo, 40);
	file("long.wav", tapeaudio::wav(stereo));
	result r = vztape({path("long.wav")});
	EXPECT_EQ(r.status, 1);
	EXPECT_FALSE(has(r.err, "Sanitizer")) << r.err;
	std::vector<std::string> l = lines_of(r.out);
	ASSERT_EQ(l.size(), 1u) << r.out << r.err;
	std::string escaped = "{";
	for (int i = 0; i < 17; i++)
		escaped += "~01";
	escaped += "}";
	EXPECT_EQ(l[0].substr(0, 3 + escaped.size() + 1), "1 \"" + escaped + "\"") << l[0];
	for (const char *part : {" code ", " 7AE9-7BB1 ", ", at 10.50 s", ", right channel",
	    ", mended through the checksum", ", 1 doubtful byte"})
		EXPECT_TRUE(has(l[0], part)) << part << " in " << l[0];
}

// 10 recordings a second apart, then 260 back to back: 256 listed, each
// once, in order; after another input, as many as are left.
TEST_F(GuardCli, MoreRecordingsThanTheListHolds)
{
	const std::uint32_t rate = 11025;
	pcm p{rate, {std::vector<double>(rate / 2, 0.0)}};
	for (unsigned i = 0; i < 270; i++) {
		bytes rec = tapeaudio::recording("R", {static_cast<unsigned char>(i)},
		    0x8000 + i);
		rec.erase(rec.begin(), rec.begin() + 247);
		rec.resize(rec.size() - 18);
		pcm one = tapeaudio::samples(tapeaudio::encode(rec, tapeaudio::audio(rate)));
		std::vector<double> &c = one.ch[0];
		std::size_t from = 0, to = c.size();
		while (from < to && c[from] == 0)
			from++;
		while (to > from && c[to - 1] == 0)
			to--;
		if (i > 0 && i <= 10)
			p.ch[0].insert(p.ch[0].end(), rate, 0.0);
		p.ch[0].insert(p.ch[0].end(), c.begin() + static_cast<long>(from),
		    c.begin() + static_cast<long>(to));
	}
	p.ch[0].insert(p.ch[0].end(), rate / 2, 0.0);
	file("many.wav", tapeaudio::wav(p));
	result r = vztape({path("many.wav")});
	EXPECT_FALSE(has(r.err, "Sanitizer")) << r.err;
	std::vector<std::string> l = lines_of(r.out);
	ASSERT_EQ(l.size(), 256u) << r.err;
	for (unsigned i = 0; i < 256; i++) {
		char want[40];
		std::snprintf(want, sizeof want, "%u \"R\" BASIC %04X-%04X 1 byte ", i + 1,
		    0x8000 + i, 0x8001 + i);
		EXPECT_EQ(l[i].substr(0, std::string(want).size()), want) << l[i];
	}

	// After a .cas of 250 recordings, the capture fills what is left of
	// the list: 6 of its recordings, and no more.
	bytes cas;
	for (unsigned i = 0; i < 250; i++)
		cas = cat(cas, tapeaudio::recording("C", {1}, 0x9000));
	file("many.cas", cas);
	r = vztape({"-a", path("many.cas"), path("many.wav"), path("each.vz")});
	EXPECT_EQ(r.status, 0) << r.err;
	const vzbuild::bytes c250 = vzbuild::file("C", 0x9000, {1}),
	    r251 = vzbuild::file("R", 0x8000, {0}), r256 = vzbuild::file("R", 0x8005, {5});
	EXPECT_EQ(read_file(path("each-250.vz")), std::string(c250.begin(), c250.end()));
	EXPECT_EQ(read_file(path("each-251.vz")), std::string(r251.begin(), r251.end()));
	EXPECT_EQ(read_file(path("each-256.vz")), std::string(r256.begin(), r256.end()));
	EXPECT_NE(access(path("each-257.vz").c_str(), F_OK), 0);
}

// 257 recordings each in a burst of its own, more than a capture holds:
// refused in one line, nothing listed.
TEST_F(GuardCli, MoreBurstsThanACaptureHolds)
{
	const std::uint32_t rate = 11025;
	for (unsigned n : {256u, 257u}) {
		SCOPED_TRACE(n);
		pcm p{rate, {std::vector<double>(rate / 2, 0.0)}};
		for (unsigned i = 0; i < n; i++) {
			bytes rec = tapeaudio::recording("R", {static_cast<unsigned char>(i)},
			    0x8000 + i);
			rec.erase(rec.begin(), rec.begin() + 247);
			rec.resize(rec.size() - 18);
			pcm one = tapeaudio::samples(tapeaudio::encode(rec, tapeaudio::audio(rate)));
			std::vector<double> &c = one.ch[0];
			std::size_t from = 0, to = c.size();
			while (from < to && c[from] == 0)
				from++;
			while (to > from && c[to - 1] == 0)
				to--;
			p.ch[0].insert(p.ch[0].end(), c.begin() + static_cast<long>(from),
			    c.begin() + static_cast<long>(to));
			p.ch[0].insert(p.ch[0].end(), rate / 5, 0.0);
		}
		file("bursts.wav", tapeaudio::wav(p));
		result r = vztape({path("bursts.wav")});
		if (n == 256) {
			EXPECT_EQ(r.status, 0) << r.err;
			EXPECT_EQ(lines_of(r.out).size(), 256u);
		} else {
			expect_clean_refusal(r);
			EXPECT_EQ(r.err, path("bursts.wav") + ": more than 256 recordings\n");
		}
	}
}

// ---- vzdisk on real folders

bytes
hello_disk()
{
	diskbuild::disk d;
	bytes body(300);
	for (std::size_t i = 0; i < body.size(); i++)
		body[i] = static_cast<unsigned char>(i);
	diskbuild::save(d, 'T', "HELLO", 0x7AE9, body);
	return diskbuild::image(d);
}

// A folder of its own whose path is n characters long, made in pieces
// below the test's folder; empty when the system will not have it.
std::string
deep_folder(const std::string &base, std::size_t n)
{
	std::string p = base;
	if (mkdir(p.c_str(), 0700) != 0)
		return "";
	while (p.size() < n) {
		std::size_t left = n - p.size() - 1;
		std::size_t part = left > 200 ? (left - 200 < 2 ? 150 : 200) : left;
		p += "/" + std::string(part, 'd');
		if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
			return "";
	}
	return p;
}

// getall into a folder whose path leaves no room, or just room, for the
// file name HELLO.vz and its temporary name: written whole or refused in
// one line, never under a name cut short.
TEST_F(GuardCli, GetallIntoLongFolderPaths)
{
	std::string image = file("d.dsk", hello_disk());
	for (std::size_t n = 4080; n <= 4095; n++) {
		SCOPED_TRACE(n);
		std::string where = deep_folder(path("deep" + std::to_string(n)), n);
		ASSERT_EQ(where.size(), n);
		result r = vzdisk({"getall", image, where});
		EXPECT_FALSE(has(r.err, "Sanitizer")) << r.err;
		EXPECT_EQ(r.out, "");
		std::vector<std::string> got = folder(where);
		if (r.status == 0) {
			EXPECT_EQ(got, std::vector<std::string>{"HELLO.vz"});
			EXPECT_EQ(r.err, "");
		} else {
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(got, std::vector<std::string>{});
			EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
			EXPECT_TRUE(has(r.err, "File name too long")) << r.err;
			// Named whole, not as far as a buffer held it.
			EXPECT_EQ(r.err.substr(0, where.size() + 11), where + "/HELLO.vz: ")
			    << r.err.substr(where.size());
		}
		// Past 4,087 characters the name cannot be held.
		if (n + 1 + 8 > 4095) {
			EXPECT_EQ(r.status, 1);
		}
	}
}

// getall without a folder writes into the current one.
TEST_F(GuardCli, GetallIntoTheCurrentFolder)
{
	file("d.dsk", hello_disk());
	ASSERT_EQ(mkdir(path("here").c_str(), 0700), 0);
	result r = run_in(path("here"), CHILD_FILE_LIMIT, VZDISK_PATH,
	    {"getall", "../d.dsk"});
	expect_success(r);
	EXPECT_EQ(folder(path("here")), std::vector<std::string>{"HELLO.vz"});
	EXPECT_EQ(read_file(path("here/HELLO.vz")).size(), 24u + 300u);
}

// The note that a name was cut: for 9 bytes, never for 8.
TEST_F(GuardCli, NameCutNoteOnlyPastEightBytes)
{
	std::string vz = file("p.vz", vzbuild::file("X", 0x7AE9, {1, 2, 3}));
	std::string image = file("d.dsk", hello_disk());
	const struct {
		std::vector<std::string> args;
		bool note;
	} cases[] = {
		{{"put", "-N", "EIGHTCHR", image, vz}, false},
		{{"put", "-N", "NINECHARS", image, vz}, true},
		{{"get", image, "EIGHTCHR", path("g.vz")}, false},
		{{"ren", image, "EIGHTCHR", "ABCDEFGH"}, false},
		{{"ren", image, "ABCDEFGH", "RENAMED12"}, true},
		{{"del", image, "RENAMED1"}, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args[0] + " " + c.args[2]);
		result r = vzdisk(c.args);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(has(r.err, "cut to 8"), c.note) << r.err;
	}
}

// del tells where a chain it could not follow to its end stopped, at the
// sector that cannot be read; a link out of the data tracks is no such
// sector and gets no such note.
TEST_F(GuardCli, DelOnABrokenChain)
{
	diskbuild::disk d;
	bytes body(600, 7);
	diskbuild::save(d, 'T', "LONG", 0x7AE9, body);
	bytes unreadable = diskbuild::image(d);
	unreadable[diskbuild::id_at(diskbuild::layout::padded, 1, 6) + 60] ^= 1;
	diskbuild::disk out = d;
	out.data[1][2][126] = 40;
	out.data[1][2][127] = 15;
	file("bad.dsk", unreadable);
	file("out.dsk", diskbuild::image(out));
	result r = vzdisk({"del", path("bad.dsk"), "LONG"});
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(has(r.err, "track 1 sector 2")) << r.err;
	r = vzdisk({"del", path("out.dsk"), "LONG"});
	EXPECT_EQ(r.status, 0);
	EXPECT_FALSE(has(r.err, "cannot be read")) << r.err;
	EXPECT_FALSE(has(r.err, "track 40")) << r.err;
}

// ---- Progress on a terminal

// vztape run with standard error on a terminal of the test's own; what
// the terminal showed.
std::string
on_terminal(const std::string &wav, int &status)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
		return "no terminal";
	std::string slave = ptsname(master);
	pid_t pid = fork();
	if (pid == 0) {
		setsid();
		int s = open(slave.c_str(), O_RDWR);
		int null = open("/dev/null", O_RDWR);
		dup2(null, 0);
		dup2(null, 1);
		dup2(s, 2);
		execl(VZTAPE_PATH, "vztape", wav.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	std::string shown;
	char buf[256];
	for (;;) {
		ssize_t n = read(master, buf, sizeof buf);
		if (n <= 0)
			break;
		shown.append(buf, static_cast<std::size_t>(n));
	}
	waitpid(pid, &status, 0);
	close(master);
	return shown;
}

TEST_F(GuardCli, ProgressOnATerminalOnly)
{
#ifdef VZ_TEST_EMULATOR
	GTEST_SKIP() << "the terminal's child runs the tool itself, not under the emulator";
#endif
	const std::uint32_t rate = 8000;
	bytes rec = tapeaudio::recording("HI", {1, 2, 3});
	pcm one = tapeaudio::samples(tapeaudio::encode(rec, tapeaudio::audio(rate, 8)));
	const struct {
		double seconds;
		std::vector<std::string> marks;
	} cases[] = {
		{27, {}},
		{34, {"30 s"}},
		{69, {"30 s", "60 s"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.seconds);
		pcm p = one;
		p.ch[0].resize(static_cast<std::size_t>(c.seconds * rate), 0.0);
		tapeaudio::wavform w;
		w.bits = 8;
		std::string wav = file("t.wav", tapeaudio::wav(p, w));
		int status = -1;
		std::string shown = on_terminal(wav, status);
		if (shown == "no terminal")
			GTEST_SKIP() << "no pseudo-terminal to be had";
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
		for (const std::string &m : c.marks)
			EXPECT_TRUE(has(shown, m)) << shown;
		if (c.marks.empty()) {
			EXPECT_EQ(shown, "");
		} else {
			EXPECT_EQ(shown.back(), '\n') << shown;
		}
		EXPECT_FALSE(has(shown, std::to_string(static_cast<int>(c.seconds) / 30 * 30 + 30) + " s"));
		// Not a terminal: nothing.
		result r = vztape({wav});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
	}
}

} // namespace

namespace {

// ---- Where recordings are placed

// The samples of a recording's audio without the encoder's silence.
std::vector<double>
sounding(const bytes &rec, std::uint32_t rate)
{
	pcm p = tapeaudio::samples(tapeaudio::encode(rec, tapeaudio::audio(rate)));
	std::vector<double> &c = p.ch[0];
	std::size_t from = 0, to = c.size();
	while (from < to && c[from] == 0)
		from++;
	while (to > from && c[to - 1] == 0)
		to--;
	return std::vector<double>(c.begin() + static_cast<long>(from),
	    c.begin() + static_cast<long>(to));
}

// The "at N s" of each line of a listing.
std::vector<double>
times_listed(const std::string &out)
{
	std::vector<double> at;
	for (const std::string &l : lines_of(out)) {
		std::size_t p = l.find(", at ");
		at.push_back(p == std::string::npos ? -1 : std::atof(l.c_str() + p + 5));
	}
	return at;
}

// Recordings that share a burst, played back to back with no silence
// between them, are each listed at the time it starts, to the hundredth of
// a second: two whose second of silence was cut out, three in one burst,
// and 150; and three in a burst that follows another, a second after it.
TEST_F(GuardCli, RecordingsSharingABurstAtTheirOwnTimes)
{
	const std::uint32_t rate = 22050;
	const struct {
		std::size_t n;
		bool after_one;
	} cases[] = {{2, false}, {3, false}, {150, false}, {3, true}};
	for (const auto &c : cases) {
		std::size_t n = c.n;
		SCOPED_TRACE(n);
		SCOPED_TRACE(c.after_one);
		pcm p{rate, {std::vector<double>(rate / 2, 0.0)}};
		std::vector<double> starts;
		if (c.after_one) {
			starts.push_back(0.5);
			std::vector<double> s = sounding(tapeaudio::recording("ALONE",
			    tapeaudio::varied(40)), rate);
			p.ch[0].insert(p.ch[0].end(), s.begin(), s.end());
			p.ch[0].insert(p.ch[0].end(), rate, 0.0);
		}
		for (std::size_t i = 0; i < n; i++) {
			bytes rec = tapeaudio::recording("R" + std::to_string(i),
			    tapeaudio::varied(20 + i % 7, static_cast<std::uint32_t>(i)),
			    0x8000);
			if (n > 3)
				rec.erase(rec.begin(), rec.begin() + 240);
			starts.push_back(static_cast<double>(p.ch[0].size()) / rate);
			std::vector<double> s = sounding(rec, rate);
			p.ch[0].insert(p.ch[0].end(), s.begin(), s.end());
		}
		p.ch[0].insert(p.ch[0].end(), rate / 2, 0.0);
		tapeaudio::hiss(p, 30);
		file("burst.wav", tapeaudio::wav(p));
		result r = vztape({path("burst.wav")});
		EXPECT_EQ(r.status, 0) << r.err;
		std::vector<double> at = times_listed(r.out);
		ASSERT_EQ(at.size(), starts.size()) << r.out;
		for (std::size_t i = 0; i < starts.size(); i++)
			EXPECT_NEAR(at[i], starts[i], 0.0101) << i;
	}
}

} // namespace

namespace {

// What get and unpack refuse: an entry whose end equals its start, and a
// program longer than the exact listing takes. One line each, nothing
// written.
TEST_F(GuardCli, GetAndUnpackRefusals)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "EMPTY", 0x7AE9, bytes(10, 1));
	d.entry(0)[14] = 0xE9;
	d.entry(0)[15] = 0x7A;
	diskbuild::save(d, 'B', "HUGE", 0x1000, bytes(45000, 0x3E));
	std::string image = file("d.dsk", diskbuild::image(d));
	result r = vzdisk({"get", image, "EMPTY", path("e.vz")});
	expect_clean_refusal(r);
	EXPECT_TRUE(has(r.err, "EMPTY")) << r.err;
	r = vzdisk({"unpack", image, "HUGE"});
	expect_clean_refusal(r);
	EXPECT_TRUE(has(r.err, "40000")) << r.err;
	// Taken off whole, all the same.
	r = vzdisk({"get", image, "HUGE", path("h.vz")});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(read_file(path("h.vz")).size(), 24u + 45000u);
	EXPECT_EQ(folder(), (std::vector<std::string>{"d.dsk", "h.vz"}));
}

} // namespace

namespace {

// ---- vztape's command line and listing

bytes
hi_vz()
{
	return vzbuild::file("HI", 0x7AE9, {1, 2, 3});
}

// Options and names as given: what is taken and what is refused.
TEST_F(GuardCli, TapeCommandLine)
{
	file("in.vz", hi_vz());
	file("prog_vz", hi_vz());
	file("three.vz", {'V', 'Z', 'F'});
	file("four.vz", {'V', 'Z', 'F', '0'});
	const std::string listed = vztape({path("in.vz")}).out;
	ASSERT_TRUE(has(listed, "\"HI\"")) << listed;
	const struct {
		std::vector<std::string> args;
		int status;
		const char *err;	// a part of standard error
	} cases[] = {
		{{"-p", "1x", path("in.vz"), path("o.vz")}, 1, "-p 1x"},
		{{"-p", "0", path("in.vz"), path("o.vz")}, 1, "-p 0"},
		{{"-p", "1", path("in.vz"), path("p1.vz")}, 0, ""},
		{{"-b", "16", path("in.vz"), path("b16.wav")}, 0, ""},
		{{"-b", "12", path("in.vz"), path("b12.wav")}, 1, "-b 12"},
		{{"--", path("in.vz")}, 0, ""},
		{{path("in.vz"), path("outxcas")}, 1, "outxcas"},
		{{path("in.vz"), path("O.WAV")}, 0, ""},
		{{path("in.vz"), path("O.CAS")}, 0, ""},
		{{path("prog_vz")}, 0, ""},
		{{path("three.vz")}, 1, "too short"},
		{{path("four.vz")}, 1, "too short"},
		{{path("in.vz"), path("missing/o.wav")}, 1, "missing/o.wav"},
	};
	for (const auto &c : cases) {
		std::string words;
		for (const std::string &w : c.args)
			words += " " + w;
		SCOPED_TRACE(words);
		result r = vztape(c.args);
		EXPECT_EQ(r.status, c.status) << r.err;
		if (c.status == 0) {
			EXPECT_EQ(r.err, "");
		} else {
			EXPECT_EQ(r.out, "");
			EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
			EXPECT_TRUE(has(r.err, c.err)) << r.err;
		}
	}
	EXPECT_EQ(vztape({"--", path("in.vz")}).out, listed);
	EXPECT_EQ(vztape({path("prog_vz")}).out, listed);
	EXPECT_EQ(read_file(path("O.CAS")).size(), tapeaudio::recording("HI", {1, 2, 3}).size());
	EXPECT_EQ(read_file(path("O.WAV")).substr(0, 4), "RIFF");
	std::vector<std::string> names = folder();
	EXPECT_EQ(std::count(names.begin(), names.end(), "outxcas"), 0);
	// The usage names the tool as it was invoked.
	result r = run(VZTAPE_PATH, {"/some/where/tapetool", "-p", "1x", path("in.vz")});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(has(r.err, "/some/where/tapetool")) << r.err;
	r = run(VZTAPE_PATH, {"/some/where/tapetool"});
	expect_usage(r);
	EXPECT_EQ(r.err.substr(0, 28), "Usage: /some/where/tapetool ") << r.err;
	for (const std::string &l : lines_of(r.err))
		EXPECT_TRUE(has(l, "/some/where/tapetool ")) << l;
}

// A tape of two programs: -a writes each, a recording whose end is below
// its start is refused by name.
TEST_F(GuardCli, TapeToProgramFiles)
{
	bytes two = cat(tapeaudio::recording("ONE", {1, 2, 3}),
	    tapeaudio::recording("TWO", {4, 5}, 0x9000, 0xF1));
	file("two.cas", two);
	result r = vztape({"-a", path("two.cas"), path("game.vz")});
	expect_success(r);
	std::vector<std::string> names = folder();
	EXPECT_EQ(std::count(names.begin(), names.end(), "game-1.vz"), 1);
	EXPECT_EQ(std::count(names.begin(), names.end(), "game-2.vz"), 1);
	EXPECT_EQ(read_file(path("game-2.vz")).size(), 24u + 2u);

	bytes back = tapeaudio::recording("BACK", {1, 2, 3}, 0x9000);
	std::size_t end_at = TAPE_LEADER_LEN + TAPE_SYNC_LEN + 1 + 4 + 1 + 2;
	back[end_at] = 0x00;
	back[end_at + 1] = 0x80;
	// Alone, nothing on the tape would load: it is no tape.
	file("back.cas", back);
	r = vztape({path("back.cas")});
	expect_clean_refusal(r);
	EXPECT_TRUE(has(r.err, "no VZ recording")) << r.err;
	// With a good one after it, both are listed and it is named.
	file("both.cas", cat(back, tapeaudio::recording("GOOD", {1})));
	r = vztape({path("both.cas")});
	EXPECT_EQ(r.status, 1);
	ASSERT_EQ(lines_of(r.out).size(), 2u) << r.out;
	EXPECT_TRUE(has(lines_of(r.out)[0], "9000-8000")) << r.out;
	r = vztape({"-p", "1", path("both.cas"), path("back.vz")});
	expect_clean_refusal(r);
	EXPECT_TRUE(has(r.err, "recording 1")) << r.err;
	EXPECT_TRUE(has(r.err, "below its start")) << r.err;
}

// The listing's texts, each where it belongs.
TEST_F(GuardCli, TapeListingTexts)
{
	// A type CLOAD passes over, a control byte in the name.
	file("f2.cas", cat(tapeaudio::recording("A\x1F", {1}, 0x7AE9, 0xF2),
	    tapeaudio::recording("HI", {1, 2, 3})));
	result r = vztape({path("f2.cas")});
	EXPECT_TRUE(has(r.out, "1 \"A{~1F}\" type F2 ")) << r.out;

	// Cut in its name.
	bytes s = tapeaudio::recording("LONGNAME", {1, 2});
	file("cut.cas", bytes(s.begin(), s.begin() + TAPE_LEADER_LEN + TAPE_SYNC_LEN + 4));
	r = vztape({path("cut.cas")});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(has(r.out, "cut before its addresses")) << r.out;

	// CSAVE's own timing reads as the machine's speed, with no "-0.0%".
	file("hi.vz", hi_vz());
	ASSERT_EQ(vztape({"-e", path("hi.vz"), path("e.wav")}).status, 0);
	r = vztape({path("e.wav")});
	EXPECT_TRUE(has(r.out, "speed +0.0%")) << r.out;
	ASSERT_EQ(vztape({path("hi.vz"), path("d.wav")}).status, 0);
	r = vztape({path("d.wav")});
	EXPECT_TRUE(has(r.out, "speed +8.0%")) << r.out;

	// Speeds to the tenth of a percent, rounded to the nearest: played
	// 1.7% and 3.3% fast and 2.7% slow against CSAVE's timing, as read
	// (a hair off) they would come out a tenth off if cut short.
	pcm exact = tapeaudio::samples(tapeaudio::encode(tapeaudio::recording("HI", {1, 2, 3}),
	    tapeaudio::audio(44100, 16, VZ200_HZ, true)));
	for (const auto &c : {std::make_pair(1.017, "+1.7%"), std::make_pair(0.973, "-2.7%"),
	    std::make_pair(1.033, "+3.3%")}) {
		SCOPED_TRACE(c.second);
		pcm q = tapeaudio::play(exact, c.first, 44100);
		file("s.wav", tapeaudio::wav(q));
		r = vztape({path("s.wav")});
		EXPECT_TRUE(has(r.out, std::string("speed ") + c.second)) << r.out;
	}
	// Far from CSAVE's speed a tenth of a percent hangs on every
	// thousandth: audio read as 15.057% fast is +15.1%.
	bytes fast = tapeaudio::encode(tapeaudio::recording("HI", {1, 2, 3}),
	    tapeaudio::audio(44100, 16, 4118550, true));
	tapeaudio::decoded d = tapeaudio::decode(fast);
	ASSERT_EQ(d.bursts.size(), 1u);
	ASSERT_GT(d.bursts[0].speed, 1.15055);
	ASSERT_LT(d.bursts[0].speed, 1.15060);
	file("fast.wav", fast);
	r = vztape({path("fast.wav")});
	EXPECT_TRUE(has(r.out, "speed +15.1%")) << r.out;

	// A head the checksum cannot vouch for: written to a .vz only with -f,
	// the refusal naming the recording.
	pcm odd = tapeaudio::samples(tapeaudio::encode(tapeaudio::recording("BAD\x01", {1, 2, 3})));
	file("odd.wav", tapeaudio::wav(odd));
	r = vztape({path("odd.wav"), path("odd.vz")});
	expect_clean_refusal(r);
	EXPECT_TRUE(has(r.err, "recording 1")) << r.err;
	EXPECT_TRUE(has(r.err, "-f")) << r.err;
	EXPECT_EQ(vztape({"-f", path("odd.wav"), path("odd.vz")}).status, 0);

	// Mended through the checksum: said so.
	bytes m = tapeaudio::recording("MEND", tapeaudio::varied(300, 3));
	pcm q = tapeaudio::samples(tapeaudio::encode(m));
	tapeaudio::drop(q, 0.5 + (255 + 5 + 1 + 5 + 4 + 150) * 0.0129 + 0.004, 0.006);
	tapeaudio::hiss(q, 30);
	file("m.wav", tapeaudio::wav(q));
	r = vztape({path("m.wav")});
	EXPECT_EQ(r.status, 0) << r.out;
	EXPECT_TRUE(has(r.out, "mended through the checksum")) << r.out;
}

} // namespace

namespace {

// vztape P.vz P.wav gives the very bytes the encoder's table in
// tape_guard_test.cpp holds for its default audio ("default").
TEST_F(GuardCli, AudioWrittenAsTheEncodersTableSays)
{
	bytes body = tapeaudio::varied(300, 5);
	file("P.vz", vzbuild::file("GUARD", 0x7AE9, body));
	result r = vztape({path("P.vz"), path("P.wav")});
	expect_success(r);
	std::string w = read_file(path("P.wav"));
	std::uint64_t h = 14695981039346656037u;
	for (char c : w) {
		h ^= static_cast<unsigned char>(c);
		h *= 1099511628211u;
	}
	EXPECT_EQ(w.size(), 759386u);
	EXPECT_EQ(h, 0xA91877C4E7D150A1u);
}

} // namespace
