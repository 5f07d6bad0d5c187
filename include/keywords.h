// Keyword matching over text: which token a typed keyword stands for.
// vzpack stores a line through it, and vzunpack asks it whether the text it
// writes would be read back as the bytes it came from.
#ifndef KEYWORDS_H
#define KEYWORDS_H

#include <cstddef>

// The token byte tokens[] gives the REM and DATA keywords: what follows
// them on their line is stored as typed.
constexpr unsigned TOKEN_DATA = 0x88;
constexpr unsigned TOKEN_REM = 0x93;

// The longest keyword, in characters.
constexpr std::size_t KEYWORD_MAXLEN = 7;

struct keyword_match {
	unsigned token;		// 0x80 to 0xFF, or 0 when no keyword matches
	std::size_t len;	// its length in characters
};

// The longest keyword that s[0] to s[n - 1] starts with. Keywords are
// matched wherever they stand, inside longer words too, as the machine does
// when a line is typed; only capitals spell them.
keyword_match match_keyword(const char *s, std::size_t n);

// The length of the longest keyword that starts with c, or 0 when none
// does: how far ahead a character can be taken into a keyword.
std::size_t keyword_reach(char c);

// Whether the text of token is the start of a longer keyword, as INP is of
// INPUT, so that what follows it can make it read as another token.
bool keyword_is_prefix(unsigned token);

#endif
