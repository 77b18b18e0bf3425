// POSIX file plumbing shared by the .raw and .osw code: read-only memory
// maps, whole-file reads and files published by rename.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ostrel_support/expected.hpp"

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

// A new file written under a unique temporary name in the target's folder
// and renamed onto the target by publish(), so readers never see it half
// written and a failure leaves the old target whole. Dropped before
// publish(), the temporary file is removed. The descriptor stays open after
// publish() for writers that go on appending.
class PublishedFile {
public:
    static ostrel::Expected<PublishedFile, std::string> create(const std::string& target);
    PublishedFile() = default;
    PublishedFile(PublishedFile&& o) noexcept;
    PublishedFile& operator=(PublishedFile&& o) noexcept;
    PublishedFile(const PublishedFile&) = delete;
    PublishedFile& operator=(const PublishedFile&) = delete;
    ~PublishedFile();

    // Writes all bytes at file offset `at`; on failure returns the error
    // text and sets `written` to the bytes that did reach the file.
    ostrel::Expected<void, std::string> write_at(std::size_t at, const char* data, std::size_t n,
                                                 std::size_t& written);
    ostrel::Expected<void, std::string> publish();
    ostrel::Expected<void, std::string> close();
    bool is_open() const { return fd_ >= 0; }

private:
    void discard();

    int fd_ = -1;
    std::string temp_;
    std::string target_;
    bool published_ = false;
};

}  // namespace ostrel_wave::detail
