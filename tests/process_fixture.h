// Runs programs as processes on files in a fresh temporary directory, and
// captures their standard output, standard error and exit status.
#ifndef PROCESS_FIXTURE_H
#define PROCESS_FIXTURE_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vzbuild.h"

#ifndef STRACE
#define STRACE "/usr/bin/strace"
#endif

using vzbuild::bytes;

// What a program run by a test may do: write files of at most this size
// (the largest output a test expects is a listing of under 400 KB; Wine
// rewrites registry files of a few MB in its prefix) and run this long
// before it is killed with everything it started.
constexpr rlim_t CHILD_FILE_LIMIT = 16 << 20;
constexpr int CHILD_SECONDS = 30;

struct result {
	int status;
	std::string out, err;
};

inline std::string
read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// A process of its own that cleans up after a test whose process dies: it
// is told of every program group the test starts and ends and of every
// folder it makes, and once its pipe closes, when the test ends or its
// process dies, it kills the groups still running and removes the
// folders. Between fork and exec it touches only its own static memory.
class guardian {
public:
	bool start()
	{
		int ends[2];
		if (pipe2(ends, O_CLOEXEC) != 0)
			return false;
		pid = fork();
		if (pid == 0) {
			close(ends[1]);
			serve(ends[0]);
		}
		close(ends[0]);
		to_guardian = ends[1];
		return pid > 0;
	}

	void watch(pid_t group) { tell('G', group, ""); }
	void unwatch(pid_t group) { tell('E', group, ""); }
	void remove_at_end(const std::string &folder) { tell('D', 0, folder); }

	// Closes the pipe and waits until the guardian is done; true when it
	// removed every folder.
	bool finish()
	{
		if (pid <= 0)
			return false;
		close(to_guardian);
		int status = 0;
		bool ended = waitpid(pid, &status, 0) == pid;
		pid = -1;
		return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
	}

private:
	static constexpr std::size_t FOLDERMAX = 240;
	static constexpr std::size_t MAXFOLDERS = 8;
	static constexpr std::size_t MAXGROUPS = 256;

	struct record {
		char kind;		// G: group started, E: group ended, D: folder
		pid_t group;
		char folder[FOLDERMAX];
	};

	pid_t pid = -1;
	int to_guardian = -1;

	void tell(char kind, pid_t group, const std::string &folder)
	{
		record r{kind, group, {}};
		ASSERT_LT(folder.size(), sizeof r.folder) << folder;
		std::memcpy(r.folder, folder.c_str(), folder.size() + 1);
		// A record is shorter than PIPE_BUF: written whole or not at all.
		EXPECT_EQ(write(to_guardian, &r, sizeof r), static_cast<ssize_t>(sizeof r));
	}

	[[noreturn]] static void serve(int from_test)
	{
		static pid_t groups[MAXGROUPS];
		static char folders[MAXFOLDERS][FOLDERMAX];
		// Never into another file system mounted below a folder.
		static char *rm[MAXFOLDERS + 5] = {const_cast<char *>("rm"),
		    const_cast<char *>("-rf"), const_cast<char *>("--one-file-system"),
		    const_cast<char *>("--")};
		static record r;
		std::size_t ngroups = 0, nfolders = 0;

		// Out of the test's session, so that an interrupt of the test
		// leaves it to do its work; and holding none of its descriptors,
		// so that no reader waits on it for an end of file.
		setsid();
		int null = open("/dev/null", O_RDWR);
		for (int fd = 0; fd < 3; fd++)
			dup2(null, fd);
		for (int fd = 3; fd < 1024; fd++)
			if (fd != from_test)
				close(fd);
		for (;;) {
			std::size_t got = 0;
			char *at = reinterpret_cast<char *>(&r);
			while (got < sizeof r) {
				ssize_t n = read(from_test, at + got, sizeof r - got);
				if (n < 0 && errno == EINTR)
					continue;
				if (n <= 0)
					break;
				got += static_cast<std::size_t>(n);
			}
			if (got < sizeof r)
				break;
			if (r.kind == 'G' && ngroups < MAXGROUPS) {
				groups[ngroups++] = r.group;
			} else if (r.kind == 'E') {
				std::size_t i = 0;
				while (i < ngroups && groups[i] != r.group)
					i++;
				if (i < ngroups)
					groups[i] = groups[--ngroups];
			} else if (r.kind == 'D' && nfolders < MAXFOLDERS) {
				std::memcpy(folders[nfolders], r.folder, FOLDERMAX);
				folders[nfolders][FOLDERMAX - 1] = '\0';
				rm[4 + nfolders] = folders[nfolders];
				nfolders++;
			}
		}
		for (std::size_t i = 0; i < ngroups; i++)
			kill(-groups[i], SIGKILL);
		if (nfolders == 0)
			_exit(0);
		rm[4 + nfolders] = nullptr;
		execv("/bin/rm", rm);
		_exit(127);
	}
};

