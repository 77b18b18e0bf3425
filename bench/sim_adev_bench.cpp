// A-device gates in a chain, toggled by a clock: the cost of logic
// decisions, edge detection and the transient's step control around them.
// One timed run, so it is a plain program rather than a benchmark loop.
//   sim_adev_bench [gates] [cycles] [dflop|buf]
// dflop (the default: 1,000 gates for 10,000 clock cycles of 1 us): a ring
// of zero-delay D flip-flops (a Johnson counter), every one clocked, so
// every edge moves all of them at one time point. buf: a chain of buffers
// with 1 ns delay each, so every edge ripples through the chain one gate
// after the other (the clock period is stretched to fit the ripple).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_sim/analysis.hpp"

int main(int argc, char** argv) {
    const int gates = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (gates < 1 || cycles < 1) {
        std::fprintf(stderr, "usage: sim_adev_bench [gates >= 1] [cycles >= 1]\n");
        return 2;
    }
    const std::string mode = argc > 3 ? argv[3] : "dflop";
    if (mode != "dflop" && mode != "buf") {
        std::fprintf(stderr, "mode must be dflop or buf\n");
        return 2;
    }
    const double period = mode == "buf" ? std::max(1e-6, 4e-9 * gates) : 1e-6;
    char clock[160];
    std::snprintf(clock, sizeof clock, "V1 clk 0 PULSE(0 1 0 10n 10n %g %g)\n", period / 2 - 10e-9, period);
    std::string text = "* gate chain\n" + std::string(clock);
    const std::string n = std::to_string(gates);
    for (int i = 1; i <= gates; ++i) {
        const std::string k = std::to_string(i), prev = std::to_string(i - 1);
        if (mode == "dflop")
            text += "A" + k + (i == 1 ? " qb" + n : " q" + prev) + " 0 clk 0 0 qb" + k + " q" + k + " 0 DFLOP\n";
        else
            text += "A" + k + (i == 1 ? " clk" : " q" + prev) + " 0 0 0 0 qb" + k + " q" + k + " 0 BUF td=1n\n";
    }
    text += "R1 q" + n + " 0 1k\n";
    char tran[80];
    std::snprintf(tran, sizeof tran, ".tran 0 %g 0 %g\n", period * cycles, period / 10);
    text += tran;
    auto netlist = ostrel_netlist::parser::parse_str(text, "chain.net");
    auto r = ostrel_netlist::elab::elaborate(netlist, {});
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().message().c_str());
        return 1;
    }
    const auto& c = r->circuits.front();
    const auto start = std::chrono::steady_clock::now();
    auto d = ostrel_sim::analysis::run(c, c.analyses.front(), {});
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!d) {
        std::fprintf(stderr, "%s\n", d.error().message().c_str());
        return 1;
    }
    const auto steps = d->meta_get("Steps");
    std::printf("%s: %d gates, %d cycles: %.3f s, %zu points, Steps: %s\n", mode.c_str(), gates, cycles, secs, d->total_points(),
                steps ? std::string(*steps).c_str() : "?");
    return 0;
}
