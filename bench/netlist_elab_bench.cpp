// Elaboration of a generated netlist: 1,000 instances of a subcircuit with
// 100 elements each (100,000 flat elements), parameters evaluated per
// instance. Reports the peak resident size of the process as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"

namespace {

// Writes one subcircuit of per_instance alternating resistors and capacitors, then a row of
// instances of it. Its body appears once in the text, so the parsed input stays small while the
// flat circuit grows as instances times per_instance.
std::string generated(int instances, int per_instance) {
    std::string text = "* generated\n.param rbase=1k\n.subckt cell in out params: scale=1\n";
    text += ".param rloc={rbase*scale}\n";
    // The first and last indices map to the ports, so the elements at the ends attach to what the
    // instance line names.
    auto node = [&](int i) {
        if (i == 0) return std::string("in");
        if (i == per_instance) return std::string("out");
        return std::string("n").append(std::to_string(i));
    };
    for (int i = 0; i < per_instance; ++i) {
        std::string num = std::to_string(i);
        if (i % 2 == 0) {
            // Every resistor has its own expression over rloc, which depends on the instance's
            // scale: with scale=3, rloc is 3000 and R4 becomes 3004.
            text.append("R").append(num).append(" ").append(node(i)).append(" ");
            text.append(node(i + 1)).append(" {rloc+").append(num).append("}\n");
        } else {
            text.append("C").append(num).append(" ").append(node(i + 1)).append(" 0 1p\n");
        }
    }
    text += ".ends\n";
    for (int k = 0; k < instances; ++k) {
        text.append("X").append(std::to_string(k)).append(" t").append(std::to_string(k));
        text.append(" t").append(std::to_string(k + 1)).append(" cell scale=");
        // The scale cycles through 1 to 7, so neighbouring instances differ; X9 gets 3.
        text.append(std::to_string(1 + k % 7)).append("\n");
    }
    text += ".tran 1u 1m\n";
    return text;
}

// On Linux ru_maxrss is in kilobytes and is the highest value since the process started, so it
// never falls between benchmarks.
long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_Elaborate(benchmark::State& state) {
    int instances = static_cast<int>(state.range(0));
    auto netlist = ostrel_netlist::parser::parse_str(generated(instances, 100), "gen.net");
    ostrel_netlist::elab::ElabOptions options;
    std::size_t elements = 0;
    for (auto _ : state) {
        auto r = ostrel_netlist::elab::elaborate(netlist, options);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        elements = r->circuits[0].elements.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["elements"] = static_cast<double>(elements);
    // Includes the memory of benchmarks that ran earlier in the same process; run this one alone
    // to get its own figure.
    state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(elements));
}

void BM_Parse(benchmark::State& state) {
    std::string text = generated(static_cast<int>(state.range(0)), 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(ostrel_netlist::parser::parse_str(text, "gen.net"));
}

// One PWL source whose REPEAT block expands to range(0) points.
void BM_PwlRepeat(benchmark::State& state) {
    // A pass lists three points, but its end at (1, 0) meets the start of the next, so it counts
    // as two: 1,000,000 points take 500,000 passes.
    std::string text = "* pwl\nV1 a 0 PWL REPEAT FOR " + std::to_string(state.range(0) / 2) +
                       " (0 0 .5 1 1 0) ENDREPEAT\nR1 a 0 1k\n";
    auto netlist = ostrel_netlist::parser::parse_str(text, "pwl.net");
    ostrel_netlist::elab::ElabOptions options;
    for (auto _ : state) {
        auto r = ostrel_netlist::elab::elaborate(netlist, options);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 10,000 transistor lines against a model library of range(0) cards (as a
// vendor library brings), half of them bins of binned MOSFET families.
void BM_ElaborateSemis(benchmark::State& state) {
    // Must be at least 8, since cards / 8 is a divisor below. A multiple of 8 fills each MOSFET
    // family with four bins: 40 cards give 20 bipolar models and 5 families.
    const int cards = static_cast<int>(state.range(0));
    std::string text = "* semis\n";
    for (int i = 0; i < cards / 2; ++i) {
        std::string n = std::to_string(i);
        text += ".model q" + n + " npn(bf=" + std::to_string(100 + i) + ")\n";
        // The name is family, dot, bin, and bin b covers lengths from b to b + 1 microns. For i =
        // 6 this is nch1.2, from 2u to 3u.
        text += ".model nch" + std::to_string(i / 4) + "." + std::to_string(i % 4) +
                " nmos level=8 lmin=" + std::to_string(i % 4) + "u lmax=" +
                std::to_string(i % 4 + 1) + "u\n";
    }
    for (int k = 0; k < 5000; ++k) {
        std::string n = std::to_string(k);
        text += "Q" + n + " c" + n + " b" + n + " 0 q" + std::to_string(k % (cards / 2)) + "\n";
        // Names the family without a bin, so elaboration has to choose one by length. Each length
        // lies mid-bin: k = 6 with 40 cards asks for nch1 at 2.5u, which fits nch1.2.
        text += "M" + n + " d" + n + " g" + n + " 0 0 nch" + std::to_string(k % (cards / 8)) +
                " l=" + std::to_string(k % 4) + ".5u w=1u\n";
    }
    text += ".op\n";
    auto netlist = ostrel_netlist::parser::parse_str(text, "semis.net");
    ostrel_netlist::elab::ElabOptions options;
    for (auto _ : state) {
        auto r = ostrel_netlist::elab::elaborate(netlist, options);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

}  // namespace

// The transistor count is the same for both sizes, so the difference in time shows what a larger
// library costs.
BENCHMARK(BM_ElaborateSemis)->Arg(40)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PwlRepeat)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Elaborate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Arg(1000)->Unit(benchmark::kMillisecond);
