// The disk core's edges that a changed comparison, constant or deleted
// statement would move without another test noticing: what the writes give
// back and refuse, and what check says of images damaged or cut at the
// byte where a rule changes its mind.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "diskbuild.h"
#include "diskopen.h"
#include "media/disk/disk.h"
#include "vzbuild.h"

namespace {

using diskbuild::bytes;
using diskbuild::layout;
using diskopen::open_image;
using diskopen::opened;
using diskopen::text_name;

// A freshly formatted image, as vzdisk new makes it.
opened
formatted()
{
	opened o;
	disk_format(*o.img, PADDED_LAYOUT);
	o.found->count = o.found->dropped = o.found->faults = 0;
	disk_scan(*o.img, *o.fs, *o.found);
	return o;
}

std::vector<unsigned char>
name_of(const std::string &text)
{
	std::vector<unsigned char> n(NAME_SIZE);
	bool cut;
	EXPECT_TRUE(text_name(text, n.data(), cut)) << text;
	return n;
}

bytes
program(std::size_t n)
{
	bytes b(n);
	for (std::size_t i = 0; i < n; i++)
		b[i] = static_cast<unsigned char>(i * 11 + i / 126 + 1);
	return b;
}

bool
has(const std::string &text, const std::string &part)
{
	return text.find(part) != std::string::npos;
}

// ---- The writes

// Erasing a file just saved gives back every sector it took: the disk is
// as free as it was formatted.
TEST(DiskGuardWrite, EraseGivesBackEverySector)
{
	opened o = formatted();
	ASSERT_EQ(o.fs->free_sectors, DATA_SECTORS);
	bytes body = program(3000);	// 24 sectors, the last one part full
	ASSERT_EQ(disk_save(*o.img, *o.fs, name_of("BIG").data(), TYPE_BASIC,
	    0x7AE9, body.data(), 3000).refusal, write_refusal::none);
	EXPECT_EQ(o.fs->free_sectors, DATA_SECTORS - 24);
	write_result r = disk_erase(*o.img, *o.fs, name_of("BIG").data());
	ASSERT_EQ(r.refusal, write_refusal::none);
	EXPECT_EQ(r.freed, 24u);
	EXPECT_EQ(r.kept, 0u);
	EXPECT_FALSE(r.chain_broken);
	EXPECT_EQ(o.fs->free_sectors, DATA_SECTORS);
	opened again = open_image(o.image());
	EXPECT_EQ(again.fs->free_sectors, 624u);
	EXPECT_EQ(again.faults(), "");
	EXPECT_EQ(again.notes(), "");
}

// The bitmap sector's bytes from 80 on are written back as zero by the
// DOS: a stray byte there is noted and repair clears it; bytes 78 and 79
// are the DOS's to keep.
TEST(DiskGuardWrite, RepairClearsTheBitmapTail)
{
	const struct {
		std::size_t at;
		bool noted;
	} cases[] = {{78, false}, {79, false}, {80, true}, {127, true}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.at);
		diskbuild::disk d;
		diskbuild::save(d, 'T', "HELLO", 0x7AE9, program(300));
		d.bitmap()[c.at] = 0x01;
		opened o = open_image(diskbuild::image(d));
		EXPECT_EQ(o.faults(), "");
		EXPECT_EQ(has(o.notes(), "bitmap: bytes 80 to 127 of the bitmap sector are not zero"),
		    c.noted) << o.notes();
		write_result r = disk_repair(*o.img, *o.fs);
		EXPECT_EQ(r.refusal, c.noted ? write_refusal::none :
		    write_refusal::nothing_to_do);
		const unsigned char *bitmap = sector_data(*o.img, 0, BITMAP_SECTOR);
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(bitmap[c.at], c.noted ? 0 : 1);
		opened again = open_image(o.image());
		EXPECT_EQ(again.notes(), "");
	}
}

