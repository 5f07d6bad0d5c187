// The benchmark bodies, shared by the file writer and the in-process
// benchmark so both measure the same bytes.
#ifndef BENCH_INPUTS_H
#define BENCH_INPUTS_H

#include <string>
#include <vector>

#include "packtext.h"
#include "vzbuild.h"

constexpr unsigned BENCH_STARTADDR = 0x7AE9;

struct bench_input {
	std::string name;
	vzbuild::bytes body;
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
		vzbuild::line l = packtext::line(source[n % 5]);
		l.lineno = static_cast<unsigned>(10 + n);
		size += 4 + l.text.size() + 1;
		lines.push_back(l);
	}
	bytes literals = vzbuild::body(BENCH_STARTADDR, lines);
	literals.resize(40000, 0x20);

	return {{"short-lines", shortlines}, {"long-line", longline},
	    {"literals", literals}};
}

#endif
