#include "file_util.hpp"

#include "ostrel_support/fs.hpp"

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

std::string os_error_text(int err) { return ostrel::fs::os_error_text(err); }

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

}  // namespace ostrel_wave::detail

