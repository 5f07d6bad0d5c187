// End to end: the built vzlister run as a process on real files, FIFOs and
// devices, checking standard output, standard error and exit status.
#include <chrono>
#include <thread>

#include "process_fixture.h"

namespace {

// A FIFO's writer must see a reader that gives up early as a failed
// write, not die of SIGPIPE.
const bool fifo_writes_fail_softly = [] {
	std::signal(SIGPIPE, SIG_IGN);
	return true;
}();

class Cli : public ProcessTest {
protected:
	result vzlister(const std::vector<std::string> &args,
	    const char *stdout_path = nullptr)
	{
		std::vector<std::string> argv = {"vzlister"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(VZLISTER_PATH, argv, stdout_path);
	}
};

const bytes GOOD_BODY = vzbuild::body(0x7AE9, {{10, {0xB2, '"', 'H', 'I', '"'}}});

// 8,000 empty lines with wrong link words: a listing of 360 KB, larger
// than every buffer on its way out.
bytes
big_body()
{
	bytes body;
	while (body.size() < 40000)
		body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x00});
	return body;
}

std::string
big_listing()
{
	std::string lines = "REM \"BIG\" START 7AE9 LEN 9C40\n";
	for (unsigned long ptr = 5; ptr <= 40000; ptr += 5) {
		char note[64];
		std::snprintf(note, sizeof note, "REM nextaddr is ffff, should be %04lx\n",
		    0x7AE9 + ptr);
		lines += "65535 \n";
		if (0x7AE9 + ptr != 0xFFFF)
			lines += note;
	}
	return lines;
}

// The usage line names the tool as it was invoked.
TEST_F(Cli, ArgumentCountOtherThanOne)
{
	std::string good = file("good.vz", vzbuild::file("GOOD", 0x7AE9, GOOD_BODY));
	const std::vector<std::string> argvs[] = {
		{"vzlister"},
		{"./build/vzlister"},
		{"/usr/local/bin/vzlister", good, good},
	};
	for (const auto &argv : argvs)
		expect_failure(run(VZLISTER_PATH, argv),
		    "Usage: " + argv[0] + " <files..>\n");
}

#ifndef VZ_TEST_EMULATOR
// Typed at a shell, from the folder of the tool.
TEST_F(Cli, UsageFromAShell)
{
	std::string tool = VZLISTER_PATH;
	std::string folder = tool.substr(0, tool.rfind('/'));
	result r = run("/bin/sh", {"sh", "-c", "cd '" + folder + "' && ./vzlister"});
	expect_failure(r, "Usage: ./vzlister <files..>\n");
}
#endif

TEST_F(Cli, RefusedFiles)
{
	bytes vz = vzbuild::header("X", 0x7AE9);
	bytes reversed = vzbuild::file("X", 0x7AE9, GOOD_BODY);
	std::reverse(reversed.begin(), reversed.begin() + 4);
	mkdir(path("dir").c_str(), 0700);

	struct {
		const char *what;
		std::string path;
		std::string message;
	} cases[] = {
		{"missing file", path("missing.vz"),
		    path("missing.vz") + ": No such file or directory\n"},
		{"empty path", "", "No such file or directory\n"},
		{"empty file", file("empty.vz", {}), path("empty.vz") + ": too short\n"},
		{"23 bytes", file("short.vz", bytes(vz.begin(), vz.end() - 1)),
		    path("short.vz") + ": too short\n"},
		{"a directory", path("dir"), path("dir") + ": Is a directory\n"},
		{"24 bytes without the signature", file("foreign.vz", bytes(24, 'x')),
		    path("foreign.vz") + ": not a VZ file\n"},
		{"signature in the other byte order", file("reversed.vz", reversed),
		    path("reversed.vz") + ": not a VZ file\n"},
		{"header alone", file("header.vz", vz),
		    "read data: No data available\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		expect_failure(vzlister({c.path}), c.message);
	}
}

TEST_F(Cli, ListsAFile)
{
	result r = vzlister({file("good.vz", vzbuild::file("GOOD", 0x7AE9, GOOD_BODY))});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "REM \"GOOD\" START 7AE9 LEN 000C\n10 PRINT\"HI\"\n");
}

TEST_F(Cli, RawBytesPassThrough)
{
	bytes body = vzbuild::body(0x7AE9,
	    {{10, {'A', 0x0D, 0x0A, 0x1A, 'B'}}, {20, {0x1A}}, {30, {'C'}}});
	result r = vzlister({file("raw.vz", vzbuild::file("RAW", 0x7AE9, body))});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "REM \"RAW\" START 7AE9 LEN 0018\n"
	    "10 A\r\n\x1A" "B\n20 \x1A\n30 C\n");
}

