/*
 * BLINK and BRIGHT fold into the foreground number; the attribute is
 * built from the two numbers alone.
 */
#include "color.h"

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
