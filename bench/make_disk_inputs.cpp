// make_disk_inputs: writes the disk images the benchmark reads, padded
// images of programs as the DOS saves them:
//
//	full.dsk	filled to its last sector with programs of every size
//	files30.dsk	30 programs of 1 to 20 sectors
//	files100.dsk	100 programs of 1 to 6 sectors
#include <cstdio>
#include <string>

#include "diskbuild.h"
#include "vzbuild.h"

namespace {

// Programs of 1 to maxsectors sectors, count of them or as many as fill
// the disk.
diskbuild::bytes
programs(unsigned count, unsigned maxsectors)
{
	diskbuild::disk d;
	unsigned left = 624;
	for (unsigned i = 0; i < count && left > 0; i++) {
		unsigned sectors = 1 + i % maxsectors < left ? 1 + i % maxsectors : left;
		diskbuild::bytes body(sectors * 126 - i % 100);
		for (std::size_t k = 0; k < body.size(); k++)
			body[k] = static_cast<unsigned char>(k * 7 + i);
		diskbuild::save(d, i % 3 == 0 ? 'B' : 'T', "PROG" + std::to_string(i),
		    0x7AE9, body);
		left -= sectors;
	}
	return diskbuild::image(d);
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: make_disk_inputs FOLDER\n");
		return 2;
	}
	std::string folder = argv[1];
	return vzbuild::save_or_say(folder + "/full.dsk", programs(1000, 24)) &&
	    vzbuild::save_or_say(folder + "/files30.dsk", programs(30, 20)) &&
	    vzbuild::save_or_say(folder + "/files100.dsk", programs(100, 6)) ? 0 : 1;
}
