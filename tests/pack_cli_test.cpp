// End to end: the built vzpack run as a process on real files, FIFOs and
// devices, and the pair of tools run one after the other.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cores.h"
#include "process_fixture.h"

namespace {

using vzbuild::HI_LISTING;

class PackCli : public ProcessTest {
protected:
	result vzpack(const std::vector<std::string> &args,
	    const char *stdout_path = nullptr, const char *stdin_path = nullptr)
	{
		std::vector<std::string> argv = {"vzpack"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(VZPACK_PATH, argv, stdout_path, stdin_path);
	}

	result vzpack_injected(const std::string &fault_path, const std::string &injection,
	    const std::vector<std::string> &args)
	{
		std::vector<std::string> argv = {"vzpack"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run_injected(fault_path, injection, VZPACK_PATH, argv);
	}

};

mode_t
mode_of(const std::string &path)
{
	struct stat st {};
	EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
	return st.st_mode & 07777;
}

TEST_F(PackCli, ArgumentCountOtherThanTwo)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	const std::vector<std::string> argvs[] = {
		{"vzpack"},
		{"./build/vzpack"},
		{"./build/vzpack", l},
		{"/usr/local/bin/vzpack", l, path("a.vz"), path("b.vz")},
	};
	for (const auto &argv : argvs)
		expect_failure(run(VZPACK_PATH, argv),
		    "Usage: " + argv[0] + " [-n] LISTING VZFILE\n");
	EXPECT_EQ(folder(), std::vector<std::string>{"hi.bas"});
}

TEST_F(PackCli, PacksAFile)
{
	std::string out = path("hi.vz");
	expect_success(vzpack({file("hi.bas", text(HI_LISTING)), out}));
	EXPECT_EQ(text(read_file(out)), vzbuild::hi());
}

TEST_F(PackCli, ReadsStandardInput)
{
	std::string out = path("hi.vz");
	expect_success(vzpack({"-", out}, nullptr, file("hi.bas", text(HI_LISTING)).c_str()));
	EXPECT_EQ(text(read_file(out)), vzbuild::hi());
}

// A listing written on Windows, CR LF and all, without its last line end.
TEST_F(PackCli, CrLfListing)
{
	std::string out = path("hi.vz");
	std::string l = file("hi.bas", text("REM \"HI\" START 7AE9\r\n\r\n10 PRINT\"HI\""));
	expect_success(vzpack({l, out}));
	EXPECT_EQ(text(read_file(out)), vzbuild::hi());
}

TEST_F(PackCli, NameFromTheFileName)
{
	std::string out = path("guess.game.vz");
	expect_success(vzpack({file("g.bas", text("10 END\n")), out}));
	EXPECT_EQ(read_file(out).substr(0, 24),
	    std::string("VZF0GUESS.GAME\0\0\0\0\0\0\0\xF0\xE9\x7A", 24));

	// Every letter from a to z in capitals.
	const struct {
		const char *file, *name;
	} cases[] = {
		{"fizz.vz", "FIZZ"},
		{"abcdefghijklm.vz", "ABCDEFGHIJKLM"},
		{"nopqrstuvwxyz.vz", "NOPQRSTUVWXYZ"},
	};
	for (const auto &c : cases) {
		out = path(c.file);
		expect_success(vzpack({path("g.bas"), out}));
		EXPECT_EQ(text(read_file(out).substr(0, 24)), vzbuild::header(c.name, 0x7AE9));
	}
}

TEST_F(PackCli, RefusedListings)
{
	mkdir(path("dir").c_str(), 0700);
	std::string out = path("old.vz");
	const bytes old = {'o', 'l', 'd'};
	const struct {
		std::string listing;
		std::string message;
	} cases[] = {
		{path("missing.bas"), path("missing.bas") + ": No such file or directory\n"},
		{path("dir"), path("dir") + ": Is a directory\n"},
		{file("a.bas", text("10 A\nPRINT\n")), path("a.bas") + ":2: no line number\n"},
		{file("b.bas", text("10 A\n5 B\n")),
		    path("b.bas") + ":2: line number not above 10, the one before\n"},
		{file("c.bas", text("\n\n10 PRINT \"\xC3\xA9\"\n")),
		    path("c.bas") + ":3: bad byte 0xC3\n"},
		{file("d.bas", text("10 PRINT \"{wiz}\"\n")),
		    path("d.bas") + ":1: no inverse form of 'w'\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.listing);
		file("old.vz", old);
		expect_failure(vzpack({c.listing, out}), c.message);
		EXPECT_EQ(text(read_file(out)), old);
	}
	EXPECT_EQ(folder(), (std::vector<std::string>{"a.bas", "b.bas", "c.bas",
	    "d.bas", "dir", "old.vz"}));
}

TEST_F(PackCli, FaultOnStandardInput)
{
	result r = vzpack({"-", path("x.vz")}, nullptr,
	    file("x.bas", text("10 A\n20 B\n30 \"{\n")).c_str());
	expect_failure(r, "-:3: '{' not closed\n");
}

TEST_F(PackCli, FileCannotBeCreated)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	file("plain", text("x"));
	expect_failure(vzpack({l, path("nodir/hi.vz")}),
	    path("nodir/hi.vz") + ": No such file or directory\n");
	expect_failure(vzpack({l, path("plain/hi.vz")}),
	    path("plain/hi.vz") + ": Not a directory\n");
	expect_failure(vzpack({l, ""}), "'': No such file or directory\n");
	mkdir(path("dir").c_str(), 0700);
	expect_failure(vzpack({l, path("dir")}), path("dir") + ": Is a directory\n");
}

bool
is_a(const std::string &path, mode_t type)
{
	struct stat st {};
	return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// A full device, the test's own node, is written directly and stays a
// device.
TEST_F(PackCli, WriteErrorsKeepTheirCause)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string full = path("full");
	REQUIRE_FULL_DEVICE(full);
	expect_failure(vzpack({l, full}), full + ": write error: No space left on device\n");
	EXPECT_TRUE(is_a(full, S_IFCHR));
	EXPECT_EQ(folder(), (std::vector<std::string>{"full", "hi.bas"}));
}

// A device or FIFO is written directly: here standard output, by a name
// under /dev that leads into /proc, where no file can be made beside it,
// and a FIFO with a reader at its other end.
TEST_F(PackCli, WritesToDevicesAndFifos)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	result r = vzpack({l, "/dev/fd/1"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(text(r.out), vzbuild::hi());

	std::string fifo = path("fifo");
	int reader = hold_fifo(fifo);
	expect_success(vzpack({l, fifo}));
	EXPECT_EQ(text(fifo_contents(reader)), vzbuild::hi());
	EXPECT_TRUE(is_a(fifo, S_IFIFO));
}

// A symbolic link to a FIFO is written through into the FIFO, which stays
// a FIFO.
TEST_F(PackCli, WritesThroughALinkToAFifo)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string fifo = path("fifo"), link = path("link.vz");
	int reader = hold_fifo(fifo);
	ASSERT_EQ(symlink("fifo", link.c_str()), 0);
	expect_success(vzpack({l, link}));
	EXPECT_EQ(text(fifo_contents(reader)), vzbuild::hi());
	EXPECT_TRUE(is_a(fifo, S_IFIFO));
	EXPECT_TRUE(is_a(link, S_IFLNK));
	EXPECT_EQ(folder(), (std::vector<std::string>{"fifo", "hi.bas", "link.vz"}));
}

// The file is replaced whole and keeps the permissions it had, whatever
// the umask; a new file gets those an ordinary new file gets.
TEST_F(PackCli, ReplacesAFileKeepingItsPermissions)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string out = path("hi.vz");
	for (mode_t mask : {022u, 077u, 002u}) {
		SCOPED_TRACE(mask);
		file("hi.vz", text("old contents"));
		chmod(out.c_str(), 0604);
		mode_t before = umask(mask);
		result r = vzpack({l, out});
		umask(before);
		expect_success(r);
		EXPECT_EQ(text(read_file(out)), vzbuild::hi());
		EXPECT_EQ(mode_of(out), 0604u);
		std::remove(out.c_str());
		before = umask(mask);
		r = vzpack({l, out});
		umask(before);
		expect_success(r);
		EXPECT_EQ(mode_of(out), 0666 & ~mask);
	}
	EXPECT_EQ(folder(), (std::vector<std::string>{"hi.bas", "hi.vz"}));
}

// A symbolic link stays a link; the file it points to is replaced.
TEST_F(PackCli, FollowsASymbolicLink)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	mkdir(path("real").c_str(), 0700);
	file("real/hi.vz", text("old"));
	ASSERT_EQ(symlink("real/hi.vz", path("link.vz").c_str()), 0);
	expect_success(vzpack({l, path("link.vz")}));
	EXPECT_EQ(text(read_file(path("real/hi.vz"))), vzbuild::hi());
	struct stat st {};
	ASSERT_EQ(lstat(path("link.vz").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A link that leads nowhere is written through: its target is made.
TEST_F(PackCli, WritesThroughADanglingLink)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	ASSERT_EQ(symlink("made.vz", path("link.vz").c_str()), 0);
	expect_success(vzpack({l, path("link.vz")}));
	EXPECT_EQ(text(read_file(path("made.vz"))), vzbuild::hi());
}

#ifndef VZ_TEST_EMULATOR
// A name under /dev or /proc for standard output is the descriptor the
// shell gave, even where that is a regular file: appended to, not
// replaced. The names lead into /proc, where no file can be made beside
// them.
TEST_F(PackCli, StandardOutputAppendedTo)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	for (const char *name : {"/dev/fd/1", "/proc/self/fd/1"}) {
		SCOPED_TRACE(name);
		std::string out = file("all.bin", text("kept"));
		std::string cmd = "'" VZPACK_PATH "' '" + l + "' " + name + " >> '" +
		    out + "'";
		expect_success(run("/bin/sh", {"sh", "-c", cmd}));
		bytes expected = text("kept");
		bytes hi = vzbuild::hi();
		expected.insert(expected.end(), hi.begin(), hi.end());
		EXPECT_EQ(text(read_file(out)), expected);
		EXPECT_EQ(folder(), (std::vector<std::string>{"all.bin", "hi.bas"}));
	}
}
#endif

// Only names that start with /dev/ or /proc/ are written directly: a link
// in a folder whose name merely starts the same way is a link like any
// other, and the file it leads to is replaced.
TEST_F(PackCli, NamesThatOnlyLookLikeDevices)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	for (const char *prefix : {"devel", "procX"}) {
		SCOPED_TRACE(prefix);
		std::string lookalike = folder_at_root(prefix);
		if (lookalike.empty()) {
			GTEST_SKIP() << "needs the right to make a folder at the root";
		}
		std::string real = file("real.vz", text("old contents"));
		std::string link = lookalike + "/link.vz";
		ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
		expect_success(vzpack({l, link}));
		EXPECT_EQ(text(read_file(real)), vzbuild::hi());
		EXPECT_TRUE(is_a(link, S_IFLNK));
		EXPECT_EQ(folder(lookalike), std::vector<std::string>{"link.vz"});
	}
}

