// The text-mode reader over the file's descriptor: blocks of the file, the
// CR and Ctrl-Z rules, line reads and the fast pass over whole screens.
#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "utf8_cp437.h"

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
	/* Room for the bytes of a UTF-8 sequence that the last block left
	 * unfinished, before a whole block. */
	std::unique_ptr<char[]> raw{new char[block_size + utf8_room]};
	std::size_t position = 0;
	std::size_t length = 0;
	/* Where the text ends in raw: at a Ctrl-Z, or length. */
	std::size_t text_end = 0;
	bool ended = false;      /* end of file or Ctrl-Z reached */
	bool pending_cr = false; /* a CR ended the last raw block */
	/* UTF-8 into code page 437 as each block comes in; the limits then
	 * count the translated bytes. */
	bool from_utf8 = false;
	std::size_t held = 0; /* an unfinished sequence, after length */

	static constexpr std::size_t utf8_room = 4;

	text_reader(int descriptor, std::size_t block, bool utf8)
	    : next(open_readers), fd(descriptor), block_size(block), from_utf8(utf8)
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

	/* -1 on a read error, else the bytes now in raw (0 at the end). */
	ssize_t refill()
	{
		/* What the last block left unfinished starts this one. */
		if (held > 0)
			std::memmove(raw.get(), raw.get() + length, held);
		std::size_t carried = held;
		held = 0;
		for (;;) {
			ssize_t n;
			while ((n = ::read(fd, raw.get() + carried, block_size)) < 0 &&
			    errno == EINTR) {
			}
			if (n < 0)
				return -1;
			length = carried + static_cast<std::size_t>(n);
			if (from_utf8)
				length = translate_utf8(raw.get(), length, n == 0 ? nullptr : &held);
			/* A block that is all one unfinished sequence reads on. */
			if (length == 0 && held > 0) {
				carried = held;
				held = 0;
				continue;
			}
			break;
		}
		position = 0;
		const void *z = std::memchr(raw.get(), ctrl_z, length);
		text_end = z != nullptr
		    ? static_cast<std::size_t>(static_cast<const char *>(z) - raw.get())
		    : length;
		return static_cast<ssize_t>(length);
	}

	/* Up to size bytes of text into out, stopping after a LF when line
	 * is set; -1 on a read error with nothing produced. */
	ssize_t transfer(char *out, std::size_t size, bool line)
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
			/* Copy up to the next CR or through the LF, then settle
			 * the CR. */
			std::size_t span = text_end - position;
			if (span > size - produced)
				span = size - produced;
			const char *from = raw.get() + position;
			if (line) {
				const void *lf = std::memchr(from, '\n', span);
				if (lf != nullptr)
					span = static_cast<std::size_t>(static_cast<const char *>(lf) - from) + 1;
			}
			const void *cr = std::memchr(from, '\r', span);
			const std::size_t plain = cr != nullptr
			    ? static_cast<std::size_t>(static_cast<const char *>(cr) - from)
			    : span;
			std::memcpy(out + produced, from, plain);
			produced += plain;
			position += plain;
			if (cr == nullptr) {
				if (line && produced > 0 && out[produced - 1] == '\n')
					break;
				continue;
			}
			++position; /* past the CR */
			if (position == length)
				pending_cr = true;
			else if (position == text_end || raw[position] != '\n')
				out[produced++] = '\r';
			/* else: CR LF, the CR dropped */
		}
		return static_cast<ssize_t>(produced);
	}

	/*
	 * Passes over the lines from position, a read start, to the last LF
	 * in the block, adding the separators among them to passed while it
	 * stays below count.  Only the '$' bytes are looked at: a read
	 * starts at position and after every LF, and nowhere else but in a
	 * line of limit bytes or more, where it is read line by line.  A
	 * "$$" at a line's start reads as "$$" whatever the CRs, and CR LF
	 * only ever shortens the reads, so a "$$" less than limit bytes into
	 * its line cannot start a read.  Stops at a read start: that of the
	 * separator that would make count, that of such a long line, or that
	 * of the line that the block does not finish.
	 */
	void skip_lines(long count, long &passed, std::size_t limit)
	{
		const char *text = raw.get();
		const char *start = text + position;
		const void *last_lf = memrchr(start, '\n', text_end - position);
		if (last_lf == nullptr)
			return;
		const char *end = static_cast<const char *>(last_lf);
		long seen = passed;
		const char *at = start;
		while (at < end) {
			const void *found = std::memchr(at, '$', static_cast<std::size_t>(end - at));
			if (found == nullptr)
				break;
			const char *dollar = static_cast<const char *>(found);
			at = dollar + 1;
			if (dollar[1] != '$')
				continue;
			if (dollar == start || dollar[-1] == '\n') {
				if (seen + 1 == count) {
					position = static_cast<std::size_t>(dollar - text);
					passed = seen;
					return;
				}
				++seen;
				at = dollar + 2;
				continue;
			}
			const char *line = line_start(start, dollar);
			if (static_cast<std::size_t>(dollar - line) >= limit) {
				/* A long line: from its start, read by read. */
				if (line[0] == '$' && line[1] == '$')
					--seen;
				position = static_cast<std::size_t>(line - text);
				passed = seen;
				return;
			}
		}
		position = static_cast<std::size_t>(end + 1 - text);
		passed = seen;
	}

	/* Where the line that holds at starts, or start if that is later. */
	static const char *line_start(const char *start, const char *at)
	{
		const void *lf = memrchr(start, '\n', static_cast<std::size_t>(at - start));
		return lf != nullptr ? static_cast<const char *>(lf) + 1 : start;
	}
};

text_reader *open_text_reader(const char *name, std::size_t block_size, bool from_utf8)
{
	/* Only a regular file is a text file here: a device or a FIFO could
	 * block the open or never end.  O_NONBLOCK keeps the open itself from
	 * waiting for a FIFO's writer and changes nothing for a regular file. */
	const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return nullptr;
	struct stat st = {};
	const bool examined = fstat(fd, &st) == 0;
	if (!examined || !S_ISREG(st.st_mode)) {
		const int error = !examined ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
		close(fd);
		errno = error;
		return nullptr;
	}
	return new text_reader(fd, block_size == 0 ? 1 : block_size, from_utf8);
}

ssize_t read_text(text_reader *reader, char *out, std::size_t size)
{
	return reader->transfer(out, size, false);
}

ssize_t read_text_line(text_reader *reader, char *out, std::size_t size)
{
	if (size == 0)
		return 0;
	const ssize_t n = reader->transfer(out, size - 1, true);
	out[n < 0 ? 0 : n] = '\0';
	return n;
}

long skip_text_separators(text_reader *reader, long count, std::size_t size)
{
	if (size < 3) /* a read of fewer than two bytes holds no separator */
		return 0;
	const std::size_t limit = size - 1;
	char text[256];
	std::unique_ptr<char[]> larger;
	char *buffer = text;
	long passed = 0;
	while (passed < count) {
		if (reader->position < reader->text_end)
			reader->skip_lines(count, passed, limit);
		/* Then one read as a line at a time would make it. */
		if (size > sizeof text && larger == nullptr) {
			larger.reset(new (std::nothrow) char[size]);
			if (larger == nullptr)
				break;
			buffer = larger.get();
		}
		if (read_text_line(reader, buffer, size) <= 0)
			break;
		if (buffer[0] == '$' && buffer[1] == '$')
			++passed;
	}
	return passed;
}

void close_text_reader(text_reader *reader)
{
	delete reader;
}

} // namespace batkit
