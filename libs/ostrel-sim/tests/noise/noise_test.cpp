/*
 * Runs .noise analyses on small circuits and checks column names and order, metadata, and noise
 * densities against formulas. Most tests pass netlist text through run_text() or run_ok() and read
 * real values from the Dataset with at(). Densities are amplitudes per root hertz, so
 * contributions are squared before they are summed and compared with a device total or with
 * v(onoise). Two tests step in lower down: one rewrites the source name in a parsed circuit, the
 * other adds a made-up device group to an engine and calls noise() itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/noise.hpp"
#include "engine/ascii.hpp"
#include "netlist.hpp"
#include "ostrel_sim/analysis.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_sim/engine.hpp"

namespace {

using ostrel_wave::Dataset;
using ostrel_wave::VarKind;

// Boltzmann's constant times 300.15 K, or 27 C. Checks to 1e-12 need the same digits the simulator
// uses: the 2019 SI constant differs by about 1e-6, which would already fail them.
constexpr double KT = 1.3806504e-23 * 300.15;
constexpr double Q = 1.602176487e-19;

// Runs the first analysis in the body. A body without one becomes a setup error, so front() is not
// called on an empty list.
ostrel_sim::analysis::DatasetResult run_text(const std::string& body, const ostrel_sim::SimOptions& opt = {}) {
    auto c = rvi_test::one(body);
    if (c.analyses.empty()) return ostrel::unexpected(ostrel_sim::SimError::setup("no analysis"));
    return ostrel_sim::analysis::run(c, c.analyses.front(), opt);
}

// The error text is evaluated just when the expectation fails, so error() is not touched on a good
// result. After a failure the caller gets an empty Dataset.
Dataset run_ok(const std::string& body) {
    auto ds = run_text(body);
    EXPECT_TRUE(ds) << ds.error().message();
    return ds ? std::move(*ds) : Dataset{};
}

std::vector<std::string> names(const Dataset& ds) {
    std::vector<std::string> out;
    for (const auto& v : ds.variables) out.push_back(v.name);
    return out;
}

// Takes the real part because noise columns hold real numbers. A missing name is reported and
// gives NaN, which fails EXPECT_NEAR too.
double at(const Dataset& ds, const std::string& var, std::size_t point) {
    const auto k = ds.var_index(var);
    EXPECT_TRUE(k) << var;
    return k ? ds.runs.at(0).columns.get(*k, point).real() : NAN;
}

VarKind kind_of(const Dataset& ds, const std::string& var) {
    const auto k = ds.var_index(var);
    EXPECT_TRUE(k) << var;
    return k ? ds.variables[*k].kind : VarKind::Other;
}

// Drops the first entry, OpMethod, so that callers compare the noise entries alone. The metadata
// must hold at least one entry.
std::vector<std::pair<std::string, std::string>> meta_after_op(const Dataset& ds) {
    return {ds.meta.begin() + 1, ds.meta.end()};
}

TEST(Noise, ResistorDividerIsThermalNoiseOfTheParallelResistance) {
    auto ds = run_ok("V1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.noise V(out) V1 dec 10 1 1k\n");
    EXPECT_EQ(ds.analysis, ostrel_wave::AnalysisKind::Noise);
    ASSERT_FALSE(ds.runs.at(0).columns.is_complex());
    EXPECT_EQ(names(ds), (std::vector<std::string>{"frequency", "gain", "v(R1)", "v(R2)", "v(onoise)", "v(inoise)"}));
    EXPECT_EQ(kind_of(ds, "frequency"), VarKind::Frequency);
    EXPECT_EQ(kind_of(ds, "gain"), VarKind::Gain);
    EXPECT_EQ(kind_of(ds, "v(r1)"), VarKind::Voltage);
    EXPECT_EQ(kind_of(ds, "v(inoise)"), VarKind::Voltage);
    EXPECT_EQ(ds.meta.front().first, "OpMethod");
    EXPECT_EQ(meta_after_op(ds), (std::vector<std::pair<std::string, std::string>>{{"Flags", "log"}, {"Output", "out"}}));
    // Three decades at 10 points each, plus the end point, make 31.
    ASSERT_EQ(ds.runs[0].len(), 31u);
    // 1k in parallel with 1k is 500 ohms, so the density is about 2.88 nV per root hertz. Thermal
    // noise is flat, hence the same value at the first, middle and last frequency.
    const double onoise = std::sqrt(4 * KT * 500.0);
    for (std::size_t i : {0u, 15u, 30u}) {
        EXPECT_NEAR(at(ds, "v(onoise)", i) / onoise, 1.0, 1e-12);
        EXPECT_NEAR(at(ds, "gain", i), 0.5, 1e-12);
        // Input noise is output noise divided by the gain, here 2.88 / 0.5 = 5.76 nV per root
        // hertz.
        EXPECT_NEAR(at(ds, "v(inoise)", i) / (onoise / 0.5), 1.0, 1e-12);
        // Each resistor's current noise 4kT/R sees the other in parallel.
        EXPECT_NEAR(at(ds, "v(r1)", i) / std::sqrt(4 * KT / 1000.0 * 500.0 * 500.0), 1.0, 1e-12);
        EXPECT_NEAR(at(ds, "v(r2)", i), at(ds, "v(r1)", i), 1e-20);
    }
    EXPECT_NEAR(at(ds, "frequency", 30), 1000.0, 1e-9);
}

TEST(Noise, CurrentSourceInputGivesImpedanceGainAndInputCurrentNoise) {
    auto ds = run_ok("I1 0 a 1m\nR1 a b 3k\nR2 b 0 1k\nR3 a 0 4k\n.noise V(a,b) i1 list 100\n");
    // A current source as input turns the gain into volts per ampere, so the input-referred column
    // becomes i(inoise) instead of v(inoise).
    EXPECT_EQ(names(ds).back(), "i(inoise)");
    EXPECT_EQ(kind_of(ds, "gain"), VarKind::Impedance);
    EXPECT_EQ(kind_of(ds, "i(inoise)"), VarKind::Current);
    // No "Flags" for a list sweep; both ends of the output are named.
    EXPECT_EQ(meta_after_op(ds),
              (std::vector<std::pair<std::string, std::string>>{{"Output", "a"}, {"Output Reference", "b"}}));
    // 1 mA splits evenly between 4k and 3k + 1k: 0.5 mA drops 1.5 V across R1.
    EXPECT_NEAR(at(ds, "gain", 0), 1500.0, 1e-9);
    // The output pair sees 3k in parallel with 5k, 1875 ohms, so the input noise is about 3.7e-12
    // A per root hertz. A bound of 1e-25 therefore asks for agreement close to rounding error.
    EXPECT_NEAR(at(ds, "i(inoise)", 0), at(ds, "v(onoise)", 0) / 1500.0, 1e-25);
}

TEST(Noise, ZeroGainGivesInfiniteInputNoise) {
    // Nothing joins "a" to "out", so the gain is exactly 0. R2 still makes noise at the output,
    // and a positive density divided by zero is infinite.
    auto ds = run_ok("V1 a 0 0\nR1 a 0 1k\nR2 out 0 1k\n.noise V(out) V1 list 10 20\n");
    EXPECT_EQ(at(ds, "gain", 1), 0.0);
    EXPECT_TRUE(std::isinf(at(ds, "v(inoise)", 1)));
    EXPECT_GT(at(ds, "v(onoise)", 1), 0.0);
    // The run says why.
    EXPECT_EQ(ds.meta_get("Warning").value_or(""),
              "The input-referred noise is not finite at 2 of 2 frequencies: the gain from V1 to the output is 0 or "
              "not a number. Is V1 connected?");
    // The control case: with R1 joining the two nodes the gain is 0.5 and no warning may appear.
    EXPECT_FALSE(run_ok("V1 a 0 0\nR1 a out 1k\nR2 out 0 1k\n.noise V(out) V1 list 10 20\n").meta_get("Warning"));
}

TEST(Noise, InputSourceLookup) {
    // Elaboration accepts only independent sources; other names can still
    // reach the analysis from a circuit built elsewhere.
    struct Case {
        std::string source;
        std::string error;  // empty: runs
    };
    // The first two cases show that the source is found in either letter case. R1 exists but is
    // not a source, and gets the same message as a name that is not there at all.
    const std::vector<Case> cases = {
        {"v1", ""},
        {"V1", ""},
        {"Vx", "setup error: .noise: unknown input source Vx"},
        {"R1", "setup error: .noise: unknown input source R1"},
    };
    // One parsed circuit serves all cases; the loop overwrites the source name in its only
    // analysis before each run.
    auto c = rvi_test::one("V1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.noise V(out) V1 list 1\n");
    ASSERT_EQ(c.analyses.size(), 1u);
    for (const auto& k : cases) {
        std::get<ostrel_sim::analysis::Analysis::Noise>(c.analyses.make()[0].v).input_source =
            k.source;
        auto ds = ostrel_sim::analysis::run(c, c.analyses[0], {});
        if (k.error.empty()) {
            EXPECT_TRUE(ds) << k.source << ": " << ds.error().message();
        } else {
            ASSERT_FALSE(ds) << k.source;
            EXPECT_EQ(ds.error().kind(), ostrel_sim::SimError::Kind::Setup);
            EXPECT_EQ(ds.error().message(), k.error);
        }
    }
}

TEST(Noise, CancelledAfterTheOperatingPoint) {
    ostrel_sim::SimOptions opt;
    // The flag is already true when the run starts, so the outcome does not depend on timing.
    opt.cancel = std::make_shared<std::atomic<bool>>(true);
    auto ds = run_text("V1 in 0 1\nR1 in 0 1k\n.noise V(in) V1 list 1\n", opt);
    ASSERT_FALSE(ds);
    EXPECT_EQ(ds.error().message(), "simulation cancelled");
}

TEST(Noise, ReportsProgressOncePerFrequency) {
    ostrel_sim::SimOptions opt;
    std::vector<std::pair<double, double>> seen;
    // The callback stores into a local by reference, which works because it is called while
    // run_text() is running and the vector is still alive.
    opt.progress = std::make_shared<const ostrel_sim::ProgressFn>(
        [&](const ostrel_sim::Progress& p) { seen.emplace_back(p.fraction, p.x); });
    auto ds = run_text("V1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.noise V(out) V1 list 5 7\n", opt);
    ASSERT_TRUE(ds) << ds.error().message();
    // The fraction counts finished frequencies: 1 of 2 gives 0.5 at 5 Hz, then 1.0 at 7 Hz. Exact
    // equality also rules out extra reports, such as one from the operating point.
    EXPECT_EQ(seen, (std::vector<std::pair<double, double>>{{0.5, 5.0}, {1.0, 7.0}}));
}

TEST(Noise, ContributorsSortByClassModelPositionAndElementOrder) {
    // Every contributor is reported under its name as written and finds its
    // element, R3 inside x1 among them.
    const std::string text = ".subckt sub a\nR3 a 0 10k\n.ends\n"
                             "v1 in 0 0 rser=50\n"
                             "r2 in out rm 1k\n"
                             "r1 out 0 1k\n"
                             "d1 out 0 db\n"
                             "d2 out 0 da\n"
                             "c1 out 0 1n rser=10\n"
                             "l1 out 0 1m rser=1\n"
                             "x1 out sub\n"
                             ".model da d(is=1e-14)\n"
                             ".model db d(is=1e-14)\n"
                             ".model rm res(tc1=0)\n"
                             ".noise V(out) v1 list 1k\n";
    // The same circuit written in capitals sorts the same way and shows the
    // capitals (the instance prefix stays folded).
    std::string upper = text;
    // The trailing space in each name makes find() stop at the element's own line. The v1 in the
    // .noise statement stays in lower case, so the capital run also looks up V1 under a different
    // spelling.
    for (const char* name : {"v1 ", "r2 ", "r1 ", "d1 ", "d2 ", "c1 ", "l1 ", "x1 "})
        upper.replace(upper.find(name), 1, 1, static_cast<char>(name[0] - 'a' + 'A'));
    for (const auto& body : {text, upper}) {
    auto ds = run_ok(body);
    auto shown = names(ds);
    if (body == upper) {
        // Positions 12 and 13 are the R elements without a model, after frequency, gain, one
        // capacitor, two diodes with four columns each and one inductor.
        EXPECT_EQ(shown.at(12), "v(R1)");
        EXPECT_EQ(shown.at(13), "v(x1:R3)");
    }
    for (auto& n : shown) n = ostrel_sim::ascii::lower(n);
    // Model names decide before netlist order: d2 uses da and so precedes d1, which uses db, and
    // r2 with model rm follows the resistors without one. A device with named mechanisms lists
    // them first and its total last. The source v1, written first of the top-level elements, sorts
    // last by class.
    EXPECT_EQ(shown, (std::vector<std::string>{
                             "frequency", "gain",
                             "v(c1)",
                             "v(d2.rs)", "v(d2.sid)", "v(d2.fid)", "v(d2)",
                             "v(d1.rs)", "v(d1.sid)", "v(d1.fid)", "v(d1)",
                             "v(l1)",
                             "v(r1)", "v(x1:r3)",
                             "v(r2)",
                             "v(v1.v1)", "v(v1)",
                             "v(onoise)", "v(inoise)",
                         })) << body;
    }
}

TEST(Noise, DiodeShotNoiseAtItsBias) {
    // 1 mA into the diode: the output sees 2qId through r_d = n Vt / Id.
    auto ds = run_ok("I1 0 a 1m\nD1 a 0 dd\n.model dd d(is=1e-14 n=1)\n.noise V(a) I1 dec 1 10 1k\n");
    // The factor is Boltzmann's constant over the electron charge, so vt is about 25.9 mV and rd
    // about 25.9 ohms at 1 mA. The ideality factor is left out because the model sets n=1.
    const double vt = 8.617342790900664e-05 * 300.15;
    const double rd = vt / 1e-3;
    for (std::size_t i = 0; i < ds.runs.at(0).len(); ++i) {
        const double on = at(ds, "v(onoise)", i);
        EXPECT_TRUE(std::isfinite(on));
        EXPECT_NEAR(at(ds, "gain", i) / rd, 1.0, 1e-3);
        // The shot noise current is about 1.79e-11 A per root hertz, and 25.9 ohms turn it into
        // roughly 4.6e-10 V. The tolerance is loose because rd is the ideal textbook value.
        EXPECT_NEAR(on / std::sqrt(2 * Q * 1e-3 * rd * rd), 1.0, 2e-3);
        // The exact form, through the impedance the analysis found.
        const double sid = 2 * Q * (1e-3 + 2e-14) + 4 * KT * 1e-12;
        // The diode's noise current enters the same nodes as I1, so the gain is also its transfer
        // impedance. The current term is Id + 2 Is with Is = 1e-14, and the last term is the
        // thermal noise of a 1e-12 siemens conductance.
        EXPECT_NEAR(at(ds, "v(d1.sid)", i) / (std::sqrt(sid) * at(ds, "gain", i)), 1.0, 1e-6);
        // The model sets no series resistance, yet the column stays and reads exactly 0.
        EXPECT_EQ(at(ds, "v(d1.rs)", i), 0.0);
        // The diode is the sole noise maker here, so its total must equal the output noise.
        EXPECT_NEAR(at(ds, "v(d1)", i), on, 1e-15);
    }
}

TEST(Noise, BjtAmplifierSumsItsMechanisms) {
    auto ds = run_ok("V1 in 0 0\nVCC vcc 0 5\nRIN in x 10k\nCIN x b 10u\nRB vcc b 470k\nRC vcc c 2k\nQ1 c b 0 qn\n"
                     ".model qn npn(bf=100 rb=100 rc=5 re=1 kf=1e-15)\n"
                     ".noise V(c) V1 dec 2 10 100k\n");
    // Q1 sorts before the resistors, and these keep their netlist order. V1 and VCC have no series
    // resistance and so get no columns.
    EXPECT_EQ(names(ds), (std::vector<std::string>{"frequency", "gain", "v(Q1.rc)", "v(Q1.rb)", "v(Q1.re)",
                                                   "v(Q1.sic)", "v(Q1.sib)", "v(Q1.fib)", "v(Q1)", "v(RIN)",
                                                   "v(RB)", "v(RC)", "v(onoise)", "v(inoise)"}));
    for (std::size_t i = 0; i < ds.runs.at(0).len(); ++i) {
        double parts = 0.0;
        for (const char* l : {"rc", "rb", "re", "sic", "sib", "fib"}) {
            // Each mechanism must be above zero, which relies on the model setting rb, rc, re and
            // kf.
            const double v = at(ds, std::string("v(q1.") + l + ")", i);
            EXPECT_TRUE(std::isfinite(v) && v > 0.0) << l;
            parts += v * v;
        }
        const double q1 = at(ds, "v(q1)", i);
        EXPECT_NEAR(std::sqrt(parts) / q1, 1.0, 1e-12);
        // Starts from the transistor's total rather than its parts, which are already inside it;
        // adding both would count them twice.
        double total = q1 * q1;
        for (const char* r : {"v(rin)", "v(rb)", "v(rc)"}) total += std::pow(at(ds, r, i), 2);
        EXPECT_NEAR(std::sqrt(total) / at(ds, "v(onoise)", i), 1.0, 1e-12);
        EXPECT_GT(at(ds, "gain", i), 10.0);
    }
    // Flicker noise of the base current falls with frequency.
    EXPECT_GT(at(ds, "v(q1.fib)", 0), at(ds, "v(q1.fib)", ds.runs[0].len() - 1));
}

TEST(Noise, HisimHvStageSumsItsFiveSources) {
    auto ds = run_ok("V1 in 0 3\nVDD vdd 0 12\nRL vdd out 20k\nM1 out in 0 0 mn l=3u w=10u\n"
                     ".model mn nmos(level=73 version=1.2.4 corsrd=1 rd=0.005 rs=0.004 coflick=1 cothrml=1 "
                     "coign=1)\n"
                     ".noise V(out) V1 dec 1 10 100k\n");
    // The load resistor gets one column, while the transistor lists five mechanisms and then their
    // total.
    EXPECT_EQ(names(ds), (std::vector<std::string>{"frequency", "gain", "v(RL)", "v(M1.rd)", "v(M1.rs)", "v(M1.id)",
                                                   "v(M1.1ovf)", "v(M1.ign)", "v(M1)", "v(onoise)", "v(inoise)"}));
    const std::size_t n = ds.runs.at(0).len();
    // Four decades with one point each, plus the end point. The ratios below read index 4 as 100
    // kHz.
    ASSERT_EQ(n, 5u);
    // The load's thermal current noise sees the output impedance, which
    // every current source between the output and ground sees as well.
    for (std::size_t i = 0; i < n; ++i) {
        // Sums powers, as the mechanisms are independent. The total of M1 is then combined with
        // the load's noise in the same way to reach v(onoise).
        double parts = 0.0;
        for (const char* l : {"rd", "rs", "id", "1ovf", "ign"}) {
            const double v = at(ds, std::string("v(m1.") + l + ")", i);
            EXPECT_TRUE(std::isfinite(v) && v > 0.0) << l;
            parts += v * v;
        }
        const double m1 = at(ds, "v(m1)", i), rl = at(ds, "v(rl)", i);
        EXPECT_NEAR(std::sqrt(parts) / m1, 1.0, 1e-12);
        EXPECT_NEAR(std::sqrt(m1 * m1 + rl * rl) / at(ds, "v(onoise)", i), 1.0, 1e-12);
        EXPECT_GT(at(ds, "gain", i), 1.0);
    }
    // Flicker noise falls as 1/f (falph 1) and induced gate noise rises as
    // f^2 in power, while the output impedance stays resistive.
    const double z0 = at(ds, "v(rl)", 0), z4 = at(ds, "v(rl)", 4);
    // Dividing by the load's noise cancels the output impedance. From 10 Hz to 100 kHz f grows by
    // 1e4; power falls by 1e4, so the amplitude falls by its root, 1e2.
    EXPECT_NEAR(at(ds, "v(m1.1ovf)", 4) / z4 / (at(ds, "v(m1.1ovf)", 0) / z0), 1e-2, 1e-8);
    // Power rising as f^2 means amplitude rising as f, hence the full factor of 1e4.
    EXPECT_NEAR(at(ds, "v(m1.ign)", 4) / z4 / (at(ds, "v(m1.ign)", 0) / z0), 1e4, 1e-2);
    // Channel noise is flat over frequency, so the two ends agree to one part in 1e9.
    EXPECT_NEAR(at(ds, "v(m1.id)", 4), at(ds, "v(m1.id)", 0), 1e-9 * at(ds, "v(m1.id)", 0));
}

// Reports sources of every connection shape, one of them only from 100 Hz
// on, beside the circuit's own devices.
struct ScriptedNoise : ostrel_sim::devices::DeviceGroup, public ostrel_sim::devices::NoiseGroup {
    // The output node and the branch row of V1. The test must set both before the group goes into
    // the engine; left at 0, the sources would not sit where the expected numbers assume.
    std::size_t out = 0, branch = 0;
    std::string_view kind() const override { return "scripted"; }
    // This and the two load functions below add nothing, so the circuit's own solution stays as it
    // was and the group shows up purely through its noise sources.
    ostrel_sim::devices::Status alloc_matrix(ostrel_sim::ctx::MatrixAlloc&) override { return {}; }
    void load(ostrel_sim::ctx::LoadCtx&) override {}
    void load_ac(ostrel_sim::ctx::AcCtx&) override {}
    std::size_t len() const override { return 1; }
    void noise(const ostrel_sim::ctx::NoiseCtx& c, std::vector<ostrel_sim::ctx::NoiseSrc>& list) override {
        using ostrel_sim::ctx::NoiseSrc;
        // The last argument is a power density: 1e-16 is 1e-8 V per root hertz in series with the
        // branch, and 1e-22 is 1e-11 A. The quad names the pair of ground and out twice, so its
        // two halves add in amplitude.
        list.push_back(NoiseSrc::single(branch, "e1", "series", 1e-16));
        list.push_back(NoiseSrc::quad(0, out, 0, out, "e1", "twice", 1e-22));
        if (c.freq >= 100) list.push_back(NoiseSrc::pair(out, 0, "late", "", 4e-22));
    }
};

TEST(Noise, ConnectionShapesAndLateContributors) {
    auto c = rvi_test::one("V1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.noise V(out) V1 list 10 100 1k\n");
    auto made = ostrel_sim::engine::Engine::make(c);
    ASSERT_TRUE(made) << made.error().message();
    auto& eng = **made;
    const auto& stmt = std::get<ostrel_sim::analysis::Analysis::Noise>(c.analyses[0].v);
    auto group = std::make_unique<ScriptedNoise>();
    group->out = stmt.output.first;
    group->branch = *eng.branch_of("v1");
    // The caps list runs parallel to the groups, so the two pushes belong together. The caps are
    // read from groups.back() because the local pointer is empty after the move.
    eng.groups.push_back(std::move(group));
    eng.caps.push_back(ostrel_sim::engine::GroupCaps::of(*eng.groups.back()));
    // Set by hand, before the solve, since the test calls noise() directly instead of going
    // through run().
    ostrel_sim::analysis::set_analysis_flags(eng, c.analyses[0]);
    auto ds = ostrel_sim::analysis::noise(c, eng, stmt, {});
    ASSERT_TRUE(ds) << ds.error().message();
    // e1 and late have no element: letter classes e (120) and l (60).
    EXPECT_EQ(names(*ds), (std::vector<std::string>{"frequency", "gain", "v(late)", "v(R1)", "v(R2)", "v(e1.series)",
                                                    "v(e1.twice)", "v(e1)", "v(onoise)", "v(inoise)"}));
    // A series voltage noise at the input reaches the output halved; a
    // current counted twice into the output sees twice 500 ohms.
    EXPECT_NEAR(at(*ds, "v(e1.series)", 0) / (1e-8 * 0.5), 1.0, 1e-12);
    // The current sees 500 ohms twice: 1e-11 * 1000 = 1e-8 V, where adding powers instead would
    // give about 0.7e-8.
    EXPECT_NEAR(at(*ds, "v(e1.twice)", 0) / (1e-11 * 1000.0), 1.0, 1e-12);
    // The two e1 entries are separate sources, so they do add in power: 5 nV and 10 nV give about
    // 11.2 nV.
    EXPECT_NEAR(std::hypot(at(*ds, "v(e1.series)", 1), at(*ds, "v(e1.twice)", 1)), at(*ds, "v(e1)", 1), 1e-20);
    // The contributor first appears at 100 Hz, yet its column covers the whole sweep and must hold
    // 0 at 10 Hz.
    EXPECT_EQ(at(*ds, "v(late)", 0), 0.0);
    // The root of 4e-22 is 2e-11 A, times 500 ohms gives 1e-8 V.
    EXPECT_NEAR(at(*ds, "v(late)", 1) / (2e-11 * 500.0), 1.0, 1e-12);
    // R1 and R2 are equal and contribute the same noise, so r squared is counted twice in the
    // total.
    const double r = at(*ds, "v(r1)", 2);
    EXPECT_NEAR(std::sqrt(std::pow(at(*ds, "v(late)", 2), 2) + 2 * r * r + std::pow(at(*ds, "v(e1)", 2), 2)) /
                    at(*ds, "v(onoise)", 2),
                1.0, 1e-12);
}

}  // namespace
