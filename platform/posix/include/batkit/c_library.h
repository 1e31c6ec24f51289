/*
 * The C library subset that the programs call, as the POSIX platform
 * implements it (platform/posix/c_library.cpp).
 *
 * Everything is declared inside namespace batkit::libc, so these are
 * functions of their own, with names of their own at link time: they
 * never take the place of the C library's printf or fopen, which the
 * platform itself and the tests go on using.  The programs' <stdio.h>,
 * <stdlib.h>, <string.h> and <ctype.h> (this folder) bring the names
 * into the global namespace with using-declarations, so the programs
 * call printf and fopen as they do on DOS.
 */
#ifndef BATKIT_POSIX_C_LIBRARY_H
#define BATKIT_POSIX_C_LIBRARY_H

#ifndef __cplusplus
#error "the POSIX C library subset is declared for C++ (g++) only"
#endif

namespace batkit::libc {

using size_t = decltype(sizeof 0);

/* A file open for reading in DOS text mode. */
struct FILE;

/* Formatted output with the engine DOS uses too (platform/common/format.h:
 * d, s and %, the flag -, a width and a precision).  printf sends every
 * call's bytes on before it returns: to the console or to fd 1. */
int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int sprintf(char *buffer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* Mode "r" or "rt" only: reading in DOS text mode (a CR before a LF is
 * dropped, Ctrl-Z ends the text).  Any other mode gives nullptr. */
FILE *fopen(const char *name, const char *mode);
char *fgets(char *buffer, int size, FILE *stream);
/* Not 0 once a read of the file has failed: the text ended there, and
 * fgets gives no more. */
int ferror(FILE *stream);
int fclose(FILE *stream);

/* Ends the run with the status; a run on a terminal paints the terminal
 * view first (docs/console.md). */
[[noreturn]] void exit(int status);

size_t strlen(const char *text);
int strcmp(const char *left, const char *right);
char *strcpy(char *destination, const char *source);
char *strncpy(char *destination, const char *source, size_t count);
char *strchr(const char *text, int character);
char *strstr(const char *text, const char *wanted);
/* Upper-cases the letters a to z of text in place; every other byte
 * stays. */
char *strupr(char *text);

/* The decimal digits 0 to 9, whatever the locale. */
int isdigit(int character);

} // namespace batkit::libc

#endif
