// The packer: text lines in, a VZ program file out. Each line is taken
// as soon as its end arrives, so the text is read in one forward pass with
// no more memory than one line and the file being built.
#include "packing.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned long ADDRESS_SPACE = 0x10000;
constexpr long LINEHEAD = 4;		// link word and line number
constexpr long END_MARKER = 2;

const char NOTE_LINK[] = "REM nextaddr is ";
const char NOTE_TRAILING[] = "REM plus ";
const char HEADER_START[] = "REM \"";
const char HEADER_ADDRESS[] = "\" START ";
const char HEADER_LEN[] = " LEN ";

template <std::size_t N>
bool
starts_with(const char *s, std::size_t n, const char (&prefix)[N])
{
	return n >= N - 1 && std::memcmp(s, prefix, N - 1) == 0;
}

bool
fault(packer &pk, pack_fault what, unsigned arg = 0)
{
	pk.fault = what;
	pk.faultarg = arg;
	return false;
}

int
hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

// 1 to 4 hexadecimal digits, the whole of s[0] to s[n - 1].
bool
parse_hex16(const char *s, std::size_t n, unsigned &value)
{
	if (n < 1 || n > 4)
		return false;
	value = 0;
	for (std::size_t i = 0; i < n; i++) {
		int d = hex_value(s[i]);
		if (d < 0)
			return false;
		value = value << 4 | static_cast<unsigned>(d);
	}
	return true;
}

// The address part of a header line, after its "\" START ": the load
// address, then " LEN hhhh" or nothing.
bool
parse_header_tail(const char *s, std::size_t n, unsigned &startaddr)
{
	std::size_t digits = 0;
	unsigned len;

	while (digits < n && s[digits] != ' ')
		digits++;
	if (!parse_hex16(s, digits, startaddr))
		return false;
	if (digits == n)
		return true;
	s += digits;
	n -= digits;
	return starts_with(s, n, HEADER_LEN) &&
	    parse_hex16(s + sizeof HEADER_LEN - 1, n - (sizeof HEADER_LEN - 1), len);
}

// A header line: REM "NAME" START hhhh, maybe followed by LEN hhhh. The
// name runs from the first quote to the last "\" START ", so it may hold
// quotes itself. Returns false for a line of any other form.
bool
is_header(const char *s, std::size_t n, std::size_t &namelen,
    unsigned &startaddr)
{
	const std::size_t lead = sizeof HEADER_START - 1;
	const std::size_t mark = sizeof HEADER_ADDRESS - 1;

	if (!starts_with(s, n, HEADER_START) || n < lead + mark)
		return false;
	for (std::size_t at = n - mark + 1; at-- > lead;) {
		if (std::memcmp(s + at, HEADER_ADDRESS, mark) == 0) {
			namelen = at - lead;
			return parse_header_tail(s + at + mark, n - at - mark,
			    startaddr);
		}
	}
	return false;
}

bool
take_header(packer &pk, const char *s, std::size_t namelen, unsigned startaddr)
{
	const char *name = s + sizeof HEADER_START - 1;

	if (namelen > VZF_NAMEMAX)
		return fault(pk, pack_fault::name_too_long);
	// The name field ends at its first NUL, so a NUL cannot be kept.
	if (std::memchr(name, '\0', namelen) != nullptr)
		return fault(pk, pack_fault::bad_byte, 0);
	std::memset(pk.vzf.vzf_filename, 0, sizeof pk.vzf.vzf_filename);
	std::memcpy(pk.vzf.vzf_filename, name, namelen);
	pk.vzf.vzf_startaddr_l = static_cast<std::uint8_t>(startaddr & 0xFF);
	pk.vzf.vzf_startaddr_h = static_cast<std::uint8_t>(startaddr >> 8);
	pk.headerline = pk.textline;
	return true;
}

bool
is_blank(const char *s, std::size_t n)
{
	for (std::size_t i = 0; i < n; i++)
		if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r')
			return false;
	return true;
}

// The keywords by their first character, longest first, so that the first
// one that matches is the longest. Built from the keyword table once.
constexpr std::size_t MAXSAMESTART = 16;

struct keyword_start {
	std::size_t count;
	unsigned token[MAXSAMESTART];
	std::size_t len[MAXSAMESTART];
};

keyword_start by_start[128];
bool indexed;

void
index_keywords()
{
	for (unsigned i = 0; i < 128; i++) {
		std::size_t len = std::strlen(tokens[i]);
		if (len == 0)
			continue;
		keyword_start &ks = by_start[static_cast<unsigned char>(tokens[i][0]) & 0x7F];
		std::size_t at = ks.count++;
		while (at > 0 && ks.len[at - 1] < len) {
			ks.token[at] = ks.token[at - 1];
			ks.len[at] = ks.len[at - 1];
			at--;
		}
		ks.token[at] = 0x80 + i;
		ks.len[at] = len;
	}
	indexed = true;
}

