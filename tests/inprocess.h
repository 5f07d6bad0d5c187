// The two cores run in-process: a file listed as the tool would list it,
// and a text packed as the tool would pack it.
#ifndef INPROCESS_H
#define INPROCESS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "listing.h"
#include "packing.h"
#include "vzbuild.h"

using vzbuild::bytes;

inline std::string
capture(const vzfile &vzf, const unsigned char *data, long datalen)
{
	std::FILE *fp = std::tmpfile();
	EXPECT_NE(fp, nullptr);
	EXPECT_EQ(list_program(fp, vzf, data, datalen).error, 0);
	std::rewind(fp);

	std::string text;
	int c;
	while ((c = std::getc(fp)) != EOF)
		text += static_cast<char>(c);
	std::fclose(fp);
	return text;
}

// The listing of a whole file that passes the tool's checks.
inline std::string
list_file(const bytes &file)
{
	EXPECT_GT(file.size(), VZF_HEADERSIZE);
	vzfile vzf = vzfile_from_bytes(file.data());
	std::size_t len = file.size() - VZF_HEADERSIZE;
	if (len > static_cast<std::size_t>(VZ_DATAMAX))
		len = VZ_DATAMAX;
	return capture(vzf, file.data() + VZF_HEADERSIZE, static_cast<long>(len));
}

// A packed text: the file, or the fault as "N: what is wrong".
struct packed {
	bytes file;
	std::string fault;
};

// Packs text fed in pieces of the given size (0: all at once).
inline packed
pack(const std::string &text, const std::string &name = "PROG",
    std::size_t piece = 0)
{
	static std::unique_ptr<packer> pk(new packer);
	std::size_t step = piece == 0 ? text.size() : piece;
	bool ok = true;

	pack_begin(*pk, name.data(), name.size());
	for (std::size_t at = 0; ok && at < text.size(); at += step)
		ok = pack_feed(*pk, text.data() + at, std::min(step, text.size() - at));
	if (ok && pack_finish(*pk))
		return {bytes(pk->file, pk->file + pk->filelen), ""};
	char message[80];
	return {{}, std::to_string(pk->textline) + ": " +
	    pack_fault_text(*pk, message, sizeof message)};
}

#endif
