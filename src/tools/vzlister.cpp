// vzlister: lists the BASIC program in a VZ program file.
//
// Every failure lies before the first line of the listing, except a failed
// write of the listing itself; each one is a single line on standard error
// and exit status 1.
#include <cstdio>
#include <cstring>

#include "io/fatal.h"
#include "program/listing.h"
#include "io/loadfile.h"
#include "program/vzfile.h"

namespace {

vzfile vzf;
// A static, so zero-filled before the body is read: the walk depends on
// every byte past the body reading as 0x00.
unsigned char data[VZ_DATAMAX];
long datalen;

// The walk gathers the listing in blocks of its own, so standard output
// needs no buffer: each block is one write, and a failure is seen, with
// its cause, by the call that made it. A full disk or a closed descriptor
// must not pass for success.
void
write_listing()
{
	std::setvbuf(stdout, nullptr, _IONBF, 0);
	walk_result r = list_program(stdout, vzf, data, datalen);
	if (r.error != 0)
		fail("write error: %s\n", std::strerror(r.error));
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2)
		fail("Usage: %s <files..>\n", argc > 0 ? argv[0] : "vzlister");

	datalen = load_program(argv[1], vzf, data, sizeof data, nullptr);
	write_listing();
	return 0;
}
