/*
 * Standard output: DOS handle 1, so that a redirection of the program
 * works.  A newline goes out as CR LF.  Each call below hands its bytes
 * to DOS before it returns, so the text is on the screen before the
 * program's next BIOS call moves the cursor.
 */
#include <stdio.h>

#include "dos_calls.h"
#include "file.h"
#include "format.h"

static char output_buffer[FILE_BUFFER];
static struct dos_file standard_output = { 1, file_output, 0, 0, 0,
	output_buffer };

extern "C" FILE *const stdout = &standard_output;

void
file_flush_output(struct dos_file *stream)
{
	unsigned int done = 0;

	while (done < stream->length) {
		int written = dos_write(stream->handle,
		    stream->buffer + done,
		    (unsigned short)(stream->length - done));
		/* A full disk writes less, an error nothing: drop the rest
		   instead of trying for ever. */
		if (written <= 0) {
			stream->state |= file_failed;
			break;
		}
		done += (unsigned int)written;
	}
	stream->length = 0;
}

static void
put_byte(struct dos_file *stream, char byte)
{
	if (stream->length == FILE_BUFFER)
		file_flush_output(stream);
	stream->buffer[stream->length++] = byte;
}

static void
put_character(void *context, char character)
{
	struct dos_file *stream = (struct dos_file *)context;

	if (character == '\n')
		put_byte(stream, '\r');
	put_byte(stream, character);
}

static int
is_output(FILE *stream)
{
	return stream != nullptr && stream->kind == file_output;
}

extern "C" {

int
printf(const char *format, ...)
{
	format_arguments arguments;

	format_start(arguments, format);
	int count = format_text(put_character, &standard_output, format,
	    arguments);
	format_end(arguments);
	file_flush_output(&standard_output);
	return count;
}

int
fputs(const char *text, FILE *stream)
{
	if (!is_output(stream))
		return EOF;
	while (*text != '\0')
		put_character(stream, *text++);
	file_flush_output(stream);
	return (stream->state & file_failed) ? EOF : 0;
}

int
puts(const char *text)
{
	if (fputs(text, stdout) == EOF)
		return EOF;
	return fputc('\n', stdout) == EOF ? EOF : 0;
}

int
fputc(int character, FILE *stream)
{
	if (!is_output(stream))
		return EOF;
	put_character(stream, (char)character);
	file_flush_output(stream);
	return (stream->state & file_failed) ? EOF : (unsigned char)character;
}

int
putchar(int character)
{
	return fputc(character, stdout);
}

int
fflush(FILE *stream)
{
	if (is_output(stream))
		file_flush_output(stream);
	return 0;
}

} /* extern "C" */
