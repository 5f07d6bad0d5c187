// The packer: text lines in, a VZ program file out. Each line is taken
// as soon as its end arrives, so the text is read in one forward pass with
// no more memory than one line and the file being built.
#include "program/packing.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/hexdigit.h"
#include "program/keywords.h"
#include "program/textform.h"

namespace {

constexpr unsigned long ADDRESS_SPACE = 0x10000;
constexpr long LINEHEAD = 4;		// link word and line number
constexpr long END_MARKER = 2;

template <std::size_t N>
bool
starts_with(const char *s, std::size_t n, const char (&prefix)[N])
{
	return n >= N - 1 && std::memcmp(s, prefix, N - 1) == 0;
}

// A directive line: its word, then nothing or a blank and its items.
template <std::size_t N>
bool
is_directive(const char *s, std::size_t n, const char (&word)[N])
{
	return starts_with(s, n, word) && (n == N - 1 || s[N - 1] == ' ');
}

bool
fault(packer &pk, pack_fault what, unsigned long arg = 0)
{
	pk.fault = what;
	pk.faultarg = arg;
	return false;
}



// 1 to maxdigits hexadecimal digits, the whole of s[0] to s[n - 1].
bool
parse_hex(const char *s, std::size_t n, std::size_t maxdigits,
    unsigned long &value)
{
	if (n < 1 || n > maxdigits)
		return false;
	value = 0;
	for (std::size_t i = 0; i < n; i++) {
		int d = hex_digit(s[i]);
		if (d < 0)
			return false;
		value = value << 4 | static_cast<unsigned long>(d);
	}
	return true;
}

// Four hexadecimal digits, as the exact listing writes a word: a byte that
// is no digit has the value -1, which makes the OR of the four negative.
bool
parse_hex4(const char *s, unsigned long &value)
{
	int a = hex_digit(s[0]), b = hex_digit(s[1]), c = hex_digit(s[2]),
	    d = hex_digit(s[3]);

	if ((a | b | c | d) < 0)
		return false;
	value = static_cast<unsigned long>(a << 12 | b << 8 | c << 4 | d);
	return true;
}

// The blank-separated hexadecimal items of a directive or of a header line's
// tail, one at a time.
struct items {
	const char *s;
	std::size_t n, at;

	// The next item's text; false at the end.
	bool next(const char *&item, std::size_t &len)
	{
		while (at < n && s[at] == ' ')
			at++;
		if (at == n)
			return false;
		item = s + at;
		while (at < n && s[at] != ' ')
			at++;
		len = static_cast<std::size_t>(s + at - item);
		return true;
	}