TEST_F(Cli, BodyOver40000BytesIsCut)
{
	bytes body = {0, 0};
	body.resize(40100, 0x55);
	result r = vzlister({file("long.vz", vzbuild::file("LONG", 0x7AE9, body))});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "REM \"LONG\" START 7AE9 LEN 9C40\n"
	    "REM plus 39998 bytes of trailing data\n");
}

// A FIFO hands the file over in pieces; the listing must not change.
TEST_F(Cli, FifoFedInPieces)
{
	bytes content = vzbuild::file("PIECES", 0x7AE9, GOOD_BODY);
	std::string fifo = path("fifo");
	std::thread writer = feed_fifo(fifo, content, {3, 10, 24, 26, 30},
	    std::chrono::milliseconds(30));
	result r = vzlister({fifo});
	writer.join();

	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "REM \"PIECES\" START 7AE9 LEN 000C\n10 PRINT\"HI\"\n");
}

TEST_F(Cli, BigListing)
{
	result r = vzlister({file("big.vz", vzbuild::file("BIG", 0x7AE9, big_body()))});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(r.out == big_listing()) << "the listing differs";
}

// The first failed write is reported with its own cause, for a listing of
// one line and for one far larger than every buffer: to a full device (the
// test's own node) and to a closed descriptor.
TEST_F(Cli, WriteErrorsKeepTheirCause)
{
	const std::string files[] = {
		file("good.vz", vzbuild::file("GOOD", 0x7AE9, GOOD_BODY)),
		file("big.vz", vzbuild::file("BIG", 0x7AE9, big_body())),
	};
	for (const std::string &f : files) {
		SCOPED_TRACE(f);
		expect_failure(vzlister({f}, ""), "write error: Bad file descriptor\n");
	}
	std::string full = path("full");
	REQUIRE_FULL_DEVICE(full);
	for (const std::string &f : files) {
		SCOPED_TRACE(f);
		expect_failure(vzlister({f}, full.c_str()),
		    "write error: No space left on device\n");
	}
}

// One-line programs with listings of every length from 90 bytes below the
// walk's 16 KiB block to a few above it, so that whatever room the walk
// keeps before a line end, some of them end in a last block of a single
// byte, the newline: every byte goes out.
TEST_F(Cli, ListingsAroundTheBlockSize)
{
	const std::size_t block = 16384;
	const std::string header = "REM \"X\" START 7AE9 LEN 0000\n";
	for (std::size_t len = block - 90; len <= block + 2; len++) {
		SCOPED_TRACE(len);
		std::size_t textlen = len - header.size() - 4;
		bytes body = vzbuild::body(0x7AE9, {{10, bytes(textlen, 'A')}});
		char lenfield[8];
		std::snprintf(lenfield, sizeof lenfield, "%04X",
		    static_cast<unsigned>(body.size()));
		std::string expected = header.substr(0, header.size() - 5) +
		    lenfield + "\n10 " + std::string(textlen, 'A') + "\n";
		ASSERT_EQ(expected.size(), len);
		result r = vzlister({file("x.vz", vzbuild::file("X", 0x7AE9, body))});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_TRUE(r.out == expected) << "listed " << r.out.size() << " bytes";
	}
}

#ifndef VZ_TEST_EMULATOR
// A reader that stops early ends the listing by SIGPIPE, as it ends cat.
TEST_F(Cli, ClosedPipeEndsTheListingBySigpipe)
{
	std::string big = file("big.vz", vzbuild::file("BIG", 0x7AE9, big_body()));
	std::string cmd = "('" VZLISTER_PATH "' '" + big + "'; echo $? >&2) | head -c 5";
	result r = run("/bin/sh", {"sh", "-c", cmd});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "REM \"");
	EXPECT_EQ(r.err, "141\n");
}
#endif

std::size_t
count_calls(const std::string &log, const std::string &syscall)
{
	std::size_t n = 0;
	std::istringstream lines(log);
	for (std::string line; std::getline(lines, line);)
		n += line.compare(0, syscall.size() + 1, syscall + "(") == 0;
	return n;
}

