// The text-mode reader over the file's descriptor: blocks of the file, the
// CR and Ctrl-Z rules, UTF-8 as the text is taken, line reads and the fast
// pass over whole screens.
#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "utf8.h"
#include "utf8_cp437.h"

namespace batkit {

namespace {

constexpr char ctrl_z = 26;
constexpr std::size_t none = static_cast<std::size_t>(-1);

/* The file's bytes, a block at a time, and where the text ends in it. */
struct text_block {
	static constexpr std::size_t utf8_behind = 4;
	static constexpr std::size_t utf8_room = 8;

	int fd;
	std::size_t block_size;
	/* The file's bytes as they are: a block, after the bytes that the
	 * last block left undecided (utf8_undecided_at_end), and after the
	 * bytes just before those, which the translation looks back at. */
	std::unique_ptr<char[]> storage{new char[utf8_behind + block_size + utf8_room]};
	/* Only what comes before the first block is looked at unread: the
	 * rest is written before it is read, so it needs no clearing. */
	char *raw = static_cast<char *>(std::memset(storage.get(), 0, utf8_behind)) + utf8_behind;
	std::size_t position = 0;
	std::size_t length = 0;
	/* Where the text ends in raw: at a Ctrl-Z, or length. */
	std::size_t text_end = 0;
	/* UTF-8 into code page 437 as the text is taken; the limits count
	 * the translated bytes. */
	bool from_utf8 = false;
	std::size_t held = 0; /* undecided bytes, after length */
	/* The blocks read so far: what was found in one block is not taken
	 * for the next. */
	unsigned long number = 0;
	/* A read of the file failed: the text ended there. */
	bool failed = false;

	text_block(int descriptor, std::size_t block, bool utf8)
	    : fd(descriptor), block_size(block), from_utf8(utf8) {}
	~text_block() { close(fd); }
	text_block(const text_block &) = delete;
	text_block &operator=(const text_block &) = delete;

	const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(raw); }

	/* -1 on a read error, else the bytes now in raw (0 at the end). */
	ssize_t refill()
	{
		/* What the last block left undecided starts this one, after
		 * the bytes that came before it. */
		if (from_utf8)
			std::memmove(raw - utf8_behind, raw + length - utf8_behind, utf8_behind);
		if (held > 0)
			std::memmove(raw, raw + length, held);
		std::size_t carried = held;
		held = 0;
		for (;;) {
			ssize_t n;
			while ((n = ::read(fd, raw + carried, block_size)) < 0 &&
			    errno == EINTR) {
			}
			if (n < 0) {
				failed = true;
				return -1;
			}
			length = carried + static_cast<std::size_t>(n);
			/* At the end of the file an unfinished sequence is no
			 * character: its bytes are text as they are. */
			if (from_utf8 && n > 0) {
				held = utf8_undecided_at_end(raw, length);
				length -= held;
			}
			/* A block that is all undecided reads on. */
			if (length == 0 && held > 0) {
				carried = held;
				held = 0;
				continue;
			}
			break;
		}
		position = 0;
		const void *z = std::memchr(raw, ctrl_z, length);
		text_end = z != nullptr
		    ? static_cast<std::size_t>(static_cast<const char *>(z) - raw)
		    : length;
		++number;
		return static_cast<ssize_t>(length);
	}
};

/* Reads of the text as fgets makes them, by the CR and Ctrl-Z rules. */
struct text_mode_reader {
	/* Each function takes it into a local reference, in: a byte written
	 * through a char pointer could change a reference member, which would
	 * then be loaded again after every one. */
	text_block &in;
	bool ended = false;      /* end of file or Ctrl-Z reached */
	bool pending_cr = false; /* a CR ended the last raw block */

	/* Up to size bytes of text into out, stopping after a LF when line
	 * is set; -1 on a read error with nothing produced.  A read error
	 * ends the text: what came before it is given, nothing after. */
	ssize_t transfer(char *out, std::size_t size, bool line)
	{
		std::size_t produced = 0;
		while (produced < size && !ended) {
			if (in.position == in.text_end) {
				if (in.text_end < in.length) { /* the Ctrl-Z */
					ended = true;
					break;
				}
				const ssize_t n = in.refill();
				if (n < 0) {
					ended = true;
					if (produced == 0)
						return -1;
					break;
				}
				if (n == 0)
					ended = true;
				/* A CR that ended the last block stays unless a LF
				 * starts this one. */
				if (pending_cr && (n == 0 || in.raw[0] != '\n'))
					out[produced++] = '\r';
				pending_cr = false;
				continue;
			}
			/* Take up to the next CR or through the LF, then settle
			 * the CR. */
			const std::size_t room = size - produced;
			std::size_t span = in.text_end - in.position;
			if (span > room)
				span = room;
			const char *from = in.raw + in.position;
			if (line) {
				const void *lf = std::memchr(from, '\n', span);
				if (lf != nullptr)
					span = static_cast<std::size_t>(static_cast<const char *>(lf) - from) + 1;
			}
			const void *cr = std::memchr(from, '\r', span);
			const std::size_t plain = cr != nullptr
			    ? static_cast<std::size_t>(static_cast<const char *>(cr) - from)
			    : span;
			produced += take(out + produced, plain, plain == room);
			if (cr == nullptr) {
				if (line && produced > 0 && out[produced - 1] == '\n')
					break;
				continue;
			}
			++in.position; /* past the CR */
			if (in.position == in.length) {
				pending_cr = true;
			} else if (in.position == in.text_end || in.raw[in.position] != '\n') {
				out[produced++] = '\r';
			} else if (line) {
				/* CR LF, the CR dropped: the LF ends the line. */
				out[produced++] = '\n';
				++in.position;
				break;
			}
			/* else: CR LF, the CR dropped, the LF taken next */
		}
		return static_cast<ssize_t>(produced);
	}

