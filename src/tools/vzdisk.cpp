// vzdisk: lists, checks, extracts and edits VZ DOS floppy disk images, and
// writes them as the DOS itself would.
//
// Each command reads the image whole and, where it writes, builds the new
// image in memory before the file is touched; the file is then replaced
// whole, so a refusal or a failure leaves it byte for byte as it was. Each
// failure is a single line on standard error and exit status 1.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "io/fatal.h"
#include "io/loadfile.h"
#include "io/outblock.h"
#include "io/safename.h"
#include "io/savefile.h"
#include "media/disk.h"
#include "media/identify.h"
#include "program/listing.h"
#include "program/unpacking.h"
#include "program/vzfile.h"

namespace {

// The commands after the program's name, as it was invoked.
constexpr char USAGE[] =
    "Usage: %s dir|check|repair IMAGE | get IMAGE NAME [VZFILE] | "
    "getall IMAGE [FOLDER] | put [--replace] IMAGE VZFILE [NAME] | "
    "del IMAGE NAME | ren IMAGE OLD NEW | new [--plain] IMAGE | "
    "list|unpack IMAGE NAME\n";
constexpr char VZ_SUFFIX[] = ".vz";
constexpr std::size_t PATHMAX = 4096;
constexpr std::size_t LINEMAX = 160;
// A body as a VZ program file can hold one, and a byte more to see a
// longer one.
constexpr std::size_t BODYMAX = ADDRESS_END;

const char *progname = "vzdisk";
disk_image img;
disk_fs fs;
disk_findings found;
const char *image_path;
unsigned char body[BODYMAX + 1];
unsigned char file[VZF_HEADERSIZE + BODYMAX];

[[noreturn]] void
usage()
{
	fail(USAGE, progname);
}

// A name as the DOS shows it: its bytes without trailing blanks, with the
// exact listing's escapes.
struct shown {
	char text[LABEL_MAX];
};

shown
show(const unsigned char name[NAME_SIZE])
{
	shown s{};
	std::size_t n = NAME_SIZE;

	while (n > 0 && name[n - 1] == NAME_PAD)
		n--;
	*put_escaped(s.text, name, n) = '\0';
	return s;
}

void
open_image(const char *path)
{
	image_path = path;
	long n = load_bytes(path, img.bytes, DISK_IMAGEMAX + 1);
	img.size = static_cast<std::size_t>(n);
	switch (disk_open(img, found)) {
	case disk_open_result::too_long:
		fail("%s: too long for a disk image\n", path);
	case disk_open_result::program_file:
		fail("%s: a VZ program file, not a disk image\n", path);
	case disk_open_result::not_image:
		fail("%s: not a disk image\n", path);
	case disk_open_result::ok:
		break;
	}
	disk_scan(img, fs, found);
}

void
save_image()
{
	// The image was read to be changed: it is the one input that may be
	// written over.
	save_result r = save_file(image_path, img.bytes, img.size,
	    save_mode::update);

	if (r.fault != save_fault::none)
		save_fail(image_path, r);
}

// A name given on the command line, as the DOS takes it.
void
take_name(const char *text, unsigned char name[NAME_SIZE], bool note_cut)
{
	bool cut;

	if (!disk_name(text, name, cut))
		fail("%s: \"%s\": a name is 1 to 8 bytes, without '\"'\n",
		    image_path, text);
	if (cut && note_cut)
		std::fprintf(stderr, "%s: name cut to 8 bytes: \"%s\"\n",
		    image_path, show(name).text);
}

[[noreturn]] void
fail_write(const write_result &r, const unsigned char name[NAME_SIZE])
{
	const char *p = image_path;

	switch (r.refusal) {
	case write_refusal::exists:
		fail("%s: \"%s\": FILE ALREADY EXISTS\n", p, show(name).text);
	case write_refusal::not_found:
		fail("%s: \"%s\": FILE NOT FOUND\n", p, show(name).text);
	case write_refusal::directory_full:
		fail("%s: DIRECTORY FULL\n", p);
	case write_refusal::disk_full:
		fail("%s: DISK FULL: %u sectors needed, %u free\n", p, r.needed,
		    r.free);
	case write_refusal::damaged_sector:
		fail("%s: track %u sector %u is damaged; not written\n", p,
		    r.track, r.sector);
	case write_refusal::directory_damaged:
		fail("%s: directory sector %u (track 0) is damaged; not written\n",
		    p, r.sector);
	case write_refusal::bitmap_damaged:
		fail("%s: the bitmap sector (track 0 sector 15) is damaged; not written\n",
		    p);
	case write_refusal::live_marked_free:
		fail("%s: the bitmap marks track %u sector %u free while a file holds it; run vzdisk repair first\n",
		    p, r.track, r.sector);
	case write_refusal::past_ffff:
		fail("%s: body runs past FFFF\n", p);
	case write_refusal::label_address:
		fail("%s: \"%s\": a load address of 0000 would make it a disk label; not written\n",
		    p, show(name).text);
	case write_refusal::inverse_name:
		fail("%s: \"%s\": a name byte of 80 or above would make it a disk label; not written\n",
		    p, show(name).text);
	case write_refusal::nothing_to_do:
	case write_refusal::none:
		break;
	}
	fail("%s: not written\n", p);
}

// Standard output unbuffered: the text and files go out in the block
// writer's blocks, and the first failed write is the one shown. A program
// file, and the exact listing, whose lines end in LF on every system as
// vzpack and every editor take them, go out in binary mode; the directory,
// the findings and vzlister's listing end their lines as the system does.
void
unbuffered_stdout(bool binary)
{
#ifdef _WIN32
	if (binary)
		_setmode(_fileno(stdout), _O_BINARY);
#else
	(void)binary;
#endif
	std::setvbuf(stdout, nullptr, _IONBF, 0);
}

char *
begin_output(bool binary = false)
{
	unbuffered_stdout(binary);
	return out_begin(stdout);
}

void
end_output(const char *o)
{
	int error = out_finish(o);

	if (error != 0)
		fail("write error: %s\n", std::strerror(error));
}

char *
put_text(char *o, const char *text, std::size_t n)
{
	o = out_reserve(o, n);
	std::memcpy(o, text, n);
	return o + n;
}

void
list_directory()
{
	char *o = begin_output();
	char line[LINEMAX];

	for (unsigned i = 0; i < fs.nfiles; i++) {
		const disk_file &f = fs.files[i];
		char label[LABEL_MAX];
		*put_entry_label(label, f) = '\0';
		int n = std::snprintf(line, sizeof line, "%-10s %04X-%04X %6u %4u\n",
		    label, file_start(f), file_end(f), file_length(f), f.sectors);
		o = put_text(o, line, static_cast<std::size_t>(n));
	}
	int n = std::snprintf(line, sizeof line, "%u files, %u sectors free\n",
	    fs.nfiles, fs.free_sectors);
	end_output(put_text(o, line, static_cast<std::size_t>(n)));
}

// Every finding, by kind: the medium, the directory, the chains, the
// bitmap. True when one of them is a fault.
bool
report_findings()
{
	const finding_kind kinds[] = {finding_kind::medium,
	    finding_kind::directory, finding_kind::chains, finding_kind::bitmap};
	char *o = begin_output();
	char line[LINEMAX + FINDING_TEXTMAX];

	for (finding_kind kind : kinds) {
		for (unsigned i = 0; i < found.count; i++) {
			const finding &f = found.list[i];
			if (f.kind != kind)
				continue;
			int n = std::snprintf(line, sizeof line, "%s %s: %s\n",
			    finding_kind_name(f.kind),
			    f.severity == finding_severity::fault ? "fault" : "note",
			    f.text);
			o = put_text(o, line, static_cast<std::size_t>(n));
		}
	}
	if (found.dropped > 0) {
		int n = std::snprintf(line, sizeof line, "and %u findings more\n",
		    found.dropped);
		o = put_text(o, line, static_cast<std::size_t>(n));
	}
	end_output(o);
	return found.faults > 0;
}

// The file of that name, taken off the disk as a VZ program file into
// file; returns its size.
std::size_t
take_file(const disk_file &f)
{
	unsigned len;
	char label[LABEL_MAX];

	*put_entry_label(label, f) = '\0';
	switch (disk_take(img, f, body, len)) {
	case take_refusal::not_program:
		fail("%s: \"%s\": %s\n", image_path, label,
		    f.kind == entry_kind::data ? "a data file, not a program" :
		    "not a file entry");
	case take_refusal::empty:
		fail("%s: \"%s\": no bytes between its start and end address\n",
		    image_path, label);
	case take_refusal::damaged:
		fail("%s: \"%s\": damaged, its chain cannot be read to its end\n",
		    image_path, label);
	case take_refusal::none:
		break;
	}
	vzfile vzf = disk_vzfile(f);
	vzfile_to_bytes(vzf, file);
	std::memcpy(file + VZF_HEADERSIZE, body, len);
	return VZF_HEADERSIZE + len;
}

const disk_file &
find_file(const char *text, unsigned char name[NAME_SIZE])
{
	take_name(text, name, false);
	const disk_file *f = disk_find(fs, name);
	if (f == nullptr)
		fail("%s: \"%s\": FILE NOT FOUND\n", image_path, show(name).text);
	return *f;
}

void
write_vzfile(const char *path, std::size_t n, save_mode mode)
{
	if (std::strcmp(path, "-") == 0) {
		end_output(put_text(begin_output(true),
		    reinterpret_cast<const char *>(file), n));
		return;
	}
	save_result r = save_file(path, file, n, mode);
	if (r.fault != save_fault::none)
		save_fail(path, r);
}

// NAME.vz, the stored name made safe as a file name.
void
default_file_name(const disk_file &f, char *out)
{
	std::size_t n = NAME_SIZE;

	while (n > 0 && f.raw[ENTRY_NAME + n - 1] == NAME_PAD)
		n--;
	std::size_t len = safe_name(f.raw + ENTRY_NAME, n, out);
	std::memcpy(out + len, VZ_SUFFIX, sizeof VZ_SUFFIX);
}

void
get_file(const char *text, const char *to)
{
	unsigned char name[NAME_SIZE];
	const disk_file &f = find_file(text, name);
	std::size_t n = take_file(f);
	char path[safe_name_max(NAME_SIZE) + sizeof VZ_SUFFIX];

	if (to == nullptr) {
		default_file_name(f, path);
		to = path;
	}
	write_vzfile(to, n, save_mode::replace);
}

// The file names getall gives the disk's programs: each the stored name
// made safe, numbered where two would be the same file.
constexpr std::size_t OUTNAMEMAX = safe_name_max(NAME_SIZE) + 16 +
    sizeof VZ_SUFFIX;
char outnames[DIR_ENTRIES][OUTNAMEMAX];

bool
taken(unsigned upto, const char *name)
{
	for (unsigned j = 0; j < upto; j++)
		if (same_file_name(outnames[j], name))
			return true;
	return false;
}

void
name_outputs()
{
	for (unsigned i = 0; i < fs.nfiles; i++) {
		const disk_file &f = fs.files[i];
		char *out = outnames[i];
		if (f.kind != entry_kind::basic && f.kind != entry_kind::binary) {
			out[0] = '\0';
			continue;
		}
		default_file_name(f, out);
		// NAME-2.vz, NAME-3.vz, ...: at most DIR_ENTRIES of them.
		char *stemend = std::strrchr(out, '.');
		for (unsigned k = 2; taken(i, out); k++) {
			char *o = stemend;
			*o++ = '-';
			o = put_decimal(o, k);
			std::memcpy(o, VZ_SUFFIX, sizeof VZ_SUFFIX);
		}
	}
}

void
check_folder(const char *folder)
{
	struct stat st {};

	if (stat(folder, &st) != 0)
		fail("%s: %s\n", folder, std::strerror(errno));
	if ((st.st_mode & S_IFMT) != S_IFDIR)
		fail("%s: %s\n", folder, std::strerror(ENOTDIR));
}

// Every program, each written whole into a new file; nothing is written
// over a file already there. True when every one was written.
bool
get_all(const char *folder)
{
	bool all = true;
	char path[PATHMAX];
	unsigned len;

	check_folder(folder);
	name_outputs();
	for (unsigned i = 0; i < fs.nfiles; i++) {
		const disk_file &f = fs.files[i];
		char label[LABEL_MAX];
		*put_entry_label(label, f) = '\0';
		switch (disk_take(img, f, body, len)) {
		case take_refusal::not_program:
			std::fprintf(stderr, "%s: \"%s\": %s, not written\n",
			    image_path, label, f.kind == entry_kind::data ?
			    "a data file" : "not a file entry");
			continue;
		case take_refusal::empty:
		case take_refusal::damaged:
			std::fprintf(stderr, "%s: \"%s\": damaged, not written\n",
			    image_path, label);
			all = false;
			continue;
		case take_refusal::none:
			break;
		}
		vzfile_to_bytes(disk_vzfile(f), file);
		std::memcpy(file + VZF_HEADERSIZE, body, len);
		if (std::snprintf(path, sizeof path, "%s/%s", folder,
		    outnames[i]) >= static_cast<int>(sizeof path)) {
			std::fprintf(stderr, "%s/%s: %s\n", folder, outnames[i],
			    std::strerror(ENAMETOOLONG));
			all = false;
			continue;
		}
		save_result r = save_file(path, file, VZF_HEADERSIZE + len,
		    save_mode::create_new);
		if (r.fault != save_fault::none) {
			std::fprintf(stderr, "%s: %s\n", path,
			    r.error == EEXIST ? "exists, not overwritten" :
			    std::strerror(r.error));
			all = false;
		}
	}
	return all;
}

void
put_file(const char *vzpath, const char *nametext, bool replace)
{
	vzfile vzf;
	long len = load_program(vzpath, vzf, body, sizeof body, program_refusal);
	unsigned char type = disk_type_for(vzf);
	unsigned char name[NAME_SIZE];
	char stored[VZF_NAMEMAX + 1] = {};

	if (type == 0)
		fail("%s: type %02X is neither BASIC (F0) nor machine code (F1)\n",
		    vzpath, static_cast<unsigned>(static_cast<unsigned char>(vzf.vzf_type)));
	if (vzfile_startaddr(vzf) + static_cast<unsigned long>(len) >= ADDRESS_END)
		fail("%s: body runs past FFFF\n", vzpath);
	if (nametext == nullptr) {
		std::memcpy(stored, vzf.vzf_filename, vzfile_namelen(vzf));
		if (stored[0] == '\0')
			fail("%s: the program has no name; give one after %s\n",
			    vzpath, vzpath);
		nametext = stored;
	}
	bool cut;
	if (!disk_name(nametext, name, cut))
		fail("%s: \"%s\": a name is 1 to 8 bytes, without '\"'\n",
		    image_path, nametext);
	write_result r{};
	if (replace && disk_find(fs, name) != nullptr &&
	    (r = disk_erase(img, fs, name)).refusal != write_refusal::none)
		fail_write(r, name);
	r = disk_save(img, fs, name, type, vzfile_startaddr(vzf), body,
	    static_cast<unsigned>(len));
	if (r.refusal != write_refusal::none) {
		if (r.refusal == write_refusal::exists)
			fail("%s: \"%s\": FILE ALREADY EXISTS; put --replace replaces it\n",
			    image_path, show(name).text);
		fail_write(r, name);
	}
	save_image();
	if (cut)
		std::fprintf(stderr, "%s: name cut to 8 bytes: \"%s\"\n",
		    image_path, show(name).text);
}

void
delete_file(const char *text)
{
	unsigned char name[NAME_SIZE];

	take_name(text, name, false);
	write_result r = disk_erase(img, fs, name);
	if (r.refusal != write_refusal::none)
		fail_write(r, name);
	save_image();
	if (r.chain_broken)
		std::fprintf(stderr, "%s: \"%s\": its chain stops at track %u sector %u, which cannot be read; the sectors after it stay marked used\n",
		    image_path, show(name).text, r.track, r.sector);
	if (r.kept > 0)
		std::fprintf(stderr, "%s: \"%s\": %u sectors of its chain stay marked used: other files hold them\n",
		    image_path, show(name).text, r.kept);
}

void
rename_file(const char *from, const char *to)
{
	unsigned char oldname[NAME_SIZE], newname[NAME_SIZE];

	take_name(from, oldname, false);
	take_name(to, newname, false);
	write_result r = disk_rename(img, fs, oldname, newname);
	if (r.refusal == write_refusal::exists ||
	    r.refusal == write_refusal::inverse_name)
		fail_write(r, newname);
	if (r.refusal != write_refusal::none)
		fail_write(r, oldname);
	save_image();
	if (std::strlen(to) > NAME_SIZE)
		std::fprintf(stderr, "%s: name cut to 8 bytes: \"%s\"\n",
		    image_path, show(newname).text);
}

void
repair_bitmap()
{
	write_result r = disk_repair(img, fs);
	const unsigned char unnamed[NAME_SIZE] = {};

	if (r.refusal == write_refusal::nothing_to_do)
		return;
	if (r.refusal != write_refusal::none)
		fail_write(r, unnamed);
	save_image();
}

void
new_image(const char *path, unsigned layout)
{
	disk_format(img, layout);
	save_result r = save_file(path, img.bytes, img.size,
	    save_mode::create_new);
	if (r.fault != save_fault::none)
		save_fail(path, r);
}

// vzlister's listing or vzunpack's exact listing of a program on the disk,
// with their refusals.
void
list_file(const char *text, bool exact)
{
	unsigned char name[NAME_SIZE];
	const disk_file &f = find_file(text, name);
	std::size_t n = take_file(f) - VZF_HEADERSIZE;
	vzfile vzf = disk_vzfile(f);
	long datalen = static_cast<long>(n);

	if (!exact) {
		if (datalen > VZ_DATAMAX)
			datalen = VZ_DATAMAX;
		unbuffered_stdout(false);
		walk_result w = list_program(stdout, vzf, body, datalen);
		if (w.error != 0)
			fail("write error: %s\n", std::strerror(w.error));
		return;
	}
	switch (unpack_check(vzf, datalen)) {
	case unpack_refusal::too_long:
		fail("%s: body longer than 40000 bytes\n", image_path);
	case unpack_refusal::past_ffff:
		fail("%s: body runs past FFFF\n", image_path);
	case unpack_refusal::none:
		break;
	}
	unbuffered_stdout(true);
	int error = unpack_program(stdout, vzf, body, datalen);
	if (error != 0)
		fail("write error: %s\n", std::strerror(error));
}

bool
is(const char *a, const char *b)
{
	return std::strcmp(a, b) == 0;
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc > 0)
		progname = argv[0];
	if (argc < 3)
		usage();
	const char *command = argv[1];
	char **args = argv + 2;
	int nargs = argc - 2;
	bool option = false;

