// End to end: the built vzdisk run as a process on real image files. Every
// refusal leaves the image byte for byte as it was and no file beside it.
#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "cores.h"
#include "diskbuild.h"
#include "process_fixture.h"

namespace {

using diskbuild::layout;

class DiskCli : public ProcessTest {
protected:
	result vzdisk(const std::vector<std::string> &args,
	    const char *stdout_path = nullptr)
	{
		std::vector<std::string> argv = {"vzdisk"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run(VZDISK_PATH, argv, stdout_path);
	}

	result vzdisk_injected(const std::string &fault_path,
	    const std::string &injection, const std::vector<std::string> &args)
	{
		std::vector<std::string> argv = {"vzdisk"};
		argv.insert(argv.end(), args.begin(), args.end());
		return run_injected(fault_path, injection, VZDISK_PATH, argv);
	}

	bytes contents(const std::string &p) { return text(read_file(p)); }

	// A write replaces the image with a new file; a refusal leaves the
	// one that was there, not even written again as it was.
	ino_t inode(const std::string &p)
	{
		struct stat st {};
		EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
		return st.st_ino;
	}
};

bytes
numhunt()
{
	std::ifstream in(EXAMPLES_DIR "/numhunt.vz", std::ios::binary);
	return bytes(std::istreambuf_iterator<char>(in), {});
}

bytes
body_of(const bytes &vz)
{
	return bytes(vz.begin() + VZF_HEADERSIZE, vz.end());
}

const bytes CODE = {0x3E, 0x01, 0x32, 0x00, 0x70, 0xC9};

// A disk with the example program, machine code, a data file and a label.
diskbuild::disk
sample()
{
	diskbuild::disk d;
	bytes prog = body_of(numhunt());
	diskbuild::save(d, 'T', "NUMHUNT", 0x7AE9, prog);
	diskbuild::save(d, 'B', "Poke", 0x7000, CODE);
	diskbuild::save(d, 'D', "SCORES", 0, bytes(200, 'S'));
	diskbuild::save(d, 'T', "GAMES{~1", 0, {1});
	d.entry(3)[1] = 0x80;	// a label, as some disks carry
	return d;
}

TEST_F(DiskCli, Dir)
{
	std::string img = file("s.dsk", diskbuild::image(sample()));
	// The label column as wide as the widest name with its escapes.
	expect_success(vzdisk({"dir", img}),
	    "T:NUMHUNT          7AE9-7D55    620    5\n"
	    "B:Poke             7000-7006      6    1\n"
	    "D:SCORES           0000-00C8    200    2\n"
	    "T{~80}GAMES{~7B}~1 0000-0001      1    1\n"
	    "4 files, 615 sectors free\n");
	expect_success(vzdisk({"check", img}), img +
	    ": directory note: entry 3, \"T{~80}GAMES{~7B}~1\": not a file; shown, not extracted\n");
}

// The layouts other programs' writers make read as the DOS's: the 155-byte
// sectors at the padded pitch with no pad, and the short GAP1.
TEST_F(DiskCli, OtherWritersLayouts)
{
	bytes big(1024);
	for (std::size_t i = 0; i < big.size(); i++)
		big[i] = static_cast<unsigned char>(i);
	for (layout form : {layout::long_gap1, layout::short_gap1}) {
		SCOPED_TRACE(form == layout::long_gap1 ? "155-byte" : "short GAP1");
		diskbuild::disk d;
		d.form = form;
		diskbuild::save(d, 'T', "BIG", 0x7AE9, big);
		bytes b = diskbuild::image(d);
		EXPECT_EQ(b.size(), form == layout::long_gap1 ? 99200u : 98560u);
		std::string img = file("o.dsk", b);
		expect_success(vzdisk({"dir", img}),
		    "T:BIG      7AE9-7EE9   1024    9\n"
		    "1 file, 615 sectors free\n");
		expect_success(vzdisk({"check", img}));
		result r = vzdisk({"get", img, "BIG", "-"});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(text(r.out), vzbuild::file("BIG", 0x7AE9, big));
	}
}

// get: a file named after the stored name, one named on the command line,
// or standard output; the bytes are the VZ program file.
TEST_F(DiskCli, GetWritesTheProgramFile)
{
	std::string img = file("s.dsk", diskbuild::image(sample()));
	bytes before = contents(img);
	bytes expected = numhunt();
	// The example's stored name is longer than the DOS's 8 bytes.
	expected = vzbuild::file("NUMHUNT", 0x7AE9, body_of(expected));

	// The default name is made in the current folder.
	ASSERT_EQ(chdir(dir.c_str()), 0);
	expect_success(vzdisk({"get", img, "NUMHUNT"}));
	ASSERT_EQ(chdir("/"), 0);
	EXPECT_EQ(contents(path("NUMHUNT.vz")), expected);
	expect_success(vzdisk({"get", img, "Poke", path("p.vz")}));
	bytes code = vzbuild::header("Poke", 0x7000, 0xF1);
	code.insert(code.end(), CODE.begin(), CODE.end());
	EXPECT_EQ(contents(path("p.vz")), code);
	result r = vzdisk({"get", img, "NUMHUNT", "-"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(text(r.out), expected);

	const struct {
		std::vector<std::string> args;
		std::string message;
	} refusals[] = {
		{{"get", img, "NUMHUNTS"}, img + ": \"NUMHUNTS\": FILE NOT FOUND\n"},
		{{"get", img, "SCORES"}, img + ": \"D:SCORES\": a data file, not a program; get -r takes its bytes\n"},
		{{"get", img, "GAMES{~7B}~1"}, img + ": \"T{~80}GAMES{~7B}~1\": not a file entry\n"},
		// list and unpack refuse them alike, and list nothing.
		{{"list", img, "SCORES"}, img + ": \"D:SCORES\": a data file, not a program; get -r takes its bytes\n"},
		{{"unpack", img, "GAMES{~7B}~1"}, img + ": \"T{~80}GAMES{~7B}~1\": not a file entry\n"},
		{{"get", img, "GAMES{~1"}, img + ": \"GAMES{~1\": braces hold escapes {~hh}, 00 to FF, and end with '}'\n"},
		{{"get", img, "A\"B"}, img + ": \"A\"B\": a name is 1 to 8 bytes, without '\"'\n"},
		{{"get", img, ""}, img + ": \"\": a name is 1 to 8 bytes, without '\"'\n"},
	};
	for (const auto &c : refusals) {
		SCOPED_TRACE(c.args[2]);
		expect_failure(vzdisk(c.args), c.message);
	}
	EXPECT_EQ(contents(img), before);
	EXPECT_EQ(folder(), (std::vector<std::string>{"NUMHUNT.vz", "p.vz", "s.dsk"}));
}

// getall: every program, named safely, clashes numbered, nothing written
// over; data files and labels reported, damaged files make the status 1.
TEST_F(DiskCli, GetAll)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "A/B", 0x7AE9, {1, 2});
	diskbuild::save(d, 'T', "A_B", 0x7AE9, {3, 4});
	diskbuild::save(d, 'B', "a_b", 0x8000, {5});
	diskbuild::save(d, 'T', "..", 0x7AE9, {6});
	diskbuild::save(d, 'T', "CON", 0x7AE9, {7});
	diskbuild::save(d, 'D', "DATA", 0, {8});
	std::string img = file("s.dsk", diskbuild::image(d));
	std::string out = path("out");
	mkdir(out.c_str(), 0777);

	result r = vzdisk({"getall", img, out});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, img + ": \"D:DATA\": a data file, not written\n");
	EXPECT_EQ(folder(out), (std::vector<std::string>{"A_B-2.vz", "A_B.vz",
	    "CON_.vz", "__.vz", "a_b-3.vz"}));
	EXPECT_EQ(contents(out + "/A_B-2.vz"), vzbuild::file("A_B", 0x7AE9, {3, 4}));
	EXPECT_EQ(contents(out + "/__.vz"), vzbuild::file("..", 0x7AE9, {6}));

	// Again: nothing is written over.
	file("out/A_B.vz", text("mine"));
	r = vzdisk({"getall", img, out});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find(out + "/A_B.vz: already exists; not overwritten\n"), std::string::npos);
	EXPECT_EQ(read_file(out + "/A_B.vz"), "mine");
	EXPECT_EQ(folder(out).size(), 5u);

	// A damaged file: the others are written, the status is 1.
	bytes b = diskbuild::image(d);
	b[diskbuild::id_at(layout::padded, 1, 0) + 30] ^= 1;
	std::string bad = file("bad.dsk", b);
	std::string out2 = path("out2");
	mkdir(out2.c_str(), 0777);
	r = vzdisk({"getall", bad, out2});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find(bad + ": \"T:A/B\": damaged, not written; get -f writes what can be read\n"), std::string::npos);
	EXPECT_EQ(folder(out2).size(), 4u);

	expect_failure(vzdisk({"getall", img, path("none/deeper")}),
	    path("none/deeper") + ": No such file or directory\n");
	expect_failure(vzdisk({"getall", img, img}), img + ": Not a directory\n");
}

