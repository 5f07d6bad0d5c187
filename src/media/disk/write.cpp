// The DOS's writes: save, erase, rename, and a rebuilt bitmap. Every
// refusal is decided before the first byte of the image changes, so a
// refused write leaves it as it was.
#include <cstring>

#include "media/disk/disk.h"

namespace {

write_result
refused(write_refusal why, unsigned track = 0, unsigned sector = 0)
{
	write_result r{};
	r.refusal = why;
	r.track = track;
	r.sector = sector;
	return r;
}

void
rescan(const disk_image &img, disk_fs &fs)
{
	static disk_findings scratch;

	scratch.count = scratch.dropped = scratch.faults = 0;
	disk_scan(img, fs, scratch);
}

// The DOS reads the directory up to its end to search it; every sector of
// it up to there must be readable.
write_result
directory_readable(const disk_fs &fs)
{
	unsigned last = fs.end < DIR_ENTRIES ? fs.end / ENTRIES_PER_SECTOR :
	    DIR_SECTORS - 1;

	for (unsigned ds = 0; ds <= last; ds++)
		if (!fs.dir_readable[ds])
			return refused(write_refusal::directory_damaged, 0, ds);
	return refused(write_refusal::none);
}

void
set_bit(unsigned char *bitmap, unsigned track, unsigned sector, bool used)
{
	std::size_t at = (track - 1) * 2 + sector / 8;
	unsigned bit = 1u << (sector % 8);

	bitmap[at] = static_cast<unsigned char>(used ? bitmap[at] | bit :
	    bitmap[at] & ~bit);
}

bool
bit_of(const unsigned char *bitmap, unsigned track, unsigned sector)
{
	return (bitmap[(track - 1) * 2 + sector / 8] >> (sector % 8) & 1) != 0;
}

// The bitmap as the DOS writes it back: the map and the two bytes after
// it, then zeros.
void
write_bitmap(disk_image &img, unsigned char bitmap[SECTOR_DATA])
{
	std::memset(bitmap + BITMAP_KEPT, 0, SECTOR_DATA - BITMAP_KEPT);
	sector_write(img, 0, BITMAP_SECTOR, bitmap);
}

void
write_entry(disk_image &img, unsigned entry, const unsigned char raw[ENTRY_SIZE])
{
	unsigned ds = entry / ENTRIES_PER_SECTOR;
	unsigned char data[SECTOR_DATA];

	std::memcpy(data, sector_data(img, 0, ds), SECTOR_DATA);
	std::memcpy(data + (entry % ENTRIES_PER_SECTOR) * ENTRY_SIZE, raw,
	    ENTRY_SIZE);
	sector_write(img, 0, ds, data);
}

// An entry the reader would take for a label, not a file, is not written:
// a start of 0000, or a name in inverse video. Every other byte of a name
// is the DOS's to take.
bool
in_inverse_video(const unsigned char name[NAME_SIZE])
{
	for (std::size_t i = 0; i < NAME_SIZE; i++)
		if (name[i] >= NAME_INVERSE)
			return true;
	return false;
}

write_result
storable(const unsigned char name[NAME_SIZE], unsigned start)
{
	if (in_inverse_video(name))
		return refused(write_refusal::inverse_name);
	if (start == 0)
		return refused(write_refusal::label_address);
	return refused(write_refusal::none);
}

// The first 00 or 01 entry, in a readable sector; DIR_ENTRIES when none.
unsigned
free_entry(const disk_image &img, const disk_fs &fs)
{
	for (unsigned e = 0; e < DIR_ENTRIES && e <= fs.end; e++) {
		const unsigned char *d = sector_data(img, 0, e / ENTRIES_PER_SECTOR);
		if (d == nullptr)
			continue;
		unsigned char type = d[(e % ENTRIES_PER_SECTOR) * ENTRY_SIZE];
		if (type == TYPE_UNUSED || type == TYPE_DELETED)
			return e;
	}
	return DIR_ENTRIES;
}

// First fit: the free sectors in logical order, track 1 sector 0 upwards.
// A sector the DOS would pick must be one it can write, and not one a live
// file holds.
write_result
allocate(const disk_image &img, const disk_fs &fs, unsigned n,
    unsigned char tracks[], unsigned char sectors[])
{
	unsigned got = 0;

	for (unsigned t = 1; t < DISK_TRACKS && got < n; t++) {
		for (unsigned s = 0; s < DISK_SECTORS && got < n; s++) {
			if (bit_of(fs.bitmap, t, s))
				continue;
			if (img.slots[t][s].state != sector_state::good)
				return refused(write_refusal::damaged_sector, t, s);
			if (fs.owner[t][s] != 0)
				return refused(write_refusal::live_marked_free, t, s);
			tracks[got] = static_cast<unsigned char>(t);
			sectors[got++] = static_cast<unsigned char>(s);
		}
	}
	return refused(got == n ? write_refusal::none : write_refusal::disk_full);
}

} // namespace

