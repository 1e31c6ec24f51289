/*
 * Writing a whole buffer to a descriptor, past short writes and signals.
 */
#ifndef BATKIT_POSIX_WRITE_ALL_H
#define BATKIT_POSIX_WRITE_ALL_H

#include <string_view>

namespace batkit {

/* False when the descriptor refused the rest. */
bool write_all(int fd, std::string_view bytes);

} // namespace batkit

#endif
