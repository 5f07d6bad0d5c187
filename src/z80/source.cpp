// The source writer: the header comment, the equ lines of the names the
// code uses outside the body, org, then every byte of the body as code or
// data, each in a form all three assemblers read back to the same bytes.
#include "z80/source.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "io/outblock.h"
#include "z80/decode.h"
#include "z80/header.h"
#include "z80/trace.h"

namespace {

// Room for the longest line: a text line whose every character is a quote
// written as a number, with its address and bytes.
constexpr std::size_t LINEMAX = 1024;
// Room for an operand's name: a name, '+' and an offset.
constexpr std::size_t NAMEROOM = SYMNAMEMAX + 8;
// The column comments start in.
constexpr std::size_t COMMENT_COLUMN = 32;

// Data: bytes 8 a line; a run of at least RUN_MIN equal bytes is one ds
// line; at least TEXT_MIN printable characters, half of them letters or
// blanks, are a string, TEXT_LINE a line (TEXT_LINE_BYTES with -a, whose
// comment then lists every byte).
constexpr unsigned BYTES_LINE = 8;
constexpr unsigned RUN_MIN = 6;
constexpr unsigned TEXT_MIN = 4;
constexpr unsigned TEXT_LINE = 40;
constexpr unsigned TEXT_LINE_BYTES = 16;
constexpr unsigned WORDS_LINE = 4;
// Bytes 00 and 0D after a string, its end, kept on its line.
constexpr unsigned TEXT_ENDS = 2;

// The opcodes of jr and djnz, whose target is an offset from the next
// instruction: one beyond 0000 to FFFF no assembler writes.
constexpr unsigned char RELATIVE_OPCODES[] = {0x10, 0x18, 0x20, 0x28, 0x30,
	0x38};

z80_trace trace;

// Every user's name and entry point is one the tracer keeps.
static_assert(TRACE_NAMEDMAX >= SYMMAX + DIS_ENTRYMAX,
    "the tracer holds every name and entry point");

struct writer {
	dis_job *job;
	std::size_t nextnote;
};

bool
printable(unsigned char c)
{
	return c >= 0x20 && c <= 0x7E;
}

bool
wordy(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
}

// A byte or word in hexadecimal with a leading digit and an h: 0FFh, 12h.
char *
put_hexnum(char *o, unsigned v, int width)
{
	if ((v >> (4 * (width - 1)) & 0xF) >= 10)
		*o++ = '0';
	o = put_hex(o, v, UPPERHEX, width);
	*o++ = 'h';
	return o;
}

char *
put_text(char *o, const char *s)
{
	while (*s != '\0')
		*o++ = *s++;
	return o;
}

char *
pad_to_comment(char *o, const char *line)
{
	std::size_t col = 0;

	for (const char *p = line; p < o; p++)
		col = *p == '\t' ? (col / 8 + 1) * 8 : col + 1;
	if (col >= COMMENT_COLUMN) {
		*o++ = ' ';
		return o;
	}
	while (col < COMMENT_COLUMN) {
		*o++ = '\t';
		col = (col / 8 + 1) * 8;
	}
	return o;
}

// "; 7AE9: 21 20 7B", the address and bytes a line holds.
char *
put_bytes_comment(char *o, unsigned addr, const unsigned char *b, unsigned n)
{
	o = put_hex4(o, addr);
	*o++ = ':';
	for (unsigned i = 0; i < n; i++) {
		*o++ = ' ';
		o = put_hex2(o, b[i]);
	}
	return o;
}

const unsigned char *
bytes_at(unsigned addr)
{
	return trace.body + (addr - trace.base);
}

// The name of a line's address: the user's, or one made from it.
char *
put_label_name(char *o, const dis_job &job, unsigned addr)
{
	const z80_symbol *s = symbols_find(*job.symbols, addr);

	if (s != nullptr && !s->builtin && s->addr == addr)
		return put_text(o, s->name);
	*o++ = 'L';
	return put_hex4(o, addr);
}

bool
is_line_start(unsigned addr)
{
	if (addr == trace.end)
		return (trace.flag[addr] & TR_REF) != 0;
	if (!trace_in_body(trace, addr))
		return false;
	unsigned char f = trace.flag[addr];
	return (f & TR_START) != 0 || ((f & TR_INSN) == 0 && (f & TR_REF) != 0);
}

char *
put_offset(char *o, unsigned offset)
{
	if (offset == 0)
		return o;
	*o++ = '+';
	return put_decimal(o, offset);
}

// Writes a name for value into buf, NUL-ended, and returns true; false
// when it is best written as a number. A name outside the body is marked
// used, for its equ line.
bool
name_for(const dis_job &job, unsigned value, char *buf)
{
	char *o = buf;

	if (trace_in_body(trace, value) || value == trace.end) {
		if (is_line_start(value)) {
			o = put_label_name(o, job, value);
		} else if (value != trace.end &&
		    (trace.flag[value] & TR_INSN) != 0) {
			unsigned start = trace_insn_start(trace, value);
			o = put_offset(put_label_name(o, job, start), value - start);
		} else {
			return false;
		}
		*o = '\0';
		return true;
	}
	z80_symbols &syms = *job.symbols;
	if (value >= Z80_SPACE || syms.at[value] == 0)
		return false;
	z80_symbol &s = syms.sym[syms.at[value] - 1];
	s.used = true;
	o = put_offset(put_text(o, s.name), value - s.addr);
	*o = '\0';
	return true;
}

bool
relative_beyond_space(const unsigned char *code, unsigned pc,
    const z80_insn &insn)
{
	if (insn.number != z80_number::target || insn.length != 2 ||
	    std::find(std::begin(RELATIVE_OPCODES), std::end(RELATIVE_OPCODES),
	    code[0]) == std::end(RELATIVE_OPCODES))
		return false;
	long target = static_cast<long>(pc) + 2 +
	    static_cast<signed char>(code[1]);
	return target < 0 || target > 0xFFFF;
}

// Writes the notes about addresses before end, which there are.
char *
put_notes_before(char *o, writer &w, unsigned end)
{
	for (; w.nextnote < trace.notes && trace.note[w.nextnote].addr < end;
	    w.nextnote++) {
		const trace_note &n = trace.note[w.nextnote];
		o = out_reserve(o, LINEMAX);
		o = put_literal(o, "; note: ");
		bool known = n.from != TRACE_NOWHERE;
		switch (n.kind) {
		case trace_note_kind::into_insn:
			if (known) {
				o = put_literal(o, "the code at ");
				o = put_hexnum(o, n.from, 4);
				o = put_literal(o, " leads");
			} else {
				o = put_literal(o, "a path leads");
			}
			o = put_literal(o, " into the middle of this instruction, to ");
			o = put_hexnum(o, n.addr, 4);
			break;
		case trace_note_kind::cut_short:
			o = put_literal(o, "code runs on to ");
			o = put_hexnum(o, n.addr, 4);
			o = put_literal(o, ", an instruction cut short by the end of the body: kept as data");
			break;
		case trace_note_kind::off_end:
			o = put_literal(o, "code runs on past the end of the body");
			if (known) {
				o = put_literal(o, ", after the instruction at ");
				o = put_hexnum(o, n.from, 4);
			}
			break;
		case trace_note_kind::overlap:
			o = put_literal(o, "code runs on to ");
			o = put_hexnum(o, n.addr, 4);
			o = put_literal(o, ", whose instruction would run into the one at ");
			o = put_hexnum(o, trace_insn_start(trace, n.from), 4);
			o = put_literal(o, ": kept as data");
			break;
		case trace_note_kind::written:
			o = put_literal(o, "the code at ");
			o = put_hexnum(o, n.from, 4);
			o = put_literal(o, " stores into this instruction, at ");
			o = put_hexnum(o, n.addr, 4);
			o = put_literal(o, " (self-modifying code)");
			break;
		}
		*o++ = '\n';
	}
	return o;
}

// The same, called before every line: most have no note.
inline char *
put_notes(char *o, writer &w, unsigned end)
{
	if (w.nextnote < trace.notes && trace.note[w.nextnote].addr < end)
		o = put_notes_before(o, w, end);
	return o;
}

char *
put_label_line(char *o, const dis_job &job, unsigned addr)
{
	o = out_reserve(o, LINEMAX);
	o = put_label_name(o, job, addr);
	return put_literal(o, ":\n");
}

// Bytes as db, for an instruction no assembler would write back the same.
char *
put_db_bytes(char *o, const unsigned char *b, unsigned n)
{
	o = put_literal(o, "\tdb ");
	for (unsigned i = 0; i < n; i++) {
		if (i > 0)
			*o++ = ',';
		o = put_hexnum(o, b[i], 2);
	}
	return o;
}

char *
put_instruction(char *o, writer &w, unsigned pc, const z80_insn &insn)
{
	const dis_job &job = *w.job;
	const unsigned char *code = bytes_at(pc);
	char name[NAMEROOM];
	char text[LINEMAX / 4];
	bool named = insn.number != z80_number::none &&
	    insn.flow != z80_flow::restart && name_for(job, insn.value, name);

	std::size_t textlen = z80_text(code, pc, insn, named ? name : nullptr,
	    text, sizeof text);
	o = out_reserve(o, LINEMAX);
	const char *line = o;
	if (insn.exact && !relative_beyond_space(code, pc, insn)) {
		*o++ = '\t';
		std::memcpy(o, text, textlen);
		o += textlen;
		if (job.addresses) {
			o = pad_to_comment(o, line);
			o = put_literal(o, "; ");
			o = put_bytes_comment(o, pc, code, insn.length);
		}
	} else {
		o = put_db_bytes(o, code, insn.length);
		o = pad_to_comment(o, line);
		o = put_literal(o, "; ");
		o = put_text(o, text);
		if (job.addresses) {
			o = put_literal(o, "  ");
			o = put_bytes_comment(o, pc, code, insn.length);
		}
	}
	*o++ = '\n';
	return o;
}

unsigned
run_length(unsigned a, unsigned stop)
{
	unsigned char v = trace.body[a - trace.base];
	unsigned n = 1;

	while (a + n < stop && trace.body[a + n - trace.base] == v)
		n++;
	return n;
}

unsigned
text_length(unsigned a, unsigned stop, unsigned most)
{
	unsigned n = 0, words = 0;

	while (a + n < stop && n < most && printable(bytes_at(a)[n])) {
		if (wordy(bytes_at(a)[n]))
			words++;
		n++;
	}
	return n >= TEXT_MIN && 2 * words >= n ? n : 0;
}

bool
starts_run_or_text(unsigned a, unsigned stop)
{
	return run_length(a, stop) >= RUN_MIN ||
	    text_length(a, stop, TEXT_LINE) > 0;
}

char *
put_data_comment(char *o, const char *line, const dis_job &job, unsigned a,
    unsigned n, bool characters)
{
	if (!characters && !job.addresses)
		return o;
	o = pad_to_comment(o, line);
	*o++ = ';';
	if (characters) {
		*o++ = ' ';
		for (unsigned i = 0; i < n; i++) {
			unsigned char c = bytes_at(a)[i];
			*o++ = printable(c) ? static_cast<char>(c) : '.';
		}
	}
	if (job.addresses) {
		o = characters ? put_literal(o, "  ") : put_literal(o, " ");
		o = put_bytes_comment(o, a, bytes_at(a), n);
	}
	return o;
}

// A string: the characters in quotes but for the quote and the backslash,
// which two of the assemblers read as an escape, written as numbers, as
// the bytes that end it are.
char *
put_string(char *o, const unsigned char *b, unsigned n)
{
	bool quoted = false, first = true;

	o = put_literal(o, "\tdb ");
	for (unsigned i = 0; i < n; i++) {
		unsigned char c = b[i];
		bool plain = printable(c) && c != '"' && c != '\\';
		if (plain && !quoted) {
			if (!first)
				*o++ = ',';
			*o++ = '"';
			quoted = true;
		} else if (!plain) {
			if (quoted)
				*o++ = '"';
			quoted = false;
			if (!first)
				*o++ = ',';
			o = put_hexnum(o, c, 2);
		}
		if (plain)
			*o++ = static_cast<char>(c);
		first = false;
	}
	if (quoted)
		*o++ = '"';
	return o;
}

char *
put_words(char *o, const dis_job &job, unsigned a, unsigned n)
{
	char name[NAMEROOM];

	o = put_literal(o, "\tdw ");
	for (unsigned i = 0; i < n; i++) {
		const unsigned char *b = bytes_at(a + 2 * i);
		unsigned v = b[0] | static_cast<unsigned>(b[1]) << 8;
		if (i > 0)
			*o++ = ',';
		if (name_for(job, v, name))
			o = put_text(o, name);
		else
			o = put_hexnum(o, v, 4);
	}
	return o;
}

enum class data_form { words, run, text, bytes };

// What the line of data at a, before stop, is, and its length in bytes.
data_form
measure_data_line(const dis_job &job, unsigned a, unsigned stop, unsigned &n)
{
	if ((trace.flag[a] & TR_WORD) != 0 && a + 2 <= stop) {
		n = 1;
		while (n < WORDS_LINE && a + 2 * n + 2 <= stop &&
		    (trace.flag[a + 2 * n] & TR_WORD) != 0)
			n++;
		n *= 2;
		return data_form::words;
	}
	// Other data stops at a table's first word.
	unsigned limit = a + 1;
	while (limit < stop && (trace.flag[limit] & TR_WORD) == 0)
		limit++;
	if ((n = run_length(a, limit)) >= RUN_MIN)
		return data_form::run;
	if ((n = text_length(a, limit,
	    job.addresses ? TEXT_LINE_BYTES : TEXT_LINE)) > 0) {
		// The CR or NUL that ends a string goes on its line.
		for (unsigned k = 0; k < TEXT_ENDS && a + n < limit &&
		    (bytes_at(a)[n] == 0x00 || bytes_at(a)[n] == 0x0D); k++)
			n++;
		return data_form::text;
	}
	n = 1;
	while (n < BYTES_LINE && a + n < limit && !starts_run_or_text(a + n, limit))
		n++;
	return data_form::bytes;
}

// One line of data from a on, before stop, with the notes about its
// bytes before it; returns its length.
unsigned
put_data_line(char *&o, writer &w, unsigned a, unsigned stop)
{
	const dis_job &job = *w.job;
	unsigned n;
	data_form form = measure_data_line(job, a, stop, n);

	o = put_notes(o, w, a + n);
	o = out_reserve(o, LINEMAX);
	const char *line = o;
	switch (form) {
	case data_form::words:
		o = put_words(o, job, a, n / 2);
		o = put_data_comment(o, line, job, a, n, false);
		break;
	case data_form::run:
		o = put_literal(o, "\tds ");
		o = put_decimal(o, n);
		*o++ = ',';
		o = put_hexnum(o, bytes_at(a)[0], 2);
		if (job.addresses) {
			o = pad_to_comment(o, line);
			o = put_literal(o, "; ");
			o = put_hex4(o, a);
			o = put_literal(o, ": ");
			o = put_decimal(o, n);
			o = put_literal(o, " bytes");
		}
		break;
	case data_form::text:
		o = put_string(o, bytes_at(a), n);
		o = put_data_comment(o, line, job, a, n, false);
		break;
	case data_form::bytes:
		o = put_db_bytes(o, bytes_at(a), n);
		o = put_data_comment(o, line, job, a, n, true);
		break;
	}
	*o++ = '\n';
	return n;
}

// The data from a up to the next instruction or named address.
unsigned
data_end(unsigned a)
{
	unsigned stop = a + 1;

	while (stop < trace.end && (trace.flag[stop] & (TR_START | TR_REF)) == 0)
		stop++;
	return stop;
}

char *
put_equ_line(char *o, const z80_symbol &s, bool builtin_comment)
{
	o = out_reserve(o, LINEMAX);
	const char *line = o;
	o = put_text(o, s.name);
	o = put_literal(o, ":\tequ ");
	o = put_hexnum(o, s.addr, 4);
	if (builtin_comment && s.comment != nullptr) {
		o = pad_to_comment(o, line);
		o = put_literal(o, "; ");
		o = put_text(o, s.comment);
	}
	*o++ = '\n';
	return o;
}

// Every name the code needs that is no label: the used names outside the
// body, and the user's names inside it that start no line.
char *
put_equ_lines(char *o, dis_job &job)
{
	z80_symbols &s = *job.symbols;
	unsigned short order[SYMMAX];
	std::size_t n = 0;

	for (std::size_t i = 0; i < s.count; i++) {
		z80_symbol &sym = s.sym[i];
		if (sym.size == 0)
			continue;
		bool inside = trace_in_body(trace, sym.addr) ||
		    sym.addr == trace.end;
		if (inside && !sym.builtin && !is_line_start(sym.addr))
			sym.used = true;
		// A built-in name is used for addresses outside the body
		// only, but may start inside it, as video memory does under a
		// body loaded there.
		if (inside && !sym.builtin && is_line_start(sym.addr))
			sym.used = false;
		if (sym.used)
			order[n++] = static_cast<unsigned short>(i);
	}
	std::sort(order, order + n, [&s](unsigned short a, unsigned short b) {
		return s.sym[a].addr < s.sym[b].addr;
	});
	for (std::size_t i = 0; i < n; i++)
		o = put_equ_line(o, s.sym[order[i]], true);
	if (n > 0)
		*o++ = '\n';
	return o;
}

// Marks the names outside the body that a value takes, as name_for does,
// without writing the name.
void
mark_symbol(const dis_job &job, unsigned value)
{
	if (trace_in_body(trace, value) || value == trace.end ||
	    value >= Z80_SPACE)
		return;
	z80_symbols &syms = *job.symbols;
	if (syms.at[value] != 0)
		syms.sym[syms.at[value] - 1].used = true;
}

// Marks the names every value of the code and the tables takes, before
// the equ lines are written, so that those list exactly the names used.
void
mark_used(const dis_job &job)
{
	for (unsigned a = trace.base; a < trace.end; a++) {
		unsigned char f = trace.flag[a];
		if ((f & TR_START) != 0) {
			const z80_insn &insn = trace.insn[a];
			if (insn.number != z80_number::none &&
			    insn.flow != z80_flow::restart)
				mark_symbol(job, insn.value);
			a += insn.length - 1u;
		} else if ((f & TR_WORD) != 0 && a + 1 < trace.end) {
			const unsigned char *b = bytes_at(a);
			mark_symbol(job, b[0] | static_cast<unsigned>(b[1]) << 8);
		}
	}
}

void
start_trace(const dis_job &job)
{
	unsigned base = vzfile_startaddr(job.vzf);

	trace_begin(trace, job.body, base, job.len);
	if (dis_starts_at_load(job.vzf))
		trace_entry(trace, base);
	for (std::size_t i = 0; i < job.nentries; i++)
		trace_entry(trace, job.entries[i]);
	const z80_symbols &s = *job.symbols;
	for (std::size_t i = 0; i < s.count; i++)
		if (s.sym[i].size != 0 && !s.sym[i].builtin)
			trace_name(trace, s.sym[i].addr);
	trace_run(trace);
}

char *
put_header(char *o, const dis_job &job)
{
	char header[Z80_HEADER_MAX];
	std::size_t n = z80_header_write(job.vzf, header, sizeof header);

	o = out_reserve(o, Z80_HEADER_MAX + LINEMAX);
	std::memcpy(o, header, n);
	o += n;
	if (trace.notes_dropped > 0) {
		o = put_literal(o, "; ");
		o = put_decimal(o, static_cast<unsigned long>(trace.notes_dropped));
		o = put_literal(o, " more notes left out\n");
	}
	*o++ = '\n';
	return o;
}

bool
ends_path(const z80_insn &insn)
{
	switch (insn.flow) {
	case z80_flow::jump:
	case z80_flow::ret:
		return !insn.conditional;
	case z80_flow::indirect:
		return true;
	default:
		return false;
	}
}

char *
put_body(char *o, writer &w)
{
	const dis_job &job = *w.job;

	o = out_reserve(o, LINEMAX);
	o = put_literal(o, "\torg ");
	o = put_hexnum(o, trace.base, 4);
	o = put_literal(o, "\n");
	for (unsigned a = trace.base; a < trace.end;) {
		if ((trace.flag[a] & TR_START) != 0) {
			const z80_insn &insn = trace.insn[a];
			o = put_notes(o, w, a + insn.length);
			if ((trace.flag[a] & TR_REF) != 0)
				o = put_label_line(o, job, a);
			o = put_instruction(o, w, a, insn);
			// A blank line after the end of a path, as between
			// routines.
			a += insn.length;
			if (ends_path(insn) && a < trace.end)
				*o++ = '\n';
			continue;
		}
		if ((trace.flag[a] & TR_REF) != 0)
			o = put_label_line(o, job, a);
		unsigned stop = data_end(a);
		while (a < stop)
			a += put_data_line(o, w, a, stop);
	}
	o = put_notes(o, w, trace.end + 1);
	if ((trace.flag[trace.end] & TR_REF) != 0)
		o = put_label_line(o, job, trace.end);
	return o;
}

} // namespace

dis_refusal
dis_check(const vzfile &vzf, std::size_t len)
{
	if (len > DIS_BODYMAX)
		return dis_refusal::too_long;
	if (vzfile_startaddr(vzf) + len > Z80_SPACE)
		return dis_refusal::past_ffff;
	return dis_refusal::none;
}

bool
dis_starts_at_load(const vzfile &vzf)
{
	return vzf.vzf_type == VZF_TYPE_CODE;
}

char *
dis_source(char *o, dis_job &job)
{
	writer w{&job, 0};
	z80_symbols &s = *job.symbols;

	for (std::size_t i = 0; i < s.count; i++)
		s.sym[i].used = false;
	start_trace(job);
	mark_used(job);
	o = put_header(o, job);
	o = put_equ_lines(o, job);
	return put_body(o, w);
}

int
dis_write(std::FILE *fp, dis_job &job)
{
	return out_finish(dis_source(out_begin(fp), job));
}
