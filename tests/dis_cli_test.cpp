// End to end: the built vzdis run as a process on real files, its source
// assembled back by pasmo and z80asm, and its refusals.
#include <chrono>
#include <thread>

#include "codegen.h"
#include "discore.h"
#include "process_fixture.h"

namespace {

// Runs the built vzdis as a child process for the tests below. Each test writes its input files,
// starts the tool through the helper and judges it by exit status, standard output, standard error
// and the files left behind. Most of them share one generated program, so a change to its load
// address or length also changes the addresses some messages are expected to name.
class DisCli : public ProcessTest {
protected:
	result vzdis(const std::vector<std::string> &args,
	    const char *stdout_path = nullptr, const char *stdin_path = nullptr)
	{
		// The first element is argv[0], the program's own name; the caller's arguments follow it,
		// so tests pass operands and options only.
		std::vector<std::string> argv = {"vzdis"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(VZDIS_PATH, argv, stdout_path, stdin_path);
	}
};

// A program of routines, strings, tables and a jump table.
const bytes BODY = codegen::body(0x8000, 3000);
// Built from BODY, which must stay defined above it: namespace-scope objects in one source file
// are initialised in order of definition.
const bytes FILE_BYTES = [] {
	bytes f = vzbuild::header("GAME", 0x8000, 0xF1);
	f.insert(f.end(), BODY.begin(), BODY.end());
	return f;
}();

// The loop the tools are for: vzdis, then vzasm, gives the file back.
TEST_F(DisCli, VzasmMakesTheFileBack)
{
	std::string in = file("game.vz", FILE_BYTES);
	std::string source = path("game.asm"), back = path("back.vz");

	for (const char *flag : {"-a", "-e"}) {
		std::vector<std::string> args = {"-o", source, in};
		// -e takes a value, so two arguments go in front; -a stands alone. 8010h lies inside the
		// body, which runs from 8000 to 8BB7 (3000 bytes).
		if (std::string(flag) == "-e")
			args.insert(args.begin(), {"-e", "8010h"});
		else
			args.insert(args.begin(), flag);
		expect_success(vzdis(args));
		expect_success(run(VZASM_PATH, {"vzasm", source, back}));
		// Compared as a truth value, so a mismatch reports the flag instead of dumping both files.
		EXPECT_TRUE(text(read_file(back)) == FILE_BYTES) << flag;
	}
}

TEST_F(DisCli, SourceAssemblesBackWithEachAssembler)
{
	std::string in = file("game.vz", FILE_BYTES);
	// The first element spells out its type because the loop's list type is deduced from it; the
	// bare braces after it could not be deduced alone.
	for (const std::vector<std::string> &args :
	    {std::vector<std::string>{in}, {"-a", in}}) {
		result r = vzdis(args);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.err, "");
		// Without this check the round trip would also pass if the jump table came out as plain
		// data bytes.
		EXPECT_NE(r.out.find("\tdw L"), std::string::npos) << "no jump table";
		for (const char *assembler : {"pasmo", "z80asm"}) {
			// An assembler that isn't installed is passed over, so the test can succeed without
			// having compared anything.
			if (!discore::have_program(assembler))
				continue;
			// These assemblers give back only the body, so the VZ header is left out of the
			// comparison.
			EXPECT_TRUE(discore::assemble_with(assembler, r.out) ==
			    std::string(BODY.begin(), BODY.end())) << assembler;
		}
	}
}

// The same source to standard output, to a file with -o, from standard
// input and from a FIFO that hands the file over in pieces.
TEST_F(DisCli, EveryWayInAndOutWritesTheSameSource)
{
	std::string in = file("game.vz", FILE_BYTES);
	result r = vzdis({in});
	ASSERT_EQ(r.status, 0) << r.err;

	std::string out = path("game.asm");
	expect_success(vzdis({"-o", out, in}));
	EXPECT_EQ(read_file(out), r.out);
	expect_success(vzdis({"-o", "-", in}), r.out);

	result piped = vzdis({"-"}, nullptr, in.c_str());
	EXPECT_EQ(piped.status, 0) << piped.err;
	EXPECT_EQ(piped.out, r.out);

	std::string fifo = path("fifo");
	// Opening a FIFO blocks until its other end is opened too, so the writer needs its own thread
	// while this one waits for vzdis.
	std::thread writer = feed_fifo(fifo, FILE_BYTES, {3, 24, 1000},
	    std::chrono::milliseconds(20));
	result fed = vzdis({fifo});
	writer.join();
	EXPECT_EQ(fed.status, 0) << fed.err;
	EXPECT_EQ(fed.out, r.out);
}

TEST_F(DisCli, NeverOverwritesWithNNorTheFileItReads)
{
	std::string in = file("game.vz", FILE_BYTES);
	std::string old = file("old.asm", text("keep me\n"));

	expect_failure(vzdis({"-n", "-o", old, in}), old +
	    ": already exists; not overwritten\n");
	EXPECT_EQ(read_file(old), "keep me\n");
	// No -n here: the output being the input is reason enough to refuse.
	expect_failure(vzdis({"-o", in, in}), in +
	    ": is also an input; not written\n");
	EXPECT_TRUE(text(read_file(in)) == FILE_BYTES);
	// The same command without -n replaces the old file, which shows that -n caused the first
	// refusal.
	expect_success(vzdis({"-o", old, in}));
	EXPECT_NE(read_file(old), "keep me\n");
}

TEST_F(DisCli, HelpAndVersion)
{
	expect_success(vzdis({"--help"}),
	    "Usage: vzdis [-an] [-e ADDR]... [-s SYMFILE] [-o OUT] FILE\n");
	expect_success(vzdis({"--version"}), "vzdis 1.0.0\n");
}

TEST_F(DisCli, Refusals)
{
	std::string in = file("game.vz", FILE_BYTES);
	// This body is 8 bytes, 7AE9 to 7AF0, so the entry point 7AF1 used below is the first address
	// past it.
	std::string basic = file("basic.vz", vzbuild::file("B", 0x7AE9,
	    vzbuild::body(0x7AE9, {{10, {0x81}}})));
	std::string shortfile = file("short.vz", bytes(10, 0xFF));
	// Long enough to get past the length check, so it is refused for its contents.
	std::string notvz = file("not.vz", bytes(30, 0xFF));
	std::string empty = file("empty.vz", vzbuild::header("E", 0x8000, 0xF1));
	bytes longbody = vzbuild::header("L", 0x0000, 0xF1);
	// One byte over the limit. Loaded at 0000, its 65513 bytes end at FFE8, so length is the only
	// fault.
	longbody.resize(VZF_HEADERSIZE + DIS_BODYMAX + 1, 0);
	std::string toolong = file("long.vz", longbody);
	bytes high = vzbuild::header("H", 0xFFF0, 0xF1);
	// From FFF0, 16 bytes reach exactly FFFF; the 17th is the one too many.
	high.resize(VZF_HEADERSIZE + 17, 0);
	std::string past = file("past.vz", high);
	std::string badsym = file("bad.sym", text("GOOD 8000h\n9LIVES 8001h\n"));
	std::string missing = path("missing.vz");
	const std::string usage =
	    "Usage: vzdis [-an] [-e ADDR]... [-s SYMFILE] [-o OUT] FILE\n";

	struct {
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{{}, usage},
		{{in, in}, usage},
		{{"-x", in}, "vzdis: -x: unknown option\n"},
		{{"-e"}, "vzdis: -e: needs a value\n"},
		{{"-e", "7B0G", in}, "vzdis: -e 7B0G: not an address (7B00h, "
		    "0x7B00, $7B00 or decimal)\n"},
		{{"-e", "7000h", in}, in + ": entry point 7000 outside the body, "
		    "8000 to 8BB7\n"},
		{{"-n", in}, "vzdis: -n: only with -o\n"},
		{{missing}, missing + ": No such file or directory\n"},
		{{shortfile}, shortfile + ": too short\n"},
		{{notvz}, notvz + ": not a VZ file\n"},
		{{empty}, empty + ": no program after the header\n"},
		{{toolong}, toolong + ": body longer than 65512 bytes\n"},
		{{past}, past + ": body runs past FFFF\n"},
		{{"-s", badsym, in}, badsym + ":2: bad name 9LIVES\n"},
		{{"-s", missing, in}, missing + ": No such file or directory\n"},
		{{"-e", "7AF1h", basic}, basic + ": entry point 7AF1 outside the "
		    "body, 7AE9 to 7AF0\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		expect_failure(vzdis(c.args), c.message);
	}
}

TEST_F(DisCli, WriteErrorOnAFullDevice)
{
	std::string in = file("game.vz", FILE_BYTES);
	std::string full = path("full");
	REQUIRE_FULL_DEVICE(full);

	expect_failure(vzdis({in}, full.c_str()),
	    "standard output: write error: No space left on device\n");
	expect_failure(vzdis({"-o", full, in}),
	    full + ": write error: No space left on device\n");
}

TEST_F(DisCli, ReadErrorOfTheBody)
{
	REQUIRE_INJECTION();
	std::string in = file("game.vz", FILE_BYTES);

	// The first read succeeds and the second fails, so the error comes after vzdis already holds
	// part of the file.
	result r = run_injected(in, "read:error=EIO:when=2", VZDIS_PATH,
	    {"vzdis", in});
	EXPECT_EQ(r.status, 1);
	// No partial listing may appear before the input has been read successfully.
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, in + ": Input/output error\n");
}

// vzdisk dis writes what vzdis writes of the file get takes off the disk,
// and vzdisk list says of machine code that dis shows it, on standard
// error only.
TEST_F(DisCli, VzdiskDisAndList)
{
	std::string in = file("game.vz", FILE_BYTES);
	std::string img = path("games.dsk"), got = path("got.vz");
	expect_success(run(VZDISK_PATH, {"vzdisk", "new", img}));
	expect_success(run(VZDISK_PATH, {"vzdisk", "put", img, in}));
	expect_success(run(VZDISK_PATH, {"vzdisk", "get", img, "GAME", got}));

	result dis = run(VZDISK_PATH, {"vzdisk", "dis", img, "GAME"});
	// Uses the file taken off the disk, not the original, so both listings start from what the
	// disk stored.
	result direct = vzdis({got});
	EXPECT_EQ(dis.status, 0) << dis.err;
	EXPECT_EQ(dis.err, "");
	EXPECT_EQ(dis.out, direct.out);
	// Guards against two listings that agree only because neither decoded any code.
	EXPECT_NE(dis.out.find("\tcall L"), std::string::npos);

	result list = run(VZDISK_PATH, {"vzdisk", "list", img, "GAME"});
	result lister = run(VZLISTER_PATH, {"vzlister", got});
	EXPECT_EQ(list.status, 0);
	// The notice goes to standard error alone, so standard output still matches vzlister's
	// exactly.
	EXPECT_EQ(list.out, lister.out);
	EXPECT_EQ(list.err, img + ": \"B:GAME\": machine code, listed as BASIC; "
	    "vzdisk dis shows it as assembly\n");

	// With no entry found there is no type to show, so the message quotes the bare name, unlike
	// "B:GAME" above.
	result missing = run(VZDISK_PATH, {"vzdisk", "dis", img, "NONE"});
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(missing.out, "");
	EXPECT_EQ(missing.err, img + ": \"NONE\": FILE NOT FOUND\n");
}

} // namespace
