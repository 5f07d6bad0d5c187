// What vzlister shows for the file that vzpack makes from a text, worked
// out from the text alone by a plain reading of the rules for its lines:
// the header line with the real length, blank lines and notes gone, one
// blank after each line number. It holds for a text without braces that
// vzpack accepts; the round-trip tests and the packing fuzzer compare with
// it.
#ifndef LISTINGTEXT_H
#define LISTINGTEXT_H

#include <cstdio>
#include <string>
#include <vector>

namespace listingtext {

// The text's lines, line ends taken off: LF, or CR LF.
inline std::vector<std::string>
split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::size_t from = 0;

	while (from < text.size()) {
		std::size_t lf = text.find('\n', from);
		if (lf == std::string::npos) {
			lines.push_back(text.substr(from));
			break;
		}
		std::string line = text.substr(from, lf - from);
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		lines.push_back(line);
		from = lf + 1;
	}
	return lines;
}

inline bool
blank(const std::string &line)
{
	return line.find_first_not_of(" \t\r") == std::string::npos;
}

inline bool
hex16(const std::string &s)
{
	return !s.empty() && s.size() <= 4 &&
	    s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// REM "NAME" START hhhh [LEN hhhh], the name up to the last "\" START ".
inline bool
header(const std::string &line, std::string &name, unsigned &start)
{
	const std::string mark = "\" START ";

	if (line.compare(0, 5, "REM \"") != 0)
		return false;
	std::size_t at = line.rfind(mark);
	if (at == std::string::npos || at < 5)
		return false;
	std::string tail = line.substr(at + mark.size());
	std::string address = tail.substr(0, tail.find(' '));
	std::string rest = tail.substr(address.size());
	if (!hex16(address) || !(rest.empty() ||
	    (rest.compare(0, 5, " LEN ") == 0 && hex16(rest.substr(5)))))
		return false;
	name = line.substr(5, at - 5);
	start = static_cast<unsigned>(std::stoul(address, nullptr, 16));
	return true;
}

inline bool
note(const std::string &line)
{
	return line.compare(0, 16, "REM nextaddr is ") == 0 ||
	    line.compare(0, 9, "REM plus ") == 0;
}

// "007  X" as "7  X": the number without leading zeros, one blank, and
// the text after at most one blank.
inline std::string
program_line(const std::string &line)
{
	std::size_t digits = line.find_first_not_of("0123456789");
	if (digits == std::string::npos)
		digits = line.size();
	std::size_t first = line.find_first_not_of('0');
	std::string number = first < digits ? line.substr(first, digits - first) : "0";
	std::size_t text = digits < line.size() && line[digits] == ' ' ?
	    digits + 1 : digits;
	return number + " " + line.substr(text) + "\n";
}

inline std::string
normalized(const std::string &text, const std::string &defaultname,
    unsigned long bodylen)
{
	std::string name = defaultname, lines;
	unsigned start = 0x7AE9;
	bool first = true;

	for (const std::string &line : split_lines(text)) {
		if (blank(line))
			continue;
		bool was_first = first;
		first = false;
		if (was_first && header(line, name, start))
			continue;
		if (!note(line))
			lines += program_line(line);
	}
	char head[64];
	std::snprintf(head, sizeof head, "\" START %04X LEN %04lX\n", start, bodylen);
	return "REM \"" + name + head + lines;
}

} // namespace listingtext

#endif
