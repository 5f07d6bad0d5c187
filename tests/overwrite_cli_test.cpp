// End to end: what the one reader and the one safe writer promise every
// tool, through the real binaries. A rewritten file keeps its permissions,
// owner and hard links; a write-protected file is refused, also for root;
// a file that is also an input is never written, whatever name leads
// there; -n never overwrites; a binary output never goes to a terminal;
// and every message names its file first.
#include <grp.h>
#include <pwd.h>

#include <cstdlib>
#include <functional>

#include "diskbuild.h"
#include "process_fixture.h"
#include "tapeaudio.h"

namespace {

using vzbuild::HI_LISTING;
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;
const char SETPRIV[] = "/usr/bin/setpriv";

struct stat
stat_of(const std::string &path)
{
	struct stat st {};
	EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
	return st;
}

class OverwriteCli : public ProcessTest {
protected:
	// A tool run as root, or as the user nobody (the caller has checked
	// that it can be).
	result tool(const char *program, const std::vector<std::string> &args,
	    bool as_nobody = false, const char *stdout_path = nullptr,
	    const char *stdin_path = nullptr)
	{
		std::string name = program;
		std::vector<std::string> argv = {name.substr(name.rfind('/') + 1)};
		argv.insert(argv.end(), args.begin(), args.end());
		if (!as_nobody)
			return run(program, argv, stdout_path, stdin_path);
		std::vector<std::string> priv = {"setpriv", "--reuid=65534",
		    "--regid=65534", "--clear-groups", program};
		priv.insert(priv.end(), argv.begin() + 1, argv.end());
		return run(SETPRIV, priv, stdout_path, stdin_path);
	}

	result vzpack(const std::vector<std::string> &args, bool as_nobody = false,
	    const char *stdout_path = nullptr, const char *stdin_path = nullptr)
	{
		return tool(VZPACK_PATH, args, as_nobody, stdout_path, stdin_path);
	}

	result shell(const std::string &line)
	{
		return run_host("/bin/sh", {"sh", "-c", line});
	}

	// Whether tools can be run as nobody here: as root, with setpriv.
	bool can_run_as_nobody()
	{
		return geteuid() == 0 && access(SETPRIV, X_OK) == 0 &&
		    run(SETPRIV, {"setpriv", "--reuid=65534", "--regid=65534",
		    "--clear-groups", "/bin/true"}).status == 0;
	}

