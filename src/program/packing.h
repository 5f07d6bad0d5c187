// The packer: the text of a BASIC listing, as vzlister or vzunpack writes
// it or as it is typed in, turned back into a VZ program file.
#ifndef PACKING_H
#define PACKING_H

#include <cstddef>

#include "program/vzfile.h"

// Load address of a listing that has no header line.
constexpr unsigned PACK_DEFAULT_START = 0x7AE9;
// Longest text line taken, line end not counted. The longest line a body
// that fits can need is 279,971 characters: "65535 " and 39,995
// seven-letter keywords, in a body with no end marker.
constexpr std::size_t PACK_LINEMAX = 280000;

enum class pack_fault {
	none,
	no_lineno,		// not a header, a note, a directive, a blank or a numbered line
	lineno_too_big,		// line number above 65535
	lineno_not_rising,	// faultarg: the line number before
	bad_byte,		// faultarg: a NUL, or a byte of 0x80 or above
	no_inverse,		// faultarg: the character in braces
	bad_escape,		// braces holding what is not ~01 to ~FF (or inverse video)
	open_brace,		// '{' still open at the end of the line
	name_too_long,		// header name of more than 17 bytes
	past_ffff,		// the program would run past address FFFF
	too_long,		// the body would be longer than 40,000 bytes
	line_too_long,		// a text line longer than PACK_LINEMAX
	bad_hex,		// a directive's bytes or word are not hexadecimal
	unknown_signature,	// faultarg: the header's SIGN, as written
	pad_too_long,		// the name, its NUL and REM PAD over 17 bytes
	pad_late,		// REM PAD after a program line or REM BYTES
	any_order_late,		// REM ANY ORDER after a program line or REM BYTES
	link_misplaced,		// REM LINK not right after a program line
	line_after_bytes,	// a program line after REM BYTES
	empty_body,		// REM BYTES and nothing else: no tool reads such a file
};

// The whole state of one run. It holds the file it builds and the text
// line being gathered, a few hundred kilobytes: callers keep it static.
struct packer {
	unsigned char file[VZF_HEADERSIZE + VZ_DATAMAX];
	std::size_t filelen;	// set by pack_finish()
	vzfile vzf;
	std::size_t padlen;	// REM PAD bytes after the name's NUL so far
	long bodylen;		// body bytes so far, end marker not included
	long textline;		// text lines taken so far; a fault names the last
	long headerline;	// text line of the header line, 0 without one
	bool started;		// a non-blank line has been taken
	bool anyorder;		// REM ANY ORDER: line numbers need not rise
	long lastlineno;	// -1 before the first program line
	long lastline;		// body offset of the last program line, or -1
	bool linkable;		// the last line taken was a program line
	bool inbytes;		// REM BYTES has come: the body's tail is given
	long bytesline;		// text line of the first REM BYTES
	// The first program line after which the end marker would not fit:
	// the fault, unless REM BYTES takes the marker's place.
	long nomarkerline;
	pack_fault nomarkerfault;
	char line[PACK_LINEMAX + 1];	// + 1 for the CR of a CR LF
	std::size_t linelen;
	bool overlong;
	pack_fault fault;
	unsigned long faultarg;
};

// Starts a run; the program name is used unless a header line gives one.
void pack_begin(packer &pk, const char *name, std::size_t namelen);

// Takes the next piece of the text, cut anywhere. False once a fault has
// been found: pk.fault, pk.textline and pk.faultarg tell what and where.
bool pack_feed(packer &pk, const char *text, std::size_t n);

// Takes the last line, which may lack its line end, and completes the
// file in pk.file[0] to pk.file[pk.filelen - 1]. False on a fault.
bool pack_finish(packer &pk);

// The text of pk's fault, such as "no line number", in buf.
const char *pack_fault_text(const packer &pk, char *buf, std::size_t size);

// The program name for a file written to path without a header line: the
// file name without its folder and its last extension, in capitals, cut to
// 17 bytes. Returns its length.
std::size_t pack_default_name(const char *path, char name[VZF_NAMEMAX]);

// The path a name is made from for a file that input is turned into and
// written to output: output, or where that is standard output the input,
// or where both are, none (""). vzpack and vzasm name files alike.
const char *pack_name_source(const char *input, const char *output);

#endif
