// The disassembler in-process, on a whole program file in memory, and the
// two other assemblers its source must suit, run on that source: for the
// tests, the fuzzer and the benchmark makers.
#ifndef DISCORE_H
#define DISCORE_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vzbuild.h"
#include "z80/asm.h"
#include "z80/source.h"
#include "z80/symbols.h"

namespace discore {

using vzbuild::bytes;

struct options {
	std::vector<unsigned> entries;
	bool addresses = false;
	std::string symbols;	// a symbol file's text
};

// The symbol table is large; one, kept for every call.
inline z80_symbols &
symbol_table()
{
	static std::unique_ptr<z80_symbols> s(new z80_symbols());
	return *s;
}

// Reads a symbol file's text into the table; false and the fault when
// it is refused.
inline bool
read_symbols(const std::string &text, symbols_fault &fault)
{
	symbols_builtin(symbol_table());
	return symbols_read(symbol_table(), text.data(), text.size(), fault);
}

// The source of a whole file that dis_check passes; throws otherwise.
inline std::string
disassemble(const bytes &file, const options &opt = options())
{
	if (file.size() <= VZF_HEADERSIZE)
		throw std::invalid_argument("no body");
	vzfile vzf = vzfile_from_bytes(file.data());
	std::size_t len = file.size() - VZF_HEADERSIZE;
	if (dis_check(vzf, len) != dis_refusal::none)
		throw std::invalid_argument("body refused");
	symbols_fault fault;
	if (!read_symbols(opt.symbols, fault))
		throw std::invalid_argument(fault.reason);
	dis_job job{vzf, file.data() + VZF_HEADERSIZE, len, opt.entries.data(),
		opt.entries.size(), &symbol_table(), opt.addresses};

	std::FILE *fp = std::tmpfile();
	if (fp == nullptr)
		throw std::runtime_error("no scratch file");
	int error = dis_write(fp, job);
	std::rewind(fp);
	std::string text;
	for (int c; (c = std::getc(fp)) != EOF;)
		text += static_cast<char>(c);
	std::fclose(fp);
	if (error != 0)
		throw std::runtime_error("write failed");
	return text;
}

// What the assembler core makes of source: the whole file, header and
// body, or "FAILED: LINE: MESSAGE".
inline std::string
assemble(const std::string &source)
{
	static std::unique_ptr<z80_asm> a(new z80_asm());
	if (!z80_assemble(*a, source.data(), source.size()))
		return "FAILED: " + std::to_string(a->error_line) + ": " +
		    a->message;
	unsigned char raw[VZF_HEADERSIZE];
	vzfile_to_bytes(a->vzf, raw);
	std::string file(raw, raw + sizeof raw);
	file.append(a->body, a->body + a->bodylen);
	return file;
}

// Whether the program can be run by the shell.
inline bool
have_program(const std::string &name)
{
	std::string command = "command -v " + name + " >/dev/null 2>&1";
	return std::system(command.c_str()) == 0;
}

inline std::string
slurp(const std::string &path)
{
	std::string text;
	std::FILE *fp = std::fopen(path.c_str(), "rb");
	if (fp == nullptr)
		return text;
	for (int c; (c = std::getc(fp)) != EOF;)
		text += static_cast<char>(c);
	std::fclose(fp);
	return text;
}

// What pasmo or z80asm makes of source: the bytes, or the assembler's
// messages after "FAILED: ".
inline std::string
assemble_with(const std::string &assembler, const std::string &source)
{
	char dir[] = "/tmp/discoreXXXXXX";
	if (mkdtemp(dir) == nullptr)
		throw std::runtime_error("no scratch folder");
	std::string d = dir, src = d + "/a.asm", out = d + "/a.bin",
	    log = d + "/log";
	vzbuild::save(src, bytes(source.begin(), source.end()));
	std::string command = assembler == "pasmo" ?
	    "pasmo " + src + " " + out : "z80asm -o " + out + " " + src;
	int status = std::system((command + " >" + log + " 2>&1").c_str());
	std::string result = status == 0 ? slurp(out) : "FAILED: " + slurp(log);
	std::remove(src.c_str());
	std::remove(out.c_str());
	std::remove(log.c_str());
	std::remove(dir);
	return result;
}

} // namespace discore

#endif
