#include "ostrel_session/pipeline.hpp"

#include <complex>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../fixtures.hpp"

#include "ostrel_session/results.hpp"
#include "ostrel_session/run_state.hpp"
#include "ostrel_support/file_stamp.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_wave/store.hpp"
#include "ostrel_support/version.hpp"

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

std::string message_of(const std::vector<diag::Diagnostic>& ds, const std::string& code) {
    std::string all;
    for (const auto& d : ds)
        if (d.code == code) all += d.message + "\n";
    return all;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two .raw images equal but for the date in the header (24 UTF-16
// characters), which moves when two runs straddle a second.
bool same_but_date(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    return differ <= 48;
}

const char* kRc = "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 5m 10m)\nR1 in out 1k\nC1 out 0 1u\n.tran 10m\n"
                  ".meas tran vmax max V(out)\n.end\n";
const char* kLong = "* long\nV1 in 0 SINE(0 1 1meg)\nR1 in out 1k\nC1 out 0 1n\n.tran 0 10 0 10n\n.end\n";

// The files of an output set and their bytes.
// The results in a folder; the runs' record (.run) tells of every run, also
// those that leave the results as they were, and is read by its own tests.
std::map<std::string, std::string> output_set(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().extension() != ".cir" && e.path().extension() != ".run")
            files[e.path().filename().string()] = slurp(e.path());
    return files;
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

// The run holds one copy of its netlist text: the log reads it in place and
// the output takes it at the end, whether the run simulates or stops early.
TEST_F(PipelineTest, TheOutputHoldsTheNetlistAndTheLogItsOptions) {
    const std::string ran = "* t\nV1 1 0 1\nR1 1 0 1k\n.options reltol=1e-4\n.op\n.end\n";
    const std::string stopped = "* t\nV1 1 0 1\nR1 1 0 1k\n.options reltol=1e-4\n.op\n.meas op x bogus\n.end\n";
    for (const auto& [text, status] : {std::pair{ran, RunStatus::Ok}, std::pair{stopped, RunStatus::Invalid}}) {
        auto out = run(write("t.cir", text));
        EXPECT_EQ(out.summary.status, status) << text << out.log;
        EXPECT_EQ(out.netlist, text);
        // A run stopped before simulating logs no options.
        if (status == RunStatus::Ok) {
            EXPECT_NE(out.log.find("Options:reltol=1e-4\n"), std::string::npos) << out.log;
        }
    }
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

// The engine's warnings reach the run's diagnostics, naming the element and
// its line where a message names one; the log says each once, as before.
TEST_F(PipelineTest, EngineWarningsAreRunDiagnostics) {
    auto out = run(write("f.cir", "* t\nV1 in 0 5\nC1 in out 1u\nC2 out 0 1u\nI1 0 y 1m\nC3 y 0 1p\n.op\n.end\n"));
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    std::vector<const diag::Diagnostic*> engine;
    for (const auto& d : out.summary.diagnostics)
        if (d.code == "engine") engine.push_back(&d);
    ASSERT_EQ(engine.size(), 2u) << out.log;
    EXPECT_EQ(engine[0]->message, "Node out is floating: it has no DC path to ground (C1 connects to it).");
    EXPECT_EQ(engine[0]->severity, diag::Severity::Warning);
    ASSERT_TRUE(engine[0]->element && engine[0]->line && engine[0]->file);
    EXPECT_EQ(*engine[0]->element, "C1");
    EXPECT_EQ(*engine[0]->line, 3u);
    EXPECT_EQ(engine[1]->message, "Node y is floating and connected to current source I1");
    ASSERT_TRUE(engine[1]->element && engine[1]->line);
    EXPECT_EQ(*engine[1]->element, "I1");
    EXPECT_EQ(*engine[1]->line, 5u);
    const std::string line = "WARNING: Node out is floating: it has no DC path to ground (C1 connects to it).\n";
    const auto at = out.log.find(line);
    ASSERT_NE(at, std::string::npos) << out.log;
    EXPECT_EQ(out.log.find(line, at + 1), std::string::npos) << out.log;
}

// A diode straight across a source fails as a singular matrix; the message
// names the cause, unless the diode's model bounds the current.
TEST_F(PipelineTest, DiodeAcrossASourceNamesTheUnboundedJunction) {
    const std::pair<const char*, bool> cases[] = {
        {"* t\nV1 a 0 5\nD1 a 0 dd\n.model dd d\n.op\n.end\n", true},
        {"* t\nV1 a 0 5\nD1 0 a dd\nR1 a 0 1k\n.model dd d\n.op\n.end\n", false},
    };
    for (const auto& [netlist, named] : cases) {
        auto out = run(write("f.cir", netlist));
        const std::string cause = "diode D1 is straight across voltage source V1: nothing bounds its junction current";
        EXPECT_EQ(out.summary.error.value_or("").find(cause) != std::string::npos, named) << netlist;
    }
}

// A counter that has not seen its clock yet still has a state a file can
// hold: a .savestate before its first edge is written.
TEST_F(PipelineTest, EarlyStateOfACounterIsSaved) {
    auto out = run(write("c.cir",
                         "* t\nV1 clk 0 PULSE(0 1 0 1n 1n 5u 10u)\nA1 clk 0 0 0 0 0 q 0 COUNTER cycles=4\n"
                         "R1 q 0 1k\n.savestate st.sav time=1p\n.tran 20u\n.end\n"));
    EXPECT_EQ(out.summary.status, RunStatus::Ok) << out.summary.error.value_or("") << out.log;
    EXPECT_TRUE(fs::exists(root_ / "st.sav"));
}

// A resistance law that reads 0 at the zero start still solves.
TEST_F(PipelineTest, ResistanceLawFromAZeroStart) {
    auto out = run(write("b.cir", "* t\nV1 in 0 2\nB1 in 0 R=V(in)*500\n.op\n.end\n"));
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.summary.error.value_or("");
    auto i = out.dataset->var_index("I(B1)");
    ASSERT_TRUE(i);
    EXPECT_NEAR(out.dataset->runs[0].columns.get(*i, 0).real(), 2e-3, 1e-9);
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

TEST_F(PipelineTest, FailedRunsKeepTheEarlierCompleteResults) {
    // Runs that fail without a data set: a singular matrix, a solution that
    // is not finite (named by its node).
    const std::pair<const char*, const char*> failures[] = {
        {"* loop\nV1 1 0 1\nV2 1 0 2\nR1 1 0 1\n.op\n.end\n", ""},
        {"* inf\nV1 in 0 1\nE1 out 0 in 0 Laplace=1/0\nR1 out 0 1\n.op\n.end\n", "V(out) is not finite"},
        {"* nan\nV1 in 0 1\nG1 out 0 in 0 1e308\nR1 out 0 1\nR2 in 0 1\n.op\n.end\n", "V(out) is not finite"},
    };
    for (const auto& [text, why] : failures) {
        auto p = write("k.cir", "* divider\nV1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n.end\n");
        ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
        const std::string store = slurp(root_ / "k.osw");
        ASSERT_FALSE(store.empty());
        write("k.cir", text);
        auto out = run(p);
        EXPECT_NE(out.summary.status, RunStatus::Ok) << text;
        EXPECT_NE(out.summary.error.value_or("").find(why), std::string::npos) << out.summary.error.value_or("");
        EXPECT_EQ(slurp(root_ / "k.osw"), store) << text;
        EXPECT_FALSE(fs::exists(root_ / "k.osw.kept"));
    }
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

TEST_F(PipelineTest, MeasurementsSeeTheCircuitParameters) {
    // K shadows Boltzmann's constant; T follows the stepped R0 at each point.
    auto p = write("p.cir",
                   "* t\n.param R0=1k C0=1u K=3 T={R0*C0}\n.step param R0 list 1k 2k\nV1 1 0 1\n"
                   "R1 1 0 {R0}\n.tran 1u\n.meas tran a PARAM T/(R0*C0)\n.meas tran b PARAM K*2\n"
                   ".meas tran c PARAM T\n.end\n");
    auto out = run(p);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    ASSERT_TRUE(out.meas);
    ASSERT_EQ(out.meas->runs.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        const auto& results = out.meas->runs[r];
        ASSERT_EQ(results.size(), 3u);
        for (const auto& m : results) ASSERT_TRUE(m.ok && m.value) << m.name << ": " << m.error.value_or("");
        EXPECT_DOUBLE_EQ(results[0].value->real(), 1.0);
        EXPECT_DOUBLE_EQ(results[1].value->real(), 6.0);
        EXPECT_DOUBLE_EQ(results[2].value->real(), (r + 1) * 1e-3);
    }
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

// A circuit this large finds the operating point beside its run before the
// run, not on a second engine, and writes it at once: it is written as
// ever, handed back or not, and a run stopped before it is done leaves the
// earlier one in place.
TEST_F(PipelineTest, ALargeCircuitWritesItsOperatingPointToo) {
    constexpr int n = 5000;  // 10,002 elements
    std::string net = "* ladder\nV1 n0 0 1\n";
    for (int i = 1; i <= n; ++i) {
        net += "R" + std::to_string(i) + " n" + std::to_string(i - 1) + " n" + std::to_string(i) + " 1\n";
        net += "C" + std::to_string(i) + " n" + std::to_string(i) + " 0 1p\n";
    }
    net += "RL n" + std::to_string(n) + " 0 1\n.tran 0 1n\n.end\n";
    auto out = run(write("big.cir", net));
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    auto op = ostrel_wave::read_raw_file((root_ / "big.op.raw").string());
    ASSERT_TRUE(op);
    auto v = op->dataset.var_index("V(n" + std::to_string(n) + ")");
    ASSERT_TRUE(v);
    EXPECT_NEAR(op->dataset.runs[0].columns.get(*v, 0).real(), 1.0 / (n + 1), 1e-9);
    EXPECT_TRUE(out.op);
    const std::string bytes = slurp(root_ / "big.op.raw");

    RunOptions quiet;
    quiet.hand_back = false;
    out = run(root_ / "big.cir", quiet);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    EXPECT_FALSE(out.op || out.dataset || out.dataset_file);
    EXPECT_TRUE(same_but_date(slurp(root_ / "big.op.raw"), bytes));

    RunControl stop;
    stop.cancel = std::make_shared<std::atomic<bool>>(false);
    stop.on_stage = std::make_shared<std::function<void(const char*)>>([c = stop.cancel](const char* stage) {
        if (std::string_view(stage) == "simulating") c->store(true);
    });
    out = pipeline::run(root_ / "big.cir", std::nullopt, cfg_, lib_, quiet, stop);
    EXPECT_EQ(out.summary.status, RunStatus::Cancelled) << out.log;
    EXPECT_TRUE(same_but_date(slurp(root_ / "big.op.raw"), bytes));
    for (const auto& e : fs::directory_iterator(root_))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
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
    EXPECT_EQ(out.log.rfind(std::string("Velmora ") + ostrel::VERSION + "\nCircuit: ", 0), 0u);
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

TEST_F(PipelineTest, RawWrittenWhileRunningIsTheWholeFile) {
    // With and without the live store (the .raw streamed beside it, or
    // written at the end), stepped or not: the bytes of the data set.
    auto p = write("rc.cir", "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 5m 10m)\nR1 in out {R}\nC1 out 0 1u\n"
                             ".param R=1k\n.tran 10m\n.end\n");
    auto stepped = write("st.cir", "* st\nV1 in 0 PULSE(0 1 0 1u 1u 5m 10m)\nR1 in out {R}\nC1 out 0 1u\n"
                                   ".step param R list 1k 2k 5k\n.tran 10m\n.end\n");
    for (const auto& path : {p, stepped}) {
        // Not streamed, the data set is kept whole and written at the end.
        RunOptions in_memory;
        in_memory.store = false;
        in_memory.stream = false;
        const auto whole = run(path, in_memory);
        ASSERT_TRUE(whole.dataset);
        for (bool store : {true, false}) {
            RunOptions o;
            o.store = store;
            auto out = run(path, o);
            ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
            const std::string bytes = slurp(fs::path(path).replace_extension(".raw"));
            auto h = ostrel_wave::read_header(bytes);
            ASSERT_TRUE(h);
            ostrel_wave::RawWriteOptions ro;
            ro.date = h->header.date;
            ro.command = h->header.command;
            ro.double_precision = false;
            EXPECT_TRUE(bytes == ostrel_wave::write_raw(*whole.dataset, ro)) << path << " " << store;
            EXPECT_EQ(h->header.has_flag("stepped"), path == stepped);
            // A stepped run written as it goes lets its steps go, with the
            // store or without: the caller gets the file, opened to be read
            // as asked.
            const bool let_go = path == stepped;
            EXPECT_EQ(fs::exists(fs::path(path).replace_extension(".osw")), store);
            ASSERT_EQ(out.dataset.has_value(), !let_go);
            ASSERT_EQ(out.dataset_file != nullptr, let_go);
            if (out.dataset) {
                EXPECT_TRUE(bytes == ostrel_wave::write_raw(*out.dataset, ro));
            }
            if (!let_go) continue;
            EXPECT_TRUE(out.dataset_file->on_disk());
            ASSERT_EQ(out.dataset_file->runs.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(out.dataset_file->run_len(i), whole.dataset->runs[i].len());
                EXPECT_EQ(out.dataset_file->runs[i].params, whole.dataset->runs[i].params);
            }
        }
    }
    // No temporaries are left behind.
    for (const auto& e : fs::directory_iterator(root_)) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
}

TEST_F(PipelineTest, StepsMeasuredAsTheyFinishReportAsTheWholeDataSet) {
    // Measurements of every form (one failing in some steps, one in all),
    // Fourier analyses and a .wave file of a stepped run that lets its
    // steps go as they finish, serially or in parallel, come out as from
    // the whole data set kept in memory (no store).
    auto p = write("st.cir", "* st\nV1 in 0 SINE(0 1 1k)\nR1 in out {r}\nC1 out 0 1u\nR2 out 0 10k\n"
                             ".step param r list 100 300 1k 3k 10k\n.tran 0 3m 0 10u\n"
                             ".meas tran vmax MAX V(out)\n.meas tran vat FIND V(out) AT 1m\n"
                             ".meas tran tcross WHEN V(out)=0.5 CROSS=1\n"
                             ".meas tran avg AVG V(out) FROM 0.5m TO 2m\n.meas tran late FIND V(out) AT 5m\n"
                             ".meas tran half PARAM vmax/2\n.four 1k V(out) V(in)\n.wave out.wav 16 8000 V(out)\n"
                             ".end\n");
    auto text = [](const RunOutput& out) {
        // The log without its times.
        std::string log;
        std::istringstream in(out.log);
        for (std::string line; std::getline(in, line);)
            if (line.find("Time") == std::string::npos && line.find("time") == std::string::npos) log += line + "\n";
        std::string diags;
        for (const auto& d : out.summary.diagnostics) diags += d.code + ": " + d.message + "\n";
        return log + diags;
    };
    RunOptions in_memory;
    in_memory.store = false;
    in_memory.stream = false;
    const auto whole = run(p, in_memory);
    ASSERT_EQ(whole.summary.status, RunStatus::Ok) << whole.log;
    ASSERT_TRUE(whole.dataset && whole.meas);
    const auto files = output_set(root_);
    EXPECT_NE(whole.log.find("Fourier components of V(in)"), std::string::npos);
    EXPECT_NE(text(whole).find("\"tcross\" failed in 3 of 5 steps"), std::string::npos) << text(whole);
    for (bool serial : {true, false}) {
        RunOptions o;
        o.serial_steps = serial;
        const auto out = run(p, o);
        ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
        ASSERT_TRUE(out.dataset_file);
        EXPECT_EQ(text(out), text(whole)) << serial;
        ASSERT_TRUE(out.meas);
        EXPECT_EQ(out.meas->log_text(), whole.meas->log_text());
        EXPECT_EQ(out.meas->step_params, whole.meas->step_params);
        EXPECT_EQ(out.summary.measurements.size(), whole.summary.measurements.size());
        EXPECT_EQ(out.summary.points, whole.summary.points);
        EXPECT_EQ(out.summary.steps, 5u);
        auto now = output_set(root_);
        for (const char* name : {"st.db", "out.wav"}) EXPECT_TRUE(now.at(name) == files.at(name)) << name;
        EXPECT_TRUE(same_but_date(now.at("st.op.raw"), files.at("st.op.raw")));
    }
}

TEST_F(PipelineTest, TwoRunsOfADesignWriteTheSameStore) {
    // Runs long enough for the live store to be handed points at times the
    // clock chooses: a transient live and its steps computed ahead, and an
    // AC sweep, each written twice, byte for byte alike.
    // A diode ladder saving one node: its blocks fill slower than the
    // live store is paced, and the pacing would cut them.
    std::string ladder = "* tr\nV1 n0 0 SINE(0 1 1k)\n";
    for (int k = 1; k <= 30; ++k) {
        const std::string a = "n" + std::to_string(k - 1), b = "n" + std::to_string(k), i = std::to_string(k);
        ladder += "R" + i + " " + a + " " + b + " {r}\nD" + i + " " + b + " 0 D\nC" + i + " " + b + " 0 1n\n";
    }
    ladder += ".model D D\n.save V(n30)\n.step param r list 100 300\n.tran 0 100m 0 1u\n.end\n";
    const auto tran = write("tr.cir", ladder);
    const auto ac = write("ac.cir", "* ac\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 1u\nR2 out mid 1k\nC2 mid 0 10n\n"
                                    ".ac dec 40000 1 1meg\n.end\n");
    for (const auto& path : {tran, ac}) {
        std::string first;
        for (int k = 0; k < 2; ++k) {
            const auto out = run(path);
            ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
            const std::string bytes = slurp(fs::path(path).replace_extension(".osw"));
            ASSERT_FALSE(bytes.empty());
            if (k == 0) first = bytes;
            else EXPECT_TRUE(bytes == first) << path;
        }
    }
}

TEST_F(PipelineTest, ALongTransientHoldsOnlyWhatIsReadAfterIt) {
    // Some megabytes of points: the signals no measurement, Fourier analysis
    // or .wave file reads go as they are written, and the results come out
    // as from the whole data set kept in memory (no store).
    auto p = write("long.cir", "* long\nV1 in 0 SINE(0 1 1k)\nR1 in out 100\nC1 out 0 1u\nR2 out mid 1k\n"
                               "C2 mid 0 10n\nR3 mid 0 10k\n.tran 0 120m 0 1u\n.meas tran vmax MAX V(out)\n"
                               ".meas tran imax MAX I(R3)\n.four 1k V(mid)\n.wave long.wav 16 8000 V(out)\n.end\n");
    RunOptions in_memory;
    in_memory.store = false;
    in_memory.stream = false;
    const auto whole = run(p, in_memory);
    ASSERT_EQ(whole.summary.status, RunStatus::Ok) << whole.log;
    ASSERT_TRUE(whole.dataset && whole.meas);
    ASSERT_GT(whole.dataset->total_points() * whole.dataset->variables.size() * sizeof(double), std::size_t{8} << 20);
    const auto files = output_set(root_);
    const auto out = run(p);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    EXPECT_FALSE(out.dataset);
    ASSERT_TRUE(out.dataset_file);
    EXPECT_EQ(out.dataset_file->run_len(0), whole.dataset->runs[0].len());
    ASSERT_TRUE(out.meas);
    EXPECT_EQ(out.meas->log_text(), whole.meas->log_text());
    const auto four = [](const std::string& log) { return log.substr(log.find("Fourier components")); };
    EXPECT_EQ(four(out.log).substr(0, 400), four(whole.log).substr(0, 400));
    const auto now = output_set(root_);
    EXPECT_TRUE(now.at("long.wav") == files.at("long.wav"));
    EXPECT_TRUE(same_but_date(now.at("long.raw"), files.at("long.raw")));
    auto store = ostrel_wave::StoreReader::open((root_ / "long.osw").string());
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->contains(*whole.dataset));
}

TEST_F(PipelineTest, LongSweepsHoldOnlyWhatIsReadAfterThem) {
    // The sweeps' counterpart, complex (the points reach the .raw one by
    // one) and real.
    std::string ladder = "* ladder\nV1 n0 0 DC 0 AC 1\n";
    for (int i = 1; i <= 150; ++i) {
        const std::string k = std::to_string(i), prev = std::to_string(i - 1);
        ladder += "R" + k + " n" + prev + " n" + k + " 100\nC" + k + " n" + k + " 0 1n\n";
    }
    ladder += "RL n150 0 1k\n";
    const std::pair<const char*, const char*> sweeps[] = {
        {".ac lin 4000 1k 10meg\n.meas ac vout FIND mag(V(n2)) AT 1meg\n", "ac"},
        {".dc V1 0 1 0.0001\n.meas dc vout FIND V(n150) AT 0.5\n", "dc"},
    };
    for (const auto& [lines, name] : sweeps) {
        const std::string base = std::string(name) + "l";
        auto p = write(base + ".cir", ladder + lines + ".end\n");
        RunOptions in_memory;
        in_memory.store = false;
        in_memory.stream = false;
        const auto whole = run(p, in_memory);
        ASSERT_EQ(whole.summary.status, RunStatus::Ok) << whole.log;
        ASSERT_TRUE(whole.dataset && whole.meas);
        ASSERT_GT(whole.dataset->total_points() * whole.dataset->variables.size() * 8, std::size_t{8} << 20);
        const std::string bytes = slurp(root_ / (base + ".raw"));
        const auto out = run(p);
        ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
        EXPECT_FALSE(out.dataset) << name;
        ASSERT_TRUE(out.dataset_file);
        EXPECT_EQ(out.dataset_file->run_len(0), whole.dataset->runs[0].len());
        ASSERT_TRUE(out.meas);
        EXPECT_EQ(out.meas->log_text(), whole.meas->log_text());
        EXPECT_TRUE(same_but_date(slurp(root_ / (base + ".raw")), bytes)) << name;
        auto store = ostrel_wave::StoreReader::open((root_ / (base + ".osw")).string());
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->contains(*whole.dataset)) << name;
    }
}

TEST_F(PipelineTest, AFailingStepKeepsTheStepsLetGoBeforeIt) {
    // The last step cannot be solved: the steps before it, let go as they
    // finished, come back from the live store for the results written whole.
    auto p = write("f.cir", "* f\nV1 in 0 SINE(0 1 1k)\nR1 in out 1k\nC1 out 0 1u\nE1 2 0 2 0 {g/4}\nR2 2 0 1k\n"
                            ".step param g list 1 2 3 4\n.tran 0 3m 0 10u\n.meas tran vmax MAX V(out)\n.end\n");
    RunOptions in_memory;
    in_memory.store = false;
    in_memory.stream = false;
    const auto whole = run(p, in_memory);
    ASSERT_EQ(whole.summary.status, RunStatus::Failed) << whole.log;
    ASSERT_TRUE(whole.dataset);
    ASSERT_EQ(whole.dataset->runs.size(), 3u);
    const std::string bytes = slurp(root_ / "f.raw");
    for (bool serial : {true, false}) {
        RunOptions o;
        o.serial_steps = serial;
        const auto out = run(p, o);
        ASSERT_EQ(out.summary.status, RunStatus::Failed) << out.log;
        ASSERT_TRUE(out.dataset);
        EXPECT_EQ(out.dataset->runs.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(*out.dataset->runs[i].columns.real_cols(), *whole.dataset->runs[i].columns.real_cols());
        EXPECT_EQ(out.summary.error, whole.summary.error);
        EXPECT_EQ(out.meas->log_text(), whole.meas->log_text());
        EXPECT_TRUE(same_but_date(slurp(root_ / "f.raw"), bytes));
        EXPECT_EQ(out.summary.files.store, root_ / "f.osw");
    }
}

TEST_F(PipelineTest, FrequencyResponseRunWritesItsResponseAndMargins) {
    // An inverting first-order plant, -10/(1 + jf/159.2 Hz), around the loop.
    auto p = write("loop.cir", "* loop\n@1 x out fstart=100 fend=10k oct=1\nG1 x 0 out 0 10m\nR1 x 0 1k\n"
                               "C1 x 0 1u\n.fra\n.end\n");
    auto out = run(p);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    const fs::path fra = root_ / "loop.fra_1.raw";
    ASSERT_TRUE(fs::exists(fra));
    EXPECT_NE(std::find(out.summary.files.extra.begin(), out.summary.files.extra.end(), fra),
              out.summary.files.extra.end());
    auto back = ostrel_wave::read_raw_file(fra.string());
    ASSERT_TRUE(back);
    const auto& ds = back->dataset;
    const auto g = ds.var_index("gain_1");
    ASSERT_TRUE(g);
    ASSERT_EQ(ds.runs[0].len(), 8u);
    for (std::size_t i = 0; i < ds.runs[0].len(); ++i) {
        const double f = ds.runs[0].columns.get(0, i).real();
        const std::complex<double> want = -10.0 / std::complex<double>(1.0, f * 2e-3 * 3.141592653589793);
        EXPECT_LT(std::abs(ds.runs[0].columns.get(*g, i) - want), 0.01 * std::abs(want)) << f;
    }
    EXPECT_NE(out.log.find("FRA @1 - Simultaneous frequencies [10000] Hz applied from time 0 to 0.001133 sec\n"),
              std::string::npos)
        << out.log;
    EXPECT_NE(out.log.find("FRA Instance @1: F(0dB) = 1.583 kHz, Phase Margin = 95.8 degrees, Gain Margin not found "
                           "(phase does not cross 0 degrees).\n"),
              std::string::npos)
        << out.log;
}

TEST_F(PipelineTest, FrequencyResponseFileNameNeverLeavesTheOutputFolder) {
    auto p = write("sub/evil.cir", "* evil\n@../x/y a b fstart=1k fend=1k\nR1 a 0 1k\nR2 b 0 2k\n.fra\n.end\n");
    auto out = run(p);
    ASSERT_EQ(out.summary.status, RunStatus::Ok) << out.log;
    ASSERT_EQ(out.summary.files.extra.size(), 1u);
    EXPECT_EQ(out.summary.files.extra[0].parent_path(), root_ / "sub");
    EXPECT_TRUE(fs::exists(root_ / "sub" / "evil.fra____x_y.raw"));
    EXPECT_FALSE(fs::exists(root_ / "x"));
}

TEST_F(PipelineTest, FrequencyResponseOfUnsavedNodesIsASimulationError) {
    auto p = write("uns.cir", "* unsaved\n@1 a b fstart=1k fend=1k\nR1 a 0 1k\nR2 b 0 2k\n.save V(a)\n.fra\n.end\n");
    auto out = run(p);
    EXPECT_EQ(message_of(out.summary.diagnostics, "simulation"), ".fra: @1: node voltages V(b), V(0) are not saved\n");
    EXPECT_FALSE(fs::exists(root_ / "uns.fra_1.raw"));
}

TEST(SinglePrecision, MeasurementsCopyOnlyTheColumnsTheyCanName) {
    namespace ow = ostrel_wave;
    ow::Dataset ds;
    ds.analysis = ow::AnalysisKind::Transient;
    ds.variables = {{"time", ow::VarKind::Time},
                    {"V(out)", ow::VarKind::Voltage},
                    {"V(n2)", ow::VarKind::Voltage},
                    {"I(R1)", ow::VarKind::Current}};
    const double third = 1.0 / 3.0;
    ow::Run run;
    run.columns = ow::Columns(ow::Columns::Real{{{third, 1}, {third, 2}, {third, 3}, {third, 4}}});
    ds.runs.push_back(run);
    const auto all = pipeline::single_precision(ds);
    const auto some = pipeline::single_precision(ds, {".meas tran a FIND V(OUT) AT 1", ".meas tran b MAX i(r1)*2"});
    const auto& a = *all.runs[0].columns.real_cols();
    const auto& s = *some.runs[0].columns.real_cols();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], a[0]);  // the axis keeps its double value
    EXPECT_EQ(s[0][0], third);
    EXPECT_EQ(s[1], a[1]);
    EXPECT_EQ(s[1][0], static_cast<double>(static_cast<float>(third)));
    EXPECT_TRUE(s[2].empty());
    EXPECT_EQ(s[3], a[3]);
    EXPECT_EQ(some.variables, ds.variables);
}

TEST_F(PipelineTest, UnwritableOutputFailsTheRunAndKeepsTheEarlierSet) {
  // Stepped too: its steps let go as they were written come back for the
  // .raw written whole, which fails the same way.
  std::string stepped = kRc;
  stepped.insert(stepped.find(".end"), ".step param x list 1 2 3\n");
  for (const std::string& netlist : {std::string(kRc), stepped}) {
    auto p = write("rc.cir", netlist);
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    const auto before = output_set(root_);
    ASSERT_TRUE(before.count("rc.raw") && before.count("rc.op.raw") && before.count("rc.db") && before.count("rc.osw"));

    // The disk fills while the operating point is written, the .raw before
    // it having gone through; or while the .raw is written beside the run;
    // or while the store is. None replaces anything, the store included.
    for (const char* failing : {".op.raw", ".raw", ".osw"}) {
        ostrel::fs::testing::fail_writes(failing, ENOSPC);
        auto out = run(p);
        ostrel::fs::testing::fail_writes("", 0);
        EXPECT_EQ(out.summary.status, RunStatus::Failed);
        EXPECT_FALSE(out.summary.files.raw);
        EXPECT_FALSE(out.summary.files.log);
        EXPECT_TRUE(output_set(root_) == before) << failing;
        // (The store's failures are told as the store's, below.)
        if (std::string_view(failing) == ".osw") continue;
        const std::string file = (root_ / ("rc" + std::string(failing))).string();
        EXPECT_EQ(out.summary.error.value_or(""),
                  "cannot write " + file + ": I/O error: No space left on device (os error 28)");
        // (".raw" names the .op.raw too.)
        EXPECT_EQ(message_of(out.summary.diagnostics, "io").rfind(
                      "writing " + file + ": I/O error: No space left on device (os error 28)\n", 0),
                  0u);
    }
  }
}

TEST_F(PipelineTest, AStoreFailingBesideASteppedRunIsNamedAsTheCause) {
    // The steps let go as they were written cannot come back from a store
    // the disk refused: the message says why.
    std::string stepped = kRc;
    stepped.insert(stepped.find(".end"), ".step param x list 1 2 3\n");
    auto p = write("rc.cir", stepped);
    ostrel::fs::testing::fail_writes(".osw", ENOSPC);
    auto out = run(p);
    ostrel::fs::testing::fail_writes("", 0);
    EXPECT_EQ(out.summary.status, RunStatus::Failed);
    const std::string error = out.summary.error.value_or("");
    EXPECT_NE(error.find("could not be written (I/O error: No space left on device (os error 28))"), std::string::npos)
        << error;
    EXPECT_FALSE(out.summary.files.raw);
}

TEST_F(PipelineTest, RunKilledWhileWritingLeavesTheEarlierSet) {
    auto p = write("rc.cir", kRc);
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    auto before = output_set(root_);
    const std::string earlier_store = before["rc.osw"];
    const auto kill_a_run = [&] {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Every new file is written; the process dies before any rename.
            ostrel::fs::testing::before_rename([] { ::raise(SIGKILL); });
            (void)run(p);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    };
    kill_a_run();

    auto after = output_set(root_);
    // Left by the kill: temporaries, the earlier store set aside while the
    // run went on, and the lock file, whose lock went with the process.
    EXPECT_TRUE(after["rc.osw.kept"] == earlier_store);
    EXPECT_FALSE(after["rc.osw"] == earlier_store);
    for (auto it = after.begin(); it != after.end();)
        it = it->first.ends_with(".tmp") || it->first == "rc.lock" || it->first == "rc.osw.kept" ? after.erase(it)
                                                                                                 : std::next(it);
    EXPECT_TRUE(ostrel::fs::FileLock::acquire((root_ / "rc.lock").string(), ostrel::fs::FileLock::Wait::No));
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
        if (name == "rc.osw") continue;
        EXPECT_TRUE(after[name] == bytes) << name;
    }
    // Opened, the results are the earlier complete ones, the store with them.
    for (const char* name : {"rc.osw", "rc.raw"}) {
        auto opened = results::Results::open((root_ / name).string());
        ASSERT_TRUE(opened);
        EXPECT_FALSE(opened->partial) << name << ": " << *opened->partial;
    }
    EXPECT_TRUE(slurp(root_ / "rc.osw") == earlier_store);
    EXPECT_FALSE(fs::exists(root_ / "rc.osw.kept"));

    // Killed again, then a run that fails: the earlier store stays.
    kill_a_run();
    write("rc.cir", "* loop\nV1 1 0 1\nV2 1 0 2\nR1 1 0 1\n.op\n.end\n");
    EXPECT_NE(run(p).summary.status, RunStatus::Ok);
    EXPECT_TRUE(slurp(root_ / "rc.osw") == earlier_store);
    EXPECT_FALSE(fs::exists(root_ / "rc.osw.kept"));

    // The next run clears what the killed one left half-written.
    write("rc.cir", kRc);
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    for (const auto& e : fs::directory_iterator(root_)) {
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        EXPECT_NE(e.path().extension(), ".kept") << e.path();
    }
}

TEST_F(PipelineTest, LiveStoreBecomesTheFinalStoreInPlace) {
    auto p = write("rc.cir", kRc);
    auto out = run(p);
    ASSERT_EQ(out.summary.status, RunStatus::Ok);
    ASSERT_EQ(out.summary.files.store, root_ / "rc.osw");
    auto r = ostrel_wave::StoreReader::open((root_ / "rc.osw").string());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->being_written());
    EXPECT_TRUE(r->contains(*out.dataset));
    EXPECT_EQ(r->meta().title, "* rc");
    // Streamed chunks of 256 points: not written a second time.
    ASSERT_EQ(r->runs().size(), 1u);
    EXPECT_GT(r->runs()[0].chunks.size(), 1u);
    EXPECT_EQ(r->runs()[0].chunks[0].points, 256u);
    EXPECT_FALSE(fs::exists(root_ / "rc.lock"));
}

TEST_F(PipelineTest, PartialResultsSayWhatTheyReplace) {
    auto p = write("long.cir", "* long\nV1 in 0 SINE(0 1 1meg)\nR1 in out 1k\nC1 out 0 1n\n.tran 0 2u 0 10n\n.end\n");
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    write("long.cir", kLong);
    RunOptions o;
    o.timeout = 0.3;
    auto out = run(p, o);
    ASSERT_EQ(out.summary.status, RunStatus::Cancelled);
    EXPECT_EQ(message_of(out.summary.diagnostics, "partial-results"),
              "these partial results replace the complete results of an earlier run: " +
                  (root_ / "long.raw").string() + ", " + (root_ / "long.op.raw").string() + ", " +
                  (root_ / "long.log").string() + ", " + (root_ / "long.osw").string() + "\n");
    auto raw = results::Results::open((root_ / "long.raw").string());
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->partial);
    EXPECT_EQ(raw->partial->rfind("partial: the run was stopped by its time limit at ", 0), 0u) << *raw->partial;
    auto store = results::Results::open((root_ / "long.osw").string());
    ASSERT_TRUE(store && store->partial);
    EXPECT_EQ(store->partial, raw->partial);

    // A second partial run replaces partial results without a word.
    out = run(p, o);
    ASSERT_EQ(out.summary.status, RunStatus::Cancelled);
    EXPECT_FALSE(has_code(out.summary.diagnostics, "partial-results"));
}

TEST_F(PipelineTest, SecondRunOfTheSameDesignIsRefused) {
    auto p = write("rc.cir", kRc);
    auto held = ostrel::fs::FileLock::acquire((root_ / "rc.lock").string(), ostrel::fs::FileLock::Wait::No);
    ASSERT_TRUE(held);
    auto out = run(p);
    EXPECT_EQ(out.summary.status, RunStatus::Failed);
    EXPECT_EQ(out.summary.error.value_or(""), (root_ / "rc").string() +
                                                   " is already being simulated (wait for that run, or choose "
                                                   "another output folder)");
    EXPECT_FALSE(fs::exists(root_ / "rc.raw"));
    EXPECT_FALSE(fs::exists(root_ / "rc.log"));
    RunOptions quiet;
    quiet.write = false;
    EXPECT_EQ(run(p, quiet).summary.status, RunStatus::Ok);

    // Asked to wait, the run goes on once the other one is done.
    RunOptions patient;
    patient.wait_for_lock = true;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held = ostrel::fs::FileLock();
    });
    auto waited = run(p, patient);
    later.join();
    EXPECT_EQ(waited.summary.status, RunStatus::Ok);
    EXPECT_TRUE(fs::exists(root_ / "rc.raw"));
}

