/*
 * Searching for a string, and the bounded comparison it is built on.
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

char *
strstr(const char *text, const char *wanted)
{
	size_t length;

	length = strlen(wanted);
	for (; *text != '\0'; text++)
		if (strncmp(text, wanted, length) == 0)
			return (char *)text;
	return length == 0 ? (char *)text : NULL;
}
