/*
 * Memory operations and appending, for the DOS helpers and the library
 * checks.  Comparisons take the bytes as unsigned.
 */
#include <string.h>

void *
memcpy(void *destination, const void *source, size_t count)
{
	char *d;
	const char *s;

	d = (char *)destination;
	s = (const char *)source;
	while (count-- > 0)
		*d++ = *s++;
	return destination;
}

int
memcmp(const void *left, const void *right, size_t count)
{
	const unsigned char *l;
	const unsigned char *r;

	l = (const unsigned char *)left;
	r = (const unsigned char *)right;
	for (; count > 0; count--, l++, r++)
		if (*l != *r)
			return *l < *r ? -1 : 1;
	return 0;
}

char *
strcat(char *destination, const char *source)
{
	strcpy(destination + strlen(destination), source);
	return destination;
}

void *
memmove(void *destination, const void *source, size_t count)
{
	char *d;
	const char *s;

	d = (char *)destination;
	s = (const char *)source;
	if (d <= s || d >= s + count)
		return memcpy(destination, source, count);
	/* Overlapping with the destination above: copy from the end. */
	d += count;
	s += count;
	while (count-- > 0)
		*--d = *--s;
	return destination;
}

void *
memset(void *destination, int value, size_t count)
{
	char *d;

	d = (char *)destination;
	while (count-- > 0)
		*d++ = (char)value;
	return destination;
}
