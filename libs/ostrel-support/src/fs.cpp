#include "ostrel_support/fs.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::fs {

namespace {

Unexpected<OsError> last_error() { return unexpected(OsError(errno)); }

struct Seams {
    std::mutex mutex;
    std::string fail_suffix;
    int fail_code = 0;
    std::function<void()> before_rename;
};

Seams& seams() {
    static Seams s;
    return s;
}

// The error a test asked for on this target, or 0.
int injected_failure(const std::string& target) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    if (s.fail_suffix.empty() || target.size() < s.fail_suffix.size()) return 0;
    return target.compare(target.size() - s.fail_suffix.size(), s.fail_suffix.size(), s.fail_suffix) == 0
               ? s.fail_code
               : 0;
}

std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace testing {

void fail_writes(std::string suffix, int code) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.fail_suffix = std::move(suffix);
    s.fail_code = code;
}

void before_rename(std::function<void()> hook) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.before_rename = std::move(hook);
}

}  // namespace testing

std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string OsError::message() const { return os_error_text(code_); }

std::optional<std::string> input_file_problem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

Expected<std::string, OsError> read_input_file(const std::string& path, std::size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return last_error();
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (!err && static_cast<std::uint64_t>(st.st_size) > max_bytes) err = EFBIG;
    std::string bytes;
    char buf[65536];
    while (!err) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > max_bytes) err = EFBIG;  // grew while being read
    }
    ::close(fd);
    if (err) return unexpected(OsError(err));
    return bytes;
}

Expected<PublishedFile, OsError> PublishedFile::create(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    PublishedFile f;
    f.target_ = target;
    // A folder in the way would only show at the rename, after the work.
    struct stat target_st {};
    if (::stat(target.c_str(), &target_st) == 0 && S_ISDIR(target_st.st_mode)) return unexpected(OsError(EISDIR));
    for (int attempt = 0; attempt < 100; ++attempt) {
        f.temp_ = target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        f.fd_ = ::open(f.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd_ >= 0) {
            struct stat st {};
            if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(f.fd_, st.st_mode & 07777);
            return f;
        }
        if (errno != EEXIST) {
            f.temp_.clear();
            return last_error();
        }
    }
    f.temp_.clear();
    return unexpected(OsError(EEXIST));
}

PublishedFile::PublishedFile(PublishedFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      direct_fd_(std::exchange(o.direct_fd_, -1)),
      block_(std::exchange(o.block_, 0)),
      bounce_(std::exchange(o.bounce_, nullptr)),
      flushing_(std::exchange(o.flushing_, false)),
      temp_(std::move(o.temp_)),
      target_(std::move(o.target_)),
      published_(std::exchange(o.published_, true)),
      started_(std::exchange(o.started_, 0)) {}

PublishedFile& PublishedFile::operator=(PublishedFile&& o) noexcept {
    if (this != &o) {
        discard();
        fd_ = std::exchange(o.fd_, -1);
        direct_fd_ = std::exchange(o.direct_fd_, -1);
        block_ = std::exchange(o.block_, 0);
        bounce_ = std::exchange(o.bounce_, nullptr);
        flushing_ = std::exchange(o.flushing_, false);
        temp_ = std::move(o.temp_);
        target_ = std::move(o.target_);
        published_ = std::exchange(o.published_, true);
        started_ = std::exchange(o.started_, 0);
    }
    return *this;
}

PublishedFile::~PublishedFile() { discard(); }

namespace {

// Direct writes go in pieces of this size through one aligned buffer.
constexpr std::size_t kBounce = std::size_t{1} << 20;
// Smaller writes are not worth a trip past the cache.
constexpr std::size_t kDirectMin = std::size_t{256} << 10;

}  // namespace

void PublishedFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (direct_fd_ >= 0) ::close(direct_fd_);
    direct_fd_ = -1;
    std::free(std::exchange(bounce_, nullptr));
    if (!published_ && !temp_.empty()) ::unlink(temp_.c_str());
    published_ = true;
}

