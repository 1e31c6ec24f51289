// pcscreen dos: the screen of a DOSBox that does not end by itself, read
// through HOSTLINK's block in DOSBox's memory.
#include "dosbox_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "posix/os/descriptor.h"
#include "protocol/hostlink.h"
#include "protocol/screen_image_header.h"

namespace dosrun {

namespace {

/* The PC's memory below the video memory, which the block and the copy
 * lie in: DOSBox keeps it in one piece of its own memory. */
constexpr std::uint64_t conventional_memory = 0xA0000;
/* The PC's first megabyte, the part of its memory a real-mode program
 * addresses. */
constexpr std::uint64_t pc_memory = 0x100000;
constexpr std::uint64_t video_memory = 0x8000;
// A scan reads at most this much at a time, so a large region does not need a buffer of its own
// size.
constexpr std::size_t chunk_size = 1 << 20;

/* DOSBox's writable memory that is no file, in pieces that can hold the
 * video memory at least: where the PC's memory is. */
std::vector<memory_region> candidate_regions(pid_t pid)
{
	// The regions are those mapped at the moment of the call; memory that DOSBox maps later is not
	// in the list.
	std::vector<memory_region> out;
	std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
	std::string line;
	while (std::getline(maps, line)) {
		unsigned long long start = 0;
		unsigned long long end = 0;
		char perms[5] = {};
		unsigned long long offset = 0;
		char device[16] = {};
		unsigned long long inode = 0;
		int consumed = 0;
		// %n is not counted in the result, so six is a full match. The blank before it skips the
		// padding, which leaves consumed at the name, or at the end of the line for a mapping
		// without one.
		if (std::sscanf(line.c_str(), "%llx-%llx %4s %llx %15s %llu %n", &start,
		        &end, perms, &offset, device, &inode, &consumed) < 6)
			continue;
		const std::string name = line.substr(static_cast<std::size_t>(consumed));
		if (perms[0] != 'r' || perms[1] != 'w' || inode != 0 ||
		    !(name.empty() || name == "[heap]") || end - start < video_memory)
			continue;
		out.push_back({start, end});
	}
	return out;
}

// The PC stores words low byte first: the bytes 34 12 (hex) give 0x1234.
unsigned word_at(const unsigned char *bytes)
{
	return bytes[0] | static_cast<unsigned>(bytes[1]) << 8;
}

/* Each place of mark in the regions, in order, until found takes one:
 * the first it takes. */
template <typename take_place>
std::optional<std::uint64_t> scan_for(const process_memory &memory, const link_mark &mark,
    take_place found)
{
	// Room for a full chunk behind the up to 15 bytes carried over from the chunk before.
	std::vector<unsigned char> buffer(chunk_size + mark.size());
	for (const memory_region &where : memory.regions()) {
		// Starts at zero for each region, so bytes of two regions are never joined into a false
		// mark.
		std::size_t kept = 0;
		for (std::uint64_t at = where.start; at < where.end;) {
			const std::size_t want =
			    static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, where.end - at));
			const std::size_t got = memory.read(at, buffer.data() + kept, want);
			const std::size_t filled = kept + got;
			const unsigned char *begin = buffer.data();
			const unsigned char *end = begin + filled;
			// After a refused place the search goes on one byte further, not a whole mark further,
			// so an overlapping match is still seen.
			for (const unsigned char *hit = begin;
			     (hit = std::search(hit, end, mark.begin(), mark.end())) != end; ++hit) {
				// The buffer starts kept bytes before at. With 15 bytes kept, a hit at index 5
				// lies 10 bytes before at.
				const std::uint64_t address = at - kept + static_cast<std::uint64_t>(hit - begin);
				if (found(where, address))
					return address;
			}
			// A short read gives up the rest of this region only; the scan goes on with the next
			// one.
			if (got < want)
				break;
			/* The last bytes again, for a mark across two chunks. */
			kept = std::min(filled, mark.size() - 1);
			// One byte less than a mark is kept, so a mark already offered to found cannot turn up
			// again. The two ranges can overlap after a small read, hence memmove.
			std::memmove(buffer.data(), end - kept, kept);
			at += got;
		}
	}
	return std::nullopt;
}

/* The block at at, when its segment and offset put the PC's memory
 * inside the region where. */
std::optional<found_block> check_block(const process_memory &memory,
    const memory_region &where, std::uint64_t at)
{
	unsigned char fields[HOSTLINK_BLOCK_SIZE - HOSTLINK_MARK_SIZE];
	if (memory.read(at + HOSTLINK_MARK_SIZE, fields, sizeof fields) != sizeof fields)
		return std::nullopt;
	// The HOSTLINK_AT_ offsets count from the block's start, but fields starts after the mark.
	// Segment 0x1234 and offset 0x0100 give 0x12340 + 0x100 = 0x12440, the block's address in the
	// PC; at less that is where the PC's memory starts.
	const std::uint64_t linear =
	    word_at(fields + HOSTLINK_AT_SEGMENT - HOSTLINK_MARK_SIZE) * 16ull +
	    word_at(fields + HOSTLINK_AT_OFFSET - HOSTLINK_MARK_SIZE);
	// The first test must come first: the addresses are unsigned, and at - linear would wrap round
	// to a huge value.
	if (linear > at || at - linear < where.start ||
	    at - linear + conventional_memory > where.end)
		return std::nullopt;
	found_block out;
	out.block = at;
	out.base = at - linear;
	const unsigned copy = word_at(fields + HOSTLINK_AT_COPY - HOSTLINK_MARK_SIZE);
	// The copy is given as a segment. If it is zero, or the copy would reach past conventional
	// memory, out.copy stays 0 and the block still counts as found.
	if (copy != 0 && copy * 16ull + HOSTLINK_COPY_SIZE <= conventional_memory)
		out.copy = out.base + copy * 16ull;
	return out;
}

} // namespace

