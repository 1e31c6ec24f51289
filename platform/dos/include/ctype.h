/*
 * Character classes for the DOS programs, in the C locale: only ASCII
 * counts; any int argument is safe, bytes above 127 belong to no class.
 */
#ifndef BATKIT_DOS_CTYPE_H
#define BATKIT_DOS_CTYPE_H

int isdigit(int character);
int isspace(int character);

#endif