#ifdef __linux__
// getall makes its files together: each written whole to its temporary
// name, one sync of the file system that holds them (through the first
// file's temporary), then each file its name. A failed sync makes none of
// them, a name taken at the last moment only that one; no temporary file
// is left either way.
TEST_F(DiskCli, GetAllMakesItsFilesTogether)
{
	REQUIRE_INJECTION();
	diskbuild::disk d;
	diskbuild::save(d, 'T', "A", 0x7AE9, {1});
	diskbuild::save(d, 'T', "B", 0x7AE9, {2});
	diskbuild::save(d, 'T', "C", 0x8000, {3});
	std::string img = file("s.dsk", diskbuild::image(d));
	const struct {
		const char *injection;
		const char *fault_file;
		std::string err;
		std::vector<std::string> made;
	} cases[] = {
		{"syncfs:error=EIO", "A.vz.vzpack0",
		    "A.vz: write error: Input/output error\n"
		    "B.vz: write error: Input/output error\n"
		    "C.vz: write error: Input/output error\n", {}},
		{"link:error=EEXIST", "B.vz", "B.vz: already exists; not overwritten\n",
		    {"A.vz", "C.vz"}},
	};
	int n = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.injection);
		std::string out = path("out" + std::to_string(n++));
		result r = vzdisk_injected(out + "/" + c.fault_file, c.injection,
		    {"getall", img, out});
		EXPECT_EQ(r.status, 1);
		std::string err;
		for (std::size_t at = 0; at < c.err.size();) {
			std::size_t end = c.err.find('\n', at) + 1;
			err += out + "/" + c.err.substr(at, end - at);
			at = end;
		}
		EXPECT_EQ(r.err, err);
		EXPECT_EQ(folder(out), c.made);
	}
	EXPECT_EQ(contents(path("out1/C.vz")), vzbuild::file("C", 0x8000, {3}));
}
#endif

// put as SAVE and BSAVE do, byte for byte, and the file comes back; the
// DOS's refusals leave the image and its folder as they were.
TEST_F(DiskCli, PutSavesAsTheDos)
{
	diskbuild::disk d;
	std::string img = file("e.dsk", diskbuild::image(d));
	std::string prog = file("p.vz", vzbuild::file("Prog", 0x7AE9, {9, 8, 7, 0, 0}));
	bytes code = vzbuild::header("MACHINECODE", 0x8000, 0xF1);
	code.insert(code.end(), CODE.begin(), CODE.end());
	std::string mc = file("mc.vz", code);

	expect_success(vzdisk({"put", img, prog}));
	diskbuild::save(d, 'T', "Prog", 0x7AE9, {9, 8, 7, 0, 0});
	EXPECT_EQ(contents(img), diskbuild::image(d));
	result r = vzdisk({"put", img, mc});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, img + ": name cut to 8 bytes: \"MACHINEC\"\n");
	diskbuild::save(d, 'B', "MACHINEC", 0x8000, CODE);
	EXPECT_EQ(contents(img), diskbuild::image(d));
	expect_success(vzdisk({"put", "-N", "other", img, prog}));
	diskbuild::save(d, 'T', "other", 0x7AE9, {9, 8, 7, 0, 0});
	EXPECT_EQ(contents(img), diskbuild::image(d));

	r = vzdisk({"get", img, "Prog", "-"});
	EXPECT_EQ(text(r.out), contents(prog));

	bytes before = contents(img);
	bytes f3file = vzbuild::header("X", 0x7AE9, 0xF3);
	f3file.push_back(1);
	std::string f3 = file("f3.vz", f3file);
	const struct {
		std::vector<std::string> args;
		std::string message;
	} refusals[] = {
		{{"put", img, prog}, img + ": \"Prog\": FILE ALREADY EXISTS; put --replace replaces it\n"},
		{{"put", img, img}, img + ": a disk image, not a VZ program file: vzdisk reads it\n"},
		{{"put", img, f3}, f3 + ": type F3 is neither BASIC (F0) nor machine code (F1)\n"},
		{{"put", img, file("high.vz", vzbuild::file("X", 0xFFFE, {1, 2}))},
		    path("high.vz") + ": body runs past FFFF\n"},
		{{"put", img, file("noname.vz", vzbuild::file("", 0x7AE9, {1}))},
		    path("noname.vz") + ": the program has no name; give one with put -N NAME\n"},
		{{"put", img, file("quote.vz", vzbuild::file("A\"B", 0x7AE9, {1}))},
		    path("quote.vz") + ": its name holds '\"', which the DOS does not take; give one with put -N NAME\n"},
		{{"del", img, "none"}, img + ": \"none\": FILE NOT FOUND\n"},
		{{"ren", img, "Prog", "other"}, img + ": \"other\": FILE ALREADY EXISTS\n"},
		{{"ren", img, "none", "x"}, img + ": \"none\": FILE NOT FOUND\n"},
		// A name that is none, where one name is taken.
		{{"ren", img, "Prog", ""}, img + ": \"\": a name is 1 to 8 bytes, without '\"'\n"},
		{{"ren", img, "Prog", "X{~1"}, img + ": \"X{~1\": braces hold escapes {~hh}, 00 to FF, and end with '}'\n"},
		{{"undel", img, "A\"B"}, img + ": \"A\"B\": a name is 1 to 8 bytes, without '\"'\n"},
		{{"put", "-N", "{~G0}", img, prog}, img + ": \"{~G0}\": braces hold escapes {~hh}, 00 to FF, and end with '}'\n"},
		{{"new", img}, img + ": already exists; not overwritten\n"},
	};
	ino_t was = inode(img);
	for (const auto &c : refusals) {
		SCOPED_TRACE(c.args[0] + " " + c.args.back());
		expect_failure(vzdisk(c.args), c.message);
		EXPECT_EQ(contents(img), before);
		EXPECT_EQ(inode(img), was);
	}
	EXPECT_EQ(folder(), (std::vector<std::string>{"e.dsk", "f3.vz", "high.vz",
	    "mc.vz", "noname.vz", "p.vz", "quote.vz"}));
}

// A sector ID that stands twice: neither copy is read or written.
TEST_F(DiskCli, DuplicateIdsAreDamaged)
{
	diskbuild::disk d;
	bytes prog(7 * 126);
	for (std::size_t i = 0; i < prog.size(); i++)
		prog[i] = static_cast<unsigned char>(i * 7 + 3);
	diskbuild::save(d, 'B', "DUP", 0x8000, prog);	// track 1 sectors 0-6
	bytes b = diskbuild::image(d);
	// A free sector standing before track 1 sector 6 carries its ID, and
	// one of track 2 that of track 1 sector 7, the first free.
	auto name_id = [&b](unsigned t, unsigned p, unsigned is) {
		std::size_t at = diskbuild::id_at(layout::padded, t, p);
		b[at + 4] = 1;
		b[at + 5] = static_cast<unsigned char>(is);
		b[at + 6] = static_cast<unsigned char>(1 + is);
	};
	name_id(1, 1, 6);
	name_id(2, 0, 7);
	std::string img = file("d.dsk", b);
	expect_failure(vzdisk({"get", img, "DUP", "-"}),
	    img + ": \"B:DUP\": damaged, its chain cannot be read to its end; get -f writes what can be read\n");
	std::string out = path("out");
	mkdir(out.c_str(), 0777);
	result r = vzdisk({"getall", img, out});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, img + ": \"B:DUP\": damaged, not written; get -f writes what can be read\n");
	EXPECT_EQ(folder(out).size(), 0u);
	r = vzdisk({"check", img});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.out.find(img + ": medium fault: track 1 sector 6: its ID stands twice; neither copy is read\n"),
	    std::string::npos) << r.out;
	EXPECT_NE(r.out.find(img + ": medium note: track 1 sector 7 (free): its ID stands twice; neither copy is read\n"),
	    std::string::npos) << r.out;
	std::string vz = file("n.vz", vzbuild::file("NEW", 0x7AE9, {1, 2, 3}));
	expect_failure(vzdisk({"put", img, vz}),
	    img + ": track 1 sector 7 is damaged; not written\n");
	EXPECT_EQ(contents(img), b);
}

// Labels: an entry starting in track 0 or at 0000 is shown and noted, never
// extracted; one whose chain runs into a file's sectors is no fault, and
// deleting it frees none of them.
TEST_F(DiskCli, Labels)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "PROG", 0x7AE9, bytes(10, 1));	// track 1 sector 0
	std::memcpy(d.entry(1), "T:MYLABEL \0\0\xE9\x7A\x00\x7B", 16);
	std::memcpy(d.entry(2), "T:DISK 7  \x01\x00\x00\x00\x20\x00", 16);
	std::string img = file("l.dsk", diskbuild::image(d));
	expect_success(vzdisk({"check", img}),
	    img + ": directory note: entry 1, \"T:MYLABEL\": not a file; shown, not extracted\n" +
	    img + ": directory note: entry 2, \"T:DISK 7\": not a file; shown, not extracted\n");
	expect_success(vzdisk({"dir", img}),
	    "T:PROG     7AE9-7AF3     10    1\n"
	    "T:MYLABEL  7AE9-7B00     23    0\n"
	    "T:DISK 7   0000-0020     32    1\n"
	    "3 files, 623 sectors free\n");
	expect_failure(vzdisk({"get", img, "MYLABEL"}),
	    img + ": \"T:MYLABEL\": not a file entry\n");
	std::string out = path("out");
	mkdir(out.c_str(), 0777);
	result r = vzdisk({"getall", img, out});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, img + ": \"T:MYLABEL\": not a file entry, not written\n" +
	    img + ": \"T:DISK 7\": not a file entry, not written\n");
	EXPECT_EQ(folder(out), (std::vector<std::string>{"PROG.vz"}));

	r = vzdisk({"del", img, "DISK 7"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, img + ": \"DISK 7\": 1 sector of its chain stays marked used: another file holds it\n");
	d.entry(2)[0] = 1;
	d.touch(0, 0);
	EXPECT_EQ(contents(img), diskbuild::image(d));
	expect_success(vzdisk({"check", img}), img +
	    ": directory note: entry 1, \"T:MYLABEL\": not a file; shown, not extracted\n");
}

