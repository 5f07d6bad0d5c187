// make_variants: writes COUNT random inputs of each kind to DIR, for
// same_output.sh, which runs two builds of the tools on them and compares
// what they do:
//
//	NNNN.vz		VZ program files: lines of bytes drawn to meet the rules
//			(quotes, braces, REM, DATA, the comment mark's bytes,
//			letters that spell keywords, inverse video, control
//			bytes), wrong links, odd numbers, tails, any signature
//			and type, and now and then a line or a run long enough
//			to cross an output block, or a body cut short or too long
//	NNNN.bas	listings: typed lines of keywords, letters and signs,
//			literals and braces, directives with their items spaced
//			and written every way, good and bad, lines long enough
//			to cross a read, and CR LF line ends now and then
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vzbuild.h"

namespace {

using vzbuild::bytes;

class variants {
public:
	explicit variants(unsigned seed) : rng(seed) {}

	bytes file()
	{
		const unsigned char signatures[][4] = {{'V', 'Z', 'F', '0'},
		    {'V', 'Z', 'F', 'O'}, {0x20, 0x20, 0, 0}, {0x20, 0x20, 0x0D, 0x0A},
		    {'V', 'Z', 'F', '1'}};
		const unsigned types[] = {0xF0, 0xF0, 0xF0, 0xF1, 0x00, pick(0, 255)};
		bytes b = body();
		unsigned room = b.size() < 0x10000 ? static_cast<unsigned>(0x10000 - b.size()) : 0;
		unsigned start = pick(0, 7) == 0 ? pick(0, 0xFFFF) : pick(0, room);
		const unsigned char *sig = signatures[pick(0, 19) == 0 ? 4 : pick(0, 3)];
		bytes out(sig, sig + 4);
		for (unsigned i = 0; i < 17; i++)
			out.push_back(name_byte(i));
		out.push_back(static_cast<unsigned char>(types[pick(0, 5)]));
		out.push_back(static_cast<unsigned char>(start & 0xFF));
		out.push_back(static_cast<unsigned char>(start >> 8));
		fix_links(b, start);
		out.insert(out.end(), b.begin(), b.end());
		return out;
	}

	std::string listing()
	{
		std::string out;
		switch (pick(0, 3)) {
		case 0:
			out += "REM \"" + some(NAME_TEXT, pick(0, 19)) + "\" START " +
			    hex(pick(0, 0xFFFF), pick(1, 4));
			if (pick(0, 1) == 0)
				out += " LEN " + hex(pick(0, 0xFFFF), 4);
			if (pick(0, 3) == 0)
				out += " TYPE " + hex(pick(0, 255), pick(1, 3));
			if (pick(0, 3) == 0)
				out += pick(0, 1) == 0 ? " SIGN 20200000" : " SIGN " +
				    hex(pick(0, 0xFFFF), 8);
			out += eol();
			break;
		case 1:
			out += "REM \"X\" START 0" + eol();
			break;
		default:
			break;
		}
		if (pick(0, 5) == 0)
			out += "REM PAD" + hex_items(pick(0, 18)) + eol();
		if (pick(0, 5) == 0)
			out += "REM ANY ORDER" + eol();
		unsigned lineno = pick(0, 20);
		for (unsigned n = pick(0, 60); n > 0; n--) {
			switch (pick(0, 19)) {
			case 0:
				out += "REM LINK " + hex(pick(0, 0xFFFF), pick(1, 5)) + eol();
				break;
			case 1:
				out += "REM nextaddr is 1234, should be 5678" + eol();
				break;
			case 2:
				out += eol();
				break;
			default:
				out += std::to_string(lineno) + (pick(0, 9) == 0 ? "" : " ") +
				    code_text(pick(0, 15) == 0 ? pick(0, 20000) : pick(0, 60)) + eol();
				break;
			}
			lineno += pick(0, 30) == 0 ? 0 : pick(1, 100);
		}
		for (unsigned n = pick(0, 3) == 0 ? pick(1, 300) : 0; n > 0; n--)
			out += "REM BYTES" + hex_items(pick(0, 18)) + eol();
		if (pick(0, 4) == 0 && !out.empty())
			out.pop_back();
		return out;
	}

private:
	std::mt19937 rng;

	static constexpr char NAME_TEXT[] = "ABCXYZ {~41}{~7F}{~}\"{ 0123\"\"";
	static constexpr char CODE[] = "PRINTGOSUBRESTOREENDTOXYZAB0123456789 "
	    ":'\"\"{{}}~~~$(),;+-*/^<>=.INKEY$LEFT$STEPTHENNOTANDORUSR";
	static constexpr char ESCAPE[] = "0123456789ABCDEFabcdefg:~ {}";

	unsigned pick(unsigned lo, unsigned hi)
	{
		return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
	}

	template <std::size_t N>
	std::string some(const char (&table)[N], unsigned n)
	{
		std::string s;
		while (n-- > 0)
			s += table[pick(0, N - 2)];
		return s;
	}

	std::string eol()
	{
		return pick(0, 15) == 0 ? "\r\n" : "\n";
	}

	std::string hex(unsigned v, unsigned digits)
	{
		static const char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
		const char *h = pick(0, 3) == 0 ? lower : upper;
		std::string s;
		for (unsigned i = 0; i < digits; i++)
			s.insert(s.begin(), h[(v >> (4 * i)) & 0xF]);
		return s;
	}

