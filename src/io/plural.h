// The one rule for a word that follows a count in a message: the singular
// for exactly one, the plural for any other count, none included ("1
// sector", "0 sectors", "1 file remains", "2 files remain").
#ifndef PLURAL_H
#define PLURAL_H

constexpr const char *
plural(unsigned long long n, const char *one, const char *many)
{
	return n == 1 ? one : many;
}

#endif
