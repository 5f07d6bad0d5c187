// The assembler in-process: every instruction the decoder names comes back
// to its bytes, and the source forms, written out by hand, give the bytes
// they should.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "z80/asm.h"
#include "z80/decode.h"
#include "z80cases.h"

namespace {

using z80cases::seq;

struct assembled {
	bool ok;
	seq body;
	std::string message;
	long line;
	vzfile vzf;
};

assembled
assemble(const std::string &src)
{
	auto a = std::make_unique<z80_asm>();
	assembled r{};
	r.ok = z80_assemble(*a, src.data(), src.size());
	r.message = a->message;
	r.line = a->error_line;
	r.vzf = a->vzf;
	if (r.ok)
		r.body.assign(a->body, a->body + a->bodylen);
	return r;
}

std::string
text_of(const seq &s, unsigned pc)
{
	z80_insn insn{};
	char text[48];
	if (!z80_decode(s.data(), s.size(), pc, insn))
		return "?";
	z80_text(s.data(), pc, insn, nullptr, text, sizeof text);
	return text;
}

// Decode, write (db where the text is not exact), assemble: the same bytes,
// for all the sequences the table defines, each at its own address.
TEST(Z80Asm, EveryInstructionComesBack)
{
	std::vector<z80cases::instr> instrs = z80cases::all();
	std::vector<unsigned> at;
	std::string src = z80cases::source(instrs, 0x8000, at);
	assembled r = assemble(src);

	ASSERT_TRUE(r.ok) << r.line << ": " << r.message;
	seq want = z80cases::joined(instrs);
	ASSERT_EQ(r.body.size(), want.size());
	std::size_t off = 0;
	for (std::size_t i = 0; i < instrs.size(); i++) {
		const seq &s = instrs[i].bytes;
		seq got(r.body.begin() + static_cast<long>(off),
		    r.body.begin() + static_cast<long>(off + s.size()));
		EXPECT_EQ(got, s) << z80cases::text(instrs[i], at[i]);
		off += s.size();
	}
	EXPECT_GT(instrs.size(), 5000u);
}

// Every text, the undocumented ones too, assembles in vzasm to bytes that
// decode to that same text: the same bytes, or the one encoding the
// assembler picks for a duplicate (ED 6B ld hl,(nn) comes back as 2A).
TEST(Z80Asm, EveryTextReadsBackAsItself)
{
	for (const z80cases::instr &i : z80cases::all()) {
		std::string text = z80cases::text(i, 0x8000);
		EXPECT_LT(text.size(), Z80_TEXT_MAX) << text;
		assembled r = assemble("\torg 8000h\n\t" + text + "\n");
		ASSERT_TRUE(r.ok) << text << ": " << r.message;
		EXPECT_EQ(text_of(r.body, 0x8000), text);
		if (z80cases::decode(i, 0x8000).exact) {
			EXPECT_EQ(r.body, i.bytes) << text;
		}
	}
}

// The assembler's own reading, against encodings written out by hand: the
// forms the disassembler never writes, the undocumented forms, and the
// directives and expressions.
struct source_case {
	const char *source;
	seq bytes;
};

const source_case sources[] = {
	{"ld a,ixh", {0xDD, 0x7C}},
	{"ld iyl,0FFh", {0xFD, 0x2E, 0xFF}},
	{"sll (ix+5)", {0xDD, 0xCB, 0x05, 0x36}},
	{"SLL B", {0xCB, 0x30}},
	{"rlc (iy-1),a", {0xFD, 0xCB, 0xFF, 0x07}},
	{"set 7,(ix+0),h", {0xDD, 0xCB, 0x00, 0xFC}},
	{"in f,(c)", {0xED, 0x70}},
	{"out (c),0", {0xED, 0x71}},
	{"ld hl,(1234h)", {0x2A, 0x34, 0x12}},
	{"ld de,(1234h)", {0xED, 0x5B, 0x34, 0x12}},
	{"ld a,(ix)", {0xDD, 0x7E, 0x00}},
	{"ld (iy + 2 * 3),b", {0xFD, 0x70, 0x06}},
	{"ld h,(ix+1)", {0xDD, 0x66, 0x01}},
	{"jp (iy)", {0xFD, 0xE9}},
	{"ex (sp),ix", {0xDD, 0xE3}},
	{"add iy,iy", {0xFD, 0x29}},
	{"Ld A , ( HL )", {0x7E}},
	{"ld a,(5+3)", {0x3A, 0x08, 0x00}},
	{"ld a,(5+3)*2", {0x3E, 0x10}},
	{"ld a,-1", {0x3E, 0xFF}},
	{"ld a,'A'+1", {0x3E, 0x42}},
	{"ld a,\";\"", {0x3E, 0x3B}},
	{"ld bc,-32768", {0x01, 0x00, 0x80}},
	{"ld hl,0x1F+1Fh+$1F+%11+11b+10", {0x21, 0x6D, 0x00}},
	{"ld hl,7/2*2-9", {0x21, 0xFD, 0xFF}},
	{"ld hl,-(2+3)*-2", {0x21, 0x0A, 0x00}},
	{"ld hl,$", {0x21, 0x00, 0x80}},
	{"jr $", {0x18, 0xFE}},
	{"djnz $+2", {0x10, 0x00}},
	{"rst 38h", {0xFF}},
	{"rst 8", {0xCF}},
	{"im 2", {0xED, 0x5E}},
	{"bit 2+1,(hl)", {0xCB, 0x5E}},
	{"ex af,af'", {0x08}},
	{"db 1,2,'A',\"BC\"", {0x01, 0x02, 0x41, 0x42, 0x43}},
	{"db \"A;B\",-128,255", {0x41, 0x3B, 0x42, 0x80, 0xFF}},
	{"defb \"x\"+1", {0x79}},
	{"db 10,0Ah,0ah,1010b,0x0A,12h+1,7 ,8,'a' , 255", {10, 10, 10, 10, 10, 0x13, 7, 8,
	    'a', 0xFF}},
	{"dw 0FFFFh,12345678h-12340000h,1", {0xFF, 0xFF, 0x78, 0x56, 0x01, 0x00}},
	{"dw 1234h,-1", {0x34, 0x12, 0xFF, 0xFF}},
	{"defw $", {0x00, 0x80}},
	{"ds 3", {0, 0, 0}},
	{"defs 2,0AAh", {0xAA, 0xAA}},
	{"x equ 5\n\tld a,x*2", {0x3E, 0x0A}},
	{"\tld a,y\ny: equ 7", {0x3E, 0x07}},
	{"here: nop\n\tjp here", {0x00, 0xC3, 0x00, 0x80}},
	{"\tjp there\nthere", {0xC3, 0x03, 0x80}},
	{"a1 nop\nA1 nop\n\tdw a1,A1", {0x00, 0x00, 0x00, 0x80, 0x01, 0x80}},
	{"nop\n\tnop", {0x00, 0x00}},
	{"\tnop\n\torg 8003h\n\tnop", {0x00, 0x00, 0x00, 0x00}},
	{"\tnop\t; a comment, with ' and \"\n", {0x00}},
	{"\tnop\r\n\tnop\r\n", {0x00, 0x00}},
};

TEST(Z80Asm, SourceFormsGiveTheirBytes)
{
	for (const source_case &c : sources) {
		assembled r = assemble(std::string("\torg 8000h\n") +
		    (c.source[0] == 'x' || c.source[0] == 'h' || c.source[0] == 'a' ||
		    c.source[0] == 'n' ? "" : "\t") + c.source + "\n");
		ASSERT_TRUE(r.ok) << c.source << ": " << r.message;
		EXPECT_EQ(r.body, c.bytes) << c.source;
	}
}

TEST(Z80Asm, HeaderCommentSetsTheHeader)
{
	assembled r = assemble("; made by hand\n"
	    "; signature: 20200D0A\n"
	    "; name: \"GAME\\x00\\x01\"\n"
	    "; type: F0\n"
	    "; load: 7AE9\n"
	    "\tld a,1\n"
	    "; name: \"NOT A HEADER LINE NOW\"\n");
	ASSERT_TRUE(r.ok) << r.message;
	unsigned char raw[VZF_HEADERSIZE];
	vzfile_to_bytes(r.vzf, raw);
	const unsigned char want[VZF_HEADERSIZE] = {0x20, 0x20, 0x0D, 0x0A, 'G', 'A',
	    'M', 'E', 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xE9, 0x7A};
	EXPECT_EQ(std::memcmp(raw, want, sizeof raw), 0);
	EXPECT_EQ(r.body, (seq{0x3E, 0x01}));

	// The same with CR LF line ends.
	assembled crlf = assemble("; signature: 20200D0A\r\n"
	    "; name: \"GAME\\x00\\x01\"\r\n"
	    "; type: F0\r\n"
	    "; load: 7AE9\r\n"
	    "\tld a,1\r\n");
	ASSERT_TRUE(crlf.ok) << crlf.message;
	vzfile_to_bytes(crlf.vzf, raw);
	EXPECT_EQ(std::memcmp(raw, want, sizeof raw), 0);

	// Without a header: VZF0, machine code, loaded at the first org.
	r = assemble("\torg 9000h\n\tret\n");
	ASSERT_TRUE(r.ok) << r.message;
	vzfile_to_bytes(r.vzf, raw);
	EXPECT_EQ(std::memcmp(raw, "VZF0", 4), 0);
	EXPECT_EQ(raw[21], 0xF1);
	EXPECT_EQ(raw[22] | raw[23] << 8, 0x9000);
}

// A relative jump reaches across FFFFh to 0, as the decoder shows it.
TEST(Z80Asm, RelativeJumpWrapsAtTheTopOfMemory)
{
	assembled r = assemble("\torg 0FFF0h\n\tjr 0010h\n\tds 0Ch\n\tjr nz,0FFF0h\n");
	ASSERT_TRUE(r.ok) << r.message;
	EXPECT_EQ(r.body[1], 0x1E);
	EXPECT_EQ(text_of(r.body, 0xFFF0), "jr 0010h");
	EXPECT_EQ(r.body[15], 0xF0);
}

} // namespace