// put writes no entry that would read as a label, and the image stays.
TEST_F(DiskCli, PutRefusesWhatReadsAsALabel)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "PROG", 0x7AE9, {1});
	std::string img = file("e.dsk", diskbuild::image(d));
	bytes before = contents(img);
	bytes inverse = vzbuild::file("\xC8I", 0x7AE9, {1, 2, 3});
	const struct {
		std::vector<std::string> args;
		std::string message;
	} refusals[] = {
		{{"put", img, file("z.vz", vzbuild::file("ZERO", 0, {1, 2, 3}))},
		    img + ": \"ZERO\": a load address of 0000 would make it a disk label; not written\n"},
		{{"put", img, file("i.vz", inverse)},
		    img + ": \"{~C8}I\": a name byte of 80 or above would make it a disk label; not written\n"},
		{{"put", "-N", "OK\xA0", img, path("z.vz")},
		    img + ": \"OK{~A0}\": a name byte of 80 or above would make it a disk label; not written\n"},
		{{"ren", img, "PROG", "\xC1PROG"},
		    img + ": \"{~C1}PROG\": a name byte of 80 or above would make it a disk label; not written\n"},
	};
	for (const auto &c : refusals) {
		SCOPED_TRACE(c.message);
		expect_failure(vzdisk(c.args), c.message);
		EXPECT_EQ(contents(img), before);
	}
	EXPECT_EQ(folder(), (std::vector<std::string>{"e.dsk", "i.vz", "z.vz"}));
}

// del finds its file as the DOS does, in order, and works though a later
// directory sector is damaged, not an earlier one; ren and put, which need
// the whole directory, refuse.
TEST_F(DiskCli, DeleteBeforeADamagedDirectorySector)
{
	diskbuild::disk d;
	for (unsigned i = 0; i < 12; i++)
		diskbuild::save(d, 'T', "F" + std::to_string(i), 0x7AE9, bytes(200, 1));
	bytes b = diskbuild::image(d);
	// Sector 0 damaged: the DOS reads the directory from its start, so
	// a file in sector 1 cannot be deleted either.
	bytes first = b;
	first[diskbuild::id_at(layout::padded, 0, 0) + 40] ^= 1;
	std::string img0 = file("r0.dsk", first);
	expect_failure(vzdisk({"del", img0, "F9"}),
	    img0 + ": directory sector 0 (track 0) is damaged; not written\n");
	EXPECT_EQ(contents(img0), first);
	b[diskbuild::id_at(layout::padded, 0, 3) + 40] ^= 1;	// sector 1
	std::string img = file("r.dsk", b);
	std::string vz = file("n.vz", vzbuild::file("NEW", 0x7AE9, {1}));
	const std::string damaged = img + ": directory sector 1 (track 0) is damaged; not written\n";
	expect_failure(vzdisk({"ren", img, "F0", "G0"}), damaged);
	expect_failure(vzdisk({"put", img, vz}), damaged);
	const std::string hidden = "\": FILE NOT FOUND; it may be in directory sector 1, which cannot be read\n";
	expect_failure(vzdisk({"del", img, "F9"}), img + ": \"F9" + hidden);
	expect_failure(vzdisk({"del", img, "NONE"}), img + ": \"NONE" + hidden);
	EXPECT_EQ(contents(img), b);
	expect_success(vzdisk({"del", img, "F0"}));
	d.entry(0)[0] = 1;
	d.use(1, 0, false);
	d.use(1, 1, false);
	d.touch(0, 0);
	bytes want = diskbuild::image(d);
	want[diskbuild::id_at(layout::padded, 0, 3) + 40] ^= 1;
	EXPECT_EQ(contents(img), want);
}

// A name not found names every directory sector that cannot be read, in
// one clause however many they are.
TEST_F(DiskCli, NotFoundNamesEveryUnreadableDirectorySector)
{
	diskbuild::disk d;
	for (unsigned i = 0; i < 120; i++)
		diskbuild::save(d, 'T', "F" + std::to_string(i), 0x7AE9, {1});
	const bytes whole = diskbuild::image(d);
	const struct {
		std::vector<unsigned> lost;
		std::string name, hint;
	} cases[] = {
		{{3}, "F200", "FILE NOT FOUND; it may be in directory sector 3, which cannot be read"},
		{{1, 2}, "F200", "FILE NOT FOUND; it may be in directory sectors 1 and 2, which cannot be read"},
		{{1, 3, 4}, "F200", "FILE NOT FOUND; it may be in directory sectors 1, 3 and 4, which cannot be read"},
		{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, "f0",
		    "FILE NOT FOUND; \"F0\" differs only in case; it may be in directory sectors "
		    "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 and 14, which cannot be read"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.hint);
		bytes b = whole;
		for (unsigned ds : c.lost) {
			unsigned p = 0;
			while (diskbuild::DOS_ORDER[p] != ds)
				p++;
			b[diskbuild::id_at(layout::padded, 0, p) + 40] ^= 1;
		}
		std::string img = file("l.dsk", b);
		result r = vzdisk({"get", img, c.name, "-"});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, img + ": \"" + c.name + "\": " + c.hint + "\n");
	}
}

// check prints every finding, however many: the faults after hundreds of
// notes are there too.
TEST_F(DiskCli, CheckShowsEveryFinding)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "ONE", 0x7AE9, bytes(200, 1));
	diskbuild::save(d, 'T', "TWO", 0x7AE9, bytes(10, 2));
	d.entry(1)[11] = 1;	// into ONE's second sector
	bytes b = diskbuild::image(d);
	for (unsigned t = 10; t < 40; t++)
		for (unsigned p = 0; p < 16; p++)
			b[diskbuild::id_at(layout::padded, t, p)] = 0;
	std::string img = file("n.dsk", b);
	result r = vzdisk({"check", img});
	EXPECT_EQ(r.status, 1);
	// 480 positions without an ID, 480 sectors without one, TWO's sector
	// lost, ONE's bytes after TWO's end, and the shared sector.
	EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 963);
	EXPECT_NE(r.out.find("medium note: track 39 position 15: no sector ID\n"), std::string::npos);
	EXPECT_NE(r.out.find("medium note: track 39 sector 15 (free): no sector carries its ID\n"), std::string::npos);
	EXPECT_NE(r.out.find("chains fault: \"T:TWO\": track 1 sector 1 is also in \"T:ONE\"\n"),
	    std::string::npos) << r.out.substr(r.out.size() - 300);
	EXPECT_EQ(r.out.find("more"), std::string::npos);
}

// A directory full to its last entry: a pattern takes every file, and
// nothing past the last.
TEST_F(DiskCli, PatternOverAFullDirectory)
{
	diskbuild::disk d;
	std::string listing;
	std::vector<std::string> names;
	for (unsigned i = 0; i < 120; i++) {
		std::string name = "F" + std::to_string(i);
		diskbuild::save(d, 'T', name, 0x7AE9, {1});
		listing += cores::list_file(vzbuild::file(name, 0x7AE9, {1})).text;
		names.push_back(name + ".vz");
	}
	std::sort(names.begin(), names.end());
	std::string img = file("f.dsk", diskbuild::image(d));
	expect_success(vzdisk({"list", img, "*"}), listing);
	expect_success(vzdisk({"getall", img, path("all")}));
	EXPECT_EQ(folder(path("all")), names);
	expect_success(vzdisk({"get", img, "F*", path("some")}));
	EXPECT_EQ(folder(path("some")), names);
}

