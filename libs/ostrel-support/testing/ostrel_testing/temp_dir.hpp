// The one scratch folder of the tests: a fresh private folder (mode 0700)
// under the system's temporary folder, removed with everything in it
// afterwards. Unique per object, so tests running at once never share one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ostrel_testing {

class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
        if (::mkdtemp(t.data())) path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    std::string path_text(std::string_view name) const { return (path_ / name).string(); }
    // Writes a file below the folder (its folders made first).
    std::filesystem::path file(std::string_view rel, std::string_view text) const {
        std::filesystem::path p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace ostrel_testing
