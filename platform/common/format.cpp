/*
 * The printf engine.
 */
#include "format.h"

struct output {
	format_sink sink;
	void *context;
	int count;
};

static void
put(struct output *out, char character)
{
	out->sink(out->context, character);
	out->count++;
}

static void
repeat(struct output *out, int times)
{
	for (; times > 0; times--)
		put(out, ' ');
}

static int
read_digits(const char **cursor)
{
	int value;

	value = 0;
	while (**cursor >= '0' && **cursor <= '9') {
		if (value < 10000)
			value = value * 10 + (**cursor - '0');
		(*cursor)++;
	}
	return value;
}

/* Writes length characters of text, padded to width with blanks. */
static void
put_field(struct output *out, int left, int width, const char *text,
    int length)
{
	int i;

	if (!left)
		repeat(out, width - length);
	for (i = 0; i < length; i++)
		put(out, text[i]);
	if (left)
		repeat(out, width - length);
}

/* The decimal digits of value, sign first, into buffer; their count. */
static int
decimal(char *buffer, int value)
{
	char digits[8 * sizeof(int) / 3 + 2];
	unsigned int magnitude;
	int length;
	int n;

	n = 0;
	magnitude = (unsigned int)value;
	if (value < 0) {
		buffer[n++] = '-';
		magnitude = 0u - magnitude;
	}
	length = 0;
	do {
		digits[length++] = (char)('0' + magnitude % 10u);
		magnitude /= 10u;
	} while (magnitude != 0);
	while (length > 0)
		buffer[n++] = digits[--length];
	return n;
}

int
format_text(format_sink sink, void *context, const char *format,
    format_arguments arguments)
{
	struct output out;
	char number[8 * sizeof(int) / 3 + 3];
	const char *start;
	const char *text;
	int left;
	int width;
	int precision;
	int length;

	out.sink = sink;
	out.context = context;
	out.count = 0;
	while (*format != '\0') {
		if (*format != '%') {
			put(&out, *format++);
			continue;
		}
		start = format++;
		left = 0;
		while (*format == '-') {
			left = 1;
			format++;
		}
		width = read_digits(&format);
		precision = -1;
		if (*format == '.') {
			format++;
			precision = read_digits(&format);
		}
		switch (*format) {
		case 'd':
			length = decimal(number,
			    format_next(arguments, int));
			put_field(&out, left, width, number, length);
			break;
		case 's':
			text = format_next(arguments, const char *);
			if (text == 0)
				text = "(null)";
			/* Never look past the precision: the text need
			   not be closed within it. */
			length = 0;
			while ((precision < 0 || length < precision) &&
			    text[length] != '\0')
				length++;
			put_field(&out, left, width, text, length);
			break;
		case '%':
			put(&out, '%');
			break;
		default:
			/* Written as it stands, up to and with the
			   character that stopped it. */
			while (start < format)
				put(&out, *start++);
			if (*format == '\0')
				return out.count;
			put(&out, *format);
			break;
		}
		format++;
	}
	return out.count;
}
