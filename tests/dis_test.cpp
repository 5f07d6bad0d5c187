// The disassembler in-process: small programs with the hard cases, each
// checked for the lines that matter and assembled back, by pasmo and
// z80asm where they are installed, into the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "discore.h"
#include "vzbuild.h"

namespace {

using vzbuild::bytes;

bytes
code_file(unsigned load, const bytes &body, unsigned type = 0xF1)
{
	bytes file = vzbuild::header("TEST", load, type);
	file.insert(file.end(), body.begin(), body.end());
	return file;
}

bool
has_line(const std::string &text, const std::string &line)
{
	std::istringstream in(text);
	for (std::string l; std::getline(in, l);)
		if (l == line)
			return true;
	return false;
}

int
count_lines(const std::string &text, const std::string &line)
{
	std::istringstream in(text);
	int n = 0;
	for (std::string l; std::getline(in, l);)
		n += l == line;
	return n;
}

// The assembler core gives the whole file back, pasmo and z80asm the body.
void
expect_assembles_back(const std::string &source, const bytes &file)
{
	EXPECT_TRUE(discore::assemble(source) == std::string(file.begin(),
	    file.end())) << discore::assemble(source) << "\nfrom\n" << source;
	std::string want(file.begin() + VZF_HEADERSIZE, file.end());
	for (const char *assembler : {"pasmo", "z80asm"}) {
		if (!discore::have_program(assembler))
			continue;
		EXPECT_EQ(discore::assemble_with(assembler, source), want)
		    << assembler << " on\n" << source;
	}
}

struct dis_case {
	const char *name;
	unsigned load;
	unsigned type;
	bytes body;
	std::vector<unsigned> entries;
	std::vector<std::string> lines;		// each must be there
	std::vector<std::string> absent;	// none may be there
};

const dis_case CASES[] = {
	// ld hl,msg; call print; call 2EF4h; or a; jr z,start; ret;
	// msg: "SAY "HI" \ BYE",0; print: ld a,(hl); or a; ret z;
	// call 033Ah; inc hl; jr print
	{"strings between routines, ROM calls", 0x7B00, 0xF1,
	    {0x21, 0x0d, 0x7b, 0xcd, 0x1c, 0x7b, 0xcd, 0xf4, 0x2e, 0xb7, 0x28,
		0xf4, 0xc9, 0x53, 0x41, 0x59, 0x20, 0x22, 0x48, 0x49, 0x22, 0x20,
		0x5c, 0x20, 0x42, 0x59, 0x45, 0x00, 0x7e, 0xb7, 0xc8, 0xcd, 0x3a,
		0x03, 0x23, 0x18, 0xf7},
	    {},
	    {"KEYSCAN:\tequ 2EF4h\t; ROM: scans the keyboard once, A = key or 0",
		"PUTCHAR:\tequ 033Ah\t; ROM: writes the character in A",
		"\torg 7B00h", "\tld hl,L7B0D", "\tcall L7B1C", "\tcall KEYSCAN",
		"\tcall PUTCHAR", "\tjr z,L7B00",
		"\tdb \"SAY \",22h,\"HI\",22h,\" \",5Ch,\" BYE\",00h",
		"L7B1C:",
		"\tld a,(hl)", "\tjr L7B1C"},
	    {}},
	// ld a,(78A6h); and 3; add a,a; ld e,a; ld d,0; ld hl,table;
	// add hl,de; ld a,(hl); inc hl; ld h,(hl); ld l,a; jp (hl);
	// table: dw one,two,three; one: ld a,1; ret; two: ...
	{"jump table", 0x8000, 0xF1,
	    {0x3a, 0xa6, 0x78, 0xe6, 0x03, 0x87, 0x5f, 0x16, 0x00, 0x21, 0x12,
		0x80, 0x19, 0x7e, 0x23, 0x66, 0x6f, 0xe9, 0x18, 0x80, 0x1b, 0x80,
		0x1e, 0x80, 0x3e, 0x01, 0xc9, 0x3e, 0x02, 0xc9, 0x3e, 0x03, 0xc9},
	    {},
	    {"CURSOR:\tequ 78A6h\t\t; cursor position", "\tld a,(CURSOR)",
		"\tld hl,L8012", "L8012:", "\tdw L8018,L801B,L801E", "L801E:",
		"\tld a,03h"},
	    {}},
	// ld a,(78A6h); ld l,a; add a,a; add a,l; ld e,a; ld d,0;
	// ld hl,tab; add hl,de; jp (hl); tab: jp one; jp two; one: ...
	{"a table of jumps", 0x8000, 0xF1,
	    {0x3a, 0xa6, 0x78, 0x6f, 0x87, 0x85, 0x5f, 0x16, 0x00, 0x21, 0x0e,
		0x80, 0x19, 0xe9, 0xc3, 0x14, 0x80, 0xc3, 0x17, 0x80, 0x3e, 0x01,
		0xc9, 0x3e, 0x02, 0xc9},
	    {},
	    {"L800E:", "\tjp L8014", "\tjp L8017", "L8017:", "\tld a,02h"},
	    {}},
	// call one; call two; call three; ld hl,tab; ret;
	// tab: dw one,two,three,four; one: ld a,1; ret; ...: three of the
	// four words are known code, so the fourth is code too.
	{"a table of addresses mostly of known code", 0x8000, 0xF1,
	    {0xcd, 0x15, 0x80, 0xcd, 0x18, 0x80, 0xcd, 0x1b, 0x80, 0x21, 0x0d,
		0x80, 0xc9, 0x15, 0x80, 0x18, 0x80, 0x1b, 0x80, 0x1e, 0x80, 0x3e,
		0x01, 0xc9, 0x3e, 0x02, 0xc9, 0x3e, 0x03, 0xc9, 0x3e, 0x04, 0xc9},
	    {},
	    {"\tdw L8015,L8018,L801B,L801E", "L801E:", "\tld a,04h"},
	    {}},
	// ld hl,handler; ld (vec),hl; ld hl,other; ld (patch+1),hl;
	// call patch; ld hl,(vec); jp (hl); patch: jp 0; vec: dw 0;
	// handler: ld a,1; ret; other: ld a,2; ret
	{"addresses stored into a jump and a vector", 0x8000, 0xF1,
	    {0x21, 0x18, 0x80, 0x22, 0x16, 0x80, 0x21, 0x1b, 0x80, 0x22, 0x14,
		0x80, 0xcd, 0x13, 0x80, 0x2a, 0x16, 0x80, 0xe9, 0xc3, 0x00, 0x00,
		0x00, 0x00, 0x3e, 0x01, 0xc9, 0x3e, 0x02, 0xc9},
	    {},
	    {"\tld (L8013+1),hl", "L8013:", "\tjp 0000h", "L8016:",
		"\tdb 00h,00h\t\t; ..", "L8018:", "\tld a,01h", "L801B:",
		"\tld a,02h"},
	    {}},
	// call print; db "HI THERE",0; call print; db "BYE",0Dh,0; ret;
	// print: ex (sp),hl; ...: a routine that prints the string after
	// the call and returns after it.
	{"strings after the calls of a routine that takes them", 0x8000, 0xF1,
	    {0xcd, 0x15, 0x80, 0x48, 0x49, 0x20, 0x54, 0x48, 0x45, 0x52, 0x45,
		0x00, 0xcd, 0x15, 0x80, 0x42, 0x59, 0x45, 0x0d, 0x00, 0xc9, 0xe3,
		0x7e, 0x23, 0xb7, 0x28, 0x05, 0xcd, 0x3a, 0x03, 0x18, 0xf6, 0xe3,
		0xc9},
	    {},
	    {"\tcall L8015", "\tdb \"HI THERE\",00h",
		"\tdb 42h,59h,45h,0Dh,00h\t; BYE..", "\tret", "\tex (sp),hl"},
	    {}},
	// ei; halt; ld a,1; call stop; ret; stop: di; halt; then data: halt
	// waits for an interrupt and goes on, but not after di.
	{"halt", 0x8000, 0xF1,
	    {0xfb, 0x76, 0x3e, 0x01, 0xcd, 0x08, 0x80, 0xc9, 0xf3, 0x76, 0xff,
		0xff},
	    {},
	    {"\tld a,01h", "L8008:", "\tdi", "\thalt", "\tdb 0FFh,0FFh\t\t; .."},
	    {"\trst 38h"}},
	// ld hl,there; jp (hl); two bytes of data; there: ret
	{"a constant jumped through at once", 0x8000, 0xF1,
	    {0x21, 0x06, 0x80, 0xe9, 0x01, 0x02, 0xc9},
	    {},
	    {"\tld hl,L8006", "\tjp (hl)", "\tdb 01h,02h\t\t; ..", "L8006:",
		"\tret"},
	    {}},
	// ld hl,table; push hl; call work; pop hl; ret; table: CD 00 00;
	// work: ret: a pointer pushed to be popped is no return address.
	{"a pointer pushed and popped", 0x8000, 0xF1,
	    {0x21, 0x09, 0x80, 0xe5, 0xcd, 0x0c, 0x80, 0xe1, 0xc9, 0xcd, 0x00,
		0x00, 0xc9},
	    {},
	    {"L8009:", "\tdb 0CDh,00h,00h\t\t; ..."},
	    {"\tcall 0000h"}},
	// ld a,1; call disp; dw one,two; disp: pop hl; add a,a; ...; jp (hl);
	// one: ld a,1; ret; two: ld a,2; ret: the table after the call of a
	// routine that takes its return address and jumps through it.
	{"a table of addresses after a call", 0x8000, 0xF1,
	    {0x3e, 0x01, 0xcd, 0x09, 0x80, 0x14, 0x80, 0x17, 0x80, 0xe1, 0x87,
		0x5f, 0x16, 0x00, 0x19, 0x7e, 0x23, 0x66, 0x6f, 0xe9, 0x3e, 0x01,
		0xc9, 0x3e, 0x02, 0xc9},
	    {},
	    {"\tcall L8009", "\tdw L8014,L8017", "L8009:", "\tpop hl",
		"L8017:", "\tld a,02h"},
	    {}},
	// jp main; data; "SCORE"; main: ld hl,7000h; ld (hl),20h; jr $-2
	{"data between code", 0x7B00, 0xF1,
	    {0xc3, 0x16, 0x7b, 0x01, 0x02, 0xfe, 0x41, 0x00, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x53, 0x43, 0x4f, 0x52, 0x45,
		0x21, 0x00, 0x70, 0x36, 0x20, 0x18, 0xfc},
	    {},
	    {"\tjp L7B16", "\tdb 01h,02h,0FEh,41h\t; ...A", "\tds 10,00h",
		"\tdb \"SCORE\"", "L7B16:", "\tld hl,VIDEO",
		"VIDEO:\tequ 7000h\t\t; video memory", "\tjr L7B19"},
	    {}},
	// ld a,18h; jr $-1: into the ld's operand, which is a jr itself
	{"a jump into an instruction", 0x9000, 0xF1, {0x3e, 0x18, 0x18, 0xfd},
	    {},
	    {"; note: the code at 9002h leads into the middle of this "
		"instruction, to 9001h", "\tld a,18h", "\tjr L9000+1"},
	    {}},
	// ld b,10; djnz $; nop; then a call cut short by the body's end
	{"an instruction cut short by the end", 0x9000, 0xF1,
	    {0x06, 0x0a, 0x10, 0xfe, 0x00, 0xcd, 0x34},
	    {},
	    {"\tdjnz L9002", "; note: code runs on to 9005h, an instruction cut "
		"short by the end of the body: kept as data",
		"\tdb 0CDh,34h\t\t; .4"},
	    {}},
	{"code running off the end", 0x9000, 0xF1, {0xaf, 0x3c},
	    {},
	    {"\txor a", "\tinc a", "; note: code runs on past the end of the "
		"body, after the instruction at 9001h"},
	    {}},
	// ld a,5; ld (patch+1),a; patch: ld b,0; ld (7000h),a; halt
	{"self-modifying code", 0x7B00, 0xF1,
	    {0x3e, 0x05, 0x32, 0x06, 0x7b, 0x06, 0x00, 0x32, 0x00, 0x70, 0x76},
	    {},
	    {"\tld (L7B05+1),a", "; note: the code at 7B02h stores into this "
		"instruction, at 7B06h (self-modifying code)", "L7B05:",
		"\thalt"},
	    {}},
	// ld hl,usr; ld (788Eh),hl; ld hl,after; push hl; jp 1A19h; data;
	// after: ld a,0C3h; ld (787Dh),a; ld hl,hook; ld (787Eh),hl; ret;
	// usr: ld a,1; ret; hook: ld a,(6800h); ret
	{"routines reached through USR, the hook and a pushed return", 0x7B00,
	    0xF1,
	    {0x21, 0x1d, 0x7b, 0x22, 0x8e, 0x78, 0x21, 0x11, 0x7b, 0xe5, 0xc3,
		0x19, 0x1a, 0x00, 0x01, 0x02, 0x03, 0x3e, 0xc3, 0x32, 0x7d, 0x78,
		0x21, 0x20, 0x7b, 0x22, 0x7e, 0x78, 0xc9, 0x3e, 0x01, 0xc9, 0x3a,
		0x00, 0x68, 0xc9},
	    {},
	    {"\tld (USRADDR),hl", "\tld (INTHOOK+1),hl", "\tdb 00h,01h,02h,03h"
		"\t; ....", "L7B11:", "\tld a,0C3h", "L7B1D:", "\tld a,01h",
		"L7B20:", "\tld a,(LATCH)"},
	    {}},
	// A prefix that changes nothing, and a jr from 0000 to before it:
	// neither has a text that assembles back, so both are bytes.
	{"no text assembles back", 0x0000, 0xF1, {0xdd, 0x00, 0x18, 0xfb},
	    {},
	    {"\tnop"},
	    {"\tjr 0FFFFh"}},
	// 10 X=USR(0), the end marker, then ld a,1; ret
	{"a BASIC program with code after it", 0x7AE9, 0xF0,
	    {0xf4, 0x7a, 0x0a, 0x00, 0x58, 0xd5, 0xc1, 0x28, 0x30, 0x29, 0x00,
		0x00, 0x00, 0x3e, 0x01, 0xc9},
	    {0x7AF6},
	    {"; type: F0", "L7AF6:", "\tld a,01h", "\tret"},
	    {}},
	{"a BASIC program with no entry point", 0x7AE9, 0xF0,
	    {0xf4, 0x7a, 0x0a, 0x00, 0x58, 0xd5, 0xc1, 0x28, 0x30, 0x29, 0x00,
		0x00, 0x00, 0x3e, 0x01, 0xc9},
	    {},
	    {},
	    {"\tret", "\tld a,01h"}},
};

void
PrintTo(const dis_case &c, std::ostream *os)
{
	*os << c.name;
}

class Disassembly : public testing::TestWithParam<dis_case> {};

TEST_P(Disassembly, ShowsTheLinesAndAssemblesBack)
{
	const dis_case &c = GetParam();
	discore::options opt;
	opt.entries = c.entries;
	bytes file = code_file(c.load, c.body, c.type);
	std::string source = discore::disassemble(file, opt);

	for (const std::string &line : c.lines)
		EXPECT_TRUE(has_line(source, line)) << line << " not in\n" << source;
	for (const std::string &line : c.absent)
		EXPECT_FALSE(has_line(source, line)) << line << " in\n" << source;
	expect_assembles_back(source, file);
	opt.addresses = true;
	expect_assembles_back(discore::disassemble(file, opt), file);
}

INSTANTIATE_TEST_SUITE_P(Cases, Disassembly, testing::ValuesIn(CASES));

TEST(Disassembly, NoTextAssemblesBackIsBytesWithTheTextInAComment)
{
	std::string source = discore::disassemble(code_file(0x0000,
	    {0xdd, 0x00, 0x18, 0xfb}));

	EXPECT_TRUE(has_line(source, "\tdb 0DDh\t\t\t; nop")) << source;
	EXPECT_TRUE(has_line(source, "\tdb 18h,0FBh\t\t; jr 0FFFFh")) << source;
}

TEST(Disassembly, AddressesAndBytesInComments)
{
	discore::options opt;
	opt.addresses = true;
	std::string source = discore::disassemble(code_file(0x7B00,
	    {0x21, 0x00, 0x70, 0xc9, 0x41, 0x42, 0x43, 0x44, 0x45}), opt);

	EXPECT_TRUE(has_line(source, "\tld hl,VIDEO\t\t; 7B00: 21 00 70"))
	    << source;
	EXPECT_TRUE(has_line(source, "\tret\t\t\t; 7B03: C9")) << source;
	EXPECT_TRUE(has_line(source, "\tdb \"ABCDE\"\t\t; 7B04: 41 42 43 44 45"))
	    << source;
}

// More paths wait than the work stack holds: 1500 conditional jumps, each
// to a ret of its own that nothing else reaches.
TEST(Disassembly, PathsPastTheWorkStackAreFollowed)
{
	constexpr unsigned JUMPS = 1500, LOAD = 0x8000;
	bytes body;
	unsigned rets = LOAD + 3 * JUMPS + 1;
	for (unsigned k = 0; k < JUMPS; k++) {
		body.push_back(0xca);
		vzbuild::put_word(body, rets + k);
	}
	body.push_back(0xc9);
	body.insert(body.end(), JUMPS, 0xc9);

	bytes file = code_file(LOAD, body);
	std::string source = discore::disassemble(file);
	EXPECT_EQ(count_lines(source, "\tret"), static_cast<int>(JUMPS + 1));
	expect_assembles_back(source, file);
}

TEST(Disassembly, SymbolFileAddsAndRenames)
{
	discore::options opt;
	opt.symbols = "# names\nMAIN 7B00h\nSCAN 0x2EF4 ; the ROM's\n"
	    "SCREEN $7000\nMIDDLE 31489\n";
	// ld hl,7000h; call 2EF4h; ld a,(7B01h); ret
	bytes body = {0x21, 0x00, 0x70, 0xcd, 0xf4, 0x2e, 0x3a, 0x01, 0x7b,
		0xc9};
	bytes file = code_file(0x7B00, body);
	std::string source = discore::disassemble(file, opt);

	for (const char *line : {"MAIN:", "\tld hl,SCREEN", "\tcall SCAN",
	    "\tld a,(MAIN+1)", "SCAN:\tequ 2EF4h\t\t; ROM: scans the keyboard "
	    "once, A = key or 0", "SCREEN:\tequ 7000h\t\t; video memory",
	    "MIDDLE:\tequ 7B01h"})
		EXPECT_TRUE(has_line(source, line)) << line << " not in\n" << source;
	EXPECT_EQ(source.find("KEYSCAN"), std::string::npos) << source;
	expect_assembles_back(source, file);
}

struct symbol_fault_case {
	const char *text;
	long line;
	const char *reason;
};

const symbol_fault_case SYMBOL_FAULTS[] = {
	{"A 1234h\n", 1, "A is a word of the assembler"},
	{"\n# fine\nGOOD 1\n9LIVES 2\n", 4, "bad name 9LIVES"},
	{"NAME-X 2\n", 1, "bad name NAME-X"},
	{"L7B00 7B00h\n", 1, "L7B00 is a label's own form"},
	{"ld 1\n", 1, "ld is a word of the assembler"},
	{"LIVES\n", 1, "no address after LIVES"},
	{"LIVES 7B0Gh\n", 1, "bad address 7B0Gh"},
	{"LIVES 10000h\n", 1, "bad address 10000h"},
	{"LIVES FFh\n", 1, "bad address FFh"},
	{"LIVES 1 2\n", 1, "more than a name and an address"},
	{"LIVES 1\nlives 2\n", 2, "lives named twice"},
	{"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABC 1\n", 1,
	    "name longer than 32 characters"},
};

class SymbolFault : public testing::TestWithParam<symbol_fault_case> {};

TEST_P(SymbolFault, NamesTheLineAndTheReason)
{
	const symbol_fault_case &c = GetParam();
	symbols_fault fault{};

	ASSERT_FALSE(discore::read_symbols(c.text, fault)) << c.text;
	EXPECT_EQ(fault.line, c.line);
	EXPECT_STREQ(fault.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, SymbolFault, testing::ValuesIn(SYMBOL_FAULTS));

TEST(Symbols, AddressForms)
{
	struct {
		const char *text;
		bool good;
		unsigned value;
	} forms[] = {
		{"7AE9h", true, 0x7AE9}, {"0x7ae9", true, 0x7AE9},
		{"$7AE9", true, 0x7AE9}, {"31465", true, 31465},
		{"0FFFFh", true, 0xFFFF}, {"65536", false, 0}, {"7AE9", false, 0},
		{"h", false, 0}, {"0x", false, 0}, {"$", false, 0}, {"", false, 0},
	};
	for (const auto &f : forms) {
		unsigned v = 0;
		EXPECT_EQ(parse_address(f.text, std::strlen(f.text), v), f.good)
		    << f.text;
		if (f.good) {
			EXPECT_EQ(v, f.value) << f.text;
		}
	}
}

} // namespace