	// The next item as a byte, 1 or 2 hexadecimal digits; false at the
	// end, and with bad set at an item that is not a byte.
	bool next_byte(unsigned long &b, bool &bad)
	{
		const char *item;
		std::size_t len;

		bad = false;
		// The form the exact listing writes, " hh", read straight.
		if (n - at >= 3 && s[at] == ' ' && (n - at == 3 || s[at + 3] == ' ')) {
			int hi = hex_digit(s[at + 1]), lo = hex_digit(s[at + 2]);
			if (hi >= 0 && lo >= 0) {
				b = static_cast<unsigned long>(hi << 4 | lo);
				at += 3;
				return true;
			}
		}
		if (!next(item, len))
			return false;
		bad = !parse_hex(item, len, 2, b);
		return !bad;
	}
};

// A header line's tail after its "\" START ": the load address, then
// LEN hhhh (ignored), TYPE hh and SIGN hhhhhhhh, each or none, in this
// order, each after one blank.
struct header_tail {
	unsigned long startaddr, type, sign;
	bool has_type, has_sign;
};

// One field of the tail, " WORD value" with mindigits to maxdigits
// hexadecimal digits, if the tail goes on with its word.
template <std::size_t N>
bool
take_field(const char *&s, std::size_t &n, const char (&word)[N],
    std::size_t mindigits, std::size_t maxdigits, unsigned long &value,
    bool &present)
{
	if (!starts_with(s, n, word))
		return true;
	std::size_t len = 0;
	s += N - 1;
	n -= N - 1;
	while (len < n && s[len] != ' ')
		len++;
	if (len < mindigits || !parse_hex(s, len, maxdigits, value))
		return false;
	s += len;
	n -= len;
	present = true;
	return true;
}

bool
parse_header_tail(const char *s, std::size_t n, header_tail &h)
{
	std::size_t digits = 0;
	unsigned long len;
	bool has_len = false;

	while (digits < n && s[digits] != ' ')
		digits++;
	if (!parse_hex(s, digits, 4, h.startaddr))
		return false;
	s += digits;
	n -= digits;
	h.has_type = h.has_sign = false;
	return take_field(s, n, HEADER_LEN, 1, 4, len, has_len) &&
	    take_field(s, n, HEADER_TYPE, 1, 2, h.type, h.has_type) &&
	    take_field(s, n, HEADER_SIGN, 8, 8, h.sign, h.has_sign) && n == 0;
}

// A header line: REM "NAME" START hhhh and its tail. The name runs from the
// first quote to the last "\" START ", so it may hold quotes itself.
// Returns false for a line of any other form.
bool
is_header(const char *s, std::size_t n, std::size_t &namelen, header_tail &h)
{
	const std::size_t lead = sizeof HEADER_START - 1;
	const std::size_t mark = sizeof HEADER_ADDRESS - 1;

	if (!starts_with(s, n, HEADER_START) || n < lead + mark)
		return false;
	for (std::size_t at = n - mark + 1; at-- > lead;) {
		if (std::memcmp(s + at, HEADER_ADDRESS, mark) == 0) {
			namelen = at - lead;
			return parse_header_tail(s + at + mark, n - at - mark, h);
		}
	}
	return false;
}

// The bytes stored for one line's text, and for the name, go through here.
// Bytes that would not fit are counted but not stored, so the line's full
// size is known and a fault further on in it is still found.
struct byte_writer {
	unsigned char *to;
	long pos, limit;
	linemode mode;

	// A byte that is known to leave the line's state as it is.
	void store(unsigned b)
	{
		if (pos < limit)
			to[pos] = static_cast<unsigned char>(b);
		pos++;
	}

	void put(unsigned b)
	{
		store(b);
		linemode_step(mode, b);
	}
};

// Braces from s[i], a '{', to their '}', leaving i after it: escapes ~hh,
// bytes 01 to FF, and inside a string literal inverse-video characters too.
bool
put_braces(packer &pk, byte_writer &w, const char *s, std::size_t n,
    std::size_t &i, bool inverse)
{
	for (i++;;) {
		if (i >= n)
			return fault(pk, pack_fault::open_brace);
		unsigned c = static_cast<unsigned char>(s[i]);
		if (c == 0 || c >= 0x80)
			return fault(pk, pack_fault::bad_byte, c);
		if (c == ESCAPE_CLOSE) {
			i++;
			return true;
		}
		if (c == ESCAPE_BYTE) {
			if (i + 2 >= n)
				return fault(pk, pack_fault::open_brace);
			int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
			if (hi < 0 || lo < 0 || (hi | lo) == 0)
				return fault(pk, pack_fault::bad_escape);
			w.put(static_cast<unsigned>(hi << 4 | lo));
			i += 3;
		} else if (inverse && inverse_of(c) != 0) {
			w.put(inverse_of(c));
			i++;
		} else {
			return fault(pk, inverse ? pack_fault::no_inverse :
			    pack_fault::bad_escape, c);
		}
	}
}

// The program name of a header line: its bytes as written, but for escapes.
bool
take_name(packer &pk, const char *s, std::size_t n)
{
	unsigned char name[VZF_NAMEMAX];
	byte_writer w{name, 0, static_cast<long>(VZF_NAMEMAX), LINE_START};

	for (std::size_t i = 0; i < n;) {
		if (opens_escape(s, n, i)) {
			if (!put_braces(pk, w, s, n, i, false))
				return false;
		} else {
			w.put(static_cast<unsigned char>(s[i++]));
		}
	}
	if (w.pos > static_cast<long>(VZF_NAMEMAX))
		return fault(pk, pack_fault::name_too_long);
	// The name field ends at its first NUL, so a NUL cannot be kept.
	if (std::memchr(name, '\0', static_cast<std::size_t>(w.pos)) != nullptr)
		return fault(pk, pack_fault::bad_byte, 0);
	std::memset(pk.vzf.vzf_filename, 0, sizeof pk.vzf.vzf_filename);
	std::memcpy(pk.vzf.vzf_filename, name, static_cast<std::size_t>(w.pos));
	return true;
}

bool
take_header(packer &pk, const char *s, std::size_t namelen, const header_tail &h)
{
	if (!take_name(pk, s + sizeof HEADER_START - 1, namelen))
		return false;
	if (h.has_sign) {
		std::uint32_t magic = 0;
		for (int i = 0; i < 4; i++)
			magic |= static_cast<std::uint32_t>(h.sign >> (24 - 8 * i) & 0xFF) << (8 * i);
		if (!vzfile_is_signature(static_cast<std::int32_t>(magic)))
			return fault(pk, pack_fault::unknown_signature, h.sign);
		pk.vzf.vzf_magic = static_cast<std::int32_t>(magic);
	}
	if (h.has_type)
		pk.vzf.vzf_type = static_cast<std::int8_t>(static_cast<unsigned char>(h.type));
	pk.vzf.vzf_startaddr_l = static_cast<std::uint8_t>(h.startaddr & 0xFF);
	pk.vzf.vzf_startaddr_h = static_cast<std::uint8_t>(h.startaddr >> 8);
	pk.headerline = pk.textline;
	return true;
}

bool
is_blank(const char *s, std::size_t n)
{
	// Most lines start with a character above the blank.
	for (std::size_t i = 0; i < n; i++)
		if (s[i] > ' ' || (s[i] != ' ' && s[i] != '\t' && s[i] != '\r'))
			return false;
	return true;
}

// What a character of code is to put_text(): one stored as itself, one
// that may start a keyword, or one that needs its full step: a bad byte, a
// brace, a double quote or the comment mark.
enum class code_char : unsigned char { itself, keyword, step };

struct code_char_table {
	code_char kind[256];

