/*
 * The guard in front of libvterm: a filter over the command's output that
 * follows the escape syntax as libvterm reads it, so as to keep from
 * libvterm what it gets wrong and hand it what a terminal does in its
 * place (docs/console.md, "The guard", has each rule and why):
 *
 *  - text reaches libvterm only as whole UTF-8 characters from U+00A0 on:
 *    a C1 character, a broken or cut character becomes U+FFFD, a
 *    character cut between two reads waits for its rest, and combining
 *    marks are dropped;
 *  - DECRC (ESC 8) is followed by a sequence that holds the cursor to the
 *    page, and the character sets that DECSC saved come back with it;
 *  - a status request (DECRQSS) that libvterm would answer wrongly is
 *    answered here, and any other DCS string than a status request or a
 *    sync marker, which libvterm does nothing with, is dropped;
 *  - a scroll region of less than two lines is ignored, modes set or reset
 *    together are set one by one, mode 47 is 1047, DECCOLM clears the
 *    page, S8C1T is dropped, SGR 8 and 28 (concealed) come as the fonts 1
 *    and 0, which the host draws concealed, and fonts of their own are
 *    dropped;
 *  - a control sequence (CSI) with more than 16 parameters keeps the
 *    first 16; a number above 65535 counts as 65535;
 *  - REP (CSI n b) repeats the character printed right before it as text,
 *    at most a line's width, and never reaches libvterm.
 *
 * A run of printable ASCII may skip libvterm's text path: when the state
 * it depends on that libvterm does not show (insert mode, origin mode,
 * the set in GL, a single shift, DECSCA's protection) is the plain one,
 * the run is offered to a drawer, which writes as many of its first
 * characters into the cells as it can be sure of, and libvterm is moved
 * over them (CUF) and takes the rest itself.
 *
 * Everything else passes byte for byte.  The state carries from one piece
 * of output to the next, so a sequence cut between two reads is taken
 * whole; an escape or control sequence is held until its last byte, and
 * passed (or not) then.  So is the start of a DCS string that may be a
 * sync marker or a status request: libvterm takes a DCS string only when
 * it comes in one piece, and a marker must never be missed, wherever the
 * reads cut it.
 */