// A write that fails in the middle of the listing ends it there: what went
// out before stays, nothing follows, and the cause is the one injected.
TEST_F(Cli, NothingIsWrittenAfterAFailedWrite)
{
	REQUIRE_INJECTION();
	std::string big = file("big.vz", vzbuild::file("BIG", 0x7AE9, big_body()));
	std::string out = path("listing");
	const struct {
		const char *injection;
		std::size_t writes;	// calls made, the failed one included
		const char *message;
	} cases[] = {
		{"write:error=EIO:when=1", 1, "write error: Input/output error\n"},
		{"write:error=ENOSPC:when=3", 3, "write error: No space left on device\n"},
		{"write:error=EPERM:when=2", 2, "write error: Operation not permitted\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.injection);
		result r = run_injected(out, c.injection, VZLISTER_PATH, {"vzlister", big},
		    out.c_str());
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, c.message);
		EXPECT_EQ(count_calls(read_file(path("strace.log")), "write"), c.writes);
		// Each write took one block of at most 16 KiB.
		std::string listed = read_file(out);
		EXPECT_TRUE(listed == big_listing().substr(0, listed.size()));
		EXPECT_LE(listed.size(), (c.writes - 1) * 16384);
		EXPECT_GT(listed.size() + 16384, (c.writes - 1) * 16384);
	}
}

// Faults of the read system call on the file, as a failing disk or a
// signal would cause them.
TEST_F(Cli, ReadFaults)
{
	REQUIRE_INJECTION();
	const std::string example = read_file(EXAMPLES_DIR "/numhunt.vz");
	std::string f = file("numhunt.vz", bytes(example.begin(), example.end()));
	const std::string listing = read_file(EXAMPLES_DIR "/numhunt.lst");
	const struct {
		const char *injection;
		int status;
		std::string out, err;
	} cases[] = {
		{"read:error=EIO:when=1", 1, "", f + ": too short\n"},
		{"read:error=EIO:when=2", 1, "", "read data: Input/output error\n"},
		{"read:error=EIO:when=3", 1, "", "read data: Input/output error\n"},
		{"read:error=EINTR:when=1", 0, listing, ""},
		{"read:error=EINTR:when=2", 0, listing, ""},
		{"read:error=EINTR:when=1..3", 0, listing, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.injection);
		result r = run_injected(f, c.injection, VZLISTER_PATH, {"vzlister", f});
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, c.err);
	}
}

// Interrupted in the middle of the body: the FIFO has handed over part of
// it, and the next read is interrupted before the rest arrives.
TEST_F(Cli, InterruptedInTheMiddleOfTheBody)
{
	REQUIRE_INJECTION();
	bytes content = vzbuild::file("PIECES", 0x7AE9, GOOD_BODY);
	std::string fifo = path("fifo");
	std::thread writer = feed_fifo(fifo, content, {VZF_HEADERSIZE + 5},
	    std::chrono::milliseconds(300));
	result r = run_injected(fifo, "read:error=EINTR:when=3", VZLISTER_PATH,
	    {"vzlister", fifo});
	writer.join();

	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "REM \"PIECES\" START 7AE9 LEN 000C\n10 PRINT\"HI\"\n");
	std::string log = read_file(path("strace.log"));
	EXPECT_NE(log.find("= 5\n"), std::string::npos) << log;
	EXPECT_NE(log.find("EINTR"), std::string::npos) << log;
}

// The same in a file larger than one 16 KiB block: the FIFO hands over the
// header and part of the body, then the read of the body, or the one after
// it, is interrupted before the rest arrives.
TEST_F(Cli, InterruptedInTheMiddleOfALargeFile)
{
	REQUIRE_INJECTION();
	bytes content = vzbuild::file("BIG", 0x7AE9, big_body());
	for (const char *injection : {"read:error=EINTR:when=2", "read:error=EINTR:when=3"}) {
		SCOPED_TRACE(injection);
		std::string fifo = path("fifo");
		std::thread writer = feed_fifo(fifo, content, {VZF_HEADERSIZE + 5000},
		    std::chrono::milliseconds(300));
		result r = run_injected(fifo, injection, VZLISTER_PATH, {"vzlister", fifo});
		writer.join();
		std::remove(fifo.c_str());

		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_TRUE(r.out == big_listing()) << "the listing differs";
		EXPECT_NE(read_file(path("strace.log")).find("EINTR"), std::string::npos);
	}
}

TEST_F(Cli, ExampleListsAsExpected)
{
	result r = vzlister({EXAMPLES_DIR "/numhunt.vz"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, read_file(EXAMPLES_DIR "/numhunt.lst"));
}

// The bundled file is the one vzpack makes from its source.
TEST_F(Cli, ExampleIsBuiltFromItsSource)
{
	std::string made = path("made.vz");
	result r = run(VZPACK_PATH, {"vzpack", EXAMPLES_DIR "/numhunt.bas", made});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(read_file(made), read_file(EXAMPLES_DIR "/numhunt.vz"));
}

} // namespace
