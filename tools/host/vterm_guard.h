/*
 * The guard in front of libvterm: a filter over the command's output that
 * follows just enough of the escape syntax, as libvterm reads it, to keep
 * from libvterm the sequences that it gets wrong (docs/console.md, "The
 * guard"):
 *
 *  - a control sequence (CSI) with more than 16 parameters overruns
 *    libvterm's 16 slots: the parameters after the 16th are dropped;
 *  - REP (CSI n b) spins forever when libvterm has no character of width
 *    one or more to repeat: the guard repeats the last character itself,
 *    as printed text, n times (at most a line's width), and REP never
 *    reaches libvterm;
 *  - a number above 65535 in a sequence counts as 65535.
 *
 * Everything else passes byte for byte.  The state carries from one piece
 * of output to the next, so a sequence cut between two reads is taken
 * whole; a control sequence is held until its last byte, and passed (or
 * not) then.  So is the start of a DCS string that may be a sync marker:
 * libvterm takes a DCS string only when it comes in one piece, and a
 * marker must never be missed, wherever the reads cut it.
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
	/* Takes bytes that libvterm may be given.  The guard hands them on
	 * in pieces cut only where libvterm is between sequences, never
	 * inside a string (a sync marker comes whole). */
	using sink = std::function<void(std::string_view)>;

	/* The parameters libvterm has room for, and the largest number. */
	static constexpr std::size_t parameter_slots = 16;
	static constexpr unsigned largest_number = 65535;

	/* Passes the output on to write; columns is the terminal's width. */
	void filter(std::span<const char> bytes, unsigned columns, const sink &write);

	/* Between sequences: the next byte starts afresh, as in libvterm. */
	bool at_rest() const { return state_ == state::ground; }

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
	struct parameter {
		unsigned value = 0;
		bool present = false;
		char separator = ';'; /* the one before it */
	};

	void take(unsigned char byte, unsigned columns);
	void in_escape(unsigned char byte);
	void in_string(unsigned char byte);
	void in_control(unsigned char byte, unsigned columns);
	void begin_escape();
	void begin_control();
	void end_control(unsigned char final, unsigned columns);
	void printed(unsigned char byte);
	void pass_text(const char *text, std::size_t size);
	void in_marker(unsigned char byte);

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

	/* A DCS string that is a sync marker so far, held whole. */
	std::string marker_;
	bool holding_marker_ = false;

	/* The last character printed, as its bytes (UTF-8), and the one
	 * coming in. */
	std::string last_;
	std::string coming_;
	std::size_t missing_ = 0;
};

} // namespace host

#endif
