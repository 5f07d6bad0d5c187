// End to end: the built vzasm run as a process, its refusals with the
// message each gives, and the same source through pasmo and z80asm.
#include <string>
#include <vector>

#include "process_fixture.h"
#include "z80cases.h"

namespace {

// Runs the built assembler as a separate process and compares its exit, its messages and the files
// it leaves with what is wanted. A test writes a source into its own folder through the fixture,
// passes the paths to vzasm(), and then reads back the output or the folder's listing. HELLO and
// hello_file() are a pair, the same program as source and as finished file, so a change to one
// needs the matching change to the other. The failure tests put old contents in place first,
// because a refusal must leave them alone. The last two tests feed one source with the whole
// instruction table to vzasm and to two other assemblers.
const char HELLO[] =
    "; VZ program file header, read back by vzasm:\n"
    "; signature: VZF0\n"
    "; name: \"HELLO\"\n"
    "; type: F1\n"
    "; load: 7AE9\n"
    "\torg 7AE9h\n"
    "start:\tld hl,msg\n"
    "next:\tld a,(hl)\n"
    "\tor a\n"
    "\tret z\n"
    "\tcall 033Ah\t; the ROM's character output\n"
    "\tinc hl\n"
    "\tjr next\n"
    "msg:\tdb \"HELLO\",0Dh,0\n";

// The wanted file is built by hand, not by the assembler: a 24-byte header with the type at offset
// 21, then 19 bytes of body.
bytes
hello_file()
{
	bytes f = vzbuild::header("HELLO", 0x7AE9);
	f[21] = 0xF1;
	// Code takes 12 bytes from 7AE9h, so msg is at 7AF5h and the first operand is F5 7A, low byte
	// first. The jr ends at 7AF5h and goes back to next at 7AECh: -9, which is F7.
	const bytes body = {0x21, 0xF5, 0x7A, 0x7E, 0xB7, 0xC8, 0xCD, 0x3A, 0x03,
	    0x23, 0x18, 0xF7, 'H', 'E', 'L', 'L', 'O', 0x0D, 0x00};
	f.insert(f.end(), body.begin(), body.end());
	return f;
}

class AsmCli : public ProcessTest {
protected:
	// The arguments come without the program's name, which is put in front here as argv[0]. With
	// no stdout_path the output is kept in the result's out.
	result vzasm(const std::vector<std::string> &args,
	    const char *stdout_path = nullptr, const char *stdin_path = nullptr)
	{
		std::vector<std::string> argv = {"vzasm"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(VZASM_PATH, argv, stdout_path, stdin_path);
	}
};

TEST_F(AsmCli, AssemblesAFile)
{
	std::string out = path("hello.vz");
	// file() writes the source and returns its path, so it can stand directly in the argument
	// list.
	expect_success(vzasm({file("hello.asm", text(HELLO)), out}));
	EXPECT_EQ(text(read_file(out)), hello_file());
}

TEST_F(AsmCli, StandardInputAndOutput)
{
	std::string src = file("hello.asm", text(HELLO));
	// The first "-" reads standard input, which is connected to the source file; the second writes
	// the program to standard output. The bytes, zeros included, must come back unchanged in
	// r.out, with nothing on the error side.
	result r = vzasm({"-", "-"}, nullptr, src.c_str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(text(r.out), hello_file());
}

TEST_F(AsmCli, OptionsOverTheHeaderComment)
{
	std::string src = file("hello.asm", text(HELLO));
	std::string out = path("x.vz");
	// Both options contradict the header comment in HELLO, which says HELLO and F1, and the type
	// is given in lower case. The options must win.
	expect_success(vzasm({"-N", "NEW NAME", "-t", "f0", src, out}));
	bytes want = hello_file();
	const bytes header = vzbuild::header("NEW NAME", 0x7AE9);
	// Only the header's bytes are replaced, the F1 at offset 21 among them; the body after them
	// stays as hello_file() made it, since the options must not touch the code.
	std::copy(header.begin(), header.end(), want.begin());
	EXPECT_EQ(text(read_file(out)), want);

	// Without a name in the header or the options: the output's file name.
	file("bare.asm", text("\torg 8000h\n\tret\n"));
	// Only the last extension is dropped and the letters become capitals: game.1.vz gives GAME.1.
	// With no type given either, the file is machine code, F1.
	expect_success(vzasm({path("bare.asm"), path("game.1.vz")}));
	bytes bare = vzbuild::header("GAME.1", 0x8000);
	bare[21] = 0xF1;
	bare.push_back(0xC9);
	EXPECT_EQ(text(read_file(path("game.1.vz"))), bare);
}

TEST_F(AsmCli, NeverOverwrite)
{
	std::string src = file("hello.asm", text(HELLO));
	std::string out = file("old.vz", text("old"));
	// The refusal has to come before the output is touched, so the old three bytes are read back
	// next.
	expect_failure(vzasm({"-n", src, out}), out + ": already exists; not overwritten\n");
	EXPECT_EQ(read_file(out), "old");
	// With -n a path that does not exist yet is still written as usual.
	expect_success(vzasm({"-n", src, path("new.vz")}));
	EXPECT_EQ(text(read_file(path("new.vz"))), hello_file());
}

TEST_F(AsmCli, CommandLine)
{
	std::string src = file("hello.asm", text(HELLO));
	const char usage[] = "Usage: vzasm [-n] [-N NAME] [-t TYPE] SOURCE OUT.vz\n";
	// Options count only before the operands, so a trailing -N is a third operand and gives the
	// usage text, while -N alone lacks its value. The long name has 18 letters, one over the
	// limit. The last row also creates hello.vz while the table is being built, before the first
	// run.
	const struct {
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{{}, usage},
		{{src}, usage},
		{{src, path("a.vz"), path("b.vz")}, usage},
		{{"-x", src, path("a.vz")}, "vzasm: -x: unknown option\n"},
		{{"--name", src, path("a.vz")}, "vzasm: --name: unknown option\n"},
		{{src, path("a.vz"), "-N"}, usage},
		{{"-t", "F", src, path("a.vz")},
		    "vzasm: -t F: the type is two hex digits, F0 for BASIC, F1 for machine code\n"},
		{{"-N", "ABCDEFGHIJKLMNOPQR", src, path("a.vz")},
		    "vzasm: -N ABCDEFGHIJKLMNOPQR: a name is at most 17 characters\n"},
		{{"-N"}, "vzasm: -N: needs a value\n"},
		{{src, src}, src + ": is also an input; not written\n"},
		{{file("hello.vz", hello_file()), path("a.vz")}, path("hello.vz") +
		    ": a VZ program file, not assembly source: vzdis writes its source\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		expect_failure(vzasm(c.args), c.message);
	}
	// The two inputs are the only files left: no refused run created a.vz or b.vz.
	EXPECT_EQ(folder(), (std::vector<std::string>{"hello.asm", "hello.vz"}));
	// The row that names the source as its own output must not have changed it.
	EXPECT_EQ(read_file(src), HELLO);
	expect_success(vzasm({"--help"}), usage);
	expect_success(vzasm({"--version"}), "vzasm 1.0.0\n");
}

// Every refusal of a source, each through the real binary: the message
// names the file and the line, and the old output stays as it was.
TEST_F(AsmCli, RefusedSources)
{
	// The message is what follows the source's path; errors of the whole source carry no line
	// number. Several rows sit one step past a limit. A jr at 8000h counts from 8002h and reaches
	// 7F82h to 8081h, so 8082h and 7F81h are both refused. A byte takes -128 to 255, so -129
	// fails. At FFFFh there is room for one byte, and ld a,0 needs two.
	const struct {
		const char *source;
		const char *message;
	} cases[] = {
		{"\tld a,(bc+1)\n", ":1: unknown instruction \"ld a,(bc+1)\""},
		{"\torg 8000h\n\tfoo a\n", ":2: unknown instruction \"foo a\""},
		{"\torg 8000h\n\tld a,b,c\n", ":2: unknown instruction \"ld a,b,c\""},
		{"\torg 8000h\n\tld ixh,l\n", ":2: unknown instruction \"ld ixh,l\""},
		{"\torg 8000h\n\tadd ix,hl\n", ":2: unknown instruction \"add ix,hl\""},
		{"\torg 8000h\n\tex de,ix\n", ":2: unknown instruction \"ex de,ix\""},
		{"\torg 8000h\n\tld a,1 2\n", ":2: bad expression \"1 2\""},
		{"\torg 8000h\nx: y: nop\n", ":2: unknown instruction \"y: nop\""},
		{"1x nop\n", ":1: bad label \"1x nop\""},
		{"\torg 8000h\n\tld a,'AB'\n", ":2: more than one character in quotes in \"'AB'\""},
		{"\torg 8000h\n\tdb \"AB\n", ":2: quote not closed"},
		{"\torg 8000h\n\tld a,300\n", ":2: value does not fit in a byte \"300\""},
		{"\torg 8000h\n\tld a,-129\n", ":2: value does not fit in a byte \"-129\""},
		{"\torg 8000h\n\tld hl,65536\n", ":2: value does not fit in a word \"65536\""},
		{"\torg 8000h\n\tdw -32769\n", ":2: value does not fit in a word \"-32769\""},
		{"\torg 8000h\n\tld a,(ix+128)\n", ":2: index offset is not -128 to 127 \"+128\""},
		{"\torg 8000h\n\tjr 8082h\n", ":2: relative jump out of reach \"8082h\""},
		{"\torg 8000h\n\tdjnz 7F81h\n", ":2: relative jump out of reach \"7F81h\""},
		{"\torg 8000h\n\tbit 8,a\n", ":2: bit number is not 0 to 7 \"8\""},
		{"\torg 8000h\n\trst 9\n", ":2: rst address is not 0, 8, 10h ... 38h \"9\""},
		{"\torg 8000h\n\tjp nowhere\n", ":2: unknown label \"nowhere\""},
		{"\torg 8000h\nx nop\nx nop\n", ":3: label defined twice \"x\""},
		{"\torg 8000h\nhl nop\n", ":2: a register's name is no label \"hl\""},
		{"\torg 8000h\n\tld a,1/0\n", ":2: division by zero"},
		{"\torg 8000h\n\tld a,(1+2\n", ":2: missing ) in \"(1+2\""},
		{"\torg 8000h\n\tld a,1+\n", ":2: missing value in \"1+\""},
		{"\torg 8000h\n\tld a,0FFG\n", ":2: bad number \"0FFG\""},
		{"\torg 8000h\n\tld a,$G\n", ":2: bad number \"$G\""},
		{"\torg 8000h\n\tld a,4294967296\n", ":2: bad number \"4294967296\""},
		{"\torg 8000h\n\tld a,*\n", ":2: bad expression \"*\""},
		{"\torg 8000h\n\tdb\n", ":2: no value after db or dw"},
		{"\torg 8000h\n\tdb 1,\n", ":2: missing value in \"\""},
		{"\torg 8000h\n\tdb 1,2 3,4\n", ":2: bad expression \"2 3\""},
		{"\torg 8000h\n\tdb 12h4\n", ":2: bad number \"12h4\""},
		{"\torg 8000h\n\tdb 1,\"AB\"+1\n", ":2: more than one character in quotes in \"\"AB\"+1\""},
		{"\torg 8000h\n\tds 1,2,3\n", ":2: ds takes a count and a fill byte"},
		{"\torg 8000h\n\tds later\nlater nop\n", ":2: ds count must not use a later label"},
		{"\torg 8000h\n\tds -1\n", ":2: ds count is not 0 to 65536 \"-1\""},
		{"\torg 8000h\n\tds 2,256\n", ":2: value does not fit in a byte \"256\""},
		{"\torg later\nlater nop\n", ":1: org must not use a later label"},
		{"\torg 10000h\n", ":1: org is not an address 0 to FFFFh \"10000h\""},
		{"\torg 8000h\n\tnop\n\torg 7000h\n", ":3: org goes back \"7000h\""},
		{"; load: 7AE9\n\torg 8000h\n", ":2: org is not the load address in the header \"8000h\""},
		{"\tequ 5\n", ":1: equ without a label"},
		{"\torg 8000h\np1 equ p2\np2 equ p3\np3 equ 1\n", ":2: label waits on a later equ \"p2\""},
		{"\torg 8000h\n\tld a,(ix+b)\n", ":2: unknown instruction \"ld a,(ix+b)\""},
		{"\torg 8000h\n\tld hl,de+1\n", ":2: unknown instruction \"ld hl,de+1\""},
		{"\tnop\n", ":1: code before the first org"},
		{"\torg 0FFFFh\n\tld a,0\n", ":2: code runs past FFFFh"},
		{"\torg 0\n\tds 40001\n", ":2: program longer than 40000 bytes"},
		{"; signature: VZF1\n", ":1: signature is not VZF0, VZFO, 20200000 or 20200D0A"},
		{"; name: HELLO\n", ":1: name is not at most 17 characters in quotes"},
		{"; type: F\n", ":1: type is not two hex digits"},
		{"; load: 7AE9h\n", ":1: load address is not four hex digits"},
		{"; a comment\n", ": no org and no load address in the header"},
		{"; load: 7AE9\nstart:\n", ": no bytes to write"},
	};
	std::string out = path("old.vz");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.source);
		std::string src = file("bad.asm", text(c.source));
		// Written afresh for each case, so that one case which damages the old output cannot make
		// the following ones fail too.
		file("old.vz", text("old"));
		expect_failure(vzasm({src, out}), src + c.message + "\n");
		EXPECT_EQ(read_file(out), "old");
	}
	// Exactly these two names also means that no temporary file is left beside the output.
	EXPECT_EQ(folder(), (std::vector<std::string>{"bad.asm", "old.vz"}));
}

TEST_F(AsmCli, SourceThatCannotBeRead)
{
	// A directory has a valid path but cannot be read as a file, so the message must carry the
	// system's own reason.
	mkdir(path("dir").c_str(), 0700);
	expect_failure(vzasm({path("missing.asm"), path("a.vz")}),
	    path("missing.asm") + ": No such file or directory\n");
	expect_failure(vzasm({path("dir"), path("a.vz")}), path("dir") + ": Is a directory\n");
	// Stands after the checks that need no injection, so those run in either case.
	REQUIRE_INJECTION();
	std::string src = file("hello.asm", text(HELLO));
	std::string out = file("old.vz", text("old"));
	// The first read of the source fails with EIO. The file exists and could be opened, so this
	// reaches the reading step, which a missing file does not. The argument list here includes
	// argv[0], unlike that of vzasm().
	result r = run_injected(src, "read:error=EIO:when=1", VZASM_PATH,
	    {VZASM_PATH, src, out});
	expect_failure(r, src + ": Input/output error\n");
	EXPECT_EQ(read_file(out), "old");
}

// The limits the fixed buffers set, each at its edge: the source's size,
// the labels' count and their names' room, a message's quote.
TEST_F(AsmCli, Limits)
{
	// 8 MiB of blank lines is read whole; one more byte is too long.
	const std::string tail = "\torg 8000h\n\tret\n";
	// The tail is 16 bytes, so 8388592 newlines go before it. It stands at the very end because a
	// source cut short would lose its org and be refused.
	bytes blank((8u << 20) - tail.size(), '\n');
	blank.insert(blank.end(), tail.begin(), tail.end());
	ASSERT_EQ(blank.size(), 8u << 20);
	expect_success(vzasm({file("full.asm", blank), path("a.vz")}));
	blank.push_back('\n');
	std::string src = file("long.asm", blank);
	expect_failure(vzasm({src, path("b.vz")}), src + ": longer than 8388608 bytes\n");

	std::string labels = "\torg 8000h\n";
	for (int i = 0; i < 16384; i++)
		labels += "l" + std::to_string(i) + " equ " + std::to_string(i) + "\n";
	expect_success(vzasm({file("many.asm", text(labels + "\tret\n")), path("c.vz")}));
	src = file("more.asm", text(labels + "one_more nop\n"));
	expect_failure(vzasm({src, path("d.vz")}), src + ":16386: more than 16384 labels\n");

	// Names of 31 bytes: the one that no longer fits, on the line after
	// the org and the 8456 that do.
	std::string names = "\torg 8000h\n";
	for (int i = 0; i < 9000; i++)
		names += std::string(26, 'n') + std::to_string(10000 + i) + " nop\n";
	src = file("names.asm", text(names));
	expect_failure(vzasm({src, path("e.vz")}), src + ":" +
	    std::to_string(2 + 262144 / 31) + ": labels' names longer than 262144 bytes in all\n");

	// The instruction is 73 characters long. The message quotes 64 of them, "ld " and 61 x, and
	// marks the cut with three dots.
	src = file("quote.asm", text("\torg 8000h\n\tld " + std::string(70, 'x') + "\n"));
	expect_failure(vzasm({src, path("f.vz")}), src + ":2: unknown instruction \"ld " +
	    std::string(61, 'x') + "...\"\n");
}

TEST_F(AsmCli, WriteErrorsKeepTheirCause)
{
	std::string src = file("hello.asm", text(HELLO));
	std::string full = path("full");
	REQUIRE_FULL_DEVICE(full);
	// The cause must survive to the message in both ways of writing: to a named path, and to
	// standard output, which is called "-".
	expect_failure(vzasm({src, full}), full + ": write error: No space left on device\n");
	expect_failure(vzasm({src, "-"}, full.c_str()), "-: write error: No space left on device\n");
}

TEST_F(AsmCli, FailedWriteLeavesTheOldFile)
{
	REQUIRE_INJECTION();
	std::string src = file("hello.asm", text(HELLO));
	std::string out = file("hello.vz", text("old contents"));
	// The fault is set on the temporary file beside the output, not on the output itself. The new
	// contents go there first, so a full disk is met while the old file is still whole.
	result r = run_injected(out + ".vzpack0", "write:error=ENOSPC", VZASM_PATH,
	    {VZASM_PATH, src, out});
	expect_failure(r, out + ": write error: No space left on device\n");
	EXPECT_EQ(read_file(out), "old contents");
	// The temporary file must be gone after the failure as well.
	EXPECT_EQ(folder(), (std::vector<std::string>{"hello.asm", "hello.vz"}));
}

// The source the disassembler's texts make, every instruction of the
// table, through the two other assemblers the source must go through:
// the same bytes as vzasm's, which are the bytes it was decoded from.
TEST_F(AsmCli, EveryInstructionThroughVzasm)
{
	std::vector<z80cases::instr> instrs = z80cases::all();
	std::vector<unsigned> at;
	std::string src = file("all.asm", text(z80cases::source(instrs, 0x8000, at)));

	expect_success(vzasm({src, path("all.vz")}));
	// The header is cut off because joined() holds only the instructions' bytes.
	EXPECT_EQ(text(read_file(path("all.vz")).substr(VZF_HEADERSIZE)),
	    z80cases::joined(instrs));
}

TEST_F(AsmCli, EveryInstructionThroughPasmoAndZ80asm)
{
#ifdef VZ_TEST_EMULATOR
	GTEST_SKIP() << "the other assemblers are the build host's, not the emulated one's";
#endif
	std::vector<z80cases::instr> instrs = z80cases::all();
	std::vector<unsigned> at;
	std::string src = file("all.asm", text(z80cases::source(instrs, 0x8000, at)));
	// pasmo takes its output as the last operand, z80asm after -o. Both write bare bytes without a
	// header, so the whole file is compared.
	const struct {
		const char *program;
		std::vector<std::string> argv;
		std::string out;
	} others[] = {
		{"/usr/bin/pasmo", {"pasmo", src, path("pasmo.bin")}, path("pasmo.bin")},
		{"/usr/bin/z80asm", {"z80asm", "-o", path("z80asm.bin"), src},
		    path("z80asm.bin")},
	};
	for (const auto &o : others) {
		SCOPED_TRACE(o.program);
		// GTEST_SKIP returns from the test, not just from this turn of the loop.
		if (access(o.program, X_OK) != 0)
			GTEST_SKIP() << o.program << " is not installed (.ci/run installs it)";
		result r = run(o.program, o.argv);
		// Stops here on a failure and shows the assembler's own messages, since its output may
		// then not exist.
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(text(read_file(o.out)), z80cases::joined(instrs));
	}
}

} // namespace
