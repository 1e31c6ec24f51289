/*
 * Character classes for the DOS programs, in the C locale: only ASCII
 * counts; any int argument is safe, bytes above 127 belong to no class.
 */
#ifndef BATKIT_DOS_CTYPE_H
#define BATKIT_DOS_CTYPE_H

#ifdef __cplusplus
extern "C" {
#endif

int isdigit(int character);
int isspace(int character);
int isupper(int character);
int islower(int character);
int isalpha(int character);
int toupper(int character);
int tolower(int character);

#ifdef __cplusplus
}
#endif

#endif