TEST_F(PipelineTest, FilesNamedByTheNetlistStayInTheirPlace) {
    write("notes.txt", "my notes\n");
    write("sub/keep.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    const std::string body = "V1 in 0 SINE(0 1 1k)\nR1 in 0 1k\n.tran 1m\n";
    struct Case {
        std::string line;
        std::string error;  // empty: written
    };
    const std::string abs = (root_ / "abs.wav").string();
    const std::vector<Case> cases = {
        {".wave sub\\ok.wav 16 8k V(in)", ""},
        {".wave sub/keep.wav 16 8k V(in)", ""},
        {".wave " + abs + " 16 8k V(in)", ""},
        {".wave ../out.wav 16 8k V(in)",
         ".wave ../out.wav: \"../out.wav\" leaves the output folder; give a name inside it, or an absolute path"},
        {".wave sub/../../out.wav 16 8k V(in)",
         ".wave sub/../../out.wav: \"sub/../../out.wav\" leaves the output folder; give a name inside it, or an "
         "absolute path"},
        {".wave notes.txt 16 8k V(in)", ".wave notes.txt: " + (root_ / "notes.txt").string() +
                                            " exists and is a text file; it was not replaced (choose another name)"},
        {".wave w.cir 16 8k V(in)",
         ".wave w.cir: " + (root_ / "w.cir").string() + " is an input of this run; it was not replaced"},
        {".savestate notes.txt", ".savestate notes.txt: " + (root_ / "notes.txt").string() +
                                     " exists and is a text file; it was not replaced (choose another name)"},
        {".savestate ../s.state",
         ".savestate ../s.state: \"../s.state\" leaves the output folder; give a name inside it, or an absolute "
         "path"},
    };
    for (const auto& c : cases) {
        auto p = write("w.cir", "* w\n" + body + c.line + "\n.end\n");
        auto out = run(p);
        if (c.error.empty()) {
            EXPECT_EQ(out.summary.status, RunStatus::Ok) << c.line << "\n" << out.log;
            ASSERT_EQ(out.summary.files.extra.size(), 1u) << c.line;
            EXPECT_EQ(slurp(out.summary.files.extra[0]).substr(0, 4), "RIFF");
        } else {
            EXPECT_EQ(out.summary.status, RunStatus::Invalid) << c.line;
            EXPECT_EQ(message_of(out.summary.diagnostics, "output-name"), c.error + "\n");
        }
    }
    EXPECT_EQ(slurp(root_ / "notes.txt"), "my notes\n");
    // A saved state is a file of the run too.
    auto st = write("w.cir", "* w\n" + body + ".savestate s1.state\n.end\n");
    auto saved = run(st);
    ASSERT_EQ(saved.summary.status, RunStatus::Ok);
    EXPECT_EQ(saved.summary.files.extra, std::vector<fs::path>{root_ / "s1.state"});
    EXPECT_FALSE(fs::exists(root_.parent_path() / "out.wav"));
    auto p = write("w.cir", "* w\n" + body + ".wave " + abs + " 16 8k V(in)\n.end\n");
    EXPECT_EQ(message_of(run(p).summary.diagnostics, "output-name"),
              ".wave " + abs + ": writes " + abs + ", outside the output folder\n");
}

TEST_F(PipelineTest, UnwritableLogOfARunThatEndsEarlyIsReported) {
    auto p = write("e.cir", "* e\nR1 1 0 {nosuch}\n.op\n.end\n");
    fs::create_directory(root_ / "e.log");
    auto out = run(p);
    EXPECT_EQ(out.summary.status, RunStatus::Invalid);
    EXPECT_EQ(message_of(out.summary.diagnostics, "io"),
              "writing " + (root_ / "e.log").string() + ": Is a directory (os error 21)\n");
}

TEST_F(PipelineTest, UnwritableNetlistOfASchematicFailsTheRun) {
    auto p = write("s.asc", "Version 4\nSHEET 1 880 680\nTEXT 0 0 Left 2 !V1 1 0 1\nTEXT 0 40 Left 2 !R1 1 0 1k\n"
                            "TEXT 0 80 Left 2 !.op\n");
    fs::create_directory(root_ / "s.net");
    auto out = run(p);
    EXPECT_EQ(out.summary.status, RunStatus::Failed);
    const std::string net = (root_ / "s.net").string();
    EXPECT_EQ(out.summary.error.value_or(""), "cannot write " + net + ": Is a directory (os error 21)");
    EXPECT_EQ(message_of(out.summary.diagnostics, "io"), "writing " + net + ": Is a directory (os error 21)\n");
    EXPECT_TRUE(out.summary.files.raw);
}

// A measurement of a node the results lack names it and the nearest names,
// at the line the user wrote: the schematic's, not the generated netlist's.
TEST_F(PipelineTest, MissingTraceOfAMeasurementPointsAtItsOwnLine) {
    const std::string body = "V1 out 0 1\nR1 out 0 1k\n.tran 1m\n.meas tran vx MAX V(otu)\n";
    auto cir = write("m.cir", "* m\n" + body + ".end\n");
    auto asc = write("m.asc", "Version 4\nSHEET 1 880 680\nTEXT 0 0 Left 2 !V1 out 0 1\nTEXT 0 40 Left 2 !R1 out 0 1k\n"
                              "TEXT 0 80 Left 2 !.tran 1m\nTEXT 0 120 Left 2 !.meas tran vx MAX V(otu)\n");
    for (const auto& [path, line] : {std::pair{cir, 5u}, std::pair{asc, 6u}}) {
        auto out = run(path);
        const diag::Diagnostic* d = nullptr;
        for (const auto& x : out.summary.diagnostics)
            if (x.code == "meas-missing-trace") d = &x;
        ASSERT_TRUE(d) << out.log;
        EXPECT_EQ(d->message, "Voltage not found: V(otu) is not in the results (nearest: V(out))");
        EXPECT_EQ(d->file.value_or(""), path.string());
        EXPECT_EQ(d->line.value_or(0), line) << d->render();
    }
}

TEST_F(PipelineTest, TimeLimitCoversElaboration) {
    // Expanding the doubling netlist takes far longer than the limit, which
    // must stop the expansion itself.
    const std::string t = fixtures::doubling_netlist();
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

TEST_F(PipelineTest, AStopCoversASheetsNetlisting) {
    // Stopped before its sheet is netlisted, a run ends there as it would
    // in any later stage: no netlist of half the sheet is written.
    auto p = write("s.asc",
                   "Version 4\nSHEET 1 880 680\nWIRE 0 0 100 0\nTEXT 0 0 Left 2 !V1 1 0 1\n"
                   "TEXT 0 40 Left 2 !R1 1 0 1k\nTEXT 0 80 Left 2 !.op\n");
    RunControl control;
    control.cancel = std::make_shared<std::atomic<bool>>(true);
    auto out = pipeline::run(p, std::nullopt, cfg_, lib_, RunOptions{}, control);
    EXPECT_EQ(out.summary.status, RunStatus::Cancelled);
    EXPECT_EQ(out.summary.error.value_or(""), "stopped");
    EXPECT_FALSE(out.summary.files.net);
    EXPECT_FALSE(fs::exists(root_ / "s.net"));
    EXPECT_FALSE(out.dataset);
}

TEST_F(PipelineTest, ARunStoppedBeforeItHasResultsLeavesTheEarlierOnesWithTheirLog) {
    // Stopped before its first step has a point (while its step points are
    // elaborated), a stepped re-run has no
    // results to write: the earlier ones stay as they were, their log too,
    // and still read as complete.
    std::string stepped = kRc;
    stepped.insert(stepped.find(".end"), ".step param x list 1 2 3\n");
    auto p = write("rc.cir", stepped);
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    const auto before = output_set(root_);
    RunControl control;
    control.cancel = std::make_shared<std::atomic<bool>>(true);
    auto out = pipeline::run(p, std::nullopt, cfg_, lib_, RunOptions{}, control);
    EXPECT_EQ(out.summary.status, RunStatus::Cancelled);
    EXPECT_FALSE(out.dataset);
    EXPECT_FALSE(out.summary.files.log);
    EXPECT_TRUE(output_set(root_) == before);
    auto opened = results::Results::open((root_ / "rc.raw").string());
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->partial) << *opened->partial;
}

TEST_F(PipelineTest, AHugeNameOrDirectiveIsCutInEveryMessage) {
    // A megabyte name of a directive, a measurement or a model: each
    // message quoting it keeps its start, as a quoted line does.
    const std::string huge(1'000'000, 'z');
    const std::string rc = "* t\nV1 1 0 1\nR1 1 0 1k\n";
    for (const std::string& netlist : {rc + ".foo" + huge + "\n.op\n.end\n",
                                       rc + ".tran 1m\n.meas tran " + huge + " find V(1) at 2\n.end\n",
                                       rc + "D1 1 0 " + huge + "\n.op\n.end\n"}) {
        auto out = run(write("big.cir", netlist));
        ASSERT_FALSE(out.summary.diagnostics.empty());
        for (const auto& d : out.summary.diagnostics) {
            EXPECT_LE(d.message.size(), diag::kMaxMessage + 4) << d.message.substr(0, 100);
            EXPECT_LE(d.render().size(), 4 * diag::kMaxMessage) << d.message.substr(0, 100);
        }
    }
}

TEST_F(PipelineTest, ARunStoppedOnceItsStepsAreDoneKeepsThem) {
    // Stopped once its last step is done, the run's results are complete:
    // they replace the earlier ones, and the run says it was stopped.
    auto p = write("op.cir", "* t\nV1 1 0 {x}\nR1 1 0 1k\n.step param x 1 200 1\n.op\n.end\n");
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    const auto before = output_set(root_);
    RunControl control;
    control.cancel = std::make_shared<std::atomic<bool>>(false);
    control.progress = std::make_shared<std::function<void(double, double)>>(
        [flag = control.cancel](double fraction, double) {
            if (fraction >= 1) flag->store(true);
        });
    auto out = pipeline::run(p, std::nullopt, cfg_, lib_, RunOptions{}, control);
    EXPECT_EQ(out.summary.status, RunStatus::Cancelled);
    EXPECT_EQ(out.summary.error.value_or(""), "stopped");
    EXPECT_TRUE(out.summary.files.raw);
    EXPECT_TRUE(out.summary.files.log);
    EXPECT_EQ(out.summary.steps, 200u);
    EXPECT_TRUE(std::any_of(out.summary.diagnostics.begin(), out.summary.diagnostics.end(), [](const auto& d) {
        return d.code == "stopped" && d.message.find("its results are complete and kept") != std::string::npos;
    }));
    EXPECT_FALSE(output_set(root_) == before);
    auto opened = results::Results::open((root_ / "op.raw").string());
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->partial) << *opened->partial;
}

