// A file's identity as this program holds it: which file (device, inode) and
// which version of it (size, modification time in nanoseconds). Every reader
// that keeps something read from a file keeps its stamp beside it and asks
// `same_file_version` before trusting what it holds; a rewrite in place, a
// replacement by rename and a copy that keeps the time (`cp -p`, `rsync -t`)
// all change the stamp, the last through the inode or the size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::fs {

struct FileStamp {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (following links), or none when it cannot
// be read (missing, no permission).
std::optional<FileStamp> file_stamp(const std::string& path);

// Whether what was read with stamp `held` is still the file's version `now`.
// A file that is gone is never current; one that was missing when read is
// current only while it is still missing.
bool same_file_version(const std::optional<FileStamp>& held, const std::optional<FileStamp>& now);

// A content hash (FNV-1a, 64 bits) of bytes, for where a stamp alone cannot
// tell two versions apart (two writes within the clock's resolution that keep
// the size) and for naming what a run simulated.
std::uint64_t content_hash(const char* data, std::size_t n);
inline std::uint64_t content_hash(const std::string& s) { return content_hash(s.data(), s.size()); }

// The stamp as text, "dev:ino:size:mtime_ns", for records and the page.
std::string to_string(const FileStamp& s);

}  // namespace ostrel::fs
