// The tracer: every path from the entry points, then the tables and the
// stored addresses the code jumps through, then what the code names.
#include "z80/trace.h"

#include <algorithm>
#include <cstring>

#include "z80/decode.h"

namespace {

// Rounds of tracing the targets of newly found tables; each round can
// only add code, and real programs settle in two or three.
constexpr int TABLE_ROUNDS = 16;
// How far after the instruction that loads a table's address its jump
// through the table is looked for, in instructions.
constexpr int DISPATCH_REACH = 24;
// A table of addresses has at least this many words and at most so many.
constexpr unsigned TABLE_MIN = 2;
constexpr unsigned TABLE_MAX = 256;

// The system addresses through which a routine's address reaches the
// machine: the USR routine's address and the interrupt exit hook's jump.
constexpr unsigned USR_POINTER = 0x788E;
constexpr unsigned HOOK_POINTER = 0x787E;

// The longest string after a call taken for one.
constexpr unsigned INLINE_STRING_MAX = 255;

constexpr unsigned char DI_OPCODE = 0xF3;
constexpr unsigned char PREFIX_IX = 0xDD, PREFIX_IY = 0xFD, PREFIX_ED = 0xED;

bool
decode_at(const z80_trace &t, unsigned pc, z80_insn &insn)
{
	return z80_decode(t.body + (pc - t.base), t.end - pc, pc, insn);
}

const unsigned char *
code_at(const z80_trace &t, unsigned pc)
{
	return t.body + (pc - t.base);
}

void
note(z80_trace &t, unsigned addr, trace_note_kind kind, unsigned from)
{
	if ((t.flag[addr] & TR_NOTE) != 0)
		return;
	t.flag[addr] |= TR_NOTE;
	if (t.notes == TRACE_NOTEMAX) {
		t.notes_dropped++;
		return;
	}
	t.note[t.notes++] = trace_note{addr, from, kind};
}

void
push(z80_trace &t, unsigned to, unsigned from)
{
	if (!trace_in_body(t, to))
		return;
	unsigned char f = t.flag[to];
	if ((f & TR_START) != 0)
		return;
	if ((f & TR_INSN) != 0) {
		note(t, to, trace_note_kind::into_insn, from);
		return;
	}
	if ((f & TR_QUEUED) != 0)
		return;
	t.flag[to] |= TR_QUEUED;
	if (t.nwork < TRACE_WORKMAX) {
		t.work[t.nwork++] = trace_path{to, from};
	} else {
		t.flag[to] |= TR_PENDING;
		t.pending = true;
	}
}

// The register pair an instruction loads with a constant, or stores to
// memory, or pushes, as use asks: 1 to 5 for bc, de, hl, ix, iy, 0 for
// none.
enum class pair_use { load, store, push };

int
pair_of(const unsigned char *c, std::size_t avail, pair_use use)
{
	if (avail == 0)
		return 0;
	unsigned char op = c[0];
	if ((op == PREFIX_IX || op == PREFIX_IY) && avail > 1) {
		int index = op == PREFIX_IX ? 4 : 5;
		unsigned char next = c[1];
		if ((use == pair_use::load && next == 0x21) ||
		    (use == pair_use::store && next == 0x22) ||
		    (use == pair_use::push && next == 0xE5))
			return index;
		return 0;
	}
	if (op == PREFIX_ED && avail > 1 && use == pair_use::store) {
		switch (c[1]) {
		case 0x43: return 1;
		case 0x53: return 2;
		case 0x63: return 3;
		default: return 0;
		}
	}
	switch (use) {
	case pair_use::load:
		return op == 0x01 ? 1 : op == 0x11 ? 2 : op == 0x21 ? 3 : 0;
	case pair_use::store:
		return op == 0x22 ? 3 : 0;
	case pair_use::push:
		return op == 0xC5 ? 1 : op == 0xD5 ? 2 : op == 0xE5 ? 3 : 0;
	}
	return 0;
}

// Whether the instruction at c is jp (hl), jp (ix) or jp (iy) through the
// pair numbered as pair_of numbers them.
bool
jumps_through_pair(const unsigned char *c, std::size_t avail, int pair)
{
	if (c[0] == 0xE9)
		return pair == 3;
	return avail > 1 && c[1] == 0xE9 &&
	    ((c[0] == PREFIX_IX && pair == 4) || (c[0] == PREFIX_IY && pair == 5));
}

// A constant address stored into the body: if the place turns out to be
// the operand of a jump or a call, or a word the code jumps through, the
// constant is code.
void
remember_store(z80_trace &t, unsigned where, unsigned constant, unsigned pc)
{
	if (!trace_in_body(t, where) || !trace_in_body(t, constant) ||
	    t.nstored == TRACE_STOREDMAX)
		return;
	t.stored[t.nstored++] = trace_store{where, constant, pc};
}

// Whether the routine begins by taking its return address off the stack
// (pop hl, pop ix, pop iy, or ex (sp) with one of them), as one does that
// reads what stands after its call.
bool
takes_return(const z80_trace &t, unsigned routine)
{
	if (!trace_in_body(t, routine))
		return false;
	const unsigned char *c = code_at(t, routine);
	std::size_t avail = t.end - routine;
	return c[0] == 0xE1 || c[0] == 0xE3 || (avail > 1 &&
	    (c[0] == PREFIX_IX || c[0] == PREFIX_IY) &&
	    (c[1] == 0xE1 || c[1] == 0xE3));
}

// The length of the string at after, NUL included: at least two printable
// characters and CRs, ended by a NUL; 0 when none stands there.
unsigned
inline_string(const z80_trace &t, unsigned after)
{
	if (!trace_in_body(t, after))
		return 0;
	unsigned n = 0, printable = 0;
	const unsigned char *b = code_at(t, after);
	for (; after + n < t.end && n < INLINE_STRING_MAX; n++) {
		if (b[n] == 0x00)
			return printable >= 2 ? n + 1 : 0;
		if (b[n] >= 0x20 && b[n] <= 0x7E)
			printable++;
		else if (b[n] != 0x0D)
			return 0;
	}
	return 0;
}

unsigned table_length(const z80_trace &t, unsigned addr);
unsigned word_at(const z80_trace &t, unsigned addr);

bool
is_data_at(const z80_trace &t, unsigned addr)
{
	return trace_in_body(t, addr) && (t.flag[addr] & TR_INSN) == 0;
}

// Whether control leaves for good: an unconditional jump or return.
bool
leaves(const z80_insn &insn)
{
	return ((insn.flow == z80_flow::jump || insn.flow == z80_flow::ret) &&
	    !insn.conditional) || insn.flow == z80_flow::indirect;
}

// Follows one path until it ends, joins code already found or runs into
// trouble, which gets its note. A constant loaded into a register pair
// and pushed at once, right before a jump or a return, is a return
// address, one jumped through at once is
// where the jump goes, and one stored as the USR routine's address or the
// interrupt hook's is a routine: all are code.
void
walk(z80_trace &t, unsigned pc, unsigned from)
{
	int loaded = 0;
	unsigned constant = 0, pushed_constant = 0;
	bool pushed = false;
	bool prev_di = false;

	for (;;) {
		if (pc >= t.end) {
			note(t, t.end, trace_note_kind::off_end, from);
			return;
		}
		unsigned char f = t.flag[pc];
		if ((f & TR_START) != 0)
			return;
		if ((f & TR_INSN) != 0) {
			note(t, pc, trace_note_kind::into_insn, from);
			return;
		}
		z80_insn insn;
		if (!decode_at(t, pc, insn)) {
			note(t, pc, trace_note_kind::cut_short, from);
			return;
		}
		for (unsigned i = 1; i < insn.length; i++)
			if ((t.flag[pc + i] & TR_INSN) != 0) {
				note(t, pc, trace_note_kind::overlap, pc + i);
				return;
			}
		t.flag[pc] |= TR_START;
		t.insn[pc] = insn;
		for (unsigned i = 0; i < insn.length; i++)
			t.flag[pc + i] |= TR_INSN;

		const unsigned char *c = code_at(t, pc);
		std::size_t avail = t.end - pc;
		// A constant pushed just before a jump or a return is the
		// address that jump's routine returns to; pushed to be popped
		// later it may be any pointer, and is left alone.
		if (pushed && leaves(insn))
			push(t, pushed_constant, pc);
		pushed = loaded != 0 &&
		    pair_of(c, avail, pair_use::push) == loaded;
		pushed_constant = constant;
		if (loaded != 0) {
			if (jumps_through_pair(c, avail, loaded))
				push(t, constant, pc);
			if (pair_of(c, avail, pair_use::store) == loaded) {
				if (insn.value == USR_POINTER ||
				    insn.value == HOOK_POINTER)
					push(t, constant, pc);
				else
					remember_store(t, insn.value, constant, pc);
			}
		}
		loaded = pair_of(c, avail, pair_use::load);
		constant = insn.value;
		bool after_di = prev_di;
		prev_di = c[0] == DI_OPCODE;

		switch (insn.flow) {
		case z80_flow::next:
			break;
		case z80_flow::jump:
			push(t, insn.value, pc);
			if (!insn.conditional)
				return;
			break;
		case z80_flow::call:
		case z80_flow::restart:
			push(t, insn.value, pc);
			if (insn.flow == z80_flow::call &&
			    takes_return(t, insn.value)) {
				// The routine reads what follows the call: a
				// string, after which the code goes on, or a
				// table of addresses it jumps through.
				unsigned after = pc + insn.length;
				unsigned skip = inline_string(t, after);
				if (skip > 0) {
					from = pc;
					pc = after + skip;
					continue;
				}
				unsigned n = is_data_at(t, after) ?
				    table_length(t, after) : 0;
				if (n >= TABLE_MIN) {
					for (unsigned k = 0; k < n; k++) {
						t.flag[after + 2 * k] |= TR_WORD;
						push(t, word_at(t, after + 2 * k), pc);
					}
					return;
				}
			}
			break;
		case z80_flow::ret:
			if (!insn.conditional)
				return;
			break;
		case z80_flow::indirect:
			return;
		case z80_flow::stop:
			// halt waits for an interrupt, and the code goes on
			// after it, as a game's wait for the next frame does;
			// after di it waits for ever.
			if (after_di)
				return;
			break;
		}
		from = pc;
		pc += insn.length;
	}
}

void
follow_paths(z80_trace &t)
{
	for (;;) {
		while (t.nwork > 0) {
			trace_path p = t.work[--t.nwork];
			walk(t, p.to, p.from);
		}
		if (!t.pending)
			return;
		t.pending = false;
		for (unsigned a = t.base; a < t.end; a++) {
			if ((t.flag[a] & TR_PENDING) == 0)
				continue;
			if (t.nwork == TRACE_WORKMAX) {
				t.pending = true;
				break;
			}
			t.flag[a] &= static_cast<unsigned char>(~TR_PENDING);
			t.work[t.nwork++] = trace_path{a, TRACE_NOWHERE};
		}
	}
}

void
reference(z80_trace &t, unsigned addr)
{
	if (addr == t.end) {
		t.flag[addr] |= TR_REF;
		return;
	}
	if (!trace_in_body(t, addr))
		return;
	if ((t.flag[addr] & (TR_INSN | TR_START)) == TR_INSN)
		addr = trace_insn_start(t, addr);
	t.flag[addr] |= TR_REF;
}

unsigned
word_at(const z80_trace &t, unsigned addr)
{
	const unsigned char *c = code_at(t, addr);
	return c[0] | static_cast<unsigned>(c[1]) << 8;
}

// The address after the instruction or the data byte at a.
unsigned
step(const z80_trace &t, unsigned a)
{
	return (t.flag[a] & TR_START) != 0 ? a + t.insn[a].length : a + 1;
}

// Marks every address the code, the tables and the user name, afresh.
void
mark_references(z80_trace &t)
{
	unsigned char *f = t.flag + t.base, *last = t.flag + t.end;
	for (; f <= last; f++)
		*f &= static_cast<unsigned char>(~TR_REF);
	for (std::size_t i = 0; i < t.nnamed; i++)
		reference(t, t.named[i]);
	for (unsigned a = t.base; a < t.end; a = step(t, a)) {
		if ((t.flag[a] & TR_START) == 0) {
			if ((t.flag[a] & TR_WORD) != 0 && a + 1 < t.end)
				reference(t, word_at(t, a));
			continue;
		}
		const z80_insn &insn = t.insn[a];
		if (insn.number != z80_number::none &&
		    insn.flow != z80_flow::restart)
			reference(t, insn.value);
	}
}

bool
is_data(const z80_trace &t, unsigned addr)
{
	return trace_in_body(t, addr) && (t.flag[addr] & TR_INSN) == 0;
}

// The number of words from addr on that could be a table of addresses of
// code: each in the body, outside the table, not inside an instruction,
// and the table's bytes data that nothing else names.
unsigned
table_length(const z80_trace &t, unsigned addr)
{
	unsigned n = 0;

	while (n < TABLE_MAX) {
		unsigned at = addr + 2 * n;
		if (!is_data(t, at) || !is_data(t, at + 1))
			break;
		if (n > 0 && ((t.flag[at] | t.flag[at + 1]) & TR_REF) != 0)
			break;
		unsigned target = word_at(t, at);
		if (!trace_in_body(t, target) ||
		    (target >= addr && target < at + 2) ||
		    (t.flag[target] & (TR_INSN | TR_START)) == TR_INSN)
			break;
		n++;
	}
	return n;
}

// Whether the code from pc on soon jumps through a register: jp (hl),
// jp (ix), jp (iy), or a push followed by ret, following unconditional
// jumps and calls in the body, as a routine that dispatches through a
// table does after loading its address.
bool
dispatches(const z80_trace &t, unsigned pc)
{
	bool pushed = false;

	for (int steps = 0; steps < DISPATCH_REACH; steps++) {
		if (!trace_in_body(t, pc) || (t.flag[pc] & TR_START) == 0)
			return false;
		const z80_insn &insn = t.insn[pc];
		if (insn.flow == z80_flow::indirect)
			return true;
		if (insn.flow == z80_flow::ret && pushed && !insn.conditional)
			return true;
		if (insn.flow == z80_flow::ret && !insn.conditional)
			return false;
		if (insn.flow == z80_flow::stop)
			return false;
		pushed = pair_of(code_at(t, pc), t.end - pc, pair_use::push) != 0;
		if ((insn.flow == z80_flow::jump && !insn.conditional) ||
		    insn.flow == z80_flow::call)
			pc = insn.value;
		else
			pc += insn.length;
	}
	return false;
}

// Marks the words code loads into hl, ix or iy and soon jumps through.
void
mark_jumped_through(z80_trace &t)
{
	std::memset(t.through, 0, sizeof t.through);
	for (unsigned a = t.base; a < t.end; a = step(t, a)) {
		if ((t.flag[a] & TR_START) == 0 ||
		    t.insn[a].number != z80_number::memory)
			continue;
		const unsigned char *c = code_at(t, a);
		bool load = c[0] == 0x2A || ((c[0] == PREFIX_IX ||
		    c[0] == PREFIX_IY || c[0] == PREFIX_ED) && t.insn[a].length == 4 &&
		    (c[1] == 0x2A || c[1] == 0x6B));
		unsigned v = t.insn[a].value & 0xFFFF;
		if (load && dispatches(t, a + t.insn[a].length))
			t.through[v / 8] |= static_cast<unsigned char>(1u << (v % 8));
	}
}

bool
jumps_through(const z80_trace &t, unsigned where)
{
	return (t.through[where / 8] >> (where % 8) & 1) != 0;
}

unsigned
code_words(const z80_trace &t, unsigned addr, unsigned n)
{
	unsigned code = 0;

	for (unsigned k = 0; k < n; k++)
		if ((t.flag[word_at(t, addr + 2 * k)] & TR_START) != 0)
			code++;
	return code;
}

// A table of jump instructions, jp nn or jr e one after another, that the
// code jumps into: each of them is code. Returns whether there was one.
bool
jump_table(z80_trace &t, unsigned table, unsigned from)
{
	static constexpr struct {
		unsigned char opcode;
		unsigned stride;
	} forms[] = {{0xC3, 3}, {0x18, 2}};

	for (const auto &f : forms) {
		unsigned n = 0;
		while (n < TABLE_MAX && is_data(t, table + f.stride * n) &&
		    code_at(t, table + f.stride * n)[0] == f.opcode)
			n++;
		if (n < TABLE_MIN)
			continue;
		for (unsigned k = 0; k < n; k++)
			push(t, table + f.stride * k, from);
		return true;
	}
	return false;
}

// The constants stored where a jump's or a call's address is, or into a
// word that code loads and soon jumps through: code. Returns whether it
// found any not yet followed.
bool
find_vectors(z80_trace &t)
{
	bool found = false;

	if (t.nstored == 0)
		return false;
	mark_jumped_through(t);
	for (std::size_t i = 0; i < t.nstored; i++) {
		const trace_store &s = t.stored[i];
		// Asked for before: followed, or refused with a note.
		if ((t.flag[s.constant] & (TR_START | TR_QUEUED)) != 0)
			continue;
		unsigned at = s.where - 1;
		bool operand = trace_in_body(t, at) &&
		    (t.flag[at] & TR_START) != 0 && t.insn[at].length == 3 &&
		    (t.insn[at].flow == z80_flow::jump ||
		    t.insn[at].flow == z80_flow::call);
		if (operand || jumps_through(t, s.where)) {
			push(t, s.constant, s.pc);
			found = true;
		}
	}
	return found;
}

// Finds the tables of addresses whose address the code loads into a
// register pair: shown as words where every word is the address of code
// already, and traced as code where the code soon jumps through them.
// Returns whether it found any.
bool
find_tables(z80_trace &t)
{
	bool found = false;

	for (unsigned a = t.base; a < t.end; a = step(t, a)) {
		if ((t.flag[a] & TR_START) == 0)
			continue;
		const unsigned char *c = code_at(t, a);
		if (pair_of(c, t.end - a, pair_use::load) == 0)
			continue;
		const z80_insn &insn = t.insn[a];
		unsigned table = insn.value;
		if (!is_data(t, table) || (t.flag[table] & TR_WORD) != 0)
			continue;
		// The cheap tests first: most constants are no table.
		unsigned char first = code_at(t, table)[0];
		bool jumps_in = (t.flag[table] & TR_QUEUED) == 0 &&
		    (first == 0xC3 || first == 0x18);
		unsigned n = table_length(t, table);
		if (!jumps_in && n < TABLE_MIN)
			continue;
		bool jumps = dispatches(t, a + insn.length);
		if (jumps && jumps_in && jump_table(t, table, a)) {
			found = true;
			continue;
		}
		if (n < TABLE_MIN)
			continue;
		// Jumped through, or three in four words already the
		// addresses of code: the rest are code too.
		if (!jumps && 4 * code_words(t, table, n) < 3 * n)
			continue;
		for (unsigned k = 0; k < n; k++) {
			t.flag[table + 2 * k] |= TR_WORD;
			push(t, word_at(t, table + 2 * k), a);
		}
		found = true;
	}
	return found;
}

// A store into the bytes of an instruction: the program changes its own
// code, which the source then shows as it was loaded.
void
find_stores_into_code(z80_trace &t)
{
	for (unsigned a = t.base; a < t.end; a = step(t, a)) {
		if ((t.flag[a] & TR_START) == 0)
			continue;
		unsigned width = store_width(code_at(t, a), t.end - a);
		for (unsigned k = 0; k < width; k++) {
			unsigned target = (t.insn[a].value + k) & 0xFFFF;
			if (trace_in_body(t, target) &&
			    (t.flag[target] & TR_INSN) != 0) {
				note(t, target, trace_note_kind::written, a);
				break;
			}
		}
	}
}

} // namespace

