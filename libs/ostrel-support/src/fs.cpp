/*
 * Publishes files whole, reads checked input files, and guards paths with lock files. A
 * PublishedFile is filled under a temporary name beside its target and takes the target's name in
 * publish(); if that never succeeds, its destructor removes the temporary. write_file_atomic shows
 * the full order: create, write_at, sync, close, publish. FileSet closes its whole group before it
 * publishes the first member. Temporary names and lock files both carry a process id, by which
 * leftovers of dead processes are recognised. The test settings live in one Seams object behind a
 * mutex.
 */
#include "ostrel_support/fs.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::fs {

namespace {

// Reads errno at once, so no other system call may come between the failure and this one; where a
// descriptor must be closed first, the code saves errno beforehand.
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
    // An empty suffix means no failure was asked for; without this test it would match every
    // target.
    if (s.fail_suffix.empty() || target.size() < s.fail_suffix.size()) return 0;
    return target.compare(target.size() - s.fail_suffix.size(), s.fail_suffix.size(), s.fail_suffix) == 0
               ? s.fail_code
               : 0;
}

}  // namespace

namespace testing {

// From now on write_at and close fail with this code for targets ending in suffix. An empty suffix
// or a code of 0 switches it off.
void fail_writes(std::string suffix, int code) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.fail_suffix = std::move(suffix);
    s.fail_code = code;
}

// The hook runs in FileSet::publish, after the files are closed and before the first takes its
// target's name. An empty function removes it.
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

// No value means the file could be opened for reading just now; otherwise the text says why not.
std::optional<std::string> input_file_problem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR arises when a parent in the path is a plain file, as in "a.txt/b", which to the
        // user is also a missing file.
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    // Opening is the real test of permission. O_NONBLOCK keeps it from hanging should a FIFO have
    // taken the path since the stat.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

Expected<std::string, OsError> read_input_file(const std::string& path, std::size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return last_error();
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the answer concerns the very file
    // that is read below.
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (!err && static_cast<std::uint64_t>(st.st_size) > max_bytes) err = EFBIG;
    std::string bytes;
    char buf[65536];
    while (!err) {
        // Reads until the end of the file instead of relying on st_size, which may be out of date
        // by now. A file of exactly max_bytes is still accepted.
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
        // In the target's own folder, because a rename cannot cross file systems. Process 1234
        // writing out.raw gets "out.raw.1234.0.tmp"; the atomic counter keeps threads apart.
        // remove_abandoned_temporaries parses this form, so the two must change together.
        f.temp_ = target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        f.fd_ = ::open(f.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd_ >= 0) {
            struct stat st {};
            // An existing regular target passes its permission bits on to its replacement; fchmod,
            // unlike open, is not subject to the umask.
            if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(f.fd_, st.st_mode & 07777);
            return f;
        }
        if (errno != EEXIST) {
            // The name is dropped because this object created no file under it, and discard()
            // would otherwise unlink what it names.
            f.temp_.clear();
            return last_error();
        }
    }
    f.temp_.clear();
    return unexpected(OsError(EEXIST));
}

// The source is left with no descriptor and marked published, so its destructor neither closes nor
// unlinks anything.
PublishedFile::PublishedFile(PublishedFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      temp_(std::move(o.temp_)),
      target_(std::move(o.target_)),
      published_(std::exchange(o.published_, true)) {}

PublishedFile& PublishedFile::operator=(PublishedFile&& o) noexcept {
    if (this != &o) {
        discard();
        fd_ = std::exchange(o.fd_, -1);
        temp_ = std::move(o.temp_);
        target_ = std::move(o.target_);
        published_ = std::exchange(o.published_, true);
    }
    return *this;
}

PublishedFile::~PublishedFile() { discard(); }

// Can be called repeatedly. Once published_ is set the temporary name is left alone, which matters
// after a swap: it may then hold the old file that the caller of publish() asked to keep.
void PublishedFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!published_ && !temp_.empty()) ::unlink(temp_.c_str());
    published_ = true;
}

