/*
 * <string.h> for the programs on POSIX: the C library's own header plus
 * strupr, which DOS compilers provide and the C library here does not.
 */
#pragma GCC system_header
#ifndef BATKIT_POSIX_STRING_H
#define BATKIT_POSIX_STRING_H

#include_next <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Upper-cases the letters a to z of s in place; every other byte stays. */
char *strupr(char *s);

#ifdef __cplusplus
}
#endif

#endif
