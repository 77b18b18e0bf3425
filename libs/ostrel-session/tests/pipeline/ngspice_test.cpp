// KiCad and ngspice decks run as ngspice reads them. The figures are
// ngspice 39's for the same decks.
#include <gtest/gtest.h>

#include "ostrel_session/pipeline.hpp"
#include "ostrel_testing/temp_dir.hpp"

using namespace ostrel_session;
namespace fs = std::filesystem;

namespace {

class NgspiceDeckTest : public ::testing::Test {
protected:
    fs::path write(const std::string& rel, const std::string& text) { return dir_.file(rel, text); }
    RunOutput run(const std::string& text, const std::string& name = "k.cir") {
        return pipeline::run(write(name, text), std::nullopt, cfg_, lib_, RunOptions{}, RunControl{});
    }
    static double value(const RunOutput& out, const std::string& signal, std::size_t point = 0) {
        auto i = out.dataset ? out.dataset->var_index(signal) : std::nullopt;
        if (!i) {
            ADD_FAILURE() << "no " << signal << "\n" << out.log;
            return 0.0;
        }
        return out.dataset->runs[0].columns.get(*i, point).real();
    }
    static std::string messages(const RunOutput& out) {
        std::string all;
        for (const auto& d : out.summary.diagnostics) all += d.code + ": " + d.message + "\n";
        return all;
    }
    ostrel_testing::TempDir dir_;
    config::SessionConfig cfg_;
    ostrel_schematic::library::SymbolLibrary lib_;
};

}  // namespace

// "^" is power and a prefix minus takes the whole power, in parameters,
// braced values and behavioural sources alike.
TEST_F(NgspiceDeckTest, ExpressionsMeanWhatNgspiceMeans) {
    struct Case {
        const char* line;  // drives node nK, K its place in the table
        double ngspice;
    };
    const Case cases[] = {
        {"V{} n{} 0 {{2^3}}", 8},
        {"V{} n{} 0 {{1+2^0}}", 2},
        {"V{} n{} 0 {{-2^2}}", -4},
        {"V{} n{} 0 {{-2**2}}", -4},
        {"V{} n{} 0 {{2^-1}}", 0.5},
        {"V{} n{} 0 {{2^3^2}}", 64},
        {"V{} n{} 0 {{-x^2}}", -9},
        {"V{} n{} 0 {{1-2^2}}", -3},
        {"V{} n{} 0 {{2^3*2}}", 16},
        {"V{} n{} 0 {{-(2)^2}}", -4},
        {"V{} n{} 0 {{p6}}", 64},
        {"B{} n{} 0 V=2^3", 8},
        {"B{} n{} 0 V=-V(in)**2", -9},
        {"B{} n{} 0 V=-V(in)^2", -9},
        {"B{} n{} 0 V=2*-V(in)^2", -18},
        {"B{} n{} 0 V=2^-1^2", 0.5},
        {"B{} n{} 0 V=-2^2^0.5", -2},
        {"B{} n{} 0 V=(-2)^2", 4},
        {"B{} n{} 0 V=--2^2", 4},
    };
    std::string deck = ".title KiCad schematic\n.param x=3 p6={2^3^2}\nVin in 0 3\n";
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        std::string line = cases[k].line;
        for (std::size_t at; (at = line.find("{}")) != std::string::npos;) line.replace(at, 2, std::to_string(k));
        for (std::size_t at = 0; (at = line.find("{{", at)) != std::string::npos; ++at) line.erase(at, 1);
        for (std::size_t at = 0; (at = line.find("}}", at)) != std::string::npos; ++at) line.erase(at, 1);
        deck += line + "\n";
    }
    deck += "R1 n0 0 {1+2^0}\n.op\n.end\n";
    auto out = run(deck);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_DOUBLE_EQ(value(out, "V(n" + std::to_string(k) + ")"), cases[k].ngspice) << cases[k].line;
    // 8 V over {1+2^0} = 2 ohm.
    EXPECT_DOUBLE_EQ(value(out, "I(R1)"), 4.0);
}

