// The screen image on disk: location, safe creation, locking and mapping.
#include "image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "passwd_file.h"
#include "write_all.h"

namespace batkit {

namespace {

constexpr mode_t private_file_mode = 0600;
constexpr mode_t private_directory_mode = 0700;
// Bounds the create-and-retry loop in open(): attempts 0 to 3 may each create the file, and a
// fifth open that still finds nothing reports the error.
constexpr int create_attempts = 4;

std::string describe(const std::string &name, const char *problem)
{
	return name + ": " + problem;
}

std::string describe_errno(const std::string &name, const char *what, int error)
{
	return name + ": " + what + " (" + std::strerror(error) + ")";
}

// Works on the text alone: "screen" gives ".", "/screen" gives "/" and "/a/screen" gives "/a".
std::string directory_of(const std::string &path)
{
	const std::size_t slash = path.find_last_of('/');
	if (slash == std::string::npos)
		return ".";
	if (slash == 0)
		return "/";
	return path.substr(0, slash);
}

/* Puts a complete image at path without anyone ever seeing part of it:
 * the bytes go to a temporary file in the same directory, which is then
 * linked into place.  A file that appeared at path meanwhile wins. */
bool create_image_file(const std::string &path, const_image_bytes content,
    std::string &error)
{
	// link() cannot cross file systems, which is why the temporary file has to share the directory
	// of path.
	std::string temporary = directory_of(path) + "/.pcscreen-XXXXXX";
	// mkostemp replaces the X's in place, so temporary holds the real name for link and unlink
	// below.
	const int fd = mkostemp(temporary.data(), O_CLOEXEC);
	if (fd < 0) {
		error = describe_errno(path, "cannot be created", errno);
		return false;
	}
	// Setting the mode explicitly keeps it independent of the umask.
	bool written = fchmod(fd, private_file_mode) == 0 &&
	    write_all(fd, content.data(), content.size(), 0);
	// close and unlink may change errno, so the first failure is kept aside for the message.
	int saved = errno;
	// A delayed write error can surface only here; it counts unless an earlier step has already
	// failed.
	if (close(fd) != 0 && written) {
		written = false;
		saved = errno;
	}
	int linked = -1;
	if (written) {
		// Unlike rename, link fails with EEXIST rather than replacing a file that is already
		// there.
		linked = link(temporary.c_str(), path.c_str());
		saved = errno;
	}
	unlink(temporary.c_str());
	// Losing the race counts as success, because the caller opens path again and takes whichever
	// file is there.
	if (linked == 0 || (written && saved == EEXIST))
		return true;
	error = describe_errno(path, "cannot be created", saved);
	return false;
}

// A false result, also for an unset variable, makes default_image_location fall back to the home
// directory.
bool usable_runtime_directory(const char *dir)
{
	struct stat st = {};
	return dir != nullptr && dir[0] == '/' && stat(dir, &st) == 0 &&
	    S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
	    (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A relative HOME is ignored like an unset one. The result may be empty, which the caller has to
// check.
std::string home_directory()
{
	const char *home = std::getenv("HOME");
	if (home != nullptr && home[0] == '/')
		return home;
	return passwd_home_directory(geteuid());
}

/* The directory that holds the default image: made 0700 when missing;
 * refused when it is a symbolic link, not a directory, not the user's,
 * or writable by group or others. */
std::string private_directory_problem(const std::string &dir)
{
	// EEXIST goes on to the checks below, since whatever already has the name may not be a
	// directory.
	if (mkdir(dir.c_str(), private_directory_mode) != 0 && errno != EEXIST)
		return describe_errno(dir, "cannot make the screen image directory", errno);
	struct stat st = {};
	// lstat looks at the link itself; stat would follow it and the symbolic link test could never
	// succeed.
	if (lstat(dir.c_str(), &st) != 0)
		return describe_errno(dir, "cannot use the screen image directory", errno);
	if (S_ISLNK(st.st_mode))
		return describe(dir, "screen image directory is a symbolic link");
	if (!S_ISDIR(st.st_mode))
		return describe(dir, "screen image directory is not a directory");
	if (st.st_uid != geteuid())
		return describe(dir, "screen image directory belongs to another user");
	if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
		return describe(dir, "screen image directory is writable by others");
	// An empty string means that the directory can be used.
	return {};
}

} // namespace

image_location default_image_location()
{
	image_location location;
	// Makes open() refuse a symbolic link or another user's file at this path.
	location.private_default = true;
	std::string dir;
	const char *runtime = std::getenv("XDG_RUNTIME_DIR");
	if (usable_runtime_directory(runtime)) {
		dir = std::string(runtime) + "/batkit";
	} else {
		const std::string home = home_directory();
		if (home.empty()) {
			location.problem = "no place for the screen image: set PCSCREEN or HOME";
			return location;
		}
		// Avoids a doubled slash: "/" gives "/.batkit" and "/home/u" gives "/home/u/.batkit".
		dir = home + (home.back() == '/' ? ".batkit" : "/.batkit");
	}
	location.path = dir + "/screen";
	// A problem is only recorded here; open() reports it before it touches the path.
	location.problem = private_directory_problem(dir);
	return location;
}

image_location image_location_from_environment()
{
	const char *name = std::getenv("PCSCREEN");
	// An empty PCSCREEN counts as unset. For a named path no directory is made or checked.
	if (name != nullptr && name[0] != '\0') {
		image_location location;
		location.path = name;
		return location;
	}
	return default_image_location();
}

// Takes over both the descriptor and the mapping; the descriptor stays open because it carries the
// lock.
mapped_image::mapped_image(int fd, unsigned char *data, bool writable,
    std::string path)
    : fd_(fd), data_(data), writable_(writable), path_(std::move(path))
{
}

mapped_image::mapped_image(mapped_image &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)), writable_(other.writable_),
      path_(std::move(other.path_))
{
}

mapped_image &mapped_image::operator=(mapped_image &&other) noexcept
{
	if (this != &other) {
		// The old mapping and lock go first; without the self-assignment test this would destroy
		// the image being moved.
		release();
		fd_ = std::exchange(other.fd_, -1);
		data_ = std::exchange(other.data_, nullptr);
		writable_ = other.writable_;
		path_ = std::move(other.path_);
	}
	return *this;
}

mapped_image::~mapped_image()
{
	release();
}

// Resetting both members makes a second call, or one on a moved-from object, do nothing.
void mapped_image::release()
{
	if (data_ != nullptr)
		munmap(data_, image_size);
	if (fd_ >= 0)
		close(fd_); /* and with it the lock */
	data_ = nullptr;
	fd_ = -1;
}

image_bytes mapped_image::bytes()
{
	if (!writable_)
		std::abort(); /* a read-only image was about to be written */
	return image_bytes(data_, image_size);
}

/* The steps of opening, with the file descriptor closed on every error. */
struct image_opener {
	const image_location &location;
	image_access access;
	const_image_bytes *fresh; /* write these bytes in (open_new_image) */
	// Owned by the opener until open() hands it to the mapped_image.
	int fd = -1;

