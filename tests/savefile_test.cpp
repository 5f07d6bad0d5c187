// The batch writer beside save_file, in-process: files take their names
// only at the commit, a batch too large for its table is made in parts,
// one never committed leaves nothing behind, and outside a batch each
// file is made at once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/savefile.h"

namespace {

class SaveBatch : public ::testing::Test {
protected:
	void SetUp() override
	{
		char made[] = "/tmp/vzbatchXXXXXX";
		ASSERT_NE(mkdtemp(made), nullptr);
		dir = made;
		reported.clear();
	}

	void TearDown() override
	{
		for (const std::string &name : names())
			std::remove((dir + "/" + name).c_str());
		rmdir(dir.c_str());
	}

	std::vector<std::string> names() const
	{
		std::vector<std::string> out;
		if (DIR *d = opendir(dir.c_str())) {
			while (dirent *e = readdir(d))
				if (e->d_name[0] != '.')
					out.push_back(e->d_name);
			closedir(d);
		}
		std::sort(out.begin(), out.end());
		return out;
	}

	std::string read(const std::string &name) const
	{
		std::ifstream in(dir + "/" + name, std::ios::binary);
		std::ostringstream content;
		content << in.rdbuf();
		return content.str();
	}

	save_result save(const std::string &name, const std::string &text,
	    save_mode mode = save_mode::replace)
	{
		return save_batch_file((dir + "/" + name).c_str(),
		    reinterpret_cast<const unsigned char *>(text.data()), text.size(), mode);
	}

	static void report(const char *path, const save_result &r)
	{
		reported.push_back(std::string(path) + " " +
		    std::to_string(static_cast<int>(r.fault)));
	}

	std::string dir;
	static std::vector<std::string> reported;
};

std::vector<std::string> SaveBatch::reported;

TEST_F(SaveBatch, OutsideABatchAFileIsMadeAtOnce)
{
	EXPECT_EQ(save("a.vz", "abc").fault, save_fault::none);
	EXPECT_EQ(names(), (std::vector<std::string>{"a.vz"}));
	EXPECT_EQ(read("a.vz"), "abc");
}

#ifdef __linux__
// The names wait for the commit; an old file stays as it was until then,
// a name taken meanwhile by a new-only file is reported and not made.
TEST_F(SaveBatch, NamesOnlyAtTheCommit)
{
	std::ofstream(dir + "/old.vz") << "old";
	save_batch_begin(report);
	EXPECT_EQ(save("old.vz", "new").fault, save_fault::none);
	EXPECT_EQ(save("b.vz", "bee", save_mode::create_new).fault, save_fault::none);
	EXPECT_EQ(save("c.vz", "sea", save_mode::create_new).fault, save_fault::none);
	EXPECT_EQ(read("old.vz"), "old");
	std::vector<std::string> before = names();
	EXPECT_EQ(before.size(), 4u);
	EXPECT_EQ(std::count(before.begin(), before.end(), "b.vz"), 0);
	std::ofstream(dir + "/c.vz") << "mine";

	save_batch_commit();
	EXPECT_EQ(names(), (std::vector<std::string>{"b.vz", "c.vz", "old.vz"}));
	EXPECT_EQ(read("old.vz"), "new");
	EXPECT_EQ(read("b.vz"), "bee");
	EXPECT_EQ(read("c.vz"), "mine");
	EXPECT_EQ(reported, (std::vector<std::string>{dir + "/c.vz " +
	    std::to_string(static_cast<int>(save_fault::exists))}));
}

// More files than the batch holds: the first ones are made when the table
// is full, the rest at the commit.
TEST_F(SaveBatch, TooManyFilesAreMadeInParts)
{
	save_batch_begin(report);
	for (int i = 0; i < 130; i++)
		ASSERT_EQ(save("f" + std::to_string(i), std::to_string(i)).fault,
		    save_fault::none);
	EXPECT_EQ(read("f0"), "0");
	save_batch_commit();
	EXPECT_EQ(names().size(), 130u);
	EXPECT_EQ(read("f129"), "129");
	EXPECT_TRUE(reported.empty());
}

// A process that exits before its commit leaves neither the files nor
// their temporaries.
TEST_F(SaveBatch, NeverCommittedLeavesNothing)
{
	EXPECT_EXIT({
		save_batch_begin(report);
		save("a.vz", "abc");
		save("b.vz", "def");
		std::exit(0);
	}, ::testing::ExitedWithCode(0), "");
	EXPECT_TRUE(names().empty());
}
#endif

} // namespace
