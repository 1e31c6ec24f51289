// Reading a large screen file with fgets(254) in text mode, against the
// C library's own stream on the same file, and passing over its screens:
// in plain ASCII, in box-drawing UTF-8 and as one long line, in the C
// locale and in a UTF-8 one (argument 1).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "posix/include/batkit/c_library.h"
#include "posix/include/screen_skip.h"
#include "posix/os/program_start.h"

namespace {

constexpr std::size_t file_size = 64u << 20;

/* A file of file_size bytes of chunk after chunk, removed at exit. */
std::string write_sample(const std::string &chunk)
{
	char name[] = "/tmp/batkit-bench-text-XXXXXX";
	const int fd = mkstemp(name);
	for (std::size_t written = 0; written < file_size; written += chunk.size())
		if (write(fd, chunk.data(), chunk.size()) < 0)
			abort();
	close(fd);
	std::string path(name);
	static std::vector<std::string> made;
	if (made.empty())
		std::atexit([] {
			for (const std::string &p : made)
				unlink(p.c_str());
		});
	made.push_back(path);
	return path;
}

/* Screens of 25 lines, each ending in a separator line, CR LF. */
std::string screens_of(const std::string &line)
{
	std::string chunk;
	for (int i = 0; chunk.size() < (1u << 20); ++i)
		chunk += (i % 25 == 24 ? "$$ the next screen, " : line) + std::string("numbered ") +
		    std::to_string(i) + "\r\n";
	return chunk;
}

const std::string &ascii_file()
{
	static const std::string path = write_sample(screens_of("A line of a screen file, "));
	return path;
}

const std::string &box_file()
{
	static const std::string path = write_sample(
	    screens_of("\u2551 A line \u2554\u2550\u2550\u2550\u2550\u2557 in a frame \u2551 "));
	return path;
}

/* One line of file_size bytes, in a file a screen longer. */
const std::string &long_line_file()
{
	static const std::string path = [] {
		std::string made = write_sample(std::string(1u << 20, 'x'));
		FILE *file = fopen(made.c_str(), "a");
		fputs("\r\n$$\r\nthe last screen\r\n", file);
		fclose(file);
		return made;
	}();
	return path;
}

/* The programs' fopen in the locale the argument names. */
batkit::libc::FILE *open_in_locale(const std::string &path, const benchmark::State &state)
{
	setenv("LC_ALL", state.range(0) != 0 ? "C.UTF-8" : "C", 1);
	batkit::libc::FILE *file = batkit::libc::fopen(path.c_str(), "r");
	unsetenv("LC_ALL");
	return file;
}

void count_bytes(benchmark::State &state)
{
	state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
	    static_cast<std::int64_t>(file_size));
	state.SetLabel(state.range(0) != 0 ? "C.UTF-8" : "C");
}

/* The programs' fopen and fgets: the subset over the text-mode reader. */
void read_lines(benchmark::State &state, const std::string &path)
{
	for (auto _ : state) {
		batkit::libc::FILE *file = open_in_locale(path, state);
		char line[254];
		std::size_t lines = 0;
		while (batkit::libc::fgets(line, sizeof line, file) != nullptr)
			++lines;
		batkit::libc::fclose(file);
		benchmark::DoNotOptimize(lines);
	}
	count_bytes(state);
}

void text_mode_reader(benchmark::State &state)
{
	read_lines(state, ascii_file());
}
void text_mode_reader_box_drawing(benchmark::State &state)
{
	read_lines(state, box_file());
}

void c_library_stream(benchmark::State &state)
{
	const std::string &path = ascii_file();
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
void pass_over(benchmark::State &state, const std::string &path)
{
	for (auto _ : state) {
		batkit::libc::FILE *file = open_in_locale(path, state);
		long passed = 0;
		int n;
		while ((n = skip_separator_lines(file, 32767, 254)) > 0)
			passed += n;
		benchmark::DoNotOptimize(passed);
		batkit::libc::fclose(file);
	}
	count_bytes(state);
}

void pass_over_screens(benchmark::State &state)
{
	pass_over(state, ascii_file());
}
void pass_over_box_drawing(benchmark::State &state)
{
	pass_over(state, box_file());
}
void pass_over_one_long_line(benchmark::State &state)
{
	pass_over(state, long_line_file());
}

} // namespace

const char batkit::program_name[] = "posix_bench";

BENCHMARK(text_mode_reader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(text_mode_reader_box_drawing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(c_library_stream)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(pass_over_screens)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pass_over_box_drawing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pass_over_one_long_line)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
