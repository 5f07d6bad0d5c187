// mkvz: writes a VZ program file from BASIC text.
//
//	mkvz NAME STARTADDR < program.bas > program.vz
//
// Each input line is "NUMBER TEXT", as the listing shows it. STARTADDR is
// hexadecimal. Inside string literals, text between '{' and '}' is stored
// as inverse video ('~' there stands for a block graphic).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "vzbuild.h"

int
main(int argc, char *argv[])
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: mkvz NAME STARTADDR < program.bas > program.vz\n");
		return 2;
	}
	try {
		unsigned long startaddr = std::stoul(argv[2], nullptr, 16);
		if (startaddr > 0xFFFF)
			throw std::invalid_argument("start address above FFFF");

		std::vector<vzbuild::line> lines;
		std::string source;
		while (std::getline(std::cin, source)) {
			if (!source.empty() && source.back() == '\r')
				source.pop_back();
			if (!source.empty())
				lines.push_back(vzbuild::parse_line(source));
		}

		unsigned addr = static_cast<unsigned>(startaddr);
		vzbuild::bytes out = vzbuild::file(argv[1], addr,
		    vzbuild::body(addr, lines));
		if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
		    std::fflush(stdout) != 0)
			throw std::runtime_error("write error");
	} catch (const std::exception &e) {
		std::fprintf(stderr, "mkvz: %s\n", e.what());
		return 1;
	}
	return 0;
}
