// A disk image opened in-process as the tools open it, with its findings
// as text, for the disk core's tests.
#ifndef DISKOPEN_H
#define DISKOPEN_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "diskbuild.h"
#include "media/disk/disk.h"

namespace diskopen {

using diskbuild::bytes;

// A name typed as text, as the tools take it once its escapes are read.
inline bool
text_name(const std::string &text, unsigned char name[NAME_SIZE], bool &cut)
{
	return disk_name(reinterpret_cast<const unsigned char *>(text.data()),
	    text.size(), name, cut);
}

struct opened {
	std::unique_ptr<disk_image> img = std::make_unique<disk_image>();
	std::unique_ptr<disk_fs> fs = std::make_unique<disk_fs>();
	std::unique_ptr<disk_findings> found = std::make_unique<disk_findings>();
	disk_open_result result = disk_open_result::not_image;

	bytes image() const { return bytes(img->bytes, img->bytes + img->size); }

	const disk_file *find(const std::string &name) const
	{
		unsigned char n[NAME_SIZE];
		bool cut;
		return text_name(name, n, cut) ? disk_find(*fs, n) : nullptr;
	}

	// The body of the named file, or why there is none.
	take_refusal take(const std::string &name, bytes &body) const
	{
		const disk_file *f = find(name);
		std::vector<unsigned char> buf(ADDRESS_END);
		unsigned len = 0;
		EXPECT_NE(f, nullptr) << name;
		if (f == nullptr)
			return take_refusal::not_program;
		take_refusal r = disk_take(*img, *f, buf.data(), len);
		body.assign(buf.begin(), buf.begin() + len);
		return r;
	}

	std::string findings(finding_severity severity) const
	{
		std::string all;
		for (unsigned i = 0; i < found->count; i++)
			if (found->list[i].severity == severity)
				all += std::string(finding_kind_name(found->list[i].kind)) +
				    ": " + found->list[i].text + "\n";
		return all;
	}
	std::string faults() const { return findings(finding_severity::fault); }
	std::string notes() const { return findings(finding_severity::note); }
};

inline opened
open_image(const bytes &b)
{
	opened o;
	EXPECT_LE(b.size(), DISK_IMAGEMAX);
	std::copy(b.begin(), b.end(), o.img->bytes);
	o.img->size = b.size();
	o.result = disk_open(*o.img, *o.found);
	if (o.result == disk_open_result::ok)
		disk_scan(*o.img, *o.fs, *o.found);
	return o;
}

} // namespace diskopen

#endif
