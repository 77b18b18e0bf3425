// Netlist text through elaboration into whole stepped runs of resistors and
// independent sources: dispatch, operating point, output plan and merging.
// Nothing may crash or hang, whatever the circuit.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "ostrel_devices/registry.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/simulate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string text = "* fuzz\n" + std::string(reinterpret_cast<const char*>(data), size);
    auto netlist = ostrel_netlist::parser::parse_str(text, "fuzz.net");
    ostrel_netlist::elab::ElabOptions opts;
    opts.max_step_points = 4;
    opts.cards = &ostrel_sim::devices::card_schema();
    auto r = ostrel_netlist::elab::elaborate(netlist, opts);
    if (!r) return 0;
    for (std::size_t i = 0; i < r->circuits.size(); ++i) {
        auto& c = *r->circuits.circuit(i);  // not sharing steps: every point whole
        if (c.elements.size() > 200) return 0;
        c.options.make().itl1 = std::min<std::uint32_t>(c.options->itl1, 50);
        c.options.make().gminsteps = std::min<std::uint32_t>(c.options->gminsteps, 5);
        c.options.make().srcsteps = std::min<std::uint32_t>(c.options->srcsteps, 5);
        c.options.make().ptrantau = 0;
        // Wave files would read the fuzzing machine's disk.
        for (auto& e : c.elements) e.texts.clear();
    }
    // A long transient is legitimate input but says nothing new after a
    // while: it is cancelled once it has reported enough accepted points
    // (a transient reports every 256 of them), as a user would stop it.
    // Sweeps report every point and keep running to their end.
    ostrel_sim::SimOptions sim;
    // One thread keeps runs reproducible under the fuzzer.
    bool tran = false;
    for (std::size_t i = 0; i < r->circuits.size(); ++i) {
        r->circuits.circuit(i)->options.make().text["threads"] = "1";
        const auto& analyses = r->circuits.analyses(i);
        tran =
            tran ||
            (!analyses.empty() &&
             std::holds_alternative<ostrel_netlist::circuit::Analysis::Tran>(analyses.front().v));
    }
    if (tran) {
        sim.cancel = std::make_shared<std::atomic<bool>>(false);
        auto reports = std::make_shared<std::size_t>(0);
        sim.progress = std::make_shared<const ostrel_sim::ProgressFn>(
            [cancel = sim.cancel, reports](const ostrel_sim::Progress&) {
                if (++*reports > 16) cancel->store(true);
            });
    }
    auto ds = ostrel_sim::simulate_plan(r->circuits, sim);
    if (!ds) (void)ds.error().message();
    return 0;
}
