// The decoder against encodings written out by hand, a sample of every
// group of the table, so that a wrong row cannot pass by agreeing with the
// assembler that reads the same row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program/vzfile.h"
#include "z80/decode.h"
#include "z80/header.h"

namespace {

// Checks the decoder and the header comment's writer and reader against values written out by
// hand. For instructions, z80_decode fills a z80_insn from the bytes and their address, and
// z80_text then needs the same bytes, address and z80_insn to write the text. The table of known
// rows runs as one parameterised test, while separate tests cover the operand numbers, names in
// place of numbers, and input cut short. For headers, raw bytes go through vzfile to text and back
// again, and single lines are sorted into taken, bad or not a header at all.
struct known {
	// Four bytes are always there, the longest instruction's length; a row that gives fewer is
	// filled up with zeros.
	unsigned char bytes[4];
	unsigned length;
	const char *text;
	z80_flow flow;
	// Tells jr nz from jr, which share the same flow: when true, execution may also go on to the
	// next instruction.
	bool conditional;
	// True when assembling the text gives these same bytes again. ED 44 and ED 7C both read as
	// neg, but only the first is what the assembler writes, so the second is not exact.
	bool exact;
};

// Short names keep each row of the table on one line.
constexpr z80_flow NEXT = z80_flow::next;
constexpr z80_flow JUMP = z80_flow::jump;
constexpr z80_flow CALL = z80_flow::call;
constexpr z80_flow RST = z80_flow::restart;
constexpr z80_flow RET = z80_flow::ret;
constexpr z80_flow IND = z80_flow::indirect;
constexpr z80_flow STOP = z80_flow::stop;

// Each decoded at 8000h; bytes past length are what follows in memory.
const known knowns[] = {
	{{0x00}, 1, "nop", NEXT, false, true},
	{{0x01, 0x34, 0x12}, 3, "ld bc,1234h", NEXT, false, true},
	{{0x31, 0x00, 0xC0}, 3, "ld sp,0C000h", NEXT, false, true},
	{{0x0A}, 1, "ld a,(bc)", NEXT, false, true},
	{{0x22, 0xA4, 0x78}, 3, "ld (78A4h),hl", NEXT, false, true},
	{{0x3A, 0x3B, 0x78}, 3, "ld a,(783Bh)", NEXT, false, true},
	{{0x3B}, 1, "dec sp", NEXT, false, true},
	{{0x39}, 1, "add hl,sp", NEXT, false, true},
	{{0x34}, 1, "inc (hl)", NEXT, false, true},
	{{0x3D}, 1, "dec a", NEXT, false, true},
	{{0x36, 0xFF}, 2, "ld (hl),0FFh", NEXT, false, true},
	{{0x1F}, 1, "rra", NEXT, false, true},
	{{0x08}, 1, "ex af,af'", NEXT, false, true},
	{{0x10, 0xFE}, 2, "djnz 8000h", JUMP, true, true},
	{{0x18, 0x7F}, 2, "jr 8081h", JUMP, false, true},
	{{0x38, 0x80}, 2, "jr c,7F82h", JUMP, true, true},
	{{0x20, 0x00}, 2, "jr nz,8002h", JUMP, true, true},
	{{0x76}, 1, "halt", STOP, false, true},
	{{0x46}, 1, "ld b,(hl)", NEXT, false, true},
	{{0x6B}, 1, "ld l,e", NEXT, false, true},
	{{0x77}, 1, "ld (hl),a", NEXT, false, true},
	{{0x8E}, 1, "adc a,(hl)", NEXT, false, true},
	{{0x97}, 1, "sub a", NEXT, false, true},
	{{0x9C}, 1, "sbc a,h", NEXT, false, true},
	{{0xAF}, 1, "xor a", NEXT, false, true},
	{{0xB9}, 1, "cp c", NEXT, false, true},
	{{0xC0}, 1, "ret nz", RET, true, true},
	{{0xF8}, 1, "ret m", RET, true, true},
	{{0xF1}, 1, "pop af", NEXT, false, true},
	{{0xD5}, 1, "push de", NEXT, false, true},
	{{0xEA, 0x00, 0x70}, 3, "jp pe,7000h", JUMP, true, true},
	{{0xC3, 0xE9, 0x7A}, 3, "jp 7AE9h", JUMP, false, true},
	{{0xDC, 0xF4, 0x2E}, 3, "call c,2EF4h", CALL, true, true},
	{{0xCD, 0x3A, 0x03}, 3, "call 033Ah", CALL, false, true},
	{{0xEE, 0x80}, 2, "xor 80h", NEXT, false, true},
	{{0xDE, 0x01}, 2, "sbc a,01h", NEXT, false, true},
	{{0xEF}, 1, "rst 28h", RST, false, true},
	{{0xC9}, 1, "ret", RET, false, true},
	{{0xD3, 0xFE}, 2, "out (0FEh),a", NEXT, false, true},
	{{0xDB, 0x20}, 2, "in a,(20h)", NEXT, false, true},
	{{0xD9}, 1, "exx", NEXT, false, true},
	{{0xE3}, 1, "ex (sp),hl", NEXT, false, true},
	{{0xE9}, 1, "jp (hl)", IND, false, true},
	{{0xEB}, 1, "ex de,hl", NEXT, false, true},
	{{0xF9}, 1, "ld sp,hl", NEXT, false, true},
	{{0xF3}, 1, "di", NEXT, false, true},
	// CB
	{{0xCB, 0x00}, 2, "rlc b", NEXT, false, true},
	{{0xCB, 0x1E}, 2, "rr (hl)", NEXT, false, true},
	{{0xCB, 0x2F}, 2, "sra a", NEXT, false, true},
	{{0xCB, 0x37}, 2, "sll a", NEXT, false, false},
	{{0xCB, 0x3C}, 2, "srl h", NEXT, false, true},
	{{0xCB, 0x7E}, 2, "bit 7,(hl)", NEXT, false, true},
	{{0xCB, 0x91}, 2, "res 2,c", NEXT, false, true},
	{{0xCB, 0xFF}, 2, "set 7,a", NEXT, false, true},
	// ED
	{{0xED, 0x78}, 2, "in a,(c)", NEXT, false, true},
	{{0xED, 0x70}, 2, "in f,(c)", NEXT, false, false},
	{{0xED, 0x49}, 2, "out (c),c", NEXT, false, true},
	{{0xED, 0x71}, 2, "out (c),0", NEXT, false, false},
	{{0xED, 0x52}, 2, "sbc hl,de", NEXT, false, true},
	{{0xED, 0x7A}, 2, "adc hl,sp", NEXT, false, true},
	{{0xED, 0x43, 0x00, 0x79}, 4, "ld (7900h),bc", NEXT, false, true},
	{{0xED, 0x7B, 0xA0, 0x78}, 4, "ld sp,(78A0h)", NEXT, false, true},
	{{0xED, 0x6B, 0x00, 0x79}, 4, "ld hl,(7900h)", NEXT, false, false},
	{{0xED, 0x63, 0x00, 0x79}, 4, "ld (7900h),hl", NEXT, false, false},
	{{0xED, 0x44}, 2, "neg", NEXT, false, true},
	{{0xED, 0x7C}, 2, "neg", NEXT, false, false},
	{{0xED, 0x45}, 2, "retn", RET, false, true},
	{{0xED, 0x4D}, 2, "reti", RET, false, true},
	{{0xED, 0x55}, 2, "retn", RET, false, false},
	{{0xED, 0x5E}, 2, "im 2", NEXT, false, true},
	{{0xED, 0x6E}, 2, "im 0", NEXT, false, false},
	{{0xED, 0x76}, 2, "im 1", NEXT, false, false},
	{{0xED, 0x57}, 2, "ld a,i", NEXT, false, true},
	{{0xED, 0x4F}, 2, "ld r,a", NEXT, false, true},
	{{0xED, 0x6F}, 2, "rld", NEXT, false, true},
	{{0xED, 0xB0}, 2, "ldir", NEXT, false, true},
	{{0xED, 0xBB}, 2, "otdr", NEXT, false, true},
	{{0xED, 0xA1}, 2, "cpi", NEXT, false, true},
	{{0xED, 0x00}, 2, "nop", NEXT, false, false},
	{{0xED, 0x77}, 2, "nop", NEXT, false, false},
	{{0xED, 0xFF}, 2, "nop", NEXT, false, false},
	// DD, FD
	{{0xDD, 0x21, 0x00, 0x70}, 4, "ld ix,7000h", NEXT, false, true},
	{{0xFD, 0x2A, 0xF9, 0x78}, 4, "ld iy,(78F9h)", NEXT, false, true},
	{{0xDD, 0x09}, 2, "add ix,bc", NEXT, false, true},
	{{0xFD, 0x29}, 2, "add iy,iy", NEXT, false, true},
	{{0xDD, 0x7E, 0x05}, 3, "ld a,(ix+5)", NEXT, false, true},
	{{0xFD, 0x75, 0x80}, 3, "ld (iy-128),l", NEXT, false, true},
	{{0xDD, 0x66, 0x7F}, 3, "ld h,(ix+127)", NEXT, false, true},
	{{0xDD, 0x36, 0xFF, 0x20}, 4, "ld (ix-1),20h", NEXT, false, true},
	{{0xFD, 0x35, 0x00}, 3, "dec (iy+0)", NEXT, false, true},
	{{0xDD, 0xBE, 0x02}, 3, "cp (ix+2)", NEXT, false, true},
	{{0xDD, 0x7C}, 2, "ld a,ixh", NEXT, false, false},
	{{0xFD, 0x6F}, 2, "ld iyl,a", NEXT, false, true},
	{{0xDD, 0x65}, 2, "ld ixh,ixl", NEXT, false, true},
	{{0xFD, 0x2E, 0x09}, 3, "ld iyl,09h", NEXT, false, true},
	{{0xDD, 0x45}, 2, "ld b,ixl", NEXT, false, true},
	{{0xFD, 0x7D}, 2, "ld a,iyl", NEXT, false, false},
	{{0xDD, 0x94}, 2, "sub ixh", NEXT, false, false},
	{{0xDD, 0xE1}, 2, "pop ix", NEXT, false, true},
	{{0xFD, 0xE5}, 2, "push iy", NEXT, false, true},
	{{0xDD, 0xE3}, 2, "ex (sp),ix", NEXT, false, true},
	{{0xFD, 0xE9}, 2, "jp (iy)", IND, false, true},
	{{0xDD, 0xF9}, 2, "ld sp,ix", NEXT, false, true},
	// a prefix that changes nothing is a one-byte nop of its own
	{{0xDD, 0xEB}, 1, "nop", NEXT, false, false},
	{{0xDD, 0x00}, 1, "nop", NEXT, false, false},
	{{0xFD, 0xDD, 0x21}, 1, "nop", NEXT, false, false},
	{{0xDD, 0xED, 0xB0}, 1, "nop", NEXT, false, false},
	{{0xDD, 0x76}, 1, "nop", NEXT, false, false},
	{{0xFD, 0xC3, 0x00, 0x80}, 1, "nop", NEXT, false, false},
	// DD CB d op, FD CB d op
	{{0xDD, 0xCB, 0x05, 0x06}, 4, "rlc (ix+5)", NEXT, false, true},
	{{0xFD, 0xCB, 0xFE, 0x3E}, 4, "srl (iy-2)", NEXT, false, true},
	{{0xDD, 0xCB, 0x10, 0x36}, 4, "sll (ix+16)", NEXT, false, false},
	{{0xDD, 0xCB, 0x05, 0x00}, 4, "rlc (ix+5),b", NEXT, false, false},
	{{0xFD, 0xCB, 0x00, 0x4E}, 4, "bit 1,(iy+0)", NEXT, false, true},
	{{0xFD, 0xCB, 0x00, 0x4F}, 4, "bit 1,(iy+0)", NEXT, false, false},
	{{0xDD, 0xCB, 0x80, 0xBE}, 4, "res 7,(ix-128)", NEXT, false, true},
	{{0xDD, 0xCB, 0x80, 0xBD}, 4, "res 7,(ix-128),l", NEXT, false, false},
	{{0xFD, 0xCB, 0x03, 0xC6}, 4, "set 0,(iy+3)", NEXT, false, true},
	{{0xFD, 0xCB, 0x03, 0xC7}, 4, "set 0,(iy+3),a", NEXT, false, false},
};

// Each row becomes a test of its own, so one wrong row does not hide the others.
class Known : public testing::TestWithParam<known> {};

TEST_P(Known, DecodesToItsText)
{
	const known &k = GetParam();
	z80_insn insn{};
	char text[40];

	// The decoder is offered four bytes even for a one-byte instruction, so the length must come
	// from the encoding and not from what is available. Relative targets count from the next
	// instruction: 18 7F at 8000h gives 8002h + 7Fh = 8081h.
	ASSERT_TRUE(z80_decode(k.bytes, 4, 0x8000, insn));
	EXPECT_EQ(insn.length, k.length);
	// Without a name the operand is written as a number.
	z80_text(k.bytes, 0x8000, insn, nullptr, text, sizeof text);
	EXPECT_STREQ(text, k.text);
	EXPECT_EQ(insn.flow, k.flow);
	EXPECT_EQ(insn.conditional, k.conditional);
	EXPECT_EQ(insn.exact, k.exact);
}

// ValuesIn numbers the tests by row from 0, so a failing test's index leads to its row, and
// inserting a row shifts the indexes after it.
INSTANTIATE_TEST_SUITE_P(Groups, Known, testing::ValuesIn(knowns));

// The numbers the tracer and the labeller read.
TEST(Z80Decode, NumbersAndTheirKinds)
{
	struct number_case {
		unsigned char bytes[4];
		// Says what the number is: a 16-bit value loaded, a memory address, or a place the code
		// goes to. A byte operand or an index offset is none of these and gives none with value 0,
		// as 3E 41 does.
		z80_number kind;
		unsigned value;
		// Separates writing from reading at the address: 22 stores hl and is true, 2A loads it and
		// is false.
		bool stores;
	} cases[] = {
		{{0x21, 0x00, 0x70}, z80_number::immediate, 0x7000, false},
		{{0xDD, 0x21, 0x34, 0x12}, z80_number::immediate, 0x1234, false},
		{{0x2A, 0xA4, 0x78}, z80_number::memory, 0x78A4, false},
		{{0x22, 0xA4, 0x78}, z80_number::memory, 0x78A4, true},
		{{0x32, 0x00, 0x68}, z80_number::memory, 0x6800, true},
		{{0x3A, 0x00, 0x68}, z80_number::memory, 0x6800, false},
		{{0xED, 0x5B, 0xF9, 0x78}, z80_number::memory, 0x78F9, false},
		{{0xED, 0x73, 0xA0, 0x78}, z80_number::memory, 0x78A0, true},
		{{0xFD, 0x22, 0x00, 0x79}, z80_number::memory, 0x7900, true},
		{{0xCD, 0xF4, 0x2E}, z80_number::target, 0x2EF4, false},
		{{0x18, 0xFC}, z80_number::target, 0xFFFE, false},	// at 0: wraps
		{{0xF7}, z80_number::target, 0x30, false},
		{{0x3E, 0x41}, z80_number::none, 0, false},
		{{0xDD, 0x36, 0x05, 0x41}, z80_number::none, 0, false},
	};
	for (const number_case &c : cases) {
		z80_insn insn{};
		// The relative jump is decoded at 0 so that it goes below zero: 0 + 2 - 4 wraps to FFFEh
		// and must stay within 16 bits. The other rows hold absolute numbers, or none, and do not
		// depend on the address.
		ASSERT_TRUE(z80_decode(c.bytes, 4, c.bytes[0] == 0x18 ? 0 : 0x8000, insn));
		// The cast makes the stream print the byte as a number instead of a character.
		EXPECT_EQ(insn.number, c.kind) << std::hex << int{c.bytes[0]};
		EXPECT_EQ(insn.value, c.value) << std::hex << int{c.bytes[0]};
		EXPECT_EQ(insn.stores, c.stores) << std::hex << int{c.bytes[0]};
	}
}

TEST(Z80Decode, NamePutInPlaceOfTheNumber)
{
	// FE is -2, so this jump goes to its own address, 7AE9h.
	const unsigned char jr[] = {0x20, 0xFE};
	const unsigned char ld[] = {0xED, 0x4B, 0xA4, 0x78};
	z80_insn insn{};
	char text[40];

	ASSERT_TRUE(z80_decode(jr, sizeof jr, 0x7AE9, insn));
	// The name replaces the target's number only; the condition before it stays.
	z80_text(jr, 0x7AE9, insn, "loop", text, sizeof text);
	EXPECT_STREQ(text, "jr nz,loop");
	ASSERT_TRUE(z80_decode(ld, sizeof ld, 0x7AE9, insn));
	z80_text(ld, 0x7AE9, insn, "basic_start", text, sizeof text);
	// The brackets belong to the instruction and not to the number, so they remain around the
	// name.
	EXPECT_STREQ(text, "ld bc,(basic_start)");
	// A short buffer is cut, never overrun, and ended.
	char small[6];
	// Six bytes hold five characters and the closing zero. The result is 5, the characters really
	// written, not the length the full text would have had.
	EXPECT_EQ(z80_text(ld, 0x7AE9, insn, nullptr, small, sizeof small), 5u);
	EXPECT_STREQ(small, "ld bc");
}

// Too few bytes: false, and insn as it was, for every cut of every form.
TEST(Z80Decode, RefusesACutInstruction)
{
	// Rows shorter than four bytes are filled with zeros, so the complete form can be decoded
	// first to learn its length.
	const unsigned char forms[][4] = {
		{0x01, 0x00, 0x70}, {0xCB, 0x00}, {0xED, 0x43, 0x00, 0x79},
		{0xDD, 0x21, 0x00, 0x70}, {0xDD, 0xCB, 0x05, 0x06},
		{0xFD, 0x36, 0x01, 0x02}, {0xDD, 0x00},
	};
	for (const auto &bytes : forms) {
		z80_insn full{};
		ASSERT_TRUE(z80_decode(bytes, 4, 0, full));
		// Tries each count below the full length. DD 00 is the special case: it decodes as a
		// one-byte nop, but that is known only after seeing the byte that follows. With DD alone
		// the decoder must refuse, so a length of 1 is tried with 0 and 1 bytes.
		for (std::size_t avail = 0; avail < full.length ||
		    (full.length == 1 && avail < 2); avail++) {
			z80_insn insn{};
			// No instruction is 99 bytes long, so if the value is still there after the call, the
			// refusal did not write to it.
			insn.length = 99;
			EXPECT_FALSE(z80_decode(bytes, avail, 0, insn))
			    << std::hex << int{bytes[0]} << " avail " << avail;
			EXPECT_EQ(insn.length, 99);
		}
	}
}

TEST(Z80Header, WritesEveryFieldAndReadsItBack)
{
	// The name starts at offset 4 and holds a quote, a backslash, zeros in the middle and FFh, the
	// bytes that cannot stand as they are between quotes.
	unsigned char raw[VZF_HEADERSIZE] = {0x20, 0x20, 0x00, 0x00,
	    'G', 'A', '"', 'M', '\\', 0x00, 0x07, 0x00, 0xFF};
	raw[21] = 0xF1;
	// The load address is stored low byte first: E9 7A is 7AE9h.
	raw[22] = 0xE9;
	raw[23] = 0x7A;
	vzfile vzf = vzfile_from_bytes(raw);
	char buf[Z80_HEADER_MAX];

	z80_header_write(vzf, buf, sizeof buf);
	// The quote and the backslash become \x22 and \x5C. Zeros before the last nonzero byte are
	// written out, and the padding after FFh is left off, since reading the line back restores it.
	EXPECT_STREQ(buf, "; VZ program file header, read back by vzasm:\n"
	    "; signature: 20200000\n"
	    "; name: \"GA\\x22M\\x5C\\x00\\x07\\x00\\xFF\"\n"
	    "; type: F1\n"
	    "; load: 7AE9\n");

	// Starts empty and is passed to each call, so the fields gather here line by line.
	z80_header h{};
	const char *reason = nullptr;
	// Walks the text in place and hands over each line without its newline. The check is for not
	// bad instead of taken, because the first line is only a title and sets no field.
	for (char *line = buf, *end; (end = std::strchr(line, '\n')) != nullptr;
	    line = end + 1)
		EXPECT_NE(z80_header_read(line, static_cast<std::size_t>(end - line),
		    h, &reason), z80_header_line::bad);
	// Shows that the four fields really came from the text, before the bytes are compared.
	EXPECT_TRUE(h.has_signature && h.has_name && h.has_type && h.has_load);
	unsigned char back[VZF_HEADERSIZE];
	vzfile_to_bytes(h.vzf, back);
	EXPECT_EQ(std::memcmp(back, raw, VZF_HEADERSIZE), 0);
}

TEST(Z80Header, AllSeventeenBytesAndTheNamedSignatures)
{
	// The type and the load address are left at zero, which must still print as two digits, 00.
	unsigned char raw[VZF_HEADERSIZE] = {'V', 'Z', 'F', 'O'};
	// Seventeen letters, A to Q, fill the name to its last byte. No zero ends it, so the writer
	// has to stop at the field's size.
	for (std::size_t i = 0; i < VZF_NAMEMAX; i++)
		raw[4 + i] = static_cast<unsigned char>('A' + i);
	vzfile vzf = vzfile_from_bytes(raw);
	char buf[Z80_HEADER_MAX];

	z80_header_write(vzf, buf, sizeof buf);
	EXPECT_NE(std::strstr(buf, "; signature: VZFO\n"), nullptr);
	EXPECT_NE(std::strstr(buf, "; name: \"ABCDEFGHIJKLMNOPQ\"\n"), nullptr);
	EXPECT_NE(std::strstr(buf, "; type: 00\n"), nullptr);
}

TEST(Z80Header, LinesThatAreNotHeaderOrAreBad)
{
	struct line_case {
		const char *line;
		// other means the line is an ordinary comment or code and is passed over; bad means it is
		// a header line whose value is wrong. Spacing is free, so ;name:"X" is taken, while names:
		// is a different word. The long name has 18 letters, \x4 lacks its second digit, and a tab
		// may not stand unescaped in a name.
		z80_header_line result;
	} cases[] = {
		{"; a comment", z80_header_line::other},
		{"\tld a,b ; name: \"X\"", z80_header_line::other},
		{"; names: \"X\"", z80_header_line::other},
		{";name:\"X\"  ", z80_header_line::taken},
		{"  ;  type:  f0", z80_header_line::taken},
		{"; signature: VZF1", z80_header_line::bad},
		{"; signature: 20200D0A", z80_header_line::taken},
		{"; signature: 20200D0B", z80_header_line::bad},
		{"; name: X", z80_header_line::bad},
		{"; name: \"ABCDEFGHIJKLMNOPQR\"", z80_header_line::bad},
		{"; name: \"A\\x4\"", z80_header_line::bad},
		{"; name: \"A\\y41\"", z80_header_line::bad},
		{"; name: \"\t\"", z80_header_line::bad},
		{"; type: F", z80_header_line::bad},
		{"; type: G1", z80_header_line::bad},
		{"; load: 7AE", z80_header_line::bad},
		{"; load: 7AE9 ", z80_header_line::taken},
	};
	for (const line_case &c : cases) {
		// A fresh header for each line, so no field set by an earlier case can affect the result.
		z80_header h{};
		const char *reason = nullptr;
		EXPECT_EQ(z80_header_read(c.line, std::strlen(c.line), h, &reason),
		    c.result) << c.line;
		if (c.result == z80_header_line::bad) {
			// The caller builds its message from this text, so a bad line must always set it.
			EXPECT_NE(reason, nullptr) << c.line;
		}
	}
}

} // namespace