	constexpr code_char_table() : kind()
	{
		for (unsigned c = 0; c < 256; c++) {
			if (c == 0 || c >= 0x80 || c == ESCAPE_OPEN || c == '"' ||
			    c == COMMENT_MARK)
				kind[c] = code_char::step;
			else if (keyword_reach(static_cast<char>(c)) > 0)
				kind[c] = code_char::keyword;
			else
				kind[c] = code_char::itself;
		}
	}
};

constexpr code_char_table CODE_CHARS;
static_assert(keyword_reach('"') == 0 && keyword_reach(ESCAPE_OPEN) == 0 &&
    keyword_reach(COMMENT_MARK) == 0, "a step character starts no keyword");

// Stores a line's text the way the machine stores a typed line: keywords
// become tokens in code; a typed ' is the comment mark; the rest of a REM,
// DATA items up to the next colon outside a literal, and every literal are
// kept as typed, but for escapes, and inverse video in braces inside a
// literal. Returns the write position after the text, or -1 at a fault.
//
// The writer is a copy whose address is never taken, so that it stays in
// registers through the loop; the braces, which are rare, work on a copy.
long
put_text(packer &pk, byte_writer text, const char *s, std::size_t n)
{
	for (std::size_t i = 0; i < n;) {
		unsigned c = static_cast<unsigned char>(s[i]);

		// Most of a program is code: characters stored as themselves,
		// and keywords, which only a character that can start one is
		// matched for. Only REM and DATA change the line's state.
		if (!text.mode.inquote && text.mode.where == linemode::code) {
			code_char kind = CODE_CHARS.kind[c];
			keyword_match k{0, 0};
			if (kind == code_char::keyword)
				k = match_keyword(s + i, n - i);
			if (kind != code_char::step && k.token == 0) {
				text.store(c);
				i++;
				continue;
			}
			if (k.token != 0) {
				text.store(k.token);
				i += k.len;
				if (k.token == TOKEN_REM || k.token == TOKEN_DATA)
					linemode_step(text.mode, k.token);
				continue;
			}
		}

		if (c == 0 || c >= 0x80) {
			fault(pk, pack_fault::bad_byte, c);
			return -1;
		}
		if (text.mode.inquote ? c == ESCAPE_OPEN : opens_escape(s, n, i)) {
			// The exact listing's escape of one byte, {~hh}, read
			// straight; any other braces through put_braces().
			int hi = i + 4 < n && s[i + 1] == ESCAPE_BYTE &&
			    s[i + 4] == ESCAPE_CLOSE ? hex_digit(s[i + 2]) : -1;
			int lo = hi >= 0 ? hex_digit(s[i + 3]) : -1;
			if (lo >= 0 && (hi | lo) != 0) {
				text.put(static_cast<unsigned>(hi << 4 | lo));
				i += 5;
				continue;
			}
			std::size_t at = i;
			byte_writer w = text;
			if (!put_braces(pk, w, s, n, at, w.mode.inquote))
				return -1;
			text = w;
			i = at;
		} else if (c == COMMENT_MARK && !text.mode.inquote &&
		    text.mode.where == linemode::code) {
			for (unsigned char b : COMMENT_MARK_BYTES)
				text.put(b);
			i++;
		} else {
			// Kept as typed: inside a literal, a REM or DATA, and in
			// code a double quote or a brace that opens no escape, as
			// no keyword starts with either.
			text.put(c);
			i++;
		}
	}
	return text.pos;
}

unsigned long
startaddr(const packer &pk)
{
	return vzfile_startaddr(pk.vzf);
}

// Whether a body of size bytes lies below address 0x10000 and within the
// 40,000 bytes that vzlister reads; the fault if not.
pack_fault
misfit(const packer &pk, long size)
{
	if (startaddr(pk) + static_cast<unsigned long>(size) > ADDRESS_SPACE)
		return pack_fault::past_ffff;
	if (size > VZ_DATAMAX)
		return pack_fault::too_long;
	return pack_fault::none;
}

void
put_word(packer &pk, long off, unsigned long w)
{
	unsigned char *p = pk.file + VZF_HEADERSIZE + static_cast<std::size_t>(off);

	p[0] = static_cast<unsigned char>(w & 0xFF);
	p[1] = static_cast<unsigned char>(w >> 8 & 0xFF);
}

// The end marker that would not fit after an earlier line is the fault as
// soon as anything but REM BYTES follows that line.
bool
nomarker_fault(packer &pk)
{
	if (pk.nomarkerline == 0)
		return true;
	pk.textline = pk.nomarkerline;
	return fault(pk, pk.nomarkerfault);
}

// A numbered line: the number, at most one blank, which is dropped, and
// the text. Its link word is the address of the byte after it.
bool
take_program_line(packer &pk, const char *s, std::size_t n)
{
	std::size_t i = 0;
	unsigned long lineno = 0;

	if (pk.inbytes)
		return fault(pk, pack_fault::line_after_bytes);
	if (!nomarker_fault(pk))
		return false;
	// Five digits come to at most 99999, so the limit is checked after
	// them and then after each further digit.
	for (std::size_t five = n < 5 ? n : 5; i < five; i++) {
		unsigned digit = static_cast<unsigned char>(s[i]) - unsigned{'0'};
		if (digit > 9)
			break;
		lineno = lineno * 10 + digit;
	}
	for (;; i++) {
		if (lineno > 0xFFFF)
			return fault(pk, pack_fault::lineno_too_big);
		unsigned digit = i < n ? static_cast<unsigned char>(s[i]) - unsigned{'0'} : 10;
		if (digit > 9)
			break;
		lineno = lineno * 10 + digit;
	}
	if (!pk.anyorder && pk.lastlineno >= 0 &&
	    static_cast<long>(lineno) <= pk.lastlineno)
		return fault(pk, pack_fault::lineno_not_rising,
		    static_cast<unsigned long>(pk.lastlineno));
	if (i < n && s[i] == ' ')
		i++;

	byte_writer w{pk.file + VZF_HEADERSIZE, pk.bodylen + LINEHEAD,
	    VZ_DATAMAX, LINE_START};
	if (i < n && (w.pos = put_text(pk, w, s + i, n - i)) < 0)
		return false;
	w.store(0);
	pack_fault misfits = misfit(pk, w.pos + END_MARKER);
	if (misfits != pack_fault::none) {
		if ((misfits = misfit(pk, w.pos)) != pack_fault::none)
			return fault(pk, misfits);
		pk.nomarkerline = pk.textline;
		pk.nomarkerfault = misfit(pk, w.pos + END_MARKER);
	}
	put_word(pk, pk.bodylen, startaddr(pk) + static_cast<unsigned long>(w.pos));
	put_word(pk, pk.bodylen + 2, lineno);
	pk.lastline = pk.bodylen;
	pk.bodylen = w.pos;
	pk.lastlineno = static_cast<long>(lineno);
	pk.linkable = true;
	return true;
}

// REM PAD hh ...: the name field's bytes after the NUL that ends the name.
bool
take_pad(packer &pk, items it)
{
	unsigned long b;
	bool bad;

	if (pk.lastline >= 0 || pk.inbytes)
		return fault(pk, pack_fault::pad_late);
	std::size_t at = vzfile_namelen(pk.vzf) + 1 + pk.padlen;
	while (it.next_byte(b, bad)) {
		if (at >= VZF_NAMEMAX)
			return fault(pk, pack_fault::pad_too_long);
		pk.vzf.vzf_filename[at++] = static_cast<char>(b);
		pk.padlen++;
	}
	if (bad)
		return fault(pk, pack_fault::bad_hex);
	return true;
}

// REM LINK hhhh: the link word of the program line just before.
bool
take_link(packer &pk, items it)
{
	const char *item;
	std::size_t len;
	unsigned long w;

	if (!pk.linkable)
		return fault(pk, pack_fault::link_misplaced);
	// The form the exact listing writes, " hhhh" and the line's end, read
	// straight; any other form item by item.
	bool exact = it.n - it.at == 5 && it.s[it.at] == ' ' &&
	    parse_hex4(it.s + it.at + 1, w);
	if (!exact && (!it.next(item, len) || !parse_hex(item, len, 4, w) ||
	    it.next(item, len)))
		return fault(pk, pack_fault::bad_hex);
	put_word(pk, pk.lastline, w);
	pk.linkable = false;
	return true;
}

// REM BYTES hh ...: the body after the last program line, in place of the
// end marker; with no bytes at all, the body ends after that line.
bool
take_bytes(packer &pk, items it)
{
	unsigned long b;
	bool bad;

	if (!pk.inbytes)
		pk.bytesline = pk.textline;
	pk.inbytes = true;
	pk.linkable = false;
	pk.nomarkerline = 0;
	while (it.next_byte(b, bad)) {
		pack_fault misfits = misfit(pk, pk.bodylen + 1);
		if (misfits != pack_fault::none)
			return fault(pk, misfits);
		pk.file[VZF_HEADERSIZE + static_cast<std::size_t>(pk.bodylen++)] =
		    static_cast<unsigned char>(b);
	}
	if (bad)
		return fault(pk, pack_fault::bad_hex);
	return true;
}

// REM ANY ORDER: the line numbers need not rise.
bool
take_any_order(packer &pk)
{
	if (pk.lastline >= 0 || pk.inbytes)
		return fault(pk, pack_fault::any_order_late);
	pk.anyorder = true;
	return true;
}

template <std::size_t N>
items
after(const char *s, std::size_t n, const char (&)[N])
{
	return {s + (N - 1), n - (N - 1), 0};
}

// A directive line of the exact listing; false for a line of any other
// form, with no fault.
bool
is_directive_line(packer &pk, const char *s, std::size_t n, bool &ok)
{
	if (is_directive(s, n, DIRECTIVE_PAD))
		ok = take_pad(pk, after(s, n, DIRECTIVE_PAD));
	else if (is_directive(s, n, DIRECTIVE_LINK))
		ok = take_link(pk, after(s, n, DIRECTIVE_LINK));
	else if (is_directive(s, n, DIRECTIVE_BYTES))
		ok = take_bytes(pk, after(s, n, DIRECTIVE_BYTES));
	else if (is_directive(s, n, DIRECTIVE_ANY_ORDER) &&
	    is_blank(s + sizeof DIRECTIVE_ANY_ORDER - 1,
	    n - (sizeof DIRECTIVE_ANY_ORDER - 1)))
		ok = take_any_order(pk);
	else
		return false;
	return true;
}

// A line that is not a program line: blank, the header, a directive or
// a note.
bool
take_other_line(packer &pk, const char *s, std::size_t n)
{
	std::size_t namelen;
	header_tail h;
	bool ok;

	if (is_blank(s, n))
		return true;
	if (!pk.started) {
		pk.started = true;
		if (is_header(s, n, namelen, h))
			return take_header(pk, s, namelen, h);
	}
	if (is_directive_line(pk, s, n, ok))
		return ok;
	// The notes describe the file the listing came from; the new file
	// has right link words and nothing after its end marker.
	if (starts_with(s, n, NOTE_LINK) || starts_with(s, n, NOTE_TRAILING))
		return true;
	return fault(pk, pack_fault::no_lineno);
}

// One whole text line, its line end taken off.
bool
take_line(packer &pk, const char *s, std::size_t n)
{
	pk.textline++;
	if (n > PACK_LINEMAX)
		return fault(pk, pack_fault::line_too_long);
	// Most lines are program lines; they start with their number.
	if (n > 0 && s[0] >= '0' && s[0] <= '9') {
		pk.started = true;
		return take_program_line(pk, s, n);
	}
	return take_other_line(pk, s, n);
}

// The line's end taken off: LF, or CR LF.
std::size_t
without_cr(const char *s, std::size_t n)
{
	return n > 0 && s[n - 1] == '\r' ? n - 1 : n;
}

// Adds s[0] to s[n - 1] to the line gathered from earlier pieces; what does
// not fit only marks the line as too long.
void
gather(packer &pk, const char *s, std::size_t n)
{
	std::size_t room = sizeof pk.line - pk.linelen;

	if (n > room) {
		pk.overlong = true;
		n = room;
	}
	if (n > 0)
		std::memcpy(pk.line + pk.linelen, s, n);
	pk.linelen += n;
}

// Takes the lines of a piece of text: each line that lies whole in the
// piece where it stands, and only a line cut by the piece's end gathered
// with what came before it. At the end of the text, which is no piece
// (last), the gathered line that no line end follows. The one place that
// takes a line, so that the compiler writes take_line() into its loop.
bool
take_lines(packer &pk, const char *text, std::size_t n, bool last)
{
	// Whether a line is gathered: only the piece's first line can end
	// one, and only its last line start one.
	bool gathered = pk.linelen > 0 || pk.overlong;

	for (;;) {
		const char *lf = n > 0 ?
		    static_cast<const char *>(std::memchr(text, '\n', n)) : nullptr;
		std::size_t run = lf != nullptr ? static_cast<std::size_t>(lf - text) : n;
		const char *line = text;
		std::size_t len = run;

		if (lf == nullptr || gathered) {
			gathered = false;
			gather(pk, text, run);
			if (lf == nullptr && (!last || (pk.linelen == 0 && !pk.overlong)))
				return true;
			bool overlong = pk.overlong;
			line = pk.line;
			len = pk.linelen;
			pk.linelen = 0;
			pk.overlong = false;
			if (overlong) {
				pk.textline++;
				return fault(pk, pack_fault::line_too_long);
			}
		}
		if (lf != nullptr)
			len = without_cr(line, len);
		if (!take_line(pk, line, len))
			return false;
		if (lf == nullptr)
			return true;
		text = lf + 1;
		n -= run + 1;
	}
}

} // namespace

