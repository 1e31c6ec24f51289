/*
 * The printf engine.
 */
#include "format.h"

// Walks the format once, sending plain characters on and parsing each % into a directive, whose
// argument is then rendered by put_field for text or put_number for integers. Everything goes out
// through put, which feeds the sink and keeps the count that format_text returns. No closing NUL
// is sent, so ending the text is up to the caller.
struct directive {
	int left;      /* '-': pad on the right */
	int zero;      /* '0': pad numbers with zeros */
	int width;
	int precision; /* -1: none given */
};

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
repeat(struct output *out, char character, int times)
{
	for (; times > 0; times--)
		put(out, character);
}

static int
read_digits(const char **cursor)
{
	int value = 0;

	while (**cursor >= '0' && **cursor <= '9') {
		// Growth stops at five digits, which rules out overflow, but later digits are still
		// consumed: 1234567 gives 12345.
		if (value < 10000)
			value = value * 10 + (**cursor - '0');
		(*cursor)++;
	}
	return value;
}

/* Writes text of the given length within the directive's width. */
static void
put_field(struct output *out, const struct directive *d, const char *text,
    int length)
{
	// May be negative when the text is wider than the field; repeat then writes nothing and the
	// text is not cut.
	int padding = d->width - length;

	if (!d->left)
		repeat(out, ' ', padding);
	for (int i = 0; i < length; i++)
		put(out, text[i]);
	if (d->left)
		repeat(out, ' ', padding);
}

static void
put_number(struct output *out, const struct directive *d,
    unsigned int magnitude, int negative, unsigned int base, int upper)
{
	const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	// Holds the digits lowest first; a 32-bit value needs at most 10 of them in base 10, the
	// smallest base passed in.
	char buffer[12];
	int length = 0;

	/* Precision 0 and the value 0 give no digits. */
	while (magnitude != 0 || (length == 0 && d->precision != 0)) {
		buffer[length++] = digits[magnitude % base];
		magnitude /= base;
	}
	int zeros = d->precision > length ? d->precision - length : 0;
	int total = length + zeros + (negative ? 1 : 0);
	int padding = d->width > total ? d->width - total : 0;

	// Zero padding gives way to the flag - and to any precision. For -42 with %06d the total is 3,
	// so the 3 padding places become zeros behind the sign: -00042.
	if (d->zero && !d->left && d->precision < 0) {
		zeros += padding;
		padding = 0;
	}
	if (!d->left)
		repeat(out, ' ', padding);
	if (negative)
		put(out, '-');
	repeat(out, '0', zeros);
	while (length > 0)
		put(out, buffer[--length]);
	if (d->left)
		repeat(out, ' ', padding);
}

int
format_text(format_sink sink, void *context, const char *format,
    format_arguments arguments)
{
	struct output out = { sink, context, 0 };

	while (*format != '\0') {
		if (*format != '%') {
			put(&out, *format++);
			continue;
		}
		// Kept so that an unknown directive can be written out from its % onwards.
		const char *start = format++;
		struct directive d = { 0, 0, 0, -1 };

		for (;; format++) {
			if (*format == '-')
				d.left = 1;
			else if (*format == '0')
				d.zero = 1;
			else
				break;
		}
		d.width = read_digits(&format);
		if (*format == '.') {
			format++;
			d.precision = read_digits(&format);
		}
		// Length letters change nothing: long is as wide as int here, and a short arrives promoted
		// to int.
		while (*format == 'l' || *format == 'h')
			format++;

		switch (*format) {
		case 'd':
		case 'i': {
			int value = __builtin_va_arg(arguments, int);
			// Negating as unsigned also works for the lowest int, whose magnitude 2147483648 does
			// not fit an int.
			unsigned int magnitude = value < 0 ?
			    0u - (unsigned int)value : (unsigned int)value;
			put_number(&out, &d, magnitude, value < 0, 10, 0);
			break;
		}
		case 'u':
			put_number(&out, &d, __builtin_va_arg(arguments,
			    unsigned int), 0, 10, 0);
			break;
		case 'x':
		case 'X':
			put_number(&out, &d, __builtin_va_arg(arguments,
			    unsigned int), 0, 16, *format == 'X');
			break;
		case 'c': {
			char character =
			    (char)__builtin_va_arg(arguments, int);
			put_field(&out, &d, &character, 1);
			break;
		}
		case 's': {
			const char *text = __builtin_va_arg(arguments,
			    const char *);
			int length = 0;

			if (text == nullptr)
				text = "(null)";
			/* Never look past the precision: the text need
			   not be closed within it. */
			while ((d.precision < 0 || length < d.precision) &&
			    text[length] != '\0')
				length++;
			put_field(&out, &d, text, length);
			break;
		}
		case '%':
			put(&out, '%');
			break;
		default:
			/* Unknown: the directive is written as it stands,
			   up to and with the character that stopped it. */
			while (start < format)
				put(&out, *start++);
			// The format ended inside the directive; the step after the switch would move past its
			// NUL.
			if (*format == '\0')
				return out.count;
			put(&out, *format);
			break;
		}
		format++;
	}
	return out.count;
}
