// The guard in front of libvterm.
#include "vterm_guard.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "posix/os/sync_marker.h"

namespace host {

namespace {

constexpr unsigned char esc = 0x1B;
constexpr unsigned char can = 0x18;
constexpr unsigned char sub = 0x1A;
constexpr unsigned char bel = 0x07;
constexpr unsigned char shift_out = 0x0E;
constexpr unsigned char shift_in = 0x0F;
constexpr unsigned char del = 0x7F;
/* More private marker or intermediate bytes than these make a sequence
 * that no terminal defines: it is dropped whole. */
constexpr std::size_t most_leaders = 4;
constexpr std::size_t most_intermediates = 4;
/* Output is handed on when this much has gathered. */
constexpr std::size_t piece_size = 64u << 10;
/* What a character that is no UTF-8, or no text, becomes: U+FFFD. */
constexpr std::string_view replacement = "\xEF\xBF\xBD";

/* The status requests (DECRQSS, DCS $ q ...) that libvterm answers
 * well: the SGR, the margins, the cursor's shape and DECSCA.  It answers
 * any other with a format given the wrong type of argument. */
constexpr std::string_view request_start = "$q";
constexpr std::array<std::string_view, 5> good_requests = {"m", "r", "s", " q", "\"q"};
constexpr std::size_t longest_request = 2;
constexpr std::string_view request_refused = "\x1bP0$r\x1b\\";

/* The code points libvterm 0.1.4 takes for combining marks (Markus
 * Kuhn's table of Unicode 5.0: the categories Me, Mn and Cf but U+00AD,
 * with U+1160 to U+11FF and U+200B).  It keeps every mark that follows a
 * character, in later writes too, without limit. */
struct interval {
	char32_t first, last;
};
constexpr interval combining[] = {
    {0x0300, 0x036F}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},
    {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0600, 0x0603}, {0x0610, 0x0615},
    {0x064B, 0x065E}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
    {0x0901, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0954},
    {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD},
    {0x09E2, 0x09E3}, {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48},
    {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5},
    {0x0AC7, 0x0AC8}, {0x0ACD, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C},
    {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43}, {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56}, {0x0B82, 0x0B82},
    {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D},
    {0x0C55, 0x0C56}, {0x0CBC, 0x0CBC}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD},
    {0x0CE2, 0x0CE3}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD4},
    {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1},
    {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35},
    {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87},
    {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030}, {0x1032, 0x1032},
    {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF}, {0x135F, 0x135F},
    {0x1712, 0x1714}, {0x1732, 0x1734}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17B5},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD}, {0x180B, 0x180D},
    {0x18A9, 0x18A9}, {0x1920, 0x1922}, {0x1927, 0x1928}, {0x1932, 0x1932}, {0x1939, 0x193B},
    {0x1A17, 0x1A18}, {0x1B00, 0x1B03}, {0x1B34, 0x1B34}, {0x1B36, 0x1B3A}, {0x1B3C, 0x1B3C},
    {0x1B42, 0x1B42}, {0x1B6B, 0x1B73}, {0x1DC0, 0x1DCA}, {0x1DFE, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2063}, {0x206A, 0x206F}, {0x20D0, 0x20EF}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA825, 0xA826}, {0xFB1E, 0xFB1E},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x10A01, 0x10A03},
    {0x10A05, 0x10A06}, {0x10A0C, 0x10A0F}, {0x10A38, 0x10A3A}, {0x10A3F, 0x10A3F},
    {0x1D167, 0x1D169}, {0x1D173, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD},
    {0x1D242, 0x1D244}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}};

bool is_combining(char32_t c)
{
	const interval *end = std::end(combining);
	const interval *at = std::lower_bound(std::begin(combining), end, c,
	    [](const interval &i, char32_t code) { return i.last < code; });
	return at != end && at->first <= c;
}

