// The medium: the image's layout, its sectors found by their IDs and
// checked, sectors rewritten as the DOS rewrites them, and formatting.
#include <cstring>

#include "media/disk/disk.h"
#include "io/plural.h"
#include "media/disk/find.h"
#include "program/vzfile.h"

namespace {

constexpr std::size_t NLAYOUTS = sizeof DISK_LAYOUTS / sizeof DISK_LAYOUTS[0];

bool
has_at(const unsigned char *bytes, std::size_t size, std::size_t at,
    const unsigned char *mark, std::size_t n)
{
	return at + n <= size && std::memcmp(bytes + at, mark, n) == 0;
}

bool
has_at(const disk_image &img, std::size_t at, const unsigned char *mark,
    std::size_t n)
{
	return has_at(img.bytes, img.size, at, mark, n);
}

std::size_t
id_position(const disk_layout &lay, unsigned track, unsigned position)
{
	return track * lay.track_pitch + position * lay.sector_size +
	    lay.id_offset;
}

unsigned
count_ids(const unsigned char *bytes, std::size_t size, const disk_layout &lay)
{
	unsigned n = 0;

	for (unsigned t = 0; t < DISK_TRACKS; t++)
		for (unsigned p = 0; p < DISK_SECTORS; p++)
			if (has_at(bytes, size, id_position(lay, t, p), ID_MARK,
			    sizeof ID_MARK))
				n++;
	return n;
}

// The layout with the most ID marks where it has them; the first of equals.
unsigned
choose_layout(const unsigned char *bytes, std::size_t size, unsigned &ids)
{
	unsigned best = 0;

	ids = 0;
	for (unsigned i = 0; i < NLAYOUTS; i++) {
		unsigned n = count_ids(bytes, size, DISK_LAYOUTS[i]);
		if (n > ids) {
			ids = n;
			best = i;
		}
	}
	return best;
}

unsigned
data_sum(const unsigned char *data)
{
	unsigned sum = 0;

	for (std::size_t i = 0; i < SECTOR_DATA; i++)
		sum += data[i];
	return sum & 0xFFFF;
}

// The sector whose ID mark stands at id_at, its ID already taken: where
// its data is, and whether it holds.
void
read_sector(disk_image &img, sector_slot &slot, disk_findings &found,
    unsigned track, unsigned sector)
{
	std::size_t at = slot.id_at + ID_TO_MARK;

	if (has_at(img, at, DATA_MARK, sizeof DATA_MARK)) {
		slot.data_at = at + sizeof DATA_MARK;
	} else if (has_at(img, at + 1, DATA_MARK, sizeof DATA_MARK)) {
		slot.data_at = at + 1 + sizeof DATA_MARK;
	} else {
		slot.state = img.size < at + 1 + sizeof DATA_MARK ?
		    sector_state::cut : sector_state::no_data_mark;
		return;
	}
	std::size_t sum_at = slot.data_at + SECTOR_DATA;
	if (sum_at + 1 > img.size) {
		slot.state = sector_state::cut;
		return;
	}
	unsigned sum = data_sum(img.bytes + slot.data_at);
	unsigned stored = img.bytes[sum_at];
	slot.sum_cut = sum_at + 2 > img.size;
	if (slot.sum_cut) {
		// The high byte spills past the end of a file that did not
		// grow for it: only the low byte can be checked.
		sum &= 0xFF;
		add_finding(found, finding_kind::medium, finding_severity::note,
		    "track %u sector %u: the high byte of its sum is past the end of the image",
		    track, sector);
	} else {
		stored |= static_cast<unsigned>(img.bytes[sum_at + 1]) << 8;
	}
	slot.state = sum == stored ? sector_state::good : sector_state::bad_sum;
}

void
note_interleave(const unsigned char order[DISK_TRACKS][DISK_SECTORS],
    const bool whole[DISK_TRACKS], disk_findings &found)
{
	unsigned other = 0, first = 0;

	for (unsigned t = 0; t < DISK_TRACKS; t++) {
		if (whole[t] && std::memcmp(order[t], DOS_INTERLEAVE,
		    sizeof DOS_INTERLEAVE) != 0) {
			if (other++ == 0)
				first = t;
		}
	}
	if (other == 0)
		return;
	const unsigned char *o = order[first];
	add_finding(found, finding_kind::medium, finding_severity::note,
	    "%u %s, first track %u, %s its sectors in another order than the DOS's: %u %u %u %u %u %u ...",
	    other, plural(other, "track", "tracks"), first,
	    plural(other, "holds", "hold"), o[0], o[1], o[2], o[3], o[4], o[5]);
}

// Every position the layout has: the ID there, checked, and the sector it
// names.
void
index_sectors(disk_image &img, disk_findings &found)
{
	const disk_layout &lay = DISK_LAYOUTS[img.layout];
	unsigned char order[DISK_TRACKS][DISK_SECTORS] = {};
	bool whole[DISK_TRACKS];
	unsigned first_cut = DISK_TRACKS;	// the first track the end cuts

	for (auto &track : img.slots)
		for (sector_slot &slot : track)
			slot = {0, 0, sector_state::missing, false};
	for (unsigned t = 0; t < DISK_TRACKS; t++) {
		whole[t] = true;
		for (unsigned p = 0; p < DISK_SECTORS; p++) {
			std::size_t at = id_position(lay, t, p);
			if (!has_at(img, at, ID_MARK, sizeof ID_MARK) ||
			    at + ID_FIELDS + 3 > img.size) {
				whole[t] = false;
				if (at + ID_FIELDS + 3 <= img.size)
					add_finding(found, finding_kind::medium,
					    finding_severity::note,
					    "track %u position %u: no sector ID", t, p);
				else if (first_cut == DISK_TRACKS)
					first_cut = t;
				continue;
			}
			const unsigned char *id = img.bytes + at + ID_FIELDS;
			unsigned it = id[0], is = id[1];
			if (it >= DISK_TRACKS || is >= DISK_SECTORS ||
			    ((it + is) & 0xFF) != id[2]) {
				whole[t] = false;
				add_finding(found, finding_kind::medium,
				    finding_severity::note,
				    "track %u position %u: sector ID %02X %02X %02X is not valid",
				    t, p, it, is, static_cast<unsigned>(id[2]));
				continue;
			}
			sector_slot &slot = img.slots[it][is];
			if (slot.id_at != 0) {
				// Which copy is the sector is not known: neither is
				// read nor written, as with any damaged sector.
				whole[t] = false;
				slot.state = sector_state::duplicate;
				continue;
			}
			order[t][p] = static_cast<unsigned char>(is);
			slot.id_at = at;
			read_sector(img, slot, found, it, is);
		}
	}
	note_interleave(order, whole, found);
	// A sector not found on a track the end of the file cuts was cut off
	// with it. One not found on a track before that, which the file holds
	// whole, is missing: the image being short elsewhere does not explain
	// it, and calling it cut would hide a damaged sector behind the cut.
	for (unsigned t = first_cut; t < DISK_TRACKS; t++)
		for (sector_slot &slot : img.slots[t])
			if (slot.id_at == 0)
				slot.state = sector_state::cut;
}

} // namespace