void PublishedFile::write_direct() {
#if defined(__linux__) && defined(O_DIRECT)
    if (fd_ < 0 || direct_fd_ >= 0 || temp_.empty()) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    std::size_t block = 4096;
    const auto blksize = static_cast<std::size_t>(st.st_blksize);
    if (blksize > block && blksize <= kBounce && (blksize & (blksize - 1)) == 0) block = blksize;
    int fd = ::open(temp_.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0) return;  // not on this file system: the cache it is
    void* bounce = std::aligned_alloc(block, kBounce);
    if (!bounce) {
        ::close(fd);
        return;
    }
    direct_fd_ = fd;
    block_ = block;
    bounce_ = static_cast<char*>(bounce);
#endif
}

Expected<void, OsError> PublishedFile::put(std::size_t at, const char* data, std::size_t n, std::size_t& written) {
    written = 0;
    while (written < n) {
        ssize_t r = ::pwrite(fd_, data + written, n - written, static_cast<off_t>(at + written));
        if (r < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (r == 0) return unexpected(OsError(EIO));
        written += static_cast<std::size_t>(r);
    }
    return {};
}

// Whole blocks at an aligned offset, past the cache; where the system turns
// direct writing down, the rest goes through the cache.
Expected<void, OsError> PublishedFile::put_direct(std::size_t at, const char* data, std::size_t n,
                                                  std::size_t& written) {
    written = 0;
    while (written < n && direct_fd_ >= 0) {
        const std::size_t piece = std::min(kBounce, n - written);
        std::memcpy(bounce_, data + written, piece);
        ssize_t r = ::pwrite(direct_fd_, bounce_, piece, static_cast<off_t>(at + written));
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno != EINVAL) return last_error();
            ::close(std::exchange(direct_fd_, -1));
            break;
        }
        if (r == 0) return unexpected(OsError(EIO));
        written += static_cast<std::size_t>(r);
        // A piece cut short off a block boundary cannot go on aligned.
        if (static_cast<std::size_t>(r) % block_ != 0) break;
    }
    if (written == n) return {};
    std::size_t rest = 0;
    auto r = put(at + written, data + written, n - written, rest);
    written += rest;
    return r;
}

Expected<void, OsError> PublishedFile::write_at(std::size_t at, const char* data, std::size_t n,
                                                std::size_t& written) {
    written = 0;
    if (int code = injected_failure(target_)) return unexpected(OsError(code));
    // The blocks the write covers whole go direct, its ragged edges through
    // the cache: appends then never write one block both ways.
    const std::size_t first = direct_fd_ >= 0 ? (at + block_ - 1) / block_ * block_ : 0;
    const std::size_t last = direct_fd_ >= 0 ? (at + n) / block_ * block_ : 0;
    if (direct_fd_ >= 0 && last > first && last - first >= kDirectMin) {
        const std::pair<std::size_t, std::size_t> parts[3] = {{at, first}, {first, last}, {last, at + n}};
        for (int i = 0; i < 3; ++i) {
            const auto [from, to] = parts[i];
            std::size_t done = 0;
            auto r = i == 1 ? put_direct(from, data + (from - at), to - from, done)
                            : put(from, data + (from - at), to - from, done);
            written += done;
            if (!r) return r;
        }
    } else if (auto r = put(at, data, n, written); !r) {
        return r;
    }
    start_writeback(at + written);
    return {};
}

// A large file goes to disk while it is being written: the sync that makes
// it safe to publish then has little left to wait for, instead of the whole
// file at the very end of a run.
void PublishedFile::start_writeback(std::size_t end) {
    constexpr std::size_t kPiece = std::size_t{8} << 20;
    if (end < started_ + kPiece) return;
#if defined(__linux__)
    // Only starts the writing; errors show in the sync that follows.
    (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(end - started_),
                            SYNC_FILE_RANGE_WRITE);
#endif
    started_ = end;
}

void PublishedFile::begin_sync(bool on_thread) {
#if defined(__linux__)
    if (fd_ < 0) return;
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    // Direct writes are with the disk already, but maybe only in its cache:
    // emptying that takes long for a large file, so it starts now, on a
    // thread of its own, and the sync that follows waits for what is left.
    if (direct_fd_ < 0 || flushing_ || !on_thread) return;
    int fd = ::dup(fd_);
    if (fd < 0) return;
    try {
        std::thread([fd] {
            (void)::fdatasync(fd);
            ::close(fd);
        }).detach();
        flushing_ = true;
    } catch (const std::system_error&) {
        ::close(fd);
    }
#endif
}

