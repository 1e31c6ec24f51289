/*
 * The printf engine.  One format at a time: the sink and the count are
 * file-scope state for the length of a call.
 */
#include "format.h"

static format_sink out_sink;
static void *out_context;
static int out_count;

static void
put(char character)
{
	out_sink(out_context, character);
	out_count++;
}

int
format_text(format_sink sink, void *context, const char *format,
    format_arguments arguments)
{
	char number[8 * sizeof(int) / 3 + 3];
	const char *start;
	const char *text;
	char *digit;
	unsigned int magnitude;
	unsigned int tenth;
	int value;
	int precision;
	int length;
	int i;
	char c;

	out_sink = sink;
	out_context = context;
	out_count = 0;
	for (; *format != '\0'; format++) {
		if (*format != '%') {
			put(*format);
			continue;
		}
		/* A - changes nothing where no width is given. */
		start = format++;
		while (*format == '-')
			format++;
		precision = -1;
		if (*format == '.') {
			precision = 0;
			while (*++format >= '0' && *format <= '9')
				if (precision < 10000)
					precision =
					    precision * 10 + (*format - '0');
		}
		/* Unless it is a conversion, the directive is written as it
		   stands, up to and with the character that stopped it. */
		c = *format;
		text = start;
		length = (int)(format - start) + 1;
		if (c == 'd') {
			/* The digits from the end of the buffer backwards. */
			value = format_next(arguments, int);
			magnitude = value < 0 ? 0u - (unsigned int)value
					      : (unsigned int)value;
			digit = number + sizeof number;
			do {
				tenth = magnitude / 10u;
				*--digit =
				    (char)('0' + (magnitude - tenth * 10u));
				magnitude = tenth;
			} while (magnitude != 0);
			if (value < 0)
				*--digit = '-';
			text = digit;
			length = (int)(number + sizeof number - digit);
		} else if (c == 's') {
			text = format_next(arguments, const char *);
			if (text == 0)
				text = "(null)";
			/* Never look past the precision: the text need not be
			   closed within it. */
			length = 0;
			while ((precision < 0 || length < precision) &&
			    text[length] != '\0')
				length++;
		} else if (c == '%') {
			text = format;
			length = 1;
		} else if (c == '\0') {
			/* The format ends within the directive. */
			length--;
			format--;
		}
		for (i = 0; i < length; i++)
			put(text[i]);
	}
	return out_count;
}
