// vzdisk: lists, checks, extracts and edits VZ DOS floppy disk images, and
// writes them as the DOS itself would.
//
// Each command reads the image whole and, where it writes, makes every
// change in memory before the file is touched; the file is then replaced
// once, whole, so a refusal or a failure leaves it byte for byte as it
// was. Each message is one line on standard error that starts with the
// file it is about; any failure makes the exit status 1.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#endif

#include "io/cli.h"
#include "io/fatal.h"
#include "io/fileio.h"
#include "io/loadfile.h"
#include "io/outblock.h"
#include "io/plural.h"
#include "io/safename.h"
#include "io/savefile.h"
#include "media/disk/disk.h"
#include "media/identify.h"
#include "program/listing.h"
#include "program/unpacking.h"
#include "program/vzfile.h"
#include "z80/source.h"
#include "z80/symbols.h"

namespace {

constexpr char VZ_SUFFIX[] = ".vz";
constexpr char RAW_SUFFIX[] = ".bin";
constexpr std::size_t PATHMAX = 4096;
constexpr std::size_t LINEMAX = 160;
// A body as a VZ program file can hold one, and a byte more to see a
// longer one.
constexpr std::size_t BODYMAX = ADDRESS_END;
constexpr std::size_t TAKEMAX = CHAIN_BYTES_MAX > BODYMAX + 1 ?
    CHAIN_BYTES_MAX : BODYMAX + 1;

disk_image img;
disk_fs fs;
disk_findings found;
const char *image_path;
unsigned char body[TAKEMAX];
unsigned char file[VZF_HEADERSIZE + TAKEMAX];

// The options, as the command line gave them; each applies only to the
// commands the table below names.
struct options {
	bool all;		// dir -a: deleted entries too
	bool lines;		// dir -l: one tab-separated line per entry
	bool keep;		// get -n: never over an existing file
	bool force;		// get -f: what can be read of a damaged file
	bool raw;		// get -r: the bytes as they stand, no header
	bool replace;		// put --replace
	bool plain;		// new --plain
	const char *as;		// put -N NAME
	unsigned char type;	// undel -t T|B|D; 0 to guess
} opt;

// Where the exit status goes to 1, after doing what can be done.
bool failed;

template <typename... Args>
void
complain(const char *format, Args... args)
{
	std::fprintf(stderr, format, args...);
	failed = true;
}

bool
is(const char *a, const char *b)
{
	return std::strcmp(a, b) == 0;
}

// A name as the DOS shows it: its bytes without trailing blanks, with the
// exact listing's escapes; the form a name is typed in, too.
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

shown
label_of(const disk_file &f)
{
	shown s{};

	*put_entry_label(s.text, f) = '\0';
	return s;
}

// Reads the image at path; false, with its message, when it is none.
bool
open_image(const char *path)
{
	const char *why = nullptr;

	image_path = path;
	long n = try_load_bytes(path, img.bytes, DISK_IMAGEMAX + 1, why);
	if (n < 0) {
		complain("%s: %s\n", shown_path(path), why);
		return false;
	}
	img.size = static_cast<std::size_t>(n);
	// A neighbour's kind is named, with the tool that reads it, however
	// long the file: a WAV is mostly longer than any image.
	const char *kind = identify_refusal(wanted::disk, img.bytes,
	    img.size < IDENTIFY_HEAD ? img.size : IDENTIFY_HEAD);
	switch (disk_open(img, found)) {
	case disk_open_result::too_long:
		complain("%s: %s\n", path, kind != nullptr ? kind :
		    "too long for a disk image");
		return false;
	case disk_open_result::program_file:
	case disk_open_result::not_image:
		complain("%s: %s\n", path, kind != nullptr ? kind :
		    "not a disk image");
		return false;
	case disk_open_result::ok:
		break;
	}
	disk_scan(img, fs, found);
	return true;
}

void
open_image_or_fail(const char *path)
{
	if (!open_image(path))
		std::exit(1);
}

// The image for a command that writes it: never standard input.
void
open_image_to_write(const char *path)
{
	if (is(path, "-"))
		fail("%s: an image read from standard input cannot be written back\n",
		    path);
	open_image_or_fail(path);
}

void
report_save(const char *path, const save_result &r)
{
	if (r.fault != save_fault::none) {
		save_report(path, r);
		failed = true;
	}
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
		fail("standard output: write error: %s\n", std::strerror(error));
}

// Any number of bytes, a block at a time.
char *
put_bytes(char *o, const char *text, std::size_t n)
{
	while (n > 0) {
		std::size_t take = n < OUTBLOCKSIZE ? n : OUTBLOCKSIZE;
		o = out_reserve(o, take);
		std::memcpy(o, text, take);
		o += take;
		text += take;
		n -= take;
	}
	return o;
}

template <typename... Args>
char *
put_line(char *o, const char *format, Args... args)
{
	char line[LINEMAX + FINDING_TEXTMAX + PATHMAX];
	int n = std::snprintf(line, sizeof line, format, args...);

	if (n < 0)
		return o;
	std::size_t len = static_cast<std::size_t>(n) < sizeof line ?
	    static_cast<std::size_t>(n) : sizeof line - 1;
	return put_bytes(o, line, len);
}

// The directory sectors that cannot be read, each named: what is listed
// or taken leaves out the files in them.
void
report_lost_directory()
{
	for (unsigned ds = 0; ds < DIR_SECTORS; ds++)
		if (fs.dir_lost[ds])
			complain("%s: directory sector %u (track 0 sector %u) cannot be read: the files listed there are left out\n",
			    image_path, ds, ds);
}

// Whether a typed name is a pattern: it holds a '*' or '?' not written
// as an escape, and no live file has exactly that name. dir shows a name
// with those bytes as they are, so the form it shows picks that one file,
// as it does every other.
bool
is_wild(const name_pattern &p)
{
	bool wild = false;

	for (std::size_t i = 0; i < p.n; i++)
		wild = wild || (!p.literal[i] &&
		    (p.bytes[i] == WILD_ANY || p.bytes[i] == WILD_ONE));
	unsigned char name[NAME_SIZE];
	bool cut;
	return wild && !(disk_name(p.bytes, p.n, name, cut) && !cut &&
	    disk_find(fs, name) != nullptr);
}

// A name typed on the command line, in the form dir shows: escapes
// decoded; a pattern where it holds '*' or '?'.
bool
take_pattern(const char *text, name_pattern &p)
{
	if (!take_escaped(text, p.bytes, PATTERN_MAX, p.n, p.literal)) {
		complain("%s: \"%s\": braces hold escapes {~hh}, 00 to FF, and end with '}'\n",
		    image_path, text);
		return false;
	}
	if (p.n > PATTERN_MAX) {
		complain("%s: \"%s\": a name or pattern is at most %zu bytes\n",
		    image_path, text, PATTERN_MAX);
		return false;
	}
	p.wild = is_wild(p);
	unsigned char name[NAME_SIZE];
	bool cut;
	if (!p.wild && !disk_name(p.bytes, p.n, name, cut)) {
		complain("%s: \"%s\": a name is 1 to 8 bytes, without '\"'\n",
		    image_path, text);
		return false;
	}
	return true;
}

// A single name, as the DOS takes it; no wildcards.
bool
take_name(const char *text, unsigned char name[NAME_SIZE], bool &cut)
{
	unsigned char b[PATTERN_MAX];
	std::size_t n;

	if (!take_escaped(text, b, sizeof b, n)) {
		complain("%s: \"%s\": braces hold escapes {~hh}, 00 to FF, and end with '}'\n",
		    image_path, text);
		return false;
	}
	if (n > sizeof b || !disk_name(b, n, name, cut)) {
		complain("%s: \"%s\": a name is 1 to 8 bytes, without '\"'\n",
		    image_path, text);
		return false;
	}
	return true;
}

void
note_cut(const unsigned char name[NAME_SIZE])
{
	std::fprintf(stderr, "%s: name cut to 8 bytes: \"%s\"\n", image_path,
	    show(name).text);
}

// Why nothing matched, as far as can be told: a name that differs only in
// case, a deleted file of that name, a directory sector that cannot be
// read.
void
report_not_found(const char *text, const name_pattern &p, const char *what)
{
	char hint[LINEMAX + LABEL_MAX] = "";
	std::size_t n = 0;

	for (unsigned i = 0; i < fs.nfiles; i++) {
		if (disk_match(p, fs.files[i].raw + ENTRY_NAME, true)) {
			n = static_cast<std::size_t>(std::snprintf(hint, sizeof hint,
			    "; \"%s\" differs only in case",
			    show(fs.files[i].raw + ENTRY_NAME).text));
			break;
		}
	}
	for (unsigned i = 0; i < fs.ndeleted && n == 0; i++)
		if (disk_match(p, fs.deleted[i].raw + ENTRY_NAME))
			n = static_cast<std::size_t>(std::snprintf(hint, sizeof hint,
			    "; a deleted file has that name: vzdisk undel brings it back"));
	// The unreadable directory sectors in one clause, "sector 1" or
	// "sectors 1, 3 and 4": every one of them fits in the hint.
	unsigned lost = 0, k = 0;
	for (unsigned ds = 0; ds < DIR_SECTORS; ds++)
		if (fs.dir_lost[ds])
			lost++;
	if (lost > 0 && n < sizeof hint)
		n += static_cast<std::size_t>(std::snprintf(hint + n,
		    sizeof hint - n, "; it may be in directory %s",
		    plural(lost, "sector", "sectors")));
	for (unsigned ds = 0; ds < DIR_SECTORS && n < sizeof hint; ds++) {
		if (!fs.dir_lost[ds])
			continue;
		k++;
		n += static_cast<std::size_t>(std::snprintf(hint + n,
		    sizeof hint - n, "%s%u", k == 1 ? " " :
		    k == lost ? " and " : ", ", ds));
	}
	if (lost > 0 && n < sizeof hint)
		std::snprintf(hint + n, sizeof hint - n, ", which cannot be read");
	if (p.wild)
		complain("%s: \"%s\": no file matches%s\n", image_path, text, hint);
	else
		complain("%s: \"%s\": %s%s\n", image_path, text, what, hint);
}

bool
has_wildcard(int n, char **names)
{
	for (int k = 0; k < n; k++) {
		name_pattern p;
		if (take_escaped(names[k], p.bytes, PATTERN_MAX, p.n, p.literal) &&
		    p.n <= PATTERN_MAX && is_wild(p))
			return true;
	}
	return false;
}

// The live files the names pick, each once, in directory order; the names
// that pick none reported. picked[i] for fs.files[i]; how the picks were
// made in wild (a pattern, or several names).
bool picked[DIR_ENTRIES];

unsigned
pick_files(int n, char **names)
{
	unsigned count = 0;

	std::memset(picked, 0, sizeof picked);
	for (int k = 0; k < n; k++) {
		name_pattern p;
		if (!take_pattern(names[k], p))
			continue;
		bool any = false;
		for (unsigned i = 0; i < fs.nfiles; i++) {
			if (!disk_match(p, fs.files[i].raw + ENTRY_NAME))
				continue;
			any = true;
			if (!picked[i])
				count++;
			picked[i] = true;
			// The DOS finds the first entry of a name.
			if (!p.wild)
				break;
		}
		if (!any) {
			unsigned char name[NAME_SIZE];
			bool cut;
			disk_name(p.bytes, p.n, name, cut);
			report_not_found(p.wild ? names[k] : show(name).text, p,
			    "FILE NOT FOUND");
		}
	}
	// A pattern takes what it finds: the files it cannot see are named.
	if (has_wildcard(n, names))
		report_lost_directory();
	return count;
}

// Why a write was refused, in the DOS's words where it has them.
void
report_write(const write_result &r, const unsigned char name[NAME_SIZE])
{
	const char *p = image_path;

	switch (r.refusal) {
	case write_refusal::exists:
		complain("%s: \"%s\": FILE ALREADY EXISTS\n", p, show(name).text);
		return;
	case write_refusal::not_found:
		complain("%s: \"%s\": FILE NOT FOUND\n", p, show(name).text);
		return;
	case write_refusal::directory_full:
		complain("%s: DIRECTORY FULL\n", p);
		return;
	case write_refusal::disk_full:
		complain("%s: DISK FULL: %u %s needed, %u free\n", p,
		    r.needed, plural(r.needed, "sector", "sectors"), r.free);
		return;
	case write_refusal::damaged_sector:
		complain("%s: track %u sector %u is damaged; not written\n", p,
		    r.track, r.sector);
		return;
	case write_refusal::directory_damaged:
		complain("%s: directory sector %u (track 0) is damaged; not written\n",
		    p, r.sector);
		return;
	case write_refusal::bitmap_damaged:
		complain("%s: the bitmap sector (track 0 sector 15) is damaged; not written%s\n",
		    p, bitmap_advice(img, fs));
		return;
	case write_refusal::live_marked_free:
		complain("%s: the bitmap marks track %u sector %u free while a file holds it; run vzdisk repair first\n",
		    p, r.track, r.sector);
		return;
	case write_refusal::past_ffff:
		complain("%s: body runs past FFFF\n", p);
		return;
	case write_refusal::label_address:
		complain("%s: \"%s\": a load address of 0000 would make it a disk label; not written\n",
		    p, show(name).text);
		return;
	case write_refusal::inverse_name:
		complain("%s: \"%s\": a name byte of 80 or above would make it a disk label; not written\n",
		    p, show(name).text);
		return;
	case write_refusal::bitmap_guess:
		complain("%s: the bitmap cannot be read and a chain breaks off, so the sectors it goes on to are not known; not written\n",
		    p);
		return;
	case write_refusal::not_deleted:
		complain("%s: \"%s\": no deleted file of that name\n", p,
		    show(name).text);
		return;
	case write_refusal::sector_taken:
		complain("%s: \"%s\": track %u sector %u of its chain is in use again; not restored\n",
		    p, show(name).text, r.track, r.sector);
		return;
	case write_refusal::chain_broken:
		complain("%s: \"%s\": its chain cannot be followed at track %u sector %u; not restored\n",
		    p, show(name).text, r.track, r.sector);
		return;
	case write_refusal::chain_short:
		complain("%s: \"%s\": its chain holds %u %s, its length needs %u; not restored\n",
		    p, show(name).text, r.marked, plural(r.marked, "sector", "sectors"),
		    r.needed);
		return;
	case write_refusal::nothing_to_do:
	case write_refusal::none:
		return;
	}
}

// --- dir ---

// The label column as wide as the widest label shown, and no narrower
// than a plain "T:NAME" of 8 bytes, so that the addresses line up under one
// another whatever escapes a name needs, a deleted entry's "{~01}" among
// them.
constexpr std::size_t LABEL_COLUMN = 2 + NAME_SIZE;

int
label_column()
{
	std::size_t width = LABEL_COLUMN;

	for (unsigned i = 0; i < fs.nfiles; i++) {
		std::size_t n = std::strlen(label_of(fs.files[i]).text);
		width = n > width ? n : width;
	}
	for (unsigned i = 0; opt.all && i < fs.ndeleted; i++) {
		std::size_t n = std::strlen(label_of(fs.deleted[i]).text);
		width = n > width ? n : width;
	}
	return static_cast<int>(width);
}

void
dir_line(char *&o, const disk_file &f, const char *state, const char *lead,
    int width)
{
	if (opt.lines) {
		char type[8], name[LABEL_MAX];
		*put_escaped(type, f.raw + ENTRY_TYPE, 1) = '\0';
		std::size_t n = NAME_SIZE;
		while (n > 0 && f.raw[ENTRY_NAME + n - 1] == NAME_PAD)
			n--;
		*put_escaped(name, f.raw + ENTRY_NAME, n) = '\0';
		o = put_line(o, "%s%s\t%s\t%04X\t%04X\t%u\t%u\t%u\t%u\t%s\n", lead,
		    type, name, file_start(f), file_end(f), file_length(f),
		    f.sectors, f.raw[ENTRY_TRACK], f.raw[ENTRY_SECTOR], state);
		return;
	}
	o = put_line(o, "%-*s %04X-%04X %6u %4u%s\n", width, label_of(f).text,
	    file_start(f), file_end(f), file_length(f), f.sectors,
	    is(state, "deleted") ? " deleted" : "");
}

void
list_directory(char *&o, const char *lead)
{
	unsigned live = 0, gone = 0;
	int width = label_column();

	// Live and deleted entries in directory order.
	while (live < fs.nfiles || (opt.all && gone < fs.ndeleted)) {
		bool take_gone = opt.all && gone < fs.ndeleted &&
		    (live == fs.nfiles || fs.deleted[gone].entry < fs.files[live].entry);
		if (take_gone) {
			dir_line(o, fs.deleted[gone++], "deleted", lead, width);
		} else {
			const disk_file &f = fs.files[live++];
			dir_line(o, f, f.kind == entry_kind::odd ? "odd" : "live",
			    lead, width);
		}
	}
	if (opt.lines)
		return;
	const char *files = plural(fs.nfiles, "file", "files");
	if (!fs.bitmap_readable)
		o = put_line(o, "%u %s, bitmap unreadable\n", fs.nfiles, files);
	else
		o = put_line(o, "%u %s, %u %s free\n", fs.nfiles, files,
		    fs.free_sectors, plural(fs.free_sectors, "sector", "sectors"));
}

int
cmd_dir(int n, char **images)
{
	char *o = begin_output();

	for (int i = 0; i < n; i++) {
		// Several images: each under its path, as ls lists folders;
		// in lines, the path is every line's first field.
		char lead[PATHMAX + 2] = "";
		const char *shown_image = shown_path(images[i]);
		if (n > 1 && opt.lines) {
			std::snprintf(lead, sizeof lead, "%s\t", shown_image);
		} else if (n > 1) {
			// The path whole, however long: it is shown before it
			// is opened, and may be too long to open.
			if (i > 0)
				o = put_bytes(o, "\n", 1);
			o = put_bytes(o, shown_image, std::strlen(shown_image));
			o = put_bytes(o, ":\n", 2);
		}
		if (!open_image(images[i]))
			continue;
		list_directory(o, lead);
		o = out_flush(o);
		report_lost_directory();
	}
	end_output(o);
	return failed ? 1 : 0;
}

// --- check ---

// Every finding, by kind: the medium, the directory, the chains, the
// bitmap, each after the image's path.
void
report_findings(char *&o)
{
	const finding_kind kinds[] = {finding_kind::medium,
	    finding_kind::directory, finding_kind::chains, finding_kind::bitmap};

	for (finding_kind kind : kinds) {
		for (unsigned i = 0; i < found.count; i++) {
			const finding &f = found.list[i];
			if (f.kind != kind)
				continue;
			o = put_line(o, "%s: %s %s: %s\n", image_path,
			    finding_kind_name(f.kind),
			    f.severity == finding_severity::fault ? "fault" : "note",
			    f.text);
		}
	}
	if (found.dropped > 0)
		o = put_line(o, "%s: and %u %s more\n", image_path,
		    found.dropped, plural(found.dropped, "finding", "findings"));
	if (found.faults > 0)
		failed = true;
}

int
cmd_check(int n, char **images)
{
	char *o = begin_output();

	for (int i = 0; i < n; i++) {
		if (!open_image(images[i]))
			continue;
		report_findings(o);
		o = out_flush(o);
	}
	end_output(o);
	return failed ? 1 : 0;
}

// --- repair ---

int
cmd_repair(int, char **args)
{
	open_image_to_write(args[0]);
	if (fs.lost_dir_sectors > 0) {
		for (unsigned ds = 0; ds < DIR_SECTORS; ds++)
			if (fs.dir_lost[ds])
				complain("%s: directory sector %u cannot be read; a bitmap rebuilt without the files listed there would free their sectors, so nothing is written\n",
				    image_path, ds);
		return 1;
	}
	write_result r = disk_repair(img, fs);
	const unsigned char unnamed[NAME_SIZE] = {};
	if (r.refusal != write_refusal::none &&
	    r.refusal != write_refusal::nothing_to_do) {
		report_write(r, unnamed);
		return 1;
	}
	char *o = begin_output();
	if (r.refusal == write_refusal::nothing_to_do) {
		o = put_line(o, "%s: the bitmap is right; nothing to do\n",
		    image_path);
	} else {
		save_image();
		if (r.fresh)
			o = put_line(o, "%s: the bitmap written afresh from the files' chains: %u %s marked used\n",
			    image_path, r.marked, plural(r.marked, "sector", "sectors"));
		else
			o = put_line(o, "%s: the bitmap rebuilt: %u %s freed, %u marked used%s\n",
			    image_path, r.freed, plural(r.freed, "sector", "sectors"),
			    r.marked, r.tail_cleared ?
			    ", bytes 80 to 127 set to zero" : "");
	}
	end_output(o);
	// What repair does not mend: loops, cross-links, damaged sectors.
	open_image_or_fail(image_path);
	if (found.faults > 0)
		complain("%s: %u %s that repair does not mend %s; vzdisk check lists %s\n",
		    image_path, found.faults, plural(found.faults, "fault", "faults"),
		    plural(found.faults, "remains", "remain"),
		    plural(found.faults, "it", "them"));
	return failed ? 1 : 0;
}

// --- get, getall ---

// Where a get writes: one named file, standard output, or a folder.
struct target {
	const char *path;	// the file, "-", or the folder
	bool folder;
	bool batch;		// never over an existing file
	// The current folder by default: the files are named as they stand,
	// "HELLO.vz" and not "./HELLO.vz", in messages too.
	bool here;
};

// NAME.vz, or NAME.bin for the bytes as they stand: the stored name made
// safe as a file name.
void
default_file_name(const disk_file &f, char *out)
{
	std::size_t n = NAME_SIZE;

	while (n > 0 && f.raw[ENTRY_NAME + n - 1] == NAME_PAD)
		n--;
	std::size_t len = safe_name(f.raw + ENTRY_NAME, n, out);
	if (opt.raw)
		std::memcpy(out + len, RAW_SUFFIX, sizeof RAW_SUFFIX);
	else
		std::memcpy(out + len, VZ_SUFFIX, sizeof VZ_SUFFIX);
}

// The file names the picked files get in a folder: each the stored name
// made safe, numbered where two would be the same file.
constexpr std::size_t OUTNAMEMAX = safe_name_max(NAME_SIZE) + 16 +
    sizeof VZ_SUFFIX + sizeof RAW_SUFFIX;
char outnames[DIR_ENTRIES][OUTNAMEMAX];

bool
taken(unsigned upto, const char *name)
{
	for (unsigned j = 0; j < upto; j++)
		if (picked[j] && same_file_name(outnames[j], name))
			return true;
	return false;
}

void
name_outputs()
{
	for (unsigned i = 0; i < fs.nfiles; i++) {
		char *out = outnames[i];
		out[0] = '\0';
		if (!picked[i])
			continue;
		default_file_name(fs.files[i], out);
		// NAME-2.vz, NAME-3.vz, ...: at most DIR_ENTRIES of them.
		char *stemend = std::strrchr(out, '.');
		const char *suffix = opt.raw ? RAW_SUFFIX : VZ_SUFFIX;
		for (unsigned k = 2; taken(i, out); k++) {
			char *o = stemend;
			*o++ = '-';
			o = put_decimal(o, k);
			std::memcpy(o, suffix, std::strlen(suffix) + 1);
		}
	}
}

bool
path_exists(const char *path)
{
	struct stat st {};

	return stat(path, &st) == 0;
}

// The file's bytes for writing into file: a VZ program file, or with -r
// the bytes as they stand; with -f what can be read of a damaged one. The
// size, or 0 when it is not written: a refusal where the file was asked
// for by name, a note where a pattern took it in passing.
std::size_t
take_file(const disk_file &f, bool by_name)
{
	shown shown_label = label_of(f);
	const char *label = shown_label.text;
	const char *p = image_path;
	bool program = f.kind == entry_kind::basic || f.kind == entry_kind::binary;
	salvage sv{};
	unsigned len = 0;

	if (f.kind == entry_kind::odd || (!program && !opt.raw)) {
		const char *what = f.kind == entry_kind::odd ? "not a file entry" :
		    "a data file, not a program; get -r takes its bytes";
		if (by_name)
			complain("%s: \"%s\": %s\n", p, label, what);
		else
			std::fprintf(stderr, "%s: \"%s\": %s, not written\n", p,
			    label, f.kind == entry_kind::odd ? "not a file entry" :
			    "a data file");
		return 0;
	}
	switch (disk_take_raw(img, f, body, len, opt.force ? &sv : nullptr)) {
	case take_refusal::not_program:
		return 0;
	case take_refusal::empty:
		complain("%s: \"%s\": no bytes between its start and end address\n",
		    p, label);
		return 0;
	case take_refusal::damaged:
		complain("%s: \"%s\": damaged, %s; get -f writes what can be read\n",
		    p, label, by_name ? "its chain cannot be read to its end" :
		    "not written");
		return 0;
	case take_refusal::none:
		break;
	}
	if (opt.force && sv.why != chain_break::none) {
		const char *why = "";
		switch (sv.why) {
		case chain_break::unreadable:
			why = "cannot be read";
			break;
		case chain_break::outside:
			why = "is a link outside the data tracks";
			break;
		case chain_break::loop:
			why = "is a link back into its chain";
			break;
		case chain_break::ended:
		case chain_break::none:
			break;
		}
		if (sv.why == chain_break::ended)
			complain("%s: \"%s\": its chain ends early: bytes %u to %u written as zeros\n",
			    p, label, sv.at, sv.len - 1);
		else if (sv.len > sv.at)
			complain("%s: \"%s\": track %u sector %u %s: bytes %u to %u written as zeros\n",
			    p, label, sv.track, sv.sector, why, sv.at, sv.len - 1);
		else
			complain("%s: \"%s\": track %u sector %u %s: its bytes end there\n",
			    p, label, sv.track, sv.sector, why);
	}
	if (opt.raw) {
		std::memcpy(file, body, len);
		return len;
	}
	vzfile_to_bytes(disk_vzfile(f), file);
	std::memcpy(file + VZF_HEADERSIZE, body, len);
	return VZF_HEADERSIZE + len;
}

// One output, "-" standard output: never over the image read, nor over a
// file already there in a batch or with -n.
void
write_output(const char *path, std::size_t n, bool batch)
{
	save_mode mode = batch || opt.keep ? save_mode::create_new :
	    save_mode::replace;

	report_save(path, save_batch_file(path, file, n, mode));
}

bool
ends_in_slash(const char *path)
{
	std::size_t n = std::strlen(path);

#ifdef _WIN32
	if (n > 0 && path[n - 1] == '\\')
		return true;
#endif
	return n > 0 && path[n - 1] == '/';
}

// Each picked file into the target.
void
get_picked(const target &to, bool by_name)
{
	char path[PATHMAX];

	name_outputs();
	for (unsigned i = 0; i < fs.nfiles; i++) {
		if (!picked[i])
			continue;
		std::size_t n = take_file(fs.files[i], by_name);
		if (n == 0)
			continue;
		const char *out = to.path;
		if (to.folder && to.here) {
			out = outnames[i];
		} else if (to.folder) {
			if (std::snprintf(path, sizeof path, "%s%s%s", to.path,
			    ends_in_slash(to.path) ? "" : "/", outnames[i]) >=
			    static_cast<int>(sizeof path)) {
				complain("%s/%s: %s\n", to.path, outnames[i],
				    std::strerror(ENAMETOOLONG));
				continue;
			}
			out = path;
		}
		write_output(out, n, to.batch);
	}
}

// Makes the folder when it is not there yet; its parent must be.
void
make_folder(const char *folder)
{
	if (is_folder(folder))
		return;
	if (path_exists(folder))
		fail("%s: %s\n", folder, std::strerror(ENOTDIR));
#ifdef _WIN32
	int made = _mkdir(folder);
#else
	int made = mkdir(folder, 0777);
#endif
	if (made != 0)
		fail("%s: %s\n", folder, std::strerror(errno));
}

int
cmd_get(int n, char **args)
{
	// get IMAGE NAME [FILE | FOLDER | -], or several names (or a
	// pattern) and then a folder, as cp takes its operands.
	int nnames = n == 2 ? 1 : n - 2;
	char **names = args + 1;
	// The image first: whether a name is a pattern depends on the files
	// it holds.
	open_image_or_fail(args[0]);
	target to{".", true, n > 3 || has_wildcard(nnames, names), true};

	if (n >= 3) {
		to.path = args[n - 1];
		to.here = false;
		to.folder = !is(to.path, "-") && is_folder(to.path);
		// "progs/" names a folder, made if it is not there, as cp and
		// mv read a trailing slash.
		if (!to.folder && ends_in_slash(to.path)) {
			make_folder(to.path);
			to.folder = true;
		}
		if (!to.folder && to.batch && (is(to.path, "-") ||
		    path_exists(to.path)))
			fail("%s: %s; several files go into a folder\n", to.path,
			    is(to.path, "-") ? "standard output takes one file" :
			    std::strerror(ENOTDIR));
	}
	// Several files go into a folder, made as getall makes its own.
	if (to.batch) {
		make_folder(to.path);
		to.folder = true;
	}
	if (pick_files(nnames, names) > 0)
		get_picked(to, !has_wildcard(nnames, names));
	return failed ? 1 : 0;
}

int
cmd_getall(int n, char **args)
{
	target to{n == 2 ? args[1] : ".", true, true, n != 2};

	open_image_or_fail(args[0]);
	make_folder(to.path);
	for (unsigned i = 0; i < fs.nfiles; i++)
		picked[i] = true;
	// The files are made together, durable with one sync.
	save_batch_begin(report_save);
	get_picked(to, false);
	save_batch_commit();
	report_lost_directory();
	return failed ? 1 : 0;
}

// --- put ---

// One program file onto the image in memory; false when refused.
bool
put_one(const char *vzpath, const char *nametext)
{
	vzfile vzf;
	const char *why = nullptr;
	long len = try_load_program(vzpath, vzf, body, BODYMAX + 1,
	    program_refusal, why);
	unsigned char name[NAME_SIZE];
	bool cut;

	if (len < 0) {
		complain("%s: %s\n", shown_path(vzpath), why);
		return false;
	}
	unsigned char type = disk_type_for(vzf);
	if (type == 0) {
		complain("%s: type %02X is neither BASIC (F0) nor machine code (F1)\n",
		    vzpath, static_cast<unsigned>(static_cast<unsigned char>(vzf.vzf_type)));
		return false;
	}
	if (vzfile_startaddr(vzf) + static_cast<unsigned long>(len) >= ADDRESS_END) {
		complain("%s: body runs past FFFF\n", vzpath);
		return false;
	}
	if (nametext != nullptr) {
		if (!take_name(nametext, name, cut))
			return false;
	} else {
		std::size_t n = vzfile_namelen(vzf);
		if (n == 0) {
			complain("%s: the program has no name; give one with put -N NAME\n",
			    vzpath);
			return false;
		}
		const unsigned char *stored =
		    reinterpret_cast<const unsigned char *>(vzf.vzf_filename);
		if (!disk_name(stored, n, name, cut)) {
			complain("%s: its name holds '\"', which the DOS does not take; give one with put -N NAME\n",
			    vzpath);
			return false;
		}
	}
	write_result r{};
	if (opt.replace && disk_find(fs, name) != nullptr &&
	    (r = disk_erase(img, fs, name)).refusal != write_refusal::none) {
		report_write(r, name);
		return false;
	}
	r = disk_save(img, fs, name, type, vzfile_startaddr(vzf), body,
	    static_cast<unsigned>(len));
	if (r.refusal == write_refusal::exists) {
		complain("%s: \"%s\": FILE ALREADY EXISTS; put --replace replaces it\n",
		    image_path, show(name).text);
		return false;
	}
	if (r.refusal != write_refusal::none) {
		report_write(r, name);
		return false;
	}
	if (cut)
		note_cut(name);
	return true;
}

int
cmd_put(int n, char **args)
{
	bool any = false;

	if (opt.as != nullptr && n > 2)
		cli_fail("-N", "names one file; several are given");
	open_image_to_write(args[0]);
	for (int i = 1; i < n; i++)
		any = put_one(args[i], opt.as) || any;
	// One write for them all: the image is whole with every file that
	// went on, or as it was.
	if (any)
		save_image();
	return failed ? 1 : 0;
}

// --- del, undel, ren ---

int
cmd_del(int n, char **args)
{
	unsigned char names[DIR_ENTRIES][NAME_SIZE];
	unsigned count = 0;
	bool any = false;

	open_image_to_write(args[0]);
	// The names first: each erase reads the directory afresh.
	pick_files(n - 1, args + 1);
	for (unsigned i = 0; i < fs.nfiles; i++)
		if (picked[i])
			std::memcpy(names[count++], fs.files[i].raw + ENTRY_NAME,
			    NAME_SIZE);
	for (unsigned k = 0; k < count; k++) {
		write_result r = disk_erase(img, fs, names[k]);
		if (r.refusal != write_refusal::none) {
			report_write(r, names[k]);
			continue;
		}
		any = true;
		if (r.chain_broken)
			std::fprintf(stderr, "%s: \"%s\": its chain stops at track %u sector %u, which cannot be read; the sectors after it stay marked used\n",
			    image_path, show(names[k]).text, r.track, r.sector);
		if (r.kept > 0)
			std::fprintf(stderr, "%s: \"%s\": %u %s of its chain %s marked used: %s\n",
			    image_path, show(names[k]).text, r.kept,
			    plural(r.kept, "sector", "sectors"),
			    plural(r.kept, "stays", "stay"),
			    plural(r.kept, "another file holds it", "other files hold them"));
	}
	if (any)
		save_image();
	return failed ? 1 : 0;
}

int
cmd_undel(int, char **args)
{
	unsigned char name[NAME_SIZE];
	bool cut;

	open_image_to_write(args[0]);
	if (!take_name(args[1], name, cut))
		return 1;
	write_result r = disk_undelete(img, fs, name, opt.type);
	if (r.refusal != write_refusal::none) {
		report_write(r, name);
		return 1;
	}
	save_image();
	char *o = begin_output();
	o = put_line(o, "%s: \"%s\" restored as %c, %u %s\n", image_path,
	    show(name).text, r.type, r.marked, plural(r.marked, "sector", "sectors"));
	end_output(o);
	return 0;
}

int
cmd_ren(int, char **args)
{
	unsigned char oldname[NAME_SIZE], newname[NAME_SIZE];
	bool cut, newcut;

	open_image_to_write(args[0]);
	if (!take_name(args[1], oldname, cut) ||
	    !take_name(args[2], newname, newcut))
		return 1;
	write_result r = disk_rename(img, fs, oldname, newname);
	if (r.refusal == write_refusal::exists ||
	    r.refusal == write_refusal::inverse_name) {
		report_write(r, newname);
		return 1;
	}
	if (r.refusal == write_refusal::not_found) {
		name_pattern p{};
		std::memcpy(p.bytes, oldname, NAME_SIZE);
		p.n = NAME_SIZE;
		report_not_found(show(oldname).text, p, "FILE NOT FOUND");
		return 1;
	}
	if (r.refusal != write_refusal::none) {
		report_write(r, oldname);
		return 1;
	}
	save_image();
	if (newcut)
		note_cut(newname);
	return 0;
}

// --- new ---

int
cmd_new(int, char **args)
{
	const char *path = args[0];

	disk_format(img, opt.plain ? PLAIN_LAYOUT : PADDED_LAYOUT);
	report_save(path, save_file(path, img.bytes, img.size,
	    save_mode::create_new));
	return failed ? 1 : 0;
}

// --- list, unpack ---

// vzlister's listing or vzunpack's exact listing of a program on the disk,
// with their refusals.
void
list_one(const disk_file &f, bool exact)
{
	std::size_t n = take_file(f, true);
	if (n == 0)
		return;
	n -= VZF_HEADERSIZE;
	vzfile vzf = disk_vzfile(f);
	long datalen = static_cast<long>(n);
	const unsigned char *data = file + VZF_HEADERSIZE;

	if (!exact) {
		if (datalen > VZ_DATAMAX)
			datalen = VZ_DATAMAX;
		if (vzf.vzf_type == VZF_TYPE_CODE)
			std::fprintf(stderr, "%s: \"%s\": machine code, listed as "
			    "BASIC; vzdisk dis shows it as assembly\n", image_path,
			    label_of(f).text);
		unbuffered_stdout(false);
		walk_result w = list_program(stdout, vzf, data, datalen);
		if (w.error != 0)
			fail("standard output: write error: %s\n",
			    std::strerror(w.error));
		return;
	}
	switch (unpack_check(vzf, datalen)) {
	case unpack_refusal::too_long:
		complain("%s: \"%s\": body longer than 40000 bytes\n", image_path,
		    label_of(f).text);
		return;
	case unpack_refusal::past_ffff:
		complain("%s: \"%s\": body runs past FFFF\n", image_path,
		    label_of(f).text);
		return;
	case unpack_refusal::none:
		break;
	}
	unbuffered_stdout(true);
	int error = unpack_program(stdout, vzf, data, datalen);
	if (error != 0)
		fail("standard output: write error: %s\n", std::strerror(error));
}

int
list_files(int n, char **args, bool exact)
{
	open_image_or_fail(args[0]);
	opt.raw = false;
	if (pick_files(n - 1, args + 1) > 0)
		for (unsigned i = 0; i < fs.nfiles; i++)
			if (picked[i])
				list_one(fs.files[i], exact);
	return failed ? 1 : 0;
}

int
cmd_list(int n, char **args)
{
	return list_files(n, args, false);
}

int
cmd_unpack(int n, char **args)
{
	return list_files(n, args, true);
}

// --- dis ---

// The disassembler's source of each program picked, as vzdis writes it
// of the program file get would write.
int
cmd_dis(int n, char **args)
{
	static z80_symbols symbols;

	open_image_or_fail(args[0]);
	opt.raw = false;
	unsigned count = pick_files(n - 1, args + 1);
	for (unsigned i = 0; count > 0 && i < fs.nfiles; i++) {
		std::size_t len = picked[i] ? take_file(fs.files[i], true) : 0;
		if (len == 0)
			continue;
		len -= VZF_HEADERSIZE;
		dis_job job{disk_vzfile(fs.files[i]), file + VZF_HEADERSIZE, len,
			nullptr, 0, &symbols, false};
		dis_refusal refusal = dis_check(job.vzf, len);
		if (refusal != dis_refusal::none) {
			complain("%s: \"%s\": %s\n", image_path,
			    label_of(fs.files[i]).text,
			    refusal == dis_refusal::too_long ?
			    "body longer than 65512 bytes" : "body runs past FFFF");
			continue;
		}
		symbols_builtin(symbols);
		unbuffered_stdout(true);
		int error = dis_write(stdout, job);
		if (error != 0)
			fail("standard output: write error: %s\n", std::strerror(error));
	}
	return failed ? 1 : 0;
}

// --- the command line ---

constexpr int MANY = 1 << 30;

// The commands as data: the usage line, the operands, the options that
// apply (letters and long options), and what runs.
struct command {
	const char *name;
	const char *synopsis;
	int min, max;
	const char *letters;
	const char *longopt;	// or null
	int (*run)(int n, char **operands);
};

const command COMMANDS[] = {
	{"dir", "dir [-a] [-l] IMAGE...", 1, MANY, "al", nullptr, cmd_dir},
	{"check", "check IMAGE...", 1, MANY, "", nullptr, cmd_check},
	{"repair", "repair IMAGE", 1, 1, "", nullptr, cmd_repair},
	{"get", "get [-fnr] IMAGE NAME [FILE | -]", 2, 3, "fnr", nullptr,
	    cmd_get},
	{"get", "get [-fnr] IMAGE NAME... FOLDER", 2, MANY, "fnr", nullptr,
	    cmd_get},
	{"getall", "getall IMAGE [FOLDER]", 1, 2, "", nullptr, cmd_getall},
	{"put", "put [--replace] [-N NAME] IMAGE VZFILE...", 2, MANY, "N",
	    "replace", cmd_put},
	{"del", "del IMAGE NAME...", 2, MANY, "", nullptr, cmd_del},
	{"undel", "undel [-t T|B|D] IMAGE NAME", 2, 2, "t", nullptr,
	    cmd_undel},
	{"ren", "ren IMAGE OLD NEW", 3, 3, "", nullptr, cmd_ren},
	{"new", "new [--plain] IMAGE", 1, 1, "", "plain", cmd_new},
	{"list", "list IMAGE NAME...", 2, MANY, "", nullptr, cmd_list},
	{"unpack", "unpack IMAGE NAME...", 2, MANY, "", nullptr, cmd_unpack},
	{"dis", "dis IMAGE NAME...", 2, MANY, "", nullptr, cmd_dis},
};
constexpr std::size_t NCOMMANDS = sizeof COMMANDS / sizeof COMMANDS[0];

// Every option of every command, for telling one that does not apply to
// this command from one that is no option at all.
constexpr char ALL_LETTERS[] = "alfnrN:t:";
const char *const ALL_LONGS[] = {"replace", "plain", nullptr};

const char *synopses[NCOMMANDS + 1];
const cli_usage USAGE = {"vzdisk", synopses};

// The last table entry of that name: the widest form of the command.
const command *
find_command(const char *name)
{
	const command *found_command = nullptr;

	for (const command &c : COMMANDS)
		if (is(c.name, name))
			found_command = &c;
	return found_command;
}

[[noreturn]] void
command_usage(const command &c)
{
	const char *lead = "Usage:";

	for (const command &d : COMMANDS) {
		if (is(d.name, c.name)) {
			std::fprintf(stderr, "%s %s %s\n", lead, progname, d.synopsis);
			lead = "      ";
		}
	}
	std::exit(1);
}

void
take_option(const command &c, const cli_options &o, int letter)
{
	char name[3] = {'-', static_cast<char>(letter), '\0'};
	const char *shown_name = letter == CLI_LONG ? o.longopt : name;
	bool applies = letter == CLI_LONG ?
	    c.longopt != nullptr && is(o.longopt + 2, c.longopt) :
	    std::strchr(c.letters, letter) != nullptr;
	char reason[64];

	if (!applies) {
		std::snprintf(reason, sizeof reason, "does not apply to %s", c.name);
		cli_fail(shown_name, reason);
	}
	switch (letter) {
	case 'a': opt.all = true; break;
	case 'l': opt.lines = true; break;
	case 'f': opt.force = true; break;
	case 'n': opt.keep = true; break;
	case 'r': opt.raw = true; break;
	case 'N': opt.as = o.value; break;
	case 't':
		if (!is(o.value, "T") && !is(o.value, "B") && !is(o.value, "D")) {
			char given[64];
			std::snprintf(given, sizeof given, "-t %s", o.value);
			cli_fail(given, "the type is T, B or D");
		}
		opt.type = static_cast<unsigned char>(o.value[0]);
		break;
	case CLI_LONG:
		opt.replace = opt.replace || is(o.longopt, "--replace");
		opt.plain = opt.plain || is(o.longopt, "--plain");
		break;
	default:
		break;
	}
}

} // namespace

