#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "helpers.hpp"

using namespace elab_test;
using namespace ostrel_netlist::circuit;

namespace {

Run one(const std::string& body) {
    return elab("R1 a b 1k\n" + body);
}

}  // namespace

TEST(Options, Fields) {
    auto r =
        one(".options itl6=40 srcsteps=30 itl1=-5 numdgt=1e12 itl2=7.9\n"
            ".options topologycheck=0.49 thev_induc=0.5 maxstep=1e300 method=Gear\n"
            ".options plotwinsize=0 fastaccess solver=Alternate gmin={1n*2} noopiter\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    const auto& o = r.circuits.front().options.get();
    EXPECT_EQ(o.srcsteps, 30u);
    EXPECT_EQ(o.itl1, 0u);
    EXPECT_EQ(o.numdgt, 4294967295u);
    EXPECT_EQ(o.itl2, 7u);
    EXPECT_FALSE(o.topologycheck);
    EXPECT_TRUE(o.thev_induc);
    EXPECT_EQ(o.maxstep, 1e200);
    EXPECT_EQ(o.method, IntegrationMethod::Gear);
    EXPECT_EQ(o.text.at("plotwinsize"), "0");
    EXPECT_EQ(o.text.at("fastaccess"), "1");
    EXPECT_EQ(o.text.at("solver"), "alternate");
    EXPECT_DOUBLE_EQ(o.gmin, 2e-9);
    EXPECT_TRUE(o.noopiter);
    EXPECT_EQ(one(".options srcsteps=30 itl6=40\n").circuits.front().options->srcsteps, 40u);
}

TEST(Options, Errors) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {".options bogus=1", "syntax error: unknown option `bogus`"},
        {".options noopiter=1", "syntax error: option `noopiter` takes no value"},
        {".options gmin", "syntax error: option `gmin` needs a value"},
        {".options method=euler", "Unknown integration method"},
        {".options gmin=\"x\"", "Numeric value expected."},
    };
    for (const auto& c : cases) {
        auto r = one(std::string(c.line) + "\n");
        EXPECT_TRUE(r.has(c.message))
            << c.line << ": " << (r.diags.empty() ? "" : r.diags[0].message);
    }
}

TEST(Analyses, Tran) {
    auto r = one(".tran 1u 10m 0 10n uic\n");
    ASSERT_TRUE(r.ok);
    const auto& t = std::get<Analysis::Tran>(r.circuits.front().analyses.at(0).v);
    EXPECT_EQ(t.tmaxstep, 1e-8);
    EXPECT_TRUE(t.uic);
    auto single = one(".tran 10m\n");
    const auto& s = std::get<Analysis::Tran>(single.circuits.front().analyses.at(0).v);
    EXPECT_EQ(s.tstep, 0.0);
    EXPECT_EQ(s.tstop, 0.01);
    EXPECT_FALSE(s.tmaxstep);
    auto mods = one(".tran 1u 10m nodiscard foo=3 steady\n");
    ASSERT_TRUE(mods.ok);
    EXPECT_EQ(mods.circuits.front().options->text.at("tran_nodiscard"), "1");
    EXPECT_EQ(mods.circuits.front().options->text.at("tran_foo"), "3");
    auto fast = one(".tran 1u 10m fast\n");
    EXPECT_TRUE(fast.has("Unknown .tran modifier `fast`"));
    auto many = one(".tran 1 2 3 4 5\n");
    EXPECT_TRUE(many.has("Expected end of line here. (.tran takes at most 4 values)"));
}

