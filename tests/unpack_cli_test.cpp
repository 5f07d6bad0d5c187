// End to end: the built vzunpack run as a process on real files, and its
// text packed back by the built vzpack, through files and a pipe.
#include <algorithm>
#include <chrono>
#include <thread>

#include "process_fixture.h"

namespace {

class UnpackCli : public ProcessTest {
protected:
	result vzunpack(const std::vector<std::string> &args,
	    const char *stdout_path = nullptr)
	{
		std::vector<std::string> argv = {"vzunpack"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(VZUNPACK_PATH, argv, stdout_path);
	}
};

const bytes GOOD_BODY = vzbuild::body(0x7AE9, {{10, {0xB2, '"', 0xC8, 'I', '"'}}});

bytes
text_of(const std::string &s)
{
	return bytes(s.begin(), s.end());
}

bytes
with_signature(bytes f, const bytes &signature)
{
	std::copy(signature.begin(), signature.end(), f.begin());
	return f;
}

// Files of every kind the exact listing has a form for.
std::vector<bytes>
odd_files()
{
	bytes good = vzbuild::file("GOOD", 0x7AE9, GOOD_BODY);
	bytes pad = good;
	pad[4 + 5] = 0x07;
	pad[4 + 9] = 0xEA;
	bytes trailing = good;
	trailing.insert(trailing.end(), {0x3E, 0x01, 0xC9});
	bytes code = with_signature(vzbuild::header("CODE", 0x8000, 0xF1), {0x20, 0x20, 0, 0});
	code.insert(code.end(), {0x3E, 0x01, 0x32, 0x00, 0x70, 0xC9, 0x0A, 0x0D});
	bytes links = vzbuild::file("L", 0x7AE9, vzbuild::body(0x7AE9,
	    {{20, {':', 0x93, 0xFB, 'X', ' '}}, {10, {'P', 0xDB, 'U', 'T', '\r', '\n', 0xFB}}}));
	links[VZF_HEADERSIZE] ^= 0x55;
	bytes big;
	while (big.size() < 40000)
		big.insert(big.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x00});
	return {good, with_signature(good, {'V', 'Z', 'F', 'O'}),
	    with_signature(good, {0x20, 0x20, 0x0D, 0x0A}), pad, trailing, code,
	    links, vzbuild::file("BIG", 0, big)};
}

TEST_F(UnpackCli, ArgumentCountOtherThanOne)
{
	std::string good = file("good.vz", vzbuild::file("GOOD", 0x7AE9, GOOD_BODY));
	const std::vector<std::string> argvs[] = {
		{"vzunpack"},
		{"./build/vzunpack"},
		{"/usr/local/bin/vzunpack", good, good},
	};
	for (const auto &argv : argvs)
		expect_failure(run(VZUNPACK_PATH, argv), "Usage: " + argv[0] + " VZFILE\n");
}

// vzlister's refusals, in its words, and the bodies vzpack could not write
// back.
TEST_F(UnpackCli, RefusedFiles)
{
	bytes vz = vzbuild::header("X", 0x7AE9);
	bytes reversed = with_signature(vzbuild::file("X", 0x7AE9, GOOD_BODY),
	    {'0', 'F', 'Z', 'V'});
	bytes toolong = vzbuild::file("X", 0, bytes(40001, 'A'));
	bytes high = vzbuild::file("X", 0xFFFF, {0, 0});
	mkdir(path("dir").c_str(), 0700);

	const struct {
		const char *what;
		std::string path;
		std::string message;
	} cases[] = {
		{"missing file", path("missing.vz"),
		    path("missing.vz") + ": No such file or directory\n"},
		{"empty path", "", "'': No such file or directory\n"},
		{"23 bytes", file("short.vz", bytes(vz.begin(), vz.end() - 1)),
		    path("short.vz") + ": too short\n"},
		{"a directory", path("dir"), path("dir") + ": Is a directory\n"},
		{"no signature", file("foreign.vz", bytes(30, 0x01)),
		    path("foreign.vz") + ": not a VZ file\n"},
		{"a text", file("text.vz", bytes(30, 'x')), path("text.vz") +
		    ": a text file, not a VZ program file: vzpack packs a listing\n"},
		{"signature in the other byte order", file("reversed.vz", reversed),
		    path("reversed.vz") + ": not a VZ file\n"},
		{"header alone", file("header.vz", vz),
		    path("header.vz") + ": no program after the header\n"},
		{"40001 body bytes", file("long.vz", toolong),
		    path("long.vz") + ": body longer than 40000 bytes\n"},
		{"past FFFF", file("high.vz", high), path("high.vz") + ": body runs past FFFF\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		expect_failure(vzunpack({c.path}), c.message);
	}
}

// The four signatures: vzlister lists each file as the same file with VZF0,
// and vzunpack names the signature.
TEST_F(UnpackCli, Signatures)
{
	bytes good = vzbuild::file("GOOD", 0x7AE9, GOOD_BODY);
	const std::string lines = "10 PRINT\"HI\"\n";
	const struct {
		bytes signature;
		std::string sign;
	} cases[] = {
		{{'V', 'Z', 'F', '0'}, ""},
		{{'V', 'Z', 'F', 'O'}, " SIGN 565A464F"},
		{{0x20, 0x20, 0, 0}, " SIGN 20200000"},
		{{0x20, 0x20, 0x0D, 0x0A}, " SIGN 20200D0A"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.sign);
		std::string f = file("f.vz", with_signature(good, c.signature));
		result listed = run(VZLISTER_PATH, {"vzlister", f});
		EXPECT_EQ(listed.status, 0);
		EXPECT_EQ(listed.out, "REM \"GOOD\" START 7AE9 LEN 000C\n" + lines);
		result exact = vzunpack({f});
		EXPECT_EQ(exact.status, 0);
		EXPECT_EQ(exact.err, "");
		EXPECT_EQ(exact.out, "REM \"GOOD\" START 7AE9 LEN 000C" + c.sign +
		    "\n10 PRINT\"{H}I\"\n");
	}
}

// vzunpack F > T, then vzpack T G: G is F, byte for byte.
TEST_F(UnpackCli, PacksBackThroughAFile)
{
	for (const bytes &f : odd_files()) {
		std::string vz = file("f.vz", f), text = path("f.bas"), again = path("g.vz");
		result r = vzunpack({vz}, text.c_str());
		ASSERT_EQ(r.status, 0) << r.err;
		std::string t = read_file(text);
		EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char c) {
			return c == '\n' || (c >= 0x20 && c <= 0x7E);
		})) << t;
		result p = run(VZPACK_PATH, {"vzpack", "-", again}, nullptr, text.c_str());
		ASSERT_EQ(p.status, 0) << p.err << t;
		EXPECT_EQ(text_of(read_file(again)), f) << t;
	}
}

