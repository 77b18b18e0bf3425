#include "ostrel_session/pipeline.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "ostrel_wave/raw.hpp"

using namespace ostrel_session;
namespace fs = std::filesystem;

namespace {

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("ostrel-pipeline-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path write(const std::string& rel, const std::string& text) {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << text;
        return root_ / rel;
    }
    RunOutput run(const fs::path& p, RunOptions o = {}) {
        return pipeline::run(p, std::nullopt, cfg_, lib_, o, RunControl{});
    }
    fs::path root_;
    config::SessionConfig cfg_;
    ostrel_schematic::library::SymbolLibrary lib_;
};

bool has_code(const std::vector<diag::Diagnostic>& ds, const std::string& code) {
    for (const auto& d : ds)
        if (d.code == code) return true;
    return false;
}

}  // namespace

TEST_F(PipelineTest, DividerOperatingPoint) {
    auto p = write("div.cir", "* divider\nV1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n.end\n");
    auto out = run(p);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    ASSERT_TRUE(out.dataset);
    auto v2 = out.dataset->var_index("V(2)");
    ASSERT_TRUE(v2);
    EXPECT_NEAR(out.dataset->runs[0].columns.get(*v2, 0).real(), 5.0, 1e-9);
    EXPECT_EQ(out.summary.files.raw, root_ / "div.raw");
    EXPECT_EQ(out.summary.files.log, root_ / "div.log");
    EXPECT_TRUE(fs::exists(root_ / "div.raw"));
    EXPECT_NE(out.log.find("Total elapsed time"), std::string::npos);
    auto back = ostrel_wave::read_raw_file((root_ / "div.raw").string());
    ASSERT_TRUE(back);
}

TEST_F(PipelineTest, NoAnalysisKeepsEarlierResults) {
    write("a.raw", "stale");
    write("a.osw", "stale");
    auto p = write("a.cir", "* t\nV1 1 0 1\nR1 1 0 1k\n.end\n");
    auto out = run(p);
    EXPECT_EQ(out.summary.status, RunStatus::Invalid);
    EXPECT_EQ(*out.summary.error, "no simulation command (.tran, .ac, .dc, .op, .noise, .tf)");
    EXPECT_TRUE(has_code(out.summary.diagnostics, "no-analysis"));
    EXPECT_TRUE(fs::exists(root_ / "a.raw"));
    EXPECT_TRUE(fs::exists(root_ / "a.log"));
}

TEST_F(PipelineTest, MeasSyntaxErrorKeepsOlderResults) {
    write("m.raw", "older");
    auto p = write("m.cir", "* t\nV1 1 0 1\nR1 1 0 1k\n.op\n.meas op x bogus(\n.end\n");
    auto out = run(p);
    EXPECT_EQ(out.summary.status, RunStatus::Invalid);
    EXPECT_EQ(*out.summary.error, ".meas syntax errors");
    EXPECT_TRUE(fs::exists(root_ / "m.log"));
    std::ifstream raw(root_ / "m.raw");
    std::string content((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "older");
}

TEST_F(PipelineTest, UnknownAnalysisChoiceWarnsAndWriteOffTouchesNothing) {
    auto p = write("c.cir", "* t\nV1 1 0 1\nR1 1 0 1k\n.op\n.end\n");
    RunOptions o;
    o.analysis = "ac";
    o.write = false;
    auto out = run(p, o);
    EXPECT_TRUE(has_code(out.summary.diagnostics, "analysis-choice"));
    EXPECT_EQ(out.summary.status, RunStatus::Ok);
    EXPECT_TRUE(out.dataset);
    EXPECT_FALSE(fs::exists(root_ / "c.raw"));
    EXPECT_FALSE(fs::exists(root_ / "c.log"));
    EXPECT_FALSE(out.log.empty());
}

TEST_F(PipelineTest, MissingInputIsInvalidWithoutLog) {
    auto out = run(root_ / "gone.cir");
    EXPECT_EQ(out.summary.status, RunStatus::Invalid);
    EXPECT_TRUE(has_code(out.summary.diagnostics, "io"));
    EXPECT_TRUE(out.log.empty());
    EXPECT_EQ(out.summary.timing.total_ms, 0);
}

TEST_F(PipelineTest, TimeLimitStopsALongTransient) {
    auto p = write("long.cir", "* long\nV1 in 0 SINE(0 1 1meg)\nR1 in out 1k\nC1 out 0 1n\n.tran 0 10 0 10n\n.end\n");
    RunOptions o;
    o.timeout = 0.5;
    auto out = run(p, o);
    EXPECT_EQ(out.summary.status, RunStatus::Cancelled) << out.log;
    EXPECT_EQ(*out.summary.error, "time limit");
    ASSERT_TRUE(out.summary.stopped_at);
    EXPECT_GT(*out.summary.stopped_at, 0);
    EXPECT_TRUE(fs::exists(root_ / "long.raw"));
    EXPECT_NE(out.log.find("Simulation stopped by its time limit at "), std::string::npos);
}

TEST_F(PipelineTest, RcTransientWritesItsOutputSet) {
    auto p = write("rc.cir", "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 5m 10m)\nR1 in out 1k\nC1 out 0 1u\n.tran 10m\n.end\n");
    auto out = run(p);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    EXPECT_TRUE(fs::exists(root_ / "rc.raw"));
    EXPECT_TRUE(fs::exists(root_ / "rc.op.raw"));
    EXPECT_EQ(out.log.rfind("Velmora 0.1.0\nCircuit: ", 0), 0u);
    EXPECT_NE(out.log.find("\nStart Time: "), std::string::npos);
    auto back = ostrel_wave::read_raw_file((root_ / "rc.raw").string());
    ASSERT_TRUE(back);
    ASSERT_TRUE(out.dataset);
    auto v = back->dataset.var_index("V(out)");
    ASSERT_TRUE(v);
    EXPECT_EQ(back->dataset.runs[0].len(), out.dataset->runs[0].len());
    auto j = to_json(out.summary);
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["status"], "ok");
    EXPECT_FALSE(j->contains("stopped_at"));
}

TEST_F(PipelineTest, TimeLimitCoversElaboration) {
    // 2^21 resistors from 21 nested doubling subcircuits: expanding them
    // takes far longer than the limit, which must stop the expansion itself.
    std::string t = "* doubling\n.subckt s0 a b\nR1 a b 1\n.ends\n";
    for (int i = 1; i <= 21; ++i) {
        std::string below = "s" + std::to_string(i - 1);
        t += ".subckt s" + std::to_string(i) + " a b\nX1 a b " + below + "\nX2 a b " + below + "\n.ends\n";
    }
    t += "V1 1 0 1\nX1 1 0 s21\n.op\n.end\n";
    auto p = write("big.cir", t);
    RunOptions o;
    o.timeout = 0.05;
    auto out = run(p, o);
    EXPECT_EQ(out.summary.status, RunStatus::Cancelled);
    EXPECT_EQ(out.summary.error.value_or(""), "time limit");
    EXPECT_TRUE(std::any_of(out.summary.diagnostics.begin(), out.summary.diagnostics.end(),
                            [](const diag::Diagnostic& d) { return d.message == "elaboration stopped"; }));
    EXPECT_FALSE(out.dataset);
}
