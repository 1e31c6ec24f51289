/*
 * Program exit and number conversion for the DOS programs.
 */
#ifndef BATKIT_DOS_STDLIB_H
#define BATKIT_DOS_STDLIB_H

#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

/* Marks a function that never returns, as exit does; put first in the
   declaration.  bcc has no such attribute; gcc and clang (which check
   these sources too) do. */
#ifdef __GNUC__
#define NORETURN __attribute__((noreturn))
#else
#define NORETURN
#endif

/* Closes open files and ends the program with DOS function 4Ch; only the
   low byte of status reaches DOS. */
NORETURN void exit(int status);
int atoi(const char *text);

#endif
