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
#include "posix/text/text_file.h"
#include "posix/text/utf8_cp437.h"
#include "program_start.h"

namespace batkit::libc {

namespace {

constexpr int file_slots = 8;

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

/* A slot of the open files.  The slot owns its reader: one that a program
 * never closes (it may keep its file open to exit) stays reachable from
 * here while the run lasts. */
struct FILE {
	batkit::text_reader *reader = nullptr;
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
	return stream->reader != nullptr ? stream : nullptr;
}

/* Up to size - 1 characters, up to and with the first LF: one read of the
 * text-mode reader, which keeps nothing back, so that the screens that
 * follow can still be passed over. */
char *fgets(char *buffer, int size, FILE *stream)
{
	if (stream == nullptr || stream->reader == nullptr || size <= 0)
		return nullptr;
	const ssize_t n = read_text_line(stream->reader, buffer, static_cast<std::size_t>(size));
	/* As the C library's fgets: a buffer of one takes an empty string. */
	return n > 0 || size == 1 ? buffer : nullptr;
}

int skip_separator_lines(FILE *stream, int count, int size)
{
	if (stream == nullptr || stream->reader == nullptr || count <= 0 || size <= 0)
		return 0;
	return static_cast<int>(
	    skip_text_separators(stream->reader, count, static_cast<std::size_t>(size)));
}

int ferror(FILE *stream)
{
	return stream != nullptr && stream->reader != nullptr && text_read_failed(stream->reader) ? 1 : 0;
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