class ProcessTest : public ::testing::Test {
protected:
	std::string dir;

	void SetUp() override
	{
		char tmpl[] = "/tmp/vzlister-test.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		ASSERT_TRUE(keeper.start()) << std::strerror(errno);
		keeper.remove_at_end(dir);
	}

	// Whatever the test left, even after a failed assertion: the guardian
	// removes the test's folders, and would have had the test's process
	// died.
	void TearDown() override
	{
		EXPECT_TRUE(keeper.finish()) << "the test's folders were not removed";
		folders_made.push_back(dir);
		for (const std::string &d : folders_made)
			EXPECT_NE(access(d.c_str(), F_OK), 0) << d << " is still there";
	}

	std::string path(const std::string &name) const
	{
		return dir + "/" + name;
	}

	// The names in the test folder, or another, other than the fixture's
	// own files.
	std::vector<std::string> folder(const std::string &which = "")
	{
		std::vector<std::string> names;
		DIR *d = opendir(which.empty() ? dir.c_str() : which.c_str());
		for (dirent *e; d != nullptr && (e = readdir(d)) != nullptr;) {
			std::string n = e->d_name;
			if (n != "." && n != ".." && n != "stdout" && n != "stderr" &&
			    n != "strace.log")
				names.push_back(n);
		}
		if (d != nullptr)
			closedir(d);
		std::sort(names.begin(), names.end());
		return names;
	}

	std::string file(const std::string &name, const bytes &content)
	{
		std::string p = path(name);
		EXPECT_TRUE(vzbuild::save(p, content)) << p;
		return p;
	}

	// A second folder of the test's own, made at the root of the file
	// system under a name that starts with prefix, for paths that must
	// start a certain way; removed as the test's folder is. Empty when it
	// cannot be made.
	std::string folder_at_root(const std::string &prefix)
	{
		std::string tmpl = "/" + prefix + ".vzlister-test.XXXXXX";
		if (mkdtemp(&tmpl[0]) == nullptr)
			return "";
		keeper.remove_at_end(tmpl);
		folders_made.push_back(tmpl);
		return tmpl;
	}

