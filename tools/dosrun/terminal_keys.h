/*
 * pcscreen dos, live: what the terminal sends for each key, as the words
 * the BIOS keeps in its keyboard buffer (dos_keys.h) -- the characters
 * (UTF-8 in a UTF-8 locale, as code page 437), the control keys, and the
 * escape sequences that xterm, its kin and the Linux console send for the
 * cursor keys, the editing keys and F1 to F12, with Shift, Ctrl and Alt
 * where the terminal says so; ESC before a key is Alt with it.  Ctrl-]
 * is no key for DOS: it leaves the run.
 *
 * The bytes come as the terminal's reads give them; a sequence cut
 * between two reads waits for its rest, and an ESC that nothing follows
 * is the Esc key once flush() says that no more is coming.
 */
#ifndef BATKIT_TOOLS_DOSRUN_TERMINAL_KEYS_H
#define BATKIT_TOOLS_DOSRUN_TERMINAL_KEYS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dosrun {

/* The key that leaves a live run, as the help and the note name it. */
inline constexpr unsigned char leave_byte = 0x1D;
inline constexpr std::string_view leave_key_name = "Ctrl-]";

/* How long an ESC waits for the rest of a sequence before it is Esc. */
inline constexpr int escape_wait_ms = 30;

struct terminal_key {
	std::uint16_t word = 0; /* the BIOS's word; 0 with leave */
	bool leave = false;
	bool operator==(const terminal_key &) const = default;
};

class key_decoder {
public:
	/* utf8: the terminal sends UTF-8 (the locale's character set). */
	explicit key_decoder(bool utf8)
	    : utf8_(utf8) {}

	/* The keys that bytes complete (with what came before). */
	std::vector<terminal_key> feed(std::string_view bytes);
	/* Bytes wait for the rest of a sequence. */
	bool waiting() const { return !held_.empty(); }
	/* No more is coming for what waits: a lone ESC is Esc, ESC before
	 * the start of a sequence is Alt with its key, the rest is
	 * dropped. */
	std::vector<terminal_key> flush();

private:
	/* How many bytes of held_ the key at its start takes (0: it needs
	 * more), the key in key (word 0: none, the bytes are dropped). */
	std::size_t take(bool at_end, terminal_key &key) const;

	bool utf8_;
	std::string held_;
};

} // namespace dosrun

#endif