// KiCad writes a DC value in parentheses; ngspice reads 9 V.
TEST_F(NgspiceDeckTest, ParenthesisedDcValueRuns) {
    auto out = run(".title KiCad schematic\nV1 Net-_R1-Pad1_ GND ( 9 )\nR1 Net-_R1-Pad1_ GND 1k\n.op\n.end\n");
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    EXPECT_DOUBLE_EQ(value(out, "V(net-_r1-pad1_)"), 9.0);
}

// A series RLC of Q 31.6 at resonance: ngspice's ideal inductor gives
// 31.62275 (the native 1 mOhm would give 31.5912).
TEST_F(NgspiceDeckTest, InductorsAreIdeal) {
    auto out = run(".title KiCad schematic\nV1 in 0 dc 0 ac 1\nR1 in a 1\nL1 a b 1m\nC1 b 0 1u\n"
                   ".ac lin 3 5032.92 5032.93\n.end\n");
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    auto i = out.dataset->var_index("V(b)");
    ASSERT_TRUE(i);
    EXPECT_NEAR(std::abs(out.dataset->runs[0].columns.get(*i, 1)), 31.62275, 1e-4);
}

// ngspice's own names: JS of a diode, r/c/l cards, "ac" without a magnitude.
TEST_F(NgspiceDeckTest, NgspiceNamesAreRead) {
    const std::string parts =
        ".title KiCad schematic\nVmic a 0 dc 0 ac SIN(0 0.02 440)\nR2 a k RM\nR3 k 0 10Meg\n"
        ".model RM r(r=10Meg tc1=100u)\nV2 d 0 0.5\nD1 d 0 DJ\n.model DJ D(JS=1e-9 N=1)\n";
    // ngspice: i(v2) = -2.48562e-01 (the default IS would give microamperes).
    auto op = run(parts + ".op\n.end\n");
    ASSERT_EQ(op.summary.status, RunStatus::Ok) << op.log << messages(op);
    EXPECT_NEAR(value(op, "I(V2)"), -0.248562, 2e-5);
    // ngspice: mag(v(k)) = 0.5, a magnitude of 1 through RM's 10Meg against R3.
    auto ac = run(parts + ".ac lin 1 1k 1k\n.end\n");
    ASSERT_EQ(ac.summary.status, RunStatus::Ok) << ac.log << messages(ac);
    auto k = ac.dataset->var_index("V(k)");
    ASSERT_TRUE(k);
    EXPECT_NEAR(std::abs(ac.dataset->runs[0].columns.get(*k, 0)), 0.5, 1e-9);
}

// What is not read says what it is and stops the run.
TEST_F(NgspiceDeckTest, RefusalsNameWhatIsNotRead) {
    struct Case {
        const char* deck;
        const char* says;
    };
    const Case cases[] = {
        {"V1 a GND ( 9 1 )\nR1 a 0 1\n", "V1: `( 9 1 )` is not read: in parentheses a source takes one DC value"},
        {"R2 a 0 RM\nV1 a 0 1\n.model RM r(rsh=10 tc1=1m)\n", "R2: `rsh` of `.model RM` is not read"},
        {"C2 a 0 CM\nV1 a 0 1\n.model CM c(tc1=1m)\n", "C2: `.model CM` gives no capacitance"},
    };
    for (const auto& c : cases) {
        auto out = run(std::string(".title KiCad schematic\n") + c.deck + ".op\n.end\n");
        EXPECT_EQ(out.summary.status, RunStatus::Unsupported) << c.deck;
        EXPECT_NE(messages(out).find(c.says), std::string::npos) << messages(out);
    }
}