	// A device node of the test's own that acts as /dev/full, for writes
	// that must fail as on a full disk; false where nodes cannot be made.
	// A tool that wrongly replaced the device it was given replaces this
	// one, not the system's.
	bool make_full_device(const std::string &node_path)
	{
		return geteuid() == 0 &&
		    mknod(node_path.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
	}

	// Runs the program with exactly this argument vector. Standard output
	// goes to stdout_path when one is given and is then not captured;
	// an empty stdout_path runs the program with standard output closed.
	result run(const char *program, const std::vector<std::string> &argv,
	    const char *stdout_path = nullptr, const char *stdin_path = nullptr)
	{
		return exec(command_for(program, argv), stdout_path, stdin_path);
	}

	// A program of this machine, such as the shell, run as it is: in a
	// cross build only the tools need the emulator.
	result run_host(const char *program, const std::vector<std::string> &argv,
	    const char *stdout_path = nullptr, const char *stdin_path = nullptr)
	{
		return exec({program, argv}, stdout_path, stdin_path);
	}

	// A tool as a shell command line names it: through the emulator in a
	// cross build.
	static std::string shell_word(const char *program)
	{
		std::string word;
#ifdef VZ_TEST_EMULATOR
		std::string emulator = VZ_TEST_EMULATOR;
		std::replace(emulator.begin(), emulator.end(), '|', ' ');
		word = emulator + " ";
#endif
		return word + "'" + program + "'";
	}

	// The same under strace, which injects faults into the system calls
	// that touch the file at fault_path, as "-e inject=INJECTION" says; its log
	// goes to the file "strace.log". The program's invocation name is its
	// path.
	result run_injected(const std::string &fault_path, const std::string &injection,
	    const char *program, const std::vector<std::string> &argv,
	    const char *stdout_path = nullptr, const char *stdin_path = nullptr)
	{
		command traced = command_for(program, argv);
		std::string syscall = injection.substr(0, injection.find(':'));
		// LeakSanitizer cannot work under ptrace; the other checks can.
		command c{STRACE, {"strace", "-o", path("strace.log"), "-P", fault_path,
		    "-e", "trace=" + syscall, "-e", "inject=" + injection,
		    "-E", "ASAN_OPTIONS=detect_leaks=0", traced.file}};
		c.argv.insert(c.argv.end(), traced.argv.begin() + 1, traced.argv.end());
		return exec(c, stdout_path, stdin_path);
	}

	// Whether run_injected() works here: strace is installed and may trace.
	static bool can_inject()
	{
		static const bool usable = access(STRACE, X_OK) == 0 &&
		    std::system(STRACE " -o /dev/null true >/dev/null 2>&1") == 0;
		return usable;
	}

	// Makes a FIFO at fifo_path and, from another thread, writes content
	// to it in pieces cut at the offsets given, with a pause between
	// pieces, as a pipe or a slow writer hands a file over. Join the
	// thread once the program has run.
	std::thread feed_fifo(const std::string &fifo_path, const bytes &content,
	    const std::vector<std::size_t> &cuts, std::chrono::milliseconds pause)
	{
		EXPECT_EQ(mkfifo(fifo_path.c_str(), 0600), 0);
		return std::thread([fifo_path, content, cuts, pause] {
			int fd = open_fifo_writer(fifo_path);
			ASSERT_GE(fd, 0) << "no program opened " << fifo_path;
			std::size_t from = 0;
			for (std::size_t i = 0; i <= cuts.size(); i++) {
				std::size_t to = i < cuts.size() ? cuts[i] : content.size();
				if (i > 0)
					std::this_thread::sleep_for(pause);
				EXPECT_EQ(write(fd, content.data() + from, to - from),
				    static_cast<ssize_t>(to - from));
				from = to;
			}
			close(fd);
		});
	}

	// Makes a FIFO at fifo_path and, from another thread, writes piece to
	// it again and again, as `yes` does, until the reader closes its end
	// or budget bytes have gone; the future gives the bytes taken.
	std::future<std::size_t> feed_fifo_endlessly(const std::string &fifo_path,
	    const std::string &piece, std::size_t budget)
	{
		EXPECT_EQ(mkfifo(fifo_path.c_str(), 0600), 0);
		return std::async(std::launch::async, [fifo_path, piece, budget] {
			std::size_t taken = 0;
			int fd = open_fifo_writer(fifo_path);
			if (fd < 0)
				return taken;
			while (taken < budget) {
				ssize_t n = write(fd, piece.data(), piece.size());
				if (n <= 0)
					break;
				taken += static_cast<std::size_t>(n);
			}
			close(fd);
			return taken;
		});
	}

	// Makes a FIFO at fifo_path with its reading end held open by the
	// test, so that a program opens it for writing at once and never waits
	// for a reader; fifo_contents() then takes what the program wrote, up
	// to the 64 KiB a pipe holds.
	static int hold_fifo(const std::string &fifo_path)
	{
		EXPECT_EQ(mkfifo(fifo_path.c_str(), 0600), 0);
		int fd = open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK);
		EXPECT_GE(fd, 0) << fifo_path;
		return fd;
	}

	static std::string fifo_contents(int fd)
	{
		std::string got;
		char buf[4096];
		for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
			got.append(buf, static_cast<std::size_t>(n));
		close(fd);
		return got;
	}

private:
	struct command {
		std::string file;
		std::vector<std::string> argv;
	};

	guardian keeper;
	std::vector<std::string> folders_made;

