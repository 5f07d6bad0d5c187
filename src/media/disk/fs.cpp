// The file system: the directory, each live file's chain followed
// defensively, the bitmap checked against them, and a file's body taken by
// its addresses.
#include <cstring>

#include "media/disk/disk.h"
#include "io/plural.h"
#include "media/disk/find.h"
#include "program/unpacking.h"

namespace {

unsigned
word_at(const unsigned char *p)
{
	return p[0] | static_cast<unsigned>(p[1]) << 8;
}

bool
is_data_track(unsigned track, unsigned sector)
{
	return track >= 1 && track < DISK_TRACKS && sector < DISK_SECTORS;
}

entry_kind
kind_of(const unsigned char *raw)
{
	unsigned char type = raw[ENTRY_TYPE];

	if (raw[ENTRY_DELIM] != ENTRY_DELIMITER ||
	    (type != TYPE_BASIC && type != TYPE_BINARY && type != TYPE_DATA))
		return entry_kind::odd;
	// Inverse video, a first sector in track 0, where no file can start,
	// and a start of 0000 mark labels, not programs.
	for (std::size_t i = 0; i < NAME_SIZE; i++)
		if (raw[ENTRY_NAME + i] >= NAME_INVERSE)
			return entry_kind::odd;
	if (raw[ENTRY_TRACK] == 0 && raw[ENTRY_SECTOR] == 0)
		return entry_kind::odd;
	if (type == TYPE_DATA)
		return entry_kind::data;
	if (word_at(raw + ENTRY_START) == 0)
		return entry_kind::odd;
	return type == TYPE_BASIC ? entry_kind::basic : entry_kind::binary;
}

struct label {
	char text[LABEL_MAX];
};

label
label_of(const disk_file &f)
{
	label l{};

	*put_entry_label(l.text, f) = '\0';
	return l;
}

void
read_directory(const disk_image &img, disk_fs &fs, disk_findings &found)
{
	bool ended = false, stray = false;

	fs.end = DIR_ENTRIES;
	for (unsigned ds = 0; ds < DIR_SECTORS; ds++) {
		const unsigned char *d = sector_data(img, 0, ds);
		fs.dir_readable[ds] = d != nullptr;
		if (d == nullptr)
			continue;
		for (unsigned e = 0; e < ENTRIES_PER_SECTOR; e++) {
			const unsigned char *raw = d + e * ENTRY_SIZE;
			unsigned index = ds * ENTRIES_PER_SECTOR + e;
			if (ended) {
				for (std::size_t i = 0; i < ENTRY_SIZE; i++)
					stray = stray || raw[i] != 0;
				continue;
			}
			if (raw[ENTRY_TYPE] == TYPE_UNUSED) {
				ended = true;
				fs.end = index;
				continue;
			}
			if (raw[ENTRY_TYPE] == TYPE_DELETED) {
				disk_file &g = fs.deleted[fs.ndeleted++];
				g.entry = index;
				std::memcpy(g.raw, raw, ENTRY_SIZE);
				g.kind = entry_kind::odd;
				continue;
			}
			disk_file &f = fs.files[fs.nfiles++];
			f.entry = index;
			std::memcpy(f.raw, raw, ENTRY_SIZE);
			f.kind = kind_of(raw);
		}
	}
	if (stray)
		add_finding(found, finding_kind::directory, finding_severity::note,
		    "%s", "entries after the end of the directory are ignored");
	// The end is not known past a sector that cannot be read: every
	// unreadable sector up to the one holding the end loses its entries.
	unsigned last = fs.end < DIR_ENTRIES ? fs.end / ENTRIES_PER_SECTOR :
	    DIR_SECTORS - 1;
	fs.lost_dir_sectors = 0;
	for (unsigned ds = 0; ds < DIR_SECTORS; ds++) {
		fs.dir_lost[ds] = ds <= last && !fs.dir_readable[ds];
		if (fs.dir_lost[ds]) {
			fs.lost_dir_sectors++;
			add_finding(found, finding_kind::directory,
			    finding_severity::fault,
			    "directory sector %u cannot be read: the files listed there are not known",
			    ds);
		}
	}
}

void
check_entries(const disk_fs &fs, disk_findings &found)
{
	for (unsigned i = 0; i < fs.nfiles; i++) {
		const disk_file &f = fs.files[i];
		if (f.kind == entry_kind::odd) {
			add_finding(found, finding_kind::directory,
			    finding_severity::note,
			    "entry %u, \"%s\": not a file; shown, not extracted",
			    f.entry, label_of(f).text);
		} else if (f.kind != entry_kind::data && file_length(f) == 0) {
			add_finding(found, finding_kind::directory,
			    finding_severity::fault,
			    "\"%s\": end address %04X is not after its start %04X",
			    label_of(f).text, file_end(f), file_start(f));
		}
		for (unsigned j = 0; j < i; j++) {
			if (std::memcmp(fs.files[j].raw + ENTRY_NAME,
			    f.raw + ENTRY_NAME, NAME_SIZE) == 0) {
				add_finding(found, finding_kind::directory,
				    finding_severity::note,
				    "\"%s\": the name stands twice; only entry %u is found by name",
				    label_of(f).text, fs.files[j].entry);
				break;
			}
		}
	}
}

// The chain of an entry that is no live file, walked only to count the
// sectors it spans: up to its last link, a link out of the data tracks, a
// sector that cannot be read or one this walk (its stamp in seen) has
// passed before. An odd entry is no file, so nothing on its chain is a
// fault and it holds no sector, but passed marks where it runs, for
// repair to leave alone; a deleted entry's, for dir -a, marks nothing.
void
count_chain(const disk_image &img, disk_file &f, unsigned short stamp,
    unsigned short seen[DISK_TRACKS][DISK_SECTORS],
    bool (*passed)[DISK_SECTORS])
{
	unsigned t = f.raw[ENTRY_TRACK], s = f.raw[ENTRY_SECTOR];

	f.sectors = f.readable = 0;
	while (is_data_track(t, s) && seen[t][s] != stamp) {
		seen[t][s] = stamp;
		if (passed != nullptr)
			passed[t][s] = true;
		f.sectors++;
		const unsigned char *d = sector_data(img, t, s);
		if (d == nullptr)
			return;
		f.readable++;
		t = d[SECTOR_LINK];
		s = d[SECTOR_LINK + 1];
	}
}

// Follows one live file's chain, sector by sector, until its last link, a
// link out of the data tracks, a sector it has passed before or one that
// cannot be read.
void
follow_chain(const disk_image &img, disk_fs &fs, unsigned index,
    unsigned short seen[DISK_TRACKS][DISK_SECTORS], disk_findings &found)
{
	disk_file &f = fs.files[index];
	unsigned t = f.raw[ENTRY_TRACK], s = f.raw[ENTRY_SECTOR];
	const finding_severity fault = finding_severity::fault;
	unsigned needed = file_sectors_needed(f);
	unsigned shared = 0, st = 0, ss = 0, other = 0;
	bool complete = false;
	const unsigned short stamp = static_cast<unsigned short>(index + 1);

	f.sectors = f.readable = 0;
	f.followed = f.kind != entry_kind::odd;
	if (!f.followed) {
		count_chain(img, f, stamp, seen, fs.odd_chain);
		return;
	}
	for (;;) {
		if (!is_data_track(t, s)) {
			add_finding(found, finding_kind::chains, fault,
			    "\"%s\": link to track %u sector %u, outside the data tracks",
			    label_of(f).text, t, s);
			fs.broken_chains++;
			break;
		}
		if (seen[t][s] == stamp) {
			add_finding(found, finding_kind::chains, fault,
			    "\"%s\": its chain loops back to track %u sector %u",
			    label_of(f).text, t, s);
			break;
		}
		seen[t][s] = stamp;
		fs.holders[t][s]++;
		if (fs.owner[t][s] == 0) {
			fs.owner[t][s] = static_cast<unsigned char>(index + 1);
		} else if (shared++ == 0) {
			// Erasing either would free the other's sector. One
			// finding for the file, however many it shares.
			st = t;
			ss = s;
			other = fs.owner[t][s] - 1u;
		}
		f.sectors++;
		const unsigned char *d = sector_data(img, t, s);
		if (d == nullptr) {
			add_finding(found, finding_kind::chains, fault,
			    "\"%s\": track %u sector %u of its chain cannot be read",
			    label_of(f).text, t, s);
			fs.broken_chains++;
			break;
		}
		f.readable++;
		t = d[SECTOR_LINK];
		s = d[SECTOR_LINK + 1];
		if (t == 0 && s == 0) {
			complete = true;
			break;
		}
	}
	if (shared == 1)
		add_finding(found, finding_kind::chains, fault,
		    "\"%s\": track %u sector %u is also in \"%s\"",
		    label_of(f).text, st, ss, label_of(fs.files[other]).text);
	else if (shared > 1)
		add_finding(found, finding_kind::chains, fault,
		    "\"%s\": track %u sector %u is also in \"%s\", and %u more of its %s",
		    label_of(f).text, st, ss, label_of(fs.files[other]).text,
		    shared - 1, plural(shared - 1, "sectors is in another file",
		    "sectors are in other files"));
	if (f.kind == entry_kind::data)
		return;
	if (complete && f.sectors < needed)
		add_finding(found, finding_kind::chains, finding_severity::fault,
		    "\"%s\": its chain ends after %u of its %u %s",
		    label_of(f).text, f.sectors, needed,
		    plural(needed, "sector", "sectors"));
	else if (complete && f.sectors > needed)
		add_finding(found, finding_kind::chains, finding_severity::note,
		    "\"%s\": its chain runs on for %u %s past its end",
		    label_of(f).text, f.sectors - needed,
		    plural(f.sectors - needed, "sector", "sectors"));
}

// The file's sectors in chain order, as far as they can be read; n of
// them, at most max.
unsigned
chain_sectors(const disk_image &img, const disk_file &f,
    unsigned char tracks[], unsigned char sectors[], unsigned max)
{
	unsigned t = f.raw[ENTRY_TRACK], s = f.raw[ENTRY_SECTOR], n = 0;

	while (n < max && is_data_track(t, s)) {
		const unsigned char *d = sector_data(img, t, s);
		if (d == nullptr)
			break;
		tracks[n] = static_cast<unsigned char>(t);
		sectors[n++] = static_cast<unsigned char>(s);
		t = d[SECTOR_LINK];
		s = d[SECTOR_LINK + 1];
	}
	return n;
}

// The last sector of a program holds zeros after its end, as the DOS pads it.
void
check_padding(const disk_image &img, const disk_file &f, disk_findings &found)
{
	unsigned needed = file_sectors_needed(f);
	unsigned char tracks[DATA_SECTORS], sectors[DATA_SECTORS];

	if (f.kind == entry_kind::odd || f.kind == entry_kind::data ||
	    needed == 0 || f.readable < needed)
		return;
	if (chain_sectors(img, f, tracks, sectors, needed) != needed)
		return;
	const unsigned char *d = sector_data(img, tracks[needed - 1],
	    sectors[needed - 1]);
	std::size_t used = file_length(f) - (needed - 1) * SECTOR_PAYLOAD;
	for (std::size_t i = used; i < SECTOR_PAYLOAD; i++) {
		if (d[i] != 0) {
			add_finding(found, finding_kind::chains,
			    finding_severity::note,
			    "\"%s\": bytes after its end in its last sector are not zero",
			    label_of(f).text);
			return;
		}
	}
}

bool
bitmap_bit(const unsigned char *bitmap, unsigned track, unsigned sector)
{
	return (bitmap[(track - 1) * 2 + sector / 8] >> (sector % 8) & 1) != 0;
}

// What the findings about the bitmap advise: repair, unless part of the
// directory cannot be read, when it would free the sectors of the files
// listed there.
const char *
repair_advice(const disk_fs &fs, const char *what)
{
	return fs.lost_dir_sectors == 0 ? what :
	    "; not for vzdisk repair while the directory cannot be read whole";
}

} // namespace

