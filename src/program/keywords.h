// Keyword matching over text: which token a typed keyword stands for.
// vzpack stores a line through it, and vzunpack asks it whether the text it
// writes would be read back as the bytes it came from.
#ifndef KEYWORDS_H
#define KEYWORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "program/tokens.h"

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

// The keywords grouped by first character, longest first within a group,
// so that the first match is the longest. Each keyword is an 8-byte pattern
// and the mask of its length, both read as little-endian numbers, as the
// text they are compared with is loaded, so the comparison holds on any
// byte order. Every group, even that of a character no keyword starts
// with, ends with an entry of mask 0 and token 0, which matches any text
// and stands for no keyword: a search stops there without a count.
struct keyword_candidate {
	std::uint64_t pattern, mask;
	unsigned token;
	std::size_t len;
};

struct keyword_index {
	keyword_candidate by_start[128 + 128];	// 77 keywords and 128 ends
	std::size_t first[128];	// group of c: from first[c] to its end
	bool prefix[128];	// by token - 0x80: starts a longer keyword
};

// Both tables, built from tokens[] by the compiler.
struct keyword_tables {
	keyword_text texts[128];
	keyword_index ix;

	constexpr keyword_tables() : texts(), ix()
	{
		std::size_t count[128] = {}, filled[128] = {};

		// Every element set once first: g++ takes a table for a constant
		// only when each of its parts has been given a value.
		for (unsigned i = 0; i < 128; i++) {
			texts[i] = {};
			ix.prefix[i] = false;
		}
		for (auto &k : ix.by_start)
			k = {};
		for (unsigned i = 0; i < 128; i++) {
			std::size_t len = 0;
			for (; tokens[i][len] != '\0'; len++)
				texts[i].text[len] = tokens[i][len];
			texts[i].len = len;
			if (len > 0)
				count[first_char(i)]++;
		}
		// Each group and its end entry, which is already all zeros.
		std::size_t at = 0;
		for (unsigned c = 0; c < 128; c++) {
			ix.first[c] = at;
			at += count[c] + 1;
		}
		for (unsigned i = 0; i < 128; i++) {
			std::size_t len = texts[i].len;
			if (len == 0)
				continue;
			std::uint64_t pattern = 0, mask = 0;
			for (std::size_t k = 0; k < len; k++) {
				pattern |= std::uint64_t{static_cast<unsigned char>(texts[i].text[k])} << (8 * k);
				mask |= std::uint64_t{0xFF} << (8 * k);
			}
			std::size_t base = ix.first[first_char(i)];
			at = filled[first_char(i)]++;
			for (; at > 0 && ix.by_start[base + at - 1].len < len; at--)
				ix.by_start[base + at] = ix.by_start[base + at - 1];
			ix.by_start[base + at] = {pattern, mask, 0x80 + i, len};
		}
		// A longer keyword with the same start stands before it in its
		// group.
		for (unsigned c = 0; c < 128; c++)
			for (std::size_t k = ix.first[c]; ix.by_start[k].len > 0; k++)
				for (std::size_t longer = ix.first[c]; longer < k; longer++)
					if (ix.by_start[longer].len > ix.by_start[k].len &&
					    (ix.by_start[longer].pattern & ix.by_start[k].mask) ==
					    ix.by_start[k].pattern)
						ix.prefix[ix.by_start[k].token - 0x80] = true;
	}

private:
	static constexpr unsigned first_char(unsigned i)
	{
		return static_cast<unsigned char>(tokens[i][0]) & 0x7Fu;
	}
};

inline constexpr keyword_tables KEYWORDS{};
inline constexpr const keyword_text (&keyword_texts)[128] = KEYWORDS.texts;
inline constexpr const keyword_index &keyword_ix = KEYWORDS.ix;

// Eight bytes of text as a little-endian number, as the patterns are laid
// out; the compiler makes it one load where that is the machine's order.
inline std::uint64_t
load_le8(const char *s)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(s);

	return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 |
	    std::uint64_t{p[2]} << 16 | std::uint64_t{p[3]} << 24 |
	    std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 |
	    std::uint64_t{p[6]} << 48 | std::uint64_t{p[7]} << 56;
}

// The longest keyword that a text starts with, given as its first eight
// bytes loaded as a little-endian number; the group's end entry when none.
inline keyword_match
match_loaded(std::uint64_t text)
{
	const keyword_candidate *k =
	    keyword_ix.by_start + keyword_ix.first[text & 0x7F];

	while ((text & k->mask) != k->pattern)
		k++;
	return {k->token, k->len};
}

inline std::uint64_t
load_le2(const unsigned char *p)
{
	return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8;
}

inline std::uint64_t
load_le4(const unsigned char *p)
{
	return load_le2(p) | load_le2(p + 2) << 16;
}

// The match near the end of a text, where 8 bytes cannot be loaded: the
// text as the full-width match loads it, but with zeros past its end,
// which stand in no keyword, in place of the bytes it may not read. Its
// first and its last two or four bytes cover it; where they overlap they
// hold the same bytes.
inline keyword_match
match_keyword_short(const char *s, std::size_t n)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(s);

	if (n >= 8)
		return match_loaded(load_le8(s));
	if (n >= 4)
		return match_loaded(load_le4(p) | load_le4(p + n - 4) << (8 * (n - 4)));
	if (n >= 2)
		return match_loaded(load_le2(p) | load_le2(p + n - 2) << (8 * (n - 2)));
	return n == 1 ? match_loaded(p[0]) : keyword_match{0, 0};
}

// The longest keyword that s[0] to s[n - 1] starts with. Keywords are
// matched wherever they stand, inside longer words too, as the machine does
// when a line is typed; only capitals spell them. Inline, since the packer
// asks at every character of code.
inline keyword_match
match_keyword(const char *s, std::size_t n)
{
	if (n < 8)
		return match_keyword_short(s, n);
	return match_loaded(load_le8(s));
}

// The length of the longest keyword that starts with c, or 0 when none
// does: how far ahead a character can be taken into a keyword.
constexpr std::size_t
keyword_reach(char c)
{
	unsigned i = static_cast<unsigned char>(c) & 0x7Fu;

	return keyword_ix.by_start[keyword_ix.first[i]].len;
}

// Whether the text of token is the start of a longer keyword, as INP is of
// INPUT, so that what follows it can make it read as another token.
constexpr bool
keyword_is_prefix(unsigned token)
{
	return keyword_ix.prefix[(token - 0x80) & 0x7F];
}

#endif
