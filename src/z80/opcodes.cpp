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
	{"nop", 0x00, ONE, NEXT, 0},
	{"ld P,W", 0x01, 0xCF, NEXT, 0},
	{"ld (bc),a", 0x02, ONE, NEXT, 0},
	{"ld (de),a", 0x12, ONE, NEXT, 0},
	{"ld a,(bc)", 0x0A, ONE, NEXT, 0},
	{"ld a,(de)", 0x1A, ONE, NEXT, 0},
	{"ld (A),hl", 0x22, ONE, NEXT, 0},
	{"ld hl,(A)", 0x2A, ONE, NEXT, 0},
	{"ld (A),a", 0x32, ONE, NEXT, 0},
	{"ld a,(A)", 0x3A, ONE, NEXT, 0},
	{"inc P", 0x03, 0xCF, NEXT, 0},
	{"dec P", 0x0B, 0xCF, NEXT, 0},
	{"add hl,P", 0x09, 0xCF, NEXT, 0},
	{"inc R", 0x04, 0xC7, NEXT, 0},
	{"dec R", 0x05, 0xC7, NEXT, 0},
	{"ld R,N", 0x06, 0xC7, NEXT, Z80_HALVES},
	{"rlca", 0x07, ONE, NEXT, 0},
	{"rrca", 0x0F, ONE, NEXT, 0},
	{"rla", 0x17, ONE, NEXT, 0},
	{"rra", 0x1F, ONE, NEXT, 0},
	{"daa", 0x27, ONE, NEXT, 0},
	{"cpl", 0x2F, ONE, NEXT, 0},
	{"scf", 0x37, ONE, NEXT, 0},
	{"ccf", 0x3F, ONE, NEXT, 0},
	{"ex af,af'", 0x08, ONE, NEXT, 0},
	{"djnz J", 0x10, ONE, JUMP, Z80_COND},
	{"jr J", 0x18, ONE, JUMP, 0},
	{"jr K,J", 0x20, 0xE7, JUMP, Z80_COND},
	{"halt", 0x76, ONE, STOP, 0},
	{"ld R,S", 0x40, 0xC0, NEXT, Z80_HALVES},
	{"add a,S", 0x80, 0xF8, NEXT, 0},
	{"adc a,S", 0x88, 0xF8, NEXT, 0},
	{"sub S", 0x90, 0xF8, NEXT, 0},
	{"sbc a,S", 0x98, 0xF8, NEXT, 0},
	{"and S", 0xA0, 0xF8, NEXT, 0},
	{"xor S", 0xA8, 0xF8, NEXT, 0},
	{"or S", 0xB0, 0xF8, NEXT, 0},
	{"cp S", 0xB8, 0xF8, NEXT, 0},
	{"ret C", 0xC0, 0xC7, RET, Z80_COND},
	{"pop Q", 0xC1, 0xCF, NEXT, 0},
	{"push Q", 0xC5, 0xCF, NEXT, 0},
	{"jp C,X", 0xC2, 0xC7, JUMP, Z80_COND},
	{"jp X", 0xC3, ONE, JUMP, 0},
	{"call C,X", 0xC4, 0xC7, CALL, Z80_COND},
	{"call X", 0xCD, ONE, CALL, 0},
	{"add a,N", 0xC6, ONE, NEXT, 0},
	{"adc a,N", 0xCE, ONE, NEXT, 0},
	{"sub N", 0xD6, ONE, NEXT, 0},
	{"sbc a,N", 0xDE, ONE, NEXT, 0},
	{"and N", 0xE6, ONE, NEXT, 0},
	{"xor N", 0xEE, ONE, NEXT, 0},
	{"or N", 0xF6, ONE, NEXT, 0},
	{"cp N", 0xFE, ONE, NEXT, 0},
	{"rst T", 0xC7, 0xC7, RST, 0},
	{"ret", 0xC9, ONE, RET, 0},
	{"out (O),a", 0xD3, ONE, NEXT, 0},
	{"in a,(O)", 0xDB, ONE, NEXT, 0},
	{"exx", 0xD9, ONE, NEXT, 0},
	{"ex (sp),hl", 0xE3, ONE, NEXT, 0},
	{"jp (hl)", 0xE9, ONE, IND, 0},
	{"ex de,hl", 0xEB, ONE, NEXT, Z80_NOINDEX},
	{"di", 0xF3, ONE, NEXT, 0},
	{"ei", 0xFB, ONE, NEXT, 0},
	{"ld sp,hl", 0xF9, ONE, NEXT, 0},
};