// `written` is kept up to date through a failure, so the caller knows how much arrived. pwrite
// takes an explicit position, so parts may be written in any order.
Expected<void, OsError> PublishedFile::write_at(std::size_t at, const char* data, std::size_t n,
                                                std::size_t& written) {
    written = 0;
    if (int code = injected_failure(target_)) return unexpected(OsError(code));
    while (written < n) {
        ssize_t r = ::pwrite(fd_, data + written, n - written, static_cast<off_t>(at + written));
        if (r < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        // Without this a write that makes no progress would loop forever.
        if (r == 0) return unexpected(OsError(EIO));
        written += static_cast<std::size_t>(r);
    }
    return {};
}

Expected<void, OsError> PublishedFile::close() {
    // The descriptor is given up before anything can fail, so it is never closed twice; a second
    // close() simply succeeds. The temporary file stays for publish() or discard().
    int fd = std::exchange(fd_, -1);
    if (int code = injected_failure(target_)) {
        if (fd >= 0) ::close(fd);
        return unexpected(OsError(code));
    }
    if (fd >= 0 && ::close(fd) != 0) return last_error();
    return {};
}

Expected<void, OsError> PublishedFile::sync() {
    if (fd_ >= 0) return ::fdatasync(fd_) == 0 ? Expected<void, OsError>{} : last_error();
    // After close() the file is opened again by name. fdatasync flushes the file's data whichever
    // descriptor wrote it, so read-only access is enough.
    int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    int err = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (err != 0) return unexpected(OsError(err));
    return {};
}

// The old file is swapped out rather than renamed over: ext4 writes a
// file's new bytes to disk before a rename replaces another with it, a
// wait of a tenth of a second for a result of 100 MB. Readers still see
// the old file or the new one, never none; where the swap is not offered
// (no old file, another file system) the rename serves.
Expected<void, OsError> PublishedFile::publish(std::string* replaced) {
    if (replaced) replaced->clear();
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat old {};
        if (::lstat(temp_.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
            // A folder made in the target's place meanwhile stays.
            ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
            // published_ is still false here, so discard() removes the temporary, which after the
            // swap back holds the new bytes again.
            return unexpected(OsError(EISDIR));
        }
        published_ = true;
        // After the swap the temporary name holds the old file. A caller that passed `replaced`
        // gets that path and must remove the file itself.
        if (replaced) *replaced = temp_;
        else ::unlink(temp_.c_str());
        return {};
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return last_error();
    published_ = true;
    return {};
}

// An early return destroys `file`, which removes the temporary and leaves the target as it was.
// Syncing comes before publishing so that the bytes are on disk before the target's name leads to
// them.
Expected<void, OsError> write_file_atomic(const std::string& path, std::string_view bytes) {
    auto file = PublishedFile::create(path);
    if (!file) return unexpected(file.error());
    std::size_t written = 0;
    if (auto r = file->write_at(0, bytes.data(), bytes.size(), written); !r) return r;
    if (auto r = file->sync(); !r) return r;
    if (auto r = file->close(); !r) return r;
    return file->publish();
}

}  // namespace ostrel::fs

namespace ostrel::fs {

void FileSet::add(PublishedFile file) { files_.push_back(std::move(file)); }

Expected<void, FileSet::Failure> FileSet::publish(std::vector<std::string>* replaced) {
    // A write error may surface only at close, so all files are closed while every target is still
    // untouched.
    for (auto& f : files_)
        if (auto r = f.close(); !r) return unexpected(Failure{f.target(), r.error()});
    std::function<void()> hook;
    {
        std::lock_guard lock(seams().mutex);
        // Copied out so that it runs without the mutex: a hook that calls fail_writes or
        // before_rename would otherwise deadlock.
        hook = seams().before_rename;
    }
    if (hook) hook();
    std::string old;
    // The group is not published as one step. A failure midway leaves the earlier files in place,
    // and `replaced` names the old ones swapped out so far.
    for (auto& f : files_) {
        auto r = f.publish(replaced ? &old : nullptr);
        if (!old.empty()) replaced->push_back(old);
        if (!r) return unexpected(Failure{f.target(), r.error()});
    }
    files_.clear();
    return {};
}

namespace {

// The process id a lock file names, read from its start.
std::optional<long> pid_in(int fd) {
    char buf[24];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return std::nullopt;
    buf[n] = '\0';
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    // Accepts "1234" and "1234\n"; rejects an empty file, "12x" and "0".
    if (end == buf || pid <= 0 || (*end != '\n' && *end != '\0')) return std::nullopt;
    return pid;
}

// Signal 0 only probes. An error other than ESRCH, such as EPERM for another user's process,
// counts as running.
bool process_runs(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

}  // namespace

// With Wait::No a lock held elsewhere comes back as EWOULDBLOCK at once. Otherwise the call
// blocks, and starts over when the file it locked no longer bears the path's name.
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
            // A process named in a file we could lock held it and was
            // killed: a holder that lets go removes the file.
            if (auto pid = pid_in(fd); pid && *pid != ::getpid()) l.abandoned_by_ = pid;
            const std::string me = std::to_string(::getpid()) + "\n";
            // The number is only a note for other processes; flock does the guarding, so failing
            // to write it does not fail the lock.
            if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, me.data(), me.size(), 0);
            return l;
        }
        ::close(fd);
    }
}

