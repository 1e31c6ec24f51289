// The cost of reading a whole 80 x 25 screen through the BIOS seam, the
// way scrfind does: for each cell a 02h set cursor and an 08h read.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <string>

#include "bios.h"
#include "posix/os/session.h"
#include "posix/pc/screen_image.h"

namespace {

void read_whole_screen(benchmark::State &state)
{
	unsigned sum = 0;
	for (auto _ : state) {
		for (unsigned char row = 0; row < 25; ++row) {
			for (unsigned char column = 0; column < 80; ++column) {
				bios_regs regs{};
				regs.ah = 0x02;
				regs.dh = row;
				regs.dl = column;
				bios_video_call(&regs);
				regs.ah = 0x08;
				regs.bh = 0;
				bios_video_call(&regs);
				sum += regs.al;
			}
		}
		benchmark::DoNotOptimize(sum);
	}
	state.counters["calls"] = benchmark::Counter(4000.0 * static_cast<double>(state.iterations()),
	    benchmark::Counter::kIsRate);
}

void image_in_memory(benchmark::State &state)
{
	static std::array<unsigned char, batkit::image_size> image;
	batkit::make_blank_image(image, 3, 0x07);
	batkit::session_attach(image);
	read_whole_screen(state);
	batkit::session_detach();
}

void image_file_mapped(benchmark::State &state)
{
	char dir[] = "/tmp/batkit-bench-XXXXXX";
	if (mkdtemp(dir) == nullptr) {
		state.SkipWithError("no scratch directory");
		return;
	}
	const std::string path = std::string(dir) + "/screen";
	setenv("PCSCREEN", path.c_str(), 1);
	batkit::session_detach(); /* the first call opens (makes) the file */
	read_whole_screen(state);
	unlink(path.c_str());
	rmdir(dir);
}

} // namespace

BENCHMARK(image_in_memory)->Unit(benchmark::kMicrosecond);
BENCHMARK(image_file_mapped)->Unit(benchmark::kMicrosecond);
