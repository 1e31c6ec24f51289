/*
 * Bounded comparison, for the library checks; the bytes as unsigned.
 */
#include <string.h>

int
strncmp(const char *left, const char *right, size_t count)
{
	const unsigned char *l;
	const unsigned char *r;

	l = (const unsigned char *)left;
	r = (const unsigned char *)right;
	for (; count > 0; count--, l++, r++) {
		if (*l != *r)
			return *l < *r ? -1 : 1;
		if (*l == '\0')
			break;
	}
	return 0;
}