// The DOS's words for a full directory and a full disk, and the refusals
// of a damaged disk.
TEST_F(DiskCli, FullAndDamagedDisks)
{
	diskbuild::disk full_dir;
	for (unsigned i = 0; i < 120; i++)
		diskbuild::save(full_dir, 'T', "F" + std::to_string(i), 0x7AE9, {1});
	diskbuild::disk full_disk;
	diskbuild::save(full_disk, 'B', "BIG", 0x0100, bytes(65000, 1));
	diskbuild::save(full_disk, 'B', "BIG2", 0x0100, bytes(108 * 126 - 3, 2));
	diskbuild::disk marked;
	diskbuild::save(marked, 'T', "A", 0x7AE9, {1});
	marked.use(1, 0, false);
	bytes damaged = diskbuild::image(diskbuild::disk());
	damaged[diskbuild::id_at(layout::padded, 0, 13) + 18 + 5] ^= 1;
	// The bitmap's ID gone: no sector to write it into.
	bytes no_id = diskbuild::image(diskbuild::disk());
	no_id[diskbuild::id_at(layout::padded, 0, 13)] ^= 1;
	// NEW there already: put --replace would erase it, which needs the
	// bitmap too.
	diskbuild::disk there;
	diskbuild::save(there, 'T', "NEW", 0x7AE9, {1});
	bytes there_damaged = diskbuild::image(there);
	there_damaged[diskbuild::id_at(layout::padded, 0, 13) + 18 + 5] ^= 1;

	std::string prog = file("p.vz", vzbuild::file("NEW", 0x7AE9, bytes(300, 7)));
	const struct {
		bytes image;
		std::string message;
		bool replace = false;
	} cases[] = {
		{diskbuild::image(full_dir), "DIRECTORY FULL"},
		{diskbuild::image(full_disk), "DISK FULL: 3 sectors needed, 0 free"},
		{diskbuild::image(marked), "the bitmap marks track 1 sector 0 free while a file holds it; run vzdisk repair first"},
		{damaged, "the bitmap sector (track 0 sector 15) is damaged; not written; vzdisk repair writes it afresh from the files' chains"},
		{no_id, "the bitmap sector (track 0 sector 15) is damaged; not written; its sector cannot be written either"},
		{there_damaged, "the bitmap sector (track 0 sector 15) is damaged; not written; vzdisk repair writes it afresh from the files' chains", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		std::string img = file("x.dsk", c.image);
		ino_t was = inode(img);
		std::vector<std::string> args = {"put", img, prog};
		if (c.replace)
			args.insert(args.begin() + 1, "--replace");
		expect_failure(vzdisk(args), img + ": " + c.message + "\n");
		EXPECT_EQ(contents(img), c.image);
		EXPECT_EQ(inode(img), was);
		EXPECT_EQ(folder(), (std::vector<std::string>{"p.vz", "x.dsk"}));
	}

	// Repaired, the file goes on.
	std::string img = file("x.dsk", diskbuild::image(marked));
	EXPECT_EQ(vzdisk({"check", img}).status, 1);
	expect_success(vzdisk({"repair", img}), img +
	    ": the bitmap rebuilt: 0 sectors freed, 1 marked used\n");
	expect_success(vzdisk({"check", img}));
	expect_success(vzdisk({"put", img, prog}));
	marked.use(1, 0);
	diskbuild::save(marked, 'T', "NEW", 0x7AE9, bytes(300, 7));
	EXPECT_EQ(contents(img), diskbuild::image(marked));
}

// del and ren as ERA and REN, byte for byte; put --replace as ERA then SAVE.
TEST_F(DiskCli, DeleteRenameReplace)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "ONE", 0x7AE9, bytes(200, 1));
	diskbuild::save(d, 'T', "TWO", 0x7AE9, bytes(10, 2));
	std::string img = file("d.dsk", diskbuild::image(d));

	expect_success(vzdisk({"del", img, "ONE"}));
	d.entry(0)[0] = 1;
	d.use(1, 0, false);
	d.use(1, 1, false);
	d.touch(0, 0);
	EXPECT_EQ(contents(img), diskbuild::image(d));
	expect_success(vzdisk({"ren", img, "TWO", "Three"}));
	std::memcpy(d.entry(1) + 2, "Three   ", 8);
	EXPECT_EQ(contents(img), diskbuild::image(d));

	std::string prog = file("p.vz", vzbuild::file("Three", 0x7AE9, bytes(300, 3)));
	expect_success(vzdisk({"put", "--replace", img, prog}));
	d.entry(1)[0] = 1;
	d.use(1, 2, false);
	diskbuild::save(d, 'T', "Three", 0x7AE9, bytes(300, 3));
	EXPECT_EQ(contents(img), diskbuild::image(d));
	EXPECT_EQ(folder(), (std::vector<std::string>{"d.dsk", "p.vz"}));
}

// new: a padded image, or a plain one on request, never over a file.
TEST_F(DiskCli, New)
{
	expect_success(vzdisk({"new", path("a.dsk")}));
	EXPECT_EQ(contents(path("a.dsk")), diskbuild::image(diskbuild::disk()));
	expect_success(vzdisk({"new", "--plain", path("b.dsk")}));
	diskbuild::disk plain;
	plain.form = layout::plain;
	EXPECT_EQ(contents(path("b.dsk")), diskbuild::image(plain));
	expect_success(vzdisk({"dir", path("b.dsk")}), "0 files, 624 sectors free\n");
	file("c.dsk", text("keep"));
	expect_failure(vzdisk({"new", path("c.dsk")}), path("c.dsk") + ": already exists; not overwritten\n");
	EXPECT_EQ(read_file(path("c.dsk")), "keep");
}

// list and unpack give vzlister's and vzunpack's listings; the edit loop
// runs straight on the disk.
TEST_F(DiskCli, ListingsAndTheEditLoop)
{
	std::string img = file("s.dsk", diskbuild::image(sample()));
	bytes vz = vzbuild::file("NUMHUNT", 0x7AE9, body_of(numhunt()));
	expect_success(vzdisk({"list", img, "NUMHUNT"}), cores::list_file(vz).text);
	expect_success(vzdisk({"unpack", img, "NUMHUNT"}), cores::unpack_file(vz).text);

	std::string bas = path("p.bas");
	std::string edited = cores::unpack_file(vz).text;
	edited.replace(edited.find("NUMBER HUNT - FIND"), 11, "NUMBER GAME");
	file("p.bas", text(edited));
	result r = run(VZPACK_PATH, {"vzpack", bas, path("p.vz")});
	ASSERT_EQ(r.status, 0) << r.err;
	expect_success(vzdisk({"put", "--replace", img, path("p.vz")}));
	expect_success(vzdisk({"unpack", img, "NUMHUNT"}), edited);
	expect_success(vzdisk({"check", img}), img +
	    ": directory note: entry 3, \"T{~80}GAMES{~7B}~1\": not a file; shown, not extracted\n");
}

// Files that are no disk image, and the arguments.
TEST_F(DiskCli, NotADiskImage)
{
	std::string vz = file("prog.dsk", numhunt());
	std::string txt = file("notes.dsk", text("hello\n"));
	expect_failure(vzdisk({"dir", vz}), vz + ": a VZ program file, not a disk image: vzdisk put copies it onto one\n");
	expect_failure(vzdisk({"dir", txt}), txt + ": a text file, not a disk image\n");
	expect_failure(vzdisk({"check", path("none.dsk")}),
	    path("none.dsk") + ": No such file or directory\n");
	expect_failure(vzdisk({"dir", file("big.dsk", bytes(200000, 0))}),
	    path("big.dsk") + ": too long for a disk image\n");
	// The commands that take one image stop at it, with the same message
	// and status.
	const std::vector<std::vector<std::string>> one_image = {
		{"repair", txt}, {"get", txt, "A", "-"}, {"getall", txt, path("out")},
		{"put", txt, vz}, {"del", txt, "A"}, {"undel", txt, "A"},
		{"ren", txt, "A", "B"}, {"list", txt, "A"}, {"unpack", txt, "A"},
		{"dis", txt, "A"},
	};
	for (const auto &args : one_image) {
		SCOPED_TRACE(args[0]);
		expect_failure(vzdisk(args), txt + ": a text file, not a disk image\n");
	}
	// Standard input is read, and never written back.
	std::string img = file("s.dsk", diskbuild::image(sample()));
	result r = run(VZDISK_PATH, {"vzdisk", "dir", "-"}, nullptr, img.c_str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.substr(0, 10), "T:NUMHUNT ");
	expect_failure(run(VZDISK_PATH, {"vzdisk", "del", "-", "NUMHUNT"}, nullptr,
	    img.c_str()), "-: an image read from standard input cannot be written back\n");
	EXPECT_EQ(folder(), (std::vector<std::string>{"big.dsk", "notes.dsk",
	    "prog.dsk", "s.dsk"}));

}

