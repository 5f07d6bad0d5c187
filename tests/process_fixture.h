// Runs programs as processes on files in a fresh temporary directory, and
// captures their standard output, standard error and exit status.
#ifndef PROCESS_FIXTURE_H
#define PROCESS_FIXTURE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vzbuild.h"

#ifndef STRACE
#define STRACE "/usr/bin/strace"
#endif

using vzbuild::bytes;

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

class ProcessTest : public ::testing::Test {
protected:
	std::string dir;

	void SetUp() override
	{
		char tmpl[] = "/tmp/vzlister-test.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}

	void TearDown() override
	{
		std::string cmd = "rm -rf '" + dir + "'";
		EXPECT_EQ(std::system(cmd.c_str()), 0);
	}

	std::string path(const std::string &name) const
	{
		return dir + "/" + name;
	}

	std::string file(const std::string &name, const bytes &content)
	{
		std::string p = path(name);
		EXPECT_TRUE(vzbuild::save(p, content)) << p;
		return p;
	}

	// Runs the program with exactly this argument vector. Standard output
	// goes to stdout_path when one is given and is then not captured;
	// an empty stdout_path runs the program with standard output closed.
	result run(const char *program, const std::vector<std::string> &argv,
	    const char *stdout_path = nullptr, const char *stdin_path = nullptr)
	{
		return exec(command_for(program, argv), stdout_path, stdin_path);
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
			int fd = open(fifo_path.c_str(), O_WRONLY);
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

private:
	struct command {
		std::string file;
		std::vector<std::string> argv;
	};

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

	result exec(const command &c, const char *stdout_path, const char *stdin_path)
	{
		std::string outp = path("stdout"), errp = path("stderr");
		pid_t pid = fork();
		if (pid == 0) {
			bool closed = stdout_path != nullptr && *stdout_path == '\0';
			int in = open(stdin_path ? stdin_path : "/dev/null", O_RDONLY);
			int out = open(closed ? "/dev/null" :
			    stdout_path ? stdout_path : outp.c_str(),
			    O_WRONLY | O_CREAT | O_TRUNC, 0600);
			int err = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			dup2(in, 0);
			dup2(out, 1);
			dup2(err, 2);
			if (closed)
				close(1);
			// The tools get SIGPIPE as users' shells give it, whatever
			// a test that feeds a FIFO has set for itself.
			signal(SIGPIPE, SIG_DFL);
			std::vector<char *> args;
			for (const std::string &a : c.argv)
				args.push_back(const_cast<char *>(a.c_str()));
			args.push_back(nullptr);
			execv(c.file.c_str(), args.data());
			_exit(127);
		}
		int status = 0;
		EXPECT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status)) << "killed by signal";
		result r{WEXITSTATUS(status), "", read_file(errp)};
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

inline void
expect_failure(const result &r, const std::string &message)
{
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, message);
}

#endif
