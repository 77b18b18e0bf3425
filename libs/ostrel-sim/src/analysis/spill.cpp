/*
 * Appends blocks of computed points to one unnamed file and later copies them back into the runs
 * they came from. open() finds a place for the file, write() adds a block with its own head at
 * end_, and restore() walks the blocks from offset 0 up to end_. The first failed write is kept in
 * failure_, which turns later writes into no-ops and is what restore() then returns. end_ and
 * failure_ are plain members without a lock, so calls on one object must not overlap.
 */
#include "spill.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace ostrel_sim::detail {

namespace {

// Each block: run, place of its first point, points, columns, then the
// columns' points one column after another.
struct Head {
    std::uint64_t run = 0;
    std::uint64_t at = 0;
    std::uint64_t points = 0;
    std::uint64_t width = 0;
};

int open_unnamed(const std::filesystem::path& dir) {
#ifdef O_TMPFILE
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // Where unnamed files are not taken: a named one, unlinked at once.
    std::string name = (dir / ".ostrel-step-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

// All of `size` bytes at `at`, written from or read into `data`.
template <class Call, class Byte>
bool whole(Call call, int fd, Byte* data, std::size_t size, std::size_t at) {
    // A call may move fewer bytes than asked, so the loop goes on from where it stopped: 4096 of
    // 10000 bytes leaves 5904 to move at `at` + 4096. An interrupted call is repeated; a return of
    // 0, such as a read at the end of the file, counts as failure instead of looping for ever.
    while (size > 0) {
        const ssize_t n = call(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        at += static_cast<std::size_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t size, std::size_t at) {
    return whole(::pwrite, fd, static_cast<const char*>(data), size, at);
}

bool read_all(int fd, void* data, std::size_t size, std::size_t at) {
    return whole(::pread, fd, static_cast<char*>(data), size, at);
}

}  // namespace

std::shared_ptr<StepSpill> StepSpill::open(const std::optional<std::filesystem::path>& near) {
    int fd = -1;
    if (near && near->has_parent_path()) fd = open_unnamed(near->parent_path());
    if (fd < 0) {
        std::error_code ec;
        const auto tmp = std::filesystem::temp_directory_path(ec);
        if (!ec) fd = open_unnamed(tmp);
    }
    if (fd < 0) return nullptr;
    return std::shared_ptr<StepSpill>(new StepSpill(fd));
}

StepSpill::~StepSpill() {
    if (fd_ >= 0) ::close(fd_);
}

void StepSpill::write(std::size_t run, const std::vector<std::vector<double>>& columns, std::size_t from,
                      std::size_t to, std::size_t at) {
    if (!failure_.empty() || columns.empty() || to <= from) return;
    // Run 2 with points [100, 150) of 3 columns gives a 32-byte head and 3 * 50 * 8 = 1200 bytes
    // of doubles, so end_ grows by 1232.
    const Head head{run, at, to - from, columns.size()};
    bool ok = write_all(fd_, &head, sizeof head, end_);
    std::size_t pos = end_ + sizeof head;
    for (const auto& col : columns) {
        if (!ok) break;
        if (col.size() < to) {
            failure_ = "a block of uneven columns";
            return;
        }
        ok = write_all(fd_, col.data() + from, (to - from) * sizeof(double), pos);
        pos += (to - from) * sizeof(double);
    }
    if (!ok) {
        failure_ = std::strerror(errno ? errno : EIO);
        return;
    }
    // Moved last, so a block cut short never lies within the range restore() reads.
    end_ = pos;
}

std::string StepSpill::restore(std::vector<ostrel_wave::Run>& runs) {
    if (!failure_.empty()) return failure_;
    // Room first, from each run's length, then the blocks into place.
    for (auto& run : runs) {
        if (!run.streamed_print) continue;
        auto* cols = run.columns.real_cols();
        if (!cols) return "a run of complex points";
        const std::size_t n = run.len();
        for (auto& col : *cols) {
            // The swap frees the old storage before resize() takes the new, so both are not held
            // at once.
            std::vector<double>().swap(col);
            col.resize(n);
        }
    }
    std::size_t pos = 0;
    while (pos < end_) {
        Head head;
        if (!read_all(fd_, &head, sizeof head, pos)) return std::strerror(errno ? errno : EIO);
        pos += sizeof head;
        if (head.run >= runs.size()) return "a block of an unknown run";
        auto* cols = runs[head.run].columns.real_cols();
        if (!runs[head.run].streamed_print || !cols || cols->size() != head.width) return "a block of another form";
        for (auto& col : *cols) {
            // Written as a subtraction because head.at + head.points could wrap: in a column of
            // 100, a place of 90 leaves room for 10 points.
            if (head.at > col.size() || head.points > col.size() - head.at) return "a block past the run's end";
            if (!read_all(fd_, col.data() + head.at, head.points * sizeof(double), pos))
                return std::strerror(errno ? errno : EIO);
            pos += head.points * sizeof(double);
        }
    }
    // Reached only with every block in place; an early return above leaves the runs marked as
    // streamed.
    for (auto& run : runs)
        if (run.streamed_print) {
            run.streamed_print.reset();
            run.gone_axis.reset();
        }
    return {};
}

}  // namespace ostrel_sim::detail
