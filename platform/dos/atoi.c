/*
 * Number conversion and the blank class it skips.
 */
#include <ctype.h>
#include <stdlib.h>

int
atoi(const char *text)
{
	unsigned int value;
	int negative;

	value = 0;
	negative = 0;
	while (isspace((unsigned char)*text))
		text++;
	if (*text == '-' || *text == '+')
		negative = *text++ == '-';
	/* Unsigned arithmetic: an overlong number wraps instead of
	   overflowing. */
	while (isdigit((unsigned char)*text))
		value = value * 10 + (unsigned int)(*text++ - '0');
	return (int)(negative ? 0u - value : value);
}

int
isspace(int character)
{
	return character == ' ' || (character >= '\t' && character <= '\r');
}