const char *
finding_kind_name(finding_kind kind)
{
	switch (kind) {
	case finding_kind::medium:
		return "medium";
	case finding_kind::directory:
		return "directory";
	case finding_kind::chains:
		return "chains";
	case finding_kind::bitmap:
		return "bitmap";
	}
	return "";
}

unsigned
disk_id_marks(const unsigned char *bytes, std::size_t n)
{
	unsigned ids;

	choose_layout(bytes, n, ids);
	return ids;
}

disk_open_result
disk_open(disk_image &img, disk_findings &found)
{
	unsigned ids;

	found.count = found.dropped = found.faults = 0;
	if (img.size > DISK_IMAGEMAX)
		return disk_open_result::too_long;
	img.layout = choose_layout(img.bytes, img.size, ids);
	if (ids == 0) {
		if (img.size >= VZF_HEADERSIZE) {
			vzfile vzf = vzfile_from_bytes(img.bytes);
			if (vzfile_is_vz(vzf))
				return disk_open_result::program_file;
		}
		return disk_open_result::not_image;
	}
	index_sectors(img, found);
	return disk_open_result::ok;
}

const unsigned char *
sector_data(const disk_image &img, unsigned track, unsigned sector)
{
	if (track >= DISK_TRACKS || sector >= DISK_SECTORS)
		return nullptr;
	const sector_slot &slot = img.slots[track][sector];
	return slot.state == sector_state::good ? img.bytes + slot.data_at :
	    nullptr;
}

void
sector_write(disk_image &img, unsigned track, unsigned sector,
    const unsigned char data[SECTOR_DATA])
{
	sector_slot &slot = img.slots[track][sector];
	unsigned char *o = img.bytes + slot.id_at + ID_TO_REWRITE;
	unsigned sum = data_sum(data);

	std::memcpy(o, REWRITE_GAP, sizeof REWRITE_GAP);
	o += sizeof REWRITE_GAP;
	std::memcpy(o, DATA_MARK, sizeof DATA_MARK);
	o += sizeof DATA_MARK;
	slot.data_at = static_cast<std::size_t>(o - img.bytes);
	std::memcpy(o, data, SECTOR_DATA);
	o += SECTOR_DATA;
	*o++ = static_cast<unsigned char>(sum & 0xFF);
	*o++ = static_cast<unsigned char>(sum >> 8);
	std::size_t end = static_cast<std::size_t>(o - img.bytes);
	if (end > img.size)
		img.size = end;
	slot.state = sector_state::good;
	slot.sum_cut = false;
}

void
disk_format(disk_image &img, unsigned layout)
{
	const disk_layout &lay = DISK_LAYOUTS[layout];
	unsigned char *o = img.bytes;

	for (unsigned t = 0; t < DISK_TRACKS; t++) {
		unsigned char *track = o;
		for (unsigned p = 0; p < DISK_SECTORS; p++) {
			unsigned s = DOS_INTERLEAVE[p];
			std::memcpy(o, GAP1, sizeof GAP1);
			o += sizeof GAP1;
			std::memcpy(o, ID_MARK, sizeof ID_MARK);
			o += sizeof ID_MARK;
			*o++ = static_cast<unsigned char>(t);
			*o++ = static_cast<unsigned char>(s);
			*o++ = static_cast<unsigned char>((t + s) & 0xFF);
			std::memcpy(o, GAP2, sizeof GAP2);
			o += sizeof GAP2;
			std::memcpy(o, DATA_MARK, sizeof DATA_MARK);
			o += sizeof DATA_MARK;
			std::memset(o, 0, SECTOR_DATA + 2);
			o += SECTOR_DATA + 2;
		}
		// The last track's pad is not part of the file.
		if (t + 1 < DISK_TRACKS) {
			std::size_t pad = lay.track_pitch -
			    static_cast<std::size_t>(o - track);
			std::memset(o, 0, pad);
			o += pad;
		}
	}
	img.size = static_cast<std::size_t>(o - img.bytes);
	img.layout = layout;
	static disk_findings scratch;
	index_sectors(img, scratch);
}