TEST_F(PipelineTest, ARunsEndStateLivesInItsDataSet) {
    // Each way a run ends, read back from the record beside its data set,
    // whatever the .log beside them says afterwards.
    auto p = write("rc.cir", kRc);
    const fs::path raw = root_ / "rc.raw", osw = root_ / "rc.osw";
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    auto st = data_set_state(raw);
    EXPECT_EQ(st.end, RunEnd::Complete);
    EXPECT_FALSE(st.writing);
    EXPECT_TRUE(st.paired);
    ASSERT_TRUE(st.data);
    EXPECT_EQ(st.data->design_hash, ostrel::fs::content_hash(std::string(kRc)));
    EXPECT_EQ(data_set_state(osw).end, RunEnd::Complete);
    // It says how long the run took, as the log does.
    ASSERT_TRUE(st.data->elapsed);
    char took[64];
    std::snprintf(took, sizeof took, "Total elapsed time: %.3f seconds.", *st.data->elapsed);
    EXPECT_NE(slurp(root_ / "rc.log").find(took), std::string::npos) << took;
    // A record of an older program, without it, reads as before.
    RunFile older{st.data, std::nullopt};
    older.data->elapsed.reset();
    ASSERT_FALSE(write_run_file(root_ / "rc", older));
    EXPECT_EQ(slurp(root_ / "rc.run").find("elapsed"), std::string::npos);
    st = data_set_state(raw);
    EXPECT_EQ(st.end, RunEnd::Complete);
    ASSERT_TRUE(st.data);
    EXPECT_FALSE(st.data->elapsed);

    // Stopped halfway: partial, and its operating point, solved, not written.
    RunControl control;
    control.cancel = std::make_shared<std::atomic<bool>>(false);
    control.progress = std::make_shared<std::function<void(double, double)>>(
        [cancel = control.cancel](double, double x) {
            if (x >= 0.004) cancel->store(true);
        });
    RunOptions one_thread;
    auto stopped = pipeline::run(p, std::nullopt, cfg_, lib_, one_thread, control);
    ASSERT_EQ(stopped.summary.status, RunStatus::Cancelled);
    st = data_set_state(raw);
    EXPECT_EQ(st.end, RunEnd::Stopped);
    ASSERT_TRUE(st.note);
    EXPECT_EQ(st.note->rfind("partial: the run was stopped by the user at 0.004", 0), 0u) << *st.note;
    const auto stopped_took = st.data->elapsed;
    EXPECT_TRUE(stopped_took);

    // A later run that fails rewrites the .log only: the data stay partial.
    write("rc.cir", "* rc\nV1 in 0 1\nR1 in out 1k\nQ1 a b c nomodel\n.tran 10m\n.end\n");
    EXPECT_NE(run(p).summary.status, RunStatus::Ok);
    EXPECT_EQ(slurp(root_ / "rc.log").find("Simulation stopped"), std::string::npos);
    st = data_set_state(raw);
    EXPECT_EQ(st.end, RunEnd::Stopped);
    EXPECT_TRUE(st.log_of_last_run);
    ASSERT_TRUE(st.last_run);
    EXPECT_EQ(st.last_run->end, RunEnd::Failed);
    // The time is of the run whose data are in place.
    EXPECT_EQ(st.data->elapsed, stopped_took);
    EXPECT_TRUE(st.last_run->elapsed);
    for (const fs::path& f : {raw, osw}) {
        auto opened = results::Results::open(f.string());
        ASSERT_TRUE(opened);
        ASSERT_TRUE(opened->partial) << f;
        EXPECT_EQ(opened->partial->rfind("partial: the run was stopped by the user at 0.004", 0), 0u)
            << *opened->partial;
    }

    // Files another program put in place are not read by the record.
    write("rc.cir", kRc);
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    std::ofstream(root_ / "rc.log", std::ios::app) << "\nSimulation stopped by the user at 1.\n";
    auto opened = results::Results::open(raw.string());
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->partial);
    ASSERT_FALSE(opened->warnings.empty());
    EXPECT_NE(opened->warnings.back().find("are not of the same run"), std::string::npos) << opened->warnings.back();
}

