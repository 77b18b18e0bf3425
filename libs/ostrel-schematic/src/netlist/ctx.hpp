// The context of one netlister run, shared by the top sheet and every block
// sheet netlisted during the run. Created by netlist or netlist_subckt and
// dropped when the call returns.
#pragma once

#include <cstdint>
#include <map>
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
    std::vector<Origin> line_origins;  // one per line
    std::vector<Origin> text_origins;  // one per text
};

// A symbol whose instances are left out: no root holds it, or it has no
// Prefix and no sheet of its name.
struct LeftOutSymbol {
    std::string name;  // as the first instance writes it
    bool unresolved = true;
    bool pins = true;
    std::vector<Origin> users;
    std::vector<fs::path> searched;
};

// Blocks nest at most this deep below the top sheet.
inline constexpr std::size_t max_block_depth = 16;

struct Ctx {
    Ctx(library::SymbolLibrary& l, const NetlistOptions& o) : lib(l), opts(o) {}

    std::vector<ModelFileUse> model_files;
    std::vector<std::string> subckts;
    // One per definition of subckts: the origin of its k-th element line
    // (the definition's line k + 1).
    std::vector<std::vector<Origin>> subckt_origins;
    std::vector<std::string> diagnostics;
    std::vector<MessageInfo> about;  // one per message
    std::vector<OpenPin> open_pins;
    std::vector<LeftOutSymbol> left_out;
    std::map<std::string, std::size_t> left_out_index;
    // The instance whose element line is being made, for the messages of
    // its block.
    Origin current;
    library::SymbolLibrary& lib;
    const NetlistOptions& opts;
    std::set<std::string> done_blocks;
    std::size_t depth = 0;
    bool uses_d = false, uses_q = false, uses_j = false, uses_m = false;
    std::set<std::string> too_deep;

    // file is the sheet's own file, when it has one.
    SheetOut sheet(const Schematic& sch, const std::optional<fs::path>& file);
    void note(std::string message, Origin origin = {}, bool leaves_out = false);
    void leave_out(std::string_view name, bool unresolved, bool pins, Origin origin,
                   const std::optional<fs::path>& folder);
    // One message per symbol whose instances were left out, naming them.
    void report_left_out();
    // The sheet of a hierarchical block: beside its symbol, else in the
    // folder of the sheet that uses it.
    std::optional<fs::path> block_sheet(std::string_view name, const library::ResolvedSymbol& rs,
                                        const std::optional<fs::path>& folder) const;
    // inst_name replaces an empty InstName (a name the sheet made up).
    std::vector<std::string> element(const SymbolInstance& inst, std::size_t index,
                                     const library::ResolvedSymbol& rs,
                                     const connectivity::Connectivity& conn,
                                     const std::optional<fs::path>& folder, std::uint64_t& counter,
                                     std::string_view inst_name, bool as_block);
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
std::optional<fs::path> parent_of(const std::optional<fs::path>& path);
void replace_micro(std::string& text);

}  // namespace ostrel_schematic::netlist