// The files a deck includes are lowered as the deck is.
TEST_F(NgspiceDeckTest, IncludedFilesAreLowered) {
    write("lib/chirp.lib", "* chirp\n.subckt chirp out\nasine 1 out mysine\nR1 out 0 1k\n.ends\n.save all\n"
                           ".control\necho hi\n.endc\nL1 x 0 1m\n");
    auto out = run(".title KiCad schematic\n.include lib/chirp.lib\nX1 o chirp\nV1 a 0 1\nR1 a 0 1k\n.op\n.end\n");
    EXPECT_EQ(out.summary.status, RunStatus::Unsupported);
    std::string all = messages(out);
    EXPECT_NE(all.find("unsupported-xspice: asine is an XSPICE code-model instance, which is not supported"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("kicad-lowered: `.save all` dropped"), std::string::npos) << all;
    EXPECT_NE(all.find("kicad-lowered: .control block skipped"), std::string::npos) << all;
    EXPECT_EQ(all.find("unknown dot command"), std::string::npos) << all;
}

// A library's refusals warn, as its parse errors do: the deck may take
// nothing of what is refused.
TEST_F(NgspiceDeckTest, LibraryRefusalsWarn) {
    write("models.lib", "* models\n.subckt chirp out\nasine 1 out mysine\n.ends\n.model DX D(JS=1n)\n");
    auto out = run(".title KiCad schematic\n.lib models.lib\nV1 a 0 1\nD1 a b DX\nR1 b 0 1k\n.op\n.end\n");
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log << messages(out);
    bool warned = false;
    for (const auto& d : out.summary.diagnostics)
        warned = warned || (d.code == "unsupported-xspice" && d.severity == diag::Severity::Warning);
    EXPECT_TRUE(warned) << messages(out);
}

// A .control without .endc says so, and the empty circuit left does not run.
TEST_F(NgspiceDeckTest, UnclosedControlAndEmptyCircuit) {
    auto out = run(".title KiCad schematic\n.tran 1u 1m\n.control\nrun\nV1 a 0 1\nR1 a 0 1\n.end\n");
    EXPECT_EQ(out.summary.status, RunStatus::Invalid);
    std::string all = messages(out);
    EXPECT_NE(all.find("`.endc` is missing, so the 4 lines after `.control` went with it"), std::string::npos)
        << all;
    EXPECT_NE(all.find("no-elements: the circuit has no elements"), std::string::npos) << all;
}

// A plain ngspice deck read in `auto` says how to read it.
TEST_F(NgspiceDeckTest, ControlBlockNamesTheDialect) {
    auto out = run("* plain ngspice\nV1 a 0 1\nR1 a 0 1\n.op\n.control\nrun\n.endc\n.end\n");
    EXPECT_EQ(out.summary.status, RunStatus::Invalid);
    bool named = false;
    for (const auto& d : out.summary.diagnostics)
        for (const auto& n : d.notes) named = named || n.find("`--dialect ngspice`") != std::string::npos;
    EXPECT_TRUE(named) << out.log;
}

// Power probes are not formed: the note says so.
TEST_F(NgspiceDeckTest, PowerProbesAreNotAvailable) {
    auto out = run(".title KiCad schematic\nV1 a 0 1\nR1 a 0 1\n.probe p(V1)\n.op\n.end\n");
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    EXPECT_NE(messages(out).find("power vectors such as p(V1) are not available"), std::string::npos)
        << messages(out);
}

// ngspice bounds its step by tstep; a finer tstep than our default is kept.
TEST_F(NgspiceDeckTest, TranStepIsBoundedByTstep) {
    auto out = run(".title KiCad schematic\nV1 a 0 SIN(0 1 1k)\nR1 a 0 1\n.tran 1u 10m\n.end\n");
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    ASSERT_TRUE(out.dataset);
    const auto& t = out.dataset->runs[0].columns;
    double widest = 0;
    for (std::size_t i = 1; i < t.len(); ++i) widest = std::max(widest, t.get(0, i).real() - t.get(0, i - 1).real());
    EXPECT_LE(widest, 1e-6 * (1 + 1e-9));
}

// A duplicate model's notes say where each definition is.
TEST_F(NgspiceDeckTest, DuplicateModelNotesGiveFileAndLine) {
    write("m1.lib", "* one\n.model DX D(Is=1n)\n");
    write("m2.lib", ".model DX D(Is=2n)\n");
    auto out = run("* dup\n.include m1.lib\n.include m2.lib\nD1 a 0 DX\nV1 a 0 1\n.op\n.end\n", "dup.cir");
    std::vector<std::string> notes;
    for (const auto& d : out.summary.diagnostics)
        if (d.code == "duplicate") notes = d.notes;
    EXPECT_EQ(notes, (std::vector<std::string>{"defined here (" + (dir_ / "m1.lib").string() + ":2)",
                                               "defined here (" + (dir_ / "m2.lib").string() + ":1)"}));
}
