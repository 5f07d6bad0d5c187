// Keyword matching over text: which token a typed keyword stands for.
// vzpack stores a line through it, and vzunpack asks it whether the text it
// writes would be read back as the bytes it came from.
#ifndef KEYWORDS_H
#define KEYWORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Each keyword's text padded to eight bytes, with its length, so that a
// listing writes one with a fixed-size copy; unassigned codes hold "".
// Indexed by token byte minus 0x80.
struct keyword_text {
	char text[8];
	std::size_t len;
};

extern keyword_text keyword_texts[128];

// The keywords grouped by first character, longest first within a group,
// so that the first match is the longest. Each keyword is an 8-byte pattern
// and the mask of its length, both laid out by memcpy from bytes, so the
// comparison with 8 bytes of text loaded the same way holds on any byte
// order. Built from tokens[] by keywords_prepare(), as keyword_texts is.
struct keyword_candidate {
	std::uint64_t pattern, mask;
	unsigned token;
	std::size_t len;
};

struct keyword_index {
	keyword_candidate by_start[128];	// 77 keywords, in groups
	std::size_t first[129];	// group of c: first[c] to first[c + 1] - 1
	bool prefix[128];	// by token - 0x80: starts a longer keyword
};

extern keyword_index keyword_ix;

// Builds keyword_texts and keyword_ix from tokens[] the first time it is
// called; each core calls it when it starts, before any of the rest here.
void keywords_prepare();

// The match near the end of a text, where 8 bytes cannot be loaded.
keyword_match match_keyword_short(const char *s, std::size_t n);

// The longest keyword that s[0] to s[n - 1] starts with. Keywords are
// matched wherever they stand, inside longer words too, as the machine does
// when a line is typed; only capitals spell them. Inline, since the packer
// asks at every character of code.
inline keyword_match
match_keyword(const char *s, std::size_t n)
{
	if (n < 8)
		return match_keyword_short(s, n);
	unsigned c = static_cast<unsigned char>(s[0]) & 0x7F;
	const keyword_candidate *k = keyword_ix.by_start + keyword_ix.first[c];
	const keyword_candidate *end = keyword_ix.by_start + keyword_ix.first[c + 1];
	std::uint64_t text;

	std::memcpy(&text, s, sizeof text);
	for (; k < end; k++)
		if ((text & k->mask) == k->pattern)
			return {k->token, k->len};
	return {0, 0};
}

// The length of the longest keyword that starts with c, or 0 when none
// does: how far ahead a character can be taken into a keyword.
std::size_t keyword_reach(char c);

// Whether the text of token is the start of a longer keyword, as INP is of
// INPUT, so that what follows it can make it read as another token.
bool keyword_is_prefix(unsigned token);

#endif
