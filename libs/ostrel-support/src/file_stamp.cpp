/*
 * Condenses what stat reports about a file into a stamp, so that two moments can be compared
 * without reading the contents; content_hash covers the bytes themselves.
 */
#include "ostrel_support/file_stamp.hpp"

#include <sys/stat.h>

namespace ostrel::fs {

std::optional<FileStamp> file_stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileStamp s;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return s;
}

bool same_file_version(const std::optional<FileStamp>& held, const std::optional<FileStamp>& now) {
    // Missing both times counts as the same version; a file that appeared or vanished in between
    // does not.
    if (!now) return !held;
    return held && *held == *now;
}

std::uint64_t content_hash(const char* data, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        // The product wraps modulo 2^64; empty input returns the starting value.
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string to_string(const FileStamp& s) {
    return std::to_string(s.dev) + ":" + std::to_string(s.ino) + ":" + std::to_string(s.size) + ":" +
           std::to_string(s.mtime_ns);
}

}  // namespace ostrel::fs
