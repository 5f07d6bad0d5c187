// The assembler: Z80 source text in, a VZ program file's header and body
// out, in two passes over the text, which the caller holds whole. All of
// its state is the one z80_asm record, fixed in size, so that it needs no
// heap: the caller keeps it (static in vzasm, as it is large).
//
// The source, a line at a time (LF or CR LF):
//	[LABEL[:]] [MNEMONIC [OPERAND[,OPERAND...]]] [; COMMENT]
// A label at the start of a line may go without its colon unless it is
// spelled like a mnemonic or directive; an indented one needs the colon.
// Mnemonics, registers and directives are read in either case, labels as
// written. Directives: org, equ, db/defb, dw/defw, ds/defs. The numbers
// and expressions: see asm_expr.cpp. The header comment (z80/header.h) is
// read from the comment lines before the first statement.
#ifndef Z80_ASM_H
#define Z80_ASM_H

#include <cstddef>

#include "program/vzfile.h"
#include "z80/header.h"

// The most bytes one program may hold: what vzpack writes and every tool
// reads.
constexpr std::size_t ASM_BODY_MAX = static_cast<std::size_t>(VZ_DATAMAX);
constexpr std::size_t ASM_LABELS_MAX = 16384;
constexpr std::size_t ASM_NAMES_MAX = std::size_t{256} * 1024;	// label names, bytes
constexpr std::size_t ASM_MESSAGE_MAX = 160;

struct asm_label {
	unsigned name_at;	// in names
	unsigned name_len;
	long value;
	bool known;		// value is known (an equ may wait for pass 2)
	int pass;		// the pass that last set it
};

struct z80_asm {
	// The result of z80_assemble: header and body, or the error.
	vzfile vzf;
	unsigned char body[ASM_BODY_MAX];
	std::size_t bodylen;
	long error_line;		// 0: about the source as a whole
	char message[ASM_MESSAGE_MAX];

	// The passes' own state.
	z80_header header;
	int pass;			// 1 or 2
	long line;			// the line being read
	bool in_lead;			// still in the leading comment lines
	bool org_seen;
	bool load_known;
	long load;			// load address: the first org
	long pc;			// where the next byte goes
	long stmt_pc;			// $: where the statement began
	unsigned short slot[2 * ASM_LABELS_MAX];	// label index + 1
	asm_label labels[ASM_LABELS_MAX];
	std::size_t nlabels;
	char names[ASM_NAMES_MAX];
	std::size_t names_len;
};

// Assembles the n bytes of source at src into a.vzf and a.body. Returns
// false with a.error_line and a.message (without the file's name) on the
// first error; the body is then not to be written.
bool z80_assemble(z80_asm &a, const char *src, std::size_t n);

#endif
