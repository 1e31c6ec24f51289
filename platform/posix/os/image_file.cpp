// The screen image on disk: location, safe creation, locking, loading
// and write-back.
#include "image_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "descriptor.h"
#include "passwd_file.h"
#include "write_all.h"

namespace batkit {

namespace {

constexpr mode_t private_file_mode = 0600;
constexpr mode_t private_directory_mode = 0700;
constexpr mode_t written_by_others = S_IWGRP | S_IWOTH;
constexpr int create_attempts = 4;
/* The symbolic links that one named image's path may go through, as many
 * as the kernel's own walk takes. */
constexpr int link_limit = 40;
constexpr const char *share_hint = " (PCSCREEN_SHARED=1 shares a screen)";

std::string describe(const std::string &name, const char *problem)
{
	return name + ": " + problem;
}

std::string describe_errno(const std::string &name, const char *what, int error)
{
	return name + ": " + what + " (" + std::strerror(error) + ")";
}

/* False, errno set, unless the whole image was read. */
bool read_whole(int fd, unsigned char *data)
{
	std::size_t done = 0;
	while (done < image_size) {
		const ssize_t n = pread(fd, data + done, image_size - done,
		    static_cast<off_t>(done));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0)
				errno = 0;
			return false;
		}
		done += static_cast<std::size_t>(n);
	}
	return true;
}

/* False, errno set, unless the flock operation is done; waits while
 * another run holds the lock. */
bool wait_for_lock(int fd, int operation)
{
	int locked;
	while ((locked = flock(fd, operation)) != 0 && errno == EINTR) {
	}
	return locked == 0;
}

/* A run as root never makes anything in a directory of another user
 * (sudo may leave the user's HOME): the user could no longer use it. */
bool root_in_foreign_directory(int dir)
{
	struct stat st {};
	return geteuid() == 0 && fstat(dir, &st) == 0 && st.st_uid != 0;
}

/* A named temporary beside the image, for a file system without unnamed
 * ones: linked into place like the unnamed one, then removed.  Only a run
 * killed in between leaves it behind. */
int named_temporary(int dir, std::string &name)
{
	for (int attempt = 0; attempt < 100; ++attempt) {
		timespec now{};
		clock_gettime(CLOCK_REALTIME, &now);
		char buffer[64];
		std::snprintf(buffer, sizeof buffer, ".pcscreen-%ld-%ld-%d",
		    static_cast<long>(getpid()), static_cast<long>(now.tv_nsec), attempt);
		const int fd = openat(dir, buffer,
		    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode);
		if (fd >= 0 || errno != EEXIST) {
			name = buffer;
			return fd;
		}
	}
	return -1;
}

/* Puts a complete image at name in dir without anyone ever seeing part of
 * it, and without leaving anything behind when the run is killed: the
 * bytes go to an unnamed file in the same directory, which is then linked
 * into place.  A file that appeared at name meanwhile wins. */
bool create_image_file(int dir, const std::string &name, const std::string &path,
    const_image_bytes content, std::string &error)
{
	if (root_in_foreign_directory(dir)) {
		error = describe(path, "not created: running as root in a directory of another user");
		return false;
	}
	std::string temporary;
	descriptor fd(openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, private_file_mode));
	const bool unnamed = static_cast<bool>(fd);
	if (!unnamed) {
		if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
			error = describe_errno(path, "cannot be created", errno);
			return false;
		}
		fd = descriptor(named_temporary(dir, temporary));
		if (!fd) {
			error = describe_errno(path, "cannot be created", errno);
			return false;
		}
	}
	bool done = fchmod(fd.get(), private_file_mode) == 0 &&
	    write_all(fd.get(), content.data(), content.size(), 0);
	int saved = errno;
	if (done) {
		int linked;
		if (unnamed) {
			char self[64];
			std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.get());
			linked = linkat(AT_FDCWD, self, dir, name.c_str(), AT_SYMLINK_FOLLOW);
		} else {
			linked = linkat(dir, temporary.c_str(), dir, name.c_str(), 0);
		}
		saved = errno;
		done = linked == 0 || saved == EEXIST;
	}
	if (!unnamed)
		unlinkat(dir, temporary.c_str(), 0);
	if (!done)
		error = describe_errno(path, "cannot be created", saved);
	return done;
}

bool usable_runtime_directory(const char *dir)
{
	struct stat st {};
	return dir != nullptr && dir[0] == '/' && stat(dir, &st) == 0 &&
	    S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
	    (st.st_mode & written_by_others) == 0;
}