void
pack_begin(packer &pk, const char *name, std::size_t namelen)
{
	pk.vzf = vzfile{};
	pk.vzf.vzf_magic = VZF_MAGIC;
	std::memcpy(pk.vzf.vzf_filename, name,
	    namelen < VZF_NAMEMAX ? namelen : VZF_NAMEMAX);
	pk.vzf.vzf_type = VZF_TYPE_BASIC;
	pk.vzf.vzf_startaddr_l = PACK_DEFAULT_START & 0xFF;
	pk.vzf.vzf_startaddr_h = PACK_DEFAULT_START >> 8;
	pk.padlen = 0;
	pk.filelen = 0;
	pk.bodylen = 0;
	pk.textline = 0;
	pk.headerline = 0;
	pk.started = false;
	pk.anyorder = false;
	pk.lastlineno = -1;
	pk.lastline = -1;
	pk.linkable = false;
	pk.inbytes = false;
	pk.bytesline = 0;
	pk.nomarkerline = 0;
	pk.nomarkerfault = pack_fault::none;
	pk.linelen = 0;
	pk.overlong = false;
	pk.fault = pack_fault::none;
	pk.faultarg = 0;
}

bool
pack_feed(packer &pk, const char *text, std::size_t n)
{
	if (pk.fault != pack_fault::none)
		return false;
	return take_lines(pk, text, n, false);
}