ino_t
inode_of(const std::string &path)
{
	struct stat st {};
	EXPECT_EQ(stat(path.c_str(), &st), 0) << path.size();
	return st.st_ino;
}

// Output paths near the system's limit of 4,096 bytes, the NUL counted:
// a path the temporary file's name still fits beside is replaced through
// it; one too long for that leaves the old file as it was; one of 4,096
// bytes or more is refused.
TEST_F(PackCli, LongOutputPaths)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	// A path of exactly len bytes, in folders of 200-byte names that are
	// made where they fit the limit.
	auto long_path = [this](std::size_t len) {
		std::string p = dir;
		while (len - p.size() > 201) {
			p += "/" + std::string(200, 'd');
			mkdir(p.c_str(), 0700);
		}
		return p + "/" + std::string(len - p.size() - 1, 'f');
	};
	const struct {
		std::size_t len;
		std::string message;
	} cases[] = {
		{4075, ""},
		{4087, ""},	// and ".vzpack0": 4,095 bytes
		{4088, ""},	// no temporary name fits: written in place
		{4095, ""},
		{4096, "File name too long"},
		{4097, "File name too long"},
		{5000, "File name too long"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.len);
		std::string out = long_path(c.len);
		ASSERT_EQ(out.size(), c.len);
		std::string folder_of_out = out.substr(0, out.rfind('/'));
		bool can_exist = c.len < 4096;
		if (can_exist) {
			ASSERT_TRUE(vzbuild::save(out, text("old contents")));
		}
		ino_t before = can_exist ? inode_of(out) : 0;
		result r = vzpack({l, out});
		if (c.message.empty()) {
			expect_success(r);
			EXPECT_EQ(text(read_file(out)), vzbuild::hi());
			if (c.len + std::strlen(".vzpack0") < 4096) {
				EXPECT_NE(inode_of(out), before) << "written in place";
			} else {
				EXPECT_EQ(inode_of(out), before) << "not written in place";
			}
		} else {
			expect_failure(r, out + ": " + c.message + "\n");
			if (can_exist) {
				EXPECT_EQ(read_file(out), "old contents");
			}
		}
		if (can_exist) {
			EXPECT_EQ(folder(folder_of_out),
			    std::vector<std::string>{out.substr(out.rfind('/') + 1)});
			std::remove(out.c_str());
		}
	}
}

