// VZ DOS floppy disk images: the format's facts, the image as read, its
// file system, and the writes the DOS makes.
//
// An image holds 40 tracks of 16 sectors. Each sector is found by the ID
// in its header, never by where it stands, and every sector is checked;
// what is wrong is reported as findings, so that check, the fuzzer and the
// tests see the same verdict. Everything lives in fixed records that the
// caller keeps (static: an image is about 100 KB).
#ifndef DISK_H
#define DISK_H

#include <cstddef>

#include "program/vzfile.h"

constexpr unsigned DISK_TRACKS = 40;
constexpr unsigned DISK_SECTORS = 16;
constexpr std::size_t SECTOR_DATA = 128;	// data bytes of a sector
constexpr std::size_t SECTOR_PAYLOAD = 126;	// a file's bytes in each
constexpr std::size_t SECTOR_LINK = 126;	// then next track, next sector

// The sector as formatted: GAP1, ID mark, track, sector, ID sum, GAP2, data
// mark, data, 16-bit sum, all relative to the sector's first byte.
constexpr unsigned char GAP1[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
constexpr unsigned char ID_MARK[] = {0xFE, 0xE7, 0x18, 0xC3};
constexpr unsigned char GAP2[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
constexpr unsigned char DATA_MARK[] = {0xC3, 0x18, 0xE7, 0xFE};
constexpr std::size_t SECTOR_SIZE = sizeof GAP1 + sizeof ID_MARK + 3 +
    sizeof GAP2 + sizeof DATA_MARK + SECTOR_DATA + 2;	// 154
constexpr std::size_t TRACK_PAD = 16;	// between tracks, in a padded image

// From the ID mark: the ID's three bytes, then the data mark after GAP2 as
// formatted, or one byte later once the DOS has rewritten the sector.
constexpr std::size_t ID_FIELDS = sizeof ID_MARK;
constexpr std::size_t ID_TO_MARK = sizeof ID_MARK + 3 + sizeof GAP2;	// 13
// The DOS rewrites a sector by emitting, from two bytes after the ID sum,
// five 80s, a 00, the data mark, the data and its sum: 140 bytes, so the
// sum's high byte lands one past the formatted sector.
constexpr std::size_t ID_TO_REWRITE = sizeof ID_MARK + 3 + 1;		// 8
constexpr unsigned char REWRITE_GAP[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
constexpr std::size_t REWRITE_SIZE = sizeof REWRITE_GAP + sizeof DATA_MARK +
    SECTOR_DATA + 2;	// 140

// The order of the sector IDs along a track, as the DOS formats it.
constexpr unsigned char DOS_INTERLEAVE[DISK_SECTORS] = {
	0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5,
};

// The layouts image files use: how far apart the tracks and sectors stand,
// and where a sector's ID mark is. Told apart by where the ID marks are.
struct disk_layout {
	const char *name;
	std::size_t track_pitch;
	std::size_t sector_size;
	std::size_t id_offset;
};

constexpr disk_layout DISK_LAYOUTS[] = {
	{"plain", DISK_SECTORS * SECTOR_SIZE, SECTOR_SIZE, sizeof GAP1},
	{"padded", DISK_SECTORS * SECTOR_SIZE + TRACK_PAD, SECTOR_SIZE,
	    sizeof GAP1},
	// Other programs' writers: a GAP1 one byte longer, its sixteen
	// 155-byte sectors filling the padded pitch with no pad left, and one
	// byte shorter with the rewritten GAP2 in a plain pitch.
	{"155-byte sectors", DISK_SECTORS * (SECTOR_SIZE + 1), SECTOR_SIZE + 1,
	    sizeof GAP1 + 1},
	{"short GAP1", DISK_SECTORS * SECTOR_SIZE, SECTOR_SIZE, sizeof GAP1 - 1},
};
constexpr unsigned PLAIN_LAYOUT = 0, PADDED_LAYOUT = 1;

// The longest file taken as an image: the largest layout with its spill
// byte, and room for bytes some writers leave after the last track. A few
// bytes more are kept for the spill a write can add.
constexpr std::size_t DISK_IMAGEMAX = 131072;

// The file system.
constexpr unsigned DIR_SECTORS = 15;		// track 0, sectors 0-14
constexpr unsigned BITMAP_SECTOR = 15;		// track 0, sector 15
constexpr std::size_t ENTRY_SIZE = 16;
constexpr unsigned ENTRIES_PER_SECTOR = SECTOR_DATA / ENTRY_SIZE;
constexpr unsigned DIR_ENTRIES = DIR_SECTORS * ENTRIES_PER_SECTOR;	// 120
constexpr std::size_t NAME_SIZE = 8;
// The entry: type, ':', name, first track and sector, start and end
// address (exclusive), each little-endian.
constexpr std::size_t ENTRY_TYPE = 0, ENTRY_DELIM = 1, ENTRY_NAME = 2,
    ENTRY_TRACK = 10, ENTRY_SECTOR = 11, ENTRY_START = 12, ENTRY_END = 14;
constexpr unsigned char TYPE_BASIC = 'T', TYPE_BINARY = 'B', TYPE_DATA = 'D';
constexpr unsigned char TYPE_DELETED = 0x01, TYPE_UNUSED = 0x00;
constexpr unsigned char ENTRY_DELIMITER = ':';
constexpr unsigned char NAME_PAD = ' ';
constexpr unsigned char NAME_FORBIDDEN = '"';
// A name byte from here up is shown in inverse video: such names are labels.
constexpr unsigned char NAME_INVERSE = 0x80;
// The bitmap: byte (t - 1) * 2 + s / 8, bit s % 8, for tracks 1-39; the
// DOS writes the bytes from BITMAP_KEPT on back as zero.
constexpr std::size_t BITMAP_BYTES = (DISK_TRACKS - 1) * DISK_SECTORS / 8;	// 78
constexpr std::size_t BITMAP_KEPT = 80;
constexpr unsigned DATA_SECTORS = (DISK_TRACKS - 1) * DISK_SECTORS;	// 624
constexpr unsigned long ADDRESS_END = 0x10000;

// A sector as found.
enum class sector_state : unsigned char {
	good,
	missing,	// no sector carries this ID
	cut,		// the image ends before its data does
	no_data_mark,	// its header is there, its data mark is not
	bad_sum,	// its data does not add up to its sum
	duplicate,	// its ID stands more than once: no copy is trusted
};

struct sector_slot {
	std::size_t id_at;	// offset of the ID mark
	std::size_t data_at;	// offset of the 128 data bytes
	sector_state state;
	bool sum_cut;		// the sum's high byte is past the end
};

struct disk_image {
	unsigned char bytes[DISK_IMAGEMAX + 4];
	std::size_t size;
	unsigned layout;	// index into DISK_LAYOUTS
	sector_slot slots[DISK_TRACKS][DISK_SECTORS];
};

// Findings: what check reports, kept as data.
enum class finding_kind : unsigned char { medium, directory, chains, bitmap };
enum class finding_severity : unsigned char { fault, note };
constexpr std::size_t FINDING_TEXTMAX = 192;
// The most findings an image can give, so that check shows every one: for
// each sector position one about its ID, for each sector one about its
// state and one about a sum cut off, two about the whole medium; for each
// entry two, and one for stray entries; for each chain four (how it ends,
// the sectors it shares, its length, its padding); three about the bitmap.
constexpr std::size_t FINDINGS_MAX = 3 * DISK_TRACKS * DISK_SECTORS + 2 +
    2 * DIR_ENTRIES + 1 + 4 * DIR_ENTRIES + 3;

struct finding {
	finding_kind kind;
	finding_severity severity;
	char text[FINDING_TEXTMAX];
};

struct disk_findings {
	finding list[FINDINGS_MAX];
	unsigned count;
	unsigned dropped;	// past FINDINGS_MAX, counted only; never a
				// fault while a note can make room
	unsigned faults;	// all faults, dropped ones included
};

const char *finding_kind_name(finding_kind kind);

enum class disk_open_result {
	ok,
	not_image,	// no sector ID where any layout has one
	program_file,	// a VZ program file
	too_long,
};

// The ID marks that the layout with the most of them has where it puts
// them, in the first n bytes of a file: what tells an image from other
// files (identify.h), as disk_open tells the layouts apart.
unsigned disk_id_marks(const unsigned char *bytes, std::size_t n);

// Reads the image in img.bytes[0 .. img.size - 1]: finds its layout by
// where the ID marks stand, then every sector by its ID, checking each.
// The problems of the medium that need no file system go to found.
disk_open_result disk_open(disk_image &img, disk_findings &found);

// The 128 data bytes of a good sector, or nullptr.
const unsigned char *sector_data(const disk_image &img, unsigned track,
    unsigned sector);

// Writes a sector's data as the DOS rewrites it, sum and spill byte
// included; the image grows by the spill where the sector ends the file.
// Only for a sector that is there (good or with a bad sum).
void sector_write(disk_image &img, unsigned track, unsigned sector,
    const unsigned char data[SECTOR_DATA]);

// A freshly formatted image, padded or plain.
void disk_format(disk_image &img, unsigned layout);

// The file system as read.
enum class entry_kind : unsigned char {
	basic,
	binary,
	data,
	odd,	// other type bytes or delimiters, inverse video, labels
};

struct disk_file {
	unsigned entry;			// 0 .. DIR_ENTRIES - 1
	unsigned char raw[ENTRY_SIZE];
	entry_kind kind;
	unsigned sectors;		// in its chain, as followed
	unsigned readable;		// good sectors from the first, in order
	bool followed;			// its chain was checked: a live file's
};

struct disk_fs {
	disk_file files[DIR_ENTRIES];
	unsigned nfiles;
	// The deleted (01) entries, in directory order: dir -a shows them and
	// undel brings one back. Their chains are walked only to count.
	disk_file deleted[DIR_ENTRIES];
	unsigned ndeleted;
	unsigned end;			// the first 00 entry, or DIR_ENTRIES
	bool dir_readable[DIR_SECTORS];
	// Directory sectors up to the one holding the end that cannot be
	// read: the entries in them are not known, so a name not found may be
	// there, and sectors no file holds may be theirs.
	bool dir_lost[DIR_SECTORS];
	unsigned lost_dir_sectors;
	bool bitmap_readable;
	unsigned char bitmap[SECTOR_DATA];
	// The live file holding each sector, as its index + 1; 0 for none.
	unsigned char owner[DISK_TRACKS][DISK_SECTORS];
	// How many live files' chains hold each sector; odd entries hold none.
	unsigned char holders[DISK_TRACKS][DISK_SECTORS];
	// Sectors an odd entry's chain passes: not a file's, yet not lost
	// either, so repair leaves their bits as they are.
	bool odd_chain[DISK_TRACKS][DISK_SECTORS];
	unsigned free_sectors;		// zero bits of the bitmap
	// Chains that stop at a sector that cannot be read or a link out of
	// the data tracks: where they went on is not known.
	unsigned broken_chains;
};

// Reads the directory, follows every live file's chain, checks the bitmap
// against them and reports what is wrong, the medium's sectors included.
void disk_scan(const disk_image &img, disk_fs &fs, disk_findings &found);

// Whether repair can write a bitmap that cannot be read, as the end of a
// message ("; vzdisk repair writes it afresh ..."): check's finding and
// the refusal of a write say the same.
const char *bitmap_advice(const disk_image &img, const disk_fs &fs);

// The type, delimiter and name without its trailing blanks, as the DOS
// shows them, with the bytes that are not printable written as the exact
// listing writes them; at most LABEL_MAX - 1 characters.
constexpr std::size_t LABEL_MAX = 4 * (ENTRY_NAME + NAME_SIZE) + 3;
char *put_entry_label(char *o, const disk_file &f);

unsigned file_start(const disk_file &f);
unsigned file_end(const disk_file &f);
// end - start, in the 16 bits the addresses have.
unsigned file_length(const disk_file &f);
// Sectors that length needs.
unsigned file_sectors_needed(const disk_file &f);

// A name as the DOS takes it: 1 to 8 bytes, any but '"', cut to 8 and
// padded with spaces. False for an empty name or one with a '"'; cut tells
// whether it was longer.
bool disk_name(const unsigned char *bytes, std::size_t n,
    unsigned char name[NAME_SIZE], bool &cut);

// The live file of that name (8 exact bytes), or nullptr.
const disk_file *disk_find(const disk_fs &fs, const unsigned char name[NAME_SIZE]);

// A name as typed to pick files: the DOS's 8 exact bytes, or a pattern
// where '*' stands for any run of bytes and '?' for any one byte, matched
// against the name without its trailing blanks. A '*' or '?' that came
// from an escape is itself.
constexpr char WILD_ANY = '*', WILD_ONE = '?';
constexpr std::size_t PATTERN_MAX = 64;

struct name_pattern {
	unsigned char bytes[PATTERN_MAX];
	bool literal[PATTERN_MAX];	// came from an escape
	std::size_t n;
	bool wild;			// holds a '*' or '?' that is not literal
};

// Whether the stored name matches; with fold_case, letters match
// whichever their case, for saying which name differs only in case.
bool disk_match(const name_pattern &p, const unsigned char name[NAME_SIZE],
    bool fold_case = false);

// Why a file cannot be taken off the disk.
enum class take_refusal {
	none,
	not_program,	// a data file, or an odd entry
	empty,		// its end address is its start
	damaged,	// its chain stops before its end
};

// Copies the file's end - start bytes, taken along its chain, to body,
// which holds at least ADDRESS_END bytes; len is their count.
take_refusal disk_take(const disk_image &img, const disk_file &f,
    unsigned char *body, unsigned &len);

// The most bytes a chain holds: every data sector's payload.
constexpr std::size_t CHAIN_BYTES_MAX = DATA_SECTORS * SECTOR_PAYLOAD;

// Where a chain stops before it should, for the salvage of a damaged file.
enum class chain_break {
	none,
	unreadable,	// at track, sector: its data cannot be read
	outside,	// a link to track, sector, outside the data tracks
	loop,		// a link back to track, sector
	ended,		// its last link comes before its length is reached
};

struct salvage {
	chain_break why;
	unsigned track, sector;
	unsigned at;		// the body bytes read before the break
	unsigned len;		// all the bytes written, zeros from at on
};

// The file's bytes as they stand, without a program file's header: for a
// program, its end - start bytes; for a data file, whose addresses mean
// nothing, every sector's 126 bytes along its chain. body holds
// CHAIN_BYTES_MAX bytes. With s given, a damaged chain is taken as far as
// it can be read and the rest of the length is zeros (a data file stops at
// the break), s telling where and why; without it, a damaged file is
// refused.
take_refusal disk_take_raw(const disk_image &img, const disk_file &f,
    unsigned char *body, unsigned &len, salvage *s);

// The file as a VZ program file's header: signature VZF0, the name without
// its trailing blanks, type F0 for T and F1 for B, load address = start.
vzfile disk_vzfile(const disk_file &f);

// The type byte a VZ program file of that type is saved with, T or B; 0
// for any other type.
unsigned char disk_type_for(const vzfile &vzf);

// The writes, each as the DOS makes it. A refusal leaves img as it was;
// after a write, fs is read afresh.
enum class write_refusal {
	none,
	exists,			// FILE ALREADY EXISTS
	not_found,		// FILE NOT FOUND
	directory_full,		// DIRECTORY FULL
	disk_full,		// DISK FULL
	damaged_sector,		// a sector to write or read is damaged
	directory_damaged,	// a directory sector cannot be read
	bitmap_damaged,		// the bitmap sector cannot be read
	live_marked_free,	// the bitmap offers a sector a file holds
	past_ffff,		// the body runs past FFFF
	label_address,		// a start of 0000 reads as a disk label
	inverse_name,		// a name byte from 80 up reads as a label
	nothing_to_do,		// repair: the bitmap is right
	bitmap_guess,		// repair: the bitmap cannot be read and a
				// chain breaks off, so its sectors past the
				// break are not known
	not_deleted,		// undel: no deleted entry of that name
	sector_taken,		// undel: a sector of its chain is in use again
	chain_broken,		// undel: its chain cannot be followed whole
	chain_short,		// undel: its chain ends before its length
};

struct write_result {
	write_refusal refusal;
	unsigned needed, free;		// disk_full: sectors
	unsigned track, sector;		// the sector concerned
	unsigned freed;			// erase, repair: sectors freed
	unsigned marked;		// repair: sectors marked used; undel:
					// the chain's sectors
	unsigned kept;			// erase: left used, other files hold them
	bool chain_broken;		// erase: the chain stopped early
	bool fresh;			// repair: an unreadable bitmap written anew
	bool tail_cleared;		// repair: bytes 80-127 set back to zero
	unsigned char type;		// undel: the type restored
};

write_result disk_save(disk_image &img, disk_fs &fs,
    const unsigned char name[NAME_SIZE], unsigned char type, unsigned start,
    const unsigned char *body, unsigned len);
write_result disk_erase(disk_image &img, disk_fs &fs,
    const unsigned char name[NAME_SIZE]);
write_result disk_rename(disk_image &img, disk_fs &fs,
    const unsigned char from[NAME_SIZE], const unsigned char to[NAME_SIZE]);
// Rebuilds the bitmap from the live files' chains. Where a chain is broken,
// the sectors past the break are not known, so no used bit is cleared;
// the sectors of odd entries' chains keep their bits; with part of the
// directory unreadable, nothing is rebuilt, since the files listed there
// would lose their sectors. A bitmap sector whose ID stands but whose data
// cannot be read is written afresh from the chains, odd entries' sectors
// marked used, unless a chain breaks off.
write_result disk_repair(disk_image &img, disk_fs &fs);

// BASIC programs load here; a deleted entry starting here is brought back
// as one, any other as machine code, unless a type is asked for.
constexpr unsigned BASIC_START = 0x7AE9;

// Brings back the first deleted entry of that name, as ERA left it, with
// type (T, B or D; 0 for the guess above): only when no live file has the
// name, its chain is whole (every sector readable, in the data tracks, no
// loop, ending with 00 00 and long enough for its length) and none of its
// sectors is marked used or held by a file. Its sectors are marked used.
write_result disk_undelete(disk_image &img, disk_fs &fs,
    const unsigned char name[NAME_SIZE], unsigned char type);

#endif
