// Netlist text with behavioural sources and switches through elaboration,
// engine construction, the operating point, a few transient steps, AC,
// noise and the outputs. Nothing may crash or hang, whatever the circuit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "fuzz_circuits.hpp"
#include "test_groups.hpp"

namespace {

// Expects an engine whose operating point was solved: its iterate is the bias for the small-signal
// calls and the start of the transient steps.
void exercise(ostrel_sim::engine::Engine& e) {
    using namespace ostrel_sim;
    std::vector<double> outs;
    e.eval_outputs(e.iterate.x, outs);
    // One more than the nonzeros, because value slot 0 is the sink for ground stamps.
    std::vector<std::complex<double>> vals(e.system.pattern->nnz() + 1), rhs(e.n_unknowns());
    // The AC load takes an angular frequency, while the noise call below takes the same 1 kHz in
    // hertz.
    e.load_ac(vals, rhs, 2 * 3.14159 * 1e3);
    std::vector<ctx::NoiseSrc> noise;
    e.noise_sources(1e3, noise);
    e.dc_point(true);

    // A few backward-Euler steps with the transient's per-point calls.
    for (auto& c : e.caps)
        if (c.tran) c.tran->resolve_tran(1e-6, 1e-5);
    // Gives the first step a past to integrate from, taken from the present states.
    e.iterate.states.fill_history();
    std::vector<double> x_prev = e.iterate.x;
    double t = 0.0;
    for (int k = 0; k < 4; ++k) {
        // Steps grow from 1e-7 to 4e-7, so four accepted ones end at 1e-6.
        const double h = 1e-7 * (k + 1);
        engine::NewtonCtl ctl;
        ctl.integ = ctx::Integ::make(1, false, h, h);
        ctl.time = t + h;
        ctl.max_iter = 20;
        ctl.init = false;
        auto r = e.newton(ctl);
        (void)e.trip_trial(e.iterate.x, h);
        (void)e.trunc(*ctl.integ, 1e-15, t, x_prev);
        // The trip and truncation queries above run on failed solves too. A failure then puts back
        // states and solution but leaves t, so the next, longer step starts from the same time.
        if (!r) {
            e.iterate.states.restore();
            e.iterate.x = x_prev;
            continue;
        }
        e.iterate.states.rotate();
        // Time moves before the groups accept, so they are handed the end of the step.
        t += h;
        for (auto& c : e.caps) {
            if (!c.tran) continue;
            c.tran->accept(e.iterate.x, e.iterate.states, t);
            (void)c.tran->take_event();
            (void)c.tran->take_restart();
            (void)c.tran->take_failure();
        }
        (void)e.trip_plan(h, h);
        // Holds the last accepted solution, which a failed step returns to.
        x_prev = e.iterate.x;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (auto& c : fuzz_input::circuits(data, size, 2, 100)) {
        auto e = ostrel_sim::engine::build_engine(c, core_test::test_families(), core_test::test_special());
        if (!e) {
            (void)e.error().message();
            // A refused circuit only skips itself; its message is still built, so that path is
            // exercised too.
            continue;
        }
        auto m = (*e)->op(true);
        if (!m) {
            (void)m.error().message();
            continue;
        }
        exercise(**e);
    }
    return 0;
}
