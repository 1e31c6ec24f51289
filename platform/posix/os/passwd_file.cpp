// The home directory of a user, read from the password file's lines:
// name:password:uid:gid:comment:home:shell.
#include "passwd_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace batkit {

namespace {

/* Large enough for any real password file; a larger one is read no
 * further. */
constexpr std::size_t passwd_file_limit = 4u << 20;

std::string read_limited(const char *path)
{
	std::string text;
	const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return text;
	char block[4096];
	while (text.size() < passwd_file_limit) {
		const ssize_t n = ::read(fd, block, sizeof block);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		text.append(block, static_cast<std::size_t>(n));
	}
	close(fd);
	return text;
}

/* Field index of line, split at colons; empty past the last field. */
std::string_view field(std::string_view line, unsigned index)
{
	for (; index > 0; --index) {
		const std::size_t colon = line.find(':');
		if (colon == std::string_view::npos)
			return {};
		line.remove_prefix(colon + 1);
	}
	return line.substr(0, line.find(':'));
}

bool is_uid(std::string_view text, uid_t uid)
{
	if (text.empty() || text.size() > 10)
		return false;
	unsigned long value = 0;
	for (const char c : text) {
		if (c < '0' || c > '9')
			return false;
		value = value * 10 + static_cast<unsigned long>(c - '0');
	}
	return value == uid;
}

} // namespace

std::string passwd_home_directory(uid_t uid, const char *path)
{
	const std::string text = read_limited(path);
	std::string_view rest = text;
	while (!rest.empty()) {
		const std::size_t end = rest.find('\n');
		const std::string_view line = rest.substr(0, end);
		rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
		if (!is_uid(field(line, 2), uid))
			continue;
		const std::string_view home = field(line, 5);
		return home.starts_with('/') ? std::string(home) : std::string();
	}
	return {};
}

} // namespace batkit