	if ((is(command, "put") && is(args[0], "--replace")) ||
	    (is(command, "new") && is(args[0], "--plain"))) {
		option = true;
		args++;
		nargs--;
	}
	if (nargs < 1)
		usage();
	if (is(command, "new") && nargs == 1) {
		new_image(args[0], option ? PLAIN_LAYOUT : PADDED_LAYOUT);
		return 0;
	}
	bool known = (nargs == 1 && (is(command, "dir") || is(command, "check") ||
	    is(command, "repair"))) ||
	    ((nargs == 2 || nargs == 3) && is(command, "get")) ||
	    ((nargs == 1 || nargs == 2) && is(command, "getall")) ||
	    ((nargs == 2 || nargs == 3) && is(command, "put")) ||
	    (nargs == 2 && (is(command, "del") || is(command, "list") ||
	    is(command, "unpack"))) ||
	    (nargs == 3 && is(command, "ren"));
	if (!known)
		usage();

	bool writes = is(command, "put") || is(command, "del") ||
	    is(command, "ren") || is(command, "repair");
	if (writes && is(args[0], "-"))
		fail("%s: an image read from standard input cannot be written back\n", "-");
	open_image(args[0]);
	if (is(command, "dir"))
		list_directory();
	else if (is(command, "check"))
		return report_findings() ? 1 : 0;
	else if (is(command, "repair"))
		repair_bitmap();
	else if (is(command, "get"))
		get_file(args[1], nargs == 3 ? args[2] : nullptr);
	else if (is(command, "getall"))
		return get_all(nargs == 2 ? args[1] : ".") ? 0 : 1;
	else if (is(command, "put"))
		put_file(args[1], nargs == 3 ? args[2] : nullptr, option);
	else if (is(command, "del"))
		delete_file(args[1]);
	else if (is(command, "ren"))
		rename_file(args[1], args[2]);
	else
		list_file(args[1], is(command, "unpack"));
	return 0;
}