const char *
bitmap_advice(const disk_image &img, const disk_fs &fs)
{
	sector_state state = img.slots[0][BITMAP_SECTOR].state;
	bool writable = state == sector_state::bad_sum ||
	    state == sector_state::no_data_mark;

	return !writable ? "; its sector cannot be written either" :
	    fs.broken_chains > 0 ?
	    "; a chain breaks off, so vzdisk repair cannot rebuild it" :
	    repair_advice(fs, "; vzdisk repair writes it afresh from the files' chains");
}

namespace {

void
check_bitmap(const disk_image &img, disk_fs &fs, disk_findings &found)
{
	unsigned live_free = 0, lost = 0, ft = 0, fsec = 0;

	fs.free_sectors = 0;
	if (!fs.bitmap_readable) {
		add_finding(found, finding_kind::bitmap, finding_severity::fault,
		    "the bitmap cannot be read, so the free sectors are not known%s",
		    bitmap_advice(img, fs));
		return;
	}
	for (unsigned t = 1; t < DISK_TRACKS; t++) {
		for (unsigned s = 0; s < DISK_SECTORS; s++) {
			bool used = bitmap_bit(fs.bitmap, t, s);
			if (!used)
				fs.free_sectors++;
			if (!used && fs.owner[t][s] != 0 && live_free++ == 0) {
				ft = t;
				fsec = s;
			}
			if (used && fs.owner[t][s] == 0 && !fs.odd_chain[t][s])
				lost++;
		}
	}
	if (live_free > 0)
		add_finding(found, finding_kind::bitmap, finding_severity::fault,
		    "%u %s in use %s marked free, the first track %u sector %u%s",
		    live_free, plural(live_free, "sector", "sectors"),
		    plural(live_free, "is", "are"), ft, fsec,
		    repair_advice(fs, "; vzdisk repair rebuilds the bitmap"));
	if (lost > 0)
		add_finding(found, finding_kind::bitmap, finding_severity::note,
		    "%u %s marked used %s to no file%s", lost,
		    plural(lost, "sector", "sectors"),
		    plural(lost, "belongs", "belong"),
		    fs.lost_dir_sectors > 0 ? plural(lost,
		    " read; it may be one of the files in the unreadable directory sectors",
		    " read; they may be those of the files in the unreadable directory sectors") :
		    // Repair frees no sector while a chain breaks off: they
		    // may be where it went on.
		    fs.broken_chains > 0 ? plural(lost,
		    "; it may be the rest of a chain that breaks off, so vzdisk repair keeps it",
		    "; they may be the rest of a chain that breaks off, so vzdisk repair keeps them") :
		    plural(lost, "; vzdisk repair frees it", "; vzdisk repair frees them"));
	for (std::size_t i = BITMAP_KEPT; i < SECTOR_DATA; i++) {
		if (fs.bitmap[i] != 0) {
			add_finding(found, finding_kind::bitmap,
			    finding_severity::note, "%s",
			    "bytes 80 to 127 of the bitmap sector are not zero");
			break;
		}
	}
}

// Bytes after the last track, past the last sector's sum and its spill:
// no sector holds them, and nothing reads them.
void
check_tail(const disk_image &img, disk_findings &found)
{
	const disk_layout &lay = DISK_LAYOUTS[img.layout];
	std::size_t end = (DISK_TRACKS - 1) * lay.track_pitch +
	    DISK_SECTORS * lay.sector_size;

	for (const auto &track : img.slots)
		for (const sector_slot &slot : track)
			if (slot.data_at != 0 &&
			    slot.data_at + SECTOR_DATA + 2 > end)
				end = slot.data_at + SECTOR_DATA + 2;
	if (img.size > end)
		add_finding(found, finding_kind::medium, finding_severity::note,
		    "%zu %s after the last track %s to no sector; nothing reads %s",
		    img.size - end, plural(img.size - end, "byte", "bytes"),
		    plural(img.size - end, "belongs", "belong"),
		    plural(img.size - end, "it", "them"));
}

// The sectors that could not be read, each a fault where the directory,
// the bitmap or a live file needs it and a note where it is free. The
// directory is read up to the sector holding its end; the sectors after
// that are free until it grows.
void
check_sectors(const disk_image &img, const disk_fs &fs, disk_findings &found)
{
	unsigned cut = 0;
	bool cut_used = false;
	unsigned last_dir = fs.end < DIR_ENTRIES ? fs.end / ENTRIES_PER_SECTOR :
	    DIR_SECTORS - 1;

	for (unsigned t = 0; t < DISK_TRACKS; t++) {
		for (unsigned s = 0; s < DISK_SECTORS; s++) {
			sector_state state = img.slots[t][s].state;
			bool used = t == 0 ? s <= last_dir || s == BITMAP_SECTOR :
			    fs.owner[t][s] != 0;
			finding_severity severity = used ?
			    finding_severity::fault : finding_severity::note;
			const char *what = nullptr;
			switch (state) {
			case sector_state::good:
				break;
			case sector_state::cut:
				cut++;
				cut_used = cut_used || used;
				break;
			case sector_state::missing:
				what = "no sector carries its ID";
				break;
			case sector_state::no_data_mark:
				what = "its data mark is missing";
				break;
			case sector_state::bad_sum:
				what = "its data does not match its sum";
				break;
			case sector_state::duplicate:
				what = "its ID stands twice; neither copy is read";
				break;
			}
			if (what != nullptr)
				add_finding(found, finding_kind::medium, severity,
				    "track %u sector %u%s: %s", t, s,
				    used ? "" : " (free)", what);
		}
	}
	if (cut > 0)
		add_finding(found, finding_kind::medium,
		    cut_used ? finding_severity::fault : finding_severity::note,
		    "the image is cut short at %zu bytes: %u %s missing%s",
		    img.size, cut, plural(cut, "sector is", "sectors are"),
		    cut_used ? "" : plural(cut, ", not in use", ", none of them in use"));
	check_tail(img, found);
}

} // namespace

