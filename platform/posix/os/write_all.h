/*
 * Writing a whole buffer to a descriptor, past short writes and signals.
 */
#ifndef BATKIT_POSIX_WRITE_ALL_H
#define BATKIT_POSIX_WRITE_ALL_H

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace batkit {

/* Writes size bytes: with pwrite from offset, or with write at the file's
 * position when offset is -1.  A short write goes on with the rest and
 * EINTR is retried; any other error, or a write that takes no byte (errno
 * then EIO), ends it.  False when the descriptor refused the rest. */
bool write_all(int fd, const void *data, std::size_t size, off_t offset = -1);

inline bool write_all(int fd, std::string_view bytes)
{
	return write_all(fd, bytes.data(), bytes.size());
}

} // namespace batkit

#endif
