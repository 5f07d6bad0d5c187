// make_disk_corpus: writes the seeds of fuzz_disk, small disk images made
// by the test builder, each showing one layout or one fault; most are cut
// after a few tracks, which keeps them small and still whole where the
// files are.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "diskbuild.h"
#include "vzbuild.h"

namespace {

using diskbuild::bytes;
using diskbuild::layout;

bytes
program(std::size_t n, unsigned seed)
{
	bytes b(n);
	for (std::size_t i = 0; i < n; i++)
		b[i] = static_cast<unsigned char>(i * 5 + seed);
	return b;
}

diskbuild::disk
files(layout form, const unsigned char *order = diskbuild::DOS_ORDER)
{
	diskbuild::disk d;
	d.form = form;
	d.order = order;
	diskbuild::save(d, 'T', "HELLO", 0x7AE9, program(300, 1));
	diskbuild::save(d, 'B', "code", 0x8000, program(126, 2));
	diskbuild::save(d, 'D', "DATA", 0, program(40, 3));
	diskbuild::save(d, 'T', "GONE", 0x7AE9, program(200, 4));
	d.entry(3)[0] = 1;
	return d;
}

// The first tracks of the image.
bytes
tracks(const diskbuild::disk &d, unsigned n)
{
	bytes b = diskbuild::image(d);
	b.resize(n * diskbuild::geometry_of(d.form).pitch);
	return b;
}

std::vector<std::pair<std::string, bytes>>
seeds()
{
	diskbuild::disk crossed = files(layout::padded);
	crossed.entry(1)[10] = 1;
	crossed.entry(1)[11] = 1;
	diskbuild::disk loop = files(layout::padded);
	loop.data[1][1][126] = 1;
	loop.data[1][1][127] = 0;
	diskbuild::disk marked = files(layout::padded);
	marked.use(1, 1, false);
	marked.use(3, 3);
	diskbuild::disk odd = files(layout::plain);
	odd.entry(4)[0] = 'T';
	odd.entry(4)[1] = 0x80;
	odd.entry(4)[2] = 0xC1;
	bytes damaged = tracks(files(layout::padded), 3);
	damaged[diskbuild::id_at(layout::padded, 0, 0) + 30] ^= 1;
	// A label starting in track 0, and one whose chain runs into a file.
	diskbuild::disk labels = files(layout::padded);
	const unsigned char label[] = {'T', ':', 'L', 'A', 'B', 'E', 'L', ' ',
		' ', ' ', 0, 0, 0, 0, 0x20, 0};
	std::copy(label, label + sizeof label, labels.entry(4));
	std::copy(label, label + sizeof label, labels.entry(5));
	labels.entry(5)[10] = 1;
	labels.entry(5)[11] = 1;
	// A free sector carrying the ID of one of HELLO's.
	bytes twice = tracks(files(layout::padded), 3);
	twice[diskbuild::id_at(layout::padded, 1, 1) + 5] = 1;
	twice[diskbuild::id_at(layout::padded, 1, 1) + 6] = 2;
	diskbuild::disk full;
	for (unsigned i = 0; i < 24; i++)
		diskbuild::save(full, 'T', "F" + std::to_string(i), 0x7AE9,
		    program(26 * 126 - i, i));

	return {
	    {"empty-padded", tracks(diskbuild::disk(), 2)},
	    {"files-padded", tracks(files(layout::padded), 3)},
	    {"files-plain", tracks(files(layout::plain), 3)},
	    {"other-order", tracks(files(layout::padded, diskbuild::OTHER_ORDER), 3)},
	    {"long-gap1", tracks(files(layout::long_gap1), 3)},
	    {"short-gap1", tracks(files(layout::short_gap1), 3)},
	    {"cross-link", tracks(crossed, 3)},
	    {"loop", tracks(loop, 3)},
	    {"bitmap-faults", tracks(marked, 4)},
	    {"odd-entry", tracks(odd, 3)},
	    {"damaged-directory", damaged},
	    {"labels", tracks(labels, 3)},
	    {"duplicate-id", twice},
	    {"full", diskbuild::image(full)},
	    {"program-file", vzbuild::file("HELLO", 0x7AE9, program(20, 5))},
	};
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: make_disk_corpus SEEDS\n");
		return 2;
	}
	for (const auto &seed : seeds())
		if (!vzbuild::save_or_say(std::string(argv[1]) + "/" + seed.first +
		    ".dsk", seed.second))
			return 1;
	return 0;
}