// The command line: --help and --version on standard output, and every
// refusal naming what it refuses, the command's own usage where the
// operands are wrong.
TEST_F(DiskCli, CommandLine)
{
	std::string vz = file("prog.dsk", numhunt());
	result r = vzdisk({"--help"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.rfind("Usage: vzdisk dir [-a] [-l] IMAGE...\n"
	    "       vzdisk check IMAGE...\n", 0), 0u) << r.out;
	EXPECT_NE(r.out.find("       vzdisk undel [-t T|B|D] IMAGE NAME\n"),
	    std::string::npos) << r.out;
	expect_success(vzdisk({"get", "--version"}), "vzdisk 1.0.0\n");

	const std::string get_usage =
	    "Usage: vzdisk get [-fnr] IMAGE NAME [FILE | -]\n"
	    "       vzdisk get [-fnr] IMAGE NAME... FOLDER\n";
	const struct {
		std::vector<std::string> args;
		std::string message;
	} refusals[] = {
		{{"dir"}, "Usage: vzdisk dir [-a] [-l] IMAGE...\n"},
		{{"get", vz}, get_usage},
		{{"ren", vz, "A"}, "Usage: vzdisk ren IMAGE OLD NEW\n"},
		{{"ren", vz, "A", "B", "C"}, "Usage: vzdisk ren IMAGE OLD NEW\n"},
		{{"new", "--plain"}, "Usage: vzdisk new [--plain] IMAGE\n"},
		{{"new", path("a.dsk"), path("b.dsk")}, "Usage: vzdisk new [--plain] IMAGE\n"},
		{{"repair", vz, vz}, "Usage: vzdisk repair IMAGE\n"},
		{{"frob", vz}, "vzdisk: frob: unknown command; vzdisk --help lists them\n"},
		{{"-a", "dir", vz}, "vzdisk: -a: the command comes first, then its options; vzdisk --help lists them\n"},
		{{"-x"}, "vzdisk: -x: the command comes first, then its options; vzdisk --help lists them\n"},
		{{"get", "--replace", vz, "A"}, "vzdisk: --replace: does not apply to get\n"},
		{{"dir", "-n", vz}, "vzdisk: -n: does not apply to dir\n"},
		{{"new", "-l", vz}, "vzdisk: -l: does not apply to new\n"},
		{{"get", "-x", vz, "A"}, "vzdisk: -x: unknown option\n"},
		{{"put", "--force", vz, "A"}, "vzdisk: --force: unknown option\n"},
		{{"put", "-N"}, "vzdisk: -N: needs a value\n"},
		{{"undel", "-t", "X", vz, "A"}, "vzdisk: -t X: the type is T, B or D\n"},
		// A long value is shown cut, the message one line still.
		{{"undel", "-t", std::string(70, 'X'), vz, "A"},
		    "vzdisk: -t " + std::string(60, 'X') + ": the type is T, B or D\n"},
		{{"undel", vz, "A", "B"}, "Usage: vzdisk undel [-t T|B|D] IMAGE NAME\n"},
		{{"put", "-N", "A", vz, vz, vz}, "vzdisk: -N: names one file; several are given\n"},
		{{"get", vz, "A", "--replace"}, "vzdisk: --replace: options come before the operands\n"},
		{{"del", vz, "-n"}, "vzdisk: -n: options come before the operands\n"},
		// "--" as a value is a name, not the end of the options.
		{{"put", "-N", "--", vz, "A", "--replace"}, "vzdisk: --replace: options come before the operands\n"},
	};
	for (const auto &c : refusals) {
		SCOPED_TRACE(c.message);
		expect_failure(vzdisk(c.args), c.message);
	}
	r = vzdisk({});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err.rfind("Usage: vzdisk dir ", 0), 0u) << r.err;
	// The usage line names the program as it was invoked, as the other
	// tools' do.
	r = run(VZDISK_PATH, {"./build/vzdisk"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err.rfind("Usage: ./build/vzdisk dir [-a] [-l] IMAGE...", 0), 0u) << r.err;

	// After "--", an operand that begins with '-' is a name.
	diskbuild::disk d;
	diskbuild::save(d, 'T', "-X", 0x7AE9, {1});
	std::string img = file("dash.dsk", diskbuild::image(d));
	r = vzdisk({"get", "--", img, "-X", "-"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(text(r.out), vzbuild::file("-X", 0x7AE9, {1}));
	EXPECT_EQ(folder(), (std::vector<std::string>{"dash.dsk", "prog.dsk"}));
}

// A write that fails, injected into the temporary image: the image stays
// as it was and nothing is left beside it.
TEST_F(DiskCli, FailedWriteLeavesTheImage)
{
	REQUIRE_INJECTION();
	std::string img = file("s.dsk", diskbuild::image(sample()));
	bytes before = contents(img);
	std::string prog = file("p.vz", vzbuild::file("NEW", 0x7AE9, {1, 2}));
	const struct {
		std::string injection, message;
	} cases[] = {
		{"write:error=ENOSPC", img + ": write error: No space left on device\n"},
		{"fsync:error=EIO", img + ": write error: Input/output error\n"},
		{"rename,renameat,renameat2:error=EXDEV", img + ": Invalid cross-device link\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.injection);
		result r = vzdisk_injected(img + ".vzpack0", c.injection, {"put", img, prog});
		expect_failure(r, c.message);
		EXPECT_EQ(contents(img), before);
		EXPECT_EQ(folder(), (std::vector<std::string>{"p.vz", "s.dsk"}));
	}
	// A read fault on the image itself.
	result r = vzdisk_injected(img, "read:error=EIO:when=1", {"dir", img});
	expect_failure(r, img + ": Input/output error\n");
}

// dis writes what vzdis writes of the file get takes, of the file named
// alone: the other programs on the disk are left out.
TEST_F(DiskCli, DisTakesTheNamedFileAlone)
{
	std::string img = file("s.dsk", diskbuild::image(sample()));
	std::string got = path("p.vz");
	expect_success(vzdisk({"get", img, "Poke", got}));
	result direct = run(VZDIS_PATH, {"vzdis", got});
	ASSERT_EQ(direct.status, 0) << direct.err;
	expect_success(vzdisk({"dis", img, "Poke"}), direct.out);
}

// A full device for standard output: the first failed write is reported.
TEST_F(DiskCli, WriteErrorOnStandardOutput)
{
	std::string img = file("s.dsk", diskbuild::image(sample()));
	std::string full = path("full");
	REQUIRE_FULL_DEVICE(full);
	for (const char *cmd : {"dir", "unpack", "dis", "get"}) {
		SCOPED_TRACE(cmd);
		std::vector<std::string> args = {cmd, img};
		if (std::strcmp(cmd, "dir") != 0)
			args.push_back("NUMHUNT");
		if (std::strcmp(cmd, "get") == 0)
			args.push_back("-");
		// The output the user named is "-"; the listing goes to
		// standard output unnamed, as vzunpack's does.
		expect_failure(vzdisk(args, full.c_str()), std::string(
		    std::strcmp(cmd, "get") == 0 ? "-" : "standard output") +
		    ": write error: No space left on device\n");
	}
}

// A sector's data spoiled by hand, its ID left standing: the sum no longer
// matches, as on a disk with a bad spot.
void
spoil(bytes &b, unsigned track, unsigned sector)
{
	unsigned p = 0;
	while (diskbuild::DOS_ORDER[p] != sector)
		p++;
	b[diskbuild::id_at(layout::padded, track, p) + 40] ^= 1;
}

// Twelve files: F0 to F7 in directory sector 0, F8 to F11 in sector 1.
diskbuild::disk
twelve()
{
	diskbuild::disk d;
	for (unsigned i = 0; i < 12; i++)
		diskbuild::save(d, 'T', "F" + std::to_string(i), 0x7AE9, bytes(200, 1));
	return d;
}

// A directory sector that cannot be read hides the files listed there:
// every command that would miss them says so and exits 1, and none offers
// a repair that would free their sectors.
TEST_F(DiskCli, DamagedDirectorySector)
{
	bytes b = diskbuild::image(twelve());
	spoil(b, 0, 1);
	std::string img = file("r.dsk", b);
	const std::string lost = img +
	    ": directory sector 1 (track 0 sector 1) cannot be read: the files listed there are left out\n";

	std::string listing;
	for (unsigned i = 0; i < 8; i++)
		listing += "T:F" + std::to_string(i) + "       7AE9-7BB1    200    2\n";
	result r = vzdisk({"dir", img});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, listing + "8 files, 600 sectors free\n");
	EXPECT_EQ(r.err, lost);

	r = vzdisk({"getall", img, path("out")});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, lost);
	EXPECT_EQ(folder(path("out")).size(), 8u);

	expect_failure(vzdisk({"get", img, "F9", "-"}), img +
	    ": \"F9\": FILE NOT FOUND; it may be in directory sector 1, which cannot be read\n");

	r = vzdisk({"check", img});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.out.find(img + ": directory fault: directory sector 1 cannot be read: the files listed there are not known\n"),
	    std::string::npos) << r.out;
	EXPECT_NE(r.out.find(img + ": bitmap note: 8 sectors marked used belong to no file read; they may be those of the files in the unreadable directory sectors\n"),
	    std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("repair"), std::string::npos) << r.out;

	expect_failure(vzdisk({"repair", img}), img +
	    ": directory sector 1 cannot be read; a bitmap rebuilt without the files listed there would free their sectors, so nothing is written\n");
	EXPECT_EQ(contents(img), b);

	// A pattern erases what it sees and names what it cannot.
	r = vzdisk({"del", img, "F*"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, lost);
	r = vzdisk({"dir", img});
	EXPECT_EQ(r.out, "0 files, 616 sectors free\n");
}

// A bitmap sector whose ID stands but whose data does not match its sum:
// dir says the free count is not known, put refuses, and repair writes it
// afresh from the chains, as the DOS would have written it.
TEST_F(DiskCli, BitmapWithABadSum)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "ONE", 0x7AE9, bytes(300, 1));
	diskbuild::save(d, 'B', "TWO", 0x8000, bytes(10, 2));
	bytes good = diskbuild::image(d);
	bytes b = good;
	spoil(b, 0, 15);
	std::string img = file("b.dsk", b);
	std::string prog = file("p.vz", vzbuild::file("NEW", 0x7AE9, {1}));

	result r = vzdisk({"dir", img});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
	    "2 files, bitmap unreadable\n");
	expect_failure(vzdisk({"put", img, prog}), img +
	    ": the bitmap sector (track 0 sector 15) is damaged; not written; vzdisk repair writes it afresh from the files' chains\n");
	r = vzdisk({"check", img});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.out.find(img + ": bitmap fault: the bitmap cannot be read, so the free sectors are not known; vzdisk repair writes it afresh from the files' chains\n"),
	    std::string::npos) << r.out;

	expect_success(vzdisk({"repair", img}), img +
	    ": the bitmap written afresh from the files' chains: 4 sectors marked used\n");
	EXPECT_EQ(contents(img), good);
	expect_success(vzdisk({"check", img}));
}