bool
pack_finish(packer &pk)
{
	if (pk.fault != pack_fault::none)
		return false;
	if (!take_lines(pk, nullptr, 0, true))
		return false;
	if (!pk.inbytes) {
		if (!nomarker_fault(pk))
			return false;
		// With no line at all, only a header line can have set an
		// address too high for the end marker.
		pack_fault misfits = misfit(pk, pk.bodylen + END_MARKER);
		if (misfits != pack_fault::none) {
			pk.textline = pk.headerline;
			return fault(pk, misfits);
		}
		put_word(pk, pk.bodylen, 0);
		pk.bodylen += END_MARKER;
	}
	if (pk.bodylen == 0) {
		pk.textline = pk.bytesline;
		return fault(pk, pack_fault::empty_body);
	}
	vzfile_to_bytes(pk.vzf, pk.file);
	pk.filelen = VZF_HEADERSIZE + static_cast<std::size_t>(pk.bodylen);
	return true;
}

// What each fault says; the number, where there is one, is faultarg.
const struct {
	pack_fault fault;
	const char *format;
} fault_texts[] = {
	{pack_fault::none, "no fault"},
	{pack_fault::no_lineno, "no line number"},
	{pack_fault::lineno_too_big, "line number above 65535"},
	{pack_fault::lineno_not_rising, "line number not above %lu, the one before"},
	{pack_fault::bad_byte, "bad byte 0x%02lX"},
	{pack_fault::no_inverse, "no inverse form of byte 0x%02lX"},
	{pack_fault::bad_escape, "bad escape, not ~01 to ~FF"},
	{pack_fault::open_brace, "'{' not closed"},
	{pack_fault::name_too_long, "name longer than 17 bytes"},
	{pack_fault::past_ffff, "program does not fit below FFFF"},
	{pack_fault::too_long, "program longer than 40000 bytes"},
	{pack_fault::line_too_long, "line longer than 280000 bytes"},
	{pack_fault::bad_hex, "bad hexadecimal number"},
	{pack_fault::unknown_signature, "unknown signature %08lX"},
	{pack_fault::pad_too_long, "name and PAD longer than 17 bytes"},
	{pack_fault::pad_late, "REM PAD after a program line or REM BYTES"},
	{pack_fault::any_order_late, "REM ANY ORDER after a program line or REM BYTES"},
	{pack_fault::link_misplaced, "REM LINK not right after a program line"},
	{pack_fault::line_after_bytes, "program line after REM BYTES"},
	{pack_fault::empty_body, "no body: REM BYTES with no byte and no program line"},
};
static_assert(PACK_LINEMAX == 280000, "the text of line_too_long gives the limit");

