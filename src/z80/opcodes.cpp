// The opcode tables. Rows are tried in their order and the first whose
// pattern matches names the opcode, so a single opcode that breaks a run
// (halt in the middle of ld R,S) comes before the run.
#include "z80/opcodes.h"

namespace {

constexpr z80_flow NEXT = z80_flow::next;
constexpr z80_flow JUMP = z80_flow::jump;
constexpr z80_flow CALL = z80_flow::call;
constexpr z80_flow RST = z80_flow::restart;
constexpr z80_flow RET = z80_flow::ret;
constexpr z80_flow IND = z80_flow::indirect;
constexpr z80_flow STOP = z80_flow::stop;

constexpr unsigned char ONE = 0xFF;	// mask of a row of one opcode

// CB, DD, ED and FD are prefixes, read before this table is.
constexpr z80_row main_rows[] = {
	{0x00, ONE, "nop", NEXT, 0},
	{0x01, 0xCF, "ld P,W", NEXT, 0},
	{0x02, ONE, "ld (bc),a", NEXT, 0},
	{0x12, ONE, "ld (de),a", NEXT, 0},
	{0x0A, ONE, "ld a,(bc)", NEXT, 0},
	{0x1A, ONE, "ld a,(de)", NEXT, 0},
	{0x22, ONE, "ld (A),hl", NEXT, 0},
	{0x2A, ONE, "ld hl,(A)", NEXT, 0},
	{0x32, ONE, "ld (A),a", NEXT, 0},
	{0x3A, ONE, "ld a,(A)", NEXT, 0},
	{0x03, 0xCF, "inc P", NEXT, 0},
	{0x0B, 0xCF, "dec P", NEXT, 0},
	{0x09, 0xCF, "add hl,P", NEXT, 0},
	{0x04, 0xC7, "inc R", NEXT, 0},
	{0x05, 0xC7, "dec R", NEXT, 0},
	{0x06, 0xC7, "ld R,N", NEXT, 0},
	{0x07, ONE, "rlca", NEXT, 0},
	{0x0F, ONE, "rrca", NEXT, 0},
	{0x17, ONE, "rla", NEXT, 0},
	{0x1F, ONE, "rra", NEXT, 0},
	{0x27, ONE, "daa", NEXT, 0},
	{0x2F, ONE, "cpl", NEXT, 0},
	{0x37, ONE, "scf", NEXT, 0},
	{0x3F, ONE, "ccf", NEXT, 0},
	{0x08, ONE, "ex af,af'", NEXT, 0},
	{0x10, ONE, "djnz J", JUMP, Z80_COND},
	{0x18, ONE, "jr J", JUMP, 0},
	{0x20, 0xE7, "jr K,J", JUMP, Z80_COND},
	{0x76, ONE, "halt", STOP, 0},
	{0x40, 0xC0, "ld R,S", NEXT, 0},
	{0x80, 0xF8, "add a,S", NEXT, 0},
	{0x88, 0xF8, "adc a,S", NEXT, 0},
	{0x90, 0xF8, "sub S", NEXT, 0},
	{0x98, 0xF8, "sbc a,S", NEXT, 0},
	{0xA0, 0xF8, "and S", NEXT, 0},
	{0xA8, 0xF8, "xor S", NEXT, 0},
	{0xB0, 0xF8, "or S", NEXT, 0},
	{0xB8, 0xF8, "cp S", NEXT, 0},
	{0xC0, 0xC7, "ret C", RET, Z80_COND},
	{0xC1, 0xCF, "pop Q", NEXT, 0},
	{0xC5, 0xCF, "push Q", NEXT, 0},
	{0xC2, 0xC7, "jp C,X", JUMP, Z80_COND},
	{0xC3, ONE, "jp X", JUMP, 0},
	{0xC4, 0xC7, "call C,X", CALL, Z80_COND},
	{0xCD, ONE, "call X", CALL, 0},
	{0xC6, ONE, "add a,N", NEXT, 0},
	{0xCE, ONE, "adc a,N", NEXT, 0},
	{0xD6, ONE, "sub N", NEXT, 0},
	{0xDE, ONE, "sbc a,N", NEXT, 0},
	{0xE6, ONE, "and N", NEXT, 0},
	{0xEE, ONE, "xor N", NEXT, 0},
	{0xF6, ONE, "or N", NEXT, 0},
	{0xFE, ONE, "cp N", NEXT, 0},
	{0xC7, 0xC7, "rst T", RST, 0},
	{0xC9, ONE, "ret", RET, 0},
	{0xD3, ONE, "out (O),a", NEXT, 0},
	{0xDB, ONE, "in a,(O)", NEXT, 0},
	{0xD9, ONE, "exx", NEXT, 0},
	{0xE3, ONE, "ex (sp),hl", NEXT, 0},
	{0xE9, ONE, "jp (hl)", IND, 0},
	{0xEB, ONE, "ex de,hl", NEXT, Z80_NOINDEX},
	{0xF3, ONE, "di", NEXT, 0},
	{0xFB, ONE, "ei", NEXT, 0},
	{0xF9, ONE, "ld sp,hl", NEXT, 0},
};

constexpr z80_row cb_rows[] = {
	{0x00, 0xF8, "rlc S", NEXT, Z80_COPY},
	{0x08, 0xF8, "rrc S", NEXT, Z80_COPY},
	{0x10, 0xF8, "rl S", NEXT, Z80_COPY},
	{0x18, 0xF8, "rr S", NEXT, Z80_COPY},
	{0x20, 0xF8, "sla S", NEXT, Z80_COPY},
	{0x28, 0xF8, "sra S", NEXT, Z80_COPY},
	{0x30, 0xF8, "sll S", NEXT, Z80_COPY | Z80_UNDOC},
	{0x38, 0xF8, "srl S", NEXT, Z80_COPY},
	{0x40, 0xC0, "bit B,S", NEXT, 0},
	{0x80, 0xC0, "res B,S", NEXT, Z80_COPY},
	{0xC0, 0xC0, "set B,S", NEXT, Z80_COPY},
};

// ED 40 to 7F and the block instructions; every other opcode after ED does
// nothing but take two bytes. The rows of one text but the first are the
// duplicates the chip decodes alike.
constexpr z80_row ed_rows[] = {
	{0x70, ONE, "in f,(c)", NEXT, Z80_UNDOC},
	{0x40, 0xC7, "in R,(c)", NEXT, 0},
	{0x71, ONE, "out (c),0", NEXT, Z80_UNDOC},
	{0x41, 0xC7, "out (c),R", NEXT, 0},
	{0x42, 0xCF, "sbc hl,P", NEXT, 0},
	{0x4A, 0xCF, "adc hl,P", NEXT, 0},
	{0x63, ONE, "ld (A),hl", NEXT, Z80_UNDOC | Z80_DUP},
	{0x6B, ONE, "ld hl,(A)", NEXT, Z80_UNDOC | Z80_DUP},
	{0x43, 0xCF, "ld (A),P", NEXT, 0},
	{0x4B, 0xCF, "ld P,(A)", NEXT, 0},
	{0x44, ONE, "neg", NEXT, 0},
	{0x44, 0xC7, "neg", NEXT, Z80_UNDOC | Z80_DUP},
	{0x45, ONE, "retn", RET, 0},
	{0x4D, ONE, "reti", RET, 0},
	{0x45, 0xC7, "retn", RET, Z80_UNDOC | Z80_DUP},
	{0x46, ONE, "im 0", NEXT, 0},
	{0x56, ONE, "im 1", NEXT, 0},
	{0x5E, ONE, "im 2", NEXT, 0},
	{0x46, 0xD7, "im 0", NEXT, Z80_UNDOC | Z80_DUP},
	{0x56, 0xDF, "im 1", NEXT, Z80_UNDOC | Z80_DUP},
	{0x5E, 0xDF, "im 2", NEXT, Z80_UNDOC | Z80_DUP},
	{0x47, ONE, "ld i,a", NEXT, 0},
	{0x4F, ONE, "ld r,a", NEXT, 0},
	{0x57, ONE, "ld a,i", NEXT, 0},
	{0x5F, ONE, "ld a,r", NEXT, 0},
	{0x67, ONE, "rrd", NEXT, 0},
	{0x6F, ONE, "rld", NEXT, 0},
	{0xA0, ONE, "ldi", NEXT, 0},
	{0xA1, ONE, "cpi", NEXT, 0},
	{0xA2, ONE, "ini", NEXT, 0},
	{0xA3, ONE, "outi", NEXT, 0},
	{0xA8, ONE, "ldd", NEXT, 0},
	{0xA9, ONE, "cpd", NEXT, 0},
	{0xAA, ONE, "ind", NEXT, 0},
	{0xAB, ONE, "outd", NEXT, 0},
	{0xB0, ONE, "ldir", NEXT, 0},
	{0xB1, ONE, "cpir", NEXT, 0},
	{0xB2, ONE, "inir", NEXT, 0},
	{0xB3, ONE, "otir", NEXT, 0},
	{0xB8, ONE, "lddr", NEXT, 0},
	{0xB9, ONE, "cpdr", NEXT, 0},
	{0xBA, ONE, "indr", NEXT, 0},
	{0xBB, ONE, "otdr", NEXT, 0},
	// ED 77, ED 7F and everything outside 40-7F but the block
	// instructions: a nop two bytes long.
	{0x00, 0x00, "nop", NEXT, Z80_UNDOC | Z80_DUP},
};

constexpr std::size_t NMAIN = sizeof main_rows / sizeof main_rows[0];
constexpr std::size_t NCB = sizeof cb_rows / sizeof cb_rows[0];
constexpr std::size_t NED = sizeof ed_rows / sizeof ed_rows[0];

// For each opcode byte of a table, the first row that matches it: made by
// the compiler, so that decoding an opcode is one look-up.
struct row_index {
	unsigned char row[256];
};

constexpr row_index
make_index(const z80_row *rows, std::size_t n)
{
	row_index ix{};

	for (unsigned op = 0; op < 256; op++) {
		std::size_t r = 0;
		while (r < n && (op & rows[r].mask) != rows[r].pattern)
			r++;
		ix.row[op] = static_cast<unsigned char>(r);
	}
	return ix;
}

constexpr row_index main_index = make_index(main_rows, NMAIN);
constexpr row_index cb_index = make_index(cb_rows, NCB);
constexpr row_index ed_index = make_index(ed_rows, NED);

// The main table has no row for its four prefixes; the rest must be whole.
constexpr bool
covers_all(const row_index &ix, std::size_t n, bool main)
{
	for (unsigned op = 0; op < 256; op++) {
		bool prefix = op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD;
		if (ix.row[op] >= n && !(main && prefix))
			return false;
	}
	return true;
}
static_assert(covers_all(main_index, NMAIN, true), "main table has a hole");
static_assert(covers_all(cb_index, NCB, false), "CB table has a hole");
static_assert(covers_all(ed_index, NED, false), "ED table has a hole");

constexpr std::size_t NENTRIES = NMAIN + NCB + NED;

constexpr std::size_t
mnemonic_length(const char *text)
{
	std::size_t n = 0;

	while (text[n] != '\0' && text[n] != ' ')
		n++;
	return n;
}

// Orders mnemonics as strcmp would, for the assembler's binary search.
constexpr int
compare_mnemonic(const char *a, std::size_t na, const char *b, std::size_t nb)
{
	for (std::size_t i = 0; i < na && i < nb; i++)
		if (a[i] != b[i])
			return static_cast<unsigned char>(a[i]) <
			    static_cast<unsigned char>(b[i]) ? -1 : 1;
	return na < nb ? -1 : na > nb ? 1 : 0;
}

struct entry_list {
	z80_entry e[NENTRIES];
};

// The row's operands: after the mnemonic's blank, between commas.
constexpr z80_entry
make_entry(z80_table table, const z80_row &r)
{
	z80_entry e{table, &r, 0, {}, {}};
	std::size_t i = mnemonic_length(r.text);

	if (r.text[i] == '\0')
		return e;
	for (i++; e.nops < Z80_OPERANDS_MAX; i++) {
		std::size_t start = i;
		while (r.text[i] != '\0' && r.text[i] != ',')
			i++;
		e.op_at[e.nops] = static_cast<unsigned char>(start);
		e.op_len[e.nops] = static_cast<unsigned char>(i - start);
		e.nops++;
		if (r.text[i] == '\0')
			break;
	}
	return e;
}

constexpr entry_list
make_entries()
{
	entry_list l{};
	std::size_t n = 0;

	for (const z80_row &r : main_rows)
		l.e[n++] = make_entry(z80_table::main, r);
	for (const z80_row &r : cb_rows)
		l.e[n++] = make_entry(z80_table::cb, r);
	for (const z80_row &r : ed_rows)
		l.e[n++] = make_entry(z80_table::ed, r);
	return l;
}

constexpr entry_list entries = make_entries();

// The same entries sorted by mnemonic, each mnemonic's rows kept in table
// order (an insertion sort, stable).
constexpr entry_list
sort_entries(const entry_list &in)
{
	entry_list l = in;

	for (std::size_t i = 1; i < NENTRIES; i++) {
		z80_entry e = l.e[i];
		std::size_t j = i;
		std::size_t ne = mnemonic_length(e.row->text);
		while (j > 0 && compare_mnemonic(l.e[j - 1].row->text,
		    mnemonic_length(l.e[j - 1].row->text), e.row->text, ne) > 0) {
			l.e[j] = l.e[j - 1];
			j--;
		}
		l.e[j] = e;
	}
	return l;
}

constexpr entry_list by_mnemonic = sort_entries(entries);

// The mnemonics in a hash table made by the compiler, each with the run
// of its rows in by_mnemonic: the assembler looks one up for every line.
constexpr std::size_t MNEMONIC_SLOTS = 256;

struct mnemonic_slot {
	const char *text;	// the first row's text; null: an empty slot
	std::size_t len;
	z80_mnemonic_range rows;
};

struct mnemonic_table {
	mnemonic_slot slot[MNEMONIC_SLOTS];
};

constexpr std::size_t
hash_mnemonic(const char *s, std::size_t n)
{
	std::size_t h = 0;

	for (std::size_t i = 0; i < n; i++)
		h = h * 31 + static_cast<unsigned char>(s[i]);
	return h & (MNEMONIC_SLOTS - 1);
}

constexpr mnemonic_table
make_mnemonics(const entry_list &sorted)
{
	mnemonic_table t{};

	for (std::size_t i = 0; i < NENTRIES;) {
		const char *text = sorted.e[i].row->text;
		std::size_t n = mnemonic_length(text);
		std::size_t j = i;
		while (j < NENTRIES && compare_mnemonic(sorted.e[j].row->text,
		    mnemonic_length(sorted.e[j].row->text), text, n) == 0)
			j++;
		std::size_t h = hash_mnemonic(text, n);
		while (t.slot[h].text != nullptr)
			h = (h + 1) & (MNEMONIC_SLOTS - 1);
		t.slot[h] = {text, n, {i, j - i}};
		i = j;
	}
	return t;
}

constexpr mnemonic_table mnemonics = make_mnemonics(by_mnemonic);

} // namespace

