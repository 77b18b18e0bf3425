// A chain of A-device buffers toggled by a clock: the cost of logic
// decisions, restarts at every switching point and the transient's step
// control around them. One timed run (the default: 1,000 gates for 10,000
// clock cycles of 1 us), so it is a plain program rather than a benchmark
// loop. Usage: sim_adev_bench [gates] [cycles]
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
    std::string text = "* buffer chain\nV1 n0 0 PULSE(0 1 0 10n 10n 490n 1u)\n";
    for (int i = 1; i <= gates; ++i)
        text += "A" + std::to_string(i) + " n" + std::to_string(i - 1) + " 0 0 0 0 nb" + std::to_string(i) + " n" +
                std::to_string(i) + " 0 BUF\n";
    text += "R1 n" + std::to_string(gates) + " 0 1k\n";
    text += ".tran 0 " + std::to_string(cycles) + "u 0 100n\n";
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
    std::printf("%d gates, %d cycles: %.3f s, %zu points, Steps: %s\n", gates, cycles, secs, d->total_points(),
                steps ? std::string(*steps).c_str() : "?");
    return 0;
}
