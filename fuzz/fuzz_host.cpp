// The console host's feed and live view: any output, through the guard and
// libvterm onto any valid image, fed piece by piece as the host feeds it
// (a sync marker cut between pieces waits in the guard), with a program
// moving the cursor and the image changing its geometry between pieces,
// and the image painted after any piece (and the last) for a terminal of
// any size.  A piece is bytes as they come, or whole items of a grammar
// (text, UTF-8 of every kind, C0 and C1 controls in 7 and 8 bits, escape
// and control sequences with and without parameters, strings, tab stops,
// modes, scroll regions, the alternate screen), fed in one or two parts.
// After each feed libvterm's cursor is on the page, the image is valid,
// its header unchanged but for the active page's cursor, no byte written
// outside the active page's cells or past the image; after a resize and
// at the end the scroll region lies on the page; every sync marker of the
// output is seen, in order; the painted view holds only the view's own
// sequences (cursor positions within the terminal, colours, the cursor
// shown or hidden, a clear, the erase after the note) and UTF-8 glyphs.
// The same output fed to a second terminal, on a copy of the image, with
// libvterm drawing all text (no cells drawn past it), leaves the same
// image, cursor, pen and answers after every feed, and sees the same
// markers.
// libFuzzer's -timeout catches a hang; an input is at most 32 pieces and
// as many paints.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "host/live_view.h"
#include "host/vterm_image.h"
#include "posix/os/sync_marker.h"

namespace {

constexpr std::size_t most_pieces = 32;

struct stretch {
	std::size_t start, end;
};

/* The stretches of the memory that are none of the active page's cells,
 * as the console addresses them: cell i at page * page size + 2i, in 16
 * bits, where both its bytes lie in the memory. */
std::vector<stretch> outside_the_page(const batkit::image_reader &reader)
{
	std::vector<char> mine(batkit::memory_size, 0);
	const std::size_t start = std::size_t{reader.active_page()} * reader.page_size();
	const std::size_t cells = std::size_t{reader.rows()} * reader.columns();
	for (std::size_t i = 0; i < cells; ++i) {
		const std::size_t at = (start + 2 * i) & 0xFFFF;
		if (at + 1 < batkit::memory_size)
			mine[at] = mine[at + 1] = 1;
	}
	std::vector<stretch> out;
	for (std::size_t i = 0; i < batkit::memory_size;) {
		std::size_t end = i;
		while (end < batkit::memory_size && mine[end] == 0)
			++end;
		if (end > i)
			out.push_back({i, end});
		i = end + 1;
	}
	return out;
}

/* The numbers of the whole markers in the output, in order. */
std::vector<std::string> markers_in(const std::string &output)
{
	const std::string intro = "\x1bP" + std::string(batkit::sync_marker_prefix);
	std::vector<std::string> found;
	for (std::size_t at = output.find(intro); at != std::string::npos; at = output.find(intro, at + 1)) {
		std::size_t end = at + intro.size();
		while (end < output.size() && output[end] >= '0' && output[end] <= '9')
			++end;
		const std::size_t digits = end - at - intro.size();
		if (digits > 0 && digits <= batkit::sync_marker_digits && output.compare(end, 2, "\x1b\\") == 0)
			found.push_back(output.substr(at + intro.size(), digits));
	}
	return found;
}

void check_view(const std::string &out, unsigned rows, unsigned columns)
{
	std::vector<unsigned> numbers;
	for (std::size_t at = 0; at < out.size();) {
		char leader = 0;
		char final = 0;
		if (const std::size_t n = fuzz::terminal_sequence(out, at, leader, numbers, final)) {
			if (leader == '?') {
				fuzz::require((final == 'h' || final == 'l') && numbers.size() == 1 &&
				        (numbers[0] == 25 || numbers[0] == 1049),
				    "a private sequence other than the cursor's or the screen's");
			} else if (final == 'H') {
				fuzz::require(numbers.empty() ||
				        (numbers.size() == 2 && numbers[0] >= 1 && numbers[0] <= rows &&
				            numbers[1] >= 1 && numbers[1] <= columns),
				    "a cursor position outside the terminal");
			} else if (final == 'J') {
				fuzz::require(numbers.size() == 1 && numbers[0] == 2, "an erase other than a clear");
			} else if (final == 'K') {
				fuzz::require(numbers.empty(), "an erase other than to the end of the note's row");
			} else {
				fuzz::require(final == 'm', "a sequence other than the view's own");
				for (const unsigned number : numbers)
					fuzz::require(number <= 255, "a colour number out of range");
			}
			at += n;
			continue;
		}
		const std::size_t n = fuzz::glyph_length(out, at);
		fuzz::require(n != 0, "a control byte or a byte outside UTF-8 in the live view");
		at += n;
	}
}

/* One item of the grammar, from the input. */
std::string grammar_item(FuzzedDataProvider &in)
{
	static constexpr std::array<std::string_view, 21> utf8 = {"\xc3\xa9", "\xe2\x95\x94",
	    "\xe4\xb8\x80", "\xef\xbc\xa1", "\xcc\x81", "\xe2\x80\x8b", "\xef\xbf\xbd",
	    "\xf0\x9f\x98\x80", "\xc2", "\x80", "\xe2\x95", "\xf8\x88\x80\x80\x80",
	    "\xfd\xbf\xbf\xbf\xbf\xbf", "\xe1\x85\xa0", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
	    "\xc2\xa0", "\xef\xbb\xbf", "\xe2\x94\x80", "\xf0"};
	static constexpr std::array<std::string_view, 46> escapes = {"D", "E", "H", "M", "N", "O",
	    "Z", "c", "7", "8", "=", ">", "n", "o", "~", "}", "|", "6", "9", "#3", "#4", "#5", "#6",
	    "#8", "(0", "(A", "(B", ")0", "*0", "+0", "(<", ")B", " F", " G", "\\", "%G", "F", "l",
	    "m", "X", "^", "_", "\x1b", " ", "(", "\x0e"};
	static constexpr std::array<int, 48> values = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
	    16, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 38, 39, 40, 43, 47, 48, 49, 50, 69, 79, 80, 81,
	    100, 256, 1000, 1006, 1047, 1048, 1049, 2004, 65535, 99999, 2147483647};
	static constexpr std::array<std::string_view, 9> leaders = {"", "", "", "?", "?", ">", "!", "=", "<"};
	static constexpr std::array<std::string_view, 8> intermediates = {"", "", "", " ", "\"", "$", "'", "!"};
	static constexpr std::string_view finals = "@ABCDEFGHIJKLMPSTXZ`abcdefghjklmnpqrstuxyz{}~|";
	static constexpr std::array<std::string_view, 17> modes = {"?1", "?3", "?5", "?6", "?7",
	    "?12", "?25", "?47", "?69", "?1047", "?1048", "?1049", "4", "20", "?2004", "?1000", "?3;6;47"};
	static constexpr std::array<std::string_view, 14> dcs = {"$qm", "$qr", "$qs", "$q q", "$q\"q",
	    "$qx", "$q", "$q\"p", "+q544e", "batkit-sync;12", "$q$", "0;1|17/ab", "$qmm", "$"};
	static constexpr std::array<std::string_view, 5> ends = {"\x1b\\", "\x07", "\x18", "\x1b[m", "\x1b\x1b\\"};
	static constexpr std::array<std::string_view, 8> tabs = {"\x1bH", "\x1b[g", "\x1b[3g", "\t",
	    "\x1b[5I", "\x1b[3Z", "\x1b[0g", "\x1b[2W"};