#ifndef BATKIT_TOOLS_HOST_VTERM_GUARD_H
#define BATKIT_TOOLS_HOST_VTERM_GUARD_H

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace host {

class vterm_guard {
public:
	/* Takes bytes: those libvterm may be given, handed on in pieces cut
	 * only where libvterm is between sequences, never inside a string
	 * (a sync marker comes whole); or what the guard answers the
	 * program itself. */
	using sink = std::function<void(std::string_view)>;
	/* Draws the first characters of a run of printable ASCII (the run
	 * cut before its last character) where libvterm would put them,
	 * with everything before it already written; answers how many it
	 * drew, and libvterm's cursor then steps over them.  None: the
	 * cursor is at the line's end, past which a few characters take
	 * libvterm; leave_to_libvterm: the rest of the run must reach
	 * libvterm in one piece. */
	using drawer = std::function<std::size_t(std::string_view)>;
	static constexpr std::size_t leave_to_libvterm = ~std::size_t{0};
	/* Runs shorter than this are not offered: stepping over costs
	 * libvterm about as much. */
	static constexpr std::size_t shortest_drawn = 4;

	/* The parameters libvterm has room for, and the largest number. */
	static constexpr std::size_t parameter_slots = 16;
	static constexpr unsigned largest_number = 65535;

	/* The terminal's size, as libvterm has it. */
	struct page_size {
		unsigned rows = 25;
		unsigned columns = 80;
	};

	/* Passes the output on to write.  answer (which may be empty) gets
	 * the guard's own answers to the program, each once what came
	 * before it has gone to write, so that they come in order with
	 * libvterm's. */
	void filter(std::span<const char> bytes, page_size size, const sink &write,
	    const sink &answer = {}, const drawer &draw = {});

	/* The state that plain text depends on and libvterm does not show
	 * is the plain one: insert and origin mode off, ASCII in GL, no
	 * single shift pending, no protection in the pen. */
	bool plain_text() const
	{
		return !insert_ && !origin_ && !single_shift_ && !protected_pen_ &&
		    sets_.designated[sets_.shifted] == 'B';
	}

	/* Between sequences, no character under way: the next byte starts
	 * afresh, as in libvterm. */
	bool at_rest() const { return state_ == state::ground && missing_ == 0; }

	/* What to give libvterm before anything that does not come through
	 * the guard (a resize's margins, the cursor a program left): CAN
	 * when libvterm is inside a string that the guard has passed on,
	 * whose rest the guard then drops; else nothing.  Anything else
	 * under way is still in the guard. */
	std::string_view interrupt();

private:
	enum class state {
		ground,
		escape,        /* after ESC, and any intermediate bytes */
		string_escape, /* an ESC inside a string: ST or the string's end */
		control,       /* a control sequence: ESC [ ... */
		string         /* a DCS or OSC string */
	};
	enum class part {
		leader, /* the private marker bytes (< = > ?) */
		parameters,
		intermediate /* the bytes from 20h to 2Fh before the last */
	};
	/* What becomes of the string under way. */
	enum class string_kind {
		passed,  /* libvterm has it */
		held,    /* a DCS string that may be a sync marker or a status request */
		dropped, /* nothing more of it goes to libvterm but its controls */
	};
	struct parameter {
		unsigned value = 0;
		bool present = false;
		char separator = ';'; /* the one before it */
	};
	/* The character sets designated (G0 to G3: '0', 'A' or 'B', the
	 * ones libvterm knows) and the one shifted in (GL). */
	struct character_sets {
		std::array<char, 4> designated{'B', 'B', 'B', 'B'};
		unsigned char shifted = 0;
		bool operator==(const character_sets &) const = default;
	};

	void take(unsigned char byte);
	void in_escape(unsigned char byte);
	void end_escape(unsigned char final);
	void in_string(unsigned char byte);
	void end_string(std::string_view terminator);
	void in_held(unsigned char byte);
	void end_held(std::string_view terminator);
	void in_control(unsigned char byte);
	void begin_escape();
	void begin_control();
	void end_control(unsigned char final);
	void put_control(std::string_view introducer, unsigned value, unsigned char final);
	void put_parameters(std::size_t from, std::size_t to, bool first);
	void put_rendition();
	void put_scroll_region();
	void put_modes(unsigned char final);
	void restore_character_sets();
	void pass_text(const char *text, std::size_t size);
	void pass_printable(const char *text, std::size_t size);
	void put_mode(unsigned mode, bool dec, unsigned char final);
	void text_byte(unsigned char byte);
	void whole_character();
	void cut_character();
	void replace_character();
	void control(unsigned char byte);
	void answer(std::string_view bytes);

	page_size size_{};
	const sink *write_ = nullptr;
	const sink *answer_ = nullptr;
	const drawer *draw_ = nullptr;

	state state_ = state::ground;
	std::string out_;

	/* The escape under way: ESC and its intermediate bytes. */
	std::string escape_;
	bool escape_spoilt_ = false;

	/* The control sequence under way. */
	part part_ = part::leader;
	std::string leader_;
	std::array<parameter, parameter_slots> parameters_{};
	std::size_t count_ = 0;
	std::string intermediate_;
	bool control_spoilt_ = false;

	/* The string under way, and a held one's introducer and text. */
	string_kind string_ = string_kind::passed;
	std::string held_;
	std::size_t held_text_ = 0; /* where the text starts in held_ */
	bool request_too_long_ = false;

	/* The last character printed, as its bytes (UTF-8), and the one
	 * printed right before the sequence under way (what REP repeats);
	 * both are forgotten at every control and sequence. */
	std::string last_;
	std::string before_sequence_;
	/* The UTF-8 character coming in: its bytes so far, how many more it
	 * needs, its code point so far. */
	std::string coming_;
	std::size_t missing_ = 0;
	char32_t code_ = 0;

	character_sets sets_{};
	character_sets saved_sets_{};
	/* As libvterm has them: IRM, DECOM, DECSCA.  A single shift (SS2,
	 * SS3) is taken as pending until printable ASCII has reached
	 * libvterm: the first character after it, which a wider one may
	 * only be after libvterm has dropped its bytes. */
	bool insert_ = false;
	bool origin_ = false;
	bool protected_pen_ = false;
	bool single_shift_ = false;
};

} // namespace host

#endif
