// The sync marker as the run writes it and the host reads it: whole in the
// output, as a DCS string's text, and as the start of one still coming.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "posix/os/sync_marker.h"

namespace {

const std::string forty(40, '7');

/* What the host's loop answers at once: output that begins with a whole
 * marker, and only then. */
TEST(sync_marker, whole_markers_at_the_start_of_the_output)
{
	struct row {
		std::string bytes;
		std::size_t length; /* 0: no marker */
		std::string number;
	};
	const std::vector<row> rows = {
		{ "\x1bPbatkit-sync;123\x1b\\", 19, "123" },
		{ "\x1bPbatkit-sync;123\x1b\\rest", 19, "123" },
		{ "\x1bPbatkit-sync;0\x1b\\\x1bPbatkit-sync;1\x1b\\", 17, "0" },
		{ "\x1bPbatkit-sync;" + forty + "\x1b\\", 56, forty },
		{ "\x1bPbatkit-sync;" + forty + "7\x1b\\", 0, "" },
		{ "\x1bPbatkit-sync;\x1b\\", 0, "" },
		{ "\x1bPbatkit-sync;12x\x1b\\", 0, "" },
		{ "\x1bPbatkit-sync;12\x07", 0, "" },
		{ "\x1bPbatkit-sync;12\x1b", 0, "" },
		{ "\x1bPbatkit-sync;12", 0, "" },
		{ "\x1bPbatkit-sync12\x1b\\", 0, "" },
		{ "\x1bPBATKIT-SYNC;12\x1b\\", 0, "" },
		{ "x\x1bPbatkit-sync;12\x1b\\", 0, "" },
		{ "\x1b[batkit-sync;12\x1b\\", 0, "" },
		{ "", 0, "" },
	};
	for (const row &r : rows) {
		std::string_view number = "unset";
		EXPECT_EQ(batkit::sync_marker_at(r.bytes, number), r.length) << r.bytes;
		if (r.length != 0) {
			EXPECT_EQ(number, r.number) << r.bytes;
		}
	}
}

/* libvterm hands the host a DCS string's text: a marker's is the prefix
 * and 1 to 40 digits, nothing more. */
TEST(sync_marker, the_number_of_a_dcs_string)
{
	EXPECT_EQ(batkit::sync_marker_number("batkit-sync;42"), "42");
	EXPECT_EQ(batkit::sync_marker_number("batkit-sync;" + forty), forty);
	const std::vector<std::string> none = { "batkit-sync;", "batkit-sync;4x", "batkit-sync;x4",
		"batkit-sync;-4", "batkit-sync;4 ", "batkit-sync", "q#0;1;2", "", "batkit-sync;" + forty + "7" };
	for (const std::string &text : none)
		EXPECT_EQ(batkit::sync_marker_number(text), "") << text;
}

/* The guard holds a DCS string while it may still become a marker, and
 * lets it go at the first byte that says it is none. */
TEST(sync_marker, a_dcs_string_that_may_still_be_one)
{
	const std::string marker = "batkit-sync;" + forty;
	for (std::size_t size = 0; size <= marker.size(); ++size)
		EXPECT_TRUE(batkit::sync_marker_so_far(marker.substr(0, size))) << size;
	const std::vector<std::string> others = { "c", "batkit-syn;", "batkit-sync;1x", "batkit-sync;x",
		"batkit-sync;" + forty + "7", "Batkit" };
	for (const std::string &text : others)
		EXPECT_FALSE(batkit::sync_marker_so_far(text)) << text;
}

/* What the run writes is what the host reads back. */
TEST(sync_marker, the_run_and_the_host_agree)
{
	const std::vector<std::string> numbers = { "1", "4242", "1234567890123456789012345", forty };
	for (const std::string &number : numbers) {
		const std::string marker = batkit::sync_marker(number);
		std::string_view read;
		EXPECT_EQ(batkit::sync_marker_at(marker, read), marker.size()) << number;
		EXPECT_EQ(read, number);
		EXPECT_EQ(batkit::sync_answer(number), number + "\n");
	}
}

} // namespace