char *
put_entry_label(char *o, const disk_file &f)
{
	std::size_t n = ENTRY_NAME + NAME_SIZE;

	while (n > ENTRY_NAME && f.raw[n - 1] == NAME_PAD)
		n--;
	return put_escaped(o, f.raw, n);
}

unsigned
file_start(const disk_file &f)
{
	return word_at(f.raw + ENTRY_START);
}

unsigned
file_end(const disk_file &f)
{
	return word_at(f.raw + ENTRY_END);
}

unsigned
file_length(const disk_file &f)
{
	unsigned start = file_start(f), end = file_end(f);

	// An end of 0000 is the end of the address space.
	if (end == 0 && start != 0)
		return static_cast<unsigned>(ADDRESS_END - start);
	return end > start ? end - start : 0;
}

unsigned
file_sectors_needed(const disk_file &f)
{
	if (f.kind != entry_kind::basic && f.kind != entry_kind::binary)
		return 0;
	return static_cast<unsigned>((file_length(f) + SECTOR_PAYLOAD - 1) /
	    SECTOR_PAYLOAD);
}

void
disk_scan(const disk_image &img, disk_fs &fs, disk_findings &found)
{
	static unsigned short seen[DISK_TRACKS][DISK_SECTORS];

	fs.nfiles = fs.ndeleted = fs.broken_chains = 0;
	std::memset(fs.owner, 0, sizeof fs.owner);
	std::memset(fs.holders, 0, sizeof fs.holders);
	std::memset(fs.odd_chain, 0, sizeof fs.odd_chain);
	std::memset(seen, 0, sizeof seen);
	const unsigned char *bitmap = sector_data(img, 0, BITMAP_SECTOR);
	fs.bitmap_readable = bitmap != nullptr;
	if (bitmap != nullptr)
		std::memcpy(fs.bitmap, bitmap, SECTOR_DATA);
	else
		std::memset(fs.bitmap, 0, SECTOR_DATA);
	read_directory(img, fs, found);
	check_entries(fs, found);
	for (unsigned i = 0; i < fs.nfiles; i++)
		follow_chain(img, fs, i, seen, found);
	// Stamps past the live files' own, one for each deleted entry.
	for (unsigned i = 0; i < fs.ndeleted; i++)
		count_chain(img, fs.deleted[i],
		    static_cast<unsigned short>(DIR_ENTRIES + 1 + i), seen, nullptr);
	for (unsigned i = 0; i < fs.nfiles; i++)
		check_padding(img, fs.files[i], found);
	check_bitmap(img, fs, found);
	check_sectors(img, fs, found);
}

