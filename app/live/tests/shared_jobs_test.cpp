// The desktop program's one job keeper: the window's runs (the engine's
// "sim_run") and the agent bridge's are jobs of the same keeper, so a run
// started through one is listed and stopped through the other.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/sim.hpp"
#include "ostrel_live/live.hpp"
#include "ostrel_testing/temp_dir.hpp"
#include "ostrel_testing/wait.hpp"

namespace {

namespace fs = std::filesystem;
namespace sess = ostrel_session;
namespace sim = ostrel_app_engine::sim;
using namespace std::chrono_literals;
using ostrel_mcp::Json;
using ostrel_mcp::live::LiveBackend;
using ostrel_mcp::live::LiveProgress;

// The window as the shell makes it: runs, progress, summaries and stops go
// to the desktop's engine commands.
class DesktopWindow final : public ostrel_mcp::live::Frontend {
public:
    // Guards snapshot: show() replaces it on the test's thread, while request() may read it from
    // the thread that carries the agent's run.
    std::mutex mu;
    Json snapshot;

    ostrel::Expected<Json, std::string> request(std::string_view method, Json params,
                                                std::chrono::milliseconds) override {
        if (method == "snapshot") {
            std::lock_guard lock(mu);
            return snapshot;
        }
        // Only "snapshot" and "run" are answered; any other method gets an error.
        if (method != "run") return ostrel::unexpected(std::string("the Velmora window did not answer"));
        std::string path;
        {
            // The lock covers the lookup alone. The call below returns only when the run ends, so
            // holding mu across it would block show() and every snapshot request until then.
            std::lock_guard lock(mu);
            for (const Json& d : snapshot["docs"])
                if (d["key"] == params["key"]) path = d["path"];
        }
        auto r = ostrel_app_engine::call("sim_run", Json{{"path", path}});
        if (!r) return ostrel::unexpected(r.error().message());
        return *r;
    }
    sess::config::SessionConfig config(const Json&) override { return sess::config::SessionConfig::builtin_only(); }
    // No run of this path gives nullopt, which keeps "not running" apart from a run at fraction 0.
    std::optional<LiveProgress> progress(const std::string& path) override {
        auto p = sim::running(fs::path(path));
        if (!p) return std::nullopt;
        return LiveProgress{p->xEnd, p->fraction, p->x, p->step, p->steps, p->paused};
    }
    std::optional<sess::RunSummary> last_summary(const std::string& path) override {
        return sim::last_summary(fs::path(path));
    }
    std::optional<sess::RunSummary> run_summary(std::uint64_t run) override { return sim::run_summary(run); }
    bool cancel(const std::string& path) override { return sim::stop_path(fs::path(path)); }
};

class SharedJobs : public ::testing::Test {
protected:
    void SetUp() override {
        design_ = dir_.file("a.cir", "* a\nR1 a 0 1k\n.op\n.end\n").string();
        // A run that goes on, half done, until it is stopped.
        sim::set_runner([](const fs::path& p, auto&&, auto&&, auto&&, auto&&, const sess::RunControl& control) {
            (*control.progress)(0.5, 1e-3);
            while (!control.cancel->load()) std::this_thread::sleep_for(2ms);
            sess::RunOutput out;
            out.summary.input = p;
            out.summary.status = sess::RunStatus::Cancelled;
            return out;
        });
        window_ = std::make_shared<DesktopWindow>();
        // Needs window_, and comes before the bridge so that a snapshot naming the design is there
        // from the bridge's first request.
        show(nullptr);
        bridge_ = std::make_unique<LiveBackend>(window_, sim::keeper());
    }
    void TearDown() override {
        // Comes first: a run still going would never return by itself, and the bridge may have a
        // job waiting on it. The stub runner is taken away last, once nothing here uses it.
        sim::stop(std::nullopt);
        bridge_.reset();
        sim::set_runner(nullptr);
    }
    void show(Json lib) {
        std::lock_guard lock(window_->mu);
        window_->snapshot = Json{{"active", "k1"},
                                 {"lib", std::move(lib)},
                                 {"docs", Json::array({{{"key", "k1"}, {"path", design_}, {"kind", "netlist"}}})}};
    }
    // Gives the structured answer, or the first text as {"error": ...}, so a failed call shows its
    // message when a test dumps the result.
    Json tool(const std::string& name, Json args = Json::object()) {
        auto r = bridge_->call_tool(name, std::move(args), notes_);
        return r.structured ? *r.structured : Json{{"error", std::get<ostrel_mcp::TextContent>(r.content[0]).text}};
    }
    // Until the run has told its progress: it is listed as running a moment before.
    void wait_running() {
        const auto told = [&] {
            auto p = sim::running(fs::path(design_));
            // Exact comparison works because 0.5 has an exact binary form and is the one fraction
            // the stub runner reports.
            return p && p->fraction == 0.5;
        };
        ASSERT_TRUE(ostrel_testing::wait_until(told, ostrel_testing::WAIT_LIMIT, 2ms));
    }
    Json wait_finished(std::uint64_t job) {
        Json s;
        // Each poll overwrites s, so what is returned is the very answer that said "finished".
        if (ostrel_testing::wait_until(
                [&] {
                    s = tool("get_simulation_status", {{"job", job}});
                    return s["job"]["state"] == "finished";
                },
                ostrel_testing::WAIT_LIMIT, 2ms))
            return s;
        // ASSERT_* needs a function returning void, so a timeout is recorded here and a null Json
        // returned.
        ADD_FAILURE() << "job " << job << " never finished";
        return {};
    }