// The token of the longest keyword that starts at s, or 0. Keywords are
// matched wherever they stand, inside longer words too, as the machine
// does when a line is typed.
unsigned
match_keyword(const char *s, std::size_t n, std::size_t &len)
{
	const keyword_start &ks = by_start[static_cast<unsigned char>(s[0]) & 0x7F];

	for (std::size_t i = 0; i < ks.count; i++) {
		len = ks.len[i];
		unsigned token = ks.token[i];
		if (len <= n && std::memcmp(s, tokens[token - 0x80], len) == 0)
			return token;
	}
	return 0;
}

// The stored text of one line goes to pk.file from pos on. Bytes that
// would not fit are counted but not stored, so the line's full size is
// known and a fault further on in it is still found.
struct line_writer {
	packer &pk;
	long pos;		// body offset of the next byte

	void put(unsigned b)
	{
		if (pos < VZ_DATAMAX)
			pk.file[VZF_HEADERSIZE + static_cast<std::size_t>(pos)] =
			    static_cast<unsigned char>(b);
		pos++;
	}
};

// One character between braces inside a string literal, as the
// inverse-video byte that lists as that character.
bool
put_inverse(packer &pk, line_writer &w, const char *s, std::size_t n,
    std::size_t &i)
{
	unsigned c = static_cast<unsigned char>(s[i]);

	if (c == '~') {
		int hi = i + 2 < n ? hex_value(s[i + 1]) : -1;
		int lo = i + 2 < n ? hex_value(s[i + 2]) : -1;
		if (hi < 8 || hi > 0xB || lo < 0)
			return fault(pk, pack_fault::bad_block_graphic);
		w.put(static_cast<unsigned>(hi << 4 | lo));
		i += 2;
	} else if (c >= 0x40 && c <= 0x5F) {
		w.put(c + 0x80);
	} else if (c >= 0x20 && c <= 0x3F) {
		w.put(c + 0xC0);
	} else {
		return fault(pk, pack_fault::no_inverse, c);
	}
	return true;
}

// Tokenizes a line's text the way the machine stores a typed line:
// keywords become tokens outside string literals; the rest of a REM, a
// DATA item up to the next colon outside a literal, and every literal are
// kept as typed, but for inverse video in braces inside a literal.
bool
put_text(packer &pk, line_writer &w, const char *s, std::size_t n)
{
	enum { CODE, DATA, COMMENT } mode = CODE;
	bool inquote = false, inverse = false;

	for (std::size_t i = 0; i < n; i++) {
		unsigned c = static_cast<unsigned char>(s[i]);
		std::size_t len;
		unsigned token;

		if (c == 0 || c >= 0x80)
			return fault(pk, pack_fault::bad_byte, c);
		if (mode == COMMENT) {
			w.put(c);
			continue;
		}
		if (inverse) {
			if (c == '}')
				inverse = false;
			else if (!put_inverse(pk, w, s, n, i))
				return false;
		} else if (inquote && c == '{') {
			inverse = true;
		} else if (c == '"') {
			inquote = !inquote;
			w.put(c);
		} else if (inquote || mode == DATA) {
			w.put(c);
			if (!inquote && c == ':')
				mode = CODE;
		} else if ((token = match_keyword(s + i, n - i, len)) != 0) {
			w.put(token);
			i += len - 1;
			if (std::strcmp(tokens[token - 0x80], "REM") == 0)
				mode = COMMENT;
			else if (std::strcmp(tokens[token - 0x80], "DATA") == 0)
				mode = DATA;
		} else {
			w.put(c);
		}
	}
	if (inverse)
		return fault(pk, pack_fault::open_brace);
	return true;
}

unsigned long
startaddr(const packer &pk)
{
	return vzfile_startaddr(pk.vzf);
}

// The body up to end, with the end marker after it, must lie below
// address 0x10000 and within the 40,000 bytes that vzlister reads.
bool
check_fit(packer &pk, long end)
{
	unsigned long size = static_cast<unsigned long>(end + END_MARKER);

	if (startaddr(pk) + size > ADDRESS_SPACE)
		return fault(pk, pack_fault::past_ffff);
	if (size > static_cast<unsigned long>(VZ_DATAMAX))
		return fault(pk, pack_fault::too_long);
	return true;
}

void
put_word(packer &pk, long off, unsigned long w)
{
	unsigned char *p = pk.file + VZF_HEADERSIZE + static_cast<std::size_t>(off);

	p[0] = static_cast<unsigned char>(w & 0xFF);
	p[1] = static_cast<unsigned char>(w >> 8 & 0xFF);
}

