// The tracer: which bytes of a body are code, found by following every
// path from the entry points, and which addresses the code names.
//
// Everything is kept per address in fixed tables sized for the whole 64 KiB
// address space, and the paths still to follow wait on a work stack of
// fixed size; when it is full they are marked in the table instead and
// picked up from there, so that no path is lost and nothing recurses.
#ifndef Z80_TRACE_H
#define Z80_TRACE_H

#include <cstddef>

#include "z80/decode.h"
#include "z80/symbols.h"

// What the tracer knows of one address.
enum : unsigned char {
	TR_START = 1,		// the first byte of an instruction
	TR_INSN = 2,		// a byte of an instruction, the first included
	TR_REF = 4,		// named by the code: a label, or a data item's start
	TR_WORD = 8,		// the first byte of a word of a table of addresses
	TR_QUEUED = 16,		// a path from here was asked for
	TR_PENDING = 32,	// ... and waits in the table: the stack was full
	TR_NOTE = 64,		// a note is written about this address
};

enum class trace_note_kind : unsigned char {
	into_insn,	// a path reaches the middle of an instruction
	cut_short,	// an instruction runs past the end of the body
	off_end,	// code runs on past the end of the body
	overlap,	// an instruction would cover the start of another
	written,	// code stores into the bytes of an instruction
};

// The address of a path's source when the path waited in the table.
constexpr unsigned TRACE_NOWHERE = 0xFFFFFFFFu;

struct trace_note {
	unsigned addr;		// what the note is about
	unsigned from;		// the instruction that led there, or TRACE_NOWHERE
	trace_note_kind kind;
};

constexpr std::size_t TRACE_NOTEMAX = 1024;
constexpr std::size_t TRACE_WORKMAX = 1024;
// The user's names and the entry points, which are named whatever the code
// does: every symbol a symbol file may hold and every entry point.
constexpr std::size_t TRACE_NAMEDMAX = 4096;

struct trace_path {
	unsigned to, from;
};

// A constant address the code stores into the body.
struct trace_store {
	unsigned where, constant, pc;
};

constexpr std::size_t TRACE_STOREDMAX = 1024;

struct z80_trace {
	const unsigned char *body;
	unsigned base, end;		// the body's addresses: base to end - 1
	// One more than the address space, for the address just past a body
	// that reaches FFFF.
	unsigned char flag[Z80_SPACE + 1];
	// Each instruction found, at its TR_START, so that the later steps
	// and the writer need not decode it again.
	z80_insn insn[Z80_SPACE];
	trace_note note[TRACE_NOTEMAX];
	std::size_t notes;
	std::size_t notes_dropped;	// notes past TRACE_NOTEMAX, counted only
	trace_path work[TRACE_WORKMAX];
	std::size_t nwork;
	bool pending;			// paths wait in the table
	unsigned named[TRACE_NAMEDMAX];
	std::size_t nnamed;
	trace_store stored[TRACE_STOREDMAX];
	std::size_t nstored;
	// A bit for each word that code loads and soon jumps through.
	unsigned char through[Z80_SPACE / 8];
};

// Starts on a body of len bytes loaded at base; base + len is at most
// 0x10000.
void trace_begin(z80_trace &t, const unsigned char *body, unsigned base,
    std::size_t len);

// Adds an entry point: the code there runs.
void trace_entry(z80_trace &t, unsigned addr);

// Follows every path, then the tables of addresses the code jumps through,
// and marks what the code names. The notes come out sorted by address.
void trace_run(z80_trace &t);

// Marks addr as named (a symbol of the user's inside the body): it becomes
// a line of its own where it starts an instruction or lies in data.
void trace_name(z80_trace &t, unsigned addr);

inline bool
trace_in_body(const z80_trace &t, unsigned addr)
{
	return addr >= t.base && addr < t.end;
}

// The first byte of the instruction holding addr, which lies in one.
unsigned trace_insn_start(const z80_trace &t, unsigned addr);

// Whether the instruction at code stores into memory at its address, and
// how many bytes: ld (nn),a and the 16-bit ld (nn),rr.
unsigned store_width(const unsigned char *code, std::size_t avail);

#endif
