/*
 * Program exit and number conversion.
 */
#include <ctype.h>
#include <stdlib.h>

#include "dos_calls.h"
#include "exit_hook.h"

void (*dos_exit_hook)(void);

extern "C" {

void
exit(int status)
{
	if (dos_exit_hook != nullptr)
		dos_exit_hook();
	dos_terminate(status);
}

int
atoi(const char *text)
{
	unsigned int value = 0;
	int negative = 0;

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
abs(int value)
{
	return value < 0 ? -value : value;
}

} /* extern "C" */