// With every temporary name taken, from .vzpack0 to .vzpack999, nothing is
// written and none of them is touched; with the last one free, that one
// is used.
TEST_F(PackCli, EveryTemporaryNameTaken)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string out = file("hi.vz", text("old contents"));
	const unsigned names = 1000;
	for (unsigned i = 0; i < names; i++)
		file("hi.vz.vzpack" + std::to_string(i), text(std::to_string(i)));
	auto others_untouched = [&](unsigned count) {
		for (unsigned i = 0; i < count; i++)
			if (read_file(out + ".vzpack" + std::to_string(i)) != std::to_string(i))
				return false;
		return folder().size() == count + 2;
	};

	expect_failure(vzpack({l, out}), out + ": File exists\n");
	EXPECT_EQ(read_file(out), "old contents");
	EXPECT_TRUE(others_untouched(names));

	std::remove((out + ".vzpack" + std::to_string(names - 1)).c_str());
	expect_success(vzpack({l, out}));
	EXPECT_EQ(text(read_file(out)), vzbuild::hi());
	EXPECT_TRUE(others_untouched(names - 1));
}

// Faults injected into the writing of the temporary file and into its
// rename: the old file stays as it was and no temporary file is left.
TEST_F(PackCli, FailedWriteLeavesTheOldFile)
{
	REQUIRE_INJECTION();
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string out = path("hi.vz");
	std::string temp = out + ".vzpack0";
	const struct {
		std::string fault_path, injection, message;
	} cases[] = {
		{temp, "write:error=ENOSPC", out + ": write error: No space left on device\n"},
		{temp, "write:error=EIO:when=1", out + ": write error: Input/output error\n"},
		{temp, "fsync:error=EIO", out + ": write error: Input/output error\n"},
		{temp, "close:error=EDQUOT", out + ": write error: Disk quota exceeded\n"},
		{temp, "rename,renameat,renameat2:error=EXDEV", out + ": Invalid cross-device link\n"},
		{temp, "rename,renameat,renameat2:error=EPERM", out + ": Operation not permitted\n"},
		{temp, "write:error=EPERM", out + ": write error: Operation not permitted\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.injection);
		file("hi.vz", text("old contents"));
		result r = vzpack_injected(c.fault_path, c.injection, {l, out});
		expect_failure(r, c.message);
		EXPECT_EQ(read_file(out), "old contents");
		EXPECT_EQ(folder(), (std::vector<std::string>{"hi.bas", "hi.vz"}));
	}
	// Where no temporary file can be made, the file is written over in
	// place.
	file("hi.vz", text("old contents"));
	ino_t before = inode_of(out);
	expect_success(vzpack_injected(temp, "open,openat:error=EACCES", {l, out}));
	EXPECT_EQ(text(read_file(out)), vzbuild::hi());
	EXPECT_EQ(inode_of(out), before);
	EXPECT_EQ(folder(), (std::vector<std::string>{"hi.bas", "hi.vz"}));
}

// A temporary file left over from an earlier run is not touched.
TEST_F(PackCli, LeavesOtherFilesAlone)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	file("hi.vz.vzpack0", text("someone else's"));
	expect_success(vzpack({l, path("hi.vz")}));
	EXPECT_EQ(read_file(path("hi.vz.vzpack0")), "someone else's");
	EXPECT_EQ(text(read_file(path("hi.vz"))), vzbuild::hi());
}

