/*
 * The string operations that only some programs need: searching,
 * bounded comparison, appending, moving and filling.
 */
#include <string.h>

/* Strstr tries each position with the strncmp here, while strcat and the forward case of memmove
   pass their work to string functions defined elsewhere. */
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
	/* An empty wanted is found even in an empty text, where the loop never runs. */
	return length == 0 ? (char *)text : NULL;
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
	/* In these cases an ascending copy reads each source byte before overwriting it. */
	if (d <= s || d >= s + count)
		return memcpy(destination, source, count);
	/* Overlapping with the destination above: copy from the end. */
	d += count;
	s += count;
	/* Both pointers start one past the end, hence the decrement before each access. */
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