TEST_F(PipelineTest, ARunRecordThatCannotBeReadIsSaidWithTheResults) {
    auto p = write("rc.cir", kRc);
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    const fs::path record = root_ / "rc.run";
    const struct {
        std::string bytes, why;
    } cases[] = {
        {std::string(65 * 1024, ' ') + "{}", "is larger than 64 KB"},
        {"{\"format\": \"ostrel-run\",", "is not a JSON object"},
        {"{\"format\": \"another\"}", "is not a record of this program's runs"},
    };
    for (const auto& c : cases) {
        write("rc.run", c.bytes);
        auto opened = results::Results::open((root_ / "rc.raw").string());
        ASSERT_TRUE(opened);
        const std::string said = "the run record " + record.string() + " " + c.why;
        EXPECT_TRUE(std::any_of(opened->warnings.begin(), opened->warnings.end(),
                                [&](const std::string& w) { return w.starts_with(said); }))
            << c.why << ": " << ::testing::PrintToString(opened->warnings);
        EXPECT_EQ(opened->state.end, RunEnd::Unknown);
    }
}

TEST_F(PipelineTest, AResultsFileIsToldByItsExtensionInAnyCase) {
    // Names in other cases (as a folder that ignores case shows them) of
    // the files one run's record names.
    auto p = write("rc.cir", kRc);
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    for (const auto& [file, other] : {std::pair{"rc.raw", "rc.RAW"}, {"rc.osw", "rc.Osw"}, {"rc.op.raw", "rc.OP.RAW"}}) {
        ASSERT_TRUE(fs::exists(root_ / file)) << file;
        fs::create_hard_link(root_ / file, root_ / other);
        EXPECT_EQ(data_set_state(root_ / other).end, RunEnd::Complete) << other;
    }
}

