// The C library subset of the programs on POSIX: formatted output through
// the shared engine, text files through the text-mode reader, exit, and
// the string and character functions.
#include "include/batkit/c_library.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/format.h"
#include "include/screen_skip.h"
#include "program_start.h"
#include "text_file.h"
#include "utf8_cp437.h"

namespace batkit::libc {

namespace {

constexpr int file_slots = 8;
constexpr std::size_t file_buffer_size = 64 * 1024;

/* The output of one printf, sent on in pieces of this size. */
struct output_piece {
	char bytes[512];
	std::size_t length = 0;
	bool failed = false;

	void send()
	{
		if (length != 0 && !write_standard_output(std::string_view(bytes, length)))
			failed = true;
		length = 0;
	}
};

void put_output(void *context, char character)
{
	auto *piece = static_cast<output_piece *>(context);
	if (piece->length == sizeof piece->bytes)
		piece->send();
	piece->bytes[piece->length++] = character;
}

void put_stored(void *context, char character)
{
	char **cursor = static_cast<char **>(context);
	*(*cursor)++ = character;
}

} // namespace

/* A slot of the open files; the buffer is kept for the slot's next file,
 * so nothing is freed while the run lasts. */
struct FILE {
	batkit::text_reader *reader = nullptr;
	char *buffer = nullptr;
	std::size_t start = 0;
	std::size_t end = 0;
	bool ended = false;
};

namespace {

FILE files[file_slots];

} // namespace

int printf(const char *format, ...)
{
	output_piece piece;
	format_arguments arguments;

	format_start(arguments, format);
	const int count = format_text(put_output, &piece, format, arguments);
	format_end(arguments);
	piece.send();
	return piece.failed ? -1 : count;
}

int sprintf(char *buffer, const char *format, ...)
{
	format_arguments arguments;
	char *cursor = buffer;

	format_start(arguments, format);
	const int count = format_text(put_stored, &cursor, format, arguments);
	format_end(arguments);
	*cursor = '\0';
	return count;
}

FILE *fopen(const char *name, const char *mode)
{
	if (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rt") != 0) {
		errno = EINVAL;
		return nullptr;
	}
	FILE *stream = files;
	while (stream < files + file_slots && stream->reader != nullptr)
		++stream;
	if (stream == files + file_slots) {
		errno = EMFILE;
		return nullptr;
	}
	const bool from_utf8 = run_in_utf8();
	stream->reader = open_text_reader(name, text_block_size, from_utf8);
	/* A name from a UTF-8 command line was translated: the file has it
	 * in UTF-8. */
	if (stream->reader == nullptr && from_utf8 && errno == ENOENT) {
		const std::string utf8_name = cp437_to_utf8(name);
		stream->reader = open_text_reader(utf8_name.c_str(), text_block_size, true);
	}
	if (stream->reader == nullptr)
		return nullptr;
	if (stream->buffer == nullptr)
		stream->buffer = new char[file_buffer_size];
	stream->start = 0;
	stream->end = 0;
	stream->ended = false;
	return stream;
}

/* Up to size - 1 characters, up to and with the first LF. */
char *fgets(char *buffer, int size, FILE *stream)
{
	if (stream == nullptr || stream->reader == nullptr || size <= 0)
		return nullptr;
	const std::size_t room = static_cast<std::size_t>(size) - 1;
	std::size_t produced = 0;
	while (produced < room) {
		if (stream->start == stream->end) {
			ssize_t n = 0;
			if (!stream->ended)
				n = read_text(stream->reader, stream->buffer, file_buffer_size);
			if (n <= 0) {
				stream->ended = true;
				if (produced == 0)
					return nullptr;
				break;
			}
			stream->start = 0;
			stream->end = static_cast<std::size_t>(n);
		}
		const char *from = stream->buffer + stream->start;
		std::size_t span = stream->end - stream->start;
		if (span > room - produced)
			span = room - produced;
		const void *lf = std::memchr(from, '\n', span);
		if (lf != nullptr)
			span = static_cast<std::size_t>(static_cast<const char *>(lf) - from) + 1;
		std::memcpy(buffer + produced, from, span);
		produced += span;
		stream->start += span;
		if (lf != nullptr)
			break;
	}
	buffer[produced] = '\0';
	return buffer;
}

int skip_separator_lines(FILE *stream, int count, int size)
{
	/* The reader passes over text the stream has not taken in yet. */
	if (stream == nullptr || stream->reader == nullptr || stream->start != stream->end ||
	    count <= 0 || size <= 0)
		return 0;
	return static_cast<int>(
	    skip_text_separators(stream->reader, count, static_cast<std::size_t>(size)));
}

int fclose(FILE *stream)
{
	if (stream == nullptr || stream->reader == nullptr)
		return -1;
	close_text_reader(stream->reader);
	stream->reader = nullptr;
	return 0;
}

void exit(int status)
{
	end_run(status);
}

size_t strlen(const char *text)
{
	return std::strlen(text);
}

int strcmp(const char *left, const char *right)
{
	return std::strcmp(left, right);
}

char *strcpy(char *destination, const char *source)
{
	return std::strcpy(destination, source);
}

char *strncpy(char *destination, const char *source, size_t count)
{
	return std::strncpy(destination, source, count);
}

char *strchr(const char *text, int character)
{
	return const_cast<char *>(std::strchr(text, character));
}

char *strstr(const char *text, const char *wanted)
{
	return const_cast<char *>(std::strstr(text, wanted));
}

char *strupr(char *text)
{
	for (char *p = text; *p != '\0'; ++p) {
		if (*p >= 'a' && *p <= 'z')
			*p = static_cast<char>(*p - 'a' + 'A');
	}
	return text;
}

int isdigit(int character)
{
	return character >= '0' && character <= '9';
}

} // namespace batkit::libc