write_result
disk_save(disk_image &img, disk_fs &fs, const unsigned char name[NAME_SIZE],
    unsigned char type, unsigned start, const unsigned char *body,
    unsigned len)
{
	unsigned char tracks[DATA_SECTORS] = {}, sectors[DATA_SECTORS] = {};
	write_result r{};

	if ((r = storable(name, start)).refusal != write_refusal::none)
		return r;
	if ((r = directory_readable(fs)).refusal != write_refusal::none)
		return r;
	if (start + static_cast<unsigned long>(len) >= ADDRESS_END || len == 0)
		return refused(write_refusal::past_ffff);
	if (disk_find(fs, name) != nullptr)
		return refused(write_refusal::exists);
	unsigned entry = free_entry(img, fs);
	if (entry == DIR_ENTRIES)
		return refused(write_refusal::directory_full);
	if (!fs.bitmap_readable)
		return refused(write_refusal::bitmap_damaged, 0, BITMAP_SECTOR);
	unsigned n = static_cast<unsigned>((len + SECTOR_PAYLOAD - 1) /
	    SECTOR_PAYLOAD);
	if (n > fs.free_sectors) {
		r = refused(write_refusal::disk_full);
		r.needed = n;
		r.free = fs.free_sectors;
		return r;
	}
	if ((r = allocate(img, fs, n, tracks, sectors)).refusal !=
	    write_refusal::none) {
		r.needed = n;
		r.free = fs.free_sectors;
		return r;
	}

	unsigned char bitmap[SECTOR_DATA];
	std::memcpy(bitmap, fs.bitmap, SECTOR_DATA);
	for (unsigned i = 0; i < n; i++) {
		unsigned char data[SECTOR_DATA] = {};
		std::size_t from = i * SECTOR_PAYLOAD;
		std::size_t take = len - from < SECTOR_PAYLOAD ? len - from :
		    SECTOR_PAYLOAD;
		std::memcpy(data, body + from, take);
		if (i + 1 < n) {
			data[SECTOR_LINK] = tracks[i + 1];
			data[SECTOR_LINK + 1] = sectors[i + 1];
		}
		sector_write(img, tracks[i], sectors[i], data);
		set_bit(bitmap, tracks[i], sectors[i], true);
	}
	unsigned char raw[ENTRY_SIZE];
	unsigned end = static_cast<unsigned>((start + len) & 0xFFFF);
	raw[ENTRY_TYPE] = type;
	raw[ENTRY_DELIM] = ENTRY_DELIMITER;
	std::memcpy(raw + ENTRY_NAME, name, NAME_SIZE);
	raw[ENTRY_TRACK] = tracks[0];
	raw[ENTRY_SECTOR] = sectors[0];
	raw[ENTRY_START] = static_cast<unsigned char>(start & 0xFF);
	raw[ENTRY_START + 1] = static_cast<unsigned char>(start >> 8 & 0xFF);
	raw[ENTRY_END] = static_cast<unsigned char>(end & 0xFF);
	raw[ENTRY_END + 1] = static_cast<unsigned char>(end >> 8);
	write_entry(img, entry, raw);
	write_bitmap(img, bitmap);
	rescan(img, fs);
	return refused(write_refusal::none);
}

