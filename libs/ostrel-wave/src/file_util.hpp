// POSIX file plumbing shared by the .raw and .osw code: read-only memory
// maps and whole-file reads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/fs.hpp"

namespace ostrel_wave::detail {

// The text of errno (or of the given error number).
std::string os_error_text(int err);

// A whole file mapped read-only. The descriptor is closed once mapped. The
// file must not shrink while mapped: pages past the new end would fault.
class MappedFile {
public:
    static ostrel::Expected<MappedFile, std::string> open(const std::string& path);
    MappedFile() = default;
    MappedFile(MappedFile&& o) noexcept;
    MappedFile& operator=(MappedFile&& o) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(addr_), size_}; }

private:
    void* addr_ = nullptr;
    std::size_t size_ = 0;
};

// A file's bytes in memory; the buffer is not zero-filled first.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

// Reads a whole file with plain reads (a file cut short meanwhile gives
// fewer bytes, never a fault).
ostrel::Expected<FileBytes, std::string> read_whole_file(const std::string& path);

// ostrel::fs::PublishedFile with its failures as text, for the writers that
// report an OS error as a plain string.
class PublishedFile {
public:
    using Status = ostrel::Expected<void, std::string>;

    static ostrel::Expected<PublishedFile, std::string> create(const std::string& target) {
        auto f = ostrel::fs::PublishedFile::create(target);
        if (!f) return ostrel::unexpected(f.error().message());
        PublishedFile out;
        out.file_ = std::move(*f);
        return out;
    }
    Status write_at(std::size_t at, const char* data, std::size_t n, std::size_t& written) {
        return text(file_.write_at(at, data, n, written));
    }
    Status close() { return text(file_.close()); }
    Status publish() { return text(file_.publish()); }
    bool is_open() const { return file_.is_open(); }

private:
    static Status text(const ostrel::Expected<void, ostrel::fs::OsError>& r) {
        if (!r) return ostrel::unexpected(r.error().message());
        return {};
    }
    ostrel::fs::PublishedFile file_;
};

}  // namespace ostrel_wave::detail
