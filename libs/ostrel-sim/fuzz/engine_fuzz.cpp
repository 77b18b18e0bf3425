// Netlist text through elaboration into engine construction and the
// operating point, with the test families standing in for resistors and
// sources. Nothing may crash or hang, whatever the circuit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_circuits.hpp"
#include "test_groups.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (auto& c : fuzz_input::circuits(data, size, 4, 200)) {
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
