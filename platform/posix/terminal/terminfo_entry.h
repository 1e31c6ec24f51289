/*
 * A compiled terminfo entry (the format of term(5)) read straight from
 * the terminfo database, for the few capabilities the terminal view uses:
 * cheaper than libtinfo's setupterm, which builds the whole entry and its
 * extensions.  Only the plain case is read here -- no TERMINFO,
 * TERMINFO_DIRS or TERMCAP, an entry in $HOME/.terminfo or the system's
 * directories -- and anything else (such a variable set, no such entry, a
 * file that is not an entry) is left to libtinfo.
 */
#ifndef BATKIT_POSIX_TERMINFO_ENTRY_H
#define BATKIT_POSIX_TERMINFO_ENTRY_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace batkit {

class terminfo_entry {
public:
	/* The entry in file, the bytes of a compiled entry, which it keeps;
	 * nothing when they are none. */
	static std::optional<terminfo_entry> parse(std::vector<unsigned char> file);

	/* By their places in terminfo's standard order (boolean, numeric and
	 * string capabilities each counted from 0): a flag that is not set,
	 * a number or string that is absent or cancelled, is false, -1 or
	 * empty. */
	bool flag(std::size_t index) const;
	int number(std::size_t index) const;
	std::string text(std::size_t index) const;
	/* An extended flag (one the entry names, such as XT) that is set. */
	bool extended_flag(std::string_view name) const;

private:
	bool read_extended_flags(std::span<const unsigned char> file, std::size_t at,
	    std::size_t number_size);

	std::vector<unsigned char> flags_;
	std::vector<int> numbers_;
	/* The file, whose standard strings are checked to end in their
	 * table: the count of them and where their offsets and the table
	 * start. */
	std::vector<unsigned char> file_;
	std::size_t strings_at_ = 0;
	std::size_t strings_ = 0;
	std::size_t table_at_ = 0;
	std::vector<std::string> extended_flags_;
};

/* The entry of the terminal named term from the terminfo directories
 * libtinfo searches when no variable names others: home/.terminfo (home
 * may be null), /etc/terminfo, /lib/terminfo and /usr/share/terminfo, the
 * first that has a file for it.  Nothing when it is not found there, or
 * the file is no entry: libtinfo is then asked. */
std::optional<terminfo_entry> read_terminfo_entry(const char *term, const char *home);

} // namespace batkit

#endif
