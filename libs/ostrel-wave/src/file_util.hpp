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

}  // namespace ostrel_wave::detail
