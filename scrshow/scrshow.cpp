/*
 * scrshow: show one numbered screen of a screen file in a window of the
 * text screen, with colours and an optional frame.
 *
 *	scrshow file [SCREEN n] [FROM line column] [TO line column]
 *	    [BORDER | SINGLE | DOUBLE | EDGE] [COLOR fg] [COLORS fg bg]
 *	    [NOCLEAR] [BLINK] [BRIGHT]
 *
 * A screen file is plain text; screens are separated by lines that begin
 * with "$$".  Lines and columns on the command line count from 1.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "color.h"
#include "keyword.h"
#include "screen_skip.h"
#include "video.h"

#define LINE_LIMIT 254 /* a read takes at most 253 characters */
#define FORMAT_SIZE 16

enum {
	KW_SCREEN,
	KW_FROM,
	KW_TO,
	KW_BORDER,
	KW_SINGLE,
	KW_DOUBLE,
	KW_COLOR,
	KW_NOCLEAR,
	KW_COLORS,
	KW_BLINK,
	KW_BRIGHT,
	KW_EDGE
};

extern const char keyword_table[13][KEYWORD_SLOT] = {
	"SCREEN", "FROM", "TO", "BORDER", "SINGLE", "DOUBLE", "COLOR",
	"NOCLEAR", "COLORS", "BLINK", "BRIGHT", "EDGE", ""
};

/* The frame styles, as BORDER, SINGLE, DOUBLE and EDGE set them. */
enum {
	FRAME_NONE,
	FRAME_BORDER,
	FRAME_SINGLE,
	FRAME_DOUBLE,
	FRAME_EDGE,
	FRAME_STYLES
};

enum {
	FRAME_HORIZONTAL,
	FRAME_VERTICAL,
	FRAME_TOP_LEFT,
	FRAME_TOP_RIGHT,
	FRAME_BOTTOM_RIGHT,
	FRAME_BOTTOM_LEFT,
	FRAME_SLOTS
};

/* Each style's characters in code page 437, slot by slot. */
static const unsigned char frame_chars[FRAME_STYLES][FRAME_SLOTS] = {
	{ 0, 0, 0, 0, 0, 0 },             /* none */
	{ 219, 219, 219, 219, 219, 219 }, /* BORDER */
	{ 196, 179, 218, 191, 217, 192 }, /* SINGLE */
	{ 205, 186, 201, 187, 188, 200 }, /* DOUBLE */
	{ 32, 32, 32, 32, 32, 32 },       /* EDGE */
};

/* The settings, as the keywords leave them. */
static short screen_number = 1;
static short from_line = 1;
static short from_column = 1;
static short to_line = SCREEN_LINES;
static short to_column = SCREEN_COLUMNS;
static short foreground_color = DEFAULT_FOREGROUND;
static short background_color;
static short background_given;
static short frame_style;
static short clear_flag = 1;
static short blink_flag;
static short bright_flag;

static FILE *screen_file;
static char *file_name;

/* The screen file's last read, and whether it was read ahead, before the
 * window was drawn. */
static char line[LINE_LIMIT];
static short line_ahead;

/* The text area, worked out once by show_screen. */
static short text_top;
static short text_left;
static short text_height;
static short text_width;

void
handle_keyword(short keyword, short *cursor, short argc, char **argv)
{
	int from;

	from = keyword == KW_FROM;
	switch (keyword) {
	case KW_SCREEN:
		++*cursor;
		get_number_parameter(*cursor, argc, argv, &screen_number, 1,
		    32767, "screen number");
		break;
	case KW_FROM:
	case KW_TO:
		++*cursor;
		get_number_parameter(*cursor, argc, argv,
		    from ? &from_line : &to_line, 1, SCREEN_LINES,
		    from ? "FROM line number" : "TO line number");
		++*cursor;
		get_number_parameter(*cursor, argc, argv,
		    from ? &from_column : &to_column, 1, SCREEN_COLUMNS,
		    from ? "FROM column number" : "TO column number");
		break;
	case KW_BORDER:
		frame_style = FRAME_BORDER;
		break;
	case KW_SINGLE:
		frame_style = FRAME_SINGLE;
		break;
	case KW_DOUBLE:
		frame_style = FRAME_DOUBLE;
		break;
	case KW_EDGE:
		frame_style = FRAME_EDGE;
		break;
	case KW_COLOR:
		get_foreground_color(cursor, argc, argv, &foreground_color);
		break;
	case KW_COLORS:
		get_foreground_color(cursor, argc, argv, &foreground_color);
		background_given = 1;
		get_background_color(cursor, argc, argv, &background_color);
		break;
	case KW_NOCLEAR:
		clear_flag = 0;
		break;
	case KW_BLINK:
		blink_flag = 1;
		break;
	case KW_BRIGHT:
		bright_flag = 1;
		break;
	}
	++*cursor;
}

static void
parse_arguments(short argc, char **argv)
{
	short i;

	if (argc < 2) {
		printf("Missing file name\n");
		exit(9);
	}
	file_name = argv[1];
	screen_file = fopen(file_name, "r");
	if (screen_file == NULL) {
		printf("File not found: %s\n", file_name);
		exit(9);
	}
	for (i = 2; i < argc;)
		dispatch_argument(&i, argc, argv);
}

static void
show_line(short index, char *text, const char *format)
{
	char *end;

	end = strchr(text, '\n');
	if (end != NULL)
		*end = '\0';
	video_set_cursor(text_top + index - 1, text_left - 1, cursor_page);
	printf(format, text);
}