int
main(int argc, char *argv[])
{
	for (std::size_t i = 0; i < NCOMMANDS; i++)
		synopses[i] = COMMANDS[i].synopsis;
	cli_begin(argc, argv, USAGE);
	if (argc < 2)
		usage_fail();
	const command *c = find_command(argv[1]);
	// An option first is a slip for one after the command ("vzdisk -a
	// dir"), not a command of its own name.
	if (c == nullptr && argv[1][0] == '-' && argv[1][1] != '\0')
		cli_fail(argv[1], "the command comes first, then its options; vzdisk --help lists them");
	if (c == nullptr)
		cli_fail(argv[1], "unknown command; vzdisk --help lists them");

	// Options first, after the command, as getopt takes them.
	cli_options o = cli_options_start(argc - 1, argv + 1);
	for (int letter; (letter = cli_next_option(o, ALL_LETTERS, ALL_LONGS)) != 0;)
		take_option(*c, o, letter);
	int n = argc - 1 - o.index;
	// An option after the operands is a slip, not a name: said so, unless
	// "--" has ended the options (a name may begin with '-').
	char **operands = argv + 1 + o.index;
	if (!o.ended)
		for (int i = 0; i < n; i++)
			if (operands[i][0] == '-' && operands[i][1] != '\0')
				cli_fail(operands[i], "options come before the operands");
	if (n < c->min || n > c->max)
		command_usage(*c);
	return c->run(n, operands);
}
