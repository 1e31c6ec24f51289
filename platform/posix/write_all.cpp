// Writing a whole buffer to a descriptor.
#include "write_all.h"

#include <unistd.h>

#include <cerrno>

namespace batkit {

bool write_all(int fd, std::string_view bytes)
{
	const char *p = bytes.data();
	std::size_t left = bytes.size();
	while (left > 0) {
		const ssize_t n = write(fd, p, left);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		p += n;
		left -= static_cast<std::size_t>(n);
	}
	return true;
}

} // namespace batkit