    ostrel_testing::TempDir dir_;
    std::string design_;
    std::shared_ptr<DesktopWindow> window_;
    std::unique_ptr<LiveBackend> bridge_;
    struct : ostrel_mcp::Notifier {
        void notify(std::string_view, Json) override {}
    } notes_;
};

TEST_F(SharedJobs, TheWindowsRunIsListedAndStoppedByTheAgent) {
    // sim_run blocks until the run is stopped, so it gets its own thread and the test goes on
    // beside it.
    auto run = std::async(std::launch::async, [&] { return ostrel_app_engine::call("sim_run", {{"path", design_}}); });
    wait_running();

    Json all = tool("get_simulation_status");
    ASSERT_EQ(all["jobs"].size(), 1u) << all.dump();
    EXPECT_EQ(all["result"], true);
    EXPECT_EQ(all["jobs"][0]["path"], design_);
    EXPECT_EQ(all["jobs"][0]["state"], "running");
    EXPECT_EQ(all["jobs"][0]["progress"], 0.5);
    const std::uint64_t job = all["jobs"][0]["id"];
    // The mirror session's queries read the same keeper.
    EXPECT_EQ(bridge_->session().jobs().size(), 1u);

    // New library settings end the mirror's jobs, never the window's.
    show(Json{{"libRoot", "/x"}});
    // show() tells the bridge nothing; it can learn of the new settings only by asking for a
    // snapshot, hence a tool call before checking that the run survived.
    EXPECT_EQ(tool("get_simulation_status")["jobs"].size(), 1u);
    EXPECT_TRUE(sim::running(fs::path(design_)));

    // Must precede run.get(), which would otherwise wait forever on the stub runner.
    EXPECT_EQ(tool("cancel_simulation", {{"job", job}})["status"], "ok");
    auto r = run.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)["status"], "cancelled");
    EXPECT_EQ(wait_finished(job)["job"]["summary"]["status"], "cancelled");
}

TEST_F(SharedJobs, TheAgentsRunIsTheWindowsOwnAndStopsFromTheDesktop) {
    // Without "wait" set to false the call would wait for a run that ends only when stopped
    // further down.
    Json started = tool("run_simulation", {{"wait", false}});
    ASSERT_TRUE(started.contains("job")) << started.dump();
    const std::uint64_t job = started["job"];
    wait_running();

    // The desktop lists the window's run once; the agent's job, which waits
    // on it, is the bridge's own.
    auto jobs = sim::jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].path, sim::key(design_));
    EXPECT_EQ(jobs[0].fraction, 0.5);
    auto all = sim::keeper()->list();
    // Counts running jobs only, so finished ones the keeper may still list do not matter.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& j) { return j.state == sess::JobState::Running; }),
              2);
    EXPECT_EQ(tool("get_simulation_status", {{"job", job}})["job"]["progress"], 0.5);

    // Stops by path, without the agent's job number: that job has to end because the window's run
    // it waits on did.
    EXPECT_TRUE(sim::stop(design_));
    EXPECT_EQ(wait_finished(job)["job"]["summary"]["status"], "cancelled");
    EXPECT_TRUE(sim::jobs().empty());
}

}  // namespace
