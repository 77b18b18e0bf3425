// The symbol browser's index: every symbol file under an ordered list of
// root folders, one entry per name (the first root wins), loaded in
// parallel and kept until the folders change or the cache is emptied. And
// the example finder: schematics that place a given symbol.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_app_engine/library.hpp"

namespace ostrel_app_engine::symindex {

struct IndexEntry {
    std::string name;    // as a SYMBOL line writes it, folders joined by two backslashes
    std::string folder;  // folders joined by one backslash
    std::uint64_t root = 0;
    std::string path;
    std::string description, prefix, value, spiceModel;
    std::string kind;
    std::uint64_t pins = 0;
};

struct SymbolIndex {
    std::vector<LibraryRoot> roots;
    std::vector<IndexEntry> entries;
};

Json to_json(const SymbolIndex& index);

// The cached index for exactly these roots (folders and labels), built
// when there is none.
std::shared_ptr<const SymbolIndex> index(ostrel_schematic::library::SymbolLibrary& library,
                                         const std::vector<BrowseRoot>& roots);
void invalidate();

struct ExamplesQuery {
    std::vector<std::string> roots;
    std::string symbol;
    std::optional<std::string> value;
    std::optional<std::uint64_t> limit;
};
std::vector<std::string> examples_using(const ExamplesQuery& q);

}  // namespace ostrel_app_engine::symindex
