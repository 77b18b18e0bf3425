/*
 * Gives access to regular files in three ways: a read-only shared mapping, a descriptor kept open
 * for positioned reads, and a buffer filled in one go. Each starts at open_regular, which returns
 * the descriptor with the size and modification time from a single fstat; from then on the caller
 * owns that descriptor. The mapping and the whole-file read close it before they return, while
 * ReadableFile holds it until it is destroyed or assigned over. Failed system calls come back as
 * error text in the Expected.
 */
#include "file_util.hpp"

#include "ostrel_support/fs.hpp"
#include "ostrel_support/memory.hpp"

#include <algorithm>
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

// Reads errno at the moment of the call, so it must run before anything else that may set errno.
// Paths that close a descriptor first save the number in a local instead.
ostrel::Unexpected<std::string> os_error() { return ostrel::unexpected(os_error_text(errno)); }

struct OpenFile {
    int fd;
    std::size_t size;
    std::int64_t mtime_ns;
};

// Joins both parts in one count so that two stamps compare with a single !=; 2 s and 5 ns give
// 2000000005.
std::int64_t mtime_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Opens a regular file for reading. Non-blocking, so a FIFO given as a path
// is refused instead of waiting for a writer.
ostrel::Expected<OpenFile, std::string> open_regular(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return os_error();
    struct stat st {};
    // Both checks report through err so that one exit closes the descriptor. The type check is
    // needed because opening a directory with O_RDONLY succeeds.
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err) {
        ::close(fd);
        return ostrel::unexpected(os_error_text(err));
    }
    return OpenFile{fd, static_cast<std::size_t>(st.st_size), mtime_ns(st)};
}

}  // namespace

ostrel::Expected<MappedFile, std::string> MappedFile::open(const std::string& path) {
    auto f = open_regular(path);
    if (!f) return ostrel::unexpected(std::move(f).error());
    MappedFile m;
    // mmap refuses a length of zero, so an empty file yields a MappedFile with a null address and
    // size 0, which the other methods take as nothing to do.
    if (f->size > 0) {
        void* addr = ::mmap(nullptr, f->size, PROT_READ, MAP_SHARED, f->fd, 0);
        if (addr == MAP_FAILED) {
            int err = errno;
            ::close(f->fd);
            return ostrel::unexpected(os_error_text(err));
        }
        // Set only once mmap has succeeded, so addr_ never holds MAP_FAILED and a null test is
        // enough before munmap.
        m.addr_ = addr;
        m.size_ = f->size;
    }
    ::close(f->fd);
    return m;
}

void MappedFile::populate(std::size_t from, std::size_t n) const {
#ifdef MADV_POPULATE_READ
    if (!addr_ || from >= size_) return;
    // from is below size_ here, so the subtraction cannot wrap. With size_ 10000, from 9000 and n
    // 5000, n becomes 1000.
    n = std::min(n, size_ - from);
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, so the start is rounded down and the length grows to
    // match: with 4096-byte pages, from 5000 and n 100 give 1004 bytes from 4096.
    const std::size_t first = from & ~(page - 1);
    ::madvise(static_cast<char*>(addr_) + first, from + n - first, MADV_POPULATE_READ);
#else
    (void)from;
    (void)n;
#endif
}

void MappedFile::release(std::size_t from, std::size_t n) const {
    if (!addr_ || from >= size_) return;
    n = std::min(n, size_ - from);
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The first page is dropped whole, including bytes before from. That loses no data, as the
    // mapping is read-only and backed by the file.
    const std::size_t first = from & ~(page - 1);
    ::madvise(static_cast<char*>(addr_) + first, from + n - first, MADV_DONTNEED);
}

MappedFile::MappedFile(MappedFile&& o) noexcept
    : addr_(std::exchange(o.addr_, nullptr)), size_(std::exchange(o.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
    if (this != &o) {
        // The old mapping must go before addr_ is overwritten, which holds the only pointer to it.
        if (addr_) ::munmap(addr_, size_);
        addr_ = std::exchange(o.addr_, nullptr);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (addr_) ::munmap(addr_, size_);
}

ostrel::Expected<ReadableFile, std::string> ReadableFile::open(const std::string& path) {
    auto f = open_regular(path);
    if (!f) return ostrel::unexpected(std::move(f).error());
    ReadableFile r;
    r.fd_ = f->fd;
    r.size_ = f->size;
    r.mtime_ns_ = f->mtime_ns;
    return r;
}

// Only the descriptor is reset in the source: -1 marks it as owning nothing, so a single object
// closes it.
ReadableFile::ReadableFile(ReadableFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), size_(o.size_), mtime_ns_(o.mtime_ns_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
        size_ = o.size_;
        mtime_ns_ = o.mtime_ns_;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

ostrel::Expected<void, std::string> ReadableFile::unchanged() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return os_error();
    if (static_cast<std::size_t>(st.st_size) != size_ || mtime_ns(st) != mtime_ns_)
        return ostrel::unexpected(std::string("the file changed on disk after it was opened"));
    return {};
}

ostrel::Expected<std::size_t, std::string> ReadableFile::read_some(std::size_t at, char* out, std::size_t n) const {
    std::size_t got = 0;
    while (got < n) {
        // pread takes its own offset and leaves the descriptor's position alone, so reads do not
        // depend on earlier ones. A short read continues at at + got.
        ssize_t k = ::pread(fd_, out + got, n - got, static_cast<off_t>(at + got));
        if (k < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        // End of file is no error here, just a smaller count; read_at turns it into one.
        if (k == 0) break;
        got += static_cast<std::size_t>(k);
    }
    return got;
}

ostrel::Expected<void, std::string> ReadableFile::read_at(std::size_t at, char* out, std::size_t n) const {
    auto got = read_some(at, out, n);
    if (!got) return ostrel::unexpected(std::move(got).error());
    if (*got != n) return ostrel::unexpected(std::string("the file changed on disk after it was opened"));
    // Checked after the copy, so a change made during the read is caught too. On failure out may
    // already be partly or wholly written.
    return unchanged();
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
    ostrel::memory::advise_huge_pages(out.data.get(), cap);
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
    // A full buffer means the file grew, and the extra byte is dropped. For a size of 100, cap is
    // 101: an unchanged file ends at 100 through the zero read, a grown one reaches 101 and is cut
    // to 100.
    if (out.size == cap) --out.size;
    return out;
}

}  // namespace ostrel_wave::detail

