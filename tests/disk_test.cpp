// The disk core in-process: images made by the test's own builder in every
// layout, faults planted into them, and the DOS's writes compared byte for
// byte with the builder's.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diskbuild.h"
#include "diskopen.h"
#include "io/safename.h"
#include "media/disk/disk.h"
#include "program/unpacking.h"
#include "vzbuild.h"

namespace {

using diskbuild::bytes;
using diskbuild::layout;
using diskopen::open_image;
using diskopen::opened;
using diskopen::text_name;

std::array<unsigned char, NAME_SIZE>
name_of(const std::string &text)
{
	std::array<unsigned char, NAME_SIZE> n{};
	bool cut;
	EXPECT_TRUE(text_name(text.c_str(), n.data(), cut)) << text;
	return n;
}

bytes
program(std::size_t n, unsigned seed = 1)
{
	bytes b(n);
	for (std::size_t i = 0; i < n; i++)
		b[i] = static_cast<unsigned char>((i * 7 + seed * 13 + i / 126) & 0xFF);
	return b;
}

const bytes BASIC = program(700, 1);	// 6 sectors
const bytes CODE = program(126, 2);	// exactly 1
const bytes SHORT = program(5, 3);	// 1

// A disk with a BASIC program, a binary file and a data file, saved as the
// DOS saves them.
diskbuild::disk
three_files(layout form, const unsigned char *order = diskbuild::DOS_ORDER)
{
	diskbuild::disk d;
	d.form = form;
	d.order = order;
	diskbuild::save(d, 'T', "HELLO", 0x7AE9, BASIC);
	diskbuild::save(d, 'B', "code", 0x8000, CODE);
	diskbuild::save(d, 'D', "DATA 1", 0, SHORT);
	return d;
}

// A stale header fragment in the pad after track 2, where the layout has
// pads: an ID mark that stands where no layout looks for one.
void
stale_pad(bytes &b, layout form)
{
	if (form != layout::padded)
		return;
	diskbuild::geometry g = diskbuild::geometry_of(form);
	std::size_t pad = 2 * g.pitch + 16 * g.sector;
	const unsigned char fragment[] = {0xFE, 0xE7, 0x18, 0xC3, 0x02, 0x05, 0x07,
		0x80, 0x80};
	std::copy(fragment, fragment + sizeof fragment, b.begin() +
	    static_cast<long>(pad + 3));
}

// Every layout, in the DOS's sector order and another, with stale pad
// bytes holding fragments of sector headers, and with the last sector's
// spill in the file or cut off: the same three files read back.
TEST(DiskRead, EveryLayoutReadsTheSameFiles)
{
	const layout layouts[] = {layout::plain, layout::padded,
	    layout::long_gap1, layout::short_gap1};
	const unsigned char *orders[] = {diskbuild::DOS_ORDER,
	    diskbuild::OTHER_ORDER};
	for (unsigned li = 0; li < 4; li++) {
		for (const unsigned char *order : orders) {
			for (bool spill : {true, false}) {
				SCOPED_TRACE(testing::Message() << "layout " << li <<
				    (order == diskbuild::DOS_ORDER ? " dos" : " other") <<
				    (spill ? " spill" : " no spill"));
				diskbuild::disk d = three_files(layouts[li], order);
				d.pad = 0xFE;
				// The last sector in the file holds data.
				d.data[39][order[15]][3] = 1;
				d.touch(39, order[15]);
				d.use(39, order[15]);
				diskbuild::save(d, 'T', "LAST", 0x7AE9, SHORT);
				d.spill_at_end = spill;
				bytes b = diskbuild::image(d);
				// The sizes the layouts have, the spill past the
				// last sector included where it lands outside it.
				const std::size_t sizes[] = {98560, 99184, 99200, 98560};
				EXPECT_EQ(b.size(), sizes[li] + (spill && li != 3 ? 1 : 0));
				stale_pad(b, layouts[li]);
				opened o = open_image(b);
				ASSERT_EQ(o.result, disk_open_result::ok);
				EXPECT_EQ(o.img->layout, li);
				EXPECT_EQ(o.fs->nfiles, 4u);
				bytes body;
				EXPECT_EQ(o.take("HELLO", body), take_refusal::none);
				EXPECT_EQ(body, BASIC);
				EXPECT_EQ(o.take("code", body), take_refusal::none);
				EXPECT_EQ(body, CODE);
				EXPECT_EQ(o.take("DATA 1", body),
				    take_refusal::not_program);
				EXPECT_EQ(o.faults(), "");
				EXPECT_EQ(o.fs->free_sectors, 624u - 6 - 1 - 1 - 1 - 1);
				bool other = order != diskbuild::DOS_ORDER;
				EXPECT_EQ(o.notes().find("another order") !=
				    std::string::npos, other) << o.notes();
			}
		}
	}
}


// An image the core formats is the builder's freshly formatted disk,
// whatever the buffer held before.
TEST(DiskWrite, FormatIsTheDosFormat)
{
	for (layout form : {layout::plain, layout::padded}) {
		opened o;
		std::memset(o.img->bytes, 0xE5, sizeof o.img->bytes);
		disk_format(*o.img, form == layout::plain ? PLAIN_LAYOUT :
		    PADDED_LAYOUT);
		diskbuild::disk d;
		d.form = form;
		EXPECT_EQ(o.image(), diskbuild::image(d));
		EXPECT_EQ(o.image().size(), form == layout::plain ? 98560u : 99184u);
	}
}

// Saves, one after another on a fresh disk, give the builder's image: first
// fit, links, padding, entry and bitmap, in the rewritten form. Filled to
// its last sector, a padded image grows by the spill of its last sector.
TEST(DiskWrite, SavesGiveTheDosImage)
{
	for (layout form : {layout::plain, layout::padded}) {
		SCOPED_TRACE(form == layout::plain ? "plain" : "padded");
		diskbuild::disk d;
		d.form = form;
		opened o = open_image(diskbuild::image(d));
		const struct {
			unsigned char type;
			const char *name;
			unsigned start;
			bytes body;
		} files[] = {
			{'T', "HELLO", 0x7AE9, BASIC},
			{'B', "code", 0x8000, CODE},
			{'T', "A\x7F" "B", 0x7AE9, SHORT},
			{'B', "BIG1", 0x0001, program(65000, 4)},
			{'T', "BIG2", 0x7AE9, program(99 * 126 - 5, 5)},
		};
		for (const auto &f : files) {
			write_result r = disk_save(*o.img, *o.fs, name_of(f.name).data(),
			    f.type, f.start, f.body.data(),
			    static_cast<unsigned>(f.body.size()));
			ASSERT_EQ(r.refusal, write_refusal::none) << f.name;
			diskbuild::save(d, f.type, f.name, f.start, f.body);
			ASSERT_EQ(o.image(), diskbuild::image(d)) << f.name;
		}
		EXPECT_EQ(o.fs->free_sectors, 1u);
		// The last free sector may be used, though the DOS would want
		// one more.
		write_result r = disk_save(*o.img, *o.fs, name_of("ONE").data(), 'T',
		    0x7AE9, SHORT.data(), 5);
		ASSERT_EQ(r.refusal, write_refusal::none);
		diskbuild::save(d, 'T', "ONE", 0x7AE9, SHORT);
		EXPECT_EQ(o.image(), diskbuild::image(d));
		EXPECT_EQ(o.image().size(), form == layout::plain ? 98561u : 99185u);
		EXPECT_EQ(o.fs->free_sectors, 0u);

		// Read again from its bytes, the full disk checks clean and gives
		// every file back.
		opened again = open_image(o.image());
		EXPECT_EQ(again.faults(), "");
		for (const auto &f : files) {
			bytes body;
			EXPECT_EQ(again.take(f.name, body), take_refusal::none);
			EXPECT_EQ(body, f.body);
		}
		// Now full.
		bytes before = o.image();
		r = disk_save(*o.img, *o.fs, name_of("MORE").data(), 'T', 0x7AE9,
		    BASIC.data(), static_cast<unsigned>(BASIC.size()));
		EXPECT_EQ(r.refusal, write_refusal::disk_full);
		EXPECT_EQ(r.needed, 6u);
		EXPECT_EQ(r.free, 0u);
		EXPECT_EQ(o.image(), before);
	}
}

// Erase sets the type to 01, frees the chain's bits and writes the bitmap;
// the sectors stay. A new save reuses the 01 entry and the freed sectors.
// Rename changes the name only.
TEST(DiskWrite, EraseAndRenameGiveTheDosImage)
{
	diskbuild::disk d = three_files(layout::padded);
	// Bytes 80-127 of the bitmap as another writer left them.
	d.bitmap()[100] = 0x55;
	opened o = open_image(diskbuild::image(d));
	EXPECT_NE(o.notes().find("bytes 80 to 127"), std::string::npos);

	write_result r = disk_erase(*o.img, *o.fs, name_of("HELLO").data());
	ASSERT_EQ(r.refusal, write_refusal::none);
	EXPECT_EQ(r.freed, 6u);
	d.entry(0)[0] = 0x01;
	d.touch(0, 0);
	for (unsigned s = 0; s < 6; s++)
		d.use(1, s, false);
	std::memset(d.bitmap() + 80, 0, 48);
	d.touch(0, 15);
	EXPECT_EQ(o.image(), diskbuild::image(d));
	EXPECT_EQ(o.find("HELLO"), nullptr);

	r = disk_rename(*o.img, *o.fs, name_of("code").data(),
	    name_of("Code2").data());
	ASSERT_EQ(r.refusal, write_refusal::none);
	std::memcpy(d.entry(1) + 2, "Code2   ", 8);
	EXPECT_EQ(o.image(), diskbuild::image(d));
	// The directory read afresh: the file goes by its new name.
	EXPECT_EQ(o.find("code"), nullptr);
	EXPECT_NE(o.find("Code2"), nullptr);

	r = disk_save(*o.img, *o.fs, name_of("NEW").data(), 'B', 0x9000,
	    SHORT.data(), 5);
	ASSERT_EQ(r.refusal, write_refusal::none);
	diskbuild::save(d, 'B', "NEW", 0x9000, SHORT);
	EXPECT_EQ(o.image(), diskbuild::image(d));
	EXPECT_EQ(o.find("NEW")->entry, 0u);
	EXPECT_EQ(o.faults(), "");
}

// The refusals the DOS makes, and those of a damaged disk: each leaves the
// image byte for byte as it was.
TEST(DiskWrite, RefusalsLeaveTheImage)
{
	diskbuild::disk full_dir;
	for (unsigned i = 0; i < DIR_ENTRIES; i++)
		diskbuild::save(full_dir, 'T', "F" + std::to_string(i), 0x7AE9, SHORT);
	diskbuild::disk bad_dir = three_files(layout::padded);
	diskbuild::disk bad_bitmap = three_files(layout::padded);
	diskbuild::disk live_free = three_files(layout::padded);
	live_free.use(1, 0, false);
	diskbuild::disk bad_free = three_files(layout::padded);
	diskbuild::disk fine = three_files(layout::padded);

	auto dir_sum = [](bytes &b) { b[diskbuild::id_at(layout::padded, 0, 0) + 18] ^= 1; };
	auto bitmap_sum = [](bytes &b) { b[diskbuild::id_at(layout::padded, 0, 13) + 18 + 3] ^= 1; };
	// Track 1 sector 8, the first free one, stands at position 8.
	auto free_sum = [](bytes &b) { b[diskbuild::id_at(layout::padded, 1, 8) + 17 + 3] ^= 1; };
	const struct {
		const char *what;
		diskbuild::disk *d;
		void (*damage)(bytes &);
		const char *name;
		write_refusal expected;
		unsigned start = 0x7AE9, len = 5;
	} cases[] = {
		{"exists", &full_dir, nullptr, "F3", write_refusal::exists},
		{"directory full", &full_dir, nullptr, "NEW", write_refusal::directory_full},
		{"directory sector damaged", &bad_dir, dir_sum, "NEW", write_refusal::directory_damaged},
		{"bitmap damaged", &bad_bitmap, bitmap_sum, "NEW", write_refusal::bitmap_damaged},
		{"live sector marked free", &live_free, nullptr, "NEW", write_refusal::live_marked_free},
		{"free sector damaged", &bad_free, free_sum, "NEW", write_refusal::damaged_sector},
		// The entry's end address would wrap to 0000.
		{"body ends at FFFF", &fine, nullptr, "NEW", write_refusal::past_ffff, 0xFFFB, 5},
		{"body past FFFF", &fine, nullptr, "NEW", write_refusal::past_ffff, 0xFFFF, 5},
		{"no body", &fine, nullptr, "NEW", write_refusal::past_ffff, 0x7AE9, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		bytes b = diskbuild::image(*c.d);
		if (c.damage != nullptr)
			c.damage(b);
		opened o = open_image(b);
		write_result r = disk_save(*o.img, *o.fs, name_of(c.name).data(), 'T',
		    c.start, SHORT.data(), c.len);
		EXPECT_EQ(r.refusal, c.expected);
		EXPECT_EQ(o.image(), b);
		if (c.expected == write_refusal::live_marked_free ||
		    c.expected == write_refusal::damaged_sector) {
			EXPECT_EQ(r.track, 1u);
			EXPECT_EQ(r.sector, c.expected == write_refusal::damaged_sector ? 8u : 0u);
		}
		if (c.expected == write_refusal::bitmap_damaged) {
			EXPECT_EQ(r.track, 0u);
			EXPECT_EQ(r.sector, BITMAP_SECTOR);
		}
	}
	// A body whose last byte is at FFFE is saved, and read back.
	opened top = open_image(diskbuild::image(fine));
	ASSERT_EQ(disk_save(*top.img, *top.fs, name_of("TOP").data(), 'T', 0xFFFA,
	    SHORT.data(), 5).refusal, write_refusal::none);
	bytes body;
	EXPECT_EQ(top.take("TOP", body), take_refusal::none);
	EXPECT_EQ(body, SHORT);
	// The bitmap's ID gone: erase and save cannot read it, repair has no
	// sector to write it into, and each names the sector it lacks.
	bytes no_id = diskbuild::image(three_files(layout::padded));
	no_id[diskbuild::id_at(layout::padded, 0, 13)] ^= 1;
	opened gone = open_image(no_id);
	const write_result lacking[] = {
		disk_erase(*gone.img, *gone.fs, name_of("HELLO").data()),
		disk_save(*gone.img, *gone.fs, name_of("NEW").data(), 'T', 0x7AE9,
		    SHORT.data(), 5),
		disk_repair(*gone.img, *gone.fs),
	};
	for (const write_result &r : lacking) {
		EXPECT_EQ(r.refusal, write_refusal::bitmap_damaged);
		EXPECT_EQ(r.track, 0u);
		EXPECT_EQ(r.sector, BITMAP_SECTOR);
	}
	EXPECT_EQ(gone.image(), no_id);
	opened o = open_image(diskbuild::image(full_dir));
	bytes b = o.image();
	EXPECT_EQ(disk_erase(*o.img, *o.fs, name_of("NONE").data()).refusal,
	    write_refusal::not_found);
	EXPECT_EQ(disk_rename(*o.img, *o.fs, name_of("F1").data(),
	    name_of("F2").data()).refusal, write_refusal::exists);
	EXPECT_EQ(disk_rename(*o.img, *o.fs, name_of("NONE").data(),
	    name_of("F200").data()).refusal, write_refusal::not_found);
	EXPECT_EQ(disk_repair(*o.img, *o.fs).refusal, write_refusal::nothing_to_do);
	EXPECT_EQ(o.image(), b);
}

// A padded image cut short in track 39 is 98,560 bytes long, the size of
// a plain one; it is still read as padded, and what is cut off is a fault
// only where a file needs it.
TEST(DiskRead, CutImages)
{
	diskbuild::disk d = three_files(layout::padded);
	bytes b = diskbuild::image(d);
	b.resize(98560);
	opened o = open_image(b);
	ASSERT_EQ(o.result, disk_open_result::ok);
	EXPECT_EQ(o.img->layout, PADDED_LAYOUT);
	EXPECT_EQ(o.faults(), "");
	EXPECT_NE(o.notes().find("cut short at 98560 bytes: 5 sectors are missing, none of them in use"),
	    std::string::npos) << o.notes();
	bytes body;
	EXPECT_EQ(o.take("HELLO", body), take_refusal::none);

	// Cut inside HELLO's chain, on track 1.
	b.resize(diskbuild::id_at(layout::padded, 1, 4));
	o = open_image(b);
	EXPECT_NE(o.faults().find("medium: the image is cut short"), std::string::npos) << o.faults();
	EXPECT_NE(o.faults().find("\"T:HELLO\": track 1 sector 2 of its chain cannot be read"),
	    std::string::npos) << o.faults();
	EXPECT_EQ(o.take("HELLO", body), take_refusal::damaged);
	EXPECT_EQ(disk_save(*o.img, *o.fs, name_of("X").data(), 'T', 0x7AE9,
	    BASIC.data(), 700).refusal, write_refusal::damaged_sector);
	EXPECT_EQ(o.image(), b);

	// Cut in the directory: not much of a disk, but no crash.
	for (std::size_t n : {0ul, 3ul, 20ul, 200ul, 2000ul}) {
		b.resize(n);
		o = open_image(b);
		if (o.result == disk_open_result::ok) {
			EXPECT_NE(o.faults(), "");
		}
	}
}

// Sectors a broken chain may go on to are not offered for freeing: repair
// keeps them, and check says so.
TEST(DiskRead, BrokenChainKeepsItsRest)
{
	diskbuild::disk d = three_files(layout::padded);
	d.data[1][3][126] = 40;		// HELLO's 1,4 and 1,5 left behind
	opened o = open_image(diskbuild::image(d));
	EXPECT_NE(o.notes().find("bitmap: 2 sectors marked used belong to no file; they may be the rest of a chain that breaks off, so vzdisk repair keeps them"),
	    std::string::npos) << o.notes();
	EXPECT_EQ(o.notes().find("frees"), std::string::npos) << o.notes();
}

// Chains followed defensively: loops, links out of range or into track 0,
// shared sectors, short and run-on chains, damaged sectors, stale bytes
// after the end. Each is seen, and a file whose chain does not reach its
// end is not taken.
TEST(DiskRead, DamagedChains)
{
	struct planted {
		const char *what;
		void (*plant)(diskbuild::disk &);
		const char *finding;
		bool fault;
		take_refusal take;
	};
	const planted cases[] = {
		{"loop", [](diskbuild::disk &d) { d.data[1][2][126] = 1; d.data[1][2][127] = 1; },
		    "chains: \"T:HELLO\": its chain loops back to track 1 sector 1", true, take_refusal::damaged},
		{"into track 0", [](diskbuild::disk &d) { d.data[1][0][126] = 0; d.data[1][0][127] = 3; },
		    "chains: \"T:HELLO\": link to track 0 sector 3, outside the data tracks", true, take_refusal::damaged},
		{"out of range", [](diskbuild::disk &d) { d.data[1][4][126] = 40; },
		    "link to track 40 sector 5", true, take_refusal::damaged},
		// Its last sector links on, out of the data tracks: the chain
		// is broken, the file's bytes are all there.
		{"out of range after its end", [](diskbuild::disk &d) { d.data[1][5][126] = 40; },
		    "chains: \"T:HELLO\": link to track 40 sector 0, outside the data tracks", true, take_refusal::none},
		{"short", [](diskbuild::disk &d) { d.data[1][3][126] = 0; d.data[1][3][127] = 0; },
		    "its chain ends after 4 of its 6 sectors", true, take_refusal::damaged},
		{"shared", [](diskbuild::disk &d) { d.entry(1)[10] = 1; d.entry(1)[11] = 5; },
		    "chains: \"B:code\": track 1 sector 5 is also in \"T:HELLO\"", true, take_refusal::none},
		{"run on", [](diskbuild::disk &d) { d.data[1][5][126] = 2; d.data[1][5][127] = 0; d.use(2, 0); d.touch(2, 0); },
		    "chains: \"T:HELLO\": its chain runs on for 1 sector past its end", false, take_refusal::none},
		{"stale bytes", [](diskbuild::disk &d) { d.data[1][5][125] = 0xAA; },
		    "bytes after its end in its last sector are not zero", false, take_refusal::none},
		{"marked free", [](diskbuild::disk &d) { d.use(1, 3, false); },
		    "bitmap: 1 sector in use is marked free, the first track 1 sector 3; vzdisk repair rebuilds the bitmap", true, take_refusal::none},
		{"lost", [](diskbuild::disk &d) { d.use(5, 5); },
		    "bitmap: 1 sector marked used belongs to no file; vzdisk repair frees it", false, take_refusal::none},
		{"two lost", [](diskbuild::disk &d) { d.use(5, 5); d.use(5, 6); },
		    "bitmap: 2 sectors marked used belong to no file; vzdisk repair frees them", false, take_refusal::none},
		{"odd entry", [](diskbuild::disk &d) { d.entry(3)[0] = 'T'; d.entry(3)[1] = ':'; std::memcpy(d.entry(3) + 2, "\xC4\xC9\xD3\xCB    ", 8); },
		    "directory: entry 3, \"T:{~C4~C9~D3~CB}\": not a file; shown, not extracted", false, take_refusal::none},
		{"label in track 0", [](diskbuild::disk &d) { std::memcpy(d.entry(3), "T:MYLABEL \0\0\xE9\x7A\x00\x7B", 16); },
		    "directory: entry 3, \"T:MYLABEL\": not a file; shown, not extracted", false, take_refusal::none},
		// An odd entry whose chain runs into a file's sectors is no more
		// a fault than one with garbage there.
		{"odd entry into a file", [](diskbuild::disk &d) { std::memcpy(d.entry(3), "T:LABEL   \x01\x02\0\0\x20\0", 16); },
		    "directory: entry 3, \"T:LABEL\": not a file; shown, not extracted", false, take_refusal::none},
		{"empty", [](diskbuild::disk &d) { d.entry(0)[14] = 0xE9; d.entry(0)[15] = 0x7A; },
		    "end address 7AE9 is not after its start 7AE9", true, take_refusal::empty},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		diskbuild::disk d = three_files(layout::padded);
		c.plant(d);
		opened o = open_image(diskbuild::image(d));
		std::string all = c.fault ? o.faults() : o.notes();
		EXPECT_NE(all.find(c.finding), std::string::npos) << o.faults() << o.notes();
		if (!c.fault) {
			EXPECT_EQ(o.faults(), "");
		}
		bytes body;
		EXPECT_EQ(o.take("HELLO", body), c.take);
		if (c.take == take_refusal::none) {
			EXPECT_EQ(body, BASIC);
		}
		// get's bytes as they stand, by the same rule.
		std::vector<unsigned char> raw(CHAIN_BYTES_MAX);
		unsigned len = 99;
		ASSERT_NE(o.find("HELLO"), nullptr);
		EXPECT_EQ(disk_take_raw(*o.img, *o.find("HELLO"), raw.data(), len,
		    nullptr), c.take);
		if (c.take == take_refusal::none) {
			EXPECT_EQ(bytes(raw.begin(), raw.begin() + len), BASIC);
		} else {
			EXPECT_EQ(len, 0u);
		}
	}
}

// A damaged sector: a fault where a file or the directory holds it, a
// note where it is free. A file with a damaged sector is not taken.
TEST(DiskRead, DamagedSectors)
{
	diskbuild::disk d = three_files(layout::padded);
	bytes b = diskbuild::image(d);
	// Track 1 sector 8 is free, at position 8; sector 2 is HELLO's, at 6.
	bytes free_bad = b, used_bad = b, no_mark = b, dir_bad = b, bad_id = b;
	free_bad[diskbuild::id_at(layout::padded, 1, 8) + 30] ^= 4;
	used_bad[diskbuild::id_at(layout::padded, 1, 6) + 30] ^= 4;
	no_mark[diskbuild::id_at(layout::padded, 1, 6) + 15] ^= 4;
	dir_bad[diskbuild::id_at(layout::padded, 0, 0) + 20] ^= 4;
	bad_id[diskbuild::id_at(layout::padded, 1, 6) + 6] ^= 4;

	opened o = open_image(free_bad);
	EXPECT_EQ(o.faults(), "");
	EXPECT_NE(o.notes().find("medium: track 1 sector 8 (free): its data does not match its sum"),
	    std::string::npos);

	bytes body;
	o = open_image(used_bad);
	EXPECT_NE(o.faults().find("medium: track 1 sector 2: its data does not match its sum"),
	    std::string::npos);
	EXPECT_EQ(o.take("HELLO", body), take_refusal::damaged);
	EXPECT_EQ(o.take("code", body), take_refusal::none);

	o = open_image(no_mark);
	EXPECT_NE(o.faults().find("track 1 sector 2: its data mark is missing"),
	    std::string::npos) << o.faults();
	o = open_image(bad_id);
	EXPECT_NE(o.faults().find("track 1 sector 2: no sector carries its ID"),
	    std::string::npos) << o.faults();
	EXPECT_NE(o.notes().find("track 1 position 6: sector ID 01 02 07 is not valid"),
	    std::string::npos) << o.notes();

	// The directory's first sector: its files are not seen, the disk is
	// not written.
	o = open_image(dir_bad);
	EXPECT_NE(o.faults().find("track 0 sector 0: its data does not match its sum"),
	    std::string::npos);
	EXPECT_EQ(o.fs->nfiles, 0u);
	EXPECT_EQ(disk_erase(*o.img, *o.fs, name_of("HELLO").data()).refusal,
	    write_refusal::directory_damaged);
	EXPECT_EQ(o.image(), dir_bad);

	// A directory sector after the one holding its end is not read.
	bytes late = b;
	late[diskbuild::id_at(layout::padded, 0, 1) + 20] ^= 4;
	o = open_image(late);
	EXPECT_EQ(o.faults(), "");
	EXPECT_NE(o.notes().find("track 0 sector 11 (free): its data does not match its sum"),
	    std::string::npos) << o.notes();

	// An ID that stands twice: which copy is the sector is not known, so
	// neither is read or written. A free sector of track 2 names track 2
	// sector 0 (free), one of track 1 names sector 2 of HELLO, which stands
	// after it, and one of track 3 names track 1 sector 8, the first free.
	auto name_id = [](bytes &img, unsigned t, unsigned p, unsigned it, unsigned is) {
		std::size_t at = diskbuild::id_at(layout::padded, t, p);
		img[at + 4] = static_cast<unsigned char>(it);
		img[at + 5] = static_cast<unsigned char>(is);
		img[at + 6] = static_cast<unsigned char>(it + is);
	};
	bytes twice = b;
	name_id(twice, 2, 1, 2, 0);
	o = open_image(twice);
	EXPECT_EQ(o.faults(), "");
	EXPECT_NE(o.notes().find("track 2 sector 0 (free): its ID stands twice; neither copy is read"),
	    std::string::npos) << o.notes();
	name_id(twice, 1, 1, 1, 2);
	o = open_image(twice);
	EXPECT_NE(o.faults().find("medium: track 1 sector 2: its ID stands twice; neither copy is read"),
	    std::string::npos) << o.faults();
	EXPECT_EQ(o.take("HELLO", body), take_refusal::damaged);
	EXPECT_EQ(o.take("code", body), take_refusal::none);
	name_id(twice, 3, 0, 1, 8);
	o = open_image(twice);
	write_result r = disk_save(*o.img, *o.fs, name_of("NEW").data(), 'T',
	    0x7AE9, SHORT.data(), 5);
	EXPECT_EQ(r.refusal, write_refusal::damaged_sector);
	EXPECT_EQ(r.track, 1u);
	EXPECT_EQ(r.sector, 8u);
	EXPECT_EQ(o.image(), twice);
}

// Erasing an odd entry whose chain runs into a live file's sectors frees
// none of them; its own sectors are freed. Repair keeps an odd entry's
// sectors, which are no file's but not lost either.
TEST(DiskWrite, OddEntriesFreeNoFilesSectors)
{
	diskbuild::disk d = three_files(layout::padded);
	// A label that starts in a sector of its own, then links into HELLO.
	std::memcpy(d.entry(3), "T:LABEL   \x05\x05\0\0\x20\0", 16);
	d.data[5][5][126] = 1;
	d.data[5][5][127] = 3;
	d.touch(5, 5);
	d.use(5, 5);
	opened o = open_image(diskbuild::image(d));
	EXPECT_EQ(o.faults(), "");
	EXPECT_EQ(o.find("LABEL")->sectors, 4u);
	EXPECT_EQ(disk_repair(*o.img, *o.fs).refusal, write_refusal::nothing_to_do);

	write_result r = disk_erase(*o.img, *o.fs, name_of("LABEL").data());
	ASSERT_EQ(r.refusal, write_refusal::none);
	EXPECT_EQ(r.freed, 1u);
	EXPECT_EQ(r.kept, 3u);
	d.entry(3)[0] = 0x01;
	d.touch(0, 0);
	d.use(5, 5, false);
	EXPECT_EQ(o.image(), diskbuild::image(d));
	EXPECT_EQ(open_image(o.image()).faults(), "");

	// Two live files crossing: erasing one leaves the other's sectors.
	diskbuild::disk x = three_files(layout::padded);
	x.entry(1)[10] = 1;
	x.entry(1)[11] = 5;
	o = open_image(diskbuild::image(x));
	r = disk_erase(*o.img, *o.fs, name_of("code").data());
	ASSERT_EQ(r.refusal, write_refusal::none);
	EXPECT_EQ(r.freed, 0u);
	EXPECT_EQ(r.kept, 1u);
	EXPECT_EQ(open_image(o.image()).faults(), "");
}

// A program the reader would take for a label is not saved: a start of
// 0000, or a name in inverse video. Renaming to such a name is refused.
TEST(DiskWrite, NoEntryThatReadsAsALabel)
{
	diskbuild::disk d = three_files(layout::padded);
	opened o = open_image(diskbuild::image(d));
	bytes before = o.image();
	EXPECT_EQ(disk_save(*o.img, *o.fs, name_of("ZERO").data(), 'B', 0,
	    SHORT.data(), 5).refusal, write_refusal::label_address);
	EXPECT_EQ(disk_save(*o.img, *o.fs, name_of("\xC8I").data(), 'T', 0x7AE9,
	    SHORT.data(), 5).refusal, write_refusal::inverse_name);
	EXPECT_EQ(disk_rename(*o.img, *o.fs, name_of("code").data(),
	    name_of("c\x80").data()).refusal, write_refusal::inverse_name);
	EXPECT_EQ(o.image(), before);
	// Every other byte is the DOS's to take.
	ASSERT_EQ(disk_save(*o.img, *o.fs, name_of("\x01\x7F~ ").data(), 'T',
	    0x0001, SHORT.data(), 5).refusal, write_refusal::none);
	bytes body;
	EXPECT_EQ(o.take("\x01\x7F~", body), take_refusal::none);
	EXPECT_EQ(body, SHORT);
}

// The DOS searches the directory in order and stops at the entry: a file
// found before a damaged directory sector is erased; one after it, a name
// not found, a rename (which must know the new name is unused) and a save
// are refused.
TEST(DiskWrite, EraseBeforeADamagedDirectorySector)
{
	diskbuild::disk d;
	for (unsigned i = 0; i < 20; i++)
		diskbuild::save(d, 'T', "F" + std::to_string(i), 0x7AE9, SHORT);
	bytes b = diskbuild::image(d);
	// Directory sector 1 stands at position 3.
	b[diskbuild::id_at(layout::padded, 0, 3) + 40] ^= 1;
	opened o = open_image(b);
	EXPECT_EQ(disk_erase(*o.img, *o.fs, name_of("F17").data()).refusal,
	    write_refusal::directory_damaged);
	EXPECT_EQ(disk_erase(*o.img, *o.fs, name_of("NONE").data()).refusal,
	    write_refusal::directory_damaged);
	EXPECT_EQ(disk_rename(*o.img, *o.fs, name_of("F0").data(),
	    name_of("G0").data()).refusal, write_refusal::directory_damaged);
	EXPECT_EQ(disk_save(*o.img, *o.fs, name_of("NEW").data(), 'T', 0x7AE9,
	    SHORT.data(), 5).refusal, write_refusal::directory_damaged);
	EXPECT_EQ(o.image(), b);
	ASSERT_EQ(disk_erase(*o.img, *o.fs, name_of("F3").data()).refusal,
	    write_refusal::none);
	EXPECT_EQ(o.find("F3"), nullptr);
	EXPECT_NE(o.find("F4"), nullptr);
}

// Every finding is kept, however many an image gives: a noisy image's
// notes do not push its faults out.
TEST(DiskRead, EveryFindingIsKept)
{
	diskbuild::disk d = three_files(layout::padded);
	d.entry(1)[10] = 1;
	d.entry(1)[11] = 5;
	bytes b = diskbuild::image(d);
	// No ID mark on tracks 10 to 39: a note for each position and for
	// each sector, 960 in all.
	for (unsigned t = 10; t < 40; t++)
		for (unsigned p = 0; p < 16; p++)
			b[diskbuild::id_at(layout::padded, t, p)] = 0;
	opened o = open_image(b);
	EXPECT_EQ(o.found->dropped, 0u);
	EXPECT_EQ(o.found->count, 961u + 1u);
	EXPECT_EQ(o.faults(), "chains: \"B:code\": track 1 sector 5 is also in \"T:HELLO\"\n");

	// Were the list full of notes, a fault takes a note's place.
	disk_findings &f = *o.found;
	f.count = static_cast<unsigned>(FINDINGS_MAX);
	for (std::size_t i = 0; i < FINDINGS_MAX; i++)
		f.list[i].severity = finding_severity::note;
	f.dropped = f.faults = 0;
	disk_scan(*o.img, *o.fs, f);
	EXPECT_EQ(f.count, FINDINGS_MAX);
	EXPECT_EQ(f.faults, 1u);
	EXPECT_NE(o.faults().find("is also in"), std::string::npos);
}

// Repair rebuilds the bitmap from the chains; check passes afterwards.
// Where a chain breaks, no used bit is cleared.
TEST(DiskWrite, RepairRebuildsTheBitmap)
{
	diskbuild::disk d = three_files(layout::padded);
	d.use(1, 3, false);
	d.use(7, 7);
	opened o = open_image(diskbuild::image(d));
	EXPECT_NE(o.faults(), "");
	ASSERT_EQ(disk_repair(*o.img, *o.fs).refusal, write_refusal::none);
	opened again = open_image(o.image());
	EXPECT_EQ(again.faults(), "");
	EXPECT_EQ(again.notes(), "");
	d.use(1, 3);
	d.use(7, 7, false);
	d.touch(0, 15);
	EXPECT_EQ(o.image(), diskbuild::image(d));

	diskbuild::disk broken = three_files(layout::padded);
	broken.data[1][2][126] = 0;	// into track 0
	broken.use(1, 1, false);
	broken.use(7, 7);
	o = open_image(diskbuild::image(broken));
	ASSERT_EQ(disk_repair(*o.img, *o.fs).refusal, write_refusal::none);
	EXPECT_EQ(o.fs->bitmap[(7 - 1) * 2] & 0x80, 0x80);
	EXPECT_EQ(o.fs->bitmap[0] & 0x02, 0x02);
}

// By content: a VZ program file, text, an empty file, a file too long.
TEST(DiskRead, NotDiskImages)
{
	bytes vz = vzbuild::file("HELLO", 0x7AE9, {1, 2, 3, 0, 0});
	EXPECT_EQ(open_image(vz).result, disk_open_result::program_file);
	EXPECT_EQ(open_image(bytes(99184, 0xE5)).result, disk_open_result::not_image);
	EXPECT_EQ(open_image(bytes()).result, disk_open_result::not_image);
	opened o;
	o.img->size = DISK_IMAGEMAX + 1;
	EXPECT_EQ(disk_open(*o.img, *o.found), disk_open_result::too_long);
}

// Names as the DOS takes them, and the entries shown as it shows them.
TEST(DiskNames, AsTheDosTakesThem)
{
	unsigned char n[NAME_SIZE];
	bool cut;
	EXPECT_TRUE(text_name("hello", n, cut));
	EXPECT_EQ(std::string(n, n + 8), "hello   ");
	EXPECT_FALSE(cut);
	EXPECT_TRUE(text_name("LONGNAME12", n, cut));
	EXPECT_EQ(std::string(n, n + 8), "LONGNAME");
	EXPECT_TRUE(cut);
	EXPECT_FALSE(text_name("", n, cut));
	EXPECT_FALSE(text_name("A\"B", n, cut));

	diskbuild::disk d = three_files(layout::padded);
	opened o = open_image(diskbuild::image(d));
	EXPECT_EQ(o.find("hello"), nullptr);
	EXPECT_EQ(o.find("CODE"), nullptr);
	ASSERT_NE(o.find("code"), nullptr);
	char label[LABEL_MAX];
	*put_entry_label(label, *o.find("DATA 1")) = '\0';
	EXPECT_STREQ(label, "D:DATA 1");
	// A name all padding loses only its padding: a type and a delimiter
	// that are spaces too stay in the label.
	disk_file blank{};
	std::memcpy(blank.raw, "T         ", 10);
	*put_entry_label(label, blank) = '\0';
	EXPECT_STREQ(label, "T ");
	std::memcpy(blank.raw, "          ", 10);
	*put_entry_label(label, blank) = '\0';
	EXPECT_STREQ(label, "  ");
	vzfile vzf = disk_vzfile(*o.find("code"));
	unsigned char raw[VZF_HEADERSIZE];
	vzfile_to_bytes(vzf, raw);
	EXPECT_EQ(bytes(raw, raw + VZF_HEADERSIZE),
	    vzbuild::header("code", 0x8000, 0xF1));
}

// File names made from stored names never leave the folder, and are
// names every system can hold.
TEST(DiskNames, SafeFileNames)
{
	const struct {
		std::string stored, file;
	} cases[] = {
		{"HELLO", "HELLO"},
		{"A/B", "A_B"},
		{"..", "__"},
		{".PROFILE", "_PROFILE"},
		{"C:\\X*?", "C__X__"},
		{"<a>|\"", "_a___"},
		{"CON", "CON_"},
		{"nul.bas", "nul_.bas"},
		{"Com1", "Com1_"},
		{"LPT9.X", "LPT9_.X"},
		{"COM0", "COM0"},
		{"CONSOLE", "CONSOLE"},
		{"END.", "END_"},
		{"A B ", "A B_"},
		{std::string("\x01\x7F\xC1", 3), "___"},
		{"", "_"},
	};
	for (const auto &c : cases) {
		char out[safe_name_max(17)];
		std::size_t n = safe_name(reinterpret_cast<const unsigned char *>(c.stored.data()),
		    c.stored.size(), out);
		EXPECT_EQ(std::string(out, n), c.file) << c.stored;
	}
	EXPECT_TRUE(same_file_name("Hello.vz", "HELLO.VZ"));
	EXPECT_FALSE(same_file_name("Hello.vz", "HELLO.VZ2"));
}

// A name written with the exact listing's escapes reads back as the bytes
// it was written from, every byte value and the brace that would open an
// escape included; text that is not that form is refused.
TEST(DiskNames, EscapedFormReadsBack)
{
	std::vector<std::vector<unsigned char>> names = {
		{'{', '~', '1'}, {'{', '{', '~'}, {'}', '~'}, {0x00, 'A'},
		{'A', '*', '?'},
	};
	for (unsigned b = 0; b < 256; b++)
		names.push_back({static_cast<unsigned char>(b),
		    static_cast<unsigned char>(255 - b)});
	for (const auto &name : names) {
		char text[escaped_max(8) + 1];
		*put_escaped(text, name.data(), name.size()) = '\0';
		unsigned char back[8];
		bool literal[8];
		std::size_t n = 0;
		ASSERT_TRUE(take_escaped(text, back, sizeof back, n, literal)) << text;
		EXPECT_EQ(std::vector<unsigned char>(back, back + n), name) << text;
	}
	for (const char *bad : {"{~", "{~4", "{~4G}", "{~41", "A{~41~}"}) {
		unsigned char back[8];
		std::size_t n = 0;
		EXPECT_FALSE(take_escaped(bad, back, sizeof back, n)) << bad;
	}
	// A '*' from an escape is marked, so a pattern takes it as itself.
	unsigned char back[8];
	bool literal[8];
	std::size_t n = 0;
	ASSERT_TRUE(take_escaped("*{~2A}", back, sizeof back, n, literal));
	EXPECT_EQ(n, 2u);
	EXPECT_FALSE(literal[0]);
	EXPECT_TRUE(literal[1]);
}

} // namespace
