// Reading whole files for elaboration (included netlists and data files).
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace ostrel_netlist::elab::files {

// The file's bytes in `out`; false with the system's reason in `error`.
inline bool read_all(const std::filesystem::path& path, std::string& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool bad = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (bad) {
        // A folder opens but does not read: EISDIR comes here.
        error = std::strerror(err ? err : EIO);
        return false;
    }
    return true;
}

}  // namespace ostrel_netlist::elab::files
