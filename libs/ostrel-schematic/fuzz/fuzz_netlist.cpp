// Random .asc bytes through the netlister (with our own symbols) and the
// subcircuit export: neither may crash, hang or produce an incomplete text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ostrel_schematic/netlist/netlist.hpp"

using namespace ostrel_schematic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static library::SymbolLibrary lib(
        library::LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, false});
    const Schematic sch =
        Schematic::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    netlist::NetlistOptions opts;
    opts.reverse_order = size % 2 == 1;
    opts.micro_to_u = size % 3 == 1;
    auto r = netlist::netlist(sch, std::nullopt, lib, opts);
    if (!r.text.ends_with(".end\n")) std::abort();
    auto s = netlist::netlist_subckt(sch, std::nullopt, lib, opts, "sub", std::nullopt);
    if (!s.text.ends_with(".ends sub\n")) std::abort();
    return 0;
}