	const auto pick = [&](auto &table) { return table[in.ConsumeIntegralInRange<std::size_t>(0, table.size() - 1)]; };
	const auto number = [&]() -> std::string {
		const int v = pick(values);
		if (v < 0)
			return "";
		return std::to_string(v == 256 ? in.ConsumeIntegral<unsigned char>() : v);
	};
	std::string out;
	switch (in.ConsumeIntegralInRange<unsigned>(0, 13)) {
	case 0: { /* printable text */
		const unsigned n = in.ConsumeIntegralInRange<unsigned>(1, 100);
		const unsigned char first = in.ConsumeIntegral<unsigned char>();
		for (unsigned k = 0; k < n; ++k)
			out += static_cast<char>('!' + (first + k * 7) % 94);
		break;
	}
	case 1:
		out = pick(utf8);
		break;
	case 2: /* a C1 character in UTF-8 */
		out = {'\xc2', static_cast<char>(0x80 + in.ConsumeIntegralInRange<unsigned>(0, 31))};
		break;
	case 3: { /* a C0 control, DEL */
		const unsigned c = in.ConsumeIntegralInRange<unsigned>(0, 32);
		out = std::string(1, static_cast<char>(c == 32 ? 0x7F : c));
		break;
	}
	case 4: /* an escape sequence, a C1 control in 7 bits */
		out = "\x1b" + std::string(pick(escapes));
		break;
	case 5: /* a C1 byte as it is */
		out = std::string(1, static_cast<char>(0x80 + in.ConsumeIntegralInRange<unsigned>(0, 31)));
		break;
	case 6:
	case 7: { /* a control sequence */
		out = "\x1b[" + std::string(pick(leaders));
		const unsigned n = in.ConsumeIntegralInRange<unsigned>(0, 6);
		for (unsigned k = 0; k < n; ++k) {
			if (k > 0)
				out += in.ConsumeIntegralInRange<unsigned>(0, 4) == 0 ? ':' : ';';
			out += number();
		}
		out += pick(intermediates);
		out += finals[in.ConsumeIntegralInRange<std::size_t>(0, finals.size() - 1)];
		break;
	}
	case 8: /* OSC */
		out = "\x1b]" + std::to_string(in.ConsumeIntegralInRange<unsigned>(0, 4)) + ";t\xc3\xa9xt" +
		    std::string(pick(ends));
		break;
	case 9: /* DCS */
		out = "\x1bP" + std::string(pick(dcs)) + std::string(pick(ends));
		break;
	case 10: /* modes, the alternate screen */
		out = "\x1b[" + std::string(pick(modes)) + (in.ConsumeBool() ? "h" : "l");
		break;
	case 11: /* a scroll region (or left and right margins) */
		out = "\x1b[" + number() + ";" + number() + (in.ConsumeIntegralInRange<unsigned>(0, 3) == 0 ? "s" : "r");
		break;
	case 12:
		out = pick(tabs);
		break;
	default: /* REP */
		out = "\x1b[" + number() + "b";
		break;
	}
	return out;
}