// An empty listing, a file or standard input, packs the empty program.
TEST_F(PackCli, EmptyListing)
{
	const bytes empty = vzbuild::file("EMPTY", 0x7AE9, {0, 0});
	std::string out = path("empty.vz");
	expect_success(vzpack({file("e.bas", {}), out}));
	EXPECT_EQ(text(read_file(out)), empty);
	std::remove(out.c_str());
	expect_success(vzpack({"-", out}));
	EXPECT_EQ(text(read_file(out)), empty);
}

// The longest line taken is 280,000 characters, line end not counted; it
// reaches the packer in many reads.
TEST_F(PackCli, LongestLine)
{
	const std::string blanks(280000, ' ');
	const bytes ten = vzbuild::file("L", 0x7AE9, vzbuild::body(0x7AE9, {{10, {'A'}}}));
	const struct {
		std::string listing, message;
	} cases[] = {
		{blanks + "\n10 A\n", ""},
		{blanks + "\r\n10 A\n", ""},
		{blanks + " \n10 A\n", ":1: line longer than 280000 bytes\n"},
		{blanks + "\rX\n10 A\n", ":1: line longer than 280000 bytes\n"},
	};
	std::string out = path("l.vz");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.listing.size());
		std::string l = file("l.bas", text(c.listing));
		result r = vzpack({l, out});
		if (c.message.empty()) {
			expect_success(r);
			EXPECT_EQ(text(read_file(out)), ten);
		} else {
			expect_failure(r, l + c.message);
		}
		std::remove(out.c_str());
	}
}