// A numbered line: the number, at most one blank, which is dropped, and
// the text. Its link word is the address of the byte after it.
bool
take_program_line(packer &pk, const char *s, std::size_t n)
{
	std::size_t i = 0;
	unsigned long lineno = 0;

	if (n == 0 || s[0] < '0' || s[0] > '9')
		return fault(pk, pack_fault::no_lineno);
	for (; i < n && s[i] >= '0' && s[i] <= '9'; i++) {
		lineno = lineno * 10 + static_cast<unsigned long>(s[i] - '0');
		if (lineno > 0xFFFF)
			return fault(pk, pack_fault::lineno_too_big);
	}
	if (pk.lastlineno >= 0 && static_cast<long>(lineno) <= pk.lastlineno)
		return fault(pk, pack_fault::lineno_not_rising,
		    static_cast<unsigned>(pk.lastlineno));
	if (i < n && s[i] == ' ')
		i++;

	line_writer w{pk, pk.bodylen + LINEHEAD};
	if (!put_text(pk, w, s + i, n - i))
		return false;
	w.put(0);
	if (!check_fit(pk, w.pos))
		return false;
	put_word(pk, pk.bodylen, startaddr(pk) + static_cast<unsigned long>(w.pos));
	put_word(pk, pk.bodylen + 2, lineno);
	pk.bodylen = w.pos;
	pk.lastlineno = static_cast<long>(lineno);
	return true;
}

// One whole text line, its line end taken off.
bool
take_line(packer &pk, const char *s, std::size_t n)
{
	std::size_t namelen;
	unsigned start;

	pk.textline++;
	if (pk.overlong || n > PACK_LINEMAX)
		return fault(pk, pack_fault::line_too_long);
	if (is_blank(s, n))
		return true;
	if (!pk.started) {
		pk.started = true;
		if (is_header(s, n, namelen, start))
			return take_header(pk, s, namelen, start);
	}
	// The notes describe the file the listing came from; the new file
	// has right link words and nothing after its end marker.
	if (starts_with(s, n, NOTE_LINK) || starts_with(s, n, NOTE_TRAILING))
		return true;
	return take_program_line(pk, s, n);
}

bool
take_gathered_line(packer &pk)
{
	bool ok = take_line(pk, pk.line, pk.linelen);

	pk.linelen = 0;
	pk.overlong = false;
	return ok;
}

} // namespace

void
pack_begin(packer &pk, const char *name, std::size_t namelen)
{
	if (!indexed)
		index_keywords();
	pk.vzf = vzfile{};
	pk.vzf.vzf_magic = VZF_MAGIC;
	std::memcpy(pk.vzf.vzf_filename, name,
	    namelen < VZF_NAMEMAX ? namelen : VZF_NAMEMAX);
	pk.vzf.vzf_type = VZF_TYPE_BASIC;
	pk.vzf.vzf_startaddr_l = PACK_DEFAULT_START & 0xFF;
	pk.vzf.vzf_startaddr_h = PACK_DEFAULT_START >> 8;
	pk.filelen = 0;
	pk.bodylen = 0;
	pk.textline = 0;
	pk.headerline = 0;
	pk.started = false;
	pk.lastlineno = -1;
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
	for (std::size_t i = 0; i < n; i++) {
		char c = text[i];
		if (c == '\n') {
			// CR LF ends a line as LF does.
			if (pk.linelen > 0 && pk.line[pk.linelen - 1] == '\r')
				pk.linelen--;
			if (!take_gathered_line(pk))
				return false;
		} else if (pk.linelen < sizeof pk.line) {
			pk.line[pk.linelen++] = c;
		} else {
			pk.overlong = true;
		}
	}
	return true;
}

bool
pack_finish(packer &pk)
{
	if (pk.fault != pack_fault::none)
		return false;
	if ((pk.linelen > 0 || pk.overlong) && !take_gathered_line(pk))
		return false;
	// With no line at all, only a header line can have set an address
	// too high for the end marker.
	if (!check_fit(pk, pk.bodylen)) {
		pk.textline = pk.headerline;
		return false;
	}
	put_word(pk, pk.bodylen, 0);
	vzfile_to_bytes(pk.vzf, pk.file);
	pk.filelen = VZF_HEADERSIZE + static_cast<std::size_t>(pk.bodylen + END_MARKER);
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
	{pack_fault::lineno_not_rising, "line number not above %u, the one before"},
	{pack_fault::bad_byte, "bad byte 0x%02X"},
	{pack_fault::no_inverse, "no inverse form of byte 0x%02X"},
	{pack_fault::bad_block_graphic, "block graphic not ~80 to ~BF"},
	{pack_fault::open_brace, "'{' not closed"},
	{pack_fault::name_too_long, "name longer than 17 bytes"},
	{pack_fault::past_ffff, "program does not fit below FFFF"},
	{pack_fault::too_long, "program longer than 40000 bytes"},
	{pack_fault::line_too_long, "line longer than 280000 bytes"},
};
static_assert(PACK_LINEMAX == 280000, "the text of line_too_long gives the limit");

const char *
pack_fault_text(const packer &pk, char *buf, std::size_t size)
{
	unsigned arg = pk.faultarg;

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
