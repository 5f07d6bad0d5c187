// The two cores run in-process, for the GoogleTest tests: a failed write
// of a listing fails the test.
#ifndef INPROCESS_H
#define INPROCESS_H

#include <gtest/gtest.h>

#include <string>

#include "cores.h"
#include "vzbuild.h"

using vzbuild::bytes;

inline std::string
capture(const vzfile &vzf, const unsigned char *data, long datalen)
{
	cores::listed l = cores::list(vzf, data, datalen);
	EXPECT_EQ(l.error, 0);
	return l.text;
}

// The listing of a whole file that passes the tool's checks.
inline std::string
list_file(const bytes &file)
{
	EXPECT_GT(file.size(), VZF_HEADERSIZE);
	cores::listed l = cores::list_file(file);
	EXPECT_EQ(l.error, 0);
	return l.text;
}

using cores::pack;
using cores::packed;

#endif
