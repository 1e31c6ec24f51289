/*
 * Reading a file in DOS text mode: a CR directly before a LF is dropped,
 * a CR anywhere else stays, and a byte 26 (Ctrl-Z) ends the text.
 */
#ifndef BATKIT_POSIX_TEXT_FILE_H
#define BATKIT_POSIX_TEXT_FILE_H

#include <sys/types.h>

#include <cstddef>

namespace batkit {

/* How much of the file is read at once. */
inline constexpr std::size_t text_block_size = 256 * 1024;

/* An open file being read in text mode. */
struct text_reader;

/* A reader of name in text mode, or nullptr (errno set) when the file
 * cannot be opened for reading; a directory counts as such. */
text_reader *open_text_reader(const char *name,
    std::size_t block_size = text_block_size);

/* Up to size bytes of the text into out: the number given, 0 at the end
 * of the text, -1 (errno set) when the file cannot be read. */
ssize_t read_text(text_reader *reader, char *out, std::size_t size);

/* Closes the file and frees the reader. */
void close_text_reader(text_reader *reader);

} // namespace batkit

#endif
