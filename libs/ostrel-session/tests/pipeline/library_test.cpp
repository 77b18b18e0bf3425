// Designs built from the program's own symbols and ideal models run as a new
// user would run them: no model library of their own, no .lib lines.
#include <algorithm>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ostrel_session/pipeline.hpp"

using namespace ostrel_session;
namespace fs = std::filesystem;

namespace {

class LibraryRun : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("ostrel-library-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        cfg_.builtin_sym = config::find_builtin_sym();
        ASSERT_TRUE(cfg_.builtin_sym);
    }
    void TearDown() override { fs::remove_all(root_); }
    RunOutput run(const std::string& name, const std::string& text) {
        std::ofstream(root_ / name, std::ios::binary) << text;
        auto lib = cfg_.symbol_library();
        return pipeline::run(root_ / name, std::nullopt, cfg_, lib, RunOptions{}, RunControl{});
    }
    // The operating point's value, or a transient's at a point.
    double value(const RunOutput& out, const std::string& var, std::optional<std::size_t> point = {}) {
        const auto& ds = point ? *out.dataset : out.op ? *out.op : *out.dataset;
        auto k = ds.var_index(var);
        if (!k) {
            ADD_FAILURE() << "no " << var;
            return 0;
        }
        return ds.runs[0].columns.get(*k, point.value_or(0)).real();
    }
    fs::path root_;
    config::SessionConfig cfg_;
};

std::string errors(const RunOutput& out) {
    std::string all;
    for (const auto& d : out.summary.diagnostics)
        if (d.is_error()) all += d.render() + "\n";
    return all + out.log;
}

std::size_t count_code(const RunOutput& out, const std::string& code) {
    return std::count_if(out.summary.diagnostics.begin(), out.summary.diagnostics.end(),
                         [&](const auto& d) { return d.code == code; });
}

// A sheet whose parts are joined by net labels on their pins.
struct Sheet {
    std::string text = "Version 4\nSHEET 1 2000 1000\n";
    void flag(int x, int y, const std::string& net) {
        text += "FLAG " + std::to_string(x) + " " + std::to_string(y) + " " + net + "\n";
    }
    void part(const std::string& sym, int x, int y, const std::string& name, const std::string& value = "") {
        text += "SYMBOL " + sym + " " + std::to_string(x) + " " + std::to_string(y) + " R0\nSYMATTR InstName " +
                name + "\n";
        if (!value.empty()) text += "SYMATTR Value " + value + "\n";
    }
    // The voltage source's pins sit at (0,16) and (0,96) of its place.
    void source(int x, const std::string& name, const std::string& plus, const std::string& minus,
                const std::string& value) {
        part("voltage", x, 0, name, value);
        flag(x, 16, plus);
        flag(x, 96, minus);
    }
    void directive(const std::string& d) { text += "TEXT 0 600 Left 2 !" + d + "\n"; }
};

}  // namespace

// An inverting amplifier of gain -10 with the five-pin op amp and its
// ideal model: the closed-loop gain is that of the resistors to within the
// open-loop gain's error.
TEST_F(LibraryRun, InvertingAmplifierWithTheFivePinOpAmp) {
    Sheet s;
    s.part("OpAmps\\\\opamp2", 0, 0, "U1");
    s.flag(-64, 80, "0");
    s.flag(-64, 48, "n");
    s.flag(0, 0, "vp");
    s.flag(0, 128, "vn");
    s.flag(96, 64, "out");
    s.part("res", 200, 0, "R1", "1k");  // pins at (16,16) and (16,96)
    s.flag(216, 16, "in");
    s.flag(216, 96, "n");
    s.part("res", 300, 0, "R2", "10k");
    s.flag(316, 16, "n");
    s.flag(316, 96, "out");
    s.source(500, "V1", "in", "0", "0.1");
    s.source(600, "V2", "vp", "0", "15");
    s.source(700, "V3", "0", "vn", "15");
    s.directive(".op");
    auto out = run("inv.asc", s.text);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << errors(out);
    EXPECT_EQ(count_code(out, "builtin-model"), 1u);
    const double gain = value(out, "V(out)") / value(out, "V(in)");
    EXPECT_NEAR(gain, -10.0, 10.0 * 1e-3);
}

// A netlist naming the op amp without any .lib line runs on the ideal
// model, and says so with one note.
TEST_F(LibraryRun, UndefinedOpAmpFallsBackToTheIdealModel) {
    auto out = run("follow.cir",
                   "* follower\nV1 vp 0 5\nV2 vn 0 -5\nV3 in 0 1\nXU1 in out vp vn out opamp\nR1 out 0 10k\n.op\n.end\n");
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << errors(out);
    ASSERT_EQ(count_code(out, "builtin-model"), 1u);
    for (const auto& d : out.summary.diagnostics)
        if (d.code == "builtin-model") {
            EXPECT_EQ(d.severity, diag::Severity::Note);
            EXPECT_NE(d.message.find("subcircuit \"opamp\" isn't defined; using velmora's ideal model "),
                      std::string::npos);
            EXPECT_NE(d.message.find("opamp.sub"), std::string::npos);
        }
    EXPECT_NEAR(value(out, "V(out)"), 1.0, 1e-4);
}

// An LED lit from a supply, a buffer A-device and an AND gate from the
// library, each with its defaults, in one transient.
TEST_F(LibraryRun, LedADeviceAndLogicGateRun) {
    Sheet s;
    s.source(0, "V1", "vs", "0", "5");
    s.part("res", 100, 0, "R1", "330");
    s.flag(116, 16, "vs");
    s.flag(116, 96, "a");
    s.part("led", 200, 0, "D1");  // + at (16,0), - at (16,64)
    s.flag(216, 0, "a");
    s.flag(216, 64, "0");
    s.source(300, "V2", "clk", "0", "PULSE(0 1 0 1n 1n 5u 10u)");
    s.part("SpecialFunctions\\\\buf", 400, 0, "A1");  // In1 at (-32,32), Out at (144,64)
    s.flag(368, 32, "clk");
    s.flag(544, 64, "b");
    s.part("and2", 700, 0, "A2");  // In1 (-32,32), In2 (-32,64), Out (64,48)
    s.flag(668, 32, "b");
    s.flag(668, 64, "clk");
    s.flag(764, 48, "y");
    s.part("res", 800, 0, "R2", "10k");
    s.flag(816, 16, "y");
    s.flag(816, 96, "0");
    s.directive(".tran 20u");
    auto out = run("mixed.asc", s.text);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << errors(out);
    ASSERT_TRUE(out.dataset);
    const std::size_t last = out.dataset->runs[0].columns.len() - 1;
    const double vled = value(out, "V(a)", last);
    EXPECT_GT(vled, 1.6);
    EXPECT_LT(vled, 2.0);
    // The clock is high from 10 us to 15 us: y follows it.
    const auto& ds = *out.dataset;
    auto t = ds.var_index("time");
    ASSERT_TRUE(t);
    bool high = false, low = false;
    for (std::size_t i = 0; i <= last; ++i) {
        const double time = ds.runs[0].columns.get(*t, i).real();
        const double y = value(out, "V(y)", i);
        if (time > 12e-6 && time < 14e-6) high = high || y > 0.9;
        if (time > 17e-6 && time < 19e-6) low = low || y < 0.1;
    }
    EXPECT_TRUE(high);
    EXPECT_TRUE(low);
}
