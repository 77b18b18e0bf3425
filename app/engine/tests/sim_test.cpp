/*
 * Runs simulations through the sim_run command and watches them through the sim functions:
 * progress, pause, stop, listener and summaries. Real runs use two small RC netlists, a short one
 * and one long enough to be caught running, while other tests put their own runner in place to
 * control timing or look at the arguments it gets. The job table, the runner, the listener and the
 * current folder belong to the whole process, so the fixture stops jobs and puts things back after
 * each test. A run that must be watched goes on another thread through start, and is stopped
 * before its future is read.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/sim.hpp"
#include "ostrel_testing/wait.hpp"

using namespace ostrel_app_engine;
using app_engine_test::read_bytes;
using app_engine_test::TempDir;
using app_engine_test::write_file;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The step is held to 1 us over 5 ms, so the run gives some thousands of points, far above the 100
// a test asks for.
constexpr std::string_view kRc =
    "* rc\nV1 in 0 PULSE(0 1 0 1n 1n 1m 2m)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 5m 0 1u\n.end\n";
// Long enough to be caught running; every test stops it.
constexpr std::string_view kSlow =
    "* slow rc\nV1 in 0 SIN(0 1 1k)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 100 0 1u\n.end\n";

// Runs in the test's own folder so relative names resolve there.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old folder is read before the change, since the current folder is one setting for
        // the whole process and TearDown has to bring it back.
        old_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        // Jobs are stopped first, while the folder they write to is still there. The current
        // folder is moved back before dir_ is destroyed, which happens after TearDown together
        // with the fixture.
        sim::stop(std::nullopt);
        sim::set_runner(nullptr);
        fs::current_path(old_);
    }
    std::future<Result<Json>> start(Json args) {
        // The arguments are captured by value because the call outlives this function. A future
        // from std::async blocks in its destructor until the call returns, so a test has to stop a
        // long run before its future goes out of scope.
        return std::async(std::launch::async, [args] { return call("sim_run", args); });
    }
    // Waits until the design's job reports progress.
    sim::ProgressInfo wait_running(const std::string& path) {
        // The lambda writes to p, so the caller gets the very snapshot that met the condition, not
        // a later one in which the job may have moved on.
        sim::ProgressInfo p;
        if (ostrel_testing::wait_until([&] {
                p = sim::progress(path);
                return p.running && p.fraction > 0;
            }))
            return p;
        // A failure that does not return is used here, because the fatal assertions of GoogleTest
        // need a function returning void.
        ADD_FAILURE() << path << " never reported progress";
        return {};
    }
    TempDir dir_;
    fs::path old_;
};

}  // namespace

TEST(SimKey, LexicalAbsolutePath) {
    // The key is made from the text alone: a relative path is joined to the current folder, and
    // "." parts and doubled slashes go. ".." stays, as removing it could name another file when
    // the folder before it is a link. A slash at the end stays too, and an empty path stays empty.
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string in, key;
    } cases[] = {
        {"", ""},
        {"a.asc", cwd + "/a.asc"},
        {"./a.asc", cwd + "/a.asc"},
        {"/x//y/./a.asc", "/x/y/a.asc"},
        {"/x/../a.asc", "/x/../a.asc"},
        {"/x/y/", "/x/y/"},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::key(c.in), c.key) << c.in;
}

TEST_F(SimTest, RunsAnRcTransient) {
    write_file(dir_ / "rc.cir", kRc);
    EXPECT_FALSE(sim::last_summary("rc.cir").has_value());
    auto r = call("sim_run", Json{{"path", "rc.cir"}});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)["ok"], true);
    EXPECT_EQ((*r)["status"], "ok");
    EXPECT_EQ((*r)["rawPath"], (dir_ / "rc.raw").string());
    EXPECT_EQ((*r)["logPath"], (dir_ / "rc.log").string());
    // The netlist path comes back as it was given, while the results and log paths are absolute.
    EXPECT_EQ((*r)["netlistPath"], "rc.cir");
    EXPECT_GT((*r)["points"].get<std::uint64_t>(), 100u);
    // The run was asked for by a relative name and is looked up by its absolute path; both lead to
    // the same key.
    auto s = sim::last_summary(dir_ / "rc.cir");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->status, ostrel_session::RunStatus::Ok);

    // The results store beside the design is there for live reading.
    auto live = call("sim_live", Json{{"path", "rc.cir"}, {"have", Json::array({5})}});
    ASSERT_TRUE(live) << live.error().message();
    EXPECT_EQ((*live)["runs"][0]["start"], 5);

    auto idle = call("sim_progress", Json{{"path", "rc.cir"}});
    ASSERT_TRUE(idle);
    EXPECT_EQ((*idle)["running"], false);
    EXPECT_EQ((*idle)["jobs"], 0);
}

TEST_F(SimTest, TellsTheListenerARunsProgressWithItsId) {
    write_file(dir_ / "rc.cir", kRc);
    // The listener can be called on another thread than the one that reads seen, so both sides
    // take the lock.
    std::mutex mu;
    std::vector<Json> seen;
    sim::set_progress_listener([&](const Json& p) {
        std::lock_guard lock(mu);
        seen.push_back(p);
    });
    auto r = call("sim_run", Json{{"path", "rc.cir"}});
    // The listener holds references to mu and seen, so it is taken away before they go out of
    // scope, even when the run has failed.
    sim::set_progress_listener(nullptr);
    ASSERT_TRUE(r) << r.error().message();
    std::lock_guard lock(mu);
    ASSERT_FALSE(seen.empty());
    for (const Json& p : seen) {
        EXPECT_EQ(p["runId"], (*r)["runId"]);
        EXPECT_EQ(p["running"], true);
        EXPECT_GE(p["fraction"].get<double>(), 0.0);
        EXPECT_LE(p["fraction"].get<double>(), 1.0);
        EXPECT_TRUE(p.contains("elapsedMs"));
    }
}

// A run that reports progress until it is stopped.
ostrel_session::RunOutput until_stopped(const ostrel_session::RunControl& control) {
    // Cancel is looked at between reports, so a stop is seen within about a millisecond of sleep.
    // Nothing is simulated and the path is not opened, which is why the tests using this can name
    // an x.cir that does not exist.
    while (!control.cancel->load()) {
        (*control.progress)(0.5, 1.0);
        std::this_thread::sleep_for(1ms);
    }
    ostrel_session::RunOutput out;
    out.summary.status = ostrel_session::RunStatus::Cancelled;
    return out;
}

TEST_F(SimTest, ClearingTheListenerWaitsForItsCallsInFlight) {
    sim::set_runner([](const fs::path&, const auto&, const auto&, auto&, const auto&,
                       const ostrel_session::RunControl& control) { return until_stopped(control); });
    std::promise<void> entered;
    std::atomic<int> calls{0};
    std::atomic<bool> left{false};
    sim::set_progress_listener([&](const Json&) {
        // The promise may be set once only, and a second set_value would throw, so the first call
        // alone enters this branch. left is set after the sleep, as the last step: finding it true
        // after the listener was cleared shows that clearing waited for this call to end.
        if (calls++ == 0) {
            entered.set_value();
            std::this_thread::sleep_for(300ms);
            left = true;
        }
    });
    auto run = start(Json{{"path", "x.cir"}});
    // Waiting for the first call to be entered makes sure that the clearing below meets a call in
    // flight, not a listener that has yet to be told anything.
    ASSERT_EQ(entered.get_future().wait_for(120s), std::future_status::ready);
    // Cleared from another thread while the listener is still being told.
    sim::set_progress_listener(nullptr);
    EXPECT_TRUE(left);
    // The count is taken after clearing. The run is still reporting, so three event periods
    // without a new call show that the listener is really gone.
    const int told = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * sim::PROGRESS_EVENT_MS));
    EXPECT_EQ(calls, told);
    // The run would go on for ever without this stop, and run.get() would not return. A cancelled
    // run is still a successful call.
    EXPECT_TRUE(sim::stop(std::nullopt));
    ASSERT_TRUE(run.get());
}

TEST_F(SimTest, AListenerMayClearItself) {
    sim::set_runner([](const fs::path&, const auto&, const auto&, auto&, const auto&,
                       const ostrel_session::RunControl& control) { return until_stopped(control); });
    std::atomic<int> calls{0};
    sim::set_progress_listener([&](const Json&) {
        ++calls;
        // Clearing waits for calls in flight, and this call is one of them. It must not wait for
        // itself, or the thread would hang here.
        sim::set_progress_listener(nullptr);
    });
    auto run = start(Json{{"path", "x.cir"}});
    ostrel_testing::wait_until([&] { return calls != 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * sim::PROGRESS_EVENT_MS));
    // The run goes on reporting for three more periods, so a count of one shows that the clearing
    // took effect from inside the call.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sim::stop(std::nullopt));
    ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(run.get());
}

TEST_F(SimTest, JobWhileRunning) {
    write_file(dir_ / "slow.cir", kSlow);
    // The link has another name for the same file. It is used below to show that jobs are told
    // apart by path text and not by the file reached.
    fs::create_symlink(dir_ / "slow.cir", dir_ / "link.cir");
    const std::string abs = (dir_ / "slow.cir").string();
    auto run = start(Json{{"path", abs}});
    auto p = wait_running(abs);
    EXPECT_EQ(p.path, abs);
    EXPECT_GT(p.fraction, 0.0);
    EXPECT_LE(p.fraction, 1.0);
    EXPECT_EQ(p.jobs, 1u);

    // These spellings share one key with the absolute path of the running job, so a second run is
    // refused. The message repeats the spelling the caller used.
    for (std::string rel : {"slow.cir", "./slow.cir", ".//slow.cir"}) {
        auto again = call("sim_run", Json{{"path", rel}});
        ASSERT_FALSE(again) << rel;
        EXPECT_EQ(again.error().message(), rel + " is already simulating");
    }

    // Another design is idle while one runs.
    auto other = sim::progress(std::string("other.cir"));
    EXPECT_FALSE(other.running);
    // The jobs count covers the whole table, so it is 1 even in the answer for a design that is
    // idle.
    EXPECT_EQ(other.jobs, 1u);

    // A link to the running file is a design of its own.
    auto linked = start(Json{{"path", "link.cir"}});
    wait_running("link.cir");
    EXPECT_EQ(sim::jobs().size(), 2u);
    for (const auto& j : sim::jobs()) EXPECT_EQ(j.jobs, 2u);
    // With no path, progress answers for the link, the later started of the two jobs. The path it
    // gives is the key and not the name passed in.
    EXPECT_EQ(sim::progress(std::nullopt).path, sim::key("link.cir"));
    EXPECT_TRUE(sim::stop_path("link.cir"));
    auto lr = linked.get();
    ASSERT_TRUE(lr) << lr.error().message();
    EXPECT_EQ((*lr)["status"], "cancelled");

    // A pause is left out of the job's time, not out of the run's.
    auto paused = call("sim_pause", Json{{"path", "slow.cir"}, {"paused", true}});
    ASSERT_TRUE(paused);
    EXPECT_EQ(*paused, true);
    // Pausing a job that is already paused is no error.
    ASSERT_TRUE(call("sim_pause", Json{{"path", "slow.cir"}, {"paused", true}}));
    // The run waits once it has seen the pause: its progress stands still
    // from one look to the next, a while apart.
    sim::ProgressInfo before, during;
    // A look is two readings 300 ms apart. The loop ends at the first pair with equal fractions
    // and gives up after 100 looks, about 30 seconds; before and during keep the last pair for the
    // checks below.
    for (int look = 0; look < 100; ++look) {
        before = sim::progress(std::string("slow.cir"));
        std::this_thread::sleep_for(300ms);
        during = sim::progress(std::string("slow.cir"));
        if (during.fraction == before.fraction) break;
    }
    EXPECT_TRUE(before.paused);
    // The readings are at least 300 ms apart, so a difference within 20 ms means that the job's
    // clock stands still during a pause.
    EXPECT_NEAR(during.elapsedMs, before.elapsedMs, 20.0);
    EXPECT_EQ(during.fraction, before.fraction);
    // No path is needed here: slow.cir is the one job left, since the linked run has been stopped
    // and collected.
    auto resumed = call("sim_pause", Json{{"paused", false}});
    ASSERT_TRUE(resumed);
    EXPECT_EQ(*resumed, true);
    auto after = sim::progress(std::string("slow.cir"));
    EXPECT_FALSE(after.paused);

    auto stopped = call("sim_stop", Json{{"path", abs}});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, true);
    auto r = run.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)["status"], "cancelled");
    EXPECT_EQ((*r)["ok"], false);
    // The run's wall time holds the 300 ms or more of pause the job left out.
    EXPECT_GE((*r)["elapsedMs"].get<double>(), after.elapsedMs + 280.0);

    auto idle = call("sim_progress", nullptr);
    ASSERT_TRUE(idle);
    EXPECT_EQ((*idle)["running"], false);
    EXPECT_EQ((*idle)["jobs"], 0);
    // One spelling on the wire: camel case.
    EXPECT_TRUE(idle->contains("elapsedMs"));
    EXPECT_FALSE(idle->contains("elapsed_ms"));
    // Stopping when nothing runs is answered with false and is not an error.
    EXPECT_FALSE(call("sim_stop", nullptr).value());
}

TEST_F(SimTest, FailureBeforeOutputKeepsItsSummary) {
    // A netlist that cannot be read does not make the call fail. The reply carries ok false and
    // null for the files that were not written, and the summary is kept for later questions.
    auto r = call("sim_run", Json{{"path", "missing.cir"}});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)["ok"], false);
    EXPECT_TRUE((*r)["rawPath"].is_null());
    EXPECT_TRUE((*r)["opRawPath"].is_null());
    EXPECT_TRUE((*r)["logPath"].is_null());
    EXPECT_EQ((*r)["netlistPath"], "missing.cir");
    auto s = sim::last_summary("missing.cir");
    ASSERT_TRUE(s.has_value());
    EXPECT_NE(s->status, ostrel_session::RunStatus::Ok);
}

TEST_F(SimTest, AFailingRunLeavesTheJobTable) {
    // An exception from the runner becomes an error of the call. The job must still leave the
    // table, or its path would be refused from then on, and no summary is recorded as there was no
    // output.
    sim::set_runner([](auto&&...) -> ostrel_session::RunOutput { throw std::runtime_error("boom"); });
    auto r = call("sim_run", Json{{"path", "x.cir"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "internal error: boom");
    EXPECT_EQ(sim::progress(std::nullopt).jobs, 0u);
    EXPECT_FALSE(sim::last_summary("x.cir").has_value());

    // Nothing stays "already simulating", and every lock is usable.
    sim::set_runner([](auto&&...) { return ostrel_session::RunOutput{}; });
    auto again = call("sim_run", Json{{"path", "x.cir"}});
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_TRUE(sim::last_summary("x.cir").has_value());
    EXPECT_TRUE(call("library_refresh", nullptr));
}

TEST_F(SimTest, RunOptionsFromArguments) {
    ostrel_session::RunOptions seen;
    std::optional<std::string> text;
    // The runner copies what it is handed into locals of the test. They can be captured by
    // reference because call returns after the run is over.
    sim::set_runner([&](const fs::path&, const std::optional<std::string>& t, const auto&, auto&,
                        const ostrel_session::RunOptions& o, const auto&) {
        seen = o;
        text = t;
        return ostrel_session::RunOutput{};
    });
    // A blank outDir counts as not given, while the analysis text keeps its spaces. The null
    // saveDefaults is accepted. write, store and timeout are not named here, so the checks on them
    // show their defaults.
    auto r = call("sim_run", Json{{"path", "x.cir"},
                                  {"text", "* t\n"},
                                  {"analysis", " .ac "},
                                  {"outDir", "   "},
                                  {"defaultLines", Json::array({".save V(a)"})},
                                  {"saveDefaults", nullptr},
                                  {"ascii", true}});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(seen.out_dir.has_value());
    EXPECT_EQ(seen.analysis, " .ac ");
    EXPECT_TRUE(seen.ascii);
    EXPECT_TRUE(seen.write);
    EXPECT_TRUE(seen.store);
    EXPECT_FALSE(seen.timeout.has_value());
    EXPECT_EQ(seen.default_lines, std::vector<std::string>{".save V(a)"});
    EXPECT_EQ(text, "* t\n");
}

TEST_F(SimTest, RunsTheSheetItIsGivenAsItIs) {
    std::optional<std::string> text;
    std::shared_ptr<const ostrel_schematic::Schematic> sheet_run;
    sim::set_runner([&](const fs::path&, const std::optional<std::string>& t, const auto&, auto&,
                        const ostrel_session::RunOptions& o, const auto&) {
        text = t;
        sheet_run = o.sheet;
        return ostrel_session::RunOutput{};
    });
    auto sheet = call("schematic_parse", Json{{"text", "Version 4\nSHEET 1 880 680\nWIRE 0 0 16 0\nTEXT 0 32 Left 2 !.op\n"}});
    ASSERT_TRUE(sheet) << sheet.error().message();
    // A null text counts as no text, which leaves the sheet as the thing to run.
    auto r = call("sim_run", Json{{"path", "x.asc"}, {"text", nullptr}, {"schematic", *sheet}});
    ASSERT_TRUE(r) << r.error().message();
    // The sheet goes to the run as the record it was read into, never as text.
    EXPECT_FALSE(text.has_value());
    ASSERT_TRUE(sheet_run);
    EXPECT_NE(sheet_run->to_text().find("WIRE 0 0 16 0"), std::string::npos);
    // Text, when given, is what runs.
    auto again = call("sim_run", Json{{"path", "x.asc"}, {"text", "* t\n"}, {"schematic", *sheet}});
    ASSERT_TRUE(again);
    EXPECT_EQ(text, "* t\n");
    // The runner assigns sheet_run on both runs, so a null here comes from the second run and is
    // not left from before.
    EXPECT_FALSE(sheet_run);
    // Each run has its own id, and its summary is found by it.
    ASSERT_TRUE((*r)["runId"].is_number_unsigned());
    EXPECT_NE((*r)["runId"], (*again)["runId"]);
    EXPECT_TRUE(sim::run_summary((*again)["runId"].get<std::uint64_t>()).has_value());
    EXPECT_FALSE(sim::run_summary(0).has_value());
    // A schematic that is not a sheet record makes the call fail before it can give a reply.
    EXPECT_FALSE(call("sim_run", Json{{"path", "x.asc"}, {"schematic", 3}}));
}

// A sheet run from the record the window sends and one run from the sheet's
// text write the same netlist, the same results and the same measurements.
TEST_F(SimTest, ASheetRunsAlikeAsRecordAndAsText) {
    const std::string example = read_bytes(fs::path(OSTREL_EXAMPLES) / "rc_filter.asc");
    ASSERT_FALSE(example.empty());
    auto sheet = call("schematic_parse", Json{{"text", example}});
    ASSERT_TRUE(sheet) << sheet.error().message();
    auto text = call("schematic_text", Json{{"schematic", *sheet}});
    ASSERT_TRUE(text) << text.error().message();
    struct Outputs {
        Json reply;
        std::string netlist, raw;
    };
    // One after the other in one folder, so that the netlists name one path.
    auto run = [&](Json extra) {
        const fs::path asc = dir_ / "rc_filter.asc";
        // What is on disk is not what runs: both runs take the sheet they are given.
        write_file(asc, "Version 4\nSHEET 1 880 680\n");
        Json args = {{"path", asc.string()}, {"ascii", true}};
        args.update(extra);
        auto r = call("sim_run", args);
        EXPECT_TRUE(r) << r.error().message();
        // The files are read at once, since the next run writes to the same names. A failed call
        // gives a null reply, so that the comparisons below can still be made.
        Outputs o{r ? *r : Json(), read_bytes(dir_ / "rc_filter.net"), read_bytes(dir_ / "rc_filter.raw")};
        // The date a results file is written is the one word that may differ.
        if (auto at = o.raw.find("Date:"); at != std::string::npos) o.raw.erase(at, o.raw.find('\n', at) - at);
        return o;
    };
    Outputs as_record = run({{"schematic", *sheet}});
    Outputs as_text = run({{"text", *text}});
    EXPECT_EQ(as_record.reply["status"], "ok");
    EXPECT_FALSE(as_record.netlist.empty());
    EXPECT_EQ(as_record.netlist, as_text.netlist);
    EXPECT_GT(as_record.raw.size(), 1000u);
    EXPECT_EQ(as_record.raw, as_text.raw);
    EXPECT_EQ(as_record.reply["measurements"], as_text.reply["measurements"]);
    EXPECT_EQ(as_record.reply["diagnostics"], as_text.reply["diagnostics"]);
}

TEST_F(SimTest, SessionConfigTakesTheLibraryOnlyFromTheRequest) {
    fs::create_directories(dir_ / "cmponly/cmp");
    fs::create_directories(dir_ / "empty");
    LibArgs a;
    // Spaces around the folder are trimmed. A folder holding just cmp is accepted as a library,
    // while an empty folder or a blank text gives none.
    a.libRoot = " " + (dir_ / "cmponly").string() + " ";
    EXPECT_EQ(sim::session_config(a).ltspice_lib, dir_ / "cmponly");
    a.libRoot = (dir_ / "empty").string();
    EXPECT_FALSE(sim::session_config(a).ltspice_lib.has_value());
    a.libRoot = "  ";
    EXPECT_FALSE(sim::session_config(a).ltspice_lib.has_value());
    // Arguments that are no object give a plain configuration instead of an error.
    EXPECT_EQ(sim::config_for(Json("junk")).sym_paths.size(), 0u);
    EXPECT_EQ(sim::config_for(Json{{"searchPaths", Json::array({"/a", "/b"})}}).sym_paths.size(), 2u);
}

TEST_F(SimTest, ListingAndMeasurements) {
    write_file(dir_ / "rc.cir", kRc);
    auto l = call("sim_listing", Json{{"path", "rc.cir"}});
    ASSERT_TRUE(l) << l.error().message();
    EXPECT_NE((*l)["text"].get<std::string>().find("R1"), std::string::npos);
    EXPECT_TRUE((*l)["diagnostics"].is_array());

    auto missing = call("sim_listing", Json{{"path", "nope.cir"}});
    ASSERT_FALSE(missing);
    // rfind with position 0 looks at the start alone, so this asks whether the message begins with
    // the path as given.
    EXPECT_EQ(missing.error().message().rfind("nope.cir: ", 0), 0u) << missing.error().message();

    ASSERT_TRUE(call("sim_run", Json{{"path", "rc.cir"}}));
    auto m = call("meas_run", Json{{"raw", "rc.raw"}, {"script", ".meas tran vmax MAX V(out)\n"}});
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_EQ((*m)["measurements"].size(), 1u);
    EXPECT_EQ((*m)["measurements"][0]["name"], "vmax");
    EXPECT_NE((*m)["log"].get<std::string>().find("vmax"), std::string::npos);
    EXPECT_FALSE(m->contains("partial"));
    // A file cut short is measured as far as it goes, and says so.
    std::string bytes = app_engine_test::read_bytes(dir_ / "rc.raw");
    // Taking 100 bytes off the end leaves the header whole and the data short, so the file can be
    // opened but holds fewer points than it declares.
    write_file(dir_ / "cut.raw", bytes.substr(0, bytes.size() - 100));
    auto cut = call("meas_run", Json{{"raw", "cut.raw"}, {"script", ".meas tran vmax MAX V(out)\n"}});
    ASSERT_TRUE(cut) << cut.error().message();
    EXPECT_EQ((*cut)["partial"], true);
    EXPECT_EQ((*cut)["partial_note"].get<std::string>().rfind("truncated: data has ", 0), 0u) << cut->dump();
    ASSERT_EQ((*cut)["warnings"].size(), 1u);
    EXPECT_EQ((*cut)["measurements"].size(), 1u);

    auto bad = call("meas_run", Json{{"raw", "none.raw"}, {"script", ""}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message().rfind("none.raw: ", 0), 0u) << bad.error().message();
}

TEST_F(SimTest, TellsHowTheResultsInPlaceEnded) {
    // The run's time, as its log gives it in seconds, stands as "took".
    const auto logged = [this]() -> Json {
        // The label is 20 characters long with its last space, so the number starts at at + 20.
        // Seconds become milliseconds, as in elapsedMs.
        const std::string log = app_engine_test::read_bytes(dir_ / "rc.log");
        const auto at = log.find("Total elapsed time: ");
        return at == std::string::npos ? Json() : Json(std::stod(log.substr(at + 20)) * 1000.0);
    };
    auto state = [](const char* raw, const Json& took = Json()) {
        auto s = call("results_state", Json{{"path", raw}});
        EXPECT_TRUE(s) << s.error().message();
        if (!s) return Json();
        // Run times differ from one run to the next. A time that agrees with the log to a
        // millionth of a millisecond is replaced by a fixed word, so the whole answer can be
        // compared at once; any other time stays a number and fails the comparison.
        if (took.is_number() && (*s)["elapsedMs"].is_number() &&
            std::abs((*s)["elapsedMs"].get<double>() - took.get<double>()) < 1e-6)
            (*s)["elapsedMs"] = "took";
        return *s;
    };
    EXPECT_EQ(state("rc.raw"), (Json{{"end", "unknown"}, {"stoppedAt", nullptr}, {"lastRun", nullptr}, {"writing", false}, {"elapsedMs", nullptr}}));
    write_file(dir_ / "rc.cir", kRc);
    ASSERT_TRUE(call("sim_run", Json{{"path", "rc.cir"}}));
    // The time is read once, after the good run. The failed run below must still answer with this
    // time, as it belongs to the results in place.
    const Json took = logged();
    EXPECT_EQ(state("rc.raw", took), (Json{{"end", "complete"}, {"stoppedAt", nullptr}, {"lastRun", nullptr}, {"writing", false}, {"elapsedMs", "took"}}));
    // A run of a netlist with errors leaves the earlier results in place and says it failed.
    write_file(dir_ / "rc.cir", "* rc\nR1 in\n.tran 1m\n.end\n");
    ASSERT_TRUE(call("sim_run", Json{{"path", "rc.cir"}}));
    EXPECT_EQ(state("rc.raw", took), (Json{{"end", "complete"}, {"stoppedAt", nullptr}, {"lastRun", "failed"}, {"writing", false}, {"elapsedMs", "took"}}));
    // Results no record names (another program's) have no time.
    fs::copy_file(dir_ / "rc.raw", dir_ / "other.raw");
    EXPECT_EQ(state("other.raw"), (Json{{"end", "unknown"}, {"stoppedAt", nullptr}, {"lastRun", nullptr}, {"writing", false}, {"elapsedMs", nullptr}}));
    // A run stopped by the user keeps what it computed, up to where it stopped.
    write_file(dir_ / "rc.cir", kSlow);
    auto run = start(Json{{"path", "rc.cir"}});
    wait_running("rc.cir");
    EXPECT_TRUE(sim::stop_path("rc.cir"));
    ASSERT_TRUE(run.get());
    const Json stopped = state("rc.raw");
    EXPECT_EQ(stopped["end"], "stopped") << stopped.dump();
    EXPECT_GT(stopped["stoppedAt"].get<double>(), 0.0) << stopped.dump();
    EXPECT_TRUE(stopped["elapsedMs"].is_number()) << stopped.dump();
    // The stopped run wrote results of its own, so the earlier "failed" no longer applies to what
    // is in place.
    EXPECT_EQ(stopped["lastRun"], nullptr);
}