/*
 * The screen file's next line into line, unless it is there already; 0 at
 * the end of the file.  A file that cannot be read is no screen file: the
 * run ends with a message, as for one that cannot be opened.
 */
static int
read_line(void)
{
	if (line_ahead) {
		line_ahead = 0;
		return 1;
	}
	if (fgets(line, LINE_LIMIT, screen_file) != NULL)
		return 1;
	if (ferror(screen_file)) {
		printf("Cannot read file: %s\n", file_name);
		exit(9);
	}
	return 0;
}

/*
 * Reads one screen up to and including its separator line, showing its
 * first text_height lines when show is 1.  Returns 1 when the file ended
 * first.  A text area with no columns shows nothing: no line gets a
 * negative width.
 */
static int
copy_screen(int show)
{
	char format[FORMAT_SIZE];
	short separator = 0, index = 0, ended = 0;

	sprintf(format, "%%-.%ds", text_width);
	while (!separator) {
		if (!read_line()) {
			ended = 1;
			separator = 1;
			continue;
		}
		if (line[0] == '$' && line[1] == '$')
			separator = 1;
		if (show && index < text_height && text_width > 0 && !separator)
			show_line(index, line, format);
		/* Past the text area the count stops: a long screen cannot
		 * wrap it round into the rows. */
		if (index < text_height)
			index++;
	}
	return ended;
}

static int
skip_screens(void)
{
	short counter = 1, ended = 0;

	/* Whole screens that can be passed over at once; the rest are read
	 * a line at a time. */
	counter = (short)(counter +
	    skip_separator_lines(screen_file, screen_number - 1, LINE_LIMIT));
	while (counter < screen_number && !ended) {
		ended = (short)copy_screen(0);
		counter++;
	}
	return ended;
}

/* Without COLORS the window keeps the background under its corner. */
static void
read_window_background(void)
{
	unsigned char character, attribute;

	if (background_given)
		return;
	video_set_cursor(from_line - 1, from_column - 1, cursor_page);
	video_read_cell(&character, &attribute, cursor_page);
	background_color = (short)((attribute & 0x70) / 16);
}

/* One horizontal edge of a frame: its corners and the line between. */
static void
draw_edge(int row, int left, int right, int page, int left_corner,
    int horizontal, int right_corner)
{
	int between = right - left - 1;

	video_set_cursor(row, left, page);
	video_put_char(left_corner, page);
	/* A one-column window has no room between its corners. */
	if (between >= 0)
		video_write_char(horizontal, between, page);
	video_set_cursor(row, right, page);
	video_put_char(right_corner, page);
}

static void
draw_frame(int top, int left, int bottom, int right, int page,
    const unsigned char *chars)
{
	int k;

	draw_edge(top, left, right, page, chars[FRAME_TOP_LEFT],
	    chars[FRAME_HORIZONTAL], chars[FRAME_TOP_RIGHT]);
	for (k = 1; k < bottom - top; k++) {
		video_set_cursor(top + k, left, page);
		video_put_char(chars[FRAME_VERTICAL], page);
		video_set_cursor(top + k, right, page);
		video_put_char(chars[FRAME_VERTICAL], page);
	}
	draw_edge(bottom, left, right, page, chars[FRAME_BOTTOM_LEFT],
	    chars[FRAME_HORIZONTAL], chars[FRAME_BOTTOM_RIGHT]);
}

static void
clear_frame_lines(int attribute)
{
	video_clear_window(from_line - 1, from_column - 1, from_line - 1,
	    to_column - 1, attribute);
	video_clear_window(from_line - 1, from_column - 1, to_line - 1,
	    from_column - 1, attribute);
	video_clear_window(to_line - 1, from_column - 1, to_line - 1,
	    to_column - 1, attribute);
	video_clear_window(from_line - 1, to_column - 1, to_line - 1,
	    to_column - 1, attribute);
}

/*
 * The whole display.  A window whose TO lies above or left of its FROM
 * is no rectangle: nothing is cleared or framed in it, and its text area
 * has no rows or no columns, so no text is shown either.
 */
static void
show_screen(void)
{
	int attribute;

	if (skip_screens()) {
		printf("Screen %d not found\n", screen_number);
		exit(9);
	}
	/* A file that cannot be read at all changes nothing on the screen. */
	line_ahead = (short)read_line();
	read_window_background();
	apply_color_flags(&foreground_color, blink_flag, bright_flag);
	attribute = make_attribute(foreground_color, background_color);

	text_top = from_line;
	text_left = from_column;
	text_height = (short)(to_line - from_line + 1);
	text_width = (short)(to_column - from_column + 1);
	if (frame_style != FRAME_NONE) {
		text_top++;
		text_left++;
		text_height = (short)(text_height - 2);
		text_width = (short)(text_width - 2);
	}

	if (to_line >= from_line && to_column >= from_column) {
		if (clear_flag)
			video_clear_window(from_line - 1, from_column - 1,
			    to_line - 1, to_column - 1, attribute);
		else if (frame_style != FRAME_NONE)
			clear_frame_lines(attribute);
		if (frame_style != FRAME_NONE)
			draw_frame(from_line - 1, from_column - 1, to_line - 1,
			    to_column - 1, cursor_page, frame_chars[frame_style]);
	}
	copy_screen(1);
}

int
main(int argc, char **argv)
{
	check_argument_count(argc);
	video_get_mode();
	cursor_page = 0;
	parse_arguments((short)argc, argv);
	show_screen();
	exit(0);
}