process_memory::process_memory(pid_t pid)
    : fd_(open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDWR | O_CLOEXEC)),
      regions_(candidate_regions(pid)) {}

std::size_t process_memory::read(std::uint64_t address, unsigned char *out, std::size_t size) const
{
	// pread may return less than asked, so the loop goes on until size is reached or a read fails.
	// Callers compare the count with what they wanted.
	std::size_t done = 0;
	while (done < size) {
		const ssize_t got = pread(fd_.get(), out + done, size - done,
		    static_cast<off_t>(address + done));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		done += static_cast<std::size_t>(got);
	}
	return done;
}

bool process_memory::write(std::uint64_t address, std::span<const unsigned char> bytes) const
{
	// A partial write counts as a failure and is not continued.
	return pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(address)) ==
	    static_cast<ssize_t>(bytes.size());
}

std::optional<found_block> find_block(const process_memory &memory, const link_mark &mark)
{
	std::optional<found_block> block;
	scan_for(memory, mark, [&](const memory_region &where, std::uint64_t at) {
		// Each refusal sets block back to empty, so after the scan it holds the accepted block or
		// nothing.
		block = check_block(memory, where, at);
		return block.has_value();
	});
	return block;
}

std::optional<std::uint64_t> find_mark_outside(const process_memory &memory,
    const link_mark &mark, std::uint64_t base, std::size_t before, std::size_t after)
{
	return scan_for(memory, mark, [&](const memory_region &where, std::uint64_t at) {
		const bool in_pc = at >= base && at < base + pc_memory;
		// With before 32 and after 64, the mark must start at least 32 bytes into its region and
		// have at least 16 + 64 = 80 bytes from its start to the region's end.
		return !in_pc && at - where.start >= before && where.end - at >= mark.size() + after;
	});
}

std::optional<image_array> image_from_copy(std::span<const unsigned char> copy,
    unsigned char flags, std::string &error)
{
	// The size is checked first because the calls below read through a bare pointer.
	if (copy.size() != HOSTLINK_COPY_SIZE) {
		error = "the copy of the screen is incomplete";
		return std::nullopt;
	}
	screen_image_header header{};
	bios_data_header(&header, copy.data());
	// Set after the header is filled from the BIOS data, so that the caller's value is the one
	// that stands.
	header.flags = flags;
	image_array image{};
	screen_image_write_header(image.data(), &header);
	std::memcpy(image.data() + batkit::field::memory, copy.data() + HOSTLINK_COPY_BIOS_DATA,
	    batkit::memory_size);
	if (const char *problem = batkit::image_problem(image)) {
		error = std::string("the PC's screen makes no image: ") + problem;
		return std::nullopt;
	}
	return image;
}

screen_readout read_dosbox_screen(pid_t pid, const link_mark &mark,
    unsigned char flags, int wait_ms)
{
	screen_readout out;
	const process_memory memory(pid);
	if (!memory.usable()) {
		out.error = std::string("DOSBox's memory cannot be read (") + std::strerror(errno) + ")";
		return out;
	}
	const std::optional<found_block> block = find_block(memory, mark);
	if (!block) {
		out.error = "HOSTLINK is not in DOSBox's memory";
		return out;
	}
	// Tested before the request is made, since an answer would leave nothing to read.
	if (block->copy == 0) {
		out.error = "the PC has no free memory for the copy of its screen";
		return out;
	}
	if (!memory.write_byte(block->block + HOSTLINK_AT_REQUEST, 1)) {
		out.error = std::string("DOSBox's memory cannot be written (") + std::strerror(errno) + ")";
		return out;
	}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
	unsigned char answer = 0;
	// The answer is read before the clock is looked at, so even a wait_ms of 0 looks once. A
	// failed read, as when DOSBox has ended, also leaves the loop, with answer still 0. The PC's
	// timer ticks about every 55 ms by default, so a shorter wait can run out before HOSTLINK has
	// its turn.
	while (memory.read(block->block + HOSTLINK_AT_ANSWER, &answer, 1) == 1 && answer == 0 &&
	    std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	if (answer == 0) {
		out.error = "the PC does not answer, as when the batch file loops without running a program";
		return out;
	}
	std::vector<unsigned char> copy(HOSTLINK_COPY_SIZE);
	// Read only after the answer, because until then HOSTLINK may not have finished the copy.
	if (memory.read(block->copy, copy.data(), copy.size()) != copy.size()) {
		out.error = "the copy of the screen cannot be read";
		return out;
	}
	out.image = image_from_copy(copy, flags, out.error);
	return out;
}

} // namespace dosrun
