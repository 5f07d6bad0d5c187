// fuzz_disk: takes arbitrary bytes as a disk image and runs what dir, check
// and getall do: the layout, the sectors, the directory, every chain and
// the bitmap, each entry shown and each program taken off. On an image
// that check passes, it saves a program and takes it back, and erases and
// renames a file, checking again after each.
//
// Besides any sanitizer report or hang, it stops on: a program that does
// not come back as it was saved, an erase or a rename after which check
// finds a fault, a taken body longer than its addresses say, a label past
// its room, and a file name made from a stored name that could leave its
// folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/safename.h"
#include "media/disk.h"

namespace {

disk_image img;
disk_fs fs;
disk_findings found;
unsigned char body[ADDRESS_END];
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
	}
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
	if (found.faults != 0)
		return 0;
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
	if (disk_erase(img, fs, first).refusal == write_refusal::none)
		expect_no_faults("an erase leaves a fault");
	write_and_read_back(size);
	return 0;
}
