// Runs programs as processes on files in a fresh temporary directory, and
// captures their standard output, standard error and exit status.
#ifndef PROCESS_FIXTURE_H
#define PROCESS_FIXTURE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vzbuild.h"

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
			std::vector<char *> args;
			for (const std::string &a : argv)
				args.push_back(const_cast<char *>(a.c_str()));
			args.push_back(nullptr);
			execv(program, args.data());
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

inline void
expect_failure(const result &r, const std::string &message)
{
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, message);
}

#endif