// repair says in one line what it did, or that there was nothing to do,
// and exits 1 while a fault it does not mend remains.
TEST_F(DiskCli, RepairSaysWhatItDid)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "LOOP", 0x7AE9, bytes(300, 1));	// track 1, 0-2
	diskbuild::save(d, 'T', "FINE", 0x7AE9, bytes(10, 2));
	diskbuild::disk clean = d;
	d.data[1][2][126] = 1;	// its last sector links back to its first
	d.data[1][2][127] = 0;
	d.use(5, 5);		// a sector no file holds
	d.use(6, 0);
	d.use(1, 3, false);	// FINE's, marked free
	const struct {
		const char *what;
		diskbuild::disk disk;
		int status;
		std::string out, err;
	} cases[] = {
		{"nothing to do", clean, 0, ": the bitmap is right; nothing to do\n", ""},
		{"a loop left", d, 1,
		    ": the bitmap rebuilt: 2 sectors freed, 1 marked used\n",
		    ": 1 fault that repair does not mend remains; vzdisk check lists it\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string img = file("x.dsk", diskbuild::image(c.disk));
		result r = vzdisk({"repair", img});
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, img + c.out);
		EXPECT_EQ(r.err, c.err.empty() ? "" : img + c.err);
	}
}

// Several names and wildcards pick files in directory order, each once;
// a name that picks none is reported after the others are done.
TEST_F(DiskCli, WildcardsAndSeveralNames)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "ALPHA", 0x7AE9, {1});
	diskbuild::save(d, 'T', "ALBUM", 0x7AE9, {2});
	diskbuild::save(d, 'B', "BETA", 0x8000, {3});
	diskbuild::save(d, 'T', "A*B", 0x7AE9, {4});
	diskbuild::save(d, 'T', "A\x01Z", 0x7AE9, {5});
	std::string img = file("w.dsk", diskbuild::image(d));
	std::string out = path("out");
	mkdir(out.c_str(), 0777);

	const struct {
		std::vector<std::string> names;
		std::vector<std::string> got;
		std::string err;
	} cases[] = {
		{{"AL*"}, {"ALBUM.vz", "ALPHA.vz"}, ""},
		{{"?ETA", "ALPHA"}, {"ALPHA.vz", "BETA.vz"}, ""},
		{{"A*B"}, {"A_B.vz"}, ""},
		{{"A*"}, {"ALBUM.vz", "ALPHA.vz", "A_B.vz", "A_Z.vz"}, ""},
		{{"A{~2A}B"}, {"A_B.vz"}, ""},
		{{"A{~01}Z"}, {"A_Z.vz"}, ""},
		{{"*A", "NONE", "Q*"}, {"ALPHA.vz", "BETA.vz"},
		    ": \"NONE\": FILE NOT FOUND\n" + img + ": \"Q*\": no file matches\n"},
		{{"alpha"}, {}, ": \"alpha\": FILE NOT FOUND; \"ALPHA\" differs only in case\n"},
		{{"b*"}, {}, ": \"b*\": no file matches; \"BETA\" differs only in case\n"},
		// A name after a longer pattern is a name still.
		{{"ALBU*", "NONE"}, {"ALBUM.vz"}, ": \"NONE\": FILE NOT FOUND\n"},
		// A pattern of 64 bytes is taken; one of 65 is not.
		{{std::string(63, '*') + "A"}, {"ALPHA.vz", "BETA.vz"}, ""},
		{{std::string(64, '*') + "A"}, {},
		    ": \"" + std::string(64, '*') + "A\": a name or pattern is at most 64 bytes\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.names[0]);
		std::vector<std::string> args = {"get", img};
		args.insert(args.end(), c.names.begin(), c.names.end());
		args.push_back(out);
		result r = vzdisk(args);
		EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
		EXPECT_EQ(r.err, c.err.empty() ? "" : img + c.err);
		EXPECT_EQ(folder(out), c.got);
		for (const std::string &f : folder(out))
			EXPECT_EQ(unlink((out + "/" + f).c_str()), 0);
	}
	EXPECT_EQ(contents(img), diskbuild::image(d));

	// list takes them too, one listing after another; del erases every
	// one it finds in one write and reports the rest.
	result r = vzdisk({"list", img, "AL*"});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.out.find("REM \"ALPHA\""), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("REM \"ALBUM\""), std::string::npos) << r.out;
	r = vzdisk({"del", img, "AL*", "GONE", "BETA"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, img + ": \"GONE\": FILE NOT FOUND\n");
	expect_success(vzdisk({"dir", img}),
	    "T:A*B      7AE9-7AEA      1    1\n"
	    "T:A{~01}Z  7AE9-7AEA      1    1\n"
	    "2 files, 622 sectors free\n");
	// A pattern never goes to one named file; its folder is made.
	std::string one = file("one.vz", text("mine"));
	expect_failure(vzdisk({"get", img, "A*", one}),
	    one + ": Not a directory; several files go into a folder\n");
	expect_success(vzdisk({"get", img, "A*", path("new")}));
	EXPECT_EQ(folder(path("new")), (std::vector<std::string>{"A_B.vz", "A_Z.vz"}));
	expect_failure(vzdisk({"get", img, "A*", "-"}),
	    "-: standard output takes one file; several files go into a folder\n");

	// A name as dir shows it picks that file alone, a '*' in it and all:
	// "A*B" is the file of that name, not also AXB.
	diskbuild::disk e;
	diskbuild::save(e, 'T', "A*B", 0x7AE9, {4});
	diskbuild::save(e, 'T', "AXB", 0x7AE9, {6});
	std::string two = file("two.dsk", diskbuild::image(e));
	r = vzdisk({"get", two, "A*B", "-"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out.size(), VZF_HEADERSIZE + 1);
	expect_success(vzdisk({"del", two, "A*B"}));
	expect_success(vzdisk({"dir", two}),
	    "T:AXB      7AE9-7AEA      1    1\n"
	    "1 file, 623 sectors free\n");
	// Where no file has that name, it is a pattern.
	expect_success(vzdisk({"del", two, "A*B"}));
	expect_success(vzdisk({"dir", two}), "0 files, 624 sectors free\n");
}

// put of several files: each reported on its own, the others saved, all
// in one write of the image.
TEST_F(DiskCli, SeveralPutsWithOneFailing)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "OLD", 0x7AE9, {9});
	std::string img = file("p.dsk", diskbuild::image(d));
	std::string a = file("a.vz", vzbuild::file("AAA", 0x7AE9, {1, 2}));
	std::string old = file("old.vz", vzbuild::file("OLD", 0x7AE9, {3}));
	std::string text_file = file("t.vz", text("10 PRINT \"HELLO THERE, A TEXT\"\n"));
	std::string c = file("c.vz", vzbuild::file("CCC", 0x8000, {4}));
	c[0] = c[0];
	bytes code = vzbuild::header("CCC", 0x8000, 0xF1);
	code.push_back(4);
	file("c.vz", code);

	result r = vzdisk({"put", img, a, old, text_file, path("none.vz"), c});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, img + ": \"OLD\": FILE ALREADY EXISTS; put --replace replaces it\n" +
	    text_file + ": a text file, not a VZ program file: vzpack packs a listing\n" + path("none.vz") + ": No such file or directory\n");
	diskbuild::save(d, 'T', "AAA", 0x7AE9, {1, 2});
	diskbuild::save(d, 'B', "CCC", 0x8000, {4});
	EXPECT_EQ(contents(img), diskbuild::image(d));
}

