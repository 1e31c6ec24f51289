// Writing a whole buffer to a descriptor: the one loop for write and pwrite.
#include "write_all.h"

#include <unistd.h>

#include <cerrno>

namespace batkit {

bool write_all(int fd, const void *data, std::size_t size, off_t offset)
{
	const char *p = static_cast<const char *>(data);
	while (size > 0) {
		const ssize_t n = offset < 0 ? write(fd, p, size) : pwrite(fd, p, size, offset);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		if (n == 0) { /* no progress: trying again could last for ever */
			errno = EIO;
			return false;
		}
		p += n;
		size -= static_cast<std::size_t>(n);
		if (offset >= 0)
			offset += n;
	}
	return true;
}

} // namespace batkit