TEST_F(PipelineTest, AReaderBetweenTwoRenamesOfASetSeesTheyAreNotOneRunsYet) {
    // A run has renamed its new .raw into place, not yet its .log and its
    // record: the .raw is no file the record names, and the lock is held.
    auto p = write("rc.cir", kRc);
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    const fs::path raw = root_ / "rc.raw";
    const std::string newer = slurp(raw);
    auto lock = ostrel::fs::FileLock::acquire((root_ / "rc.lock").string(), ostrel::fs::FileLock::Wait::No);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(ostrel::fs::write_file_atomic(raw.string(), newer));
    auto st = data_set_state(raw, false);
    EXPECT_TRUE(st.writing);
    EXPECT_FALSE(st.paired);
    EXPECT_EQ(st.end, RunEnd::BeingWritten);
    // Its record published, the set is one run's again.
    RunFile record;
    record.data = st.data;
    record.data->files["raw"] = *ostrel::fs::file_stamp(raw.string());
    ASSERT_FALSE(write_run_file(root_ / "rc", record));
    st = data_set_state(raw, false);
    EXPECT_TRUE(st.paired);
    EXPECT_EQ(st.end, RunEnd::Complete);
}

TEST_F(PipelineTest, AStoreStillBeingWrittenIsSaidToBe) {
    // The lock tells a live writer from one that was killed.
    auto p = write("rc.cir", kRc);
    ASSERT_EQ(run(p).summary.status, RunStatus::Ok);
    const fs::path osw = root_ / "rc.osw";
    auto lock = ostrel::fs::FileLock::acquire((root_ / "rc.lock").string(), ostrel::fs::FileLock::Wait::No);
    ASSERT_TRUE(lock);
    const std::vector<ostrel_wave::Variable> vars{{"time", ostrel_wave::VarKind::Time}, {"V(a)", ostrel_wave::VarKind::Voltage}};
    auto writer = ostrel_wave::StoreWriter::create(osw.string(), "live", ostrel_wave::AnalysisKind::Transient, vars,
                                                   false, {});
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->begin_run({}));
    for (double t : {0.0, 0.5, 0.716782}) {
        const double point[] = {t, 1.0};
        ASSERT_TRUE(writer->push(point));
    }
    ASSERT_TRUE(writer->flush());
    ASSERT_TRUE(writer->publish());
    auto opened = results::Results::open(osw.string());
    ASSERT_TRUE(opened && opened->partial);
    EXPECT_EQ(*opened->partial, "being written: a run is writing these results now (x 0.716782 so far)");
    EXPECT_EQ(opened->state.end, RunEnd::BeingWritten);
    lock = ostrel::fs::FileLock();
    opened = results::Results::open(osw.string());
    ASSERT_TRUE(opened && opened->partial);
    EXPECT_EQ(*opened->partial, "incomplete: the run was stopped at 0.716782");
}