bool
disk_name(const unsigned char *bytes, std::size_t n,
    unsigned char name[NAME_SIZE], bool &cut)
{
	cut = n > NAME_SIZE;
	if (n == 0)
		return false;
	for (std::size_t i = 0; i < NAME_SIZE; i++) {
		if (i < n && bytes[i] == NAME_FORBIDDEN)
			return false;
		name[i] = i < n ? bytes[i] : NAME_PAD;
	}
	return true;
}

namespace {

unsigned
fold(unsigned b, bool fold_case)
{
	return fold_case && b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b;
}

// Pattern bytes p[0..pn) against name bytes s[0..sn), '*' backtracking to
// the last star only: a run of bytes is matched once.
bool
glob(const name_pattern &p, const unsigned char *s, std::size_t sn,
    bool fold_case)
{
	std::size_t pi = 0, si = 0, star = PATTERN_MAX, resume = 0;

	while (si < sn) {
		bool any = pi < p.n && !p.literal[pi] && p.bytes[pi] == WILD_ANY;
		bool one = pi < p.n && !p.literal[pi] && p.bytes[pi] == WILD_ONE;
		if (any) {
			star = pi++;
			resume = si;
		} else if (pi < p.n && (one || fold(p.bytes[pi], fold_case) ==
		    fold(s[si], fold_case))) {
			pi++;
			si++;
		} else if (star != PATTERN_MAX) {
			pi = star + 1;
			si = ++resume;
		} else {
			return false;
		}
	}
	while (pi < p.n && !p.literal[pi] && p.bytes[pi] == WILD_ANY)
		pi++;
	return pi == p.n;
}

} // namespace

