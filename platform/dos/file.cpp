/*
 * Files opened for reading, in text mode by default: a CR directly before
 * an LF is dropped, a CR anywhere else stays, and a Ctrl-Z ends the text.
 * A directory is no file, and neither is a character device (CON would
 * wait for the keyboard): opening either fails.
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
	for (int i = 0; i < FOPEN_MAX; i++)
		if (open_files[i].kind != file_free)
			fclose(&open_files[i]);
}

/* Refills the buffer; 0 when the file has nothing more. */
static int
fill_buffer(struct dos_file *stream)
{
	if (stream->state & file_ended)
		return 0;
	int count = dos_read(stream->handle, stream->buffer, FILE_BUFFER);
	if (count <= 0) {
		/* A read error counts as the end of the file. */
		stream->state |= file_ended;
		if (count < 0)
			stream->state |= file_failed;
		return 0;
	}
	stream->position = 0;
	stream->length = (unsigned int)count;
	return 1;
}

static int
next_byte(struct dos_file *stream)
{
	if (stream->position >= stream->length && !fill_buffer(stream))
		return EOF;
	return (unsigned char)stream->buffer[stream->position++];
}

/* The next byte without taking it; the buffer may be refilled, which
   is how a CR at the end of one read finds the LF of the next. */
static int
peek_byte(struct dos_file *stream)
{
	if (stream->position >= stream->length && !fill_buffer(stream))
		return EOF;
	return (unsigned char)stream->buffer[stream->position];
}

static int
is_reader(FILE *stream)
{
	return stream != nullptr &&
	    (stream->kind == file_read_text || stream->kind == file_read_binary);
}

extern "C" {

FILE *
fopen(const char *name, const char *mode)
{
	enum file_kind kind = file_read_text;

	if (mode[0] != 'r')
		return nullptr;
	for (const char *m = mode + 1; *m != '\0'; m++) {
		if (*m == 'b')
			kind = file_read_binary;
		else if (*m != 't')
			return nullptr;
	}

	/* DOS would open some directories as files; a file's attributes
	   tell.  Devices have none to tell: the handle tells, below. */
	int attributes = dos_file_attributes(name);
	if (attributes >= 0 &&
	    (attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_LABEL)) != 0)
		return nullptr;

	int slot = 0;
	while (slot < FOPEN_MAX && open_files[slot].kind != file_free)
		slot++;
	if (slot == FOPEN_MAX)
		return nullptr;
	struct dos_file *stream = &open_files[slot];

	int handle = dos_open_read(name);
	if (handle < 0)
		return nullptr;
	if (dos_is_device(handle)) {
		dos_close(handle);
		return nullptr;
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

int
fgetc(FILE *stream)
{
	if (!is_reader(stream))
		return EOF;
	if (stream->kind == file_read_binary)
		return next_byte(stream);
	if (stream->state & file_text_ended)
		return EOF;

	int c = next_byte(stream);
	if (c == CTRL_Z) {
		stream->state |= file_text_ended;
		return EOF;
	}
	if (c == '\r' && peek_byte(stream) == '\n') {
		stream->position++;
		return '\n';
	}
	return c;
}

char *
fgets(char *buffer, int size, FILE *stream)
{
	int length = 0;

	if (size <= 0 || !is_reader(stream))
		return nullptr;
	while (length < size - 1) {
		int c = fgetc(stream);
		if (c == EOF) {
			if (length == 0)
				return nullptr;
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
feof(FILE *stream)
{
	if (!is_reader(stream))
		return 0;
	if (stream->state & file_text_ended)
		return 1;
	return (stream->state & file_ended) &&
	    stream->position >= stream->length;
}

int
ferror(FILE *stream)
{
	return stream != nullptr && (stream->state & file_failed) != 0;
}

int
fclose(FILE *stream)
{
	if (stream == nullptr)
		return EOF;
	if (stream->kind == file_output) {
		file_flush_output(stream);
		return 0;
	}
	if (stream->kind == file_free)
		return EOF;
	dos_close(stream->handle);
	stream->kind = file_free;
	return 0;
}

} /* extern "C" */
