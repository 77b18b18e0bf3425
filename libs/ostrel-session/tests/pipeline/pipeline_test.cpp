#include "ostrel_session/pipeline.hpp"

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
    // Device names as the netlist writes them.
    std::vector<std::string> names;
    for (const auto& v : back->dataset.variables) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"V(1)", "V(2)", "I(R1)", "I(R2)", "I(V1)"}));
}

TEST_F(PipelineTest, EngineFailuresPointAtTheLineThatWroteTheElement) {
    struct Case {
        const char* netlist;
        const char* element;
        std::uint32_t line;
        const char* source;
    };
    const Case cases[] = {
        // A failing element.
        {"* t\nV1 1 0 1\nR1 1 0 1k\nF1 1 0 Vx 2\n.op\n.end\n", "F1", 4, "F1 1 0 Vx 2"},
        // A singular circuit: the node's first element.
        {"* t\nV1 1 0 1\nR1 1 0 1k\n\nI1 0 2 1m\nI2 2 0 1m\n.options topologycheck=0\n.op\n.end\n", "I1", 5,
         "I1 0 2 1m"},
        // A singular circuit at a device's own unknown.
        {"* t\nV1 1 0 1\nR1 1 0 1k\nE1 2 0 2 0 1\nR2 2 0 1k\n.op\n.end\n", "E1", 4, "E1 2 0 2 0 1"},
    };
    for (const auto& c : cases) {
        auto out = run(write("f.cir", c.netlist));
        ASSERT_EQ(out.summary.status, RunStatus::Failed) << c.netlist << out.log;
        const diag::Diagnostic* d = nullptr;
        for (const auto& x : out.summary.diagnostics)
            if (x.code == "simulation") d = &x;
        ASSERT_TRUE(d) << c.netlist;
        ASSERT_TRUE(d->element && d->file && d->line && d->source) << d->render();
        EXPECT_EQ(*d->element, c.element);
        EXPECT_EQ(*d->file, (root_ / "f.cir").string());
        EXPECT_EQ(*d->line, c.line);
        EXPECT_EQ(*d->source, c.source);
    }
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
