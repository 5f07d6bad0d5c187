// File names from names on media.
#include "io/safename.h"

#include <cstring>

namespace {

constexpr char REPLACEMENT = '_';
constexpr char FORBIDDEN[] = "/\\:*?\"<>|";
constexpr const char *DEVICES[] = {"CON", "PRN", "AUX", "NUL"};
constexpr const char *NUMBERED_DEVICES[] = {"COM", "LPT"};

char
upper(char c)
{
	return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool
same_upper(const char *s, std::size_t n, const char *word)
{
	std::size_t len = std::strlen(word);

	if (n < len)
		return false;
	for (std::size_t i = 0; i < len; i++)
		if (upper(s[i]) != word[i])
			return false;
	return true;
}

// Length of the device name the file name starts with, or 0: Windows
// takes the part before the first dot as the device, whatever follows.
std::size_t
device_prefix(const char *s, std::size_t n)
{
	std::size_t stem = 0;

	while (stem < n && s[stem] != '.')
		stem++;
	for (const char *d : DEVICES)
		if (stem == 3 && same_upper(s, stem, d))
			return stem;
	for (const char *d : NUMBERED_DEVICES)
		if (stem == 4 && same_upper(s, stem, d) && s[3] >= '1' && s[3] <= '9')
			return stem;
	return 0;
}

} // namespace

std::size_t
safe_name(const unsigned char *name, std::size_t n, char *out)
{
	std::size_t len = 0;

	for (std::size_t i = 0; i < n; i++) {
		unsigned char b = name[i];
		bool plain = b >= 0x20 && b < 0x7F &&
		    std::strchr(FORBIDDEN, b) == nullptr;
		out[len++] = plain ? static_cast<char>(b) : REPLACEMENT;
	}
	// A leading dot hides the file or names a folder ("." and "..").
	if (len > 0 && out[0] == '.')
		out[0] = REPLACEMENT;
	// Windows drops a trailing dot or blank, so the name would change.
	if (len > 0 && (out[len - 1] == '.' || out[len - 1] == ' '))
		out[len - 1] = REPLACEMENT;
	if (len == 0)
		out[len++] = REPLACEMENT;
	std::size_t device = device_prefix(out, len);
	if (device > 0) {
		std::memmove(out + device + 1, out + device, len - device);
		out[device] = REPLACEMENT;
		len++;
	}
	out[len] = '\0';
	return len;
}

bool
same_file_name(const char *a, const char *b)
{
	for (; *a != '\0' && *b != '\0'; a++, b++)
		if (upper(*a) != upper(*b))
			return false;
	return *a == *b;
}
