// End to end: the conventions vzunpack and vzpack share with vzdisk and
// vztape (--help, --version, options first and refused by name, "-" for
// standard input and output), and files of a neighbour's kind named as
// what they are.
#include "diskbuild.h"
#include "process_fixture.h"
#include "tapeaudio.h"

namespace {

using vzbuild::HI_LISTING;

struct call {
	const char *program, *name;
	std::vector<std::string> args;
	int status;
	std::string out, err;
};

class ConventionsCli : public ProcessTest {
protected:
	result tool(const char *program, const char *name,
	    const std::vector<std::string> &args, const char *stdin_path = nullptr)
	{
		std::vector<std::string> argv = {name};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(program, argv, nullptr, stdin_path);
	}

	// Each call run, its status and both its outputs as given.
	template <std::size_t N>
	void expect_calls(const call (&cases)[N])
	{
		for (const call &c : cases) {
			SCOPED_TRACE(std::string(c.name) + " " +
			    (c.args.empty() ? "" : c.args[0]));
			result r = tool(c.program, c.name, c.args);
			EXPECT_EQ(r.status, c.status);
			EXPECT_EQ(r.out, c.out);
			EXPECT_EQ(r.err, c.err);
		}
	}
};

TEST_F(ConventionsCli, HelpVersionAndOptions)
{
	const std::string version = VZ_PROJECT_VERSION;
	const call cases[] = {
		{VZUNPACK_PATH, "vzunpack", {"--help"}, 0, "Usage: vzunpack VZFILE\n", ""},
		{VZUNPACK_PATH, "vzunpack", {"--version"}, 0, "vzunpack " + version + "\n", ""},
		{VZUNPACK_PATH, "vzunpack", {"-x", "a.vz"}, 1, "",
		    "vzunpack: -x: unknown option\n"},
		{VZUNPACK_PATH, "vzunpack", {"-n", "a.vz"}, 1, "",
		    "vzunpack: -n: unknown option\n"},
		{VZUNPACK_PATH, "vzunpack", {}, 1, "", "Usage: vzunpack VZFILE\n"},
		{VZPACK_PATH, "vzpack", {"--help"}, 0,
		    "Usage: vzpack [-n] LISTING VZFILE\n", ""},
		{VZPACK_PATH, "vzpack", {"--version"}, 0, "vzpack " + version + "\n", ""},
		{VZPACK_PATH, "vzpack", {"-x", "a.bas", "a.vz"}, 1, "",
		    "vzpack: -x: unknown option\n"},
		{VZPACK_PATH, "vzpack", {"--replace", "a.bas", "a.vz"}, 1, "",
		    "vzpack: --replace: unknown option\n"},
		{VZPACK_PATH, "vzpack", {"a.bas", "-n", "a.vz"}, 1, "",
		    "Usage: vzpack [-n] LISTING VZFILE\n"},
	};
	expect_calls(cases);
	EXPECT_TRUE(folder().empty());
}

// "-" is standard input for either tool and standard output for vzpack;
// the edit loop runs through a pipe of the two.
TEST_F(ConventionsCli, DashIsStandardInputAndOutput)
{
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string vz = file("hi.vz", vzbuild::hi());
	result r = tool(VZPACK_PATH, "vzpack", {"-", "-"}, l.c_str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(text(r.out), vzbuild::hi());
	EXPECT_EQ(r.err, "");
	r = tool(VZUNPACK_PATH, "vzunpack", {"-"}, vz.c_str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "REM \"HI\" START 7AE9 LEN 000C\n10 PRINT\"HI\"\n");
	// Without a header line the name comes from VZFILE, or where that is
	// "-" from the listing, or from nothing.
	file("plain.bas", text("10 PRINT\n"));
	r = tool(VZPACK_PATH, "vzpack", {path("plain.bas"), "-"});
	EXPECT_EQ(r.out.substr(4, 6), std::string("PLAIN\0", 6));
	r = tool(VZPACK_PATH, "vzpack", {"-", "-"}, path("plain.bas").c_str());
	EXPECT_EQ(r.out.substr(4, 1), std::string("\0", 1));
	EXPECT_EQ(folder(), (std::vector<std::string>{"hi.bas", "hi.vz", "plain.bas"}));
}

// A file of a neighbour's kind is named as what it is, with the tool
// that reads it; a file of no kind known keeps the plain refusal.
TEST_F(ConventionsCli, NeighbourKindsAreNamed)
{
	std::string img = file("d.dsk", diskbuild::image(diskbuild::disk{}));
	std::string wav = file("t.wav", tapeaudio::encode(
	    tapeaudio::recording("HI", {1, 2, 3})));
	std::string cas = file("t.cas", tapeaudio::recording("HI", {1, 2, 3}));
	std::string vz = file("hi.vz", vzbuild::hi());
	std::string flac = file("t.flac", text(std::string("fLaC\0\0\0\x22", 8)));
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string odd = file("odd.bin", bytes(40, 0x01));
	std::string header = file("header.vz", vzbuild::header("HI", 0x7AE9));
	const call cases[] = {
		{VZUNPACK_PATH, "vzunpack", {img}, 1, "",
		    img + ": a disk image, not a VZ program file: vzdisk reads it\n"},
		{VZUNPACK_PATH, "vzunpack", {wav}, 1, "",
		    wav + ": a WAV file, not a VZ program file: vztape reads it\n"},
		{VZUNPACK_PATH, "vzunpack", {cas}, 1, "", cas +
		    ": a tape's byte stream (.cas), not a VZ program file: vztape reads it\n"},
		{VZUNPACK_PATH, "vzunpack", {l}, 1, "",
		    l + ": a text file, not a VZ program file: vzpack packs a listing\n"},
		{VZUNPACK_PATH, "vzunpack", {flac}, 1, "",
		    flac + ": FLAC audio, not a VZ program file\n"},
		{VZUNPACK_PATH, "vzunpack", {odd}, 1, "", odd + ": not a VZ file\n"},
		{VZUNPACK_PATH, "vzunpack", {header}, 1, "",
		    header + ": no program after the header\n"},
		{VZPACK_PATH, "vzpack", {vz, path("out.vz")}, 1, "",
		    vz + ": a VZ program file, not a listing: vzunpack writes its listing\n"},
		{VZPACK_PATH, "vzpack", {img, path("out.vz")}, 1, "",
		    img + ": a disk image, not a listing: vzdisk reads it\n"},
		{VZPACK_PATH, "vzpack", {wav, path("out.vz")}, 1, "",
		    wav + ": a WAV file, not a listing: vztape reads it\n"},
		{VZPACK_PATH, "vzpack", {cas, path("out.vz")}, 1, "",
		    cas + ": a tape's byte stream (.cas), not a listing: vztape reads it\n"},
	};
	expect_calls(cases);
	// vzlister keeps its words.
	result r = tool(VZLISTER_PATH, "vzlister", {img});
	EXPECT_EQ(r.err, img + ": not a VZ file\n");
	r = tool(VZLISTER_PATH, "vzlister", {header});
	EXPECT_EQ(r.err, "read data: No data available\n");
	EXPECT_FALSE(access(path("out.vz").c_str(), F_OK) == 0);
}

// An empty file name, read or written, shows as '' at the start of its
// line, in every tool but vzlister, which keeps perror's form.
TEST_F(ConventionsCli, EmptyNames)
{
	std::string vz = file("hi.vz", vzbuild::hi());
	std::string l = file("hi.bas", text(HI_LISTING));
	std::string img = file("d.dsk", diskbuild::image(diskbuild::disk{}));
	const std::string none = "'': No such file or directory\n";
	const call cases[] = {
		{VZUNPACK_PATH, "vzunpack", {""}, 1, "", none},
		{VZPACK_PATH, "vzpack", {"", path("out.vz")}, 1, "", none},
		{VZPACK_PATH, "vzpack", {l, ""}, 1, "", none},
		{VZDISK_PATH, "vzdisk", {"dir", ""}, 1, "", none},
		{VZDISK_PATH, "vzdisk", {"dir", img, ""}, 1,
		    img + ":\n0 files, 624 sectors free\n\n'':\n", none},
		{VZDISK_PATH, "vzdisk", {"new", ""}, 1, "", none},
		{VZDISK_PATH, "vzdisk", {"put", img, ""}, 1, "", none},
		{VZTAPE_PATH, "vztape", {""}, 1, "", none},
		{VZTAPE_PATH, "vztape", {vz, ""}, 1, "",
		    "'': not a .vz, .cas or .wav name (-t names the kind)\n"},
		{VZLISTER_PATH, "vzlister", {""}, 1, "", "No such file or directory\n"},
	};
	expect_calls(cases);
	EXPECT_FALSE(access(path("out.vz").c_str(), F_OK) == 0);
}

} // namespace