constexpr z80_row cb_rows[] = {
	{"rlc S", 0x00, 0xF8, NEXT, Z80_COPY},
	{"rrc S", 0x08, 0xF8, NEXT, Z80_COPY},
	{"rl S", 0x10, 0xF8, NEXT, Z80_COPY},
	{"rr S", 0x18, 0xF8, NEXT, Z80_COPY},
	{"sla S", 0x20, 0xF8, NEXT, Z80_COPY},
	{"sra S", 0x28, 0xF8, NEXT, Z80_COPY},
	{"sll S", 0x30, 0xF8, NEXT, Z80_COPY | Z80_UNDOC},
	{"srl S", 0x38, 0xF8, NEXT, Z80_COPY},
	{"bit B,S", 0x40, 0xC0, NEXT, 0},
	{"res B,S", 0x80, 0xC0, NEXT, Z80_COPY},
	{"set B,S", 0xC0, 0xC0, NEXT, Z80_COPY},
};

// ED 40 to 7F and the block instructions; every other opcode after ED does
// nothing but take two bytes. The rows of one text but the first are the
// duplicates the chip decodes alike.
constexpr z80_row ed_rows[] = {
	{"in f,(c)", 0x70, ONE, NEXT, Z80_UNDOC},
	{"in R,(c)", 0x40, 0xC7, NEXT, 0},
	{"out (c),0", 0x71, ONE, NEXT, Z80_UNDOC},
	{"out (c),R", 0x41, 0xC7, NEXT, 0},
	{"sbc hl,P", 0x42, 0xCF, NEXT, 0},
	{"adc hl,P", 0x4A, 0xCF, NEXT, 0},
	{"ld (A),hl", 0x63, ONE, NEXT, Z80_UNDOC | Z80_DUP},
	{"ld hl,(A)", 0x6B, ONE, NEXT, Z80_UNDOC | Z80_DUP},
	{"ld (A),P", 0x43, 0xCF, NEXT, 0},
	{"ld P,(A)", 0x4B, 0xCF, NEXT, 0},
	{"neg", 0x44, ONE, NEXT, 0},
	{"neg", 0x44, 0xC7, NEXT, Z80_UNDOC | Z80_DUP},
	{"retn", 0x45, ONE, RET, 0},
	{"reti", 0x4D, ONE, RET, 0},
	{"retn", 0x45, 0xC7, RET, Z80_UNDOC | Z80_DUP},
	{"im 0", 0x46, ONE, NEXT, 0},
	{"im 1", 0x56, ONE, NEXT, 0},
	{"im 2", 0x5E, ONE, NEXT, 0},
	{"im 0", 0x46, 0xD7, NEXT, Z80_UNDOC | Z80_DUP},
	{"im 1", 0x56, 0xDF, NEXT, Z80_UNDOC | Z80_DUP},
	{"im 2", 0x5E, 0xDF, NEXT, Z80_UNDOC | Z80_DUP},
	{"ld i,a", 0x47, ONE, NEXT, 0},
	{"ld r,a", 0x4F, ONE, NEXT, 0},
	{"ld a,i", 0x57, ONE, NEXT, 0},
	{"ld a,r", 0x5F, ONE, NEXT, 0},
	{"rrd", 0x67, ONE, NEXT, 0},
	{"rld", 0x6F, ONE, NEXT, 0},
	{"ldi", 0xA0, ONE, NEXT, 0},
	{"cpi", 0xA1, ONE, NEXT, 0},
	{"ini", 0xA2, ONE, NEXT, 0},
	{"outi", 0xA3, ONE, NEXT, 0},
	{"ldd", 0xA8, ONE, NEXT, 0},
	{"cpd", 0xA9, ONE, NEXT, 0},
	{"ind", 0xAA, ONE, NEXT, 0},
	{"outd", 0xAB, ONE, NEXT, 0},
	{"ldir", 0xB0, ONE, NEXT, 0},
	{"cpir", 0xB1, ONE, NEXT, 0},
	{"inir", 0xB2, ONE, NEXT, 0},
	{"otir", 0xB3, ONE, NEXT, 0},
	{"lddr", 0xB8, ONE, NEXT, 0},
	{"cpdr", 0xB9, ONE, NEXT, 0},
	{"indr", 0xBA, ONE, NEXT, 0},
	{"otdr", 0xBB, ONE, NEXT, 0},
	// ED 77, ED 7F and everything outside 40-7F but the block
	// instructions: a nop two bytes long.
	{"nop", 0x00, 0x00, NEXT, Z80_UNDOC | Z80_DUP},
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

const z80_row z80_ignored_prefix = {"nop", 0x00, 0x00, NEXT,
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
