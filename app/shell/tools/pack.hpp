// Packing a built page into an asset table: the files below a folder, each
// compressed with Brotli, written as C++ source that the program links.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::pack {

struct File {
    std::string key;  // "/" and the path below the root, with "/" separators
    std::filesystem::path path;
};

// The files below root, sorted by key. An error text (else empty) when the
// folder cannot be walked, holds no file, or has a link that leaves it.
std::string list_files(const std::filesystem::path& root, std::vector<File>& out);

// A script's digest as a content policy names it: "'sha256-" and the
// Base64 of its SHA-256, then "'".
std::string script_digest(const std::string& bytes);

// The asset table's C++ source for the files. An error text (else empty)
// when a file cannot be read, for instance because it vanished after the
// listing.
std::string table_source(const std::vector<File>& files, std::string& out);

}  // namespace velmora::pack