Expected<void, OsError> PublishedFile::close(bool sync) {
    if (direct_fd_ >= 0) ::close(std::exchange(direct_fd_, -1));
    std::free(std::exchange(bounce_, nullptr));
    int fd = std::exchange(fd_, -1);
    if (fd < 0) return {};
    int err = !sync || ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return unexpected(OsError(err));
    return {};
}

Expected<void, OsError> PublishedFile::sync() {
    if (int code = injected_failure(target_)) return unexpected(OsError(code));
    if (fd_ >= 0) return ::fdatasync(fd_) == 0 ? Expected<void, OsError>{} : last_error();
    int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    int err = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (err != 0) return unexpected(OsError(err));
    return {};
}

Expected<void, OsError> PublishedFile::publish() {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return last_error();
    published_ = true;
    return {};
}

Expected<void, OsError> write_file_atomic(const std::string& path, std::string_view bytes) {
    auto file = PublishedFile::create(path);
    if (!file) return unexpected(file.error());
    std::size_t written = 0;
    if (auto r = file->write_at(0, bytes.data(), bytes.size(), written); !r) return r;
    if (auto r = file->close(); !r) return r;
    return file->publish();
}

}  // namespace ostrel::fs

namespace ostrel::fs {

void FileSet::add(PublishedFile file) {
    // Its bytes go to disk while the other members are written.
    file.begin_sync(threads_);
    files_.push_back(std::move(file));
}

Expected<void, FileSet::Failure> FileSet::publish() {
    // Every member's writing under way before the first sync waits: the
    // syncs then wait for the disk once, not once per member.
    for (auto& f : files_) f.begin_sync(threads_);
    for (auto& f : files_) {
        auto r = f.sync();
        if (r) r = f.close(false);
        if (!r) return unexpected(Failure{f.target(), r.error()});
    }
    std::function<void()> hook;
    {
        std::lock_guard lock(seams().mutex);
        hook = seams().before_rename;
    }
    if (hook) hook();
    std::set<std::string> folders;
    for (auto& f : files_) {
        if (auto r = f.publish(); !r) return unexpected(Failure{f.target(), r.error()});
        folders.insert(parent_of(f.target()));
    }
    // The renames themselves last only once their folders are on disk.
    for (const auto& d : folders) {
        int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        (void)::fsync(fd);
        ::close(fd);
    }
    files_.clear();
    return {};
}

Expected<FileLock, OsError> FileLock::acquire(const std::string& path, Wait wait) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return last_error();
        int op = LOCK_EX | (wait == Wait::No ? LOCK_NB : 0);
        int r;
        do r = ::flock(fd, op);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            int code = errno;
            ::close(fd);
            return unexpected(OsError(code));
        }
        // The holder before us removes the file as it lets go; a lock on
        // that removed file would guard nothing.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            FileLock l;
            l.fd_ = fd;
            l.path_ = path;
            return l;
        }
        ::close(fd);
    }
}

FileLock::FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
    if (this != &o) {
        release();
        fd_ = std::exchange(o.fd_, -1);
        path_ = std::move(o.path_);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

void remove_abandoned_temporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // <target>.<pid>.<counter>.tmp, as PublishedFile::create names them.
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string rest = name.substr(0, name.size() - 4);
        const auto last = rest.find_last_of('.');
        if (last == std::string::npos || last == 0) continue;
        const auto before = rest.find_last_of('.', last - 1);
        if (before == std::string::npos || before + 1 >= last) continue;
        const std::string pid_text = rest.substr(before + 1, last - before - 1);
        const std::string counter = rest.substr(last + 1);
        if (pid_text.find_first_not_of("0123456789") != std::string::npos || counter.empty() ||
            counter.find_first_not_of("0123456789") != std::string::npos || pid_text.size() > 9)
            continue;
        const long pid = std::stol(pid_text);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlink(((folder.empty() ? std::string(".") : folder) + "/" + name).c_str());
    }
    ::closedir(dir);
}

}  // namespace ostrel::fs
