/*
 * The printf engine: walks a format and hands each produced character to
 * a sink.  Conversions: d i u x X c s %, with the flags - and 0, a width
 * and a precision given as digits.  An unknown conversion is written out
 * as it stands.
 */
#ifndef BATKIT_DOS_FORMAT_H
#define BATKIT_DOS_FORMAT_H

typedef __builtin_va_list format_arguments;
#define format_start(list, last) __builtin_va_start(list, last)
#define format_end(list) __builtin_va_end(list)

typedef void (*format_sink)(void *context, char character);

/* Returns the number of characters produced. */
int format_text(format_sink sink, void *context, const char *format,
    format_arguments arguments);

#endif
