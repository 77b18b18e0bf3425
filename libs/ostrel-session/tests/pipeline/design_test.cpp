#include "ostrel_session/design.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ostrel_session/measure.hpp"

using namespace ostrel_session;
using namespace ostrel_session::pipeline;
namespace fs = std::filesystem;

namespace {

class DesignTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("ostrel-design-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "lib/sym");
        fs::create_directories(root_ / "lib/sub");
        cfg_.builtin_sym = root_ / "lib/sym";
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path write(const std::string& rel, const std::string& text) {
        std::ofstream(root_ / rel, std::ios::binary) << text;
        return root_ / rel;
    }
    fs::path root_;
    config::SessionConfig cfg_;
};

bool has_code(const std::vector<diag::Diagnostic>& ds, const std::string& code) {
    for (const auto& d : ds)
        if (d.code == code) return true;
    return false;
}

}  // namespace

TEST(DesignText, InsertBeforeEnd) {
    EXPECT_EQ(insert_before_end("* t\nR1 a 0 1\n  .END\t\n.end\n", ".lib x\n"),
              "* t\nR1 a 0 1\n.lib x\n  .END\t\n.end\n");
    EXPECT_EQ(insert_before_end("* t\nR1 a 0 1", ".lib x\n"), "* t\nR1 a 0 1\n.lib x\n");
    EXPECT_EQ(insert_before_end("", ".lib x\n"), ".lib x\n");
    EXPECT_EQ(insert_before_end("* t\n.end now\n", ".lib x\n"), "* t\n.end now\n.lib x\n");
}

TEST_F(DesignTest, BuiltinModelRecovery) {
    write("lib/sub/MyAmp.sub", ".subckt myamp a b\nR1 a b 1k\n.ends myamp\n");
    const std::string net = "* t\nV1 1 0 1\nX1 1 0 myamp\nX2 1 0 MYAMP\n.op\n.end\n";
    auto e = elaborate_text(net, root_ / "a.cir", cfg_);
    ASSERT_TRUE(e.result);
    EXPECT_FALSE(has_code(e.diagnostics, "undefined-subckt"));
    ASSERT_FALSE(e.diagnostics.empty());
    const auto& last = e.diagnostics.back();
    EXPECT_EQ(last.code, "builtin-model");
    EXPECT_EQ(last.severity, diag::Severity::Note);
    EXPECT_NE(last.message.find("subcircuit \"myamp\" isn't defined; using velmora's ideal model "),
              std::string::npos);
    EXPECT_EQ(std::count_if(e.diagnostics.begin(), e.diagnostics.end(),
                            [](const auto& d) { return d.code == "builtin-model"; }),
              1);

    // Without a model file the first elaboration's errors stand.
    auto missing = elaborate_text("* t\nX1 1 0 nosuch\n.op\n.end\n", root_ / "a.cir", cfg_);
    EXPECT_TRUE(has_code(missing.diagnostics, "undefined-subckt"));
}

TEST_F(DesignTest, CheckReportsMissingAnalysisAndFiles) {
    auto p = write("a.cir", "* t\nV1 1 0 1\nR1 1 0 1k\n.end\n");
    auto ds = check(p, std::nullopt, cfg_, *std::make_unique<ostrel_schematic::library::SymbolLibrary>());
    ASSERT_TRUE(ds);
    ASSERT_FALSE(ds->empty());
    EXPECT_EQ(ds->back().code, "no-analysis");
    EXPECT_EQ(ds->back().message, "no simulation command (.tran, .ac, .op, ...)");
    EXPECT_EQ(*ds->back().file, p.string());

    ostrel_schematic::library::SymbolLibrary lib;
    auto gone = check(root_ / "gone.cir", std::nullopt, cfg_, lib);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), SessionError::Kind::Io);
}

