// The benchmark bodies and listings, shared by the file writer and the
// in-process benchmarks so both measure the same bytes.
#ifndef BENCH_INPUTS_H
#define BENCH_INPUTS_H

#include <algorithm>
#include <string>
#include <vector>

#include "cores.h"
#include "vzbuild.h"

constexpr unsigned BENCH_STARTADDR = 0x7AE9;

struct bench_input {
	std::string name;
	vzbuild::bytes body;
};

struct bench_listing {
	std::string name;
	std::string text;
};

inline std::vector<bench_input>
bench_inputs()
{
	using vzbuild::bytes;

	// The most lines a body can hold, each listed with the widest line
	// number and followed by a link note.
	bytes shortlines;
	while (shortlines.size() < 40000)
		shortlines.insert(shortlines.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x00});

	// The widest expansion: every byte a seven-letter keyword.
	bytes longline = {0x01, 0x01, 0x0A, 0x00};
	longline.resize(39999, 0x90);
	longline.push_back(0);

	// Ordinary program lines with literals, some inverse, to the brim.
	const char *source[] = {
		"10 PRINT \"{ SCORE }\";S;TAB(20);\"LIVES\";L",
		"20 FOR I=1 TO 32:PRINT \"{*}\";:NEXT I",
		"30 IF A$=\"Y\" THEN GOSUB 500 ELSE PRINT \"GOODBYE\"",
		"40 X=INT(RND(0)*100)+1:POKE 28672,X",
		"50 DATA 4,\"{WIZARD}\",6,\"EXPERT\",8,\"GOOD\"",
	};
	std::vector<vzbuild::line> lines;
	for (std::size_t n = 0, size = 2; size < 39900; n++) {
		vzbuild::line l = cores::line(source[n % 5]);
		l.lineno = static_cast<unsigned>(10 + n);
		size += 4 + l.text.size() + 1;
		lines.push_back(l);
	}
	bytes literals = vzbuild::body(BENCH_STARTADDR, lines);
	literals.resize(40000, 0x20);

	return {{"short-lines", shortlines}, {"long-line", longline},
	    {"literals", literals}};
}

// The listings that vzpack packs: the same three kinds of program, loaded
// at 0000 and with rising line numbers so that every one of them fits.
inline std::vector<bench_listing>
bench_listings()
{
	using vzbuild::bytes;
	std::vector<bench_listing> out;

	for (const bench_input &in : bench_inputs()) {
		// The stored lines in order, numbered 1, 2, 3 ..., up to the last
		// one that fits, cut to fit.
		std::vector<vzbuild::line> lines;
		std::size_t size = 2, off = 0;
		while (off + 4 < in.body.size() && size + 5 <= 40000) {
			std::size_t end = off + 4;
			while (end < in.body.size() && in.body[end] != 0)
				end++;
			std::size_t len = std::min(end - off - 4, 40000 - size - 5);
			auto text = in.body.begin() + static_cast<long>(off) + 4;
			lines.push_back({static_cast<unsigned>(lines.size() + 1),
			    bytes(text, text + static_cast<long>(len))});
			size += 5 + len;
			off = end + 1;
		}
		bytes file = vzbuild::file(in.name, 0, vzbuild::body(0, lines));
		out.push_back({in.name, cores::list_file(file).text});
	}
	return out;
}

// The same bodies loaded at 0000, where they fit below FFFF, so that
// vzunpack lists them, with their exact listings, which vzpack packs.
inline vzbuild::bytes
bench_exact_file(const bench_input &in)
{
	return vzbuild::file(in.name, 0, in.body);
}

inline std::vector<bench_listing>
bench_exact_listings()
{
	std::vector<bench_listing> out;

	for (const bench_input &in : bench_inputs())
		out.push_back({in.name, cores::unpack_file(bench_exact_file(in)).text});
	return out;
}

#endif
