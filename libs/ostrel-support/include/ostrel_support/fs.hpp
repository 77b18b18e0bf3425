// Files replaced safely: new contents go to a unique temporary file in the
// target's folder and are renamed onto the target only once complete, so a
// reader never sees a half-written file and a failure leaves the old one
// whole. A replaced file keeps its permission bits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ostrel_support/expected.hpp"

namespace ostrel::fs {

// An operating-system failure: "No such file or directory (os error 2)".
class OsError {
public:
    OsError() = default;
    explicit OsError(int code) : code_(code) {}
    int code() const { return code_; }
    std::string message() const;
    bool operator==(const OsError&) const = default;

private:
    int code_ = 0;
};

// The text of an error number, as OsError::message gives it.
std::string os_error_text(int code);

// The temporary file behind a replacement, for writers that work in pieces.
// Dropped before publish(), the temporary file is removed. The descriptor
// may stay open after publish() for a writer that goes on appending.
class PublishedFile {
public:
    static Expected<PublishedFile, OsError> create(const std::string& target);
    PublishedFile() = default;
    PublishedFile(PublishedFile&& o) noexcept;
    PublishedFile& operator=(PublishedFile&& o) noexcept;
    PublishedFile(const PublishedFile&) = delete;
    PublishedFile& operator=(const PublishedFile&) = delete;
    ~PublishedFile();

    // Writes all bytes at file offset `at`; on failure `written` tells the
    // bytes that did reach the file.
    Expected<void, OsError> write_at(std::size_t at, const char* data, std::size_t n, std::size_t& written);
    // Flushes the bytes to disk and closes the descriptor.
    Expected<void, OsError> close();
    // Renames the temporary file onto the target.
    Expected<void, OsError> publish();

    bool is_open() const { return fd_ >= 0; }
    // For a writer that must open the file by name itself (e.g. a database).
    const std::string& temp_path() const { return temp_; }

private:
    void discard();

    int fd_ = -1;
    std::string temp_;
    std::string target_;
    bool published_ = false;
};

// Replaces (or creates) the file at path with exactly these bytes.
Expected<void, OsError> write_file_atomic(const std::string& path, std::string_view bytes);

}  // namespace ostrel::fs
