// A compiled terminfo entry, read from the database's directories.
#include "terminfo_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "posix/os/descriptor.h"

namespace batkit {

namespace {

/* The header's magic numbers: 16-bit numbers, and 32-bit ones. */
constexpr unsigned legacy_magic = 0432;
constexpr unsigned wide_magic = 01036;
/* No entry is larger (libtinfo's limit). */
constexpr std::size_t largest_entry = 32768;
/* The flags of a generic and a hardcopy terminal, which libtinfo will
 * not describe. */
constexpr std::size_t generic_flag = 6;
constexpr std::size_t hardcopy_flag = 7;
/* Absent and cancelled numbers and strings. */
constexpr int absent = -1;
constexpr int cancelled = -2;

int short_at(std::span<const unsigned char> bytes, std::size_t at)
{
	return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}

int long_at(std::span<const unsigned char> bytes, std::size_t at)
{
	return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
	    static_cast<std::uint32_t>(bytes[at + 1]) << 8 | static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
	    static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

/* A name libtinfo would look up as a file: no path, no directory. */
bool plain_name(const char *term)
{
	return term[0] != '\0' && std::strcmp(term, ".") != 0 && std::strcmp(term, "..") != 0 &&
	    std::strchr(term, '/') == nullptr;
}

/* The whole file at path, when it is no larger than an entry can be; in
 * missing, that there is none there. */
std::optional<std::vector<unsigned char>> read_file(const std::string &path, bool &missing)
{
	const descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
	missing = !fd && (errno == ENOENT || errno == ENOTDIR);
	if (!fd)
		return std::nullopt;
	struct stat st {};
	if (fstat(fd.get(), &st) != 0 || st.st_size < 0 ||
	    static_cast<std::size_t>(st.st_size) > largest_entry)
		return std::nullopt;
	/* One more byte, to see that the file has not grown since. */
	std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size) + 1);
	std::size_t done = 0;
	for (;;) {
		const ssize_t n = read(fd.get(), bytes.data() + done, bytes.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return std::nullopt;
		if (n == 0)
			break;
		done += static_cast<std::size_t>(n);
		if (done == bytes.size())
			return std::nullopt;
	}
	bytes.resize(done);
	return bytes;
}

} // namespace

std::optional<terminfo_entry> terminfo_entry::parse(std::vector<unsigned char> bytes)
{
	const std::span<const unsigned char> file(bytes);
	if (file.size() < 12)
		return std::nullopt;
	const auto magic = static_cast<unsigned>(short_at(file, 0));
	if (magic != legacy_magic && magic != wide_magic)
		return std::nullopt;
	const std::size_t number_size = magic == wide_magic ? 4 : 2;
	const int counts[] = {short_at(file, 2), short_at(file, 4), short_at(file, 6),
	    short_at(file, 8), short_at(file, 10)};
	for (const int count : counts)
		if (count < 0)
			return std::nullopt;
	const auto [names, flags, numbers, strings, table] = counts;
	std::size_t at = 12 + static_cast<std::size_t>(names);
	const std::size_t flags_at = at;
	at += static_cast<std::size_t>(flags);
	at += at % 2; /* numbers start on an even byte */
	const std::size_t numbers_at = at;
	at += static_cast<std::size_t>(numbers) * number_size;
	const std::size_t strings_at = at;
	at += static_cast<std::size_t>(strings) * 2;
	const std::size_t table_at = at;
	at += static_cast<std::size_t>(table);
	if (at > file.size())
		return std::nullopt;

	terminfo_entry entry;
	entry.flags_.assign(file.begin() + static_cast<std::ptrdiff_t>(flags_at),
	    file.begin() + static_cast<std::ptrdiff_t>(flags_at) + flags);
	for (int i = 0; i < numbers; ++i) {
		const std::size_t place = numbers_at + static_cast<std::size_t>(i) * number_size;
		entry.numbers_.push_back(number_size == 4 ? long_at(file, place) : short_at(file, place));
	}
	/* Every string ends in the table: none starts after its last NUL.
	 * They are read when asked for. */
	const std::span<const unsigned char> text_table = file.subspan(table_at,
	    static_cast<std::size_t>(table));
	std::size_t ends = text_table.size();
	while (ends > 0 && text_table[ends - 1] != '\0')
		--ends;
	for (int i = 0; i < strings; ++i) {
		const int offset = short_at(file, strings_at + static_cast<std::size_t>(i) * 2);
		if (offset == absent || offset == cancelled)
			continue;
		if (offset < 0 || static_cast<std::size_t>(offset) >= ends)
			return std::nullopt;
	}
	entry.strings_at_ = strings_at;
	entry.strings_ = static_cast<std::size_t>(strings);
	entry.table_at_ = table_at;
	if (!entry.read_extended_flags(file, at + at % 2, number_size))
		return std::nullopt;
	entry.file_ = std::move(bytes);
	return entry;
}

/* The extended section after the standard one (term(5)): five counts,
 * the flags, the numbers, the offsets of the strings' values and then of
 * every extended capability's name, and the table that holds the values
 * and, after the last value, the names.  Of it the view keeps the names
 * of the flags that are set.  True also when there is none. */
bool terminfo_entry::read_extended_flags(std::span<const unsigned char> file, std::size_t at,
    std::size_t number_size)
{
	if (at + 10 > file.size())
		return true;
	const int counts[] = {short_at(file, at), short_at(file, at + 2), short_at(file, at + 4),
	    short_at(file, at + 6), short_at(file, at + 8)};
	for (const int count : counts)
		if (count < 0)
			return false;
	const auto flags = static_cast<std::size_t>(counts[0]);
	const auto numbers = static_cast<std::size_t>(counts[1]);
	const auto strings = static_cast<std::size_t>(counts[2]);
	const auto table_size = static_cast<std::size_t>(counts[4]);
	at += 10;
	const std::size_t flags_at = at;
	at += flags;
	at += at % 2;
	at += numbers * number_size;
	const std::size_t offsets_at = at;
	const std::size_t names = flags + numbers + strings;
	at += (strings + names) * 2;
	const std::size_t table_at = at;
	if (at + table_size > file.size())
		return false;
	const std::span<const unsigned char> table = file.subspan(table_at, table_size);
	/* The names start after the last value. */
	std::size_t names_at = 0;
	for (std::size_t i = 0; i < strings; ++i) {
		const int offset = short_at(file, offsets_at + i * 2);
		if (offset < 0)
			continue;
		if (static_cast<std::size_t>(offset) >= table.size())
			return false;
		const void *end = std::memchr(table.data() + offset, '\0', table.size() - static_cast<std::size_t>(offset));
		if (end == nullptr)
			return false;
		names_at = std::max(names_at, static_cast<std::size_t>(static_cast<const unsigned char *>(end) - table.data()) + 1);
	}
	for (std::size_t i = 0; i < flags; ++i) {
		const int offset = short_at(file, offsets_at + (strings + i) * 2);
		if (offset < 0 || names_at + static_cast<std::size_t>(offset) >= table.size())
			return false;
		const auto *name = table.data() + names_at + offset;
		const void *end = std::memchr(name, '\0', table.size() - names_at - static_cast<std::size_t>(offset));
		if (end == nullptr)
			return false;
		if (file[flags_at + i] == 1)
			extended_flags_.emplace_back(reinterpret_cast<const char *>(name),
			    static_cast<std::size_t>(static_cast<const unsigned char *>(end) - name));
	}
	return true;
}

bool terminfo_entry::flag(std::size_t index) const
{
	return index < flags_.size() && flags_[index] == 1;
}

bool terminfo_entry::extended_flag(std::string_view name) const
{
	return std::find(extended_flags_.begin(), extended_flags_.end(), name) != extended_flags_.end();
}

int terminfo_entry::number(std::size_t index) const
{
	return index < numbers_.size() && numbers_[index] >= 0 ? numbers_[index] : -1;
}

std::string terminfo_entry::text(std::size_t index) const
{
	if (index >= strings_)
		return {};
	const int offset = short_at(file_, strings_at_ + index * 2);
	if (offset < 0)
		return {};
	return std::string(reinterpret_cast<const char *>(file_.data() + table_at_ + offset));
}

std::optional<terminfo_entry> read_terminfo_entry(const char *term, const char *home)
{
	if (term == nullptr || !plain_name(term))
		return std::nullopt;
	std::vector<std::string> directories;
	if (home != nullptr && home[0] != '\0')
		directories.push_back(std::string(home) + "/.terminfo");
	for (const char *system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
		directories.emplace_back(system);
	for (const std::string &directory : directories) {
		bool missing = false;
		std::optional<std::vector<unsigned char>> file =
		    read_file(directory + "/" + term[0] + "/" + term, missing);
		if (!file && missing)
			continue;
		if (!file)
			return std::nullopt;
		std::optional<terminfo_entry> entry = terminfo_entry::parse(std::move(*file));
		if (entry && (entry->flag(generic_flag) || entry->flag(hardcopy_flag)))
			return std::nullopt;
		return entry;
	}
	return std::nullopt;
}

} // namespace batkit