#ifndef VZ_TEST_EMULATOR
// The same through a shell's pipe, as scripts run it over a collection.
TEST_F(UnpackCli, PacksBackThroughAPipe)
{
	for (const bytes &f : odd_files()) {
		std::string vz = file("f.vz", f), again = path("g.vz");
		std::string cmd = "'" VZUNPACK_PATH "' '" + vz + "' | '" VZPACK_PATH
		    "' - '" + again + "' && cmp -s '" + vz + "' '" + again + "'";
		result r = run("/bin/sh", {"sh", "-c", cmd});
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.err, "");
	}
}
#endif

// A FIFO hands the file over in pieces; a body of 40,001 bytes is still
// seen to be one byte too long.
TEST_F(UnpackCli, FifoFedInPieces)
{
	bytes content = vzbuild::file("PIECES", 0x7AE9, GOOD_BODY);
	std::string fifo = path("fifo");
	std::thread writer = feed_fifo(fifo, content, {3, 10, 24, 26, 30},
	    std::chrono::milliseconds(30));
	result r = vzunpack({fifo});
	writer.join();
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "REM \"PIECES\" START 7AE9 LEN 000C\n10 PRINT\"{H}I\"\n");

	bytes toolong = vzbuild::file("X", 0, bytes(40001, 'A'));
	std::string fifo2 = path("fifo2");
	writer = feed_fifo(fifo2, toolong, {24, 20000, 40024}, std::chrono::milliseconds(30));
	r = vzunpack({fifo2});
	writer.join();
	expect_failure(r, fifo2 + ": body longer than 40000 bytes\n");
}

// A listing whose first block ends one byte before the LF of a REM BYTES
// line: a header line of 86 characters, then lines of 58. The line must go
// to the next block whole, and every line after it be what the bytes are.
TEST_F(UnpackCli, ByteLineAtTheBlockEnd)
{
	bytes code = with_signature(vzbuild::header("NNN", 0x7AE9, 0xF1), {0x20, 0x20, 0, 0});
	std::fill(code.begin() + 7, code.begin() + 18, 0x01);
	code.resize(code.size() + 20000, 0);
	std::string listing = "REM \"NNN{";
	for (int i = 0; i < 11; i++)
		listing += "~01";
	listing += "}\" START 7AE9 LEN 4E20 TYPE F1 SIGN 20200000\n";
	ASSERT_EQ(listing.size(), 86u + 1);
	std::string line = "REM BYTES";
	for (int i = 0; i < 16; i++)
		line += " 00";
	line += "\n";
	for (int i = 0; i < 20000 / 16; i++)
		listing += line;
	ASSERT_EQ((16384 - 87) % line.size(), line.size() - 1);

	result r = vzunpack({file("code.vz", code)});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(r.out == listing) << "the listing differs";
}

TEST_F(UnpackCli, WriteErrorsKeepTheirCause)
{
	std::string good = file("good.vz", vzbuild::file("GOOD", 0x7AE9, GOOD_BODY));
	std::string big = file("big.vz", odd_files().back());
	for (const std::string &f : {good, big}) {
		SCOPED_TRACE(f);
		expect_failure(vzunpack({f}, ""), "standard output: write error: Bad file descriptor\n");
	}
	std::string full = path("full");
	REQUIRE_FULL_DEVICE(full);
	for (const std::string &f : {good, big}) {
		SCOPED_TRACE(f);
		expect_failure(vzunpack({f}, full.c_str()), "standard output: write error: No space left on device\n");
	}
}

TEST_F(UnpackCli, ReadFaults)
{
	REQUIRE_INJECTION();
	const std::string example = read_file(EXAMPLES_DIR "/numhunt.vz");
	std::string f = file("numhunt.vz", bytes(example.begin(), example.end()));
	std::string exact = vzunpack({f}).out;
	const struct {
		const char *injection;
		int status;
		std::string out, err;
	} cases[] = {
		{"read:error=EIO:when=1", 1, "", f + ": Input/output error\n"},
		{"read:error=EIO:when=2", 1, "", f + ": Input/output error\n"},
		{"read:error=EINTR:when=2", 0, exact, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.injection);
		result r = run_injected(f, c.injection, VZUNPACK_PATH, {"vzunpack", f});
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, c.err);
	}
}

// The bundled example is plain enough that its exact listing is vzlister's,
// but for its inverse video and block graphics.
TEST_F(UnpackCli, Example)
{
	result r = vzunpack({EXAMPLES_DIR "/numhunt.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, read_file(EXAMPLES_DIR "/numhunt.exact"));
}

} // namespace
