// Library folders: the program's own library, folders the user names and an
// installed LTspice library, and the one symbol library that all engine
// commands share (rebuilt only when the folder list changes).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_app_engine/args.hpp"
#include "ostrel_schematic/library/library.hpp"

namespace ostrel_app_engine {

namespace fs = std::filesystem;

struct LibraryRoot {
    fs::path path;
    std::string label;
};

struct BrowseRoot {
    fs::path path;
    std::string label;
    bool descend = true;
};

// Records the program's own library folder; only the first call counts.
void set_library_dir(const fs::path& dir);
// The program's own `sym` folder, looked up afresh on every call.
std::optional<fs::path> bundled_sym_dir();
// The folder beside the sources that a development build falls back on;
// none in a release build.
std::optional<fs::path> development_sym_dir();
// Strictly inside the own `sym` folder or the `sym-iec` folder beside it.
bool is_shipped_library_path(std::string_view path);

// Equal as paths component by component: repeated separators, a trailing
// separator and `.` inside the path make no difference. No disk access.
bool same_path(const fs::path& a, const fs::path& b);

std::vector<LibraryRoot> library_roots(const LibArgs& args);
std::vector<BrowseRoot> browse_roots(const LibArgs& args, const std::optional<std::string>& folder);

// The shared library for exactly the roots of library_roots(args).
std::shared_ptr<ostrel_schematic::library::SymbolLibrary> library(const LibArgs& args);
// Forgets the shared library; the next library() call builds a fresh one.
void library_refresh();
// Makes the shared library, if one is held, read its folders and symbols
// afresh (after a symbol was saved).
void library_reread();

using ostrel_schematic::library::path_text;

}  // namespace ostrel_app_engine
