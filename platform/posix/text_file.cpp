// The text-mode reader over the file's descriptor.
#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace batkit {

namespace {

constexpr char ctrl_z = 26;

/* Every open reader, so that one a program never closes (it may keep its
 * file open to exit) is still referenced and not taken for a leak. */
text_reader *open_readers = nullptr;

} // namespace

struct text_reader {
	text_reader *previous = nullptr;
	text_reader *next = nullptr;
	int fd;
	std::size_t block_size;
	std::unique_ptr<char[]> raw{new char[block_size]};
	std::size_t position = 0;
	std::size_t length = 0;
	/* Where the text ends in raw: at a Ctrl-Z, or length. */
	std::size_t text_end = 0;
	bool ended = false;      /* end of file or Ctrl-Z reached */
	bool pending_cr = false; /* a CR ended the last raw block */

	text_reader(int descriptor, std::size_t block)
	    : next(open_readers), fd(descriptor), block_size(block)
	{
		if (next != nullptr)
			next->previous = this;
		open_readers = this;
	}

	~text_reader()
	{
		close(fd);
		if (previous != nullptr)
			previous->next = next;
		else
			open_readers = next;
		if (next != nullptr)
			next->previous = previous;
	}

	text_reader(const text_reader &) = delete;
	text_reader &operator=(const text_reader &) = delete;

	/* -1 on a read error, else the bytes now in raw. */
	ssize_t refill()
	{
		ssize_t n;
		while ((n = ::read(fd, raw.get(), block_size)) < 0 && errno == EINTR) {
		}
		if (n < 0)
			return -1;
		position = 0;
		length = static_cast<std::size_t>(n);
		const void *z = std::memchr(raw.get(), ctrl_z, length);
		text_end = z != nullptr
		    ? static_cast<std::size_t>(static_cast<const char *>(z) - raw.get())
		    : length;
		return n;
	}

	ssize_t read(char *out, std::size_t size)
	{
		std::size_t produced = 0;
		while (produced < size && !ended) {
			if (position == text_end) {
				if (text_end < length) { /* the Ctrl-Z */
					ended = true;
					break;
				}
				const ssize_t n = refill();
				if (n < 0) {
					if (produced == 0)
						return -1;
					break;
				}
				if (n == 0)
					ended = true;
				/* A CR that ended the last block stays unless a LF
				 * starts this one. */
				if (pending_cr && (n == 0 || raw[0] != '\n'))
					out[produced++] = '\r';
				pending_cr = false;
				continue;
			}
			/* Copy up to the next CR, then settle the CR. */
			const std::size_t room = size - produced;
			std::size_t span = text_end - position;
			if (span > room)
				span = room;
			const char *from = raw.get() + position;
			const void *cr = std::memchr(from, '\r', span);
			const std::size_t plain = cr != nullptr
			    ? static_cast<std::size_t>(static_cast<const char *>(cr) - from)
			    : span;
			std::memcpy(out + produced, from, plain);
			produced += plain;
			position += plain;
			if (cr == nullptr)
				continue;
			++position; /* past the CR */
			if (position == length)
				pending_cr = true;
			else if (position == text_end || raw[position] != '\n')
				out[produced++] = '\r';
			/* else: CR LF, the CR dropped */
		}
		return static_cast<ssize_t>(produced);
	}
};

text_reader *open_text_reader(const char *name, std::size_t block_size)
{
	/* Only a regular file is a text file here: a device or a FIFO could
	 * block the open or never end.  O_NONBLOCK keeps the open itself from
	 * waiting for a FIFO's writer and changes nothing for a regular file. */
	const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return nullptr;
	struct stat st{};
	const bool examined = fstat(fd, &st) == 0;
	if (!examined || !S_ISREG(st.st_mode)) {
		const int error = !examined ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
		close(fd);
		errno = error;
		return nullptr;
	}
	return new text_reader(fd, block_size == 0 ? 1 : block_size);
}

ssize_t read_text(text_reader *reader, char *out, std::size_t size)
{
	return reader->read(out, size);
}

void close_text_reader(text_reader *reader)
{
	delete reader;
}

} // namespace batkit