void
trace_begin(z80_trace &t, const unsigned char *body, unsigned base,
    std::size_t len)
{
	t.body = body;
	t.base = base;
	t.end = base + static_cast<unsigned>(len);
	std::memset(t.flag, 0, sizeof t.flag);
	t.notes = 0;
	t.notes_dropped = 0;
	t.nwork = 0;
	t.pending = false;
	t.nnamed = 0;
	t.nstored = 0;
}

void
trace_entry(z80_trace &t, unsigned addr)
{
	trace_name(t, addr);
	push(t, addr, TRACE_NOWHERE);
}

void
trace_name(z80_trace &t, unsigned addr)
{
	if (trace_in_body(t, addr) && t.nnamed < TRACE_NAMEDMAX)
		t.named[t.nnamed++] = addr;
}

void
trace_run(z80_trace &t)
{
	follow_paths(t);
	mark_references(t);
	for (int round = 0; round < TABLE_ROUNDS; round++) {
		bool tables = find_tables(t);
		if (!find_vectors(t) && !tables)
			break;
		follow_paths(t);
		mark_references(t);
	}
	find_stores_into_code(t);
	std::sort(t.note, t.note + t.notes,
	    [](const trace_note &a, const trace_note &b) {
		return a.addr < b.addr;
	});
}

unsigned
trace_insn_start(const z80_trace &t, unsigned addr)
{
	while (addr > t.base && (t.flag[addr] & TR_START) == 0)
		addr--;
	return addr;
}

unsigned
store_width(const unsigned char *code, std::size_t avail)
{
	if (avail == 0)
		return 0;
	switch (code[0]) {
	case 0x32:
		return 1;
	case 0x22:
		return 2;
	case PREFIX_IX:
	case PREFIX_IY:
		return avail > 1 && code[1] == 0x22 ? 2 : 0;
	case PREFIX_ED:
		return avail > 1 && (code[1] & 0xC7) == 0x43 ? 2 : 0;
	default:
		return 0;
	}
}
