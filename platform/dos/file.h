/*
 * The stream behind FILE: a DOS handle and its buffer.  Standard output
 * is one of these too; read streams come from a small fixed table.
 */
#ifndef BATKIT_DOS_FILE_H
#define BATKIT_DOS_FILE_H

#define FILE_BUFFER 512

enum file_kind {
	file_free,
	file_read_text,
	file_read_binary,
	file_output,
};

enum file_state {
	file_ended = 1,      /* DOS reported the end of the file */
	file_text_ended = 2, /* a Ctrl-Z ended the text */
	file_failed = 4,     /* a read or write failed */
};

struct dos_file {
	int handle;
	enum file_kind kind;
	unsigned int state;
	unsigned int position; /* next byte of buffer */
	unsigned int length;   /* bytes held in buffer */
	char *buffer;          /* FILE_BUFFER bytes */
};

/* Writes what an output stream holds to its handle. */
void file_flush_output(struct dos_file *stream);

#endif
