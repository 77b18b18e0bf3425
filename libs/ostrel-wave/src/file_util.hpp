// POSIX file plumbing shared by the .raw and .osw code: read-only memory
// maps and whole-file reads.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Maps in all pages of bytes [from, from + n) at once, for a range about
    // to be read through: one call instead of a fault every few pages. Only
    // advice; a system without it faults the pages in as they are read.
    void populate(std::size_t from, std::size_t n) const;
    // Unmaps the pages of bytes [from, from + n) from this process (the
    // file's pages stay cached; a later read maps them in again): a pass
    // over a long stretch then keeps none of it resident. Only advice.
    void release(std::size_t from, std::size_t n) const;

private:
    void* addr_ = nullptr;
    std::size_t size_ = 0;
};

// A file kept open for positioned reads. The size and modification time
// seen at open are remembered: a file cut short or rewritten in place
// afterwards is reported by the reads instead of giving other data, while a
// file replaced by a rename goes on being read as it was.
class ReadableFile {
public:
    static ostrel::Expected<ReadableFile, std::string> open(const std::string& path);
    ReadableFile() = default;
    ReadableFile(ReadableFile&& o) noexcept;
    ReadableFile& operator=(ReadableFile&& o) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    std::size_t size() const { return size_; }
    // Exactly n bytes from offset at; fails when they are not all there or
    // the file changed since open.
    ostrel::Expected<void, std::string> read_at(std::size_t at, char* out, std::size_t n) const;
    // Up to n bytes from offset at; the count read.
    ostrel::Expected<std::size_t, std::string> read_some(std::size_t at, char* out, std::size_t n) const;
    ostrel::Expected<void, std::string> unchanged() const;

private:
    int fd_ = -1;
    std::size_t size_ = 0;
    std::int64_t mtime_ns_ = 0;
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

}  // namespace ostrel_wave::detail