bool intermediate_byte(unsigned char byte)
{
	return byte >= 0x20 && byte <= 0x2F;
}

/* Where the printable ASCII from text[at] ends: eight bytes at a time
 * while none of them is below 20h or from 7Fh on (a borrow may stop the
 * eights early, never late), then a byte at a time. */
std::size_t printable_end(const char *text, std::size_t at, std::size_t size)
{
	constexpr std::uint64_t ones = 0x0101010101010101u;
	constexpr std::uint64_t tops = 0x8080808080808080u;
	for (std::uint64_t eight = 0; size - at >= sizeof eight; at += sizeof eight) {
		std::memcpy(&eight, text + at, sizeof eight);
		if (((eight - 0x20 * ones) | eight | (eight + ones)) & tops)
			break;
	}
	while (at < size && static_cast<unsigned char>(text[at]) - 0x20u < 0x5Fu)
		++at;
	return at;
}

/* A number in decimal: the control sequences' parameters, which the
 * guard writes once a sequence. */
void put_number(std::string &out, unsigned value)
{
	std::array<char, 10> digits{};
	const auto end = std::to_chars(digits.begin(), digits.end(), value).ptr;
	out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

/* The bytes that shift a set into GL: SI, SO, LS2, LS3. */
constexpr std::array<std::string_view, 4> shifts = {"\x0f", "\x0e", "\x1bn", "\x1bo"};

} // namespace

void vterm_guard::filter(std::span<const char> bytes, page_size size, const sink &write,
    const sink &answer, const drawer &draw)
{
	size_.rows = std::max(size.rows, 1u);
	size_.columns = std::max(size.columns, 1u);
	write_ = &write;
	answer_ = &answer;
	draw_ = draw ? &draw : nullptr;
	std::size_t at = 0;
	while (at < bytes.size()) {
		if (state_ == state::ground) {
			/* Text up to the next escape. */
			const char *from = bytes.data() + at;
			const void *found = std::memchr(from, esc, bytes.size() - at);
			const std::size_t run = found != nullptr
			    ? static_cast<std::size_t>(static_cast<const char *>(found) - from)
			    : bytes.size() - at;
			pass_text(from, run);
			at += run;
		}
		if (at < bytes.size())
			take(static_cast<unsigned char>(bytes[at++]));
		/* Only a string (a sync marker among them) must reach libvterm
		 * in one piece; between sequences any cut will do. */
		if (out_.size() >= piece_size && state_ != state::string &&
		    state_ != state::string_escape) {
			write(out_);
			out_.clear();
		}
	}
	if (!out_.empty()) {
		write(out_);
		out_.clear();
	}
	write_ = nullptr;
	answer_ = nullptr;
	draw_ = nullptr;
}

std::string_view vterm_guard::interrupt()
{
	if ((state_ == state::string || state_ == state::string_escape) &&
	    string_ == string_kind::passed) {
		string_ = string_kind::dropped;
		return "\x18";
	}
	return {};
}

/* An answer of the guard's own, after everything before it. */
void vterm_guard::answer(std::string_view bytes)
{
	if (!out_.empty()) {
		(*write_)(out_);
		out_.clear();
	}
	if (*answer_)
		(*answer_)(bytes);
}

void vterm_guard::take(unsigned char byte)
{
	switch (state_) {
	case state::ground:
		/* Text before it went by pass_text: this is an ESC.  The
		 * character under way is cut; the one printed last is what a
		 * REP that this may begin repeats, and nothing after it. */
		cut_character();
		before_sequence_ = std::move(last_);
		last_.clear();
		begin_escape();
		break;
	case state::escape:
		in_escape(byte);
		break;
	case state::string:
		if (string_ == string_kind::held)
			in_held(byte);
		else
			in_string(byte);
		break;
	case state::string_escape:
		if (byte == '\\') {
			end_string(batkit::sync_marker_end);
			break;
		}
		/* Any other byte ends the string unfinished, as ESC does in
		 * libvterm; CAN ends it there too, while the escape under way
		 * is held here.  A string held was never begun there. */
		if (string_ == string_kind::passed)
			out_ += static_cast<char>(can);
		begin_escape();
		in_escape(byte);
		break;
	case state::control:
		in_control(byte);
		break;
	}
	/* Once a sequence has ended (or a string begun), nothing is left
	 * to repeat. */
	if (state_ != state::escape && state_ != state::control)
		before_sequence_.clear();
}

