// fuzz_disk: takes arbitrary bytes as a disk image and runs what dir, check
// and getall do: the layout, the sectors, the directory, every chain and
// the bitmap, each entry shown and each program taken off. On an image
// that check passes, it saves a program and takes it back, and erases and
// renames a file, checking again after each, and brings the erased file
// back; on any image it takes every file as salvage does and repairs.
//
// Besides any sanitizer report or hang, it stops on: a program that does
// not come back as it was saved, an erase or a rename after which check
// finds a fault, a taken body longer than its addresses say, a label past
// its room, a file name made from a stored name that could leave its
// folder, a salvaged body of another length than its addresses or chain
// say, an erase that undel does not undo, and a repair that frees sectors
// while part of the directory cannot be read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/safename.h"
#include "media/disk/disk.h"

namespace {

disk_image img;
disk_fs fs;
disk_findings found;
unsigned char body[CHAIN_BYTES_MAX];
unsigned char program[3 * SECTOR_PAYLOAD + 7];

[[noreturn]] void
finding(const char *what)
{
	std::fprintf(stderr, "fuzz_disk: %s\n", what);
	std::abort();
}

void
check_file_name(const disk_file &f)
{
	char name[safe_name_max(NAME_SIZE)];
	std::size_t n = safe_name(f.raw + ENTRY_NAME, NAME_SIZE, name);

	if (n == 0 || n >= sizeof name || std::strlen(name) != n)
		finding("a file name of the wrong length");
	if (name[0] == '.' || std::strpbrk(name, "/\\:") != nullptr)
		finding("a file name that can leave its folder");
}

// What dir and getall do with every entry.
void
walk_files()
{
	for (unsigned i = 0; i < fs.nfiles; i++) {
		const disk_file &f = fs.files[i];
		char label[LABEL_MAX + 1];
		label[LABEL_MAX] = 'X';
		*put_entry_label(label, f) = '\0';
		if (label[LABEL_MAX] != 'X')
			finding("a label past its room");
		unsigned len;
		if (disk_take(img, f, body, len) == take_refusal::none) {
			if (len != file_length(f) || len == 0)
				finding("a body not as long as its addresses say");
			check_file_name(f);
		}
		// get -f, and get -r of a data file.
		salvage sv{};
		if (disk_take_raw(img, f, body, len, &sv) == take_refusal::none) {
			bool is_program = f.kind == entry_kind::basic ||
			    f.kind == entry_kind::binary;
			if ((is_program && len != file_length(f)) || len != sv.len ||
			    sv.at > sv.len || len > CHAIN_BYTES_MAX)
				finding("a salvaged body of the wrong length");
		}
	}
}

// repair on whatever the image holds: never with a directory sector lost.
void
repair()
{
	bool lost = fs.lost_dir_sectors > 0;
	write_result r = disk_repair(img, fs);

	if (lost && r.refusal != write_refusal::directory_damaged)
		finding("a repair with part of the directory unreadable");
}

void
rescan()
{
	disk_open(img, found);
	disk_scan(img, fs, found);
}

void
expect_no_faults(const char *what)
{
	rescan();
	if (found.faults != 0) {
		for (unsigned i = 0; i < found.count; i++)
			std::fprintf(stderr, "%s\n", found.list[i].text);
		finding(what);
	}
}

// A name the disk does not hold yet.
bool
new_name(unsigned char name[NAME_SIZE])
{
	for (unsigned k = 0; k < 10; k++) {
		std::memcpy(name, "FUZZ    ", NAME_SIZE);
		name[4] = static_cast<unsigned char>('0' + k);
		if (disk_find(fs, name) == nullptr)
			return true;
	}
	return false;
}

void
write_and_read_back(std::size_t size)
{
	unsigned char name[NAME_SIZE];

	for (std::size_t i = 0; i < sizeof program; i++)
		program[i] = static_cast<unsigned char>(i * 31 + size);
	if (new_name(name) &&
	    disk_save(img, fs, name, TYPE_BASIC, 0x7AE9, program,
	    sizeof program).refusal == write_refusal::none) {
		rescan();
		const disk_file *f = disk_find(fs, name);
		unsigned len;
		if (f == nullptr || disk_take(img, *f, body, len) != take_refusal::none ||
		    len != sizeof program || std::memcmp(body, program, len) != 0)
			finding("a saved program does not come back");
	}
}

// Erases the file, and brings it back as it was where nothing else could
// have changed since.
void
erase_and_bring_back(const unsigned char first[NAME_SIZE])
{
	const disk_file *f = disk_find(fs, first);
	unsigned char entry[ENTRY_SIZE], bitmap[BITMAP_BYTES];
	// Only a name that stands once, with no older deleted entry of it,
	// comes back as the one erased.
	bool restorable = f != nullptr && f->kind != entry_kind::odd;
	for (unsigned i = 0; i < fs.ndeleted; i++)
		if (std::memcmp(fs.deleted[i].raw + ENTRY_NAME, first, NAME_SIZE) == 0)
			restorable = false;
	for (unsigned i = 1; i < fs.nfiles; i++)
		if (std::memcmp(fs.files[i].raw + ENTRY_NAME, first, NAME_SIZE) == 0)
			restorable = false;
	if (f != nullptr) {
		std::memcpy(entry, f->raw, ENTRY_SIZE);
		std::memcpy(bitmap, fs.bitmap, BITMAP_BYTES);
	}
	write_result r = disk_erase(img, fs, first);
	if (r.refusal == write_refusal::none) {
		expect_no_faults("an erase leaves a fault");
		// What ERA took, undel gives back, as it was.
		if (restorable && r.kept == 0 && !r.chain_broken) {
			if (disk_undelete(img, fs, first, entry[ENTRY_TYPE]).refusal !=
			    write_refusal::none)
				finding("undel refuses what del just erased");
			rescan();
			f = disk_find(fs, first);
			if (f == nullptr || std::memcmp(f->raw, entry, ENTRY_SIZE) != 0 ||
			    std::memcmp(fs.bitmap, bitmap, BITMAP_BYTES) != 0)
				finding("undel does not undo del");
			if (disk_erase(img, fs, first).refusal != write_refusal::none)
				finding("an undeleted file cannot be erased again");
		}
	}
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size > DISK_IMAGEMAX)
		return 0;
	std::memcpy(img.bytes, data, size);
	img.size = size;
	if (disk_open(img, found) != disk_open_result::ok)
		return 0;
	disk_scan(img, fs, found);
	walk_files();
	if (found.faults != 0) {
		repair();
		return 0;
	}
	if (fs.nfiles == 0) {
		write_and_read_back(size);
		return 0;
	}

	// Erase and rename on the image as it is, then save into it.
	unsigned char first[NAME_SIZE], renamed[NAME_SIZE];
	std::memcpy(first, fs.files[0].raw + ENTRY_NAME, NAME_SIZE);
	if (fs.nfiles > 1 && new_name(renamed)) {
		const disk_file *second = &fs.files[1];
		unsigned char was[NAME_SIZE];
		std::memcpy(was, second->raw + ENTRY_NAME, NAME_SIZE);
		// Renamed, an odd entry can become a file, its chain checked for
		// the first time: only a file's rename must keep check passing.
		if (disk_find(fs, was) == second && second->kind != entry_kind::odd &&
		    disk_rename(img, fs, was, renamed).refusal == write_refusal::none)
			expect_no_faults("a rename leaves a fault");
	}
	erase_and_bring_back(first);
	write_and_read_back(size);
	return 0;
}
