/*
 * The sync marker, which a program starting inside the console host
 * writes to the host's terminal (host_sync.h):
 *
 *     ESC P batkit-sync;NUMBER ESC \
 *
 * a DCS string, which terminals ignore, NUMBER 1 to 40 digits; and the
 * host's answer on the socket once it has taken in everything before the
 * marker, NUMBER and a newline.  The run builds both here, and the host
 * reads them here (its guard, libvterm's DCS callback and its loop).
 */
#ifndef BATKIT_POSIX_SYNC_MARKER_H
#define BATKIT_POSIX_SYNC_MARKER_H

#include <cstddef>
#include <string>
#include <string_view>

namespace batkit {

inline constexpr std::string_view sync_marker_start = "\x1bP"; /* DCS */
inline constexpr std::string_view sync_marker_prefix = "batkit-sync;";
inline constexpr std::string_view sync_marker_end = "\x1b\\"; /* ST */
inline constexpr std::size_t sync_marker_digits = 40;

namespace sync_marker_detail {

/* The digits text begins with, counted up to one more than a marker
 * has. */
constexpr std::size_t digits_at_start(std::string_view text)
{
	std::size_t n = 0;
	while (n < text.size() && n <= sync_marker_digits && text[n] >= '0' && text[n] <= '9')
		++n;
	return n;
}

} // namespace sync_marker_detail

inline std::string sync_marker(std::string_view number)
{
	std::string out;
	out.reserve(sync_marker_start.size() + sync_marker_prefix.size() + number.size() +
	    sync_marker_end.size());
	out.append(sync_marker_start).append(sync_marker_prefix).append(number).append(sync_marker_end);
	return out;
}

inline std::string sync_answer(std::string_view number)
{
	return std::string(number) + "\n";
}

/* The marker's number when text, a DCS string's text (between ESC P and
 * the string's end), is a marker's; else empty. */
constexpr std::string_view sync_marker_number(std::string_view text)
{
	if (!text.starts_with(sync_marker_prefix))
		return {};
	text.remove_prefix(sync_marker_prefix.size());
	const std::size_t digits = sync_marker_detail::digits_at_start(text);
	if (digits == 0 || digits != text.size() || digits > sync_marker_digits)
		return {};
	return text;
}

/* text, the start of a DCS string's text, may still grow into a marker's:
 * a start of the prefix, or the prefix and up to 40 digits. */
constexpr bool sync_marker_so_far(std::string_view text)
{
	if (text.size() <= sync_marker_prefix.size())
		return sync_marker_prefix.starts_with(text);
	if (!text.starts_with(sync_marker_prefix))
		return false;
	text.remove_prefix(sync_marker_prefix.size());
	return text.size() <= sync_marker_digits &&
	    sync_marker_detail::digits_at_start(text) == text.size();
}

/* The length of the whole marker that bytes begin with, its number in
 * number; 0 when they begin with none.  Looks no further than a marker
 * reaches. */
constexpr std::size_t sync_marker_at(std::string_view bytes, std::string_view &number)
{
	std::string_view rest = bytes;
	if (!rest.starts_with(sync_marker_start))
		return 0;
	rest.remove_prefix(sync_marker_start.size());
	if (!rest.starts_with(sync_marker_prefix))
		return 0;
	rest.remove_prefix(sync_marker_prefix.size());
	const std::size_t digits = sync_marker_detail::digits_at_start(rest);
	if (digits == 0 || digits > sync_marker_digits || !rest.substr(digits).starts_with(sync_marker_end))
		return 0;
	number = rest.substr(0, digits);
	return bytes.size() - rest.size() + digits + sync_marker_end.size();
}

} // namespace batkit

#endif