/* Text with no ESC in it.  Printable ASCII passes as it is; the rest goes
 * a byte at a time. */
void vterm_guard::pass_text(const char *text, std::size_t size)
{
	std::size_t i = 0;
	while (i < size) {
		if (missing_ == 0) {
			const std::size_t end = printable_end(text, i, size);
			if (end > i) {
				pass_printable(text + i, end - i);
				i = end;
				continue;
			}
		}
		text_byte(static_cast<unsigned char>(text[i++]));
	}
}

/* A run of printable ASCII.  Where the state allows, the drawer draws
 * what it can of it and libvterm's cursor steps over that; libvterm
 * takes the next character itself (the last column's, which may leave a
 * wrap pending, or the first of a line it wraps to) and always the run's
 * last, which it keeps as the last glyph. */
void vterm_guard::pass_printable(const char *text, std::size_t size)
{
	last_.assign(1, text[size - 1]);
	while (size >= shortest_drawn && draw_ != nullptr && plain_text()) {
		if (!out_.empty()) {
			(*write_)(out_);
			out_.clear();
		}
		const std::size_t answer = (*draw_)(std::string_view(text, size - 1));
		if (answer == leave_to_libvterm)
			break;
		const std::size_t drawn = std::min(answer, size - 1);
		if (drawn > 0)
			put_control("\x1b[", static_cast<unsigned>(drawn), 'C');
		/* Nothing drawn: the cursor is at the line's end, which the
		 * next three characters at most take libvterm past. */
		const std::size_t taken = drawn > 0 ? 1 : std::min<std::size_t>(size, 3);
		out_.append(text + drawn, taken);
		text += drawn + taken;
		size -= drawn + taken;
	}
	out_.append(text, size);
	single_shift_ = false;
}

/* A byte of text, followed through UTF-8: only whole characters from
 * U+00A0 on (C1 controls are the only characters to which libvterm gives
 * a width below 0) in their shortest form pass, once whole; anything else
 * is U+FFFD.  A character cut by any other byte is U+FFFD too, before
 * that byte: so libvterm's decoder never holds half a character, which
 * it would finish after a control or a whole sequence. */
void vterm_guard::text_byte(unsigned char byte)
{
	if (byte < 0x80) {
		cut_character();
		out_ += static_cast<char>(byte);
		if (byte >= 0x20 && byte != del) {
			last_.assign(1, static_cast<char>(byte));
		} else {
			last_.clear();
			control(byte);
		}
	} else if (byte < 0xC0) {
		if (missing_ == 0) {
			replace_character();
			return;
		}
		coming_ += static_cast<char>(byte);
		code_ = code_ << 6 | (byte & 0x3Fu);
		if (--missing_ == 0)
			whole_character();
	} else {
		cut_character();
		if (byte < 0xC2 || byte > 0xF4) {
			replace_character();
			return;
		}
		coming_.assign(1, static_cast<char>(byte));
		missing_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2
		                                           : 1;
		code_ = byte & (byte >= 0xF0 ? 0x07u : byte >= 0xE0 ? 0x0Fu
		                                                    : 0x1Fu);
	}
}

void vterm_guard::whole_character()
{
	const char32_t c = code_;
	const std::size_t n = coming_.size();
	const bool shortest = n == 2 ? c >= 0x80 : n == 3 ? c >= 0x800
	                                                  : c >= 0x10000;
	if (!shortest || c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
		replace_character();
		return;
	}
	/* A mark is dropped: the PC shows a cell's first character only. */
	if (is_combining(c)) {
		last_.clear();
		return;
	}
	out_ += coming_;
	last_ = coming_;
}

