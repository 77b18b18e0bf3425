#include "ostrel_support/fs.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::fs {

namespace {

Unexpected<OsError> last_error() { return unexpected(OsError(errno)); }

}  // namespace

std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string OsError::message() const { return os_error_text(code_); }

Expected<PublishedFile, OsError> PublishedFile::create(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    PublishedFile f;
    f.target_ = target;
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

void PublishedFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!published_ && !temp_.empty()) ::unlink(temp_.c_str());
    published_ = true;
}

Expected<void, OsError> PublishedFile::write_at(std::size_t at, const char* data, std::size_t n,
                                                std::size_t& written) {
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

Expected<void, OsError> PublishedFile::close() {
    int fd = std::exchange(fd_, -1);
    if (fd < 0) return {};
    int err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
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
