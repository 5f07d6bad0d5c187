// Keyword matching near the end of a text.
#include "program/keywords.h"

#include <cstring>

// Compares the text with the keywords grouped under its first character, longest first, and
// returns the first that fits.
keyword_match
match_keyword_short(const char *s, std::size_t n)
{
	if (n == 0)
		return {0, 0};
	unsigned c = static_cast<unsigned char>(s[0]) & 0x7F;
	const keyword_index &ix = keyword_ix;
	const keyword_candidate *k = ix.by_start + ix.first[c];

	// Testing the length first keeps memcmp within n bytes: at n = 3, INPUT is passed over and INP
	// can match.
	for (; k < ix.by_start + ix.first[c + 1]; k++)
		if (k->len <= n && std::memcmp(s, tokens[k->token - 0x80], k->len) == 0)
			return {k->token, k->len};
	return {0, 0};
}