std::string home_directory()
{
	const char *home = std::getenv("HOME");
	if (home != nullptr && home[0] == '/')
		return home;
	return passwd_home_directory(geteuid());
}

bool shared_by_environment()
{
	const char *shared = std::getenv(shared_image_variable);
	return shared != nullptr && std::strcmp(shared, "1") == 0;
}

/* The default image's directory, opened once and checked through its
 * descriptor, so that nothing can swap it between check and use: made
 * 0700 when missing; refused when it is a symbolic link, not a directory,
 * not the user's, or writable by group or others. */
descriptor open_private_directory(const image_location &location, std::string &error)
{
	const std::string dir = location.parent +
	    (location.parent.back() == '/' ? "" : "/") + location.directory;
	descriptor parent(open(location.parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
	if (!parent) {
		error = describe_errno(dir, "cannot use the screen image directory", errno);
		return descriptor();
	}
	const char *name = location.directory.c_str();
	constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
	descriptor fd(openat(parent.get(), name, flags));
	if (!fd && errno == ENOENT) {
		if (root_in_foreign_directory(parent.get())) {
			error = describe(dir, "not created: running as root in a directory of another user");
			return descriptor();
		}
		if (mkdirat(parent.get(), name, private_directory_mode) != 0 && errno != EEXIST) {
			error = describe_errno(dir, "cannot make the screen image directory", errno);
			return descriptor();
		}
		fd = descriptor(openat(parent.get(), name, flags));
	}
	if (!fd) {
		const int saved = errno;
		struct stat st {};
		if (fstatat(parent.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
			error = describe(dir, "screen image directory is a symbolic link");
		else if (saved == ENOTDIR)
			error = describe(dir, "screen image directory is not a directory");
		else
			error = describe_errno(dir, "cannot use the screen image directory", saved);
		return descriptor();
	}
	struct stat st {};
	if (fstat(fd.get(), &st) != 0)
		error = describe_errno(dir, "cannot use the screen image directory", errno);
	else if (st.st_uid != geteuid())
		error = describe(dir, "screen image directory belongs to another user");
	else if ((st.st_mode & written_by_others) != 0)
		error = describe(dir, "screen image directory is writable by others");
	return error.empty() ? std::move(fd) : descriptor();
}

/* A symbolic link that may be followed on the way to a named image, at
 * any level: the user's own, or root's.  One that another user made (in a
 * shared directory, say, or in a folder of theirs) could point anywhere
 * the user may write. */
bool trusted_link(const struct stat &link)
{
	return link.st_uid == geteuid() || link.st_uid == 0;
}

/* What the symbolic link open (O_PATH) at link says: the very link that
 * was checked. */
std::optional<std::string> link_text(int link)
{
	std::string text(PATH_MAX, '\0');
	const ssize_t n = readlinkat(link, "", text.data(), text.size());
	if (n < 0)
		return std::nullopt;
	if (static_cast<std::size_t>(n) == text.size()) {
		errno = ENAMETOOLONG;
		return std::nullopt;
	}
	text.resize(static_cast<std::size_t>(n));
	return text;
}

/* name in folder, for a message. */
std::string joined(const std::string &folder, std::string_view name)
{
	if (folder.empty())
		return std::string(name);
	return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

} // namespace

image_location default_image_location()
{
	image_location location;
	location.private_default = true;
	const char *runtime = std::getenv("XDG_RUNTIME_DIR");
	if (usable_runtime_directory(runtime)) {
		location.parent = runtime;
		location.directory = "batkit";
	} else {
		location.parent = home_directory();
		location.directory = ".batkit";
		if (location.parent.empty()) {
			location.problem = "no place for the screen image: set PCSCREEN or HOME";
			return location;
		}
	}
	location.path = location.parent + (location.parent.back() == '/' ? "" : "/") +
	    location.directory + "/screen";
	return location;
}

image_location named_image_location(const std::string &path)
{
	image_location location;
	location.path = path;
	location.shared = shared_by_environment();
	return location;
}

image_location image_location_from_environment()
{
	const char *name = std::getenv("PCSCREEN");
	if (name != nullptr && name[0] != '\0')
		return named_image_location(name);
	return default_image_location();
}

image_location image_location_for(const std::optional<std::string> &named)
{
	return named ? named_image_location(*named) : image_location_from_environment();
}

image_file::image_file(int fd, image_access access, bool read_only_file, lock_kind lock,
    std::string path, buffer_pages pages)
    : fd_(fd), access_(access), read_only_file_(read_only_file), lock_(lock), path_(std::move(path)),
      buffers_(std::move(pages))
{
}

image_file::image_file(image_file &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), access_(other.access_),
      read_only_file_(other.read_only_file_), lock_(other.lock_), rewrite_(other.rewrite_),
      path_(std::move(other.path_)), buffers_(std::move(other.buffers_))
{
}

image_file &image_file::operator=(image_file &&other) noexcept
{
	if (this != &other) {
		release();
		fd_ = std::exchange(other.fd_, -1);
		access_ = other.access_;
		read_only_file_ = other.read_only_file_;
		lock_ = other.lock_;
		rewrite_ = other.rewrite_;
		path_ = std::move(other.path_);
		buffers_ = std::move(other.buffers_);
	}
	return *this;
}

image_file::~image_file()
{
	release();
}

image_file::buffer_pages image_file::map_buffers()
{
	static_assert((offsetof(buffers, bytes) + header_size) % buffers::page == 0);
	/* The page of the copy's header, then its memory. */
	constexpr std::size_t copy_start = offsetof(buffers, bytes) + header_size - buffers::page;
	void *pages = mmap(nullptr, sizeof(buffers), PROT_READ | PROT_WRITE,
	    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (pages == MAP_FAILED)
		throw std::bad_alloc();
	/* Linux 5.14; without it each page comes at its first touch. */
	madvise(static_cast<unsigned char *>(pages) + copy_start, sizeof(buffers) - copy_start,
	    MADV_POPULATE_WRITE);
	return buffer_pages(new (pages) buffers);
}

void image_file::unmap::operator()(buffers *b) const
{
	b->~buffers();
	munmap(b, sizeof(buffers));
}

void image_file::release()
{
	if (fd_ >= 0)
		close(fd_); /* and with it the lock */
	fd_ = -1;
}

image_bytes image_file::bytes()
{
	if (access_ == image_access::read_only)
		std::abort(); /* a read-only image was about to be written */
	return image_bytes(buffers_->bytes);
}

bool image_file::changed() const
{
	return rewrite_ || buffers_->on_disk.differs(buffers_->bytes);
}

std::string image_file::take_for_writing()
{
	if (!wait_for_lock(fd_, LOCK_EX))
		return describe_errno(path_, "cannot be locked", errno);
	lock_ = lock_kind::exclusive;
	/* Another run may have written between the shared lock and this one:
	 * the changes of this run go over what it wrote. */
	std::array<unsigned char, image_size> now;
	if (std::string problem = read_into(now); !problem.empty())
		return problem;
	buffers &b = *buffers_;
	if (b.on_disk.differs(now)) {
		for (std::size_t i = 0; i < image_size; ++i)
			if (b.bytes[i] == b.on_disk.at(i))
				b.bytes[i] = now[i];
		b.on_disk.take(now);
	}
	return {};
}

std::string image_file::write_back(bool last)
{
	if (fd_ < 0 || access_ == image_access::read_only || !changed())
		return {};
	if (lock_ == lock_kind::none)
		std::abort(); /* a write without the lock was about to happen */
	if (read_only_file_)
		return describe_errno(path_, "cannot be written", EACCES);
	if (lock_ == lock_kind::shared) {
		if (std::string problem = take_for_writing(); !problem.empty())
			return problem;
	}
	/* A process that ignored the lock may have cut the file short: then
	 * the whole image goes back. */
	struct stat st {};
	if (fstat(fd_, &st) != 0)
		return describe_errno(path_, "cannot be examined", errno);
	buffers &b = *buffers_;
	std::size_t first = 0;
	std::size_t end = image_size;
	const bool whole = rewrite_ || st.st_size != static_cast<off_t>(image_size);
	if (!whole) {
		first = b.on_disk.first_difference(b.bytes);
		end = b.on_disk.last_difference(b.bytes) + 1;
	}
	/* A write that could go only part of the way (ulimit -f) is not begun. */
	rlimit limit{};
	if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
	    limit.rlim_cur < end)
		return describe_errno(path_, "cannot be written", EFBIG);
	/* One write, which no signal that the run can hold back interrupts:
	 * the image is as it was or as the run made it. */
	sigset_t all, before;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &before);
	bool written = write_all(fd_, b.bytes.data() + first, end - first, static_cast<off_t>(first));
	if (written && whole)
		written = ftruncate(fd_, static_cast<off_t>(image_size)) == 0;
	const int error = errno;
	sigprocmask(SIG_SETMASK, &before, nullptr);
	if (!written)
		return describe_errno(path_, "cannot be written", error);
	if (!last)
		b.on_disk.take(b.bytes, first, end);
	rewrite_ = false;
	return {};
}

void image_file::unlock()
{
	if (fd_ >= 0 && lock_ != lock_kind::none)
		flock(fd_, LOCK_UN);
	lock_ = lock_kind::none;
}

image_file::lock_result image_file::try_lock()
{
	if (fd_ < 0)
		return lock_result::unusable;
	if (lock_ == lock_kind::none) {
		const int kind = access_ == image_access::read_write ? LOCK_EX : LOCK_SH;
		if (flock(fd_, kind | LOCK_NB) != 0)
			return errno == EWOULDBLOCK || errno == EINTR ? lock_result::busy
			                                              : lock_result::unusable;
		lock_ = kind == LOCK_EX ? lock_kind::exclusive : lock_kind::shared;
	}
	if (!load().empty()) {
		unlock();
		return lock_result::unusable;
	}
	return lock_result::locked;
}

std::string image_file::read_into(std::array<unsigned char, image_size> &out) const
{
	struct stat st {};
	if (fstat(fd_, &st) != 0)
		return describe_errno(path_, "cannot be examined", errno);
	if (st.st_size < static_cast<off_t>(image_size))
		return describe(path_, "not a screen image (too short)");
	if (st.st_size > static_cast<off_t>(image_size))
		return describe(path_, "not a screen image (too long)");
	if (!read_whole(fd_, out.data())) {
		if (errno == 0)
			return describe(path_, "not a screen image (too short)");
		return describe_errno(path_, "cannot be read", errno);
	}
	if (const char *problem = image_problem(out))
		return describe(path_, problem);
	return {};
}

std::string image_file::load()
{
	std::string problem = read_into(buffers_->bytes);
	if (problem.empty())
		buffers_->on_disk.take(buffers_->bytes);
	return problem;
}

std::string image_file::replace(const_image_bytes fresh)
{
	std::copy(fresh.begin(), fresh.end(), buffers_->bytes.begin());
	rewrite_ = true;
	return write_back();
}

/* The steps of opening, with every descriptor closed on every error. */
struct image_opener {
	const image_location &location;
	image_access access;
	const_image_bytes *fresh; /* write these bytes in (open_new_image) */
	/* Waits for another run's lock until then, if set. */
	std::optional<std::chrono::steady_clock::time_point> lock_deadline = std::nullopt;
	void (*before_lock)() = nullptr;
	/* The file is open O_RDONLY: for a reader, or one that may not write it. */
	bool read_only_file = access == image_access::read_only;

	/* The folder the image lies in, opened, and its name there. */
	struct place {
		descriptor dir;
		std::string name;
		/* The folder as it was reached, for messages. */
		std::string shown;
		/* name is the last one of the path as given, not a link's. */
		bool as_given = true;
	};
	int links_followed = 0;

	std::optional<place> locate(std::string &error)
	{
		if (location.private_default) {
			descriptor dir = open_private_directory(location, error);
			if (!dir)
				return std::nullopt;
			return place{std::move(dir), "screen", "", true};
		}
		place at{descriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)), "", "", true};
		if (!at.dir) {
			error = describe_errno(location.path, "cannot be opened", errno);
			return std::nullopt;
		}
		if (!walk(at, location.path, error))
			return std::nullopt;
		return at;
	}

	/* Goes from at's folder (from the root for an absolute path) through
	 * every folder of path but the last name, which becomes at's name.  Each
	 * folder is opened with O_NOFOLLOW through the one before and known by
	 * its descriptor from then on, so nothing can be swapped between a
	 * check and the use; a symbolic link on the way is followed, by what
	 * it says, only when it is the user's own or root's. */
	bool walk(place &at, std::string_view path, std::string &error)
	{
		if (path.starts_with('/')) {
			at.dir = descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
			at.shown.assign(1, '/');
			if (!at.dir) {
				error = describe_errno(location.path, "cannot be opened", errno);
				return false;
			}
		}
		std::size_t start = 0;
		for (;;) {
			while (start < path.size() && path[start] == '/')
				++start;
			const std::size_t slash = path.find('/', start);
			if (slash == std::string_view::npos)
				break;
			if (!enter(at, path.substr(start, slash - start), error))
				return false;
			start = slash;
		}
		/* A path that ends in a slash names a folder, never a file. */
		at.name = start < path.size() ? std::string(path.substr(start)) : ".";
		return true;
	}

	/* at's folder becomes its folder name, a folder or a link to one. */
	bool enter(place &at, std::string_view name, std::string &error)
	{
		const std::string folder(name);
		constexpr int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
		descriptor next(openat(at.dir.get(), folder.c_str(), flags | O_DIRECTORY));
		if (!next && (errno == ENOTDIR || errno == ELOOP)) /* a link, or no folder: which, the thing itself says */
			next = descriptor(openat(at.dir.get(), folder.c_str(), flags));
		struct stat st {};
		if (!next || fstat(next.get(), &st) != 0) {
			error = describe_errno(location.path, "cannot be opened", errno);
			return false;
		}
		const std::string shown = joined(at.shown, folder);
		if (S_ISDIR(st.st_mode)) {
			at.dir = std::move(next);
			at.shown = shown;
			return true;
		}
		if (!S_ISLNK(st.st_mode)) {
			error = describe_errno(location.path, "cannot be opened", ENOTDIR);
			return false;
		}
		at.as_given = false;
		if (!follow(at, next.get(), st, shown, error))
			return false;
		const std::string last = at.name;
		return enter(at, last, error);
	}

	/* Goes where the link open at link (named shown) leads: at becomes the
	 * folder and the last name of what it says, which is read from the
	 * link that was checked. */
	bool follow(place &at, int link, const struct stat &st, const std::string &shown,
	    std::string &error)
	{
		if (!trusted_link(st)) {
			error = describe(location.path,
			    ((at.as_given ? "" : shown + " ") + "is a symbolic link of another user").c_str());
			return false;
		}
		if (++links_followed > link_limit) {
			error = describe_errno(location.path, "cannot be opened", ELOOP);
			return false;
		}
		const std::optional<std::string> text = link_text(link);
		if (!text) {
			error = describe_errno(location.path, "cannot be opened", errno);
			return false;
		}
		at.as_given = false;
		return walk(at, *text, error);
	}

	int file_flags() const
	{
		return (read_only_file ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
	}

	/* A named image on a path without any symbolic link, in one call: the
	 * kernel refuses every link on the way (openat2, Linux 5.6), so it goes
	 * where the walk would go.  Anything else (a link, a missing file, a
	 * file the run may not write, a kernel or sandbox without openat2) is
	 * left to the walk, which tells why. */
	descriptor open_without_links() const
	{
		if (location.private_default)
			return descriptor();
		open_how how{};
		how.flags = static_cast<std::uint64_t>(file_flags());
		how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
		return descriptor(static_cast<int>(
		    syscall(SYS_openat2, AT_FDCWD, location.path.c_str(), &how, sizeof how)));
	}

	/* The image file, made when it is missing.  Never through a symbolic
	 * link that someone else may have put there. */
	descriptor open_or_create(place &at, std::string &error)
	{
		int flags = file_flags();
		for (int created = 0;;) {
			descriptor fd = open_file(at, flags);
			if (fd)
				return fd;
			if (errno == ELOOP) {
				if (!follow_link(at, error))
					return fd;
			} else if (errno != ENOENT || created == create_attempts) {
				error = describe_errno(location.path, "cannot be opened", errno);
				return fd;
			} else if (!create(at, error)) {
				return fd;
			} else {
				++created;
			}
		}
	}

	/* A reader that may not write the file reads it all the same. */
	descriptor open_file(const place &at, int &flags)
	{
		descriptor fd(openat(at.dir.get(), at.name.c_str(), flags));
		if (!fd && (errno == EACCES || errno == EROFS) && access == image_access::mostly_read &&
		    !read_only_file) {
			flags = (flags & ~O_RDWR) | O_RDONLY;
			read_only_file = true;
			fd = descriptor(openat(at.dir.get(), at.name.c_str(), flags));
		}
		return fd;
	}

	/* The default image follows no symbolic link, a named one only the
	 * user's own or root's, as every folder on its way: at becomes what
	 * the link leads to. */
	bool follow_link(place &at, std::string &error)
	{
		descriptor link(openat(at.dir.get(), at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
		struct stat st {};
		if (!link || fstat(link.get(), &st) != 0) {
			error = describe_errno(location.path, "cannot be opened", errno);
			return false;
		}
		if (!S_ISLNK(st.st_mode)) { /* put in the link's place meanwhile: opened again */
			if (++links_followed <= link_limit)
				return true;
			error = describe_errno(location.path, "cannot be opened", ELOOP);
			return false;
		}
		if (location.private_default) {
			error = describe(location.path, "is a symbolic link");
			return false;
		}
		return follow(at, link.get(), st, joined(at.shown, at.name), error);
	}

	/* A missing file becomes the fresh screen, or a blank 80 x 25 one. */
	bool create(const place &at, std::string &error) const
	{
		std::array<unsigned char, image_size> blank;
		if (fresh == nullptr)
			make_blank_image(blank, 3, 0x07);
		return create_image_file(at.dir.get(), at.name, location.path,
		    fresh != nullptr ? *fresh : const_image_bytes(blank), error);
	}

	/* Empty, or why the open file may not be used. */
	std::string check(int fd) const
	{
		struct stat st {};
		if (fstat(fd, &st) != 0)
			return describe_errno(location.path, "cannot be examined", errno);
		if (!S_ISREG(st.st_mode))
			return describe(location.path, "is not a regular file");
		if (const char *problem = ownership_problem(st))
			return describe(location.path, problem) + (location.private_default ? "" : share_hint);
		return {};
	}

	/* The per-user default image is never shared. */
	const char *ownership_problem(const struct stat &st) const
	{
		if (location.shared && !location.private_default)
			return nullptr;
		if (st.st_uid != geteuid())
			return "belongs to another user";
		if ((st.st_mode & written_by_others) != 0)
			return "can be written by other users";
		return nullptr;
	}

	image_file::lock_kind lock_kind() const
	{
		return access == image_access::read_write ? image_file::lock_kind::exclusive
		                                          : image_file::lock_kind::shared;
	}

	/* Empty once the lock is held, waiting while another run holds it. */
	std::string lock(int fd)
	{
		const int operation = lock_kind() == image_file::lock_kind::exclusive ? LOCK_EX : LOCK_SH;
		if (lock_deadline)
			return lock_until(fd, operation);
		if (!wait_for_lock(fd, operation))
			return describe_errno(location.path, "cannot be locked", errno);
		return {};
	}

	/* flock has no timeout: it is tried again, a little less often the
	 * longer the wait. */
	std::string lock_until(int fd, int operation)
	{
		auto pause = std::chrono::milliseconds(1);
		while (flock(fd, operation | LOCK_NB) != 0) {
			if (errno != EWOULDBLOCK && errno != EINTR)
				return describe_errno(location.path, "cannot be locked", errno);
			const auto now = std::chrono::steady_clock::now();
			if (now >= *lock_deadline) {
				locked_out = true;
				return describe(location.path, "is still in use by another run");
			}
			std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause,
			    *lock_deadline - now));
			pause = std::min(pause * 2, std::chrono::milliseconds(20));
		}
		return {};
	}
	bool locked_out = false;

	image_open_result open()
	{
		if (!location.problem.empty())
			return fail(location.problem);
		std::string error;
		descriptor fd = open_without_links();
		if (!fd) {
			std::optional<place> at = locate(error);
			if (!at)
				return fail(error);
			fd = open_or_create(*at, error);
		}
		image_file::buffer_pages pages;
		if (fd && (error = check(fd.get())).empty()) {
			pages = image_file::map_buffers();
			if (before_lock != nullptr)
				before_lock();
			error = lock(fd.get());
		}
		if (!error.empty()) {
			image_open_result failed = fail(error);
			failed.locked_out = locked_out;
			return failed;
		}

		/* The image owns the descriptor, and with it the lock, from here. */
		image_file image(fd.release(), access, read_only_file, lock_kind(), location.path,
		    std::move(pages));
		if (std::string problem = fresh != nullptr ? image.replace(*fresh) : image.load();
		    !problem.empty())
			return fail(std::move(problem));
		image_open_result result;
		result.image.emplace(std::move(image));
		return result;
	}

	static image_open_result fail(std::string error)
	{
		image_open_result result;
		result.error = std::move(error);
		return result;
	}
};

image_open_result open_image(const image_location &location,
    image_access access)
{
	image_opener opener{location, access, nullptr};
	return opener.open();
}

image_open_result open_image(const image_location &location, image_access access,
    void (*before_lock)())
{
	image_opener opener{location, access, nullptr, std::nullopt, before_lock};
	return opener.open();
}

image_open_result open_image(const image_location &location, image_access access,
    std::chrono::steady_clock::time_point lock_deadline)
{
	image_opener opener{location, access, nullptr, lock_deadline};
	return opener.open();
}

image_open_result open_new_image(const image_location &location,
    const_image_bytes fresh)
{
	image_opener opener{location, image_access::read_write, &fresh};
	return opener.open();
}

} // namespace batkit