	/* Takes count bytes from position into out, as text: translated when
	 * from_utf8, and then no more than count bytes.  full: the room ends
	 * at count, maybe inside a character.  A character that becomes one
	 * byte is taken whole, as the room has that byte; one that stays its
	 * bytes (code page 437 beside it) is split there as those bytes are,
	 * and the next take goes on inside it. */
	std::size_t take(char *out, std::size_t count, bool full)
	{
		const char *from = in.raw + in.position;
		if (!in.from_utf8) {
			std::memcpy(out, from, count);
			in.position += count;
			return count;
		}
		std::size_t made = 0;
		const utf8_span inside = utf8_split_at(in.bytes(), in.position, in.length);
		if (inside.start < in.position) {
			made = std::min(inside.end - in.position, count);
			std::memcpy(out, from, made);
			in.position += made;
			from += made;
			count -= made;
		}
		if (full) {
			const utf8_span cut = utf8_split_at(in.bytes(), in.position + count, in.length);
			char one[4];
			if (cut.start < in.position + count &&
			    translate_utf8(in.raw + cut.start, cut.end - cut.start, one,
			        text_block::utf8_behind + cut.start, in.length - cut.end) == 1)
				count = cut.end - in.position;
		}
		made += translate_utf8(from, count, out + made, text_block::utf8_behind + in.position,
		    in.length - in.position - count);
		in.position += count;
		return made;
	}
};

/* The pass over whole screens: separators found by the file's '$'
 * bytes, the reads between them followed only where they matter. */
struct separator_skipper {
	text_block &in; /* a local in, as in text_mode_reader */
	text_mode_reader &lines;
	/* What has been found in a block (in.number), each found once: just
	 * past the last LF (0 when there is none), and the next CR, LF and
	 * (from_utf8) byte of 80h or above from specials_from. */
	unsigned long lines_found_in = ~0UL, specials_found_in = ~0UL;
	std::size_t lines_end = 0;
	std::size_t specials_from = 0, next_cr = 0, next_lf = 0, next_high = 0;

	/*
	 * Passes over the reads from position, a read start, adding the
	 * separators among them to passed while it stays below count.  Only
	 * the file's bytes are looked at, never translated: a read starts at
	 * position and after every LF, and inside a line only at limit bytes
	 * of text or more in.  A "$$" at a line's start reads as "$$" whatever
	 * the CRs; CR LF only ever shortens the reads, and so does UTF-8,
	 * which never puts an ASCII byte inside a character: a "$$" less than
	 * limit bytes into its line cannot start a read.  Where one lies
	 * further in, the line's reads are followed one after another
	 * (next_read).  Stops at a read start, not yet counted: that of the
	 * separator that would make count, or the first whose read the block
	 * does not hold whole.  Each byte is looked at a bounded number of
	 * times, however long its line.
	 */
	void skip_lines(long count, long &passed, std::size_t limit, char *scratch)
	{
		const char *text = in.raw;
		const std::size_t end = finished_lines_end();
		long seen = passed;
		/* A read start, where a "$$" is a separator; the start of the
		 * line (or of the read) that holds looked, and no LF between. */
		std::size_t anchor = in.position, line = in.position, looked = in.position;
		std::size_t at = in.position;
		while (at < end) {
			const void *found = std::memchr(text + at, '$', end - at);
			if (found == nullptr)
				break;
			const std::size_t dollar =
			    static_cast<std::size_t>(static_cast<const char *>(found) - text);
			at = dollar + 1;
			if (text[dollar + 1] != '$')
				continue;
			if (dollar == anchor || text[dollar - 1] == '\n') {
				if (seen + 1 == count) {
					in.position = dollar;
					passed = seen;
					return;
				}
				++seen;
				line = looked = dollar;
				at = dollar + 2;
				continue;
			}
			const void *lf = memrchr(text + looked, '\n', dollar - looked);
			if (lf != nullptr)
				line = static_cast<std::size_t>(static_cast<const char *>(lf) - text) + 1;
			looked = dollar;
			if (dollar - line < limit)
				continue;
			/* A long line: its reads up to the first at or past the
			 * "$$".  None between its start and the "$$" is one: a
			 * "$$" there would have been found first. */
			std::size_t read = line;
			while (read < dollar) {
				const std::size_t next = next_read(read, limit, scratch);
				if (next == none) {
					/* Read as read_text_line reads it, which
					 * counts the line's start again. */
					in.position = read;
					passed = seen - (read == line && separator_at(read) ? 1 : 0);
					return;
				}
				read = next;
			}
			anchor = line = looked = at = read;
		}
		follow_unfinished_line(end > anchor ? end : anchor, count, seen, passed, limit, scratch);
	}