// dir -l: one tab-separated line per entry, no summary; -a adds the
// deleted entries, in directory order.
TEST_F(DiskCli, DirLinesAndDeleted)
{
	diskbuild::disk d = sample();
	diskbuild::save(d, 'T', "GONE", 0x7AE9, bytes(130, 5));	// track 1, 9-10
	d.entry(4)[0] = 1;
	d.use(1, 9, false);
	d.use(1, 10, false);
	diskbuild::save(d, 'B', "A\tB", 0x9000, {1});
	std::string img = file("l.dsk", diskbuild::image(d));
	const std::string live =
	    "T\tNUMHUNT\t7AE9\t7D55\t620\t5\t1\t0\tlive\n"
	    "B\tPoke\t7000\t7006\t6\t1\t1\t5\tlive\n"
	    "D\tSCORES\t0000\t00C8\t200\t2\t1\t6\tlive\n"
	    "T\tGAMES{~7B}~1\t0000\t0001\t1\t1\t1\t8\todd\n";
	// The new file took the first free entry and sector: GONE's.
	expect_success(vzdisk({"dir", "-l", img}), live +
	    "B\tA{~09}B\t9000\t9001\t1\t1\t1\t9\tlive\n");

	diskbuild::disk e = sample();
	diskbuild::save(e, 'T', "GONE", 0x7AE9, bytes(130, 5));
	e.entry(4)[0] = 1;
	e.use(1, 9, false);
	e.use(1, 10, false);
	img = file("e.dsk", diskbuild::image(e));
	expect_success(vzdisk({"dir", "-a", "-l", img}), live +
	    "{~01}\tGONE\t7AE9\t7B6B\t130\t2\t1\t9\tdeleted\n");
	expect_success(vzdisk({"dir", "-la", img}), live +
	    "{~01}\tGONE\t7AE9\t7B6B\t130\t2\t1\t9\tdeleted\n");
	result r = vzdisk({"dir", "-a", img});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.out.find("{~01}:GONE         7AE9-7B6B    130    2 deleted\n4 files, 615 sectors free\n"),
	    std::string::npos) << r.out;
	// A deleted entry's "{~01}" is wider than a plain label: the column
	// widens for it, and for it only with -a.
	diskbuild::disk g;
	diskbuild::save(g, 'T', "HELLO", 0x7AE9, bytes(20, 5));
	diskbuild::save(g, 'T', "GONE", 0x7AE9, bytes(20, 5));
	g.entry(1)[0] = 1;
	g.use(1, 1, false);
	std::string gone = file("g.dsk", diskbuild::image(g));
	expect_success(vzdisk({"dir", "-a", gone}),
	    "T:HELLO    7AE9-7AFD     20    1\n"
	    "{~01}:GONE 7AE9-7AFD     20    1 deleted\n"
	    "1 file, 623 sectors free\n");
	expect_success(vzdisk({"dir", gone}),
	    "T:HELLO    7AE9-7AFD     20    1\n"
	    "1 file, 623 sectors free\n");
	diskbuild::disk h;
	diskbuild::save(h, 'T', "HELLO", 0x7AE9, bytes(20, 5));
	diskbuild::save(h, 'T', "GONE", 0x7AE9, bytes(20, 5));
	diskbuild::save(h, 'B', "A\tLONG", 0x7AE9, bytes(20, 5));
	h.entry(1)[0] = 1;
	h.entry(2)[0] = 1;
	h.use(1, 1, false);
	h.use(1, 2, false);
	gone = file("h.dsk", diskbuild::image(h));
	expect_success(vzdisk({"dir", "-a", gone}),
	    "T:HELLO          7AE9-7AFD     20    1\n"
	    "{~01}:GONE       7AE9-7AFD     20    1 deleted\n"
	    "{~01}:A{~09}LONG 7AE9-7AFD     20    1 deleted\n"
	    "1 file, 623 sectors free\n");

	// Several images: in lines, each line after its image's path.
	r = vzdisk({"dir", "-l", img, img});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.rfind(img + "\tT\tNUMHUNT\t", 0), 0u) << r.out;
	EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8);
	r = vzdisk({"dir", img, path("none.dsk"), img});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, path("none.dsk") + ": No such file or directory\n");
	EXPECT_EQ(r.out.rfind(img + ":\nT:NUMHUNT ", 0), 0u) << r.out;
	EXPECT_NE(r.out.find("\n\n" + img + ":\nT:NUMHUNT "), std::string::npos) << r.out;
	// A path too long to open is shown whole, its line ended.
	std::string too_long = path(std::string(5000, 'x'));
	r = vzdisk({"dir", img, too_long});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, too_long + ": File name too long\n");
	EXPECT_EQ(r.out.substr(r.out.find("\n\n")), "\n\n" + too_long + ":\n");
}

// undel brings back what del took, byte for byte, when nothing has used
// its sectors since; otherwise it refuses, saying why.
TEST_F(DiskCli, Undelete)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "PROG", 0x7AE9, bytes(300, 1));	// track 1, 0-2
	diskbuild::save(d, 'B', "CODE", 0x8000, bytes(10, 2));	// track 1, 3
	diskbuild::save(d, 'D', "DATA", 0, bytes(10, 3));		// track 1, 4
	bytes whole = diskbuild::image(d);
	std::string img = file("u.dsk", whole);

	expect_success(vzdisk({"del", img, "PROG", "CODE", "DATA"}));
	expect_success(vzdisk({"undel", img, "PROG"}), img + ": \"PROG\" restored as T, 3 sectors\n");
	expect_success(vzdisk({"undel", img, "CODE"}), img + ": \"CODE\" restored as B, 1 sector\n");
	expect_success(vzdisk({"undel", "-t", "D", img, "DATA"}), img + ": \"DATA\" restored as D, 1 sector\n");
	EXPECT_EQ(contents(img), whole);

	// Refusals, each leaving the image as it was: PROG deleted and its
	// first sector marked used again, CODE deleted and its sector spoilt.
	d.entry(0)[0] = 1;
	d.use(1, 1, false);
	d.use(1, 2, false);
	d.entry(1)[0] = 1;
	d.use(1, 3, false);
	bytes b = diskbuild::image(d);
	spoil(b, 1, 3);
	file("u.dsk", b);
	const struct {
		std::string name, message;
	} refusals[] = {
		{"PROG", "\"PROG\": track 1 sector 0 of its chain is in use again; not restored"},
		{"CODE", "\"CODE\": its chain cannot be followed at track 1 sector 3; not restored"},
		{"DATA", "\"DATA\": no deleted file of that name"},
		{"NONE", "\"NONE\": no deleted file of that name"},
	};
	for (const auto &c : refusals) {
		SCOPED_TRACE(c.name);
		expect_failure(vzdisk({"undel", img, c.name}), img + ": " + c.message + "\n");
		EXPECT_EQ(contents(img), b);
	}
	// A deleted file whose name is live again.
	expect_success(vzdisk({"ren", img, "DATA", "CODE"}));
	expect_failure(vzdisk({"undel", img, "CODE"}), img + ": \"CODE\": FILE ALREADY EXISTS\n");
	// A chain shorter than its length.
	diskbuild::disk s;
	diskbuild::save(s, 'T', "SHORT", 0x7AE9, bytes(300, 1));
	s.data[1][1][126] = 0;	// ends after two of its three sectors
	s.data[1][1][127] = 0;
	s.entry(0)[0] = 1;
	for (unsigned i = 0; i < 3; i++)
		s.use(1, i, false);
	img = file("s.dsk", diskbuild::image(s));
	expect_failure(vzdisk({"undel", img, "SHORT"}), img +
	    ": \"SHORT\": its chain holds 2 sectors, its length needs 3; not restored\n");

	// A chain that goes on to sector 0 of the next track: only 00 00
	// ends it.
	diskbuild::disk l;
	diskbuild::save(l, 'T', "LONG", 0x7AE9, bytes(20 * 126, 4));	// track 1, track 2 0-3
	bytes long_whole = diskbuild::image(l);
	img = file("l.dsk", long_whole);
	expect_success(vzdisk({"del", img, "LONG"}));
	expect_success(vzdisk({"undel", img, "LONG"}), img + ": \"LONG\" restored as T, 20 sectors\n");
	EXPECT_EQ(contents(img), long_whole);
}

