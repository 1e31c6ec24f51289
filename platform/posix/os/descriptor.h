/*
 * A file descriptor closed when it goes out of scope.
 */
#ifndef BATKIT_POSIX_DESCRIPTOR_H
#define BATKIT_POSIX_DESCRIPTOR_H

#include <unistd.h>

#include <utility>

namespace batkit {

class descriptor {
public:
	explicit descriptor(int fd = -1)
	    : fd_(fd) {}
	descriptor(descriptor &&other) noexcept
	    : fd_(std::exchange(other.fd_, -1)) {}
	descriptor &operator=(descriptor &&other) noexcept
	{
		std::swap(fd_, other.fd_);
		return *this;
	}
	descriptor(const descriptor &) = delete;
	descriptor &operator=(const descriptor &) = delete;
	~descriptor() { reset(); }

	int get() const { return fd_; }
	/* The descriptor is the caller's from here. */
	int release() { return std::exchange(fd_, -1); }
	void reset(int fd = -1)
	{
		if (fd_ >= 0)
			close(fd_);
		fd_ = fd;
	}
	explicit operator bool() const { return fd_ >= 0; }

private:
	int fd_;
};

} // namespace batkit

#endif