	// The test's folder opened to nobody, and a folder of nobody's own in
	// it with the mode given.
	std::string nobodys_folder(mode_t mode)
	{
		std::string f = path("nobody");
		EXPECT_EQ(chmod(dir.c_str(), 0755), 0);
		EXPECT_EQ(mkdir(f.c_str(), 0755), 0);
		EXPECT_EQ(chown(f.c_str(), NOBODY, NOGROUP), 0);
		EXPECT_EQ(chmod(f.c_str(), mode), 0);
		return f;
	}
};

#define REQUIRE_ROOT() \
	do { \
		if (geteuid() != 0) \
			GTEST_SKIP() << "needs root, to give files to other users"; \
	} while (0)

#define REQUIRE_NOBODY() \
	do { \
		if (!can_run_as_nobody()) \
			GTEST_SKIP() << "needs root and " << SETPRIV << \
			    " to run a tool as nobody"; \
	} while (0)

// What the old file carried stays on the new one: its permission bits,
// whatever the umask, its owner and group, and its hard links, which are
// written in place so that every name still leads to the one file.
TEST_F(OverwriteCli, ReplacingKeepsWhatTheFileCarried)
{
	REQUIRE_ROOT();
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string out = path("hi.vz"), other = path("other.vz");
	const struct {
		const char *what;
		mode_t mode;
		uid_t uid;
		gid_t gid;
		bool linked;
	} cases[] = {
		{"mode 600", 0600, 0, 0, false},
		{"mode 640", 0640, 0, 0, false},
		{"another owner and group", 0644, NOBODY, NOGROUP, false},
		{"set-group-ID, another owner", 02750, NOBODY, NOGROUP, false},
		{"two hard links", 0644, 0, 0, true},
		{"two hard links, mode 600, another owner", 0600, NOBODY, NOGROUP, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		file("hi.vz", text("old contents"));
		ASSERT_EQ(chown(out.c_str(), c.uid, c.gid), 0);
		ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
		if (c.linked) {
			ASSERT_EQ(link(out.c_str(), other.c_str()), 0);
		}
		ino_t before = stat_of(out).st_ino;
		mode_t mask = umask(077);
		result r = vzpack({l, out});
		umask(mask);
		expect_success(r);
		struct stat st = stat_of(out);
		EXPECT_EQ(text(read_file(out)), vzbuild::hi());
		EXPECT_EQ(st.st_mode & 07777, c.mode);
		EXPECT_EQ(st.st_uid, c.uid);
		EXPECT_EQ(st.st_gid, c.gid);
		if (c.linked) {
			EXPECT_EQ(st.st_ino, before) << "the links were split";
			EXPECT_EQ(st.st_nlink, 2u);
			EXPECT_EQ(stat_of(other).st_ino, before);
			EXPECT_EQ(text(read_file(other)), vzbuild::hi());
		} else {
			EXPECT_NE(st.st_ino, before) << "not replaced whole";
		}
		std::remove(out.c_str());
		std::remove(other.c_str());
		EXPECT_EQ(folder(), (std::vector<std::string>{"hi.bas"}));
	}
}

// The same for the image vzdisk rewrites: a hard-linked image owned by
// another user, mode 600, is still one file with both names, its owner and
// mode, and holds the program put on it.
TEST_F(OverwriteCli, AnImageKeepsWhatItCarried)
{
	REQUIRE_ROOT();
	std::string img = file("d.dsk", diskbuild::image(diskbuild::disk{}));
	std::string other = path("same.dsk");
	std::string prog = file("p.vz", vzbuild::hi());
	ASSERT_EQ(chown(img.c_str(), NOBODY, NOGROUP), 0);
	ASSERT_EQ(chmod(img.c_str(), 0600), 0);
	ASSERT_EQ(link(img.c_str(), other.c_str()), 0);
	ino_t before = stat_of(img).st_ino;
	expect_success(tool(VZDISK_PATH, {"put", img, prog}));
	struct stat st = stat_of(img);
	EXPECT_EQ(st.st_ino, before);
	EXPECT_EQ(st.st_nlink, 2u);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_EQ(st.st_uid, NOBODY);
	result r = tool(VZDISK_PATH, {"dir", other});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.out.find("T:HI"), std::string::npos) << r.out;
}

// A file no one may write is refused, root included, as the DOS says DISK
// WRITE PROTECTED; vzdisk's image and vzpack's output alike.
TEST_F(OverwriteCli, WriteProtectedFilesAreRefused)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string out = path("hi.vz");
	std::string img = file("d.dsk", diskbuild::image(diskbuild::disk{}));
	std::string prog = file("p.vz", vzbuild::hi());
	bytes image = text(read_file(img));
	for (mode_t mode : {0444u, 0400u, 0555u, 0000u}) {
		SCOPED_TRACE(mode);
		file("hi.vz", text("old contents"));
		ASSERT_EQ(chmod(out.c_str(), mode), 0);
		expect_failure(vzpack({l, out}), out + ": write-protected\n");
		EXPECT_EQ(read_file(out), "old contents");
		EXPECT_EQ(stat_of(out).st_mode & 07777, mode);
		ASSERT_EQ(chmod(img.c_str(), mode), 0);
		expect_failure(tool(VZDISK_PATH, {"put", img, prog}),
		    img + ": write-protected\n");
		EXPECT_EQ(text(read_file(img)), image);
		ASSERT_EQ(chmod(img.c_str(), 0644), 0);
	}
	EXPECT_EQ(folder(), (std::vector<std::string>{"d.dsk", "hi.bas", "hi.vz",
	    "p.vz"}));
}