// get -f: what can be read of a damaged file, the bytes of the sector that
// cannot be read and all after it as zeros, named on standard error; -r:
// a data file's bytes as they stand.
TEST_F(DiskCli, SalvageAndRawBytes)
{
	bytes prog(5 * 126);
	for (std::size_t i = 0; i < prog.size(); i++)
		prog[i] = static_cast<unsigned char>(i % 251 + 1);
	diskbuild::disk d;
	diskbuild::save(d, 'T', "HURT", 0x7AE9, prog);	// track 1, 0-4
	bytes data(200);
	for (std::size_t i = 0; i < data.size(); i++)
		data[i] = static_cast<unsigned char>('A' + i % 26);
	diskbuild::save(d, 'D', "DATA", 0, data);		// track 1, 5-6
	bytes b = diskbuild::image(d);
	spoil(b, 1, 2);
	std::string img = file("h.dsk", b);

	result r = vzdisk({"get", "-f", img, "HURT", "-"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, img + ": \"T:HURT\": track 1 sector 2 cannot be read: bytes 252 to 629 written as zeros\n");
	bytes want = prog;
	std::fill(want.begin() + 252, want.end(), 0);
	EXPECT_EQ(text(r.out), vzbuild::file("HURT", 0x7AE9, want));

	// The bytes of a data file, its chain's 126 a sector, padding and all.
	r = vzdisk({"get", "-r", img, "DATA", "-"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	bytes raw = data;
	raw.resize(2 * 126, 0);
	EXPECT_EQ(text(r.out), raw);
	ASSERT_EQ(chdir(dir.c_str()), 0);
	expect_success(vzdisk({"get", "-r", img, "DATA"}));
	ASSERT_EQ(chdir("/"), 0);
	EXPECT_EQ(contents(path("DATA.bin")), raw);
	EXPECT_EQ(contents(img), b);
}

// get -f on each way a chain can stop short: what was read, then zeros to
// a program's length, and where and why on standard error; a data file's
// bytes end where its chain stops, but for a sector that cannot be read,
// whose 126 bytes are zeros. Without -f, each is refused.
TEST_F(DiskCli, SalvageSaysWhereTheChainStops)
{
	bytes prog(5 * 126);
	for (std::size_t i = 0; i < prog.size(); i++)
		prog[i] = static_cast<unsigned char>(i % 251 + 1);
	bytes data(200);
	for (std::size_t i = 0; i < data.size(); i++)
		data[i] = static_cast<unsigned char>('A' + i % 26);
	const struct {
		const char *name;
		void (*plant)(diskbuild::disk &);
		bool spoil_last;	// DATA's second sector cannot be read
		std::size_t at, len;
		std::string message;
	} cases[] = {
		{"HURT", [](diskbuild::disk &d) { d.data[1][2][126] = 1; d.data[1][2][127] = 1; },
		    false, 378, 630, "\"T:HURT\": track 1 sector 1 is a link back into its chain: bytes 378 to 629 written as zeros"},
		{"HURT", [](diskbuild::disk &d) { d.data[1][2][126] = 40; d.data[1][2][127] = 3; },
		    false, 378, 630, "\"T:HURT\": track 40 sector 3 is a link outside the data tracks: bytes 378 to 629 written as zeros"},
		{"HURT", [](diskbuild::disk &d) { d.data[1][2][126] = 0; d.data[1][2][127] = 0; },
		    false, 378, 630, "\"T:HURT\": its chain ends early: bytes 378 to 629 written as zeros"},
		{"DATA", [](diskbuild::disk &d) { d.data[1][6][126] = 1; d.data[1][6][127] = 5; },
		    false, 252, 252, "\"D:DATA\": track 1 sector 5 is a link back into its chain: its bytes end there"},
		{"DATA", [](diskbuild::disk &d) { d.data[1][5][126] = 0; d.data[1][5][127] = 16; },
		    false, 126, 126, "\"D:DATA\": track 0 sector 16 is a link outside the data tracks: its bytes end there"},
		{"DATA", [](diskbuild::disk &) {},
		    true, 126, 252, "\"D:DATA\": track 1 sector 6 cannot be read: bytes 126 to 251 written as zeros"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		diskbuild::disk d;
		diskbuild::save(d, 'T', "HURT", 0x7AE9, prog);	// track 1, 0-4
		diskbuild::save(d, 'D', "DATA", 0, data);	// track 1, 5-6
		c.plant(d);
		bytes b = diskbuild::image(d);
		if (c.spoil_last)
			spoil(b, 1, 6);
		std::string img = file("c.dsk", b);
		bool program = std::strcmp(c.name, "HURT") == 0;
		// DATA's two sectors hold its 200 bytes, then zeros.
		bytes want = program ? prog : data;
		want.resize(c.len, 0);
		std::fill(want.begin() + static_cast<long>(c.at), want.end(), 0);
		result r = vzdisk({"get", "-f", "-r", img, c.name, "-"});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, img + ": " + c.message + "\n");
		EXPECT_EQ(text(r.out), want);
		expect_failure(vzdisk({"get", "-r", img, c.name, "-"}), img + ": \"" +
		    (program ? "T:HURT" : "D:DATA") +
		    "\": damaged, its chain cannot be read to its end; get -f writes what can be read\n");
	}
}

// A name that picks nothing says what may have been meant: a live file
// whose name differs only in case, or else a deleted file of that name.
TEST_F(DiskCli, NotFoundSaysWhatItCan)
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "LIVE", 0x7AE9, {1});
	diskbuild::save(d, 'T', "GONE", 0x7AE9, {2});
	diskbuild::save(d, 'T', "OLD", 0x7AE9, {3});
	diskbuild::save(d, 'T', "old", 0x7AE9, {4});
	diskbuild::save(d, 'T', "AZ", 0x7AE9, {5});
	for (unsigned e : {1u, 2u}) {
		d.entry(e)[0] = 1;
		d.use(1, e, false);
	}
	std::string img = file("n.dsk", diskbuild::image(d));
	std::string empty = file("e.dsk", diskbuild::image(diskbuild::disk()));
	const std::string deleted = "; a deleted file has that name: vzdisk undel brings it back";
	const struct {
		std::string image, name, message;
	} cases[] = {
		{img, "GONE", "\"GONE\": FILE NOT FOUND" + deleted},
		{img, "G*", "\"G*\": no file matches" + deleted},
		{img, "gone", "\"gone\": FILE NOT FOUND"},
		{img, "live", "\"live\": FILE NOT FOUND; \"LIVE\" differs only in case"},
		{img, "OLD", "\"OLD\": FILE NOT FOUND; \"old\" differs only in case"},
		// 'z', the last letter, folds as 'a' does.
		{img, "az", "\"az\": FILE NOT FOUND; \"AZ\" differs only in case"},
		{empty, "*", "\"*\": no file matches"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		expect_failure(vzdisk({"del", c.image, c.name}), c.image + ": " +
		    c.message + "\n");
	}
	EXPECT_EQ(contents(img), diskbuild::image(d));
}

// getall makes its folder; batch output never overwrites, get replaces
// its one named output unless -n.
TEST_F(DiskCli, OverwriteRules)
{
	std::string img = file("s.dsk", diskbuild::image(sample()));
	std::string out = path("made");
	result r = vzdisk({"getall", img, out});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(folder(out), (std::vector<std::string>{"NUMHUNT.vz", "Poke.vz"}));

	std::string mine = file("mine.vz", text("mine"));
	expect_failure(vzdisk({"get", "-n", img, "Poke", mine}), mine + ": already exists; not overwritten\n");
	EXPECT_EQ(read_file(mine), "mine");
	expect_success(vzdisk({"get", img, "Poke", mine}));
	EXPECT_EQ(contents(mine).size(), VZF_HEADERSIZE + CODE.size());
	file("made/Poke.vz", text("mine"));
	r = vzdisk({"get", img, "P*", out});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, out + "/Poke.vz: already exists; not overwritten\n");
	EXPECT_EQ(read_file(out + "/Poke.vz"), "mine");

	// A trailing slash names a folder, made if need be, and the files in
	// it are named with one slash.
	std::string slashed = path("slashed") + "/";
	expect_success(vzdisk({"get", img, "Poke", slashed}));
	EXPECT_EQ(folder(path("slashed")), std::vector<std::string>{"Poke.vz"});
	expect_failure(vzdisk({"get", "-n", img, "Poke", slashed}),
	    slashed + "Poke.vz: already exists; not overwritten\n");

	// Into the current folder, by default, a file is named as it stands,
	// not as "./Poke.vz".
	for (const char *line : {" get -n s.dsk Poke", " getall s.dsk"}) {
		SCOPED_TRACE(line);
		file("Poke.vz", text("mine"));
		r = run_host("/bin/sh", {"sh", "-c", "cd '" + path("") + "' && " +
		    shell_word(VZDISK_PATH) + line});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err.rfind("Poke.vz: already exists; not overwritten\n", 0),
		    0u) << r.err;
		EXPECT_EQ(read_file(path("Poke.vz")), "mine");
	}
}

// Bytes after the last track are noted, one byte as one. Where the last
// sector was written again, its sum's high byte spills one past the track
// and is its own, not one of them.
TEST_F(DiskCli, BytesAfterTheLastTrack)
{
	const struct {
		bool spill;
		std::size_t n;
		const char *note;
	} cases[] = {
		{false, 5, "5 bytes after the last track belong to no sector; nothing reads them"},
		{false, 1, "1 byte after the last track belongs to no sector; nothing reads it"},
		{true, 5, "5 bytes after the last track belong to no sector; nothing reads them"},
		{true, 1, "1 byte after the last track belongs to no sector; nothing reads it"},
		{true, 0, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.spill << " " << c.n);
		diskbuild::disk d;
		if (c.spill)
			d.touch(39, diskbuild::DOS_ORDER[15]);
		bytes b = diskbuild::image(d);
		b.insert(b.end(), c.n, 0xE5);
		std::string img = file("t.dsk", b);
		expect_success(vzdisk({"check", img}), c.note == nullptr ? "" :
		    img + ": medium note: " + c.note + "\n");
	}
}

// A file of a neighbour's kind is named, with the tool that reads it; an
// output is never the image read.
TEST_F(DiskCli, NeighbourKindsAndTheImageItself)
{
	bytes wav = text("RIFF");
	wav.insert(wav.end(), {36, 0, 0, 0});
	bytes rest = text("WAVEfmt ");
	wav.insert(wav.end(), rest.begin(), rest.end());
	wav.resize(44, 0);
	std::string w = file("song.dsk", wav);
	expect_failure(vzdisk({"dir", w}), w + ": a WAV file, not a disk image: vztape reads it\n");
	// A WAV of real length is longer than any image: named all the same.
	wav.resize(200000, 0);
	std::string tape = file("tape.wav", wav);
	expect_failure(vzdisk({"dir", tape}), tape + ": a WAV file, not a disk image: vztape reads it\n");
	expect_failure(vzdisk({"check", path("")}), path("") + ": Is a directory\n");

	diskbuild::disk d;
	diskbuild::save(d, 'T', "HELLO", 0x7AE9, {1, 2, 3});
	bytes b = diskbuild::image(d);
	std::string img = file("d.dsk", b);
	expect_failure(vzdisk({"get", img, "HELLO", img}), img + ": is also an input; not written\n");
	expect_failure(vzdisk({"get", "-n", img, "HELLO", img}), img + ": is also an input; not written\n");
	EXPECT_EQ(contents(img), b);
	// Standard input for an image that is only read.
	result r = run(VZDISK_PATH, {"vzdisk", "get", "-", "HELLO", "-"}, nullptr, img.c_str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(text(r.out), vzbuild::file("HELLO", 0x7AE9, {1, 2, 3}));
	r = run(VZDISK_PATH, {"vzdisk", "check", "-"}, nullptr, img.c_str());
	expect_success(r);
	// And for a program file put on the disk.
	std::string vz = file("p.vz", vzbuild::file("PIPED", 0x7AE9, {4}));
	expect_success(run(VZDISK_PATH, {"vzdisk", "put", img, "-"}, nullptr, vz.c_str()));
	diskbuild::save(d, 'T', "PIPED", 0x7AE9, {4});
	EXPECT_EQ(contents(img), diskbuild::image(d));
	EXPECT_EQ(unlink(vz.c_str()), 0);
	EXPECT_EQ(folder(), (std::vector<std::string>{"d.dsk", "song.dsk", "tape.wav"}));
}

} // namespace