FileLock::FileLock(FileLock&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), abandoned_by_(std::exchange(o.abandoned_by_, {})) {}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
    if (this != &o) {
        // The lock held so far is let go first, or its descriptor and file would be left behind.
        release();
        fd_ = std::exchange(o.fd_, -1);
        path_ = std::move(o.path_);
        abandoned_by_ = std::exchange(o.abandoned_by_, {});
    }
    return *this;
}

LockHolder lock_holder(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // Only a missing file proves there is no holder. Any other failure, including a symbolic link
    // refused by O_NOFOLLOW, is reported as Live.
    if (fd < 0) return errno == ENOENT ? LockHolder::None : LockHolder::Live;
    LockHolder out = LockHolder::Live;
    const auto pid = pid_in(fd);
    if (pid && !process_runs(*pid)) {
        out = LockHolder::Dead;
    } else if (!pid || *pid != ::getpid()) {
        // A live process of that number may not be the holder (a number
        // reused), and a file of an older program names none: the lock
        // tells. Shared and at once: a holder's lock is never waited for.
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);
            out = LockHolder::Dead;
        }
    }
    ::close(fd);
    return out;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    // Nothing to do after a move or an earlier release. Below, the file is unlinked while still
    // locked: closed first, another process could lock it and then lose its file to our unlink.
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

// Goes by name alone and returns just the files it did remove. An empty folder name means the
// current one; a folder that cannot be opened gives an empty list.
std::vector<Abandoned> remove_abandoned_temporaries(const std::string& folder, const std::string& prefix) {
    std::vector<Abandoned> removed;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return removed;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // <target>.<pid>.<counter>.tmp, as PublishedFile::create names them.
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        // For "out.raw.1234.0.tmp" this leaves "out.raw.1234.0"; the last two dots then enclose
        // the process id "1234", with the counter "0" after them.
        const std::string rest = name.substr(0, name.size() - 4);
        const auto last = rest.find_last_of('.');
        if (last == std::string::npos || last == 0) continue;
        const auto before = rest.find_last_of('.', last - 1);
        if (before == std::string::npos || before + 1 >= last) continue;
        const std::string pid_text = rest.substr(before + 1, last - before - 1);
        const std::string counter = rest.substr(last + 1);
        // Nine digits at most, so that stol cannot overflow and the number fits a pid_t.
        if (pid_text.find_first_not_of("0123456789") != std::string::npos || counter.empty() ||
            counter.find_first_not_of("0123456789") != std::string::npos || pid_text.size() > 9)
            continue;
        const long pid = std::stol(pid_text);
        // Temporaries of this process may still be in use by another PublishedFile.
        if (pid <= 0 || pid == ::getpid()) continue;
        // If the number now belongs to a new process the file is kept, erring towards leaving it.
        if (process_runs(pid)) continue;
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st {};
        // The size has to be taken before the unlink; when it cannot be read, 0 is reported.
        const bool known = ::lstat(path.c_str(), &st) == 0;
        if (::unlink(path.c_str()) == 0)
            removed.push_back({path, known ? static_cast<std::uint64_t>(st.st_size) : 0, pid});
    }
    ::closedir(dir);
    return removed;
}

}  // namespace ostrel::fs