// With all 120 entries in use the directory ends in its last sector, so
// ren and repair must read sector 14: damaged, both refuse and leave the
// image as it was.
TEST(DiskGuardWrite, FullDirectoryWithItsLastSectorDamaged)
{
	diskbuild::disk d;
	for (unsigned i = 0; i < DIR_ENTRIES; i++)
		diskbuild::save(d, 'T', "F" + std::to_string(i), 0x7AE9, {1, 2, 3});
	d.use(39, 15);	// a bit no file holds: repair has work to do
	bytes b = diskbuild::image(d);
	// Directory sector 14 stands at position 10 of track 0.
	b[diskbuild::id_at(layout::padded, 0, 10) + 40] ^= 0x10;
	opened o = open_image(b);
	ASSERT_EQ(o.fs->end, DIR_ENTRIES);
	EXPECT_TRUE(has(o.faults(), "medium: track 0 sector 14: its data does not match its sum"))
	    << o.faults();
	write_result r = disk_rename(*o.img, *o.fs, name_of("F0").data(),
	    name_of("G0").data());
	EXPECT_EQ(r.refusal, write_refusal::directory_damaged);
	EXPECT_EQ(r.sector, 14u);
	r = disk_repair(*o.img, *o.fs);
	EXPECT_EQ(r.refusal, write_refusal::directory_damaged);
	EXPECT_EQ(r.sector, 14u);
	EXPECT_EQ(o.image(), b);
}

// An entry whose end equals its start holds nothing: it is not taken, and
// check says why. An end of 0000 is the end of the address space.
TEST(DiskGuardRead, EndAddresses)
{
	const struct {
		unsigned start, end;
		unsigned length;
		take_refusal take;
		bool fault;
	} cases[] = {
		{0x7AE9, 0x7AE9, 0, take_refusal::empty, true},
		{0x7AE9, 0x7AE8, 0, take_refusal::empty, true},
		{0x7AE9, 0x7AEC, 3, take_refusal::none, false},
		{0xFF00, 0x0000, 256, take_refusal::none, false},
		{0xFFFF, 0x0000, 1, take_refusal::none, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.start * 65536 + c.end);
		diskbuild::disk d;
		diskbuild::save(d, 'B', "CODE", c.start, program(256));
		d.entry(0)[14] = static_cast<unsigned char>(c.end & 0xFF);
		d.entry(0)[15] = static_cast<unsigned char>(c.end >> 8);
		opened o = open_image(diskbuild::image(d));
		const disk_file *f = o.find("CODE");
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(file_length(*f), c.length);
		std::vector<unsigned char> body(ADDRESS_END);
		unsigned len = 99;
		EXPECT_EQ(disk_take(*o.img, *f, body.data(), len), c.take);
		EXPECT_EQ(len, c.take == take_refusal::none ? c.length : 0u);
		EXPECT_EQ(has(o.faults(), "\"B:CODE\": end address"), c.fault)
		    << o.faults();
		bytes want = program(256);
		if (c.take == take_refusal::none) {
			EXPECT_EQ(bytes(body.begin(), body.begin() + len),
			    bytes(want.begin(), want.begin() + len));
		}
	}
}

// Erase walks the chain freeing its bits; where it stops at a sector that
// cannot be read, the sectors after it are not known and that is told,
// with the sector; a link out of the data tracks is no unreadable sector.
TEST(DiskGuardWrite, EraseOnABrokenChain)
{
	diskbuild::disk d;
	std::vector<diskbuild::place> at =
	    diskbuild::save(d, 'T', "LONG", 0x7AE9, program(600));	// 5 sectors
	ASSERT_EQ(at.size(), 5u);
	// Track 1 sector 2 is the third sector, at position 6 of track 1.
	bytes unreadable = diskbuild::image(d);
	unreadable[diskbuild::id_at(layout::padded, 1, 6) + 60] ^= 1;
	diskbuild::disk out = d;
	out.data[1][2][126] = 40;
	out.data[1][2][127] = 15;
	const struct {
		const char *what;
		bytes image;
		bool broken;
		unsigned track, sector, freed;
	} cases[] = {
		{"whole", diskbuild::image(d), false, 0, 0, 5},
		{"an unreadable third sector", unreadable, true, 1, 2, 3},
		{"a link to track 40 sector 15", diskbuild::image(out), false, 0, 0, 3},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		opened o = open_image(c.image);
		write_result r = disk_erase(*o.img, *o.fs, name_of("LONG").data());
		ASSERT_EQ(r.refusal, write_refusal::none);
		EXPECT_EQ(r.chain_broken, c.broken);
		if (c.broken) {
			EXPECT_EQ(r.track, c.track);
			EXPECT_EQ(r.sector, c.sector);
		}
		EXPECT_EQ(r.freed, c.freed);
		EXPECT_EQ(o.fs->free_sectors, DATA_SECTORS - 5 + c.freed);
	}
}

