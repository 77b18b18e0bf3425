// .digital blocks from netlist text into the digital group: construction,
// settles on made-up solutions, a few accepted points and the traces.
// Nothing may crash or hang, whatever the logic.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "digital/group.hpp"
#include "fuzz_circuits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (auto& c : fuzz_input::circuits(data, size, 2, 200)) {
        if (c.digital->instances.size() > 200) continue;
        auto g = ostrel_sim::digital::DigitalGroup::make(c.digital);
        if (!g) {
            (void)g.error().message();
            continue;
        }
        auto& grp = **g;
        std::vector<double> x(c.node_names.size() + 1, 0.0);
        grp.op_settle(x);
        ostrel_sim::ctx::States st(0);
        grp.resolve_tran(0, 1e-6);
        for (int k = 1; k <= 20; ++k) {
            for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.7 * k + static_cast<double>(i));
            grp.accept(x, st, k * 5e-8);
            (void)grp.take_event();
            (void)grp.take_restart();
            if (!grp.take_failure()) break;
            (void)grp.next_breakpoint(k * 5e-8);
        }
        (void)grp.digital_traces(0.0);
        (void)grp.take_warnings();
    }
    return 0;
}