	/* The line that the block does not finish, from its read at read:
	 * its reads while the block holds them whole, as skip_lines. */
	void follow_unfinished_line(std::size_t read, long count, long seen, long &passed,
	    std::size_t limit, char *scratch)
	{
		for (;;) {
			const bool separator = separator_at(read);
			if (separator && seen + 1 == count)
				break;
			const std::size_t next = next_read(read, limit, scratch);
			if (next == none)
				break;
			seen += separator ? 1 : 0;
			read = next;
		}
		in.position = read;
		passed = seen;
	}

	bool separator_at(std::size_t at) const
	{
		return at + 1 < in.text_end && in.raw[at] == '$' && in.raw[at + 1] == '$';
	}

	std::size_t finished_lines_end()
	{
		if (lines_found_in != in.number) {
			const void *lf = memrchr(in.raw, '\n', in.text_end);
			lines_end = lf != nullptr
			    ? static_cast<std::size_t>(static_cast<const char *>(lf) - in.raw) + 1
			    : 0;
			lines_found_in = in.number;
		}
		return lines_end;
	}

	/*
	 * Where the read after the one at read starts, or none when the block
	 * may not hold that read whole.  A read of limit bytes with no CR, no
	 * LF and (from_utf8) no byte of 80h or above is just those bytes; any
	 * other is read as read_text_line reads it, into scratch, where the
	 * block has room for the most bytes one read can take (4 for each
	 * byte of text, 2 for the LF of CR LF).  The read across the block's
	 * end is left to the caller, so that the pass goes on in the next
	 * block by its '$' bytes.
	 */
	std::size_t next_read(std::size_t read, std::size_t limit, char *scratch)
	{
		if (read + limit <= in.text_end && next_special(read) >= read + limit)
			return read + limit;
		if (in.text_end - read < 4 * limit + 2)
			return none;
		in.position = read;
		lines.transfer(scratch, limit, true);
		return in.position;
	}

	/* The first CR, LF or (from_utf8) byte of 80h or above at or after
	 * at, or text_end.  The pass only goes forward within a block, so
	 * each scan goes on from where the last one stopped. */
	std::size_t next_special(std::size_t at)
	{
		const auto find = [&](char byte) {
			const void *p = std::memchr(in.raw + at, byte, in.text_end - at);
			return p != nullptr
			    ? static_cast<std::size_t>(static_cast<const char *>(p) - in.raw)
			    : in.text_end;
		};
		const bool fresh = specials_found_in != in.number || at < specials_from;
		if (fresh || next_cr < at)
			next_cr = find('\r');
		/* Past the block's last LF there is none to look for. */
		if (fresh || next_lf < at)
			next_lf = at >= finished_lines_end() ? in.text_end : find('\n');
		if (in.from_utf8 && (fresh || next_high < at))
			next_high = at + ascii_length(in.bytes() + at, in.text_end - at);
		specials_found_in = in.number;
		specials_from = at;
		std::size_t next = next_cr < next_lf ? next_cr : next_lf;
		if (in.from_utf8 && next_high < next)
			next = next_high;
		return next;
	}
};

} // namespace

struct text_reader {
	text_block block;
	text_mode_reader text{block};
	separator_skipper skipper{block, text};

	text_reader(int fd, std::size_t block_size, bool from_utf8)
	    : block(fd, block_size, from_utf8) {}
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

bool text_read_failed(const text_reader *reader)
{
	return reader->block.failed;
}

ssize_t read_text(text_reader *reader, char *out, std::size_t size)
{
	return reader->text.transfer(out, size, false);
}

ssize_t read_text_line(text_reader *reader, char *out, std::size_t size)
{
	if (size == 0)
		return 0;
	const ssize_t n = reader->text.transfer(out, size - 1, true);
	out[n < 0 ? 0 : n] = '\0';
	return n;
}

long skip_text_separators(text_reader *reader, long count, std::size_t size)
{
	if (size < 3) /* a read of fewer than two bytes holds no separator */
		return 0;
	char text[256];
	std::unique_ptr<char[]> larger;
	char *buffer = text;
	if (size > sizeof text) {
		larger.reset(new (std::nothrow) char[size]);
		if (larger == nullptr)
			return 0;
		buffer = larger.get();
	}
	long passed = 0;
	while (passed < count) {
		if (reader->block.position < reader->block.text_end)
			reader->skipper.skip_lines(count, passed, size - 1, buffer);
		/* Then one read as a line at a time would make it. */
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
