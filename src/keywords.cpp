// Keyword matching, indexed by first character.
#include "keywords.h"

#include <cstdint>
#include <cstring>

#include "vzfile.h"

namespace {

// The most keywords that share a first character (C has six).
constexpr std::size_t MAXSAMESTART = 16;

// A keyword as an 8-byte pattern and the mask of its length, both laid out
// by memcpy from bytes, so the comparison with 8 bytes of text loaded the
// same way holds on any byte order.
struct candidate {
	unsigned token;
	std::size_t len;
	std::uint64_t pattern, mask;
};

struct first_char {
	std::size_t count;
	candidate c[MAXSAMESTART];	// longest first: the first match is the longest
};

struct keyword_index {
	first_char by_start[128];
	bool prefix[128];
};

std::uint64_t
load8(const void *p)
{
	std::uint64_t v;

	std::memcpy(&v, p, sizeof v);
	return v;
}

keyword_index
build_index() noexcept
{
	keyword_index ix{};

	for (unsigned i = 0; i < 128; i++) {
		std::size_t len = std::strlen(tokens[i]);
		if (len == 0)
			continue;
		char text[8] = {}, ones[8] = {};
		std::memcpy(text, tokens[i], len);
		std::memset(ones, 0xFF, len);
		first_char &fc = ix.by_start[static_cast<unsigned char>(tokens[i][0]) & 0x7F];
		std::size_t at = fc.count++;
		while (at > 0 && fc.c[at - 1].len < len) {
			fc.c[at] = fc.c[at - 1];
			at--;
		}
		fc.c[at] = {0x80 + i, len, load8(text), load8(ones)};
	}
	for (unsigned i = 0; i < 128; i++) {
		std::size_t len = std::strlen(tokens[i]);
		for (unsigned j = 0; len > 0 && j < 128; j++)
			if (std::strlen(tokens[j]) > len &&
			    std::strncmp(tokens[j], tokens[i], len) == 0)
				ix.prefix[i] = true;
	}
	return ix;
}

const keyword_index ix = build_index();

} // namespace

keyword_match
match_keyword(const char *s, std::size_t n)
{
	if (n == 0)
		return {0, 0};
	const first_char &fc = ix.by_start[static_cast<unsigned char>(s[0]) & 0x7F];

	if (n >= 8) {
		std::uint64_t text = load8(s);
		for (std::size_t i = 0; i < fc.count; i++)
			if ((text & fc.c[i].mask) == fc.c[i].pattern)
				return {fc.c[i].token, fc.c[i].len};
		return {0, 0};
	}
	for (std::size_t i = 0; i < fc.count; i++) {
		const candidate &k = fc.c[i];
		if (k.len <= n && std::memcmp(s, tokens[k.token - 0x80], k.len) == 0)
			return {k.token, k.len};
	}
	return {0, 0};
}

std::size_t
keyword_reach(char c)
{
	const first_char &fc = ix.by_start[static_cast<unsigned char>(c) & 0x7F];

	return fc.count > 0 ? fc.c[0].len : 0;
}

bool
keyword_is_prefix(unsigned token)
{
	return ix.prefix[(token - 0x80) & 0x7F];
}