	// Byte items as vzunpack writes them, and now and then spaced,
	// cut to one digit, too long or not hexadecimal at all.
	std::string hex_items(unsigned n)
	{
		std::string s;
		for (unsigned i = 0; i < n; i++) {
			s += pick(0, 9) == 0 ? "  " : " ";
			switch (pick(0, 29)) {
			case 0: s += hex(pick(0, 15), 1); break;
			case 1: s += hex(pick(0, 0xFFF), 3); break;
			case 2: s += "G1"; break;
			default: s += hex(pick(0, 255), 2); break;
			}
		}
		if (pick(0, 9) == 0)
			s += " ";
		return s;
	}

	std::string code_text(unsigned n)
	{
		std::string s;
		while (s.size() < n) {
			switch (pick(0, 24)) {
			case 0:
				s += "{~" + some(ESCAPE, pick(0, 3)) + (pick(0, 3) == 0 ? "" : "}");
				break;
			case 1:
				s += "\"{" + some(CODE, pick(0, 6)) + "}";
				break;
			case 2:
				s += pick(0, 1) == 0 ? "REM " : "DATA ";
				break;
			case 3:
				s += static_cast<char>(pick(0, 20) == 0 ? pick(0, 255) : pick(1, 31));
				break;
			default:
				s += CODE[pick(0, sizeof CODE - 2)];
				break;
			}
		}
		return s;
	}

	unsigned char name_byte(unsigned i)
	{
		if (i > pick(0, 18))
			return pick(0, 1) == 0 ? 0 : static_cast<unsigned char>(pick(0, 255));
		return any_byte();
	}

	// Bytes that make the rules meet, and any other byte.
	unsigned char any_byte()
	{
		static const char often[] = "\"\"{{~~}':: \x93\x88\xFB\xDB\xBD\xB2"
		    "\xC1\xC5\xE0\xE9\xFF\x80\x8F\x01\x1F\x7F PRINTGOUSEDATA+$(";
		if (pick(0, 2) == 0)
			return static_cast<unsigned char>(pick(1, 255));
		return static_cast<unsigned char>(often[pick(0, sizeof often - 2)]);
	}

	// Bytes of one kind, many of them: the runs an output block can cut.
	void put_run(bytes &out, std::size_t n)
	{
		unsigned kind = pick(0, 4);
		for (std::size_t i = 0; i < n; i++) {
			switch (kind) {
			case 0: out.push_back(static_cast<unsigned char>(pick(0xC0, 0xFF))); break;
			case 1: out.push_back(static_cast<unsigned char>(pick(1, 0x1F))); break;
			case 2: out.push_back(static_cast<unsigned char>(pick(0x80, 0xFF))); break;
			case 3: out.push_back(static_cast<unsigned char>("PRINTX A"[pick(0, 7)])); break;
			default: out.push_back(any_byte()); break;
			}
		}
	}

	bytes body()
	{
		bytes out;
		unsigned lines = pick(0, 9) == 0 ? pick(0, 3000) : pick(0, 40);
		for (unsigned n = lines; n > 0 && out.size() < 41000; n--) {
			bool wrong = pick(0, 9) == 0;
			std::size_t link = out.size();
			vzbuild::put_word(out, wrong ? pick(1, 0xFFFF) : 0xFFFF);
			vzbuild::put_word(out, pick(0, 5) == 0 ? pick(0, 65535) : (lines - n + 1) * 10);
			std::size_t at = out.size();
			if (pick(0, 4) == 0)
				out.push_back(pick(0, 1) == 0 ? 0x93 : 0x88);
			if (pick(0, 1) == 0)
				out.push_back('"');
			if (pick(0, 30) == 0)
				put_run(out, pick(1000, 20000));
			for (unsigned m = pick(0, 25); m > 0; m--)
				out.push_back(any_byte());
			for (std::size_t i = at; i < out.size(); i++)
				if (out[i] == 0)
					out[i] = 1;
			out.push_back(0);
			if (!wrong)
				links.push_back({link, out.size()});
		}
		switch (pick(0, 5)) {
		case 0:
			break;
		case 1:
			for (unsigned m = pick(1, 40); m > 0; m--)
				out.push_back(static_cast<unsigned char>(pick(0, 255)));
			break;
		case 2:
			out.push_back(0);
			break;
		default:
			vzbuild::put_word(out, 0);
			break;
		}
		if (pick(0, 9) == 0)
			out.resize(pick(0, static_cast<unsigned>(out.size())));
		return out;
	}

	// The right link of each line that has none of its own, now that
	// the load address is known.
	void fix_links(bytes &b, unsigned start)
	{
		for (std::size_t i = 0; i < links.size(); i++) {
			std::size_t at = links[i].first;
			if (at + 1 >= b.size())
				continue;
			unsigned next = start + static_cast<unsigned>(links[i].second);
			b[at] = static_cast<unsigned char>(next & 0xFF);
			b[at + 1] = static_cast<unsigned char>(next >> 8 & 0xFF);
		}
		links.clear();
	}

	// Where each line's link word stands, and the offset just past it.
	std::vector<std::pair<std::size_t, std::size_t>> links;
};

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: make_variants COUNT DIR\n");
		return 2;
	}
	unsigned long count = std::stoul(argv[1]);
	std::string dir = argv[2];
	variants v(20261222);
	for (unsigned long i = 0; i < count; i++) {
		char stem[32];
		std::snprintf(stem, sizeof stem, "/%04lu", i);
		std::string listing = v.listing();
		if (!vzbuild::save_or_say(dir + stem + ".vz", v.file()) ||
		    !vzbuild::save_or_say(dir + stem + ".bas",
		    bytes(listing.begin(), listing.end())))
			return 1;
	}
	return 0;
}
