/*
 * The shared sources against musl: the printf engine (platform/common),
 * which both targets' printf and sprintf use, compared with musl's own
 * snprintf; the keyword parser and the colour attributes; and the video
 * services against a recording bios_video_call.  Built and run by
 * tests/musl/run.sh with musl-gcc, everything compiled as C.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bios.h"
#include "color.h"
#include "format.h"
#include "keyword.h"
#include "video.h"

static int failures;

static void
check(int ok, const char *what)
{
	if (!ok) {
		printf("FAIL %s\n", what);
		failures++;
	}
}

/* What a program needs and the C library here lacks. */
char *
strupr(char *text)
{
	char *p;

	for (p = text; *p != '\0'; p++)
		if (*p >= 'a' && *p <= 'z')
			*p = (char)(*p - 'a' + 'A');
	return text;
}

/* What each program supplies to the keyword parser. */
extern const char keyword_table[4][KEYWORD_SLOT];
const char keyword_table[4][KEYWORD_SLOT] = { "SCREEN", "COLORS", "FROM", "" };

void
handle_keyword(short keyword, short *cursor, short argc, char **argv)
{
	(void)keyword;
	(void)argc;
	(void)argv;
	++*cursor;
}

/* The BIOS: records the registers of the last call, answers 0Fh. */
static struct bios_regs last;
static int calls;

void
bios_video_call(struct bios_regs *regs)
{
	last = *regs;
	calls++;
	if (regs->ah == 0x0f) {
		regs->al = 3;
		regs->ah = 80;
		regs->bh = 0;
	}
}

struct text {
	char bytes[256];
	int length;
};

static void
store(void *context, char character)
{
	struct text *t = (struct text *)context;

	if (t->length < (int)sizeof t->bytes - 1)
		t->bytes[t->length++] = character;
	t->bytes[t->length] = '\0';
}

/* The engine's text for the format; returns its count. */
static int
engine(struct text *t, const char *format, ...)
{
	va_list arguments;
	int count;

	t->length = 0;
	t->bytes[0] = '\0';
	va_start(arguments, format);
	count = format_text(store, t, format, arguments);
	va_end(arguments);
	return count;
}

/* A format and what it takes: 'd' a number, 's' a string, in order. */
struct case_format {
	const char *format;
	const char *takes;
};

static void
same_as_musl(const struct case_format *c, int number, const char *string)
{
	struct text t;
	char expected[256];
	int count, want;

	if (strcmp(c->takes, "d") == 0) {
		count = engine(&t, c->format, number);
		want = snprintf(expected, sizeof expected, c->format, number);
	} else if (strcmp(c->takes, "s") == 0) {
		count = engine(&t, c->format, string);
		want = snprintf(expected, sizeof expected, c->format, string);
	} else if (strcmp(c->takes, "ds") == 0) {
		count = engine(&t, c->format, number, string);
		want = snprintf(expected, sizeof expected, c->format, number,
		    string);
	} else {
		count = engine(&t, c->format, string, number);
		want = snprintf(expected, sizeof expected, c->format, string,
		    number);
	}
	if (strcmp(t.bytes, expected) != 0 || count != want) {
		printf("FAIL format \"%s\": engine \"%s\" (%d), musl \"%s\" (%d)\n",
		    c->format, t.bytes, count, expected, want);
		failures++;
	}
}

static void
check_engine(void)
{
	static const int numbers[] = { 0, 7, -1, 255, 32767, -32768, 2147483647,
		-2147483647 - 1 };
	static const char *const strings[] = { "", "a", "Screen file", "%d" };
	static const struct case_format formats[] = { { "%d", "d" },
		{ "[%d]", "d" }, { "%s", "s" }, { "<%s>", "s" }, { "%.3s", "s" },
		{ "%-.3s", "s" }, { "%.0s", "s" }, { "%-.80s", "s" },
		{ "%% %s", "s" }, { "100%% %d", "d" }, { "%d %s", "ds" },
		{ "Invalid %s (%d to 9)", "sd" } };
	struct text t;
	size_t f, n, s;

	for (f = 0; f < sizeof formats / sizeof formats[0]; f++)
		for (n = 0; n < sizeof numbers / sizeof numbers[0]; n++)
			for (s = 0; s < sizeof strings / sizeof strings[0]; s++)
				same_as_musl(&formats[f], numbers[n], strings[s]);

	/* What the engine does not know is written as it stands. */
	engine(&t, "%5d|%x|%c", 1, 2, 3);
	check(strcmp(t.bytes, "%5d|%x|%c") == 0, "unknown directives kept");
	/* The precision bounds the read: no closing zero is needed. */
	engine(&t, "%.2s", "ab");
	check(strcmp(t.bytes, "ab") == 0, "precision-bounded string");
}

static void
check_keywords(void)
{
	char a0[] = "prog", a1[] = "from", a2[] = "25", a3[] = "colorsx",
	     a4[] = "99999999999";
	char *argv[] = { a0, a1, a2, a3, a4, NULL };
	short value = 0;

	check(find_keyword(1, argv) == 2, "FROM found in any case");
	check(find_keyword(3, argv) == -1, "COLORSX is no keyword");
	check(number_in_range(2, argv, &value, 1, 25) == 1 && value == 25,
	    "25 within 1 to 25");
	check(number_in_range(4, argv, &value, 1, 32767) == 0,
	    "a long number is out of range, never wrapped");
	check(make_attribute(15, 1) == 0x1f, "white on blue");
}

static void
check_video(void)
{
	int row, column;

	video_get_mode();
	check(last.ah == 0x0f && video_mode == 3 && video_columns == 80,
	    "get mode");
	video_set_cursor(3, 79, 1);
	check(last.ah == 0x02 && last.bh == 1 && last.dh == 3 && last.dl == 79,
	    "set cursor registers");
	calls = 0;
	video_get_cursor(&row, &column, 0);
	check(calls == 1 && last.ah == 0x03 && last.bh == 0, "read cursor");
	video_write_char('A', 300, 0);
	check(last.ah == 0x0a && last.al == 'A' && last.ch == 1 &&
		last.cl == 44,
	    "a repeat count of 16 bits");
}

int
main(void)
{
	check_engine();
	check_keywords();
	check_video();
	if (failures != 0) {
		printf("musl check: %d failed\n", failures);
		return 1;
	}
	printf("musl check: the shared sources pass\n");
	return 0;
}
