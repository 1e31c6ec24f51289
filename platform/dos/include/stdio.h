/*
 * Standard input and output for the DOS programs: formatted printing to
 * DOS handle 1 (a newline goes out as CR LF, every call reaches DOS before
 * it returns) and text files opened for reading.
 */
#ifndef BATKIT_DOS_STDIO_H
#define BATKIT_DOS_STDIO_H

#include <stddef.h>

#define EOF (-1)
#define FOPEN_MAX 4

typedef struct dos_file FILE;

int printf(const char *format, ...);
int sprintf(char *buffer, const char *format, ...);

FILE *fopen(const char *name, const char *mode);
char *fgets(char *buffer, int size, FILE *stream);
/* Not 0 once a read of the file has failed, which ended its text. */
int ferror(FILE *stream);
int fclose(FILE *stream);

#endif