// A name is cut to 8 bytes, and said to be cut only when it was longer.
TEST(DiskGuardNames, CutOnlyPastEightBytes)
{
	const struct {
		const char *text;
		bool cut;
		const char *stored;
	} cases[] = {
		{"A", false, "A       "},
		{"ABCDEFG", false, "ABCDEFG "},
		{"ABCDEFGH", false, "ABCDEFGH"},
		{"ABCDEFGHI", true, "ABCDEFGH"},
		{"ABCDEFGHIJKLMNOP", true, "ABCDEFGH"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		unsigned char n[NAME_SIZE];
		bool cut = !c.cut;
		ASSERT_TRUE(text_name(c.text, n, cut));
		EXPECT_EQ(cut, c.cut);
		EXPECT_EQ(std::string(n, n + NAME_SIZE), c.stored);
	}
}

// ---- What check finds in the directory and the chains

struct entrycase {
	const char *what;
	void (*plant)(diskbuild::disk &d);
	const char *fault;	// a part of the faults, or "" for none
	const char *note;	// a part of the notes, or "" for none
};

// HELLO, code and DATA 1 as the DOS saves them, then the fault planted.
diskbuild::disk
three_files()
{
	diskbuild::disk d;
	diskbuild::save(d, 'T', "HELLO", 0x7AE9, program(700));
	diskbuild::save(d, 'B', "code", 0x8000, program(126));
	diskbuild::save(d, 'T', "THIRD", 0x7AE9, program(130));
	return d;
}

TEST(DiskGuardRead, EntryFindings)
{
	const entrycase cases[] = {
		{"first sector 16", [](diskbuild::disk &d) { d.entry(1)[11] = 16; },
		    "\"B:code\": link to track 1 sector 16, outside the data tracks",
		    "bitmap: 1 sector marked used belongs to no file"},
		{"first track 40", [](diskbuild::disk &d) { d.entry(1)[10] = 40; },
		    "\"B:code\": link to track 40 sector 6, outside the data tracks",
		    "bitmap: 1 sector marked used belongs to no file"},
		{"first track 90h", [](diskbuild::disk &d) { d.entry(1)[10] = 0x90; },
		    "\"B:code\": link to track 144 sector 6, outside the data tracks",
		    "bitmap: 1 sector marked used belongs to no file"},
		{"delimiter -", [](diskbuild::disk &d) { d.entry(1)[1] = '-'; }, "",
		    "entry 1, \"B-code\": not a file; shown, not extracted"},
		{"a byte after the 00 entry", [](diskbuild::disk &d) { d.entry(5)[15] = 1; },
		    "", "directory: entries after the end of the directory are ignored"},
		{"a byte in the last entry after the 00 entry",
		    [](diskbuild::disk &d) { d.entry(DIR_ENTRIES - 1)[0] = 'T'; },
		    "", "directory: entries after the end of the directory are ignored"},
		{"end address 0000 from 7AE9",
		    [](diskbuild::disk &d) { d.entry(2)[14] = d.entry(2)[15] = 0; },
		    "\"T:THIRD\": its chain ends after 2 of its 271 sectors", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		diskbuild::disk d = three_files();
		c.plant(d);
		opened o = open_image(diskbuild::image(d));
		if (*c.fault == '\0')
			EXPECT_EQ(o.faults(), "");
		else
			EXPECT_TRUE(has(o.faults(), c.fault)) << o.faults();
		if (*c.note == '\0')
			EXPECT_EQ(o.notes(), "");
		else
			EXPECT_TRUE(has(o.notes(), c.note)) << o.notes();
	}
	// Untouched, the disk is clean.
	opened o = open_image(diskbuild::image(three_files()));
	EXPECT_EQ(o.faults(), "");
	EXPECT_EQ(o.notes(), "");
}

// A name two and three times: each later one is noted, naming the entry
// that the DOS finds by that name, the first.
TEST(DiskGuardRead, NameStandingTwiceAndThrice)
{
	diskbuild::disk d = three_files();
	diskbuild::save(d, 'T', "HELLO", 0x7AE9, program(10));
	opened o = open_image(diskbuild::image(d));
	EXPECT_EQ(o.notes(), "directory: \"T:HELLO\": the name stands twice; only entry 0 is found by name\n");
	diskbuild::save(d, 'B', "HELLO", 0x9000, program(10));
	o = open_image(diskbuild::image(d));
	EXPECT_EQ(o.notes(),
	    "directory: \"T:HELLO\": the name stands twice; only entry 0 is found by name\n"
	    "directory: \"B:HELLO\": the name stands twice; only entry 0 is found by name\n");
	EXPECT_EQ(o.find("HELLO"), &o.fs->files[0]);
}

// Two files sharing one sector, and two: one finding for the second file,
// counting the others.
TEST(DiskGuardRead, SharedSectors)
{
	const struct {
		unsigned char first;
		const char *fault;
	} cases[] = {
		{5, "chains: \"T:THIRD\": track 1 sector 5 is also in \"T:HELLO\"\n"},
		{4, "chains: \"T:THIRD\": track 1 sector 4 is also in \"T:HELLO\", and 1 more of its sectors is in another file\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.first);
		diskbuild::disk d = three_files();
		// THIRD (2 sectors) made to start in HELLO's fifth or sixth,
		// which ends HELLO's chain.
		d.entry(2)[10] = 1;
		d.entry(2)[11] = c.first;
		opened o = open_image(diskbuild::image(d));
		std::string faults = o.faults(), shared;
		for (std::size_t at; (at = faults.find('\n')) != std::string::npos;) {
			std::string line = faults.substr(0, at + 1);
			faults.erase(0, at + 1);
			if (has(line, "is also in"))
				shared += line;
		}
		EXPECT_EQ(shared, c.fault) << o.faults();
	}
}

// ---- What check finds on the medium

// Where sector IDs stand: a track in another order, an ID twice, an ID
// that is not one, each noted only where it is.
TEST(DiskGuardRead, SectorIds)
{
	auto set_id = [](bytes &b, unsigned t, unsigned p, unsigned it, unsigned is,
	    unsigned sum) {
		std::size_t at = diskbuild::id_at(layout::padded, t, p);
		b[at + 4] = static_cast<unsigned char>(it);
		b[at + 5] = static_cast<unsigned char>(is);
		b[at + 6] = static_cast<unsigned char>(sum);
	};
	bytes plain = diskbuild::image(three_files());

	// Track 20 holds nothing written: its sectors moved whole into the
	// order 0 8 1 9 ...
	bytes reordered = plain;
	for (unsigned p = 0; p < DISK_SECTORS; p++)
		set_id(reordered, 20, p, 20, diskbuild::OTHER_ORDER[p],
		    20 + diskbuild::OTHER_ORDER[p]);
	opened o = open_image(reordered);
	EXPECT_EQ(o.faults(), "");
	EXPECT_EQ(o.notes(), "medium: 1 track, first track 20, holds its sectors in another order than the DOS's: 0 8 1 9 2 10 ...\n");

	// Track 0 of an empty disk, whose sectors all hold the same: only the
	// order is another.
	bytes empty = diskbuild::image(diskbuild::disk{});
	for (unsigned p = 0; p < DISK_SECTORS; p++)
		set_id(empty, 0, p, 0, diskbuild::OTHER_ORDER[p], diskbuild::OTHER_ORDER[p]);
	o = open_image(empty);
	EXPECT_EQ(o.faults(), "");
	EXPECT_EQ(o.notes(), "medium: 1 track, first track 0, holds its sectors in another order than the DOS's: 0 8 1 9 2 10 ...\n");

	// An ID of 05 10 15: sector 16 is none; track 5's sector that stood
	// there is then not found.
	bytes bad = plain;
	set_id(bad, 5, 3, 0x05, 0x10, 0x15);
	o = open_image(bad);
	EXPECT_EQ(o.faults(), "");
	EXPECT_EQ(o.notes(),
	    "medium: track 5 position 3: sector ID 05 10 15 is not valid\n"
	    "medium: track 5 sector 1 (free): no sector carries its ID\n");
	// Its neighbour in the slots is read as ever.
	EXPECT_NE(sector_data(*o.img, 6, 0), nullptr);
	// Nor is any sector past the last of a track or past the last track,
	// though good slots stand where one past the last would be.
	EXPECT_EQ(sector_data(*o.img, 5, DISK_SECTORS), nullptr);
	struct image_and_more {
		disk_image img;
		sector_slot more[DISK_SECTORS];
	};
	auto m = std::make_unique<image_and_more>();
	m->img = *o.img;
	for (sector_slot &slot : m->more)
		slot = {0, 0, sector_state::good, false};
	EXPECT_EQ(sector_data(m->img, DISK_TRACKS, 0), nullptr);

	// A track's ID standing twice: neither copy is read.
	bytes twice = plain;
	set_id(twice, 7, 4, 7, 12, 19);		// position 4 holds sector 12 already
	set_id(twice, 7, 1, 7, 12, 19);		// and now position 1 too
	o = open_image(twice);
	EXPECT_EQ(o.faults(), "");
	EXPECT_EQ(o.notes(),
	    "medium: track 7 sector 11 (free): no sector carries its ID\n"
	    "medium: track 7 sector 12 (free): its ID stands twice; neither copy is read\n");
	EXPECT_EQ(sector_data(*o.img, 7, 12), nullptr);
	EXPECT_NE(sector_data(*o.img, 7, 0), nullptr);
}

// What the file's size alone decides: an image of exactly the largest size
// is read, one byte more is refused; a program file's 24-byte header is
// said to be one.
TEST(DiskGuardRead, ImageSizes)
{
	bytes b = diskbuild::image(three_files());
	b.resize(DISK_IMAGEMAX, 0xE5);
	opened o = open_image(b);
	EXPECT_EQ(o.result, disk_open_result::ok);
	EXPECT_EQ(o.faults(), "");
	ASSERT_NE(o.find("HELLO"), nullptr);
	o.img->size = DISK_IMAGEMAX + 1;
	EXPECT_EQ(disk_open(*o.img, *o.found), disk_open_result::too_long);

	bytes vz = vzbuild::file("HELLO", 0x7AE9, {1, 2, 3, 0, 0});
	vz.resize(VZF_HEADERSIZE);
	EXPECT_EQ(open_image(vz).result, disk_open_result::program_file);
	vz.resize(VZF_HEADERSIZE - 1);
	EXPECT_EQ(open_image(vz).result, disk_open_result::not_image);
}

// A padded image cut in its last track, at the bytes where what is known
// of the last sector (track 39 position 15, sector 5, free) changes: its ID
// whole or not, its data mark, its data, the two bytes of its sum.
TEST(DiskGuardRead, PaddedImageCutInItsLastSector)
{
	// What is zeroed: the ID mark (at 0), the data mark (13 bytes on).
	constexpr int NONE = -1, ID_MARK_AT = 0, DATA_MARK_AT = 13;
	const struct {
		std::size_t size;
		int zero_from;
		const char *notes;
	} cases[] = {
		{99041, NONE, "medium: the image is cut short at 99041 bytes: 1 sector is missing, not in use\n"},
		{99043, NONE, "medium: the image is cut short at 99043 bytes: 1 sector is missing, not in use\n"},
		{99044, NONE, "medium: the image is cut short at 99044 bytes: 1 sector is missing, not in use\n"},
		// No ID mark: cut while the ID's place is, missing once it is
		// there whole.
		{99043, ID_MARK_AT, "medium: the image is cut short at 99043 bytes: 1 sector is missing, not in use\n"},
		{99044, ID_MARK_AT, "medium: track 39 position 15: no sector ID\n"
		    "medium: track 39 sector 5 (free): no sector carries its ID\n"},
		{99054, DATA_MARK_AT, "medium: the image is cut short at 99054 bytes: 1 sector is missing, not in use\n"},
		{99055, DATA_MARK_AT, "medium: track 39 sector 5 (free): its data mark is missing\n"},
		{99181, NONE, "medium: the image is cut short at 99181 bytes: 1 sector is missing, not in use\n"},
		{99182, NONE, "medium: the image is cut short at 99182 bytes: 1 sector is missing, not in use\n"},
		{99183, NONE, "medium: track 39 sector 5: the high byte of its sum is past the end of the image\n"},
		{99184, NONE, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.size);
		bytes b = diskbuild::image(three_files());
		ASSERT_EQ(b.size(), 99184u);
		std::size_t id = diskbuild::id_at(layout::padded, 39, 15);
		ASSERT_EQ(id, 99037u);
		if (c.zero_from != NONE)
			std::fill(b.begin() + static_cast<long>(id) + c.zero_from,
			    b.begin() + static_cast<long>(id) + c.zero_from + 4, 0);
		b.resize(c.size);
		opened o = open_image(b);
		ASSERT_EQ(o.result, disk_open_result::ok);
		EXPECT_EQ(o.img->layout, PADDED_LAYOUT);
		EXPECT_EQ(o.faults(), "");
		EXPECT_EQ(o.notes(), c.notes);
		ASSERT_NE(o.find("HELLO"), nullptr);
	}
}

// A directory whose 120 entries are all deleted is read whole: each one
// deleted, with its chain counted, and no directory sector lost.
TEST(DiskGuardRead, EveryEntryDeleted)
{
	diskbuild::disk d;
	for (unsigned i = 0; i < DIR_ENTRIES; i++)
		diskbuild::save(d, 'T', "F" + std::to_string(i), 0x7AE9, {1, 2, 3});
	for (unsigned i = 0; i < DIR_ENTRIES; i++) {
		d.entry(i)[0] = TYPE_DELETED;
		d.use(1 + i / 16, i % 16, false);
	}
	opened o = open_image(diskbuild::image(d));
	EXPECT_EQ(o.fs->nfiles, 0u);
	EXPECT_EQ(o.fs->ndeleted, DIR_ENTRIES);
	EXPECT_EQ(o.fs->end, DIR_ENTRIES);
	EXPECT_EQ(o.fs->lost_dir_sectors, 0u);
	for (unsigned ds = 0; ds < DIR_SECTORS; ds++)
		EXPECT_FALSE(o.fs->dir_lost[ds]) << ds;
	for (unsigned i = 0; i < DIR_ENTRIES; i++)
		EXPECT_EQ(o.fs->deleted[i].sectors, 1u) << i;
	EXPECT_EQ(o.fs->free_sectors, DATA_SECTORS);
	EXPECT_EQ(o.faults(), "");
	EXPECT_EQ(o.notes(), "");
}

// get takes a file into a buffer of CHAIN_BYTES_MAX bytes and writes
// nothing past it, however long the program, whole or salvaged.
TEST(DiskGuardRead, TakeStaysInItsBuffer)
{
	bytes body = program(65000);
	diskbuild::disk d;
	std::vector<diskbuild::place> at = diskbuild::save(d, 'B', "BIG", 0x0100, body);
	ASSERT_EQ(at.size(), 516u);
	bytes cut = diskbuild::image(d);
	// Its second sector, track 1 sector 1, at position 3: unreadable.
	cut[diskbuild::id_at(layout::padded, 1, 3) + 40] ^= 1;
	const struct {
		bytes image;
		chain_break why;
	} cases[] = {
		{diskbuild::image(d), chain_break::none},
		{cut, chain_break::unreadable},
	};
	for (const auto &c : cases) {
		opened o = open_image(c.image);
		const disk_file *f = o.find("BIG");
		ASSERT_NE(f, nullptr);
		constexpr std::size_t GUARD = 2 * ADDRESS_END;
		std::vector<unsigned char> buf(CHAIN_BYTES_MAX + GUARD, 0xA5);
		salvage sv{};
		unsigned len = 0;
		ASSERT_EQ(disk_take_raw(*o.img, *f, buf.data(), len, &sv),
		    take_refusal::none);
		EXPECT_EQ(len, 65000u);
		EXPECT_EQ(sv.why, c.why);
		EXPECT_EQ(std::count(buf.begin() + static_cast<long>(CHAIN_BYTES_MAX),
		    buf.end(), 0xA5), static_cast<long>(GUARD));
	}
}

// A sector of its file missing from an image that is also cut short: the
// missing one is a fault of its own, not counted among those the cut took.
TEST(DiskGuardRead, CutImageWithASectorMissing)
{
	const struct {
		std::size_t size;
		const char *faults, *cut;
	} cases[] = {
		{99024,
		    "chains: \"T:HELLO\": track 1 sector 1 of its chain cannot be read\n"
		    "medium: track 1 sector 1: no sector carries its ID\n",
		    "medium: the image is cut short at 99024 bytes: 2 sectors are missing, none of them in use\n"},
		{99183,
		    "chains: \"T:HELLO\": track 1 sector 1 of its chain cannot be read\n"
		    "medium: track 1 sector 1: no sector carries its ID\n",
		    "medium: track 39 sector 5: the high byte of its sum is past the end of the image\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.size);
		bytes b = diskbuild::image(three_files());
		// HELLO's second sector, track 1 sector 1, stands at position 3.
		b[diskbuild::id_at(layout::padded, 1, 3)] = 0;
		b.resize(c.size);
		opened o = open_image(b);
		EXPECT_EQ(o.faults(), c.faults);
		EXPECT_TRUE(has(o.notes(), "medium: track 1 position 3: no sector ID\n"))
		    << o.notes();
		EXPECT_TRUE(has(o.notes(), c.cut)) << o.notes();
		EXPECT_FALSE(has(o.faults() + o.notes(), "1 sector is missing"));
		EXPECT_EQ(o.find("HELLO")->readable, 1u);
	}
}

// A disk full to its last sector: the last sector's sum spills one byte
// past a file that did not grow for it. Only its low byte can be checked,
// and a wrong one is a fault.
TEST(DiskGuardRead, FullDiskWithoutItsSpill)
{
	diskbuild::disk d;
	d.spill_at_end = false;
	// 300, 300 and 24 sectors: every data sector used.
	diskbuild::save(d, 'B', "ONE", 0x1000, program(300 * 126));
	diskbuild::save(d, 'B', "TWO", 0x1000, program(300 * 126));
	diskbuild::save(d, 'B', "LAST", 0x1000, program(24 * 126 - 20));
	bytes b = diskbuild::image(d);
	ASSERT_EQ(b.size(), 99184u);
	opened o = open_image(b);
	EXPECT_EQ(o.fs->free_sectors, 0u);
	EXPECT_EQ(o.faults(), "");
	EXPECT_EQ(o.notes(), "medium: track 39 sector 5: the high byte of its sum is past the end of the image\n");
	EXPECT_NE(sector_data(*o.img, 39, 5), nullptr);

	// The low byte of that sum off by one.
	b.back() ^= 1;
	o = open_image(b);
	EXPECT_TRUE(has(o.faults(), "medium: track 39 sector 5: its data does not match its sum"))
	    << o.faults();
	EXPECT_EQ(sector_data(*o.img, 39, 5), nullptr);
}

} // namespace
