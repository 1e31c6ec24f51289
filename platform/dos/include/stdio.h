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

#ifdef __cplusplus
extern "C" {
#endif

extern FILE *const stdout;

int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int sprintf(char *buffer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int fputs(const char *text, FILE *stream);
int puts(const char *text);
int fputc(int character, FILE *stream);
int putchar(int character);
int fflush(FILE *stream);

FILE *fopen(const char *name, const char *mode);
char *fgets(char *buffer, int size, FILE *stream);
int fgetc(FILE *stream);
int fclose(FILE *stream);
int feof(FILE *stream);
int ferror(FILE *stream);

#ifdef __cplusplus
}
#endif

#endif
