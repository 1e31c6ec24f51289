/*
 * String and memory operations for the DOS programs.  Comparisons take
 * the bytes as unsigned; strupr folds only the letters a to z.
 */
#ifndef BATKIT_DOS_STRING_H
#define BATKIT_DOS_STRING_H

#include <stddef.h>

void *memcpy(void *destination, const void *source, size_t count);
void *memmove(void *destination, const void *source, size_t count);
void *memset(void *destination, int value, size_t count);
int memcmp(const void *left, const void *right, size_t count);

size_t strlen(const char *text);
int strcmp(const char *left, const char *right);
int strncmp(const char *left, const char *right, size_t count);
char *strcpy(char *destination, const char *source);
char *strncpy(char *destination, const char *source, size_t count);
char *strcat(char *destination, const char *source);
char *strchr(const char *text, int character);
char *strstr(const char *text, const char *wanted);
char *strupr(char *text);

#endif
