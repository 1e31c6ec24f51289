/*
 * printf: standard output is DOS handle 1, so that a redirection of the
 * program works.  A newline goes out as CR LF.  Each call hands its bytes
 * to DOS before it returns, so the text is on the screen before the
 * program's next BIOS call moves the cursor.  A write that fails or falls
 * short (a full disk) drops the rest instead of trying for ever.
 */
#include <stdio.h>

#include "dos_calls.h"
#include "format.h"

#define OUTPUT_BUFFER 128

static char output_buffer[OUTPUT_BUFFER];
static unsigned int output_length;

static void
flush_output(void)
{
	unsigned int done;
	int written;

	for (done = 0; done < output_length; done += (unsigned int)written) {
		written = dos_write(1, output_buffer + done,
		    (unsigned short)(output_length - done));
		if (written <= 0)
			break;
	}
	output_length = 0;
}

static void
put_byte(char byte)
{
	if (output_length == OUTPUT_BUFFER)
		flush_output();
	output_buffer[output_length++] = byte;
}

static void
put_character(void *context, char character)
{
	(void)context;
	if (character == '\n')
		put_byte('\r');
	put_byte(character);
}

int
printf(const char *format, ...)
{
	format_arguments arguments;
	int count;

	format_start(arguments, format);
	count = format_text(put_character, NULL, format, arguments);
	format_end(arguments);
	flush_output();
	return count;
}
