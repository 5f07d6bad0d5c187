// Keyword matching, indexed by first character.
#include "program/keywords.h"

#include <cstdint>
#include <cstring>

#include "program/vzfile.h"

keyword_text keyword_texts[128];
keyword_index keyword_ix;

namespace {

keyword_index &ix = keyword_ix;

std::uint64_t
load8(const void *p)
{
	std::uint64_t v;

	std::memcpy(&v, p, sizeof v);
	return v;
}

bool prepared;

void
build_tables()
{
	std::size_t len[128];
	std::size_t count[128] = {};

	for (unsigned i = 0; i < 128; i++) {
		len[i] = std::strlen(tokens[i]);
		keyword_texts[i].len = len[i];
		std::memcpy(keyword_texts[i].text, tokens[i], len[i]);
		if (len[i] > 0)
			count[static_cast<unsigned char>(tokens[i][0]) & 0x7F]++;
	}
	for (unsigned c = 0; c < 128; c++)
		ix.first[c + 1] = ix.first[c] + count[c];
	std::size_t filled[128] = {};
	for (unsigned i = 0; i < 128; i++) {
		if (len[i] == 0)
			continue;
		unsigned c = static_cast<unsigned char>(tokens[i][0]) & 0x7F;
		char ones[8] = {};
		std::memset(ones, 0xFF, len[i]);
		keyword_candidate *group = ix.by_start + ix.first[c];
		std::size_t at = filled[c]++;
		for (; at > 0 && group[at - 1].len < len[i]; at--)
			group[at] = group[at - 1];
		// The padded text is zeros past its length, as the pattern needs.
		group[at] = {load8(keyword_texts[i].text), load8(ones), 0x80 + i, len[i]};
	}
	// A longer keyword with the same start stands before it in its group.
	for (unsigned c = 0; c < 128; c++)
		for (std::size_t k = ix.first[c]; k < ix.first[c + 1]; k++)
			for (std::size_t longer = ix.first[c]; longer < k; longer++)
				if (ix.by_start[longer].len > ix.by_start[k].len &&
				    std::memcmp(tokens[ix.by_start[longer].token - 0x80],
				    tokens[ix.by_start[k].token - 0x80],
				    ix.by_start[k].len) == 0)
					ix.prefix[ix.by_start[k].token - 0x80] = true;
}

} // namespace

void
keywords_prepare()
{
	if (!prepared)
		build_tables();
	prepared = true;
}

keyword_match
match_keyword_short(const char *s, std::size_t n)
{
	if (n == 0)
		return {0, 0};
	unsigned c = static_cast<unsigned char>(s[0]) & 0x7F;
	const keyword_candidate *k = ix.by_start + ix.first[c];

	for (; k < ix.by_start + ix.first[c + 1]; k++)
		if (k->len <= n && std::memcmp(s, tokens[k->token - 0x80], k->len) == 0)
			return {k->token, k->len};
	return {0, 0};
}

std::size_t
keyword_reach(char c)
{
	unsigned i = static_cast<unsigned char>(c) & 0x7F;

	return ix.first[i + 1] > ix.first[i] ? ix.by_start[ix.first[i]].len : 0;
}

bool
keyword_is_prefix(unsigned token)
{
	return ix.prefix[(token - 0x80) & 0x7F];
}
