// write_all: whole buffers past short writes and signals, at an offset or
// at the file's position, and a clear false where the descriptor refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "posix/os/write_all.h"
#include "test_support.h"

namespace {

using batkit_test::temp_dir;

std::string pattern(std::size_t size)
{
	std::string bytes(size, '\0');
	for (std::size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<char>(i * 7 % 251);
	return bytes;
}

/* Sends bytes through a pipe whose reader takes small pieces; returns
 * what the reader got. */
std::string through_a_pipe(const std::string &bytes, bool *written)
{
	int ends[2];
	EXPECT_EQ(pipe(ends), 0);
	std::string received;
	std::thread reader([&] {
		char piece[1000];
		ssize_t n;
		while ((n = read(ends[0], piece, sizeof piece)) != 0) {
			if (n < 0 && errno == EINTR)
				continue;
			if (n < 0)
				break;
			received.append(piece, static_cast<std::size_t>(n));
			if (received.size() % 64 == 0)
				std::this_thread::yield();
		}
	});
	*written = batkit::write_all(ends[1], bytes);
	close(ends[1]);
	reader.join();
	close(ends[0]);
	return received;
}

void on_alarm(int)
{
}

/* A signal stops a blocking write to a pipe: with nothing written it
 * fails with EINTR, with some written it comes back short. */
TEST(write_all, short_writes_and_signals_go_on_with_the_rest)
{
	struct sigaction action {
	}, previous{};
	action.sa_handler = on_alarm; /* no SA_RESTART: writes see EINTR */
	ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
	const itimerval every_100us{{0, 100}, {0, 100}};
	const itimerval off{};
	ASSERT_EQ(setitimer(ITIMER_REAL, &every_100us, nullptr), 0);
	const std::string bytes = pattern(8 << 20);
	bool written = false;
	const std::string received = through_a_pipe(bytes, &written);
	setitimer(ITIMER_REAL, &off, nullptr);
	sigaction(SIGALRM, &previous, nullptr);
	EXPECT_TRUE(written);
	EXPECT_EQ(received.size(), bytes.size());
	EXPECT_TRUE(received == bytes);
}

TEST(write_all, at_an_offset_or_at_the_position)
{
	temp_dir dir;
	const std::string path = dir / "file";
	batkit_test::write_file(path, "0123456789");
	const int fd = open(path.c_str(), O_RDWR);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(lseek(fd, 8, SEEK_SET), 8);
	EXPECT_TRUE(batkit::write_all(fd, "ab", 2, 3)); /* the position stays */
	EXPECT_TRUE(batkit::write_all(fd, std::string_view("XYZ")));
	close(fd);
	EXPECT_EQ(batkit_test::read_file(path), "012ab567XYZ");
}

TEST(write_all, a_refusing_descriptor_ends_it_with_false)
{
	const int full = open("/dev/full", O_WRONLY);
	ASSERT_GE(full, 0);
	errno = 0;
	EXPECT_FALSE(batkit::write_all(full, std::string_view("x")));
	EXPECT_EQ(errno, ENOSPC);
	close(full);

	/* A full pipe that never blocks: EAGAIN at once, not a loop. */
	int ends[2];
	ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
	EXPECT_FALSE(batkit::write_all(ends[1], pattern(1 << 20)));
	EXPECT_EQ(errno, EAGAIN);
	close(ends[0]);
	close(ends[1]);

	EXPECT_FALSE(batkit::write_all(-1, std::string_view("x")));
	EXPECT_EQ(errno, EBADF);
}

} // namespace
