// Every example of the README and of the man pages, run as written: the
// examples are taken from the documents when the test runs, so that an
// example changed is tested as it then stands.
//
// What counts as an example, in both kinds of document:
//   README.md   an indented code line that begins "$ " (after the indent)
//   man/*.1     a line that begins "$ " inside a .Bd -literal block
// The lines after it, up to the next "$ " line or the end of the block, are
// its output as shown; a line "..." there stands for any number of lines.
// A command shown with output must write exactly that, standard output and
// standard error together (its exit status is not checked, so that a
// refusal can be shown); a command shown without output must exit 0, and
// what it writes is not compared.
//
// Each document's examples run in order, in a scratch folder of its own,
// with the built tools first on PATH, under the time and file-size caps of
// every end-to-end test. The folder starts with the example files below,
// made by the tools themselves from texts written here; an example that
// needs another file adds it to make_examples. An editor (vi) and a player
// (aplay) stand in as programs that leave their files as they are.
//
// A failure names the document and the line of the command.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "process_fixture.h"

namespace {

struct example {
	std::string document;
	int line;			// of the "$ " line, counted from 1
	std::string command;
	std::vector<std::string> shown;	// the output as shown, if any
};

std::vector<std::string>
lines_of(const std::string &path)
{
	std::ifstream in(path);
	std::vector<std::string> lines;
	for (std::string l; std::getline(in, l);)
		lines.push_back(l);
	return lines;
}

std::size_t
indent_of(const std::string &l)
{
	std::size_t n = 0;
	while (n < l.size() && l[n] == ' ')
		n++;
	return n;
}

// The README's examples: indented code lines beginning "$ ", each followed
// by the lines of its block, at its indent or deeper, as its output.
std::vector<example>
readme_examples(const std::string &path, const std::string &name)
{
	std::vector<example> found;
	std::vector<std::string> lines = lines_of(path);
	for (std::size_t i = 0; i < lines.size(); i++) {
		std::size_t ind = indent_of(lines[i]);
		if (ind < 4 || lines[i].compare(ind, 2, "$ ") != 0)
			continue;
		example e{name, static_cast<int>(i + 1), lines[i].substr(ind + 2), {}};
		while (i + 1 < lines.size() && indent_of(lines[i + 1]) >= ind &&
		    lines[i + 1].size() > ind &&
		    lines[i + 1].compare(ind, 2, "$ ") != 0)
			e.shown.push_back(lines[++i].substr(ind));
		found.push_back(e);
	}
	return found;
}

// A line of a literal block as the page shows it: the escapes a literal
// block uses in these pages, turned into their characters.
std::string
unroff(const std::string &l)
{
	static const std::pair<const char *, const char *> escapes[] = {
		{"\\e", "\\"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""},
		{"\\-", "-"}, {"\\(ti", "~"}, {"\\(ha", "^"},
	};
	std::string out;
	for (std::size_t i = 0; i < l.size();) {
		bool replaced = false;
		for (const auto &e : escapes) {
			std::size_t n = std::strlen(e.first);
			if (l.compare(i, n, e.first) == 0) {
				out += e.second;
				i += n;
				replaced = true;
				break;
			}
		}
		if (!replaced)
			out += l[i++];
	}
	return out;
}

// The man page's examples: in each .Bd -literal block, the lines beginning
// "$ ", each followed by the block's other lines as its output.
std::vector<example>
page_examples(const std::string &path, const std::string &name)
{
	std::vector<example> found;
	std::vector<std::string> lines = lines_of(path);
	bool literal = false, command = false;
	for (std::size_t i = 0; i < lines.size(); i++) {
		const std::string &l = lines[i];
		if (l.rfind(".Bd -literal", 0) == 0) {
			literal = true;
			command = false;
		} else if (l.rfind(".Ed", 0) == 0) {
			literal = false;
		} else if (literal && l.rfind("$ ", 0) == 0) {
			found.push_back({name, static_cast<int>(i + 1),
			    unroff(l.substr(2)), {}});
			command = true;
		} else if (literal && command && l.rfind(".", 0) != 0) {
			found.back().shown.push_back(unroff(l));
		}
	}
	return found;
}

// Output lines against the shown ones, "..." matching any run of lines.
bool
matches(const std::vector<std::string> &shown, std::size_t s,
    const std::vector<std::string> &got, std::size_t g)
{
	if (s == shown.size())
		return g == got.size();
	if (shown[s] == "...") {
		for (std::size_t k = g; k <= got.size(); k++)
			if (matches(shown, s + 1, got, k))
				return true;
		return false;
	}
	return g < got.size() && shown[s] == got[g] &&
	    matches(shown, s + 1, got, g + 1);
}

std::string
joined(const std::vector<std::string> &lines)
{
	std::string out;
	for (const std::string &l : lines)
		out += "    " + l + "\n";
	return out;
}

std::string
folder_of(const std::string &path)
{
	return path.substr(0, path.rfind('/'));
}

// The example files, made by the tools from these texts: the bundled
// example as prog.vz and numhunt.vz with its listing, the bundled machine
// code as greet.vz, the program of the
// exact listing's example, the man page's machine-code listing and its
// assembly source, a program
// with a wrong link word, a disk with two programs, and a tape of two
// recordings, the second with a data byte damaged, as audio.
const char MAKE_EXAMPLES[] = R"(set -e
cp "$EXAMPLES/numhunt.vz" "$EXAMPLES/numhunt.bas" .
cp numhunt.vz prog.vz
cp "$EXAMPLES/hello.vz" greet.vz
cat > domino.bas <<'EOF'
REM "DOMINO" START 7AE9 LEN 0051 SIGN 20200000
REM PAD 07 03 00 03 50 EA
10 'BYTE 4532
20 CLS:PRINT"{DOMINO}",,,"BY A. WRITER"
30 PRINT"{~81~83~83~82}"
40 X=USR(0)
REM BYTES 00 00 3E 01 32 00 70 C9
EOF
cat > beep.bas <<'EOF'
REM "BEEP" START 7000 TYPE F1 SIGN 20200D0A
REM BYTES 3E 01 32 00 68 C9
EOF
printf '; name: "BEEP"\n\torg 7000h\n\tld a,1\n\tld (6800h),a\t; the output latch\n\tret\n' > beep.asm
printf 'REM "ODD" START 7AE9\n10 PRINT\nREM LINK 7B00\n20 END\n' > odd.bas
printf 'REM "Poke" START 7000 TYPE F1\nREM BYTES 3E 01 32 00 68 C9\n' > poke.bas
printf 'REM "GAME" START 7AE9\n10 PRINT "GAME"\n20 GOTO 10\n' > game.bas
printf 'REM "LOADER" START 7000 TYPE F1\n' > loader.bas
i=0
while [ $i -lt 16 ]; do
	echo 'REM BYTES 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F' >> loader.bas
	i=$((i + 1))
done
for f in domino odd poke game loader; do vzpack $f.bas $f.vz; rm $f.bas; done
vzdisk new games.dsk
vzdisk put -N NUMHUNT games.dsk numhunt.vz
vzdisk put games.dsk poke.vz
vztape game.vz game.cas
vztape loader.vz loader.cas
cat game.cas loader.cas > side-a.cas
# A byte of LOADER's data, past its leader, sync, type, name and addresses.
at=$(( $(wc -c < game.cas) + 255 + 5 + 1 + 7 + 4 + 100 ))
printf '\377' | dd of=side-a.cas bs=1 seek=$at conv=notrunc 2>/dev/null
# Carrying the damaged recording is the point: -f, and its note unshown.
vztape -f side-a.cas side-a.wav 2>/dev/null
rm poke.vz loader.vz game.cas loader.cas side-a.cas
)";

