// The symbol library: finds .asy files for the symbol names schematics use.
//
// One SymbolLibrary is built from a LibraryConfig and shared by reference
// between threads (netlister runs, session jobs, desktop workers). It keeps
// three maps, each behind its own mutex, and never holds two of those locks
// at once:
//   indexes  - root folder -> RootIndex, built on first use of a root;
//   symbols  - symbol file -> parsed Symbol, filled by load;
//   overlays - overlay_key -> document text that shadows the file on disk.
// refresh forgets indexes and symbols (never overlays). Everything handed
// out (RootIndex, Symbol) is immutable and shared, so callers keep using it
// after a refresh without any lock.
//
// Search order for a schematic: its own folder, then config.dirs in order,
// then config.ltspice_sym. The library reads no environment variable; its
// callers decide the folders.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/asy.hpp"
#include "ostrel_schematic/error.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_support/file_stamp.hpp"

namespace ostrel_schematic::library {

namespace fs = std::filesystem;

struct LibraryConfig {
    std::vector<fs::path> dirs;
    std::optional<fs::path> ltspice_sym;
    bool local_subdirs = false;
};

// Paths compare component by component, as fs::path's operator== does.
struct PathHash {
    std::size_t operator()(const fs::path& p) const noexcept { return fs::hash_value(p); }
};

template <class V>
struct Guarded {
    mutable std::mutex mutex;
    std::unordered_map<fs::path, V, PathHash> map;
};

struct RootIndex {
    // bare name -> relative paths, fewest '/' first, then byte order.
    std::unordered_map<std::string, std::vector<std::string>> by_name;
    // lower-case relative path without ".asy" -> relative path.
    std::unordered_map<std::string, std::string> by_path;

    // A folder that is its own ancestor through a link is not entered again,
    // so a link loop ends the walk.
    static RootIndex build(const fs::path& root, bool subdirs);
};

struct SymbolEntry {
    std::string name;  // as a SYMBOL record writes it: Sub\\part
    fs::path path;
};

// Fails when the path is not valid UTF-8.
ostrel::Expected<Json, SchematicError> to_json(const SymbolEntry& e);

enum class ResolutionKind { Exact, ByName };

struct ResolvedSymbol {
    fs::path path;
    fs::path root;
    std::string rel;
    std::shared_ptr<const Symbol> symbol;
    ResolutionKind kind = ResolutionKind::Exact;
};

std::string normalize_name(std::string_view name);
std::string bare_name(std::string_view name);
// A symbol name as users write it: folders joined by single backslashes
// (Sub\part), whatever the record wrote.
std::string display_name(std::string_view name);
// The name a schematic's SYMBOL record gives a library symbol, as LTspice
// writes it: its path relative to its root without the ".asy", folders
// joined by two backslashes (OpAmps\\opamp2).
std::string record_name(std::string_view rel);
std::optional<fs::path> find_file_ci(const fs::path& folder, std::string_view name);
fs::path overlay_key(const fs::path& path);
// ASCII lower case only; other bytes stay as they are.
std::string ascii_lower(std::string_view s);
// The path's text with bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const fs::path& p);

// A symbol file the search had to leave out: it cannot be read, or it is
// not a symbol the reader takes (no Version line, or a refused line).
struct SymbolProblem {
    fs::path path;
    std::string message;
};

// A symbol as read, with the version of the file it was read from (none
// for one read from an overlay, which the window keeps current).
struct CachedSymbol {
    std::shared_ptr<const Symbol> symbol;
    std::optional<ostrel::fs::FileStamp> stamp;
    bool from_file = false;
    // The library's look (see look_again) the stamp was last checked in.
    std::uint64_t checked = 0;
};

class SymbolLibrary {
public:
    explicit SymbolLibrary(LibraryConfig cfg = {}) : config(std::move(cfg)) {}

    const LibraryConfig config;
    Guarded<std::shared_ptr<const RootIndex>> indexes;
    Guarded<CachedSymbol> symbols;
    Guarded<std::string> overlays;
    // Symbol files the search left out, each with whether it has been
    // handed to a caller already; kept across refresh so each is told once.
    Guarded<std::pair<std::string, bool>> problems;

    std::vector<std::pair<fs::path, bool>> roots(const std::optional<fs::path>& local) const;
    std::shared_ptr<const RootIndex> index(const fs::path& root, bool subdirs);
    std::optional<std::string> overlay(const fs::path& path) const;
    // Null when the file cannot be read; nothing is cached then. A symbol
    // read from its file is read again once the file changed on disk, as
    // far as a look at it since the last look_again tells.
    std::shared_ptr<const Symbol> load(const fs::path& path);
    // The next load of each cached symbol checks its file again: called
    // once per netlist or run by a holder that keeps the library, so that a
    // design naming one symbol many times looks at its file once.
    void look_again() { ++look_; }
    void refresh();
    std::vector<SymbolEntry> entries();

    std::optional<ResolvedSymbol> resolve(std::string_view name,
                                          const std::optional<fs::path>& local);
    ostrel::Expected<Schematic, SchematicError> read_schematic(const fs::path& path) const;
    // Symbol files that fail to parse are left out and recorded once.
    std::vector<SymbolEntry> search(std::string_view query, std::size_t limit);
    // The symbol whose name is nearest to a name no root holds: one whose
    // bare name begins with the other's, else one a few edits away; none
    // when nothing is that near.
    std::optional<SymbolEntry> closest(std::string_view name);
    // The recorded problems not handed out before, in path order.
    std::vector<SymbolProblem> take_problems();

private:
    std::atomic<std::uint64_t> look_{0};
};

}  // namespace ostrel_schematic::library
