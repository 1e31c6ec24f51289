/*
 * scrcolor: clear the whole screen in chosen colours and put the cursor
 * home.
 *
 *	scrcolor [BCOLOR bg] [COLORS fg bg] [BLINK] [BRIGHT]
 */
#include <stdio.h>
#include <stdlib.h>

#include "color.h"
#include "keyword.h"
#include "video.h"

// Collects the colour keywords into static settings, then clears the screen and homes the cursor
// once all arguments are parsed. Because apply_colors runs last, BLINK and BRIGHT work before or
// after the colours, and a later background replaces an earlier one.
enum {
	KW_BCOLOR,
	KW_COLORS,
	KW_BLINK,
	KW_BRIGHT
};

// The names stand in the order of the KW_ constants; change both together.
extern const char keyword_table[9][KEYWORD_SLOT] = {
	"BCOLOR", "COLORS", "BLINK", "BRIGHT", "", "", "", "", ""
};

static short foreground_color = DEFAULT_FOREGROUND;
static short background_color;
static short blink_flag;
static short bright_flag;

void
handle_keyword(short keyword, short *cursor, short argc, char **argv)
{
	switch (keyword) {
	case KW_BCOLOR:
		get_background_color(cursor, argc, argv, &background_color);
		break;
	case KW_COLORS:
		get_foreground_color(cursor, argc, argv, &foreground_color);
		get_background_color(cursor, argc, argv, &background_color);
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

	// The loop has no step of its own: i advances only through the pointer given to
	// dispatch_argument.
	for (i = 1; i < argc;)
		dispatch_argument(&i, argc, argv);
}

static void
apply_colors(void)
{
	unsigned char attribute;

	// The flags must be applied before make_attribute reads foreground_color.
	apply_color_flags(&foreground_color, blink_flag, bright_flag);
	attribute = (unsigned char)make_attribute(foreground_color,
	    background_color);
	video_clear_screen(attribute);
	video_set_cursor(0, 0, cursor_page);
}

int
main(int argc, char **argv)
{
	check_argument_count(argc);
	video_get_mode();
	cursor_page = 0;
	parse_arguments((short)argc, argv);
	apply_colors();
	exit(0);
}
