/*
 * pcscreen dos: the screen of a DOSBox that does not end by itself.
 * HOSTLINK.COM (tools/dos/hostlink.h) keeps a block in the PC's memory
 * that starts with a mark of 16 random bytes.  pcscreen finds the mark in
 * DOSBox's own memory (/proc/PID/mem of the child it started), sets the
 * block's request byte, and HOSTLINK, at the next timer tick, copies the
 * BIOS data area and the video memory after itself and answers; pcscreen
 * reads the copy and makes a screen image of it.  docs/dos.md tells why.
 */
#ifndef BATKIT_TOOLS_DOSRUN_DOSBOX_LINK_H
#define BATKIT_TOOLS_DOSRUN_DOSBOX_LINK_H

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "posix/os/descriptor.h"
#include "posix/pc/screen_image.h"

namespace dosrun {

using link_mark = std::array<unsigned char, 16>;
using image_array = std::array<unsigned char, batkit::image_size>;

struct screen_readout {
	std::optional<image_array> image;
	/* Without an image: why the screen could not be read. */
	std::string error;
};

/* A piece of DOSBox's memory, by its addresses there. */
struct memory_region {
	std::uint64_t start;
	std::uint64_t end;
};

/* DOSBox's memory, read and written through /proc/PID/mem. */
class process_memory {
public:
	explicit process_memory(pid_t pid);

	bool usable() const { return static_cast<bool>(fd_); }
	/* How many bytes could be read. */
	std::size_t read(std::uint64_t address, unsigned char *out, std::size_t size) const;
	bool write(std::uint64_t address, std::span<const unsigned char> bytes) const;
	bool write_byte(std::uint64_t address, unsigned char value) const
	{
		return write(address, std::span<const unsigned char>(&value, 1));
	}
	/* DOSBox's writable memory that is no file, where the PC's lies. */
	const std::vector<memory_region> &regions() const { return regions_; }

private:
	batkit::descriptor fd_;
	std::vector<memory_region> regions_;
};

/* HOSTLINK's block as found in DOSBox's memory. */
struct found_block {
	std::uint64_t block = 0; /* where the block is in DOSBox's memory */
	std::uint64_t base = 0;  /* where the PC's memory starts */
	std::uint64_t copy = 0;  /* where the copy goes, 0: no room */
};

/* The block that starts with mark: its segment and offset must put the
 * PC's memory inside the region that holds it. */
std::optional<found_block> find_block(const process_memory &memory, const link_mark &mark);

/* Where else than in the PC's memory (base) mark stands with before
 * bytes of its region before it and after bytes after it. */
std::optional<std::uint64_t> find_mark_outside(const process_memory &memory,
    const link_mark &mark, std::uint64_t base, std::size_t before, std::size_t after);

/* Asks the HOSTLINK of the DOSBox pid for the screen and waits up to
 * wait_ms for it.  flags is the image's flags byte (the console state,
 * which the copy cannot tell). */
screen_readout read_dosbox_screen(pid_t pid, const link_mark &mark,
    unsigned char flags, int wait_ms);

/* The screen image of a copy (the BIOS data area, then the video memory);
 * error says why it is no image. */
std::optional<image_array> image_from_copy(std::span<const unsigned char> copy,
    unsigned char flags, std::string &error);

} // namespace dosrun

#endif
