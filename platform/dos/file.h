/*
 * The stream behind FILE: a DOS handle opened for reading and its
 * buffer.  Streams come from a small fixed table.
 */
#ifndef BATKIT_DOS_FILE_H
#define BATKIT_DOS_FILE_H

#define FILE_BUFFER 512

/* kind */
#define FILE_FREE 0
#define FILE_TEXT 1
#define FILE_BINARY 2

/* state */
#define FILE_ENDED 1      /* DOS reported the end of the file */
#define FILE_TEXT_ENDED 2 /* a Ctrl-Z ended the text */

struct dos_file {
	int handle;
	int kind;
	int state;
	unsigned int position; /* next byte of buffer */
	unsigned int length;   /* bytes held in buffer */
	char *buffer;          /* FILE_BUFFER bytes */
};

#endif
