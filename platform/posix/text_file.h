/*
 * Reading a file in DOS text mode: a CR directly before a LF is dropped,
 * a CR anywhere else stays, and a byte 26 (Ctrl-Z) ends the text.
 */
#ifndef BATKIT_POSIX_TEXT_FILE_H
#define BATKIT_POSIX_TEXT_FILE_H

#include <cstddef>
#include <cstdio>

namespace batkit {

/* How much of the file is read at once. */
inline constexpr std::size_t text_block_size = 256 * 1024;

/* A stream reading name in text mode, or nullptr (errno set) when the
 * file cannot be opened for reading; a directory counts as such. */
std::FILE *open_text_file(const char *name,
    std::size_t block_size = text_block_size);

/* True for the fopen modes that ask for reading in text mode. */
bool is_text_read_mode(const char *mode);

} // namespace batkit

#endif
