// pcscreen dos, live: the PC's screen and keyboard through DOSBox's memory.
#include "live_link.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "protocol/bios_data.h"
#include "protocol/screen_image_header.h"

namespace dosrun {

namespace {

/* A search of DOSBox's memory takes some 20 ms: one at most this often. */
constexpr long long search_interval_ms = 200;
/* The video mark looked for this many times, HOSTLINK asked to put it
 * there again after each, before the screen is given up. */
constexpr unsigned video_searches = 10;
constexpr std::uint64_t bios_data = 0x400;
constexpr unsigned cursor_start_line = 0x61;
/* Bit 5 of the cursor's start line hides it (int 10h AH=01h, CH=20h). */
constexpr unsigned char cursor_hidden = 0x20;

} // namespace

live_link::live_link(std::function<pid_t()> pid, const link_mark &mark,
    const image_array &start, unsigned char flags)
    : pid_(std::move(pid)), mark_(mark), flags_(flags)
{
	for (std::size_t i = 0; i < mark.size(); ++i)
		video_mark_[i] = static_cast<unsigned char>(mark[i] ^ HOSTLINK_VIDEO_MARK_XOR);
	std::copy_n(start.begin() + batkit::field::memory + HOSTLINK_VIDEO_MARK_AT, hidden_.size(),
	    hidden_.begin());
}

bool live_link::find_video()
{
	const std::optional<std::uint64_t> found = find_mark_outside(*memory_, video_mark_,
	    block_->base, HOSTLINK_VIDEO_MARK_AT, batkit::memory_size - HOSTLINK_VIDEO_MARK_AT - video_mark_.size());
	if (!found)
		return false;
	/* What the mark hides, back in its place unless the PC wrote there
	 * since. */
	std::array<unsigned char, HOSTLINK_MARK_SIZE> saved{};
	if (memory_->read(block_->block + HOSTLINK_AT_VIDEO_SAVED, saved.data(), saved.size()) ==
	    saved.size())
		hidden_ = saved;
	link_mark there{};
	if (memory_->read(*found, there.data(), there.size()) == there.size() && there == video_mark_)
		memory_->write(*found, hidden_);
	video_ = *found - HOSTLINK_VIDEO_MARK_AT;
	return true;
}

bool live_link::connect(long long now_ms)
{
	if (linked())
		return true;
	if (!error_.empty() || now_ms < next_search_)
		return false;
	next_search_ = now_ms + search_interval_ms;
	if (!block_) {
		const pid_t pid = pid_();
		if (pid <= 0)
			return false;
		/* DOSBox's memory as it is now: it was still starting, maybe,
		 * at the last search. */
		memory_ = std::make_unique<process_memory>(pid);
		if (!memory_->usable()) {
			error_ = std::string("DOSBox's memory cannot be read (") + std::strerror(errno) + ")";
			return false;
		}
		block_ = find_block(*memory_, mark_);
		if (!block_)
			return false;
		unsigned char tail = 0;
		memory_->read(block_->block + HOSTLINK_AT_RING_TAIL, &tail, 1);
		tail_ = tail % HOSTLINK_RING_KEYS;
	}
	if (asked_) {
		/* Until HOSTLINK's tick has put the mark there again. */
		unsigned char asking = 1;
		memory_->read(block_->block + HOSTLINK_AT_VIDEO_ASK, &asking, 1);
		if (asking != 0)
			return false;
		asked_ = false;
	}
	if (find_video())
		return true;
	if (++searches_ >= video_searches) {
		error_ = "its video memory was not found in DOSBox's memory";
		return false;
	}
	/* Gone with a mode set, most likely: HOSTLINK puts it there again
	 * at its next tick. */
	asked_ = memory_->write_byte(block_->block + HOSTLINK_AT_VIDEO_ASK, 1);
	return false;
}

bool live_link::type(std::uint16_t key)
{
	if (!block_)
		return false;
	unsigned char head = 0;
	if (memory_->read(block_->block + HOSTLINK_AT_RING_HEAD, &head, 1) != 1)
		return false;
	const unsigned next = (tail_ + 1) % HOSTLINK_RING_KEYS;
	if (next == head % HOSTLINK_RING_KEYS)
		return false;
	const std::array<unsigned char, 2> word = {static_cast<unsigned char>(key & 0xFF),
	    static_cast<unsigned char>(key >> 8)};
	/* The word first, then the tail that gives it to the PC. */
	if (!memory_->write(block_->block + HOSTLINK_AT_RING + 2 * tail_, word) ||
	    !memory_->write_byte(block_->block + HOSTLINK_AT_RING_TAIL, static_cast<unsigned char>(next)))
		return false;
	tail_ = next;
	return true;
}

std::optional<pc_screen> live_link::screen(bool whole)
{
	if (!linked())
		return std::nullopt;
	std::array<unsigned char, HOSTLINK_COPY_BIOS_DATA> bios{};
	if (memory_->read(block_->base + bios_data, bios.data(), bios.size()) != bios.size())
		return std::nullopt;
	screen_image_header header{};
	bios_data_header(&header, bios.data());
	header.flags = flags_;
	screen_image_write_header(image_.data(), &header);
	/* A graphics mode, or a PC between two modes: no screen for now. */
	if (batkit::image_problem(image_) != nullptr)
		return std::nullopt;
	/* The active page's cells, which are all a live view shows, unless
	 * the whole memory is asked for (or the shape changed). */
	const batkit::image_reader reader(image_);
	std::size_t start = 0;
	std::size_t size = batkit::memory_size;
	const bool same_shape = header.mode == shape_[0] && header.columns == shape_[1] &&
	    header.rows == shape_[2];
	if (!whole && same_shape) {
		start = reader.cell_address(reader.active_page(), 0, batkit::wrap::page_start);
		size = std::min<std::size_t>(std::size_t{header.columns} * header.rows * 2,
		    batkit::memory_size - start);
	}
	if (memory_->read(video_ + start, image_.data() + batkit::field::memory + start, size) != size)
		return std::nullopt;
	shape_ = {header.mode, header.columns, header.rows};
	unmark(image_);
	return pc_screen{image_, (bios[cursor_start_line] & cursor_hidden) == 0};
}

void live_link::unmark(image_array &image) const
{
	const auto mark = image.begin() + batkit::field::memory + HOSTLINK_VIDEO_MARK_AT;
	if (std::equal(video_mark_.begin(), video_mark_.end(), mark))
		std::copy(hidden_.begin(), hidden_.end(), mark);
}

} // namespace dosrun
