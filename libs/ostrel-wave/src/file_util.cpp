#include "file_util.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel_wave::detail {

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {

ostrel::Unexpected<std::string> os_error() { return ostrel::unexpected(os_error_text(errno)); }

struct OpenFile {
    int fd;
    std::size_t size;
};

// Opens a regular file for reading. Non-blocking, so a FIFO given as a path
// is refused instead of waiting for a writer.
ostrel::Expected<OpenFile, std::string> open_regular(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return os_error();
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err) {
        ::close(fd);
        return ostrel::unexpected(os_error_text(err));
    }
    return OpenFile{fd, static_cast<std::size_t>(st.st_size)};
}

}  // namespace

ostrel::Expected<MappedFile, std::string> MappedFile::open(const std::string& path) {
    auto f = open_regular(path);
    if (!f) return ostrel::unexpected(std::move(f).error());
    MappedFile m;
    if (f->size > 0) {
        void* addr = ::mmap(nullptr, f->size, PROT_READ, MAP_SHARED, f->fd, 0);
        if (addr == MAP_FAILED) {
            int err = errno;
            ::close(f->fd);
            return ostrel::unexpected(os_error_text(err));
        }
        m.addr_ = addr;
        m.size_ = f->size;
    }
    ::close(f->fd);
    return m;
}

MappedFile::MappedFile(MappedFile&& o) noexcept
    : addr_(std::exchange(o.addr_, nullptr)), size_(std::exchange(o.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
    if (this != &o) {
        if (addr_) ::munmap(addr_, size_);
        addr_ = std::exchange(o.addr_, nullptr);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (addr_) ::munmap(addr_, size_);
}

ostrel::Expected<FileBytes, std::string> read_whole_file(const std::string& path) {
    auto f = open_regular(path);
    if (!f) return ostrel::unexpected(std::move(f).error());
    const int fd = f->fd;
    // One byte of room past the expected size shows end of file without
    // growing the buffer; a file that grew meanwhile is read as it was.
    std::size_t cap = f->size + 1;
    FileBytes out;
    out.data.reset(new (std::nothrow) char[cap]);
    if (!out.data) {
        ::close(fd);
        return ostrel::unexpected(os_error_text(ENOMEM));
    }
    while (out.size < cap) {
        ssize_t n = ::read(fd, out.data.get() + out.size, cap - out.size);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return ostrel::unexpected(os_error_text(err));
        }
        if (n == 0) break;
        out.size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (out.size == cap) --out.size;
    return out;
}

ostrel::Expected<PublishedFile, std::string> PublishedFile::create(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    PublishedFile f;
    f.target_ = target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        f.temp_ = target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        f.fd_ = ::open(f.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd_ >= 0) return f;
        if (errno != EEXIST) return os_error();
    }
    return ostrel::unexpected(os_error_text(EEXIST));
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

ostrel::Expected<void, std::string> PublishedFile::write_at(std::size_t at, const char* data, std::size_t n,
                                                            std::size_t& written) {
    written = 0;
    while (written < n) {
        ssize_t r = ::pwrite(fd_, data + written, n - written, static_cast<off_t>(at + written));
        if (r < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        if (r == 0) return ostrel::unexpected(os_error_text(EIO));
        written += static_cast<std::size_t>(r);
    }
    return {};
}

ostrel::Expected<void, std::string> PublishedFile::publish() {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return os_error();
    published_ = true;
    return {};
}

ostrel::Expected<void, std::string> PublishedFile::close() {
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return os_error();
    return {};
}

}  // namespace ostrel_wave::detail