// As an ordinary user: a file in a folder that takes no new file is
// written in place; a file the user may not write is not replaced behind
// its back, however open the folder; a write-protected file is refused.
TEST_F(OverwriteCli, AsAnOrdinaryUser)
{
	REQUIRE_NOBODY();
	std::string l = file("hi.bas", text(HI_LISTING));
	const struct {
		const char *what;
		mode_t folder_mode, file_mode;
		uid_t owner;
		std::string message;	// empty: written
		bool in_place;
	} cases[] = {
		{"own file, folder read-only", 0555, 0644, NOBODY, "", true},
		{"own file, mode 600", 0755, 0600, NOBODY, "", false},
		{"root's file, folder open to all", 0777, 0644, 0,
		    ": Permission denied\n", false},
		{"own file, mode 444", 0755, 0444, NOBODY, ": write-protected\n",
		    false},
		{"own file, mode 444, folder read-only", 0555, 0444, NOBODY,
		    ": write-protected\n", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string f = nobodys_folder(0755);
		std::string out = f + "/hi.vz";
		ASSERT_TRUE(vzbuild::save(out, text("old contents")));
		ASSERT_EQ(chown(out.c_str(), c.owner, c.owner == 0 ? 0 : NOGROUP), 0);
		ASSERT_EQ(chmod(out.c_str(), c.file_mode), 0);
		ASSERT_EQ(chmod(f.c_str(), c.folder_mode), 0);
		ino_t before = stat_of(out).st_ino;
		result r = vzpack({l, out}, true);
		if (c.message.empty()) {
			expect_success(r);
			EXPECT_EQ(text(read_file(out)), vzbuild::hi());
			EXPECT_EQ(stat_of(out).st_ino == before, c.in_place);
			EXPECT_EQ(stat_of(out).st_mode & 07777, c.file_mode);
			EXPECT_EQ(stat_of(out).st_uid, c.owner);
		} else {
			expect_failure(r, out + c.message);
			EXPECT_EQ(read_file(out), "old contents");
		}
		EXPECT_EQ(folder(f), std::vector<std::string>{"hi.vz"});
		ASSERT_EQ(chmod(f.c_str(), 0755), 0);
		std::remove(out.c_str());
		rmdir(f.c_str());
	}
}

// An output is never one of the inputs, by its own name, a hard link, a
// symbolic link, standard input or standard output, in every tool: one
// line, status 1, and the file as it was.
TEST_F(OverwriteCli, AnOutputIsNeverAnInput)
{
	std::string l = file("a.bas", text(HI_LISTING));
	ASSERT_EQ(link(l.c_str(), path("hard.vz").c_str()), 0);
	ASSERT_EQ(symlink("a.bas", path("soft.vz").c_str()), 0);
	diskbuild::disk d;
	diskbuild::save(d, 'T', "HELLO", 0x7AE9, {0, 0});
	std::string img = file("d.dsk", diskbuild::image(d));
	std::string cas = file("t.cas", tapeaudio::recording("HI", {1, 2, 3}));
	bytes listing = text(HI_LISTING), image = text(read_file(img)),
	    tape = text(read_file(cas));
	const std::string pack = shell_word(VZPACK_PATH) + " ";
	const struct {
		const char *what;
		std::function<result()> act;
		std::string message;
	} cases[] = {
		{"its own name", [&] { return vzpack({l, l}); },
		    l + ": is also an input; not written\n"},
		{"a hard link", [&] { return vzpack({l, path("hard.vz")}); },
		    path("hard.vz") + ": is also an input; not written\n"},
		{"a symbolic link", [&] { return vzpack({l, path("soft.vz")}); },
		    path("soft.vz") + ": is also an input; not written\n"},
		{"standard input", [&] { return vzpack({"-", l}, false, nullptr,
		    l.c_str()); }, l + ": is also an input; not written\n"},
		{"standard output", [&] { return shell(pack + l + " - >> " + l); },
		    "-: is also an input; not written\n"},
		{"/dev/stdout", [&] { return shell(pack + l + " /dev/stdout >> " + l); },
		    "/dev/stdout: is also an input; not written\n"},
		{"vzdisk get over its image", [&] { return tool(VZDISK_PATH,
		    {"get", img, "HELLO", img}); },
		    img + ": is also an input; not written\n"},
		{"vztape over its tape", [&] { return tool(VZTAPE_PATH, {cas, cas}); },
		    cas + ": is also an input; not written\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		expect_failure(c.act(), c.message);
		EXPECT_EQ(text(read_file(l)), listing);
		EXPECT_EQ(text(read_file(img)), image);
		EXPECT_EQ(text(read_file(cas)), tape);
	}
	EXPECT_EQ(folder(), (std::vector<std::string>{"a.bas", "d.dsk", "hard.vz",
	    "soft.vz", "t.cas"}));
	// A device read and written loses nothing, and is not refused.
	expect_success(vzpack({"-", "/dev/null"}, false, nullptr, "/dev/null"));
}

// -n never overwrites; without it a single named output is replaced.
TEST_F(OverwriteCli, DashNNeverOverwrites)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string out = file("hi.vz", text("old contents"));
	expect_failure(vzpack({"-n", l, out}), out + ": already exists; not overwritten\n");
	EXPECT_EQ(read_file(out), "old contents");
	expect_success(vzpack({"-n", l, path("new.vz")}));
	EXPECT_EQ(text(read_file(path("new.vz"))), vzbuild::hi());
	expect_success(vzpack({l, out}));
	EXPECT_EQ(text(read_file(out)), vzbuild::hi());
	result r = vzpack({"-n", l, "-"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(text(r.out), vzbuild::hi());
	EXPECT_EQ(folder(), (std::vector<std::string>{"hi.bas", "hi.vz", "new.vz"}));
}

// Where a write fails, the line names the file written: a named device,
// standard output as "-", and vzunpack's listing as standard output.
TEST_F(OverwriteCli, WriteErrorsNameTheFile)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string vz = file("hi.vz", vzbuild::hi());
	std::string full = path("full");
	REQUIRE_FULL_DEVICE(full);
	expect_failure(vzpack({l, full}), full + ": write error: No space left on device\n");
	expect_failure(vzpack({l, "-"}, false, full.c_str()),
	    "-: write error: No space left on device\n");
	expect_failure(tool(VZUNPACK_PATH, {vz}, false, full.c_str()),
	    "standard output: write error: No space left on device\n");
}

// Written in place, the room is taken first: a full disk refuses before a
// byte is touched. A fault past that point says that the file is damaged.
TEST_F(OverwriteCli, InPlaceFaults)
{
	REQUIRE_INJECTION();
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string out = path("hi.vz");
	const struct {
		std::string injection, message;
		bool untouched;
	} cases[] = {
		{"fallocate:error=ENOSPC", out + ": No space left on device\n", true},
		{"write:error=EIO", out + ": write error: Input/output error; the "
		    "file, written in place, is damaged\n", false},
		{"fsync:error=EIO", out + ": write error: Input/output error; the "
		    "file, written in place, is damaged\n", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.injection);
		file("hi.vz", text("old"));
		ASSERT_EQ(link(out.c_str(), path("other.vz").c_str()), 0);
		result r = run_injected(out, c.injection, VZPACK_PATH, {"vzpack", l, out});
		expect_failure(r, c.message);
		if (c.untouched) {
			EXPECT_EQ(read_file(out), "old");
		}
		EXPECT_EQ(stat_of(out).st_nlink, 2u);
		std::remove(path("other.vz").c_str());
	}
}

// A streamed output (vztape's audio) is not whole before it is written,
// so a file that could only be written in place is refused, saying why.
TEST_F(OverwriteCli, AStreamIsNotWrittenInPlace)
{
	std::string vz = file("hi.vz", vzbuild::hi());
	std::string out = file("hi.wav", text("old audio"));
	ASSERT_EQ(link(out.c_str(), path("other.wav").c_str()), 0);
	expect_failure(tool(VZTAPE_PATH, {vz, out}), out + ": has more than one "
	    "hard link, which a streamed output would split; not written\n");
	EXPECT_EQ(read_file(out), "old audio");
	EXPECT_EQ(folder(), (std::vector<std::string>{"hi.vz", "hi.wav",
	    "other.wav"}));
}

// A binary output is not written to a terminal: standard output, or one
// named.
TEST_F(OverwriteCli, BinaryOutputIsNotWrittenToATerminal)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
		GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
	std::string terminal = ptsname(master);
	std::string l = file("hi.bas", text(HI_LISTING));
	result r = vzpack({l, "-"}, false, terminal.c_str());
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "-: is a terminal; binary output is not written to one\n");
	r = vzpack({l, terminal});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, terminal + ": is a terminal; binary output is not "
	    "written to one\n");
	char got[64];
	EXPECT_LE(read(master, got, sizeof got), 0) << "written to the terminal";
	close(master);
}

// A folder is "Is a directory" in every tool, vzlister in its own form.
TEST_F(OverwriteCli, AFolderIsADirectory)
{
	std::string f = path("folder");
	ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
	std::string message = f + ": Is a directory\n";
	expect_failure(tool(VZLISTER_PATH, {f}), message);
	expect_failure(tool(VZUNPACK_PATH, {f}), message);
	expect_failure(vzpack({f, path("x.vz")}), message);
	expect_failure(tool(VZDISK_PATH, {"dir", f}), message);
	expect_failure(tool(VZTAPE_PATH, {f}), message);
	EXPECT_EQ(folder(), std::vector<std::string>{"folder"});
}

} // namespace
