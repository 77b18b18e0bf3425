// Netlist text through elaboration into engine construction and the
// operating point, with the test families standing in for resistors and
// sources. Nothing may crash or hang, whatever the circuit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "test_groups.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string text = "* fuzz\n" + std::string(reinterpret_cast<const char*>(data), size);
    auto netlist = ostrel_netlist::parser::parse_str(text, "fuzz.net");
    ostrel_netlist::elab::ElabOptions opts;
    opts.max_step_points = 4;
    auto r = ostrel_netlist::elab::elaborate(netlist, opts);
    if (!r) return 0;
    for (auto& c : r->circuits) {
        if (c.elements.size() > 200) continue;
        // Keep each solve short.
        c.options.itl1 = std::min<std::uint32_t>(c.options.itl1, 50);
        c.options.gminsteps = std::min<std::uint32_t>(c.options.gminsteps, 5);
        c.options.srcsteps = std::min<std::uint32_t>(c.options.srcsteps, 5);
        c.options.ptrantau = 0;
        auto e = ostrel_sim::engine::build_engine(c, core_test::test_families(), core_test::test_special());
        if (!e) {
            (void)e.error().message();
            continue;
        }
        auto m = (*e)->op(true);
        if (!m) (void)m.error().message();
    }
    return 0;
}
