/*
 * Formatted printing into a caller's buffer.
 */
#include <stdio.h>

#include "format.h"

// Formats into memory by using the caller's write position as the sink's context; the buffer must
// hold every produced character plus the closing NUL.
static void
store_character(void *context, char character)
{
	char **cursor;

	cursor = (char **)context;
	*(*cursor)++ = character;
}

int
sprintf(char *buffer, const char *format, ...)
{
	format_arguments arguments;
	char *cursor;
	int count;

	cursor = buffer;
	format_start(arguments, format);
	count = format_text(store_character, &cursor, format, arguments);
	format_end(arguments);
	*cursor = '\0';
	return count;
}
