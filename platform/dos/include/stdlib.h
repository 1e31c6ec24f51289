/*
 * Program exit and number conversion for the DOS programs.
 */
#ifndef BATKIT_DOS_STDLIB_H
#define BATKIT_DOS_STDLIB_H

#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

#ifdef __cplusplus
extern "C" {
#endif

/* Flushes standard output, closes open files and ends the program with
   DOS function 4Ch; only the low byte of status reaches DOS. */
void exit(int status) __attribute__((noreturn));
int atoi(const char *text);
int abs(int value);

#ifdef __cplusplus
}
#endif

#endif
