/*
 * Reading a file in DOS text mode: a CR directly before a LF is dropped,
 * a CR anywhere else stays, and a byte 26 (Ctrl-Z) ends the text.
 */
#ifndef BATKIT_POSIX_TEXT_FILE_H
#define BATKIT_POSIX_TEXT_FILE_H

#include <sys/types.h>

#include <cstddef>

namespace batkit {

/* How much of the file is read at once: small enough that the block and
 * the page cache it is copied from stay in the processor's L2 cache. */
inline constexpr std::size_t text_block_size = 64 * 1024;

/* An open file being read in text mode. */
struct text_reader;

/* A reader of name in text mode, or nullptr (errno set) when the file
 * cannot be opened for reading; a directory counts as such.  The caller
 * owns the reader until it closes it.  from_utf8: the text is translated
 * from UTF-8 into code page 437 as it is read (utf8_cp437.h), before the
 * CR and Ctrl-Z rules and the limits. */
text_reader *open_text_reader(const char *name,
    std::size_t block_size = text_block_size, bool from_utf8 = false);

/* Up to size bytes of the text into out: the number given, 0 at the end
 * of the text, -1 (errno set) when the file cannot be read.  A read error
 * ends the text there (the bytes before it are given first); every read
 * after it gives 0, and text_read_failed tells why. */
ssize_t read_text(text_reader *reader, char *out, std::size_t size);

/* A read of the file has failed, as ferror tells a stream's. */
bool text_read_failed(const text_reader *reader);

/* One read as fgets(out, size) makes it: up to size - 1 bytes of the
 * text, through the next LF, then a NUL.  The number of bytes, 0 at the
 * end of the text, -1 (errno set) when the file cannot be read. */
ssize_t read_text_line(text_reader *reader, char *out, std::size_t size);

/*
 * Passes over up to count separator lines of a screen file -- reads that
 * begin with "$$" -- exactly as reading with read_text_line(size) would:
 * the reader is left where that reading would be after the last one
 * passed over.  Returns how many were passed over; fewer than count when
 * the text ends first.  The lines are passed over a block at a time, by
 * the file's bytes, untranslated: a "$$" less than size - 1 bytes into its
 * line starts no read, as the text of a line is never longer than its
 * bytes, and '$' and LF always stand for themselves.  The reads of a
 * longer line are followed one after another, and those across blocks and
 * at the Ctrl-Z are read as read_text_line reads them.  A line of any
 * length costs a few looks at each of its bytes.
 */
long skip_text_separators(text_reader *reader, long count, std::size_t size);

/* Closes the file and frees the reader. */
void close_text_reader(text_reader *reader);

} // namespace batkit

#endif