TEST_F(DesignTest, KicadExportIsLoweredOnlyInAutomaticMode) {
    const std::string text = ".title KiCad schematic\nR1 a 0 1k\n.control\nrun\n.endc\n.end\n";
    ostrel_schematic::library::SymbolLibrary lib;
    auto automatic = netlist_for_dialect(root_ / "k.cir", text, lib, ostrel_netlist::kicad::Dialect::Auto);
    auto native = netlist_for_dialect(root_ / "k.cir", text, lib, ostrel_netlist::kicad::Dialect::Ltspice);
    ASSERT_TRUE(automatic && native);
    EXPECT_EQ(native->text, text);
    EXPECT_NE(automatic->text, text);
    ASSERT_FALSE(automatic->diagnostics.empty());
    EXPECT_EQ(automatic->diagnostics[0].code, "kicad-lowered");
    EXPECT_EQ(*automatic->diagnostics[0].line, 3u);
    EXPECT_EQ(*automatic->diagnostics[0].source, ".control");
}

TEST_F(DesignTest, MeasSyntaxErrorPointsIntoContinuationLine) {
    const std::string net =
        "* t\nV1 1 0 1\nR1 1 0 1k\n.tran 1m\n.meas tran x avg V(1)\n+ from=1m to=\n"
        ".meas tran y max V(1)\n.end\n";
    auto e = elaborate_text(net, root_ / "m.cir", cfg_);
    ASSERT_TRUE(e.result);
    auto plan = measure::plan(e.result->circuits.front(), e.result->sources);
    EXPECT_EQ(plan.statements.size(), 1u);
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    const auto& d = plan.diagnostics[0];
    EXPECT_EQ(d.code, "meas-syntax");
    EXPECT_EQ(d.message.rfind(".meas x: ", 0), 0u) << d.message;
    EXPECT_EQ(*d.line, 6u);
    EXPECT_EQ(*d.source, "+ from=1m to=");
    ASSERT_EQ(plan.locations.size(), 1u);
    EXPECT_EQ(*plan.locations[0].line, 7u);
    EXPECT_FALSE(plan.locations[0].col);
    ASSERT_EQ(plan.options.digits, 12u);
}

TEST(DesignText, SimErrorDiagnosticShowsTheLineTheFailureKnows) {
    ostrel_netlist::source::SourceMap sources;
    sources.add({"/d/a.cir", "* t\nV1 1 0 1\nX1 1 0 amp\n.op\n.end\n", ostrel_netlist::source::Encoding::Utf8});
    sources.add({"/d/amp.sub", ".subckt amp a b\nQ3 a b 0 qn\n.ends\n", ostrel_netlist::source::Encoding::Utf8});
    using ostrel_sim::SimError;

    auto d = sim_error_diagnostic(SimError::timestep_too_small(1e-9, "node x1:c").at("x1:Q3", {1, 2}), sources);
    EXPECT_EQ(d.code, "simulation");
    EXPECT_EQ(d.message, "time step too small at t=1e-9: trouble with node x1:c");
    ASSERT_TRUE(d.element && d.file && d.line && d.col && d.source);
    EXPECT_EQ(*d.element, "x1:Q3");
    EXPECT_EQ(*d.file, "/d/amp.sub");
    EXPECT_EQ(*d.line, 2u);
    EXPECT_EQ(*d.col, 1u);
    EXPECT_EQ(*d.source, "Q3 a b 0 qn");
    EXPECT_FALSE(d.end_line);

    // A setup error shows its text alone.
    auto setup = sim_error_diagnostic(SimError::setup("X1: no model").at("X1", {0, 3}), sources);
    EXPECT_EQ(setup.message, "X1: no model");
    EXPECT_EQ(*setup.line, 3u);

    // Without an origin nothing is guessed from the words of the message; an
    // element written nowhere has no location.
    auto guess = sim_error_diagnostic(SimError::setup("x1:q3 has no model"), sources);
    EXPECT_FALSE(guess.element || guess.file || guess.line);
    auto nowhere = sim_error_diagnostic(SimError::singular("n1").at("R9", {}), sources);
    EXPECT_EQ(*nowhere.element, "R9");
    EXPECT_FALSE(nowhere.file || nowhere.line);
}
