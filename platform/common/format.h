/*
 * The printf engine, shared by both targets: walks a format and hands
 * each produced character to a sink.  Conversions: d, s and %; a
 * precision (digits after a dot) limits a string (%-.Ns: at most N
 * characters of it, never read further) and is ignored for d; the flag -
 * is taken and changes nothing.  Anything else after a % (a width too) is
 * written out as it stands, and takes no argument.  Not reentrant: a
 * sink must not format.
 *
 * Written in the dialect that both g++ (C++) and bcc (C) compile.
 */
#ifndef BATKIT_FORMAT_H
#define BATKIT_FORMAT_H

#ifdef __BCC__
/* bcc pushes every argument as a whole number of 16-bit words, the last
   first, so the ones after the last named argument follow it upwards. */
typedef char *format_arguments;
#define format_start(list, last) ((list) = (char *)&(last) + sizeof(last))
#define format_next(list, type) \
	(*(type *)(void *)(((list) += sizeof(type)) - sizeof(type)))
#define format_end(list)
#else
typedef __builtin_va_list format_arguments;
#define format_start(list, last) __builtin_va_start(list, last)
#define format_next(list, type) __builtin_va_arg(list, type)
#define format_end(list) __builtin_va_end(list)
#endif

typedef void (*format_sink)(void *context, char character);

/* Returns the number of characters produced. */
int format_text(format_sink sink, void *context, const char *format,
    format_arguments arguments);

#endif