void vterm_guard::cut_character()
{
	if (missing_ > 0) {
		missing_ = 0;
		replace_character();
	}
}

void vterm_guard::replace_character()
{
	out_ += replacement;
	last_ = replacement;
}

/* A C0 control that libvterm carries out, wherever it stands: the shifts
 * change the set in GL. */
void vterm_guard::control(unsigned char byte)
{
	if (byte == shift_out)
		sets_.shifted = 1;
	else if (byte == shift_in)
		sets_.shifted = 0;
}

void vterm_guard::begin_escape()
{
	state_ = state::escape;
	escape_.assign(1, static_cast<char>(esc));
	escape_spoilt_ = false;
}

/* After ESC: libvterm carries out C0 controls in place, ignores DEL and
 * bytes from 80h, and takes '[' after any intermediate bytes as CSI, 'P'
 * as DCS and ']' as OSC. */
void vterm_guard::in_escape(unsigned char byte)
{
	if (byte == esc) {
		begin_escape();
	} else if (byte == can || byte == sub) {
		state_ = state::ground;
	} else if (byte < 0x20) {
		out_ += static_cast<char>(byte);
		control(byte);
	} else if (byte == del || byte >= 0x80) {
		return;
	} else if (intermediate_byte(byte)) {
		if (escape_.size() > most_intermediates)
			escape_spoilt_ = true;
		else
			escape_ += static_cast<char>(byte);
	} else if (byte == '[') {
		begin_control();
	} else {
		end_escape(byte);
	}
}

void vterm_guard::end_escape(unsigned char final)
{
	state_ = state::ground;
	if (escape_spoilt_)
		return;
	if (final == 'P') {
		/* DCS: held while it may be a sync marker or a status request,
		 * else dropped. */
		state_ = state::string;
		string_ = string_kind::held;
		held_ = escape_ + 'P';
		held_text_ = held_.size();
		request_too_long_ = false;
		return;
	}
	if (final == ']') {
		state_ = state::string;
		string_ = string_kind::passed;
	}
	const std::string_view intermediates = std::string_view(escape_).substr(1);
	if (intermediates == " " && final == 'G')
		return; /* S8C1T: libvterm would answer in 8-bit controls, which are no UTF-8 */
	out_ += escape_;
	out_ += static_cast<char>(final);
	if (intermediates.size() == 1 && intermediates[0] >= '(' && intermediates[0] <= '+') {
		if (final == '0' || final == 'A' || final == 'B')
			sets_.designated[static_cast<std::size_t>(intermediates[0] - '(')] =
			    static_cast<char>(final);
		return;
	}
	if (!intermediates.empty())
		return;
	switch (final) {
	case '7': /* DECSC */
		saved_sets_ = sets_;
		break;
	case '8':
		/* DECRC: libvterm restores the position as it was saved, off
		 * the page after a resize; a CSI holds it to the page. */
		out_ += "\x1b[0n";
		restore_character_sets();
		break;
	case 'c':
		/* RIS: libvterm keeps what DECSC saved, so this saves the
		 * state just reset. */
		out_ += "\0337";
		sets_ = saved_sets_ = character_sets{};
		insert_ = origin_ = protected_pen_ = single_shift_ = false;
		break;
	case 'N': /* SS2, SS3 */
	case 'O':
		single_shift_ = true;
		break;
	case 'n':
		sets_.shifted = 2;
		break;
	case 'o':
		sets_.shifted = 3;
		break;
	default:
		break;
	}
}

/* The character sets DECSC saved, which libvterm does not save: the
 * designations and the shift that differ from the present ones. */