class DocsExamples : public ProcessTest {
protected:
	// A scratch folder for one document, with the example files and the
	// stand-in programs; its path.
	std::string scratch(const std::string &document)
	{
		std::string s = path(document + ".run"), bin = path(document + ".bin");
		EXPECT_EQ(mkdir(s.c_str(), 0700), 0);
		EXPECT_EQ(mkdir(bin.c_str(), 0700), 0);
		for (const char *stub : {"vi", "aplay"}) {
			std::string p = bin + "/" + stub;
			std::ofstream(p) << "#!/bin/sh\n# Leaves its files as they are.\n"
			    "for f; do test -e \"$f\" || exit 1; done\n";
			EXPECT_EQ(chmod(p.c_str(), 0755), 0);
		}
#ifdef VZ_TEST_EMULATOR
		// The tools of a cross build run under the emulator, each by the
		// name it is typed as.
		std::string emulator = VZ_TEST_EMULATOR;
		std::replace(emulator.begin(), emulator.end(), '|', ' ');
		for (const char *tool : {"vzlister", "vzunpack", "vzpack", "vzdisk",
		    "vztape", "vzasm", "vzdis"}) {
			std::string p = bin + "/" + tool;
			std::ofstream(p) << "#!/bin/sh\nexec " << emulator << " -0 " <<
			    tool << " '" << folder_of(VZPACK_PATH) << "/" << tool <<
			    "' \"$@\"\n";
			EXPECT_EQ(chmod(p.c_str(), 0755), 0);
		}
#endif
		result r = shell(s, bin, "EXAMPLES='" EXAMPLES_DIR "'\n" +
		    std::string(MAKE_EXAMPLES));
		EXPECT_EQ(r.status, 0) << "the example files were not made:\n" <<
		    r.out;
		return s;
	}

