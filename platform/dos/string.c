/*
 * String and memory operations.  Comparisons take the bytes as unsigned;
 * strupr folds only the letters a to z.  Each group is a module of its
 * own, so that a program carries only the groups it calls.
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

size_t
strlen(const char *text)
{
	const char *end;

	end = text;
	while (*end != '\0')
		end++;
	return (size_t)(end - text);
}

int
strcmp(const char *left, const char *right)
{
	const unsigned char *l;
	const unsigned char *r;

	l = (const unsigned char *)left;
	r = (const unsigned char *)right;
	while (*l != '\0' && *l == *r) {
		l++;
		r++;
	}
	if (*l == *r)
		return 0;
	return *l < *r ? -1 : 1;
}

char *
strcpy(char *destination, const char *source)
{
	char *d;

	d = destination;
	while ((*d++ = *source++) != '\0')
		;
	return destination;
}

char *
strncpy(char *destination, const char *source, size_t count)
{
	size_t i;

	for (i = 0; i < count && source[i] != '\0'; i++)
		destination[i] = source[i];
	for (; i < count; i++)
		destination[i] = '\0';
	return destination;
}

char *
strchr(const char *text, int character)
{
	char wanted;

	wanted = (char)character;
	for (;; text++) {
		if (*text == wanted)
			return (char *)text;
		if (*text == '\0')
			return NULL;
	}
}

char *
strupr(char *text)
{
	char *p;

	for (p = text; *p != '\0'; p++)
		if (*p >= 'a' && *p <= 'z')
			*p = (char)(*p - 'a' + 'A');
	return text;
}
