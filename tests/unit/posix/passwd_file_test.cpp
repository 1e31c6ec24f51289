// The home directory read from a password file, without the name service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "posix/os/passwd_file.h"
#include "test_support.h"

namespace {

// Every row looks up one uid in a small file and gives the home expected. An empty string stands
// for no usable home, whether the uid is absent, its home is empty or its home is a relative path.
TEST(passwd_file, home_directory_of_the_first_entry_for_the_uid)
{
	struct row {
		const char *name;
		const char *text;
		uid_t uid;
		const char *home;
	};
	// Order and near misses matter here: uid 10 must pass over the entry for 100 and reach /ten,
	// and a gid of 10 must not match at all.
	const row rows[] = {
	    {"plain entry", "root:x:0:0:root:/root:/bin/sh\nann:x:1000:1000:Ann:/home/ann:/bin/sh\n",
	        1000, "/home/ann"},
	    {"no newline at the end", "ann:x:1000:1000::/home/ann:/bin/sh", 1000, "/home/ann"},
	    {"first entry wins", "a:x:7:7::/one:/bin/sh\nb:x:7:7::/two:/bin/sh\n", 7, "/one"},
	    {"uid is compared whole", "a:x:100:1::/hundred:\nb:x:10:1::/ten:\n", 10, "/ten"},
	    {"the gid is not the uid", "a:x:5:10::/five:\n", 10, ""},
	    {"no such uid", "root:x:0:0:root:/root:/bin/sh\n", 1000, ""},
	    {"relative home is none", "ann:x:1000:1000::home/ann:/bin/sh\n", 1000, ""},
	    {"empty home is none", "ann:x:1000:1000:::/bin/sh\n", 1000, ""},
	    {"short and odd lines are passed over",
	        "ann:x\n\n+::::::\n#comment\nann:x:1000:1000::/home/ann:\n", 1000, "/home/ann"},
	    {"home as the last field", "ann:x:1000:1000::/home/ann\n", 1000, "/home/ann"},
	    {"empty file", "", 0, ""},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		// A fresh directory for each row, so no row can read the file of an earlier one.
		batkit_test::temp_dir dir;
		const std::string path = dir / "passwd";
		batkit_test::write_file(path, r.text);
		EXPECT_EQ(batkit::passwd_home_directory(r.uid, path.c_str()), r.home);
	}
	// A file that cannot be opened gives the same answer as an empty one.
	batkit_test::temp_dir dir;
	EXPECT_EQ(batkit::passwd_home_directory(0, (dir / "missing").c_str()), "");
}

} // namespace
