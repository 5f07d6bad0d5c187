// The block writer of the listings.
#include "io/outblock.h"

#include <cerrno>

#include "io/fileio.h"
#include "io/savefile.h"

outblock out;

char *
out_begin(std::FILE *fp)
{
	out.fp = fp;
	out.error = 0;
	return out.buf;
}

char *
out_begin_save()
{
	// A null stream makes out_flush send its blocks through save_write.
	out.fp = nullptr;
	out.error = 0;
	return out.buf;
}

char *
out_flush(const char *o)
{
	std::size_t n = static_cast<std::size_t>(o - out.buf);

	// After a failure the block is skipped but the buffer's start is still returned, so callers
	// can go on writing without a check.
	if (n > 0 && out.error == 0 && out.fp == nullptr) {
		save_result r = save_write(
		    reinterpret_cast<const unsigned char *>(out.buf), n);
		if (r.fault != save_fault::none)
			out.error = r.error;
	} else if (n > 0 && out.error == 0) {
		errno = 0;
		if (std::fwrite(out.buf, 1, n, out.fp) != n)
			out.error = errno_or_eio();
	}
	return out.buf;
}

int
out_finish(const char *o)
{
	out_flush(o);
	// Bytes fwrite accepted may still sit in stdio's buffer, so a full disk may show only at this
	// flush.
	if (out.error == 0 && out.fp != nullptr) {
		errno = 0;
		if (std::fflush(out.fp) != 0)
			out.error = errno_or_eio();
	}
	return out.error;
}
