/*
 * Program exit and number conversion for the DOS programs.
 */
#ifndef BATKIT_DOS_STDLIB_H
#define BATKIT_DOS_STDLIB_H

#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

/* Closes open files and ends the program with DOS function 4Ch; only the
   low byte of status reaches DOS.  It does not return. */
void exit(int status);
int atoi(const char *text);

#endif
