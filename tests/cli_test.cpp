// End to end: the built vzlister run as a process on real files, FIFOs and
// devices, checking standard output, standard error and exit status.
#include <chrono>
#include <thread>

#include "process_fixture.h"

namespace {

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

TEST_F(Cli, ArgumentCountOtherThanOne)
{
	expect_failure(run(VZLISTER_PATH, {"vzlister"}),
	    "Usage: vzlister <files..>\n");
	std::string good = file("good.vz", vzbuild::file("GOOD", 0x7AE9, GOOD_BODY));
	expect_failure(run(VZLISTER_PATH, {"./bin/vzlister", good, good}),
	    "Usage: ./bin/vzlister <files..>\n");
}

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
		{"a directory", path("dir"), path("dir") + ": too short\n"},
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
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

	std::thread writer([&] {
		int fd = open(fifo.c_str(), O_WRONLY);
		const std::size_t cuts[] = {0, 3, 10, 24, 26, 30, content.size()};
		for (std::size_t i = 0; i + 1 < std::size(cuts); i++) {
			std::size_t n = cuts[i + 1] - cuts[i];
			EXPECT_EQ(write(fd, content.data() + cuts[i], n),
			    static_cast<ssize_t>(n));
			std::this_thread::sleep_for(std::chrono::milliseconds(30));
		}
		close(fd);
	});
	result r = vzlister({fifo});
	writer.join();

	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "REM \"PIECES\" START 7AE9 LEN 000C\n10 PRINT\"HI\"\n");
}

TEST_F(Cli, WriteErrorsFail)
{
	std::string good = file("good.vz", vzbuild::file("GOOD", 0x7AE9, GOOD_BODY));
	expect_failure(vzlister({good}, "/dev/full"),
	    "write error: No space left on device\n");
	expect_failure(vzlister({good}, ""), "write error: Bad file descriptor\n");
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