	// The command in the folder, the built tools and the stand-ins first
	// on PATH, standard error joined to standard output.
	result shell(const std::string &where, const std::string &bin,
	    const std::string &line)
	{
		std::string script = "cd '" + where + "' || exit 99\n"
		    "PATH='" + bin + ":" + folder_of(VZPACK_PATH) + "':\"$PATH\"\n"
		    "export PATH\nexec 2>&1\n" + line + "\n";
		return run_host("/bin/sh", {"sh", "-c", script});
	}

	void run_all(const std::string &document, const std::vector<example> &examples)
	{
		std::string where = scratch(document);
		std::string bin = path(document + ".bin");
		for (const example &e : examples) {
			result r = shell(where, bin, e.command);
			std::vector<std::string> got;
			std::istringstream out(r.out);
			for (std::string l; std::getline(out, l);)
				got.push_back(l);
			std::string at = e.document + ":" + std::to_string(e.line) +
			    ": $ " + e.command + "\n";
			if (e.shown.empty())
				EXPECT_EQ(r.status, 0) << at << "exit status " << r.status <<
				    ", output:\n" << joined(got);
			else
				EXPECT_TRUE(matches(e.shown, 0, got, 0)) << at <<
				    "shown:\n" << joined(e.shown) << "written (status " <<
				    r.status << "):\n" << joined(got);
		}
	}
};

TEST_F(DocsExamples, Readme)
{
	std::vector<example> examples = readme_examples(SOURCE_DIR "/README.md",
	    "README.md");
	ASSERT_FALSE(examples.empty()) << "no example found in README.md";
	run_all("README.md", examples);
}

TEST_F(DocsExamples, ManPages)
{
	for (const char *tool : {"vzlister", "vzunpack", "vzpack", "vzdisk",
	    "vztape", "vzasm", "vzdis"}) {
		std::string name = "man/" + std::string(tool) + ".1";
		std::vector<example> examples = page_examples(SOURCE_DIR "/" + name,
		    name);
		EXPECT_FALSE(examples.empty()) << "no example found in " << name;
		run_all(tool, examples);
	}
}

} // namespace
