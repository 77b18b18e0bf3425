// Files replaced safely: new contents go to a unique temporary file in the
// target's folder and are renamed onto the target only once complete, so a
// reader never sees a half-written file and a failure leaves the old one
// whole. A replaced file keeps its permission bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // Closes the descriptor without waiting for the disk: a replaced file is
    // whole for every reader once renamed, and a crash of the process before
    // the rename leaves the old one. Only a power loss could lose bytes the
    // system has not written yet, as for any program's files.
    Expected<void, OsError> close();
    // Waits until the bytes are on disk, open or closed: for files a user
    // saved (documents, settings), not for results.
    Expected<void, OsError> sync();
    // Renames the temporary file onto the target. With `replaced`, the file
    // it takes the place of, if any, is left under the name put there (empty
    // when none) for the caller to remove.
    Expected<void, OsError> publish(std::string* replaced = nullptr);

    bool is_open() const { return fd_ >= 0; }
    // For a writer that must open the file by name itself (e.g. a database).
    const std::string& temp_path() const { return temp_; }
    const std::string& target() const { return target_; }

private:
    void discard();

    int fd_ = -1;
    std::string temp_;
    std::string target_;
    bool published_ = false;
};

// Why a path cannot be read as an input file: "no such file", "is a
// directory", "is not a regular file" (a FIFO, device or socket, which could
// block or never end), or the system's reason the open failed ("Permission
// denied"); nothing when it can be read.
std::optional<std::string> input_file_problem(const std::string& path);

// The whole of an input file. Opened without waiting, and only a regular file
// is read: a FIFO would wait for a writer and a device might never end
// (EISDIR for a directory, EINVAL for any other kind). A file of more than
// max_bytes fails with EFBIG.
Expected<std::string, OsError> read_input_file(const std::string& path,
                                               std::size_t max_bytes = static_cast<std::size_t>(-1));

// Replaces (or creates) the file at path with exactly these bytes, on disk
// before it is renamed into place (for what a user saves).
Expected<void, OsError> write_file_atomic(const std::string& path, std::string_view bytes);

// Files that replace their targets together, so that a set of results is
// either the old one or the new one: every member is written under its
// temporary name first; publish() closes them all, then renames them into
// place. Dropped before publish(), the temporaries are removed.
class FileSet {
public:
    struct Failure {
        std::string path;  // the target
        OsError error;
    };
    // A member whose bytes are all written (its descriptor may be closed).
    void add(PublishedFile file);
    bool empty() const { return files_.empty(); }
    // Nothing is renamed unless every member closed whole; a rename that
    // fails after others succeeded is reported with its target. With
    // `replaced`, the files the members took the place of are left under
    // the names added there, for the caller to remove, failure or not.
    Expected<void, Failure> publish(std::vector<std::string>* replaced = nullptr);

private:
    std::vector<PublishedFile> files_;
};

// An advisory lock held on a lock file while it lives; the file is removed
// when the lock is released, and a lock on a file removed meanwhile is taken
// again on the new one. The file names the holder's process, so that a
// reader can tell a live holder from one that was killed (whose file stays).
class FileLock {
public:
    enum class Wait : unsigned char { No, Yes };
    // Busy (EWOULDBLOCK) when another holder has it and `wait` is No.
    static Expected<FileLock, OsError> acquire(const std::string& path, Wait wait);
    // The process a lock file left by a killed holder named, found as the
    // lock was taken (none when the file was new or its holder let go).
    std::optional<long> abandoned_by() const { return abandoned_by_; }
    FileLock() = default;
    FileLock(FileLock&& o) noexcept;
    FileLock& operator=(FileLock&& o) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    void release();
    int fd_ = -1;
    std::string path_;
    std::optional<long> abandoned_by_;
};

// Who holds the lock file at `path`: no file; a live holder (the process it
// names runs and holds it); or a file left by a holder that was killed.
enum class LockHolder : unsigned char { None, Live, Dead };
LockHolder lock_holder(const std::string& path);

// A temporary that a killed writer left behind, as it was removed.
struct Abandoned {
    std::string path;
    std::uint64_t bytes = 0;
    long pid = 0;  // the writer's process, named in the temporary's name
};
// Removes the temporaries that writers of files in `folder` whose names
// start with `prefix` left behind when their process was killed (the
// process named in the temporary's name no longer runs), and tells which.
// Errors are ignored.
std::vector<Abandoned> remove_abandoned_temporaries(const std::string& folder, const std::string& prefix);

// Seams for tests that need a writing failure or a stop between writing and
// renaming; never set outside tests.
namespace testing {
// Writes into, and closes of, temporaries whose target ends with `suffix`
// fail with the error number `code`; an empty suffix clears it.
void fail_writes(std::string suffix, int code);
// Called by FileSet::publish after every member is closed and before the
// first rename; an empty function clears it.
void before_rename(std::function<void()> hook);
}  // namespace testing

}  // namespace ostrel::fs
