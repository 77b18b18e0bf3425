// A chain of .digital inverters toggled by a logic clock: the event rate of
// the logic kernel alone, and of the same circuit in a transient analysis.
// One timed run, so it is a plain program rather than a benchmark loop.
//   sim_digital_bench [gates] [cycles]
// Defaults: 10,000 inverters of 1 ps each, 1,000 cycles of a clock slow
// enough for every edge to ripple through the whole chain.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "digital/group.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/simulate.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int gates = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (gates < 1 || cycles < 1) {
        std::fprintf(stderr, "usage: sim_digital_bench [gates >= 1] [cycles >= 1]\n");
        return 2;
    }
    const double period = 10 * 1e-12 * gates;
    char line[160];
    std::snprintf(line, sizeof line, "CK clock n0 period=%g\n", period);
    std::string body = ".digital\n" + std::string(line);
    for (int i = 1; i <= gates; ++i)
        body += "U" + std::to_string(i) + " inv n" + std::to_string(i) + " n" + std::to_string(i - 1) + " tpd=1p\n";
    body += ".enddigital\nV1 a 0 1\nR1 a 0 1k\n";
    std::snprintf(line, sizeof line, ".tran %g\n", period * cycles);
    body += line;

    auto nl = ostrel_netlist::parser::parse_str("* inverter chain\n" + body, "chain.cir");
    auto elab = ostrel_netlist::elab::elaborate(nl, {});
    if (!elab) {
        std::fprintf(stderr, "%s\n", elab.error().message().c_str());
        return 1;
    }
    const auto& circuit = elab->circuits.front();

    // The kernel alone, as the group settles it.
    auto t0 = std::chrono::steady_clock::now();
    auto group = ostrel_sim::digital::DigitalGroup::make(circuit.digital);
    if (!group) {
        std::fprintf(stderr, "%s\n", group.error().message().c_str());
        return 1;
    }
    const double build = seconds_since(t0);
    ostrel_sim::digital::Kernel k = (*group)->kernel();
    const std::uint64_t before = k.events_taken();
    t0 = std::chrono::steady_clock::now();
    k.run_until((*group)->topo(), {}, period * cycles);
    const double run = seconds_since(t0);
    const double events = static_cast<double>(k.events_taken() - before);
    std::printf("kernel: %d gates, %d cycles: %.0f events in %.3f s = %.2f million events/s (built in %.3f s)\n", gates,
                cycles, events, run, events / run / 1e6, build);

    // The whole transient: construction, operating point, steps, traces.
    t0 = std::chrono::steady_clock::now();
    auto ds = ostrel_sim::simulate_plan(elab->circuits, {});
    const double tran = seconds_since(t0);
    if (!ds) {
        std::fprintf(stderr, "%s\n", ds.error().message().c_str());
        return 1;
    }
    std::printf("transient: %.3f s = %.2f million events/s, %zu points, %zu traces\n", tran, events / tran / 1e6,
                ds->runs[0].len(), ds->runs[0].digital.size());
    return 0;
}
