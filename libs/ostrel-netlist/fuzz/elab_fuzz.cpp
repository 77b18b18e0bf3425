// Parses and elaborates arbitrary netlist text. The step limit keeps one input
// from asking for thousands of circuits; files named by the input are looked
// up relative to a folder that does not exist.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto netlist = ostrel_netlist::parser::parse_str(text, "/nonexistent-fuzz-dir/fuzz.net");
    ostrel_netlist::elab::ElabOptions options;
    options.max_step_points = 16;
    auto result = ostrel_netlist::elab::elaborate(netlist, options);
    (void)result;
    return 0;
}
