/*
 * String and memory operations.  The block moves use the string
 * instructions (the compiler may itself emit calls to them, so they must
 * never turn back into calls of their own).
 */
#include <string.h>

extern "C" {

// Copies upward, one byte at a time, which memmove relies on when the destination overlaps the
// source from below.
void *
memcpy(void *destination, const void *source, size_t count)
{
	void *d = destination;

	// The instruction advances both pointers and counts CX down to zero, so all three are
	// read-write operands. A count of zero moves nothing.
	__asm__ volatile("rep movsb"
			 : "+D"(d), "+S"(source), "+c"(count)
			 :
			 : "memory");
	return destination;
}

void *
memmove(void *destination, const void *source, size_t count)
{
	unsigned char *d = (unsigned char *)destination;
	const unsigned char *s = (const unsigned char *)source;

	// A count of zero always leaves here, so count - 1 below cannot wrap.
	if (d <= s || d >= s + count)
		return memcpy(destination, source, count);
	/* Overlapping with the destination above: copy from the end. */
	d += count - 1;
	s += count - 1;
	// With the direction flag set the copy steps down: for s = 100, d = 102 and count = 5 it
	// starts with 104 to 106, before 104 is overwritten. The flag must be cleared again, as
	// memcpy, memset and compiled code expect it clear.
	__asm__ volatile("std\n\t"
			 "rep movsb\n\t"
			 "cld"
			 : "+D"(d), "+S"(s), "+c"(count)
			 :
			 : "memory");
	return destination;
}

void *
memset(void *destination, int value, size_t count)
{
	void *d = destination;

	// Only the low byte of value, in AL, is stored.
	__asm__ volatile("rep stosb"
			 : "+D"(d), "+c"(count)
			 : "a"(value)
			 : "memory");
	return destination;
}

int
memcmp(const void *left, const void *right, size_t count)
{
	const unsigned char *l = (const unsigned char *)left;
	const unsigned char *r = (const unsigned char *)right;

	for (; count > 0; count--, l++, r++)
		if (*l != *r)
			return *l < *r ? -1 : 1;
	return 0;
}

size_t
strlen(const char *text)
{
	const char *end = text;

	while (*end != '\0')
		end++;
	return (size_t)(end - text);
}

int
strcmp(const char *left, const char *right)
{
	const unsigned char *l = (const unsigned char *)left;
	const unsigned char *r = (const unsigned char *)right;

	// A shorter right string stops the loop too, since its zero differs from left's byte.
	while (*l != '\0' && *l == *r) {
		l++;
		r++;
	}
	if (*l == *r)
		return 0;
	return *l < *r ? -1 : 1;
}

int
strncmp(const char *left, const char *right, size_t count)
{
	const unsigned char *l = (const unsigned char *)left;
	const unsigned char *r = (const unsigned char *)right;

	for (; count > 0; count--, l++, r++) {
		if (*l != *r)
			return *l < *r ? -1 : 1;
		// Both strings end here, so nothing past their zeros is compared.
		if (*l == '\0')
			break;
	}
	return 0;
}

char *
strcpy(char *destination, const char *source)
{
	char *d = destination;

	while ((*d++ = *source++) != '\0')
		;
	return destination;
}

char *
strncpy(char *destination, const char *source, size_t count)
{
	size_t i = 0;

	// Copying "abc" with count 5 adds two zeros; with count 3 it adds none, leaving the result
	// unterminated.
	for (; i < count && source[i] != '\0'; i++)
		destination[i] = source[i];
	for (; i < count; i++)
		destination[i] = '\0';
	return destination;
}

char *
strcat(char *destination, const char *source)
{
	strcpy(destination + strlen(destination), source);
	return destination;
}

char *
strchr(const char *text, int character)
{
	char wanted = (char)character;

	for (;; text++) {
		// Testing for a match before the end lets a search for zero return the terminator's
		// address.
		if (*text == wanted)
			return (char *)text;
		if (*text == '\0')
			return nullptr;
	}
}

char *
strstr(const char *text, const char *wanted)
{
	size_t length = strlen(wanted);

	for (; *text != '\0'; text++)
		if (strncmp(text, wanted, length) == 0)
			return (char *)text;
	// Reached with an empty wanted only when text is empty too; otherwise the first comparison, of
	// length zero, has already matched.
	return length == 0 ? (char *)text : nullptr;
}

char *
strupr(char *text)
{
	for (char *p = text; *p != '\0'; p++)
		if (*p >= 'a' && *p <= 'z')
			*p = (char)(*p - 'a' + 'A');
	return text;
}

} /* extern "C" */