bool
disk_match(const name_pattern &p, const unsigned char name[NAME_SIZE],
    bool fold_case)
{
	if (!p.wild) {
		unsigned char want[NAME_SIZE];
		bool cut;
		if (!disk_name(p.bytes, p.n, want, cut))
			return false;
		for (std::size_t i = 0; i < NAME_SIZE; i++)
			if (fold(want[i], fold_case) != fold(name[i], fold_case))
				return false;
		return true;
	}
	std::size_t n = NAME_SIZE;
	while (n > 0 && name[n - 1] == NAME_PAD)
		n--;
	return glob(p, name, n, fold_case);
}

const disk_file *
disk_find(const disk_fs &fs, const unsigned char name[NAME_SIZE])
{
	for (unsigned i = 0; i < fs.nfiles; i++)
		if (std::memcmp(fs.files[i].raw + ENTRY_NAME, name, NAME_SIZE) == 0)
			return &fs.files[i];
	return nullptr;
}

take_refusal
disk_take(const disk_image &img, const disk_file &f,
    unsigned char *body, unsigned &len)
{
	unsigned char tracks[DATA_SECTORS], sectors[DATA_SECTORS];

	len = 0;
	if (f.kind != entry_kind::basic && f.kind != entry_kind::binary)
		return take_refusal::not_program;
	unsigned length = file_length(f), needed = file_sectors_needed(f);
	if (length == 0)
		return take_refusal::empty;
	if (f.readable < needed ||
	    chain_sectors(img, f, tracks, sectors, needed) != needed)
		return take_refusal::damaged;
	for (unsigned i = 0; i < needed; i++) {
		std::size_t n = length - len < SECTOR_PAYLOAD ? length - len :
		    SECTOR_PAYLOAD;
		std::memcpy(body + len, sector_data(img, tracks[i], sectors[i]), n);
		len += static_cast<unsigned>(n);
	}
	return take_refusal::none;
}