// A line cut by the end of one of vzpack's 16 KiB reads, followed by a
// shorter one that ends the listing without its line end: the last line is
// read from its own text, not from what the longer one left. A line over
// the limit is refused with its own message and nothing else.
TEST_F(PackCli, LinesAcrossReads)
{
	const std::string lead = std::string(16380, ' ') + "\n";
	const struct {
		std::string listing;
		bytes file;
		std::string message;
	} cases[] = {
		{lead + "2 XPRINT\n3 XPRIN", vzbuild::file("L", 0x7AE9, vzbuild::body(0x7AE9,
		    {{2, {'X', 0xB2}}, {3, text("XPRIN")}})), ""},
		{lead + "REM BYTES 01 02\nREM BYTES 01", vzbuild::file("L", 0x7AE9,
		    {0x01, 0x02, 0x01}), ""},
		{lead + "REM plus 3 bytes of trailing data\nREM plus", {},
		    ":3: no line number\n"},
		{lead + "10 " + std::string(300000, 'A') + "\n20 B\n", {},
		    ":2: line longer than 280000 bytes\n"},
	};
	std::string out = path("l.vz");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.listing.substr(c.listing.size() - 20));
		std::string l = file("l.bas", text(c.listing));
		result r = vzpack({l, out});
		if (c.message.empty()) {
			expect_success(r);
			EXPECT_EQ(text(read_file(out)), c.file);
		} else {
			expect_failure(r, l + c.message);
		}
		std::remove(out.c_str());
	}
}

// A fault ends the reading at once: an endless listing, as
// `yes x | vzpack - y.vz` gives, is refused at its first line long before
// its writer gives up.
TEST_F(PackCli, StopsReadingAtTheFirstFault)
{
	std::string fifo = path("fifo");
	std::string yes;
	while (yes.size() < 4096)
		yes += "x\n";
	std::future<std::size_t> fed = feed_fifo_endlessly(fifo, yes, 64u << 20);
	result r = vzpack({"-", path("y.vz")}, nullptr, fifo.c_str());
	std::size_t taken = fed.get();
	expect_failure(r, "-:1: no line number\n");
	EXPECT_LT(taken, 1u << 20) << "read on after the fault";
	EXPECT_EQ(folder(), std::vector<std::string>{"fifo"});
}

