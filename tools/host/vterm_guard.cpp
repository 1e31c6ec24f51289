// The guard in front of libvterm.
#include "vterm_guard.h"

#include <algorithm>
#include <cstring>

#include "posix/os/sync_marker.h"

namespace host {

namespace {

constexpr unsigned char esc = 0x1B;
constexpr unsigned char can = 0x18;
constexpr unsigned char sub = 0x1A;
constexpr unsigned char bel = 0x07;
constexpr unsigned char del = 0x7F;
/* More private marker or intermediate bytes than these make a sequence
 * that no terminal defines: it is dropped whole. */
constexpr std::size_t most_leaders = 4;
constexpr std::size_t most_intermediates = 4;
/* Output is handed on when this much has gathered. */
constexpr std::size_t piece_size = 64u << 10;
/* What libvterm prints for bytes that are no UTF-8. */
constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool intermediate_byte(unsigned char byte)
{
	return byte >= 0x20 && byte <= 0x2F;
}

} // namespace

void vterm_guard::filter(std::span<const char> bytes, unsigned columns, const sink &write)
{
	columns = std::max(columns, 1u);
	std::size_t at = 0;
	while (at < bytes.size()) {
		if (state_ == state::ground) {
			/* Text up to the next escape passes as it is. */
			const char *from = bytes.data() + at;
			const void *found = std::memchr(from, esc, bytes.size() - at);
			const std::size_t run = found != nullptr
			    ? static_cast<std::size_t>(static_cast<const char *>(found) - from)
			    : bytes.size() - at;
			pass_text(from, run);
			at += run;
		}
		if (at < bytes.size())
			take(static_cast<unsigned char>(bytes[at++]), columns);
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
}

void vterm_guard::take(unsigned char byte, unsigned columns)
{
	switch (state_) {
	case state::ground:
		/* Text before it went by pass_text: this is an ESC. */
		missing_ = 0;
		begin_escape();
		break;
	case state::escape:
		in_escape(byte);
		break;
	case state::string:
		if (holding_marker_)
			in_marker(byte);
		else
			in_string(byte);
		break;
	case state::string_escape:
		if (byte == '\\') {
			if (holding_marker_)
				out_ += marker_;
			holding_marker_ = false;
			out_ += "\x1b\\";
			state_ = state::ground;
			break;
		}
		/* Any other byte ends the string unfinished, as ESC does in
		 * libvterm; CAN ends it there too, while the escape under way
		 * is held here.  A marker held was never begun there. */
		if (!holding_marker_)
			out_ += static_cast<char>(can);
		holding_marker_ = false;
		begin_escape();
		in_escape(byte);
		break;
	case state::control:
		in_control(byte, columns);
		break;
	}
}

/* Text with no ESC in it, all of which passes: of the characters printed
 * only the last is kept, which only the bytes from the last printable
 * ASCII character on decide. */
void vterm_guard::pass_text(const char *text, std::size_t size)
{
	out_.append(text, size);
	std::size_t from = size;
	while (from > 0) {
		const auto byte = static_cast<unsigned char>(text[from - 1]);
		if (byte >= 0x20 && byte < del)
			break;
		--from;
	}
	if (from > 0) {
		missing_ = 0;
		last_.assign(1, text[from - 1]);
	}
	for (std::size_t i = from; i < size; ++i) {
		const auto byte = static_cast<unsigned char>(text[i]);
		if (byte < 0x20 || byte == del)
			missing_ = 0; /* an unfinished character is dropped */
		else
			printed(byte);
	}
}

/* The last character printed, followed through UTF-8 as libvterm reads
 * it: a byte that is no part of a character prints U+FFFD. */
void vterm_guard::printed(unsigned char byte)
{
	if (byte < 0x80) {
		missing_ = 0;
		last_.assign(1, static_cast<char>(byte));
	} else if (byte < 0xC0) {
		if (missing_ == 0) {
			last_ = replacement;
			return;
		}
		coming_ += static_cast<char>(byte);
		if (--missing_ == 0)
			last_ = coming_;
	} else if (byte >= 0xC2 && byte <= 0xF4) {
		coming_.assign(1, static_cast<char>(byte));
		missing_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2
		                                           : 1;
	} else {
		missing_ = 0;
		last_ = replacement;
	}
}

void vterm_guard::begin_escape()
{
	state_ = state::escape;
	escape_.assign(1, static_cast<char>(esc));
	escape_spoilt_ = false;
}

/* After ESC: libvterm carries out C0 controls in place, ignores DEL and
 * bytes from 80h, and takes '[' after any intermediate bytes as CSI. */
void vterm_guard::in_escape(unsigned char byte)
{
	if (byte == esc) {
		begin_escape();
	} else if (byte == can || byte == sub) {
		state_ = state::ground;
	} else if (byte < 0x20) {
		out_ += static_cast<char>(byte);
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
		state_ = state::ground;
		if (escape_spoilt_)
			return;
		if (byte == 'P' || byte == ']')
			state_ = state::string; /* DCS, OSC */
		if (byte == 'P' && escape_.size() == 1) {
			marker_ = batkit::sync_marker_start;
			holding_marker_ = true;
			return;
		}
		out_ += escape_;
		out_ += static_cast<char>(byte);
	}
}

/* A DCS or OSC string ends at ST (ESC \), BEL, CAN or SUB, or unfinished
 * at any other escape. */
void vterm_guard::in_string(unsigned char byte)
{
	if (byte == esc) {
		state_ = state::string_escape;
		return;
	}
	out_ += static_cast<char>(byte);
	if (byte == bel || byte == can || byte == sub)
		state_ = state::ground;
}

/* A DCS string that may be a sync marker: held while it is the marker's
 * text and digits; passed on as soon as it is anything else. */
void vterm_guard::in_marker(unsigned char byte)
{
	if (byte == esc) {
		state_ = state::string_escape;
		return;
	}
	if (byte == can || byte == sub) {
		holding_marker_ = false; /* never begun in libvterm */
		state_ = state::ground;
		return;
	}
	marker_ += static_cast<char>(byte);
	if (batkit::sync_marker_so_far(std::string_view(marker_).substr(batkit::sync_marker_start.size())))
		return;
	holding_marker_ = false;
	out_ += marker_;
	if (byte == bel)
		state_ = state::ground;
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
void vterm_guard::in_control(unsigned char byte, unsigned columns)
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
	end_control(byte, columns);
}

void vterm_guard::end_control(unsigned char final, unsigned columns)
{
	state_ = state::ground;
	if (control_spoilt_)
		return;
	if (final == 'b') {
		/* REP: the last character again, as text; libvterm never sees
		 * the sequence.  With a private marker or an intermediate byte
		 * it is nothing that terminals know. */
		if (!leader_.empty() || !intermediate_.empty())
			return;
		unsigned times = count_ > 0 && parameters_[0].value > 0 ? parameters_[0].value : 1;
		times = std::min(times, columns);
		for (unsigned i = 0; i < times && !last_.empty(); ++i)
			out_ += last_;
		return;
	}
	out_ += "\x1b[";
	out_ += leader_;
	const std::size_t kept = std::min(count_, parameter_slots);
	for (std::size_t i = 0; i < kept; ++i) {
		if (i > 0)
			out_ += parameters_[i].separator;
		if (parameters_[i].present)
			out_ += std::to_string(parameters_[i].value);
	}
	out_ += intermediate_;
	out_ += static_cast<char>(final);
}

} // namespace host