write_result
disk_erase(disk_image &img, disk_fs &fs, const unsigned char name[NAME_SIZE])
{
	write_result r{};

	// The DOS searches the directory in order and stops at the entry:
	// the sectors before it must be readable, those after it need not be.
	// A name not found is only not there when the whole directory was read.
	const disk_file *f = disk_find(fs, name);
	if (f == nullptr) {
		if ((r = directory_readable(fs)).refusal != write_refusal::none)
			return r;
		return refused(write_refusal::not_found);
	}
	for (unsigned ds = 0; ds <= f->entry / ENTRIES_PER_SECTOR; ds++)
		if (!fs.dir_readable[ds])
			return refused(write_refusal::directory_damaged, 0, ds);
	if (!fs.bitmap_readable)
		return refused(write_refusal::bitmap_damaged, 0, BITMAP_SECTOR);

	// The chain is walked freeing its bits, as far as it can be read;
	// its sectors themselves stay as they were. A sector that another
	// live file holds stays marked used: an odd entry's chain, or one
	// crossed into another file's, must not free what a file needs.
	unsigned char bitmap[SECTOR_DATA];
	bool seen[DISK_TRACKS][DISK_SECTORS] = {};
	unsigned t = f->raw[ENTRY_TRACK], s = f->raw[ENTRY_SECTOR];
	unsigned own = f->kind == entry_kind::odd ? 0 : 1;
	std::memcpy(bitmap, fs.bitmap, SECTOR_DATA);
	while (t >= 1 && t < DISK_TRACKS && s < DISK_SECTORS && !seen[t][s]) {
		seen[t][s] = true;
		if (fs.holders[t][s] > own) {
			r.kept++;
		} else {
			set_bit(bitmap, t, s, false);
			r.freed++;
		}
		const unsigned char *d = sector_data(img, t, s);
		if (d == nullptr) {
			r.chain_broken = true;
			r.track = t;
			r.sector = s;
			break;
		}
		t = d[SECTOR_LINK];
		s = d[SECTOR_LINK + 1];
		if (t == 0 && s == 0)
			break;
	}
	unsigned char raw[ENTRY_SIZE];
	std::memcpy(raw, f->raw, ENTRY_SIZE);
	raw[ENTRY_TYPE] = TYPE_DELETED;
	write_entry(img, f->entry, raw);
	write_bitmap(img, bitmap);
	rescan(img, fs);
	return r;
}

write_result
disk_rename(disk_image &img, disk_fs &fs, const unsigned char from[NAME_SIZE],
    const unsigned char to[NAME_SIZE])
{
	write_result r = directory_readable(fs);

	if (r.refusal != write_refusal::none)
		return r;
	const disk_file *f = disk_find(fs, from);
	if (f == nullptr)
		return refused(write_refusal::not_found);
	if (disk_find(fs, to) != nullptr)
		return refused(write_refusal::exists);
	if (in_inverse_video(to))
		return refused(write_refusal::inverse_name);
	unsigned char raw[ENTRY_SIZE];
	std::memcpy(raw, f->raw, ENTRY_SIZE);
	std::memcpy(raw + ENTRY_NAME, to, NAME_SIZE);
	write_entry(img, f->entry, raw);
	rescan(img, fs);
	return r;
}