const char *
pack_fault_text(const packer &pk, char *buf, std::size_t size)
{
	unsigned long arg = pk.faultarg;

	// A character that shows is named as itself.
	if (pk.fault == pack_fault::no_inverse && arg > 0x20 && arg < 0x7F) {
		std::snprintf(buf, size, "no inverse form of '%c'", static_cast<char>(arg));
		return buf;
	}
	for (const auto &t : fault_texts)
		if (t.fault == pk.fault)
			std::snprintf(buf, size, t.format, arg);
	return buf;
}

std::size_t
pack_default_name(const char *path, char name[VZF_NAMEMAX])
{
	const char *base = path;
	const char *end;
	std::size_t n = 0;

	for (const char *p = path; *p != '\0'; p++) {
#ifdef _WIN32
		if (*p == '\\' || *p == ':')
			base = p + 1;
#endif
		if (*p == '/')
			base = p + 1;
	}
	// A leading dot starts a name, not an extension.
	end = std::strrchr(base, '.');
	if (end == nullptr || end == base)
		end = base + std::strlen(base);
	for (const char *p = base; p < end && n < VZF_NAMEMAX; p++) {
		char c = *p;
		name[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
	}
	return n;
}

const char *
pack_name_source(const char *input, const char *output)
{
	if (std::strcmp(output, "-") != 0)
		return output;
	return std::strcmp(input, "-") != 0 ? input : "";
}
