// The header comment, written and read.
#include "z80/header.h"

#include "io/hexdigit.h"
#include "z80/textout.h"

#include <cstring>

namespace {

// Turns a vzfile's header fields into comment lines and takes them back one source line at a time.
// The writer walks the fields in a fixed order; the reader matches a key, trims the blanks round
// the value and checks it in the form that key needs. A value that is accepted sets its own has_
// flag in the caller's z80_header, so the lines may come in any order.
constexpr char TITLE[] = "; VZ program file header, read back by vzasm:\n";
constexpr std::size_t SIGNATURE_BYTES = 4;

// The two signatures that are printable are written as their text.
constexpr const char *SIGNATURE_TEXTS[] = {"VZF0", "VZFO"};

// Writer and reader share this test, so a character the writer escapes is one the reader refuses
// unescaped.
bool
plain_name_char(unsigned char c)
{
	return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
}


// The n characters at s as a hex number of exactly n digits.
bool
read_hex(const char *s, std::size_t n, unsigned &v)
{
	v = 0;
	for (std::size_t i = 0; i < n; i++) {
		int d = hex_digit(s[i]);
		if (d < 0)
			return false;
		v = v << 4 | static_cast<unsigned>(d);
	}
	return true;
}

// The length alone picks the form: four characters are taken as text, eight as hex digits. The
// first byte goes lowest, so VZF0 gives 30465A56h and 20200000 gives 00002020h.
bool
read_signature(const char *s, std::size_t n, std::int32_t &magic)
{
	std::uint32_t m = 0;

	if (n == SIGNATURE_BYTES) {
		for (std::size_t i = 0; i < n; i++)
			m |= std::uint32_t{static_cast<unsigned char>(s[i])} << (8 * i);
	} else if (n == 2 * SIGNATURE_BYTES) {
		for (std::size_t i = 0; i < SIGNATURE_BYTES; i++) {
			unsigned b;
			if (!read_hex(s + 2 * i, 2, b))
				return false;
			m |= std::uint32_t{b} << (8 * i);
		}
	} else {
		return false;
	}
	magic = static_cast<std::int32_t>(m);
	return vzfile_is_signature(magic);
}

bool
read_name(const char *s, std::size_t n, char name[VZF_NAMEMAX])
{
	std::size_t len = 0;

	// The length test keeps a lone quote from counting as both the opening and the closing one.
	if (n < 2 || s[0] != '"' || s[n - 1] != '"')
		return false;
	// Restores the trailing zeros the writer leaves out.
	std::memset(name, 0, VZF_NAMEMAX);
	for (std::size_t i = 1; i < n - 1; i++) {
		unsigned c = static_cast<unsigned char>(s[i]);
		if (c == '\\') {
			// The bound keeps the second digit's index, i + 3, inside the n bytes.
			if (i + 3 >= n || s[i + 1] != 'x' || !read_hex(s + i + 2, 2, c))
				return false;
			i += 3;
		} else if (!plain_name_char(static_cast<unsigned char>(c))) {
			return false;
		}
		// A name may fill the whole field, with no NUL after it; one more character is refused.
		if (len == VZF_NAMEMAX)
			return false;
		name[len++] = static_cast<char>(c);
	}
	return true;
}

bool
is_blank(char c)
{
	return c == ' ' || c == '\t';
}

} // namespace

std::size_t
z80_header_write(const vzfile &vzf, char *buf, std::size_t size)
{
	text_out o{buf, size, 0};
	unsigned char raw[VZF_HEADERSIZE];

	if (size == 0)
		return 0;
	vzfile_to_bytes(vzf, raw);
	put(o, TITLE);
	put(o, "; signature: ");
	bool named = false;
	for (const char *text : SIGNATURE_TEXTS)
		if (std::memcmp(raw, text, SIGNATURE_BYTES) == 0) {
			put(o, text);
			named = true;
		}
	if (!named)
		for (std::size_t i = 0; i < SIGNATURE_BYTES; i++)
			put_hex_digits(o, raw[i], 2);
	put(o, "\n; name: \"");
	std::size_t end = VZF_NAMEMAX;
	// Only trailing zeros go; a zero before a later nonzero byte stays and is written as \x00. An
	// all-zero name becomes "".
	while (end > 0 && vzf.vzf_filename[end - 1] == '\0')
		end--;
	for (std::size_t i = 0; i < end; i++) {
		auto c = static_cast<unsigned char>(vzf.vzf_filename[i]);
		if (plain_name_char(c)) {
			put(o, static_cast<char>(c));
		} else {
			put(o, "\\x");
			put_hex_digits(o, c, 2);
		}
	}
	put(o, "\"\n; type: ");
	put_hex_digits(o, static_cast<unsigned char>(vzf.vzf_type), 2);
	put(o, "\n; load: ");
	put_hex_digits(o, vzfile_startaddr(vzf), 4);
	put(o, '\n');
	buf[o.len] = '\0';
	return o.len;
}

z80_header_line
z80_header_read(const char *line, std::size_t n, z80_header &h,
    const char **reason)
{
	static const char *const keys[] = {"signature", "name", "type", "load"};
	std::size_t i = 0;

	while (i < n && is_blank(line[i]))
		i++;
	if (i == n || line[i] != ';')
		return z80_header_line::other;
	i++;
	while (i < n && is_blank(line[i]))
		i++;
	std::size_t key = 0;
	for (; key < 4; key++) {
		std::size_t k = std::strlen(keys[key]);
		// Strictly greater, since the colon after the key must be inside the line too.
		if (n - i > k && std::memcmp(line + i, keys[key], k) == 0 &&
		    line[i + k] == ':') {
			i += k + 1;
			break;
		}
	}
	if (key == 4)
		return z80_header_line::other;
	while (i < n && is_blank(line[i]))
		i++;
	// An empty value leaves vn at 0, which each case below reports as bad.
	while (n > i && is_blank(line[n - 1]))
		n--;
	const char *v = line + i;
	std::size_t vn = n - i;
	unsigned u;
	switch (key) {
	case 0:
		if (!read_signature(v, vn, h.vzf.vzf_magic)) {
			*reason = "signature is not VZF0, VZFO, 20200000 or 20200D0A";
			return z80_header_line::bad;
		}
		h.has_signature = true;
		break;
	case 1:
		if (!read_name(v, vn, h.vzf.vzf_filename)) {
			*reason = "name is not at most 17 characters in quotes";
			return z80_header_line::bad;
		}
		h.has_name = true;
		break;
	case 2:
		if (vn != 2 || !read_hex(v, 2, u)) {
			*reason = "type is not two hex digits";
			return z80_header_line::bad;
		}
		// Maps the byte to its signed value without relying on a narrowing cast: F1 is 241, stored
		// as -15.
		h.vzf.vzf_type = static_cast<std::int8_t>(u < 0x80 ? static_cast<int>(u) :
		    static_cast<int>(u) - 0x100);
		h.has_type = true;
		break;
	default:
		if (vn != 4 || !read_hex(v, 4, u)) {
			*reason = "load address is not four hex digits";
			return z80_header_line::bad;
		}
		// The load address is split low byte first: 7AE9 stores E9 and 7A.
		h.vzf.vzf_startaddr_l = static_cast<std::uint8_t>(u & 0xFF);
		h.vzf.vzf_startaddr_h = static_cast<std::uint8_t>(u >> 8);
		h.has_load = true;
		break;
	}
	return z80_header_line::taken;
}