void vterm_guard::restore_character_sets()
{
	for (std::size_t g = 0; g < sets_.designated.size(); ++g)
		if (sets_.designated[g] != saved_sets_.designated[g]) {
			out_ += static_cast<char>(esc);
			out_ += static_cast<char>('(' + g);
			out_ += saved_sets_.designated[g];
		}
	if (sets_.shifted != saved_sets_.shifted)
		out_ += shifts[saved_sets_.shifted];
	sets_ = saved_sets_;
}

/* An OSC string that libvterm has, or a string dropped, ends at ST
 * (ESC \), BEL, CAN or SUB, or unfinished at any other escape; libvterm
 * carries out the C0 controls in it in place, and so it does those of a
 * string dropped. */
void vterm_guard::in_string(unsigned char byte)
{
	if (byte == esc) {
		state_ = state::string_escape;
		return;
	}
	if (byte == bel) {
		end_string("\x07");
		return;
	}
	if (byte == can || byte == sub) {
		if (string_ == string_kind::passed)
			out_ += static_cast<char>(byte);
		state_ = state::ground;
		return;
	}
	if (byte < 0x20) {
		out_ += static_cast<char>(byte);
		control(byte);
		return;
	}
	if (string_ == string_kind::passed)
		out_ += static_cast<char>(byte);
}

void vterm_guard::end_string(std::string_view terminator)
{
	state_ = state::ground;
	if (string_ == string_kind::held)
		end_held(terminator);
	else if (string_ == string_kind::passed)
		out_ += terminator;
}

/* A DCS string held: passed on whole at its end while it is a sync
 * marker's text so far, or a status request; dropped as soon as it is
 * anything else.  libvterm does nothing with another DCS string, and
 * would take one cut between two writes for the part after the cut, which
 * may begin as a status request does.  libvterm leaves NUL, DEL and the
 * C0 controls (carried out in place) out of a string's text, and so does
 * the text here. */
void vterm_guard::in_held(unsigned char byte)
{
	if (byte == esc) {
		state_ = state::string_escape;
		return;
	}
	if (byte == bel) {
		end_string("\x07");
		return;
	}
	if (byte == can || byte == sub) {
		state_ = state::ground; /* never begun in libvterm */
		return;
	}
	if (byte == 0 || byte == del)
		return;
	if (byte < 0x20) {
		out_ += static_cast<char>(byte);
		control(byte);
		return;
	}
	if (request_too_long_)
		return;
	held_ += static_cast<char>(byte);
	const std::string_view now = std::string_view(held_).substr(held_text_);
	if (now.starts_with(request_start) || now == "$") {
		request_too_long_ = now.size() > request_start.size() + longest_request;
		return;
	}
	if (!batkit::sync_marker_so_far(now))
		string_ = string_kind::dropped;
}

void vterm_guard::end_held(std::string_view terminator)
{
	const std::string_view text = std::string_view(held_).substr(held_text_);
	if (text.starts_with(request_start)) {
		const std::string_view request = text.substr(request_start.size());
		if (request_too_long_ ||
		    std::find(good_requests.begin(), good_requests.end(), request) == good_requests.end()) {
			answer(request_refused);
			return;
		}
	}
	out_ += held_;
	out_ += terminator;
}

void vterm_guard::begin_control()
{
	state_ = state::control;
	part_ = part::leader;
	leader_.clear();
	intermediate_.clear();
	count_ = 0;
	control_spoilt_ = false;
}

/* A control sequence as libvterm reads it: private marker bytes (3Ch to
 * 3Fh) first, then parameters (digits, ';' and ':'), then intermediate
 * bytes (20h to 2Fh); any other byte from 3Ch (from 30h after an
 * intermediate byte) is the last.  C0 controls are carried out in place,
 * DEL is ignored; ESC, CAN, SUB and a byte from 80h end the sequence
 * unfinished. */
