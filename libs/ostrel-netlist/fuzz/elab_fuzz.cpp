// Parses and elaborates arbitrary netlist text. The step limit keeps one input
// from asking for thousands of circuits; files named by the input are looked
// up relative to a folder that does not exist. A KiCad export (its title
// line) is lowered and read in the ngspice dialect, as a run reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/kicad.hpp"
#include "ostrel_netlist/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const bool ngspice = ostrel_netlist::kicad::is_kicad_export(text);
    if (ngspice) text = ostrel_netlist::kicad::lower(text, false).text;
    auto netlist = ostrel_netlist::parser::parse_str(text, "/nonexistent-fuzz-dir/fuzz.net", nullptr, ngspice);
    ostrel_netlist::elab::ElabOptions options;
    options.ngspice = ngspice;
    options.max_step_points = 16;
    auto result = ostrel_netlist::elab::elaborate(netlist, options);
    (void)result;
    return 0;
}
