// One program's command line (and, for scrshow, its screen file) from the
// fuzzer, run in-process on a screen image in memory with the console as
// standard output.  Built once for each program, FUZZ_PROGRAM naming it.
// Properties: no byte past the image is written; the header's format,
// mode, geometry and active page never change; the exit code is one the
// program has; scrfind and envtest change nothing when they answer;
// scrcolor fills the screen and homes the cursor; scrshow, given a plain
// screen file, changes only cells of its window.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "posix/os/program_start.h"
#include "posix/os/session.h"
#include "program_entry.h"

namespace batkit {
extern const char program_name[];
const char program_name[] = FUZZ_PROGRAM;
} // namespace batkit

#ifdef FUZZ_SCRSHOW
void fuzz_scrshow_window(short *top, short *left, short *bottom, short *right);
#endif

namespace {

const std::string program = FUZZ_PROGRAM;

std::vector<std::string> keywords()
{
	if (program == "scrshow")
		return {"SCREEN", "FROM", "TO", "BORDER", "SINGLE", "DOUBLE", "COLOR",
		    "NOCLEAR", "COLORS", "BLINK", "BRIGHT", "EDGE"};
	if (program == "scrfind")
		return {"LINE"};
	if (program == "scrcolor")
		return {"BCOLOR", "COLORS", "BLINK", "BRIGHT"};
	return {"DEFINED", "EQUALS", "CASE"};
}

/* A word of the command line: mostly keywords (in any case) and numbers,
 * so that the runs reach past the first word. */
std::string word(FuzzedDataProvider &in)
{
	static const std::vector<std::string> table = keywords();
	switch (in.ConsumeIntegralInRange(0, 4)) {
	case 0:
	case 1: {
		std::string w = table[in.ConsumeIntegralInRange<std::size_t>(0, table.size() - 1)];
		const auto lower = in.ConsumeIntegral<std::uint8_t>();
		for (std::size_t i = 0; i < w.size() && i < 8; ++i)
			if ((lower >> i) & 1)
				w[i] = static_cast<char>(w[i] - 'A' + 'a');
		return w;
	}
	case 2:
		return std::to_string(in.ConsumeIntegralInRange(0, 100));
	case 3:
		return std::string(in.ConsumeIntegralInRange<std::size_t>(0, 2), '0') +
		    std::to_string(in.ConsumeIntegralInRange(0, 70000));
	default:
		return in.ConsumeRandomLengthString(12);
	}
}

bool allowed_exit(int status)
{
	if (program == "scrshow" || program == "scrcolor")
		return status == 0 || status == 2 || status == 9;
	return status == 0 || status == 1 || status == 2 || status == 9;
}

#ifdef FUZZ_SCRSHOW
bool plain_text(const std::string &text)
{
	for (const char c : text)
		if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
			return false;
	return true;
}

void check_scrshow(const std::vector<unsigned char> &before, batkit::image_bytes after,
    int status, const std::string &file)
{
	short top, left, bottom, right;
	fuzz_scrshow_window(&top, &left, &bottom, &right);
	/* A line that reaches the last column of the last row scrolls the
	 * screen, as DOS does; a control character moves the cursor. */
	const batkit::image_reader reader(after);
	if (status != 0 || !plain_text(file) || (bottom == 25 && right == 80) || reader.columns() != 80)
		return;
	for (std::size_t i = batkit::field::memory; i < batkit::image_size; i += 2) {
		if (before[i] == after[i] && before[i + 1] == after[i + 1])
			continue;
		const std::size_t address = i - batkit::field::memory;
		const std::size_t row = address / (2u * reader.columns());
		const std::size_t column = address / 2 % reader.columns();
		fuzz::require(address < reader.page_size() && row + 1 >= std::size_t(top) &&
		        row + 1 <= std::size_t(bottom) && column + 1 >= std::size_t(left) &&
		        column + 1 <= std::size_t(right),
		    "scrshow changed a cell outside its window");
	}
	fuzz::require(std::memcmp(before.data() + batkit::field::cursors + 2,
	                  after.data() + batkit::field::cursors + 2, 14) == 0,
	    "scrshow moved the cursor of another page");
}
#endif

void check_scrcolor(batkit::image_bytes after, int status)
{
	if (status != 0)
		return;
	const batkit::image_reader reader(after);
	fuzz::require(reader.cursor(0) == batkit::cursor_position{0, 0}, "scrcolor left the cursor away from home");
	const batkit::cell first = reader.read(reader.cell_address(reader.active_page(), {0, 0}));
	const unsigned columns = std::min<unsigned>(reader.columns(), 80);
	for (unsigned row = 0; row < std::min<unsigned>(reader.rows(), 25); ++row)
		for (unsigned column = 0; column < columns; ++column) {
			const batkit::cell value = reader.read(reader.cell_address(reader.active_page(),
			    {static_cast<unsigned char>(row), static_cast<unsigned char>(column)}));
			fuzz::require(value == batkit::cell{0x20, first.attribute}, "scrcolor left a cell unfilled");
		}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	/* The run's start, once: standard output is the console. */
	setenv("PCSCREEN_CONSOLE", "1", 1);
	unsetenv("PCSCREEN_HOST");
	char *no_environment[] = {nullptr};
	batkit::start_run(0, nullptr, no_environment);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static const std::string file_path = fuzz::scratch_path("screen.txt");
	FuzzedDataProvider in(data, size);

	/* The screen: a text mode of the programs' table, every cell its own,
	 * the cursor anywhere on page 0. */
	fuzz::guarded_image image(fuzz::patterned_image(in.PickValueInArray<unsigned char>({3, 1, 7, 0, 2, 4})));
	image.bytes()[batkit::field::cursors] = in.ConsumeIntegralInRange<unsigned char>(0, 79);
	image.bytes()[batkit::field::cursors + 1] = in.ConsumeIntegralInRange<unsigned char>(0, 24);

	std::vector<std::string> words{program};
	if (program != "scrcolor") {
		if (program == "scrshow" && in.ConsumeIntegralInRange(0, 7) != 0)
			words.push_back(file_path);
		else
			words.push_back(in.ConsumeRandomLengthString(20));
	}
	const int count = in.ConsumeIntegralInRange(0, 12);
	for (int i = 0; i < count; ++i)
		words.push_back(word(in));
	std::vector<std::string> environment;
	if (program == "envtest")
		for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i)
			environment.push_back(in.ConsumeRandomLengthString(16));
	const std::string file = in.ConsumeRemainingBytesAsString();
	if (program == "scrshow")
		fuzz::write_file(file_path, file);

	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	std::vector<char *> envp;
	for (std::string &e : environment)
		envp.push_back(e.data());
	envp.push_back(nullptr);

	const std::vector<unsigned char> before(image.bytes().begin(), image.bytes().end());
	batkit::session_attach(image.bytes());
	const int status = fuzz_program_run(static_cast<int>(words.size()), argv.data(), envp.data());
	batkit::session_detach();

	const batkit::image_bytes after = image.bytes();
	fuzz::require(image.guard_intact(), "a byte past the image was written");
	fuzz::require(std::memcmp(before.data(), after.data(), batkit::field::flags) == 0,
	    "the header's format, mode, geometry or active page changed");
	fuzz::require(allowed_exit(status), "an exit code the program does not have");
	const bool unchanged = std::memcmp(before.data(), after.data(), batkit::image_size) == 0;
	if ((program == "scrfind" && (status == 0 || status == 1)) ||
	    (program == "envtest" && status != 9))
		fuzz::require(unchanged, "an answer changed the screen");
#ifdef FUZZ_SCRSHOW
	check_scrshow(before, after, status, file);
#endif
	if (program == "scrcolor")
		check_scrcolor(after, status);
	return 0;
}