// A fault on a last line without its line end is reported as any other,
// and no file is written.
TEST_F(PackCli, FaultOnALastLineWithoutItsEnd)
{
	std::string l = file("open.bas", text("10 PRINT\"{"));
	expect_failure(vzpack({l, path("y.vz")}), l + ":1: '{' not closed\n");
	expect_failure(vzpack({"-", path("y.vz")}, nullptr, l.c_str()),
	    "-:1: '{' not closed\n");
	l = file("open.bas", text("10 A\n20 B\n30 PRINT\"{~8F"));
	expect_failure(vzpack({l, path("y.vz")}), l + ":3: '{' not closed\n");
	EXPECT_EQ(folder(), std::vector<std::string>{"open.bas"});
}

TEST_F(PackCli, ReadFaults)
{
	REQUIRE_INJECTION();
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string out = path("hi.vz");
	result r = vzpack_injected(l, "read:error=EIO:when=1", {l, out});
	expect_failure(r, l + ": Input/output error\n");
	EXPECT_EQ(folder(), std::vector<std::string>{"hi.bas"});

	r = vzpack_injected(l, "read:error=EINTR:when=1", {l, out});
	expect_success(r);
	EXPECT_EQ(text(read_file(out)), vzbuild::hi());
}

// A listing fed through a FIFO in pieces, cut inside lines and line ends.
TEST_F(PackCli, FifoFedInPieces)
{
	const std::string listing = "REM \"HI\" START 7AE9\r\n10 PRINT\"HI\"\r\n";
	std::string fifo = path("fifo");
	std::thread writer = feed_fifo(fifo, text(listing), {3, 20, 21, 30},
	    std::chrono::milliseconds(30));
	result r = vzpack({fifo, path("hi.vz")});
	writer.join();
	expect_success(r);
	EXPECT_EQ(text(read_file(path("hi.vz"))), vzbuild::hi());
}

// Interrupted in the middle of a listing larger than one 16 KiB read: the
// FIFO has handed over part of the first block, and the second read is
// interrupted before the rest arrives.
TEST_F(PackCli, InterruptedInTheMiddleOfALargeListing)
{
	REQUIRE_INJECTION();
	std::string listing = "REM \"BIG\" START 0\n";
	for (unsigned n = 1; n <= 1000; n++)
		listing += std::to_string(n) + " REM " +
		    std::string(30, static_cast<char>('a' + n % 26)) + "\n";
	cores::packed expected = cores::pack(listing);
	ASSERT_EQ(expected.fault, "");
	ASSERT_GT(listing.size(), 2u * 16384);
	std::string fifo = path("fifo"), out = path("big.vz");
	std::thread writer = feed_fifo(fifo, text(listing), {5000},
	    std::chrono::milliseconds(300));
	result r = run_injected(fifo, "read:error=EINTR:when=2", VZPACK_PATH,
	    {"vzpack", fifo, out});
	writer.join();
	expect_success(r);
	EXPECT_TRUE(text(read_file(out)) == expected.file) << "the file differs";
	std::string log = read_file(path("strace.log"));
	EXPECT_NE(log.find("= 5000\n"), std::string::npos) << log;
	EXPECT_NE(log.find("EINTR"), std::string::npos) << log;
}

// vzlister F > L; vzpack L G gives F back, for files vzpack could have
// written; and the bundled example packs to the bundled file.
TEST_F(PackCli, RoundTripThroughBothTools)
{
	const bytes files[] = {
		vzbuild::hi(),
		vzbuild::file("", 0, {0, 0}),
		vzbuild::file("SEVENTEEN BYTES!!", 0x0000, vzbuild::body(0x0000,
		    {{0, {0x93, ' ', '"', '}', '~'}}, {65535, {0x88, 'A', ':', 0xB2}}})),
		vzbuild::file("TOP", 0xFFF0, vzbuild::body(0xFFF0, {{1, {'A', 'B'}}})),
	};
	for (const bytes &f : files) {
		std::string vz = file("f.vz", f), lst = path("f.lst"), again = path("g.vz");
		result listed = run(VZLISTER_PATH, {"vzlister", vz}, lst.c_str());
		ASSERT_EQ(listed.status, 0) << listed.err;
		expect_success(vzpack({lst, again}));
		EXPECT_EQ(text(read_file(again)), f) << read_file(lst);
	}

	std::string made = path("numhunt.vz");
	expect_success(vzpack({EXAMPLES_DIR "/numhunt.bas", made}));
	EXPECT_EQ(read_file(made), read_file(EXAMPLES_DIR "/numhunt.vz"));
}

} // namespace
