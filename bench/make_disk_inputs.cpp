// make_disk_inputs: writes the disk image the benchmark reads, a padded
// image filled to its last sector with programs of every size, as the DOS
// saves them.
#include <cstdio>
#include <string>

#include "diskbuild.h"
#include "vzbuild.h"

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: make_disk_inputs FOLDER\n");
		return 2;
	}
	diskbuild::disk d;
	unsigned left = 624;
	for (unsigned i = 0; left > 0; i++) {
		unsigned sectors = 1 + i % 24 < left ? 1 + i % 24 : left;
		diskbuild::bytes body(sectors * 126 - i % 100);
		for (std::size_t k = 0; k < body.size(); k++)
			body[k] = static_cast<unsigned char>(k * 7 + i);
		diskbuild::save(d, i % 3 == 0 ? 'B' : 'T', "PROG" + std::to_string(i),
		    0x7AE9, body);
		left -= sectors;
	}
	return vzbuild::save_or_say(std::string(argv[1]) + "/full.dsk",
	    diskbuild::image(d)) ? 0 : 1;
}