TEST(Analyses, SweepsAndChecks) {
    auto corrected = one(".dc V1 0 5 -1\n");
    EXPECT_TRUE(corrected.has("Corrected wrong sign of increment."));
    EXPECT_TRUE(corrected.has("DC sweep source must be an independent source. (`v1`)"));
    auto zero = one(".dc temp 0 5 0\n.op\n");
    EXPECT_TRUE(zero.has("Increment must not be zero."));
    auto temp = one(".dc temp 0 100 10\n");
    ASSERT_TRUE(temp.ok);
    auto r_sweep = one(".dc R1 0 1 0.1\n");
    EXPECT_TRUE(r_sweep.has("DC sweep source must be an independent source. (`r1`)"));
    auto ac = one(".ac lin 11 0 100\n");
    ASSERT_TRUE(ac.ok);
    EXPECT_EQ(std::get<Analysis::Ac>(ac.circuits.front().analyses[0].v).sweep,
              (Sweep{Sweep::Lin{0, 100, 10}}));
    auto ops = one(".op\n.op\n");
    EXPECT_EQ(ops.count("More than one analysis specified; keep one, deleting the others or making them comments (ostrel run --analysis picks one, for example --analysis .ac)."), 1u);
    auto tf = one(".tf V(a) R1\n");
    EXPECT_TRUE(tf.has("`r1` is not an independent source"));
}

TEST(Analyses, SweepFileThatCannotBeReadIsAnError) {
    // A regular file that fails to read (EIO), even for root.
    if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP();
    auto r = elab("R1 a 0 1\n.dc temp file=/proc/self/mem\n");
    EXPECT_TRUE(std::any_of(r.diags.begin(), r.diags.end(), [](const Diagnostic& d) {
        return d.message.rfind("Could not read /proc/self/mem: ", 0) == 0;
    })) << (r.diags.empty() ? "" : r.diags[0].message);
}

TEST(Outputs, InitialConditionsAndNodesets) {
    auto r = one(".ic V(out)=1 V(a,b)=0.5 V(gnd)=0 I(L1)=2m\n.nodeset V(a,b)=1 V(a)=2\n");
    const auto& c = r.circuits.front();
    ASSERT_EQ(c.ics.size(), 4u);
    EXPECT_EQ(c.ics[0], InitialCondition::of(InitialCondition::Node{r.node("out"), 1}));
    EXPECT_EQ(c.ics[1],
              InitialCondition::of(InitialCondition::Differential{r.node("a"), r.node("b"), 0.5}));
    EXPECT_EQ(c.ics[2], InitialCondition::of(InitialCondition::Node{0, 0}));
    EXPECT_EQ(c.ics[3], InitialCondition::of(InitialCondition::Branch{"l1", 2e-3}));
    EXPECT_TRUE(r.has("Differential V(a,b) .nodeset is not supported (ignored)"));
    ASSERT_EQ(c.nodesets.size(), 1u);
    EXPECT_EQ(c.nodesets[0], std::make_pair(r.node("a"), 2.0));
}

