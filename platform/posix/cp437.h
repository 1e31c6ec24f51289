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

} // namespace batkit

#endif