void vterm_guard::in_control(unsigned char byte)
{
	if (byte == esc) {
		begin_escape();
		return;
	}
	if (byte == can || byte == sub || byte >= 0x80) {
		state_ = state::ground;
		return;
	}
	if (byte < 0x20) {
		out_ += static_cast<char>(byte);
		control(byte);
		return;
	}
	if (byte == del)
		return;
	if (part_ == part::leader) {
		if (byte >= 0x3C && byte <= 0x3F) {
			if (leader_.size() >= most_leaders)
				control_spoilt_ = true;
			else
				leader_ += static_cast<char>(byte);
			return;
		}
		if (byte >= 0x30 && byte <= 0x3B) {
			part_ = part::parameters;
			count_ = 1;
			parameters_[0] = {};
		}
	}
	if (part_ == part::parameters) {
		if (byte >= '0' && byte <= '9') {
			/* Past the 16th parameter, nothing is kept. */
			if (count_ > parameter_slots)
				return;
			parameter &p = parameters_[count_ - 1];
			p.present = true;
			p.value = std::min(p.value * 10 + (byte - '0'), largest_number);
			return;
		}
		if (byte == ';' || byte == ':') {
			if (count_ < parameter_slots)
				parameters_[count_] = {0, false, static_cast<char>(byte)};
			if (count_ <= parameter_slots)
				++count_;
			return;
		}
	}
	if (intermediate_byte(byte)) {
		part_ = part::intermediate;
		if (intermediate_.size() >= most_intermediates)
			control_spoilt_ = true;
		else
			intermediate_ += static_cast<char>(byte);
		return;
	}
	end_control(byte);
}

void vterm_guard::end_control(unsigned char final)
{
	state_ = state::ground;
	if (control_spoilt_)
		return;
	const bool plain = leader_.empty() && intermediate_.empty();
	switch (final) {
	case 'b':
		/* REP: the character printed right before it, as text;
		 * libvterm never sees the sequence.  With a private marker or
		 * an intermediate byte it is nothing that terminals know. */
		if (plain) {
			unsigned times = count_ > 0 && parameters_[0].value > 0 ? parameters_[0].value : 1;
			times = std::min(times, size_.columns);
			for (unsigned i = 0; i < times && !before_sequence_.empty(); ++i)
				out_ += before_sequence_;
		}
		return;
	case 'm':
		if (plain) {
			put_rendition();
			return;
		}
		break;
	case 'r':
		if (plain) {
			put_scroll_region();
			return;
		}
		break;
	case 'h':
	case 'l':
		if (intermediate_.empty() && (leader_.empty() || leader_ == "?")) {
			put_modes(final);
			return;
		}
		break;
	case 'q':
		/* DECSCA: 1 protects, 0 and 2 (and none) do not, anything else
		 * leaves it. */
		if (leader_.empty() && intermediate_ == "\"") {
			const unsigned protection = count_ > 0 ? parameters_[0].value : 0;
			if (protection == 1)
				protected_pen_ = true;
			else if (protection == 0 || protection == 2)
				protected_pen_ = false;
		}
		break;
	default:
		break;
	}
	out_ += "\x1b[";
	out_ += leader_;
	put_parameters(0, std::min(count_, parameter_slots), true);
	out_ += intermediate_;
	out_ += static_cast<char>(final);
}

/* Parameters from to to of the sequence under way, with the separators
 * between them (and the one before the first unless it is the first). */
void vterm_guard::put_parameters(std::size_t from, std::size_t to, bool first)
{
	for (std::size_t i = from; i < to; ++i) {
		if (i > from || !first)
			out_ += i > from ? parameters_[i].separator : ';';
		if (parameters_[i].present)
			put_number(out_, parameters_[i].value);
	}
}

void vterm_guard::put_control(std::string_view introducer, unsigned value, unsigned char final)
{
	out_ += introducer;
	put_number(out_, value);
	out_ += static_cast<char>(final);
}

