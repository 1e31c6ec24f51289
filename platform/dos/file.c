/*
 * Files opened for reading, in text mode by default: a CR directly before
 * an LF is dropped, a CR anywhere else stays, and a Ctrl-Z ends the text.
 * A directory is no file, and neither is a character device (CON would
 * wait for the keyboard): opening either fails.  A read error counts as
 * the end of the file.
 */
#include <stdio.h>

#include "dos_calls.h"
#include "exit_hook.h"
#include "file.h"

#define CTRL_Z 0x1a
#define ATTRIBUTE_LABEL 0x08
#define ATTRIBUTE_DIRECTORY 0x10

static struct dos_file open_files[FOPEN_MAX];
static char file_buffers[FOPEN_MAX][FILE_BUFFER];

static void
close_all_files(void)
{
	int i;

	for (i = 0; i < FOPEN_MAX; i++)
		if (open_files[i].kind != FILE_FREE)
			fclose(&open_files[i]);
}

/* The next byte, or EOF; with take 0 the byte stays for the next call.
   A refill in between is how a CR at the end of one read finds the LF
   at the start of the next. */
static int
next_byte(struct dos_file *stream, int take)
{
	int count;

	if (stream->position >= stream->length) {
		if (stream->state & FILE_ENDED)
			return EOF;
		count = dos_read(stream->handle, stream->buffer, FILE_BUFFER);
		if (count <= 0) {
			stream->state |= FILE_ENDED;
			return EOF;
		}
		stream->position = 0;
		stream->length = (unsigned int)count;
	}
	if (take)
		return (unsigned char)stream->buffer[stream->position++];
	return (unsigned char)stream->buffer[stream->position];
}

static int
text_byte(struct dos_file *stream)
{
	int c;

	if (stream->kind == FILE_BINARY)
		return next_byte(stream, 1);
	if (stream->state & FILE_TEXT_ENDED)
		return EOF;
	c = next_byte(stream, 1);
	if (c == CTRL_Z) {
		stream->state |= FILE_TEXT_ENDED;
		return EOF;
	}
	if (c == '\r' && next_byte(stream, 0) == '\n') {
		stream->position++;
		return '\n';
	}
	return c;
}

FILE *
fopen(const char *name, const char *mode)
{
	struct dos_file *stream;
	const char *m;
	int kind;
	int attributes;
	int slot;
	int handle;

	if (mode[0] != 'r')
		return NULL;
	kind = FILE_TEXT;
	for (m = mode + 1; *m != '\0'; m++) {
		if (*m == 'b')
			kind = FILE_BINARY;
		else if (*m != 't')
			return NULL;
	}

	/* DOS would open some directories as files; a file's attributes
	   tell.  Devices have none to tell: the handle tells, below. */
	attributes = dos_file_attributes(name);
	if (attributes >= 0 &&
	    (attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_LABEL)) != 0)
		return NULL;

	slot = 0;
	while (slot < FOPEN_MAX && open_files[slot].kind != FILE_FREE)
		slot++;
	if (slot == FOPEN_MAX)
		return NULL;
	stream = &open_files[slot];

	handle = dos_open_read(name);
	if (handle < 0)
		return NULL;
	if (dos_is_device(handle)) {
		dos_close(handle);
		return NULL;
	}
	stream->handle = handle;
	stream->kind = kind;
	stream->state = 0;
	stream->position = 0;
	stream->length = 0;
	stream->buffer = file_buffers[slot];
	dos_exit_hook = close_all_files;
	return stream;
}

char *
fgets(char *buffer, int size, FILE *stream)
{
	int length;
	int c;

	if (size <= 0 || stream == NULL || stream->kind == FILE_FREE)
		return NULL;
	length = 0;
	while (length < size - 1) {
		c = text_byte(stream);
		if (c == EOF) {
			if (length == 0)
				return NULL;
			break;
		}
		buffer[length++] = (char)c;
		if (c == '\n')
			break;
	}
	buffer[length] = '\0';
	return buffer;
}

int
fclose(FILE *stream)
{
	if (stream == NULL || stream->kind == FILE_FREE)
		return EOF;
	dos_close(stream->handle);
	stream->kind = FILE_FREE;
	return 0;
}
