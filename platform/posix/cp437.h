/*
 * Code page 437, the PC's character set, as Unicode: the glyph the PC
 * shows for each byte (0 shows as a space).
 */
#ifndef BATKIT_POSIX_CP437_H
#define BATKIT_POSIX_CP437_H

#include <string>

namespace batkit {

char32_t cp437_glyph(unsigned char byte);

/* Appends the glyph of byte to out in UTF-8. */
void append_cp437_utf8(std::string &out, unsigned char byte);

/* The byte whose glyph is c (20h to 7Eh are themselves, U+00A0 is FFh,
 * the smileys and arrows are 01h to 1Fh), or -1 when code page 437 has no
 * such character.  Controls below 20h, DEL and U+0000 have no byte. */
int cp437_from_unicode(char32_t c);

} // namespace batkit

#endif
