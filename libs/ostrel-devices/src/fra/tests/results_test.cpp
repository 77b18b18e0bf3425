// Frequency responses from .fra runs: phasors, margins and their texts,
// and whole runs on circuits with known responses.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "common/circuit_run.hpp"
#include "ostrel_devices/fra.hpp"
#include "ostrel_sim/simulate.hpp"

namespace {

using namespace ostrel_sim::fra;
using C = std::complex<double>;
constexpr double PI = std::numbers::pi;

TEST(FraResults, PhasorOfACosineOverWholePeriods) {
    std::vector<double> t, y;
    // 3001 samples 1 us apart span 0 to 3 ms with both ends included: exactly three periods of 1
    // kHz, over which the 0.5 offset drops out of the phasor and the cosine out of the mean.
    for (int k = 0; k <= 3000; ++k) {
        t.push_back(k * 1e-6);
        y.push_back(2.0 * std::cos(2 * PI * 1e3 * t.back() + 0.3) + 0.5);
    }
    const C p = phasor(t, y, 1e3, 0.0, 3e-3);
    EXPECT_NEAR(std::abs(p), 2.0, 1e-4);
    EXPECT_NEAR(std::arg(p), 0.3, 1e-4);
    EXPECT_NEAR(mean(t, y, 0.0, 3e-3), 0.5, 1e-9);
    // A sine of amplitude A has the phasor A e^(-j pi/2).
    EXPECT_NEAR(std::abs(phasor_ideal(1e3, 0.5, 0.0, 0.0, 2e-3) - C(0.0, -0.5)), 0.0, 1e-6);
}

TEST(FraResults, FrequencyTextsAndMarginLines) {
    EXPECT_EQ(freq_text(205.7), "205.700 Hz");
    EXPECT_EQ(freq_text(3754), "3.754 kHz");
    EXPECT_EQ(freq_text(2.5e6), "2.500 MHz");
    // Infinity has a wording of its own with the unit spelled out; the margin line for a loop
    // without a crossing below contains the same text.
    EXPECT_EQ(freq_text(INFINITY), "inf Megahertz");
    // An integrator 2k/(jf) seen inverted: crossing at 2 kHz with +90 degrees.
    std::vector<double> f;
    std::vector<C> g, flat;
    // Doubling from 10 puts no point on 2 kHz, only 1280 and 2560 around it. The crossing must be
    // interpolated on logarithmic axes, where an integrator is a straight line; linear axes would
    // miss 2.000 kHz.
    for (double x = 10; x <= 1e5; x *= 2) {
        f.push_back(x);
        g.push_back(-2e3 / C(0.0, x));
        // A gain of 0.5 is below 0 dB everywhere, so there is no crossing and both figures are
        // infinite.
        flat.push_back(0.5);
    }
    EXPECT_EQ(margins("@1", f, g),
              "FRA Instance @1: F(0dB) = 2.000 kHz, Phase Margin = 90.0 degrees, Gain Margin not found (phase does "
              "not cross 0 degrees).");
    EXPECT_EQ(margins("@1", f, flat),
              "FRA Instance @1: F(0dB) = inf Megahertz, Phase Margin = inf degrees, Gain Margin not found (phase "
              "does not cross 0 degrees).");
    // Three poles at 1 kHz with a gain of 20, inverted: the phase crosses 0
    // at sqrt(3) kHz, where the gain is 20/8, so the margin is -8 dB.
    std::vector<double> fine;
    std::vector<C> three;
    // Steps of 2 % are fine enough for the crossing to be found within the 1 % allowed below.
    for (double x = 100; x <= 1e5; x *= 1.02) {
        fine.push_back(x);
        // At sqrt(3) kHz each pole lags by 60 degrees, and the three together cancel the 180
        // degrees of the inversion. Each pole also divides the gain by 2, which is where the 8
        // comes from.
        three.push_back(-20.0 / std::pow(C(1.0, x / 1e3), 3));
    }
    const Margins m = margin_values(fine, three);
    ASSERT_TRUE(m.gain_margin);
    EXPECT_NEAR(m.gain_margin->second, std::sqrt(3.0) * 1e3, 0.01 * std::sqrt(3.0) * 1e3);
    // The pair holds the margin in dB first and its frequency second.
    EXPECT_NEAR(m.gain_margin->first, -20 * std::log10(20.0 / 8.0), 0.05);
    // A phase wrapping from +179 to -179 degrees is no crossing.
    const std::vector<double> two{100, 200};
    // The signed phase changes sign here although it moves by only 2 degrees through 180, so a
    // bare sign test would report a crossing.
    const std::vector<C> wrap{std::polar(2.0, 179 * PI / 180), std::polar(2.0, -179 * PI / 180)};
    EXPECT_FALSE(margin_values(two, wrap).gain_margin);
}

TEST(FraResults, FileSuffixStaysInTheOutputFolder) {
    // The explicit length keeps the zero byte inside the string; a plain literal would end at "a".
    // Four dots check that no pair is left after replacement.
    for (const std::string& name : std::vector<std::string>{"../up", "a/b", "a\\b", std::string("a\0b", 3), "....", "loop"}) {
        const std::string s = file_suffix(name);
        EXPECT_EQ(s.find('/'), std::string::npos) << s;
        EXPECT_EQ(s.find('\\'), std::string::npos) << s;
        EXPECT_EQ(s.find(".."), std::string::npos) << s;
        EXPECT_EQ(s.find('\0'), std::string::npos) << s;
    }
    EXPECT_EQ(file_suffix("loop"), "loop");
    // Each dot of the pair and the slash becomes one underscore, so the length is kept.
    EXPECT_EQ(file_suffix("../up"), "___up");
}

// Keeps the circuit beside the run's outcome, because results() needs both. A failed run stays in
// tran for the test to inspect.
struct FraRun {
    ostrel_netlist::circuit::FlatCircuit circuit;
    ostrel::Expected<ostrel_wave::Dataset, ostrel_sim::SimError> tran;
};

FraRun run(const std::string& body) {
    auto r = circuit_test::run_keeping_circuit(body);
    return {std::move(r.circuit), std::move(r.result)};
}

TEST(FraResults, FirstOrderLoopGainWithinOnePercent) {
    // An inverting first-order plant: gain -10/(1 + jf/159.2 Hz) around the loop.
    auto r = run("@1 x out fstart=100 fend=10k oct=1\nG1 x 0 out 0 10m\nR1 x 0 1k\nC1 x 0 1u\n.fra\n");
    ASSERT_TRUE(r.tran) << r.tran.error().message();
    const auto meta = r.tran->meta_get("Fra");
    ASSERT_TRUE(meta);
    // rfind with position 0 tests for a prefix, leaving the end time open. The highest frequency
    // is the one applied from time 0.
    EXPECT_EQ(std::string(*meta).rfind("FRA @1 - Simultaneous frequencies [10000] Hz applied from time 0 to ", 0), 0u)
        << *meta;
    auto res = results(r.circuit, *r.tran);
    ASSERT_TRUE(res) << res.error().message();
    const auto& [outputs, notes] = *res;
    ASSERT_EQ(outputs.size(), 1u);
    // The instance name without its @ names the output and ends the column names.
    EXPECT_EQ(outputs[0].name, "1");
    const auto& ds = outputs[0].data;
    ASSERT_EQ(ds.variables.size(), 3u);
    EXPECT_EQ(ds.variables[1].name, "gain_1");
    EXPECT_EQ(ds.variables[2].name, "V(stimulus_1)");
    const auto f = ds.runs[0].columns.complex(0);
    const auto g = ds.runs[0].columns.complex(1);
    // Octaves from 100 to 6400 Hz make seven points, and fend adds 10 kHz as the eighth.
    ASSERT_EQ(f.size(), 8u);
    const double fp = 1.0 / (2 * PI * 1e3 * 1e-6);
    for (std::size_t i = 0; i < f.size(); ++i) {
        const C want = -10.0 / C(1.0, f[i].real() / fp);
        // The bound is on the complex difference, so it limits gain and phase together: 1 % allows
        // at most about 0.6 degrees of phase error.
        EXPECT_LT(std::abs(g[i] - want), 0.01 * std::abs(want)) << f[i].real() << " " << g[i] << " " << want;
    }
    // The netlist gives no amplitude, so this is the default of 1 mV, as a real phasor.
    EXPECT_EQ(ds.runs[0].columns.complex(2)[0], C(0.001, 0.0));
    ASSERT_EQ(notes.size(), 1u);
    // The gain 10 / sqrt(1 + (f/fp)^2) is 1 at f = fp * sqrt(99), about 1.58 kHz, where the phase
    // is about 96 degrees. The checks match only the leading digits, and fc is just printed on
    // failure.
    const double fc = fp * std::sqrt(99.0);
    EXPECT_EQ(notes[0].rfind("FRA Instance @1: F(0dB) = 1.", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find(" kHz, Phase Margin = 9"), std::string::npos) << notes[0] << " want " << fc;
}

TEST(FraResults, ImpedanceModeMeasuresAResistor) {
    auto r = run("@1 a 0 fstart=1k fend=4k oct=1 zm pp0=1m\nR1 a 0 1k\n.fra\n");
    ASSERT_TRUE(r.tran) << r.tran.error().message();
    auto res = results(r.circuit, *r.tran);
    ASSERT_TRUE(res) << res.error().message();
    // at() throws when there is no output, which fails the test instead of reading past the end.
    const auto& ds = res->first.at(0).data;
    EXPECT_EQ(ds.variables[1].name, "impedance_1");
    // 10 is 1 % of the 1 kOhm resistor, again on the complex difference, so a reactive part counts
    // as an error too.
    for (const C z : ds.runs[0].columns.complex(1)) EXPECT_LT(std::abs(z - C(1e3, 0)), 10.0) << z;
    EXPECT_TRUE(res->second.empty());  // no margin line in impedance mode
}

TEST(FraResults, ShortRunSkipsUncoveredFrequenciesWithANote) {
    // The 2 kHz segment comes first, so stopping at 7 ms cuts into the 1 kHz one. The run itself
    // still succeeds, and results() reports the gap as a note.
    auto r = run("@1 a b fstart=1k fend=2k oct=1\nR1 a 0 1k\nR2 b 0 1k\n.fra tstop=7m\n");
    ASSERT_TRUE(r.tran) << r.tran.error().message();
    auto res = results(r.circuit, *r.tran);
    ASSERT_TRUE(res);
    // Further notes may follow, so only the first is compared.
    ASSERT_GE(res->second.size(), 1u);
    EXPECT_EQ(res->second[0],
              "FRA Instance @1: Insufficient number of time points for 1000 Hz; skipping analysis of this frequency.");
}

TEST(FraResults, DisabledAnalysersAndMissingVoltages) {
    auto r = run("@1 a b fstart=1k fend=2k enabled=0\nR1 a 0 1k\nR2 b 0 1k\n.fra\n");
    // With its only analyser disabled, the run itself is refused, before results() could be
    // called.
    ASSERT_FALSE(r.tran);
    EXPECT_NE(r.tran.error().message().find(".FRA requires at least one enabled fra device."), std::string::npos);
    auto s = run("@1 a b fstart=1k fend=1k\nR1 a 0 1k\nR2 b 0 1k\n.save V(a)\n.fra\n");
    // Saving too few voltages does not fail the run. Only results() notices, and it names all the
    // missing nodes in one message, including the ground reference that the instance line leaves
    // out.
    ASSERT_TRUE(s.tran) << s.tran.error().message();
    auto res = results(s.circuit, *s.tran);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().text(), "@1: node voltages V(b), V(0) are not saved");
}

}  // namespace
