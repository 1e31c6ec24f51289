/*
 * The screen image on disk: where it lives, and opening it -- created
 * when missing, locked for the whole run, checked, and read whole into
 * memory; what a run changes is written back while the lock is still
 * held.  docs/screen-image.md has the rules.
 */
#ifndef BATKIT_POSIX_IMAGE_FILE_H
#define BATKIT_POSIX_IMAGE_FILE_H

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "image_access.h"
#include "image_snapshot.h"
#include "posix/pc/screen_image.h"

namespace batkit {

/* The environment variable that lets a run use an image that another
 * user owns or that others may write: PCSCREEN_SHARED=1. */
inline constexpr const char *shared_image_variable = "PCSCREEN_SHARED";

struct image_location {
	std::string path;
	/* The per-user default: parent/directory/screen, where parent is the
	 * runtime or home directory and directory is made private on first
	 * use.  Never reached through a symbolic link below parent. */
	bool private_default = false;
	std::string parent;
	std::string directory;
	/* The user said that the image is shared (PCSCREEN_SHARED=1): it may
	 * belong to another user or be writable by others. */
	bool shared = false;
	/* Set when there is no usable location: "NAME: what is wrong". */
	std::string problem;
};

/* PCSCREEN when it is set and not empty, else the per-user default. */
image_location image_location_from_environment();
/* The file named on the command line (--screen) if there is one, else as
 * image_location_from_environment. */
image_location image_location_for(const std::optional<std::string> &named);
/* A file the user named (PCSCREEN, pcscreen --screen). */
image_location named_image_location(const std::string &path);
/* $XDG_RUNTIME_DIR/batkit/screen, else $HOME/.batkit/screen. */
image_location default_image_location();

/* An open, locked, checked screen image, read whole.  The lock lasts as
 * long as the object (or the process), unless it is given up (unlock) to
 * be taken again later (try_lock), as the console host does between its
 * rounds.  The bytes are the object's own: nothing another process does
 * to the file can change them or fault a run. */
class image_file {
public:
	enum class lock_result {
		locked,  /* the lock is held, the image read again and checked */
		busy,    /* another run holds the image */
		unusable /* it is no valid image any more; the lock is not held */
	};

	image_file(image_file &&other) noexcept;
	image_file &operator=(image_file &&other) noexcept;
	image_file(const image_file &) = delete;
	image_file &operator=(const image_file &) = delete;
	~image_file();

	const std::string &path() const { return path_; }
	const_image_bytes view() const { return const_image_bytes(buffers_->bytes); }
	/* Not for an image opened read_only. */
	image_bytes bytes();
	/* The bytes differ from the file as it was read or last written. */
	bool changed() const;
	/* Writes the bytes that differ from the file as it was read (nothing
	 * when none does), under the lock: the stretch from the first changed
	 * byte to the last in one write, with the signals that could end the
	 * run held back, and nothing at all when the process may not write
	 * that far (ulimit -f), so that a run ended at any moment leaves the
	 * image as it was or as the run made it.  An image opened
	 * mostly_read takes the lock exclusively first and puts its changed
	 * bytes over the image as it is then.  Empty, or one line naming the
	 * file and the problem.  The last write-back of a run, after which
	 * the object is only destroyed, leaves the record of the file as it
	 * was. */
	std::string write_back(bool last = false);

	/* Gives the lock up and keeps the file open; write back first. */
	void unlock();
	/* Takes the lock again if no other run holds it, without waiting, and
	 * reads the image whole again, checked as when it was opened. */
	lock_result try_lock();

private:
	friend struct image_opener;
	enum class lock_kind {
		none,
		shared,
		exclusive
	};

	struct buffers;
	struct unmap {
		void operator()(buffers *b) const;
	};
	using buffer_pages = std::unique_ptr<buffers, unmap>;

	image_file(int fd, image_access access, bool read_only_file, lock_kind lock,
	    std::string path, buffer_pages pages);
	void release();
	/* Reads the image whole from the file into out and checks it: empty,
	 * or one line naming the file and the problem. */
	std::string read_into(std::array<unsigned char, image_size> &out) const;
	std::string load();
	/* The fresh bytes in place of the image, written back whole. */
	std::string replace(const_image_bytes fresh);
	/* For mostly_read: the lock exclusive, this run's changes over the
	 * image as it is now. */
	std::string take_for_writing();

	int fd_;
	image_access access_;
	bool read_only_file_; /* opened O_RDONLY: the changes cannot go back */
	lock_kind lock_;
	bool rewrite_ = false; /* the whole image goes back (a new one) */
	std::string path_;
	/* The file as it was read or last written, and the run's copy: in
	 * pages of their own, so that moving the object copies no image and
	 * a run touches only the pages it fills, no allocator's bookkeeping
	 * beside them.  The copy's memory starts a page, its header ends the
	 * page of the record's small parts. */
	struct buffers {
		static constexpr std::size_t page = image_snapshot::block_size;
		image_snapshot on_disk;
		std::array<unsigned char, page - (sizeof(image_snapshot) + header_size) % page> gap;
		std::array<unsigned char, image_size> bytes;
	};
	/* The pages of the copy, which every opening fills, are had at once
	 * (one call, no fault for each). */
	static buffer_pages map_buffers();
	buffer_pages buffers_;
};

struct image_open_result {
	std::optional<image_file> image;
	/* When image is empty: one line naming the file and the problem. */
	std::string error;
	/* The problem: another run still held the image at the deadline. */
	bool locked_out = false;
};

/* Opens the image, creating a blank 80x25 mode-3 screen when the file is
 * missing.  Blocks until no other run holds the image.  A file that
 * is not a usable image is left exactly as it is. */
image_open_result open_image(const image_location &location,
    image_access access);
/* The same, calling before_lock once the file is open and checked, just
 * before its lock is taken. */
image_open_result open_image(const image_location &location, image_access access,
    void (*before_lock)());
/* The same, waiting for another run until the deadline at most. */
image_open_result open_image(const image_location &location, image_access access,
    std::chrono::steady_clock::time_point lock_deadline);

/* Makes the image the fresh screen: a missing file is created, an
 * existing one overwritten under the lock. */
image_open_result open_new_image(const image_location &location,
    const_image_bytes fresh);

} // namespace batkit

#endif