take_refusal
disk_take_raw(const disk_image &img, const disk_file &f, unsigned char *body,
    unsigned &len, salvage *sv)
{
	bool seen[DISK_TRACKS][DISK_SECTORS] = {};
	bool program = f.kind == entry_kind::basic || f.kind == entry_kind::binary;
	unsigned t = f.raw[ENTRY_TRACK], s = f.raw[ENTRY_SECTOR];
	salvage got{chain_break::none, 0, 0, 0, 0};
	// A program's bytes are its length; a data file's, its chain's.
	unsigned want = program ? file_length(f) :
	    static_cast<unsigned>(CHAIN_BYTES_MAX);

	len = 0;
	if (f.kind == entry_kind::odd)
		return take_refusal::not_program;
	if (program && want == 0)
		return take_refusal::empty;
	while (got.at < want) {
		if (!is_data_track(t, s)) {
			got.why = chain_break::outside;
		} else if (seen[t][s]) {
			got.why = chain_break::loop;
		} else if (sector_data(img, t, s) == nullptr) {
			got.why = chain_break::unreadable;
		}
		if (got.why != chain_break::none) {
			got.track = t;
			got.sector = s;
			break;
		}
		seen[t][s] = true;
		const unsigned char *d = sector_data(img, t, s);
		unsigned n = want - got.at < SECTOR_PAYLOAD ? want - got.at :
		    static_cast<unsigned>(SECTOR_PAYLOAD);
		std::memcpy(body + got.at, d, n);
		got.at += n;
		t = d[SECTOR_LINK];
		s = d[SECTOR_LINK + 1];
		if (t == 0 && s == 0) {
			if (program && got.at < want)
				got.why = chain_break::ended;
			break;
		}
	}
	if (!program && got.why == chain_break::none)
		want = got.at;
	// A data file's length is where its chain stops; a program's, its
	// addresses, the bytes past the break zeros.
	got.len = program ? want : got.at +
	    (got.why == chain_break::unreadable ?
	    static_cast<unsigned>(SECTOR_PAYLOAD) : 0);
	if (got.why != chain_break::none && sv == nullptr)
		return take_refusal::damaged;
	std::memset(body + got.at, 0, got.len - got.at);
	len = got.len;
	if (sv != nullptr)
		*sv = got;
	return take_refusal::none;
}

vzfile
disk_vzfile(const disk_file &f)
{
	vzfile vzf{};
	std::size_t n = NAME_SIZE;

	vzf.vzf_magic = VZF_MAGIC;
	while (n > 0 && f.raw[ENTRY_NAME + n - 1] == NAME_PAD)
		n--;
	for (std::size_t i = 0; i < n; i++)
		vzf.vzf_filename[i] = static_cast<char>(f.raw[ENTRY_NAME + i]);
	vzf.vzf_type = f.kind == entry_kind::binary ? VZF_TYPE_CODE :
	    VZF_TYPE_BASIC;
	vzf.vzf_startaddr_l = f.raw[ENTRY_START];
	vzf.vzf_startaddr_h = f.raw[ENTRY_START + 1];
	return vzf;
}

unsigned char
disk_type_for(const vzfile &vzf)
{
	if (vzf.vzf_type == VZF_TYPE_BASIC)
		return TYPE_BASIC;
	if (vzf.vzf_type == VZF_TYPE_CODE)
		return TYPE_BINARY;
	return 0;
}
