// The benchmark bodies and listings, shared by the file writer and the
// in-process benchmarks so both measure the same bytes.
#ifndef BENCH_INPUTS_H
#define BENCH_INPUTS_H

#include <algorithm>
#include <string>
#include <vector>

#include "cores.h"
#include "program/tokens.h"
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

// Lines that print a title in inverse video and wait in a FOR/NEXT loop,
// as games do between screens, to the brim: long runs of inverse letters
// in braces, then code with short keywords and names.
inline bench_input
bench_inverse()
{
	const char *source[] = {
		"10 PRINT \"{GAME OVER - PRESS ANY KEY}\":FOR I=1 TO 500:NEXT I",
		"20 PRINT \"{YOU HAVE FOUND THE KEY}\";:FOR J=1 TO 200:NEXT J",
		"30 PRINT \"{LEVEL COMPLETE}\":FOR T=0 TO 900 STEP 3:NEXT T",
		"40 PRINT @ 64,\"{HIGH SCORE TABLE}\":FOR K=1 TO 99:NEXT",
	};
	std::vector<vzbuild::line> lines;
	for (std::size_t n = 0, size = 2;; n++) {
		vzbuild::line l = cores::line(source[n % 4]);
		l.lineno = static_cast<unsigned>(10 + n);
		if (size + 5 + l.text.size() > 40000)
			break;
		size += 5 + l.text.size();
		lines.push_back(l);
	}
	return {"inverse", vzbuild::body(0, lines)};
}

// Lines of one keyword each, every keyword in turn, every line with a
// wrong link word, as a program whose lines were moved by a tool leaves
// them: each line gets its own note in either listing, and the exact
// listing a REM LINK.
inline bench_input
bench_one_token()
{
	std::vector<unsigned char> keywords;
	for (unsigned t = 0x80; t < 0x100; t++)
		if (tokens[t - 0x80][0] != '\0')
			keywords.push_back(static_cast<unsigned char>(t));
	vzbuild::bytes body;
	for (std::size_t n = 1; body.size() + 6 + 2 <= 40000; n++) {
		unsigned lineno = static_cast<unsigned>(n);
		body.insert(body.end(), {0xFF, 0xFF, static_cast<unsigned char>(lineno & 0xFF),
		    static_cast<unsigned char>(lineno >> 8), keywords[n % keywords.size()], 0x00});
	}
	body.insert(body.end(), {0x00, 0x00});
	return {"one-token", body};
}

// Bodies that only vzunpack lists, loaded at 0000 as its other inputs are:
// its worst case, where every byte of every line needs an escape, and a
// typical program, the bundled example's lines over and over, up to the
// same size.
inline std::vector<bench_input>
bench_unpack_extras()
{
	using vzbuild::bytes;

	// Lines of a REM followed by control bytes and bytes 80 to FF, which
	// are escapes in REM text, 200 of them to a line; the last line is
	// cut so that the end marker ends the body at 40,000 bytes.
	std::vector<unsigned char> kinds;
	for (unsigned b = 0x01; b < 0x20; b++)
		kinds.push_back(static_cast<unsigned char>(b));
	for (unsigned b = 0x7F; b < 0x100; b++)
		kinds.push_back(static_cast<unsigned char>(b));
	std::vector<vzbuild::line> escapes;
	for (std::size_t size = 2, k = 0; size < 40000;) {
		std::size_t len = std::min<std::size_t>(200, 40000 - size - 5);
		vzbuild::line l{static_cast<unsigned>(10 + escapes.size()), {0x93}};
		while (l.text.size() < len)
			l.text.push_back(kinds[k++ % kinds.size()]);
		size += 5 + l.text.size();
		escapes.push_back(l);
	}

	const char *source[] = {
		"10 REM NUMBER HUNT - FIND THE SECRET NUMBER",
		"20 CLS",
		"30 GOSUB 500",
		"40 PRINT \"{ NUMBER HUNT }\"",
		"50 PRINT \"I AM THINKING OF A NUMBER\"",
		"60 PRINT \"FROM 1 TO 100. CAN YOU FIND IT?\"",
		"70 GOSUB 500",
		"80 S=INT(RND(0)*100)+1",
		"90 T=0",
		"100 INPUT \"YOUR GUESS\";G",
		"110 T=T+1",
		"120 IF G<S THEN PRINT \"{TOO LOW}\":GOTO 100",
		"130 IF G>S THEN PRINT \"{TOO HIGH}\":GOTO 100",
		"140 PRINT \"RIGHT! YOU NEEDED\";T;\"GUESSES\"",
		"150 SOUND 20,2:SOUND 25,4",
		"160 RESTORE",
		"170 FOR I=1 TO 5",
		"180 READ L,M$",
		"190 IF T<=L THEN PRINT \"YOUR RANK: \";M$:GOTO 210",
		"200 NEXT I",
		"210 INPUT \"PLAY AGAIN (Y/N)\";A$",
		"220 IF LEFT$(A$,1)=\"Y\" THEN 20",
		"230 PRINT \"{~8F~8F} GOODBYE {~8F~8F}\"",
		"240 END",
		"500 REM DRAW A BORDER",
		"510 FOR I=1 TO 32",
		"520 PRINT \"{*}\";",
		"530 NEXT I",
		"540 RETURN",
		"600 DATA 4,\"{WIZARD}\",6,\"{EXPERT}\",8,\"GOOD\",11,\"FAIR\",99,\"BEGINNER\"",
	};
	std::vector<vzbuild::line> typical;
	for (std::size_t n = 0, size = 2;; n++) {
		vzbuild::line l = cores::line(source[n % 30]);
		l.lineno = static_cast<unsigned>(10 + n);
		if (size + 5 + l.text.size() > 40000)
			break;
		size += 5 + l.text.size();
		typical.push_back(l);
	}

	return {{"escapes", vzbuild::body(0, escapes)},
	    {"typical", vzbuild::body(0, typical)}, bench_inverse(),
	    bench_one_token()};
}

// One long line typed in as a user might paste it: keywords, mostly the
// longest, and a letter now and then, one that starts no keyword and one
// that starts several, about 263 KB that pack to a full body.
inline bench_listing
bench_typed_line()
{
	std::string text = "REM \"TYPED\" START 0000\n1 ";

	// Each word is one stored byte; the line, its number and NUL, and the
	// end marker fill 40,000 bytes.
	for (std::size_t n = 0; n < 40000 - 7; n++) {
		switch (n % 40) {
		case 6: text += "RETURN"; break;
		case 9: text += "RIGHT$"; break;
		case 13: text += "LPRINT"; break;
		case 19: text += "X"; break;
		case 26: text += "VERIFY"; break;
		case 33: text += "INKEY$"; break;
		case 39: text += "S"; break;
		default: text += "RESTORE"; break;
		}
	}
	return {"typed-line", text + "\n"};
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
	bench_input onetoken = bench_one_token();
	out.push_back({onetoken.name, cores::unpack_file(bench_exact_file(onetoken)).text});
	return out;
}

#endif