	// Opens a FIFO for writing once a reader has opened it, and gives up
	// after a program's time: a program that never opens its end must not
	// leave the writer waiting for ever. The writer sees a reader that
	// closes early as a failed write, not as SIGPIPE.
	static int open_fifo_writer(const std::string &fifo_path)
	{
		sigset_t pipe_signal;
		sigemptyset(&pipe_signal);
		sigaddset(&pipe_signal, SIGPIPE);
		pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
		auto give_up = std::chrono::steady_clock::now() +
		    std::chrono::seconds(CHILD_SECONDS);
		for (;;) {
			int fd = open(fifo_path.c_str(), O_WRONLY | O_NONBLOCK);
			if (fd >= 0) {
				fcntl(fd, F_SETFL, 0);
				return fd;
			}
			if (errno != ENXIO || std::chrono::steady_clock::now() > give_up)
				return -1;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}

	// The program itself, or the emulator that runs the tools of a cross
	// build, which is told the invocation name to hand on.
	static command command_for(const char *program,
	    const std::vector<std::string> &argv)
	{
#ifdef VZ_TEST_EMULATOR
		command c{"", {}};
		std::istringstream emulator(VZ_TEST_EMULATOR);
		for (std::string word; std::getline(emulator, word, '|');)
			c.argv.push_back(word);
		c.file = c.argv[0];
		c.argv.insert(c.argv.end(), {"-0", argv.empty() ? "" : argv[0], program});
		if (!argv.empty())
			c.argv.insert(c.argv.end(), argv.begin() + 1, argv.end());
		return c;
#else
		return {program, argv};
#endif
	}

	// Waits for the program to end; once its time is up, kills it with
	// everything it started. True when it ended in time. What a program
	// that ended in time leaves running, such as the server Wine starts,
	// is left alone.
	static bool wait_capped(pid_t pid, int &status)
	{
		auto give_up = std::chrono::steady_clock::now() +
		    std::chrono::seconds(CHILD_SECONDS);
		for (;;) {
			pid_t ended = waitpid(pid, &status, WNOHANG);
			if (ended == pid || (ended < 0 && errno != EINTR))
				return true;
			if (std::chrono::steady_clock::now() > give_up) {
				kill(-pid, SIGKILL);
				waitpid(pid, &status, 0);
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}

	result exec(const command &c, const char *stdout_path, const char *stdin_path)
	{
		std::string outp = path("stdout"), errp = path("stderr");
		bool closed = stdout_path != nullptr && *stdout_path == '\0';
		const char *in_path = stdin_path ? stdin_path : "/dev/null";
		const char *out_path = stdout_path ? stdout_path : outp.c_str();
		std::vector<char *> args;
		for (const std::string &a : c.argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);

		pid_t pid = fork();
		if (pid == 0) {
			// A group of its own, so that it can be ended with all it
			// started, and a cap on every file it writes.
			setpgid(0, 0);
			struct rlimit fsize {CHILD_FILE_LIMIT, CHILD_FILE_LIMIT};
			setrlimit(RLIMIT_FSIZE, &fsize);
			int in = open(in_path, O_RDONLY);
			int err = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			dup2(in, 0);
			dup2(err, 2);
			if (closed)
				close(1);
			else
				dup2(open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
			// The tools get SIGPIPE as users' shells give it, whatever
			// a test that feeds a FIFO has set for itself.
			signal(SIGPIPE, SIG_DFL);
			execv(c.file.c_str(), args.data());
			_exit(127);
		}
		EXPECT_GT(pid, 0) << std::strerror(errno);
		if (pid <= 0)
			return {-1, "", ""};
		setpgid(pid, pid);
		keeper.watch(pid);
		int status = 0;
		bool in_time = wait_capped(pid, status);
		keeper.unwatch(pid);
		EXPECT_TRUE(in_time) << c.argv[0] << " ran past " << CHILD_SECONDS <<
		    " s and was killed";
		if (in_time && WIFSIGNALED(status))
			ADD_FAILURE() << c.argv[0] << " was killed by signal " <<
			    WTERMSIG(status) << (WTERMSIG(status) == SIGXFSZ ?
			    ": it wrote past the file size limit" : "");
		result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", read_file(errp)};
		if (stdout_path == nullptr)
			r.out = read_file(outp);
		return r;
	}
};

// Skips the test where faults cannot be injected.
#define REQUIRE_INJECTION() \
	do { \
		if (!ProcessTest::can_inject()) \
			GTEST_SKIP() << "fault injection skipped: needs " STRACE \
			    " and the right to trace"; \
	} while (0)

// Makes the test's own full device at node_path, or skips the test.
#define REQUIRE_FULL_DEVICE(node_path) \
	do { \
		if (!make_full_device(node_path)) \
			GTEST_SKIP() << "full device skipped: making a device node " \
			    "needs root"; \
	} while (0)

// A string's characters as bytes, for comparing a file's contents.
inline bytes
text(const std::string &s)
{
	return bytes(s.begin(), s.end());
}

inline void
expect_success(const result &r, const std::string &out = "")
{
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, out);
	EXPECT_EQ(r.err, "");
}

inline void
expect_failure(const result &r, const std::string &message)
{
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, message);
}

#endif