/* SGR, its parameters taken as libvterm takes them: each with the
 * sub-parameters after it (':'), 38 and 48 with the colour after them.
 * Concealed (8, 28) comes as the fonts 1 and 0, which libvterm keeps in
 * the pen, saves with the cursor and resets with SGR 0, and which the
 * host draws concealed; a program's own fonts (10 to 19) and a 38 or 48
 * with no colour (libvterm would read parameters left by an earlier
 * sequence) are dropped, and a sequence left with nothing is. */
void vterm_guard::put_rendition()
{
	const std::size_t count = std::min(count_, parameter_slots);
	const auto more_after = [&](std::size_t i) {
		return i + 1 < count && parameters_[i + 1].separator == ':';
	};
	const auto value = [&](std::size_t i) { return parameters_[i].present ? parameters_[i].value : 0; };
	const std::size_t start = out_.size();
	out_ += "\x1b[";
	bool first = true;
	bool dropped = false;
	for (std::size_t i = 0; i < count;) {
		const unsigned code = value(i);
		std::size_t end = i;
		if (code == 38 || code == 48) {
			if (i + 1 >= count) {
				dropped = true;
				break;
			}
			const std::size_t rest = count - i - 2;
			const unsigned palette = value(i + 1);
			end = i + 1 + (palette == 2 ? std::min<std::size_t>(rest, 3) : palette == 5 ? std::min<std::size_t>(rest, 1)
			                                                                            : 0);
		}
		while (more_after(end))
			++end;
		++end;
		if (code >= 10 && code <= 19) {
			dropped = true;
		} else if (code == 8 || code == 28) {
			out_ += first ? "" : ";";
			out_ += code == 8 ? "11" : "10";
			first = false;
		} else {
			put_parameters(i, end, first);
			first = false;
		}
		i = end;
	}
	if (first && dropped) {
		out_.resize(start);
		return;
	}
	out_ += 'm';
}

/* DECSTBM: the region as a VT100 takes it (a bottom of 0, none or past
 * the last row is the last row), or nothing when it has fewer than two
 * lines; libvterm resets the region for some of those and keeps a
 * region of one line. */
void vterm_guard::put_scroll_region()
{
	const std::size_t count = std::min(count_, parameter_slots);
	const unsigned top = count > 0 && parameters_[0].value > 0 ? parameters_[0].value : 1;
	const unsigned given = count > 1 ? parameters_[1].value : 0;
	const unsigned bottom = given >= 1 && given <= size_.rows ? given : size_.rows;
	if (bottom <= top)
		return;
	out_ += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
}

/* SM, RM and their DEC private forms, one sequence a mode: libvterm
 * carries out only the first. */
void vterm_guard::put_modes(unsigned char final)
{
	const bool dec = !leader_.empty();
	const std::size_t count = std::min(count_, parameter_slots);
	for (std::size_t i = 0; i < count; ++i) {
		if (!parameters_[i].present)
			continue;
		unsigned mode = parameters_[i].value;
		if (!dec) {
			if (mode == 4) /* IRM */
				insert_ = final == 'h';
			put_control("\x1b[", mode, final);
			continue;
		}
		switch (mode) {
		case 3:
			/* DECCOLM: the PC's width stays, and the page is cleared
			 * as a VT100 clears it, the margins reset and the cursor
			 * home. */
			out_ += "\x1b[r\x1b[2J";
			continue;
		case 6: /* DECOM */
			origin_ = final == 'h';
			break;
		case 47:
			/* The alternate screen without saving the cursor, which
			 * libvterm knows as 1047 only. */
			mode = 1047;
			break;
		case 1048:
		case 1049:
			if (final == 'h')
				saved_sets_ = sets_;
			break;
		default:
			break;
		}
		put_control("\x1b[?", mode, final);
		if (final == 'l' && (mode == 1048 || mode == 1049))
			restore_character_sets();
	}
}

} // namespace host