write_result
disk_repair(disk_image &img, disk_fs &fs)
{
	write_result r = directory_readable(fs);

	if (r.refusal != write_refusal::none)
		return r;
	unsigned char bitmap[SECTOR_DATA] = {};
	if (!fs.bitmap_readable) {
		// Its ID stands, so it can be written; what it held is not
		// known, so every bit comes from the chains.
		sector_state state = img.slots[0][BITMAP_SECTOR].state;
		if (state != sector_state::bad_sum &&
		    state != sector_state::no_data_mark)
			return refused(write_refusal::bitmap_damaged, 0,
			    BITMAP_SECTOR);
		if (fs.broken_chains > 0)
			return refused(write_refusal::bitmap_guess, 0,
			    BITMAP_SECTOR);
		for (unsigned t = 1; t < DISK_TRACKS; t++)
			for (unsigned s = 0; s < DISK_SECTORS; s++)
				if (fs.owner[t][s] != 0 || fs.odd_chain[t][s]) {
					set_bit(bitmap, t, s, true);
					r.marked++;
				}
		r.fresh = true;
	} else {
		std::memcpy(bitmap, fs.bitmap, SECTOR_DATA);
		for (unsigned t = 1; t < DISK_TRACKS; t++) {
			for (unsigned s = 0; s < DISK_SECTORS; s++) {
				bool was = bit_of(bitmap, t, s);
				bool used = fs.owner[t][s] != 0;
				if (!used && (fs.broken_chains > 0 ||
				    fs.odd_chain[t][s]))
					continue;
				if (was != used) {
					set_bit(bitmap, t, s, used);
					if (used)
						r.marked++;
					else
						r.freed++;
				}
			}
		}
		for (std::size_t i = BITMAP_KEPT; i < SECTOR_DATA; i++)
			r.tail_cleared = r.tail_cleared || bitmap[i] != 0;
		if (r.marked == 0 && r.freed == 0 && !r.tail_cleared)
			return refused(write_refusal::nothing_to_do);
	}
	write_bitmap(img, bitmap);
	rescan(img, fs);
	return r;
}

write_result
disk_undelete(disk_image &img, disk_fs &fs, const unsigned char name[NAME_SIZE],
    unsigned char type)
{
	write_result r = directory_readable(fs);

	if (r.refusal != write_refusal::none)
		return r;
	const disk_file *f = nullptr;
	for (unsigned i = 0; i < fs.ndeleted && f == nullptr; i++)
		if (std::memcmp(fs.deleted[i].raw + ENTRY_NAME, name,
		    NAME_SIZE) == 0)
			f = &fs.deleted[i];
	if (f == nullptr)
		return refused(write_refusal::not_deleted);
	if (disk_find(fs, name) != nullptr)
		return refused(write_refusal::exists);
	if (!fs.bitmap_readable)
		return refused(write_refusal::bitmap_damaged, 0, BITMAP_SECTOR);
	unsigned start = f->raw[ENTRY_START] |
	    static_cast<unsigned>(f->raw[ENTRY_START + 1]) << 8;
	if (type == 0)
		type = start == BASIC_START ? TYPE_BASIC : TYPE_BINARY;

	// The chain whole, each sector free and held by no file.
	unsigned char raw[ENTRY_SIZE];
	std::memcpy(raw, f->raw, ENTRY_SIZE);
	raw[ENTRY_TYPE] = type;
	disk_file as{};
	std::memcpy(as.raw, raw, ENTRY_SIZE);
	as.kind = type == TYPE_DATA ? entry_kind::data :
	    type == TYPE_BASIC ? entry_kind::basic : entry_kind::binary;
	unsigned needed = file_sectors_needed(as);
	unsigned char bitmap[SECTOR_DATA];
	bool seen[DISK_TRACKS][DISK_SECTORS] = {};
	unsigned t = raw[ENTRY_TRACK], s = raw[ENTRY_SECTOR];
	std::memcpy(bitmap, fs.bitmap, SECTOR_DATA);
	for (;;) {
		if (t < 1 || t >= DISK_TRACKS || s >= DISK_SECTORS || seen[t][s])
			return refused(write_refusal::chain_broken, t, s);
		seen[t][s] = true;
		if (bit_of(fs.bitmap, t, s) || fs.owner[t][s] != 0)
			return refused(write_refusal::sector_taken, t, s);
		const unsigned char *d = sector_data(img, t, s);
		if (d == nullptr)
			return refused(write_refusal::chain_broken, t, s);
		set_bit(bitmap, t, s, true);
		r.marked++;
		t = d[SECTOR_LINK];
		s = d[SECTOR_LINK + 1];
		if (t == 0 && s == 0)
			break;
	}
	if (r.marked < needed) {
		unsigned held = r.marked;
		r = refused(write_refusal::chain_short);
		r.needed = needed;
		r.marked = held;
		return r;
	}
	unsigned entry = f->entry;
	write_entry(img, entry, raw);
	write_bitmap(img, bitmap);
	rescan(img, fs);
	r.type = type;
	return r;
}
