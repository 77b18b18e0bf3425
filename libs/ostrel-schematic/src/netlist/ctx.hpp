// The context of one netlister run, shared by the top sheet and every block
// sheet netlisted during the run. Created by netlist or netlist_subckt and
// dropped when the call returns.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_schematic/netlist/connectivity.hpp"
#include "ostrel_schematic/netlist/netlist.hpp"

namespace ostrel_schematic::netlist {

struct ModelFileUse {
    std::string file;
    std::vector<std::pair<std::string, std::string>> users;  // element name, symbol path text
};

struct SheetOut {
    std::vector<std::string> lines;
    std::vector<std::string> texts;
};

// Blocks nest at most this deep below the top sheet.
inline constexpr std::size_t max_block_depth = 16;

struct Ctx {
    Ctx(library::SymbolLibrary& l, const NetlistOptions& o) : lib(l), opts(o) {}

    std::vector<ModelFileUse> model_files;
    std::vector<std::string> subckts;
    std::vector<std::string> diagnostics;
    library::SymbolLibrary& lib;
    const NetlistOptions& opts;
    std::set<std::string> done_blocks;
    std::size_t depth = 0;
    bool uses_d = false, uses_q = false, uses_j = false, uses_m = false;
    std::set<std::string> too_deep;

    SheetOut sheet(const Schematic& sch, const std::optional<fs::path>& folder);
    // inst_name replaces an empty InstName (a name the sheet made up).
    std::vector<std::string> element(const SymbolInstance& inst, std::size_t index,
                                     const library::ResolvedSymbol& rs,
                                     const connectivity::Connectivity& conn,
                                     const std::optional<fs::path>& folder, std::uint64_t& counter,
                                     std::string_view inst_name);
    // The block name, or nothing when the block nests too deep to define.
    std::optional<std::string> block(std::string_view normal_name,
                                     const library::ResolvedSymbol& rs,
                                     const std::optional<fs::path>& folder);

    std::string symbol_display(const library::ResolvedSymbol& rs) const;
    std::string sep() const;
    std::optional<fs::path> lib_root() const;
    std::string cmp_dir() const;
    std::string default_models() const;
};

// Text helpers shared by the netlister's files.
std::string collapse(std::string_view s);
std::string trim_end_ws(std::string_view s);
std::string first_char(std::string_view s);
std::string display(const fs::path& p);
void replace_micro(std::string& text);

}  // namespace ostrel_schematic::netlist