/* One of the text geometries that pcscreen new makes. */
void take_geometry(FuzzedDataProvider &in, batkit::image_bytes image)
{
	struct geometry {
		unsigned char mode, columns, rows;
		unsigned page_size;
	};
	static constexpr std::array<geometry, 5> geometries = {{{1, 40, 25, 2048}, {3, 80, 25, 4096},
	    {3, 80, 43, 6880}, {3, 80, 50, 8000}, {7, 80, 25, 4096}}};
	const geometry g = geometries[in.ConsumeIntegralInRange<std::size_t>(0, geometries.size() - 1)];
	image[batkit::field::mode] = g.mode;
	image[batkit::field::columns] = g.columns;
	image[batkit::field::rows] = g.rows;
	image[batkit::field::page_size] = static_cast<unsigned char>(g.page_size & 0xFF);
	image[batkit::field::page_size + 1] = static_cast<unsigned char>(g.page_size >> 8);
	image[batkit::field::active_page] = 0;
}

/* The scroll region libvterm has lies on its page of rows: asked for as
 * a program asks (DECRQSS), when the output is between sequences. */
void check_scroll_region(host::vterm_image &terminal, batkit::image_bytes image, std::string &answers,
    unsigned rows)
{
	if (!terminal.at_rest())
		return;
	answers.clear();
	const std::string_view ask = "\x1bP$qr\x1b\\";
	terminal.feed(image, std::span<const char>(ask.data(), ask.size()));
	unsigned top = 0;
	unsigned bottom = 0;
	fuzz::require(std::sscanf(answers.c_str(), "\x1bP1$r%u;%ur", &top, &bottom) == 2,
	    "no answer to a scroll region's request");
	fuzz::require(top >= 1 && top <= bottom && bottom <= rows, "a scroll region off the page");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	FuzzedDataProvider in(data, size);
	fuzz::guarded_image image(fuzz::patterned_image(in.ConsumeIntegral<unsigned char>()));
	fuzz::take_header(in, image.bytes());
	fuzz::guarded_image plain = image;
	batkit::screen plain_screen(plain.bytes());
	const unsigned terminal_rows = in.ConsumeIntegralInRange<unsigned>(0, 300);
	const unsigned terminal_columns = in.ConsumeIntegralInRange<unsigned>(0, 300);
	host::live_view view(fuzz::caps_of(in.ConsumeIntegralInRange<unsigned>(0, 3)));

	batkit::screen screen(image.bytes());
	unsigned page = 0;
	std::vector<stretch> outside;
	std::array<unsigned char, batkit::image_size> before;
	std::size_t cursor = 0;
	/* What may change from here on. */
	const auto take_image = [&] {
		page = screen.active_page();
		outside = outside_the_page(screen);
		std::memcpy(before.data(), image.storage.data(), batkit::image_size);
		cursor = batkit::field::cursors + page * 2;
	};
	take_image();

	std::vector<std::string> seen;
	std::string answers;
	host::vterm_image terminal(
	    screen.rows(), screen.columns(), [&](std::string_view answer) { answers += answer; },
	    [&](std::string_view number) { seen.emplace_back(number); });
	std::vector<std::string> plain_seen;
	std::string plain_answers;
	host::vterm_image plain_terminal(
	    screen.rows(), screen.columns(), [&](std::string_view answer) { plain_answers += answer; },
	    [&](std::string_view number) { plain_seen.emplace_back(number); });
	plain_terminal.draw_text_here(false);
	/* The terminal's size; one of unknown size is the page's. */
	const auto rows = [&]() -> unsigned { return terminal_rows == 0 ? screen.rows() : terminal_rows; };
	const auto columns = [&]() -> unsigned { return terminal_columns == 0 ? screen.columns() : terminal_columns; };
	check_view(view.enter(), rows(), columns());

	std::string output;
	/* As the host feeds: each piece as it comes (a sync marker cut
	 * between them waits in the guard). */
	const auto feed = [&](std::string_view piece) {
		output += piece;
		terminal.feed(image.bytes(), std::span<const char>(piece.data(), piece.size()));
		plain_terminal.feed(plain.bytes(), std::span<const char>(piece.data(), piece.size()));
		const host::vterm_image::position at = terminal.terminal_cursor();
		const host::vterm_image::position plain_at = plain_terminal.terminal_cursor();
		fuzz::require(std::memcmp(image.storage.data(), plain.storage.data(), batkit::image_size) == 0,
		    "the cells drawn past libvterm differ from libvterm's own");
		fuzz::require(at.row == plain_at.row && at.column == plain_at.column &&
		        terminal.current_pen() == plain_terminal.current_pen() &&
		        terminal.cursor_visible() == plain_terminal.cursor_visible() &&
		        terminal.at_rest() == plain_terminal.at_rest() && answers == plain_answers,
		    "the cursor, the pen or the answers differ with the cells drawn past libvterm");
		fuzz::require(at.row >= 0 && at.row < screen.rows() && at.column >= 0 && at.column < screen.columns(),
		    "libvterm's cursor off the page");
		fuzz::require(image.guard_intact(), "a byte past the image was written");
		fuzz::require(batkit::image_problem(image.bytes()) == nullptr, "the image is no longer valid");
		fuzz::require(std::memcmp(image.storage.data(), before.data(), cursor) == 0 &&
		        std::memcmp(image.storage.data() + cursor + 2, before.data() + cursor + 2,
		            batkit::header_size - cursor - 2) == 0,
		    "the header changed, other than the active page's cursor");
		for (const stretch &s : outside)
			fuzz::require(std::memcmp(image.storage.data() + batkit::field::memory + s.start,
			                  before.data() + batkit::field::memory + s.start, s.end - s.start) == 0,
			    "a byte outside the active page's cells was written");
	};
	for (std::size_t pieces = 1;; ++pieces) {
		const bool last = pieces == most_pieces || in.remaining_bytes() == 0;
		const unsigned kind = last ? 0 : in.ConsumeIntegralInRange<unsigned>(0, 2);
		if (kind == 2) {
			/* The image takes another geometry (pcscreen new while the
			 * host runs), which the terminal follows. */
			if (in.ConsumeBool())
				take_geometry(in, image.bytes());
			else
				fuzz::take_header(in, image.bytes());
			std::memcpy(plain.storage.data(), image.storage.data(), batkit::header_size);
			take_image();
			terminal.resize(screen.rows(), screen.columns());
			plain_terminal.resize(screen.rows(), screen.columns());
			check_scroll_region(terminal, image.bytes(), answers, screen.rows());
			check_scroll_region(plain_terminal, plain.bytes(), plain_answers, screen.rows());
			continue;
		}
		const bool paint = last || in.ConsumeBool();
		if (!last && in.ConsumeBool()) {
			/* A program ran and left the cursor elsewhere. */
			const auto row = in.ConsumeIntegral<unsigned char>();
			const auto column = in.ConsumeIntegral<unsigned char>();
			screen.set_cursor(page, {row, column});
			plain_screen.set_cursor(page, {row, column});
		}
		if (kind == 1) {
			std::string piece;
			for (unsigned n = in.ConsumeIntegralInRange<unsigned>(1, 32); n > 0; --n)
				piece += grammar_item(in);
			const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, piece.size());
			feed(std::string_view(piece).substr(0, cut));
			feed(std::string_view(piece).substr(cut));
		} else {
			const std::size_t length = last ? in.remaining_bytes()
			                                : in.ConsumeIntegralInRange<std::size_t>(1, 4096);
			feed(in.ConsumeBytesAsString(length));
		}
		if (paint)
			check_view(view.paint(image.bytes(), terminal_rows, terminal_columns,
			               terminal.cursor_visible()),
			    rows(), columns());
		if (last)
			break;
	}
	check_view(view.leave(), rows(), columns());
	check_scroll_region(terminal, image.bytes(), answers, screen.rows());
	fuzz::require(seen == plain_seen, "the markers differ with the cells drawn past libvterm");

	/* Every whole marker the output holds was seen, in order (libvterm
	 * may see more: a marker ended by BEL, say). */
	const std::vector<std::string> markers = markers_in(output);
	std::size_t next = 0;
	for (const std::string &number : seen)
		if (next < markers.size() && number == markers[next])
			++next;
	fuzz::require(next == markers.size(), "a sync marker of the output was not seen");
	return 0;
}
