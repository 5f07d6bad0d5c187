// The Windows build of vzlister, run under Wine.
#include "process_fixture.h"
#include "tapeaudio.h"

namespace {

// The Windows build under Wine: the file is read as raw bytes, and the
// listing goes to a text-mode stream, which ends lines with CR LF.
#ifdef VZLISTER_EXE

std::string
crlf(const std::string &text)
{
	std::string out;
	for (char c : text) {
		if (c == '\n')
			out += '\r';
		out += c;
	}
	return out;
}

class Windows : public ProcessTest {
protected:
	static void SetUpTestSuite()
	{
		setenv("WINEPREFIX", WINEPREFIX_DIR, 1);
		setenv("WINEDEBUG", "-all", 1);
		// The first run sets up the Wine prefix and talks about it.
		std::string first = "'" WINE_PATH "' '" VZLISTER_EXE "' >/dev/null 2>&1";
		ASSERT_NE(std::system(first.c_str()), -1);
	}

	result vzlister_exe(const std::vector<std::string> &args)
	{
		return wine(VZLISTER_EXE, args);
	}

	result vzpack_exe(const std::vector<std::string> &args,
	    const char *stdin_path = nullptr)
	{
		return wine(VZPACK_EXE, args, stdin_path);
	}

	result vzunpack_exe(const std::vector<std::string> &args)
	{
		return wine(VZUNPACK_EXE, args);
	}

	result vzdisk_exe(const std::vector<std::string> &args)
	{
		return wine(VZDISK_EXE, args);
	}

	result vztape_exe(const std::vector<std::string> &args,
	    const char *stdin_path = nullptr)
	{
		return wine(VZTAPE_EXE, args, stdin_path);
	}

	result vzasm_exe(const std::vector<std::string> &args,
	    const char *stdin_path = nullptr)
	{
		return wine(VZASM_EXE, args, stdin_path);
	}

	result vzdis_exe(const std::vector<std::string> &args)
	{
		return wine(VZDIS_EXE, args);
	}

private:
	result wine(const char *exe, const std::vector<std::string> &args,
	    const char *stdin_path = nullptr)
	{
		std::vector<std::string> argv = {"wine", exe};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(WINE_PATH, argv, nullptr, stdin_path);
	}
};

TEST_F(Windows, ListsTheExample)
{
	result r = vzlister_exe({EXAMPLES_DIR "/numhunt.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, crlf(read_file(EXAMPLES_DIR "/numhunt.lst")));
}

TEST_F(Windows, ReadsCrLfAndCtrlZAsBodyBytes)
{
	bytes body = vzbuild::body(0x7AE9, {{10, {'A', 0x0D, 0x0A, 0x1A, 'B'}},
	    {20, {0x1A}}, {30, {0x0A, 0x0D}}, {40, {'"', 0xDA, 0x1A, 0xE1, '"'}}});
	bytes content = vzbuild::file("RAW", 0x7AE9, body);
	content.push_back(0x1A);
	content.push_back(0x0D);
	content.push_back(0x0A);
	result r = vzlister_exe({file("raw.vz", content)});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, crlf("REM \"RAW\" START 7AE9 LEN 0026\n"
	    "10 A\r\n\x1A" "B\n20 \x1A\n30 \n\r\n40 \"Z\x1A!\"\n"
	    "REM plus 3 bytes of trailing data\n"));
}

TEST_F(Windows, BodyOver40000BytesIsCut)
{
	bytes body = {0, 0};
	body.resize(40100, 0x1A);
	result r = vzlister_exe({file("long.vz", vzbuild::file("LONG", 0x7AE9, body))});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, crlf("REM \"LONG\" START 7AE9 LEN 9C40\n"
	    "REM plus 39998 bytes of trailing data\n"));
}

TEST_F(Windows, RefusedFiles)
{
	struct {
		std::string name;
		bytes content;
		std::string message;
	} cases[] = {
		{"short.vz", bytes(23, 'V'), "short.vz: too short\n"},
		{"foreign.vz", bytes(30, 'x'), "foreign.vz: not a VZ file\n"},
		{"header.vz", vzbuild::header("X", 0), "read data: No data available\n"},
	};
	// Relative names, so that the messages read the same on both sides.
	ASSERT_EQ(chdir(dir.c_str()), 0);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		file(c.name, c.content);
		result r = vzlister_exe({c.name});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, crlf(c.message));
	}
	result missing = vzlister_exe({"missing.vz"});
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(missing.err, crlf("missing.vz: No such file or directory\n"));
	result usage = vzlister_exe({});
	EXPECT_EQ(usage.status, 1);
	EXPECT_EQ(usage.out, "");
	EXPECT_EQ(usage.err.rfind("Usage: ", 0), 0u) << usage.err;
	EXPECT_EQ(chdir("/"), 0);
}

