// Reading a large screen file with fgets(254) in text mode, against the
// C library's own stream on the same file, and passing over its screens.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "posix/include/batkit/c_library.h"
#include "posix/include/screen_skip.h"
#include "posix/program_start.h"

namespace {

constexpr std::size_t file_size = 64u << 20;

const std::string &sample_file()
{
	static const std::string path = [] {
		char name[] = "/tmp/batkit-bench-text-XXXXXX";
		const int fd = mkstemp(name);
		std::string chunk;
		for (int i = 0; chunk.size() < (1u << 20); ++i)
			chunk += (i % 25 == 24 ? "$$ the next screen, " : "A line of a screen file, ") +
			    std::string("numbered ") + std::to_string(i) + "\r\n";
		for (std::size_t written = 0; written < file_size; written += chunk.size())
			if (write(fd, chunk.data(), chunk.size()) < 0)
				abort();
		close(fd);
		return std::string(name);
	}();
	static const bool removed_at_exit = [] {
		return std::atexit([] { unlink(sample_file().c_str()); }) == 0;
	}();
	(void)removed_at_exit;
	return path;
}

void count_bytes(benchmark::State &state)
{
	state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
	    static_cast<std::int64_t>(file_size));
}

/* The programs' fopen and fgets: the subset over the text-mode reader. */
void text_mode_reader(benchmark::State &state)
{
	const std::string &path = sample_file();
	for (auto _ : state) {
		batkit::libc::FILE *file = batkit::libc::fopen(path.c_str(), "r");
		char line[254];
		std::size_t lines = 0;
		while (batkit::libc::fgets(line, sizeof line, file) != nullptr)
			++lines;
		batkit::libc::fclose(file);
		benchmark::DoNotOptimize(lines);
	}
	count_bytes(state);
}

void c_library_stream(benchmark::State &state)
{
	const std::string &path = sample_file();
	for (auto _ : state) {
		FILE *file = fopen(path.c_str(), "r");
		char line[254];
		std::size_t lines = 0;
		while (fgets(line, sizeof line, file) != nullptr)
			++lines;
		fclose(file);
		benchmark::DoNotOptimize(lines);
	}
	count_bytes(state);
}

/* scrshow's way to the last screen: every separator passed over. */
void pass_over_screens(benchmark::State &state)
{
	const std::string &path = sample_file();
	for (auto _ : state) {
		batkit::libc::FILE *file = batkit::libc::fopen(path.c_str(), "r");
		long passed = 0;
		int n;
		while ((n = skip_separator_lines(file, 32767, 254)) > 0)
			passed += n;
		benchmark::DoNotOptimize(passed);
		batkit::libc::fclose(file);
	}
	count_bytes(state);
}

} // namespace

const char batkit::program_name[] = "posix_bench";

BENCHMARK(text_mode_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(c_library_stream)->Unit(benchmark::kMillisecond);
BENCHMARK(pass_over_screens)->Unit(benchmark::kMillisecond);
