/*
 * The colour numbers of the keywords.  BLINK and BRIGHT fold into the
 * foreground number; the attribute is built from the two numbers alone.
 */
#include "color.h"
#include "keyword.h"

void
get_foreground_color(short *cursor, short argc, char **argv, short *foreground)
{
	++*cursor;
	get_number_parameter(*cursor, argc, argv, foreground, 0, 31,
	    "foreground color");
}

void
get_background_color(short *cursor, short argc, char **argv, short *background)
{
	++*cursor;
	get_number_parameter(*cursor, argc, argv, background, 0, 7,
	    "background color");
}

void
apply_color_flags(short *foreground, int blink, int bright)
{
	if (blink && !(*foreground & 16))
		*foreground = (short)(*foreground | 16);
	if (bright && !(*foreground & 8))
		*foreground = (short)(*foreground | 8);
}

int
make_attribute(int foreground, int background)
{
	return (foreground & 0x0f) + (background & 0x07) * 16 +
	    (foreground & 0x10) * 8;
}
