// The tools' one way to fail, for a system error.
#include "io/fatal.h"

void
fail_errno(const char *text)
{
	std::perror(text);
	std::exit(1);
}