// vzpack takes CR LF and LF alike, writes binary bytes, and replaces an
// existing file.
TEST_F(Windows, PacksTheExample)
{
	ASSERT_EQ(chdir(dir.c_str()), 0);
	std::string bas = read_file(EXAMPLES_DIR "/numhunt.bas");
	file("numhunt.bas", bytes(bas.begin(), bas.end()));
	std::string crlf_bas = crlf(bas);
	file("crlf.bas", bytes(crlf_bas.begin(), crlf_bas.end()));
	file("numhunt.vz", {'o', 'l', 'd'});

	const std::string expected = read_file(EXAMPLES_DIR "/numhunt.vz");
	result r = vzpack_exe({"numhunt.bas", "numhunt.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(read_file(path("numhunt.vz")), expected);

	r = vzpack_exe({"crlf.bas", "again.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(read_file(path("again.vz")), expected);

	r = vzpack_exe({"-", "stdin.vz"}, path("crlf.bas").c_str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(read_file(path("stdin.vz")), expected);

	r = vzpack_exe({"missing.bas", "x.vz"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, crlf("missing.bas: No such file or directory\n"));
	file("bad.bas", {'1', '0', ' ', '"', '{', 'a', '}', '\n'});
	r = vzpack_exe({"bad.bas", "numhunt.vz"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, crlf("bad.bas:1: no inverse form of 'a'\n"));
	EXPECT_EQ(read_file(path("numhunt.vz")), expected);
	EXPECT_EQ(chdir("/"), 0);
}

// The exact listing has LF line ends on Windows too, and vzpack.exe packs
// it back into the same file; a file it cannot write back is refused.
TEST_F(Windows, UnpacksTheExample)
{
	ASSERT_EQ(chdir(dir.c_str()), 0);
	const std::string vz = read_file(EXAMPLES_DIR "/numhunt.vz");
	file("numhunt.vz", bytes(vz.begin(), vz.end()));
	result r = vzunpack_exe({"numhunt.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, read_file(EXAMPLES_DIR "/numhunt.exact"));
	file("numhunt.bas", bytes(r.out.begin(), r.out.end()));
	r = vzpack_exe({"numhunt.bas", "again.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(read_file(path("again.vz")), vz);

	file("high.vz", vzbuild::file("HIGH", 0xFFFF, {0, 0}));
	r = vzunpack_exe({"high.vz"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, crlf("high.vz: body runs past FFFF\n"));
	EXPECT_EQ(chdir("/"), 0);
}

// vzdisk makes an image, saves a program on it and takes it back byte for
// byte, lists the directory with the system's line ends, and gives the
// programs file names Windows can hold.
TEST_F(Windows, DiskRoundTrip)
{
	ASSERT_EQ(chdir(dir.c_str()), 0);
	const std::string vz = read_file(EXAMPLES_DIR "/numhunt.vz");
	file("numhunt.vz", bytes(vz.begin(), vz.end()));
	bytes code = vzbuild::file("CON", 0x7AE9, {0x0D, 0x0A, 0x1A, 0, 0});
	// Not con.vz: on Windows that name is the console, whatever follows.
	file("c.vz", code);
	result r = vzdisk_exe({"new", "a.dsk"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	r = vzdisk_exe({"put", "-N", "NUM/HUNT", "a.dsk", "numhunt.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	r = vzdisk_exe({"put", "a.dsk", "c.vz"});
	EXPECT_EQ(r.status, 0);
	r = vzdisk_exe({"dir", "a.dsk"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, crlf("T:NUM/HUNT 7AE9-7D55    620    5\n"
	    "T:CON      7AE9-7AEE      5    1\n2 files, 618 sectors free\n"));
	r = vzdisk_exe({"get", "a.dsk", "NUM/HUNT", "back.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(read_file(path("back.vz")),
	    read_file(path("numhunt.vz")).replace(4, 17, std::string("NUM/HUNT") +
	    std::string(9, '\0')));
	r = vzdisk_exe({"get", "a.dsk", "CON", "-"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(bytes(r.out.begin(), r.out.end()), code);
	ASSERT_EQ(mkdir(path("all").c_str(), 0777), 0);
	r = vzdisk_exe({"getall", "a.dsk", "all"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(read_file(path("all/CON_.vz")), read_file(path("c.vz")));
	EXPECT_EQ(read_file(path("all/NUM_HUNT.vz")), read_file(path("back.vz")));
	// A folder getall makes itself, and a pattern's files into it.
	r = vzdisk_exe({"getall", "a.dsk", "made"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(read_file(path("made/CON_.vz")), read_file(path("c.vz")));
	r = vzdisk_exe({"get", "a.dsk", "NUM*", "picked"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(read_file(path("picked/NUM_HUNT.vz")), read_file(path("back.vz")));
	r = vzdisk_exe({"put", "a.dsk", "c.vz"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, crlf("a.dsk: \"CON\": FILE ALREADY EXISTS; put --replace replaces it\n"));
	// vzlister's listing ends its lines as the system does; the exact
	// listing and the disassembly in LF alone, as vzunpack and vzdis
	// write them.
	const struct {
		const char *command;
		bool crlf;
	} listings[] = {{"list", true}, {"unpack", false}, {"dis", false}};
	for (const auto &l : listings) {
		SCOPED_TRACE(l.command);
		r = vzdisk_exe({l.command, "a.dsk", "NUM/HUNT"});
		EXPECT_EQ(r.status, 0);
		std::string lf = r.out;
		lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
		EXPECT_NE(lf.find('\n'), std::string::npos);
		EXPECT_EQ(r.out, l.crlf ? crlf(lf) : lf);
	}
}

// vztape.exe writes the same bytes as the native build's core, in every
// .cas and .wav, and reads audio back the same, from a file and from
// standard input in binary mode.
TEST_F(Windows, Tapes)
{
	ASSERT_EQ(chdir(dir.c_str()), 0);
	tapeaudio::bytes body = tapeaudio::varied(400);
	tapeaudio::bytes cas = tapeaudio::recording("WINE", body);
	file("wine.vz", vzbuild::file("WINE", 0x7AE9, body));
	result r = vztape_exe({"wine.vz", "wine.cas"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(read_file(path("wine.cas")), std::string(cas.begin(), cas.end()));
	const struct {
		std::vector<std::string> options;
		tape_audio audio;
	} runs[] = {
		{{}, tapeaudio::audio()},
		{{"-r", "8000", "-b", "8", "-m", "vz300", "-e"},
		    tapeaudio::audio(8000, 8, VZ300_HZ, true)},
	};
	for (const auto &run : runs) {
		std::vector<std::string> args = run.options;
		args.insert(args.end(), {"wine.cas", "wine.wav"});
		r = vztape_exe(args);
		EXPECT_EQ(r.status, 0);
		tapeaudio::bytes want = tapeaudio::encode(cas, run.audio);
		EXPECT_EQ(read_file(path("wine.wav")), std::string(want.begin(), want.end()));
	}

	tapeaudio::pcm p = tapeaudio::play(tapeaudio::samples(tapeaudio::encode(cas)),
	    0.96, 22050, 0.01);
	tapeaudio::scale(p, -0.4, 0.05);
	tapeaudio::hiss(p, 15);
	file("capture.wav", tapeaudio::wav(p));
	r = vztape_exe({"-", "back.cas"}, path("capture.wav").c_str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(read_file(path("back.cas")), std::string(cas.begin(), cas.end()));
	tape_recording rec;
	ASSERT_EQ(tape_parse(cas.data(), cas.size(), &rec, 1), 1u);
	char line[80];
	std::snprintf(line, sizeof line, "1 \"WINE\" BASIC 7AE9-7C79 400 bytes "
	    "checksum %04X right\n", rec.stored);
	r = vztape_exe({"wine.cas"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, crlf(line));
	r = vztape_exe({"capture.wav", "wine.txt"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, crlf("wine.txt: not a .vz, .cas or .wav name (-t names the kind)\n"));
	EXPECT_EQ(chdir("/"), 0);
}

// vzasm.exe reads a source with CR LF line ends and writes the file, to a
// name and to standard output in binary mode: the LF and the Ctrl-Z in the
// body come out as single bytes.
TEST_F(Windows, Assembles)
{
	ASSERT_EQ(chdir(dir.c_str()), 0);
	std::string src = crlf("; name: \"T\"\n\torg 7000h\n\tld a,0Ah\t; LF\n"
	    "\tdb 1Ah,0Dh,0Ah\n\tret\n");
	file("t.asm", vzbuild::bytes(src.begin(), src.end()));
	vzbuild::bytes want = vzbuild::header("T", 0x7000, 0xF1);
	const vzbuild::bytes body = {0x3E, 0x0A, 0x1A, 0x0D, 0x0A, 0xC9};
	want.insert(want.end(), body.begin(), body.end());
	result r = vzasm_exe({"t.asm", "t.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(read_file(path("t.vz")), std::string(want.begin(), want.end()));
	r = vzasm_exe({"-", "-"}, path("t.asm").c_str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, std::string(want.begin(), want.end()));
	EXPECT_EQ(chdir("/"), 0);
}

// vzdis.exe reads the body's LF, CR and Ctrl-Z as bytes and writes the
// source with LF line ends, to standard output and with -o alike, which
// vzasm.exe makes back into the file.
TEST_F(Windows, Disassembles)
{
	ASSERT_EQ(chdir(dir.c_str()), 0);
	vzbuild::bytes f = vzbuild::header("T", 0x7000, 0xF1);
	// ld a,0Ah; ld a,(de); dec c; ld a,(bc); ret; then data
	const vzbuild::bytes body = {0x3E, 0x0A, 0x1A, 0x0D, 0x0A, 0xC9, 0x0D,
		0x0A, 0x1A};
	f.insert(f.end(), body.begin(), body.end());
	file("t.vz", f);
	result r = vzdis_exe({"t.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out.find('\r'), std::string::npos);
	EXPECT_NE(r.out.find("\tld a,0Ah\n\tld a,(de)\n\tdec c\n"),
	    std::string::npos) << r.out;
	EXPECT_EQ(vzdis_exe({"-o", "t.asm", "t.vz"}).status, 0);
	EXPECT_EQ(read_file(path("t.asm")), r.out);
	EXPECT_EQ(vzasm_exe({"t.asm", "back.vz"}).status, 0);
	EXPECT_EQ(read_file(path("back.vz")), std::string(f.begin(), f.end()));
	EXPECT_EQ(chdir("/"), 0);
}

#else

TEST(Windows, Skipped)
{
	GTEST_SKIP() << "Windows check skipped: it needs MinGW-w64 "
	    "(x86_64-w64-mingw32-g++-posix) and Wine, and VZLISTER_WINDOWS_CHECK on";
}

#endif

} // namespace