TEST(Outputs, FourNetWaveStates) {
    auto r =
        one(".four 1k V(out)\n.four 1k 20 3 V(out) V(in)\n.four V(out)\n"
            ".net V(out) V1 rin=50 rout=50\n.net V1 V(out)\n"
            ".wave out.wav 16 44.1k V(a) V(b)\n.wave out.wav 0 44.1k V(a)\n"
            ".wave out.wav 16 44.1k V(a) R1\n"
            ".loadstate RESET\n.savestate time=1m \"s.bin\"\n.save V(a) I(R1)\n"
            ".meas tran x avg V(a)\n");
    const auto& c = r.circuits.empty() ? FlatCircuit{} : r.circuits.front();
    EXPECT_TRUE(r.has(".four <freq> [Nharmonics] [Nperiods] <trace> ..."));
    EXPECT_TRUE(r.has("Unexpected .net output port"));
    EXPECT_TRUE(r.has(".wave: the number of bits must be 1 to 32"));
    EXPECT_TRUE(r.has("Syntax error."));
    ASSERT_TRUE(r.circuits.empty());  // errors: the circuits are not handed out
    (void)c;

    auto ok =
        one(".four 1k V(out)\n.four 1k 20 3 V(out) V(in)\n.net V(out) V1 rin=50 rout=50\n"
            ".wave out.wav 16 44.1k V(a) V(b)\n.loadstate RESET\n"
            ".savestate time=1m \"s.bin\"\n.save V(a) I(R1)\n.meas tran x avg V(a)\n");
    ASSERT_TRUE(ok.ok) << ok.diags.at(0).message;
    const auto& k = ok.circuits.front();
    ASSERT_EQ(k.fouriers.size(), 2u);
    EXPECT_EQ(k.fouriers[0].harmonics, 9u);
    EXPECT_FALSE(k.fouriers[0].periods);
    EXPECT_EQ(k.fouriers[1].harmonics, 20u);
    EXPECT_EQ(k.fouriers[1].periods, 3.0);
    EXPECT_EQ(k.fouriers[1].traces, (std::vector<std::string>{"V(out)", "V(in)"}));
    ASSERT_TRUE(k.net);
    EXPECT_EQ(k.net->input, "v1");
    EXPECT_EQ(k.net->rin, 50.0);
    ASSERT_EQ(k.waves.size(), 1u);
    EXPECT_EQ(k.waves[0].traces.size(), 2u);
    EXPECT_EQ(k.waves[0].rate, 44100.0);
    ASSERT_TRUE(k.state_load);
    EXPECT_TRUE(k.state_load->reset);
    EXPECT_FALSE(k.state_load->file);
    ASSERT_EQ(k.state_saves.size(), 1u);
    EXPECT_EQ(k.state_saves[0].time, 1e-3);
    EXPECT_EQ(k.state_saves[0].file, "s.bin");
    EXPECT_EQ(k.saves.size(), 2u);
    ASSERT_EQ(k.measures.size(), 1u);
    EXPECT_EQ(k.measures[0].name, "x");
}

TEST(Outputs, LoadbiasAndQuotedDataFiles) {
    const std::string top = OSTREL_TEST_DATA "/elab/top.net";
    auto r = elab("R1 a b 1\n.loadbias data/bias.txt\n", {}, top);
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    // The first line of the file is read too: a "*" line takes the title's place.
    EXPECT_EQ(r.circuits.front().nodesets, (std::vector<std::pair<std::uint32_t, double>>{
                                               {r.node("a"), 1.5}, {r.node("b"), 0.5}}));
    EXPECT_TRUE(r.has("Differential V(a,b) .nodeset is not supported (ignored)"));
    auto missing = elab("R1 a b 1\n.loadbias data/none.txt\n", {}, top);
    EXPECT_TRUE(missing.has("File not found: `data/none.txt`"));
    auto dc = elab("R1 a b 1\n.dc temp file=\"data\\vals.txt\"\n", {}, top);
    ASSERT_TRUE(dc.ok) << dc.diags.at(0).message;
    const auto& sweep =
        std::get<Analysis::Dc>(dc.circuits.front().analyses.at(0).v).sweeps.at(0).sweep;
    EXPECT_EQ(sweep, (Sweep{Sweep::List{{1, 2, 3}}}));
}

// A logarithmic sweep from 0 runs one point: said, where a sweep with more
// points, or a single value on purpose, says nothing.
TEST(Directives, LogarithmicSweepFromZeroWarns) {
    const std::string warning = "A logarithmic sweep that starts at 0 has one point only: start it above 0.";
    const std::pair<const char*, bool> cases[] = {
        {"I1 0 a 1m\nR1 a 0 1k\n.dc dec I1 0 1m 100u\n", true},
        {"V1 a 0 AC 1\nR1 a 0 1k\n.ac dec 10 0 1k\n", true},
        {"V1 a 0 AC 1\nR1 a 0 1k\n.ac oct 10 0 1k\n", true},
        {"V1 a 0 AC 1\nR1 a 0 1k\n.ac dec 10 1 1k\n", false},
        {"I1 0 a 1m\nR1 a 0 1k\n.dc dec I1 1u 1m 10\n", false},
    };
    for (const auto& [netlist, warned] : cases) EXPECT_EQ(elab(netlist).has(warning), warned) << netlist;
}
