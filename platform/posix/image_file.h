/*
 * The screen image on disk: where it lives, and opening it -- created
 * when missing, locked for the whole run, checked, mapped into memory.
 * docs/screen-image.md has the rules.
 */
#ifndef BATKIT_POSIX_IMAGE_FILE_H
#define BATKIT_POSIX_IMAGE_FILE_H

#include <optional>
#include <string>

#include "screen_image.h"

namespace batkit {

struct image_location {
	std::string path;
	/* The per-user default: the file must be the user's own and is never
	 * reached through a symbolic link. */
	bool private_default = false;
	/* Set when there is no usable location: "NAME: what is wrong". */
	std::string problem;
};

/* PCSCREEN when it is set and not empty, else the per-user default. */
image_location image_location_from_environment();
/* $XDG_RUNTIME_DIR/batkit/screen, else $HOME/.batkit/screen; makes the
 * directory (0700) when it is missing and refuses an unsafe one. */
image_location default_image_location();

enum class image_access {
	read_only,
	read_write
};

/* An open, locked, checked and mapped screen image.  The lock lasts as
 * long as the object (or the process). */
class mapped_image {
public:
	mapped_image(mapped_image &&other) noexcept;
	mapped_image &operator=(mapped_image &&other) noexcept;
	mapped_image(const mapped_image &) = delete;
	mapped_image &operator=(const mapped_image &) = delete;
	~mapped_image();

	const std::string &path() const { return path_; }
	const_image_bytes view() const { return const_image_bytes(data_, image_size); }
	/* Only for an image opened for reading and writing. */
	image_bytes bytes();

private:
	friend struct image_opener;
	mapped_image(int fd, unsigned char *data, bool writable, std::string path);
	void release();

	int fd_;
	unsigned char *data_;
	bool writable_;
	std::string path_;
};

struct image_open_result {
	std::optional<mapped_image> image;
	/* When image is empty: one line naming the file and the problem. */
	std::string error;
};

/* Opens the image, creating a blank 80x25 mode-3 screen when the file is
 * missing.  Blocks until no other run holds the image.  A file that
 * is not a usable image is left exactly as it is. */
image_open_result open_image(const image_location &location,
    image_access access);

/* Makes the image a blank screen of the mode in the attribute: a missing
 * file is created, an existing one overwritten under the lock. */
image_open_result open_new_image(const image_location &location,
    unsigned char mode, unsigned char attribute);

} // namespace batkit

#endif