	~image_opener()
	{
		if (fd >= 0)
			close(fd);
	}

	image_open_result fail(std::string error)
	{
		image_open_result result;
		result.error = std::move(error);
		return result;
	}

	image_open_result open()
	{
		const std::string &path = location.path;
		if (!location.problem.empty())
			return fail(location.problem);

		// O_NONBLOCK keeps the open from waiting on a FIFO, which the regular file test then
		// rejects.
		int flags = (access == image_access::read_write ? O_RDWR : O_RDONLY) |
		    O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
		if (location.private_default)
			flags |= O_NOFOLLOW;

		std::array<unsigned char, image_size> blank;
		// The file can vanish between its creation and the next open, hence a loop rather than a
		// single retry.
		for (int attempt = 0; fd < 0; ++attempt) {
			fd = ::open(path.c_str(), flags);
			if (fd >= 0)
				break;
			if (errno == ELOOP && location.private_default)
				return fail(describe(path, "is a symbolic link"));
			if (errno != ENOENT || attempt == create_attempts)
				return fail(describe_errno(path, "cannot be opened", errno));
			if (fresh == nullptr)
				make_blank_image(blank, 3, 0x07);
			std::string error;
			if (!create_image_file(path, fresh != nullptr ? *fresh : blank, error))
				return fail(error);
		}

		struct stat st = {};
		// Examines the open descriptor, not the path, which could name another file by now.
		if (fstat(fd, &st) != 0)
			return fail(describe_errno(path, "cannot be examined", errno));
		if (!S_ISREG(st.st_mode))
			return fail(describe(path, "is not a regular file"));
		if (location.private_default && st.st_uid != geteuid())
			return fail(describe(path, "belongs to another user"));

		int locked;
		// Waits until other holders let go, starting again after a signal. Read-only access takes
		// the exclusive lock too.
		while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
		}
		if (locked != 0)
			return fail(describe_errno(path, "cannot be locked", errno));

		// Done only under the lock, so that no other lock holder sees its image replaced.
		// ftruncate brings a longer or shorter file to the exact size.
		if (fresh != nullptr) {
			if (ftruncate(fd, static_cast<off_t>(image_size)) != 0 ||
			    !write_all(fd, fresh->data(), fresh->size(), 0))
				return fail(describe_errno(path, "cannot be written", errno));
		}

		/* The size first: mapping a short file would fault on use. */
		if (fstat(fd, &st) != 0)
			return fail(describe_errno(path, "cannot be examined", errno));
		if (st.st_size < static_cast<off_t>(image_size))
			return fail(describe(path, "not a screen image (too short)"));
		if (st.st_size > static_cast<off_t>(image_size))
			return fail(describe(path, "not a screen image (too long)"));

		const int protection = access == image_access::read_write
		    ? PROT_READ | PROT_WRITE
		    : PROT_READ;
		// MAP_SHARED carries changes to the file and to later openers.
		void *map = mmap(nullptr, image_size, protection, MAP_SHARED, fd, 0);
		if (map == MAP_FAILED)
			return fail(describe_errno(path, "cannot be mapped", errno));
		auto *data = static_cast<unsigned char *>(map);
		// No mapped_image owns the mapping yet, so it is unmapped by hand; the destructor closes
		// only the descriptor.
		if (const char *problem = image_problem({data, image_size})) {
			munmap(map, image_size);
			return fail(describe(path, problem));
		}

		image_open_result result;
		// The exchange leaves -1 behind; otherwise the opener's destructor would close the
		// descriptor and drop the lock.
		result.image.emplace(mapped_image(std::exchange(fd, -1), data,
		    access == image_access::read_write, path));
		return result;
	}
};

image_open_result open_image(const image_location &location,
    image_access access)
{
	// With no fresh bytes an existing image keeps its contents, and only a missing one is created
	// blank.
	image_opener opener{location, access, nullptr};
	return opener.open();
}

image_open_result open_new_image(const image_location &location,
    unsigned char mode, unsigned char attribute)
{
	std::array<unsigned char, image_size> blank;
	make_blank_image(blank, mode, attribute);
	// A view of blank, which therefore has to outlive the call to open().
	const_image_bytes fresh(blank);
	image_opener opener{location, image_access::read_write, &fresh};
	return opener.open();
}

} // namespace batkit