const z80_row z80_ignored_prefix = {0x00, 0x00, "nop", NEXT,
    Z80_UNDOC | Z80_DUP};

const std::size_t z80_nentries = NENTRIES;
const z80_entry *const z80_entries_by_mnemonic = by_mnemonic.e;

const char *const z80_reg8_names[8] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
const char *const z80_pair_names[4] = {"bc", "de", "hl", "sp"};
const char *const z80_pair_af_names[4] = {"bc", "de", "hl", "af"};
const char *const z80_cond_names[8] = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};

const z80_row &
z80_row_of(z80_table table, unsigned char opcode)
{
	switch (table) {
	case z80_table::cb:
		return cb_rows[cb_index.row[opcode]];
	case z80_table::ed:
		return ed_rows[ed_index.row[opcode]];
	case z80_table::main:
		break;
	}
	// The prefixes have no row; a caller reads them before asking.
	std::size_t r = main_index.row[opcode];
	return r < NMAIN ? main_rows[r] : z80_ignored_prefix;
}

z80_mnemonic_range
z80_find_mnemonic(const char *s, std::size_t n)
{
	for (std::size_t h = hash_mnemonic(s, n); mnemonics.slot[h].text != nullptr;
	    h = (h + 1) & (MNEMONIC_SLOTS - 1)) {
		const mnemonic_slot &m = mnemonics.slot[h];
		if (m.len == n && compare_mnemonic(m.text, m.len, s, n) == 0)
			return m.rows;
	}
	return {0, 0};
}
