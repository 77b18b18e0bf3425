// The program's exit with runs still going: they are stopped and waited for,
// within a bound, on a real pool of threads with runs of a fake runner.
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/sim.hpp"
#include "ostrel_live/live.hpp"
#include "velmora/agent.hpp"
#include "ostrel_testing/wait.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
namespace sim = ostrel_app_engine::sim;
namespace ss = ostrel_session;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Knows when an agent's request has reached the page.
class AskedShell : public testing::FakeShell {
public:
    std::atomic<int> asked{0};
    void emit_to(const std::string&, const std::string& e, const Json&) override {
        if (e == "agent-request") ++asked;
    }
};

class ExitTest : public ::testing::Test {
protected:
    void TearDown() override {
        release_ = true;
        EXPECT_TRUE(pool_.wait_idle(Clock::now() + 10s));
        sim::set_runner(nullptr);
    }
    // A run of `path` on the pool, as the page's "engine" command makes it;
    // its answer's status lands in the promise.
    std::future<std::string> run_on_pool(const std::string& path, std::chrono::milliseconds after = 0ms) {
        auto status = std::make_shared<std::promise<std::string>>();
        auto got = status->get_future();
        pool_.spawn([path, after, status] {
            std::this_thread::sleep_for(after);
            auto r = ostrel_app_engine::call("sim_run", Json{{"path", path}});
            status->set_value(r ? (*r)["status"].get<std::string>() : r.error().message());
        });
        return got;
    }
    // Runs either stop when asked, or only when the test lets them go.
    void set_runs(bool obey_stop) {
        sim::set_runner([this, obey_stop](const fs::path&, const auto&, const auto&, auto&, const auto&,
                                          const ss::RunControl& control) {
            while (!release_ && !(obey_stop && control.cancel->load())) std::this_thread::sleep_for(1ms);
            ss::RunOutput out;
            out.summary.status = control.cancel->load() ? ss::RunStatus::Cancelled : ss::RunStatus::Ok;
            return out;
        });
    }
    void wait_running(const std::string& path) {
        ASSERT_TRUE(ostrel_testing::wait_until([&] { return sim::progress(path).running; })) << path;
    }

    testing::TempDir dir_;
    AskedShell shell_;
    App app_{shell_};
    std::atomic<bool> release_{false};
    BlockingPool pool_;
};

TEST_F(ExitTest, RunsGoingAreStoppedAndWaitedFor) {
    set_runs(true);
    const std::string a = (dir_.path() / "a.cir").string(), b = (dir_.path() / "b.cir").string();
    auto first = run_on_pool(a);
    auto second = run_on_pool(b);
    wait_running(a);
    wait_running(b);
    // And one the pool begins only while the program is ending.
    auto late = run_on_pool((dir_.path() / "late.cir").string(), 100ms);
    // Ended, not let go at the deadline.
    EXPECT_TRUE(end_runs(app_, pool_, Clock::now() + 60s));
    for (auto* f : {&first, &second, &late}) {
        ASSERT_EQ(f->wait_for(0s), std::future_status::ready);
        EXPECT_EQ(f->get(), "cancelled");
    }
    EXPECT_EQ(sim::progress(std::nullopt).jobs, 0u);
}

TEST_F(ExitTest, ARunThatDoesNotStopHoldsTheExitOnlyUntilTheDeadline) {
    set_runs(false);
    const std::string a = (dir_.path() / "a.cir").string();
    auto run = run_on_pool(a);
    wait_running(a);
    const auto start = Clock::now();
    EXPECT_FALSE(end_runs(app_, pool_, start + 300ms));
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_EQ(run.wait_for(0s), std::future_status::timeout);
    release_ = true;
    EXPECT_EQ(run.get(), "cancelled");
}

TEST_F(ExitTest, AnAgentsRunWaitingForThePageEndsWithTheProgram) {
    // The agent bridge's run is a job of a document whose work waits for the
    // window's answer, which no page gives once the window's loop is over.
    ShellFrontend frontend(app_);
    std::promise<std::string> answered;
    ss::JobRequest request;
    request.doc = 1;
    request.path = dir_.path() / "agent.asc";
    request.hand_over = false;
    auto job = sim::keeper()->start(request, [&](const ss::RunControl&) {
        auto r = frontend.request("run", Json::object(), ostrel_mcp::live::RUN_LIMIT);
        answered.set_value(r ? std::string("answered") : r.error());
        return ss::RunOutput{};
    });
    ASSERT_TRUE(job) << job.error();
    EXPECT_TRUE(ostrel_testing::wait_until([&] { return shell_.asked != 0; }));
    EXPECT_TRUE(end_runs(app_, pool_, Clock::now() + 60s));
    EXPECT_EQ(answered.get_future().get(), agent::NO_ANSWER);
    // A request made after the end is answered at once too.
    EXPECT_EQ(frontend.request("open", Json::object(), 60s).error(), agent::NO_ANSWER);
}

}  // namespace
}  // namespace velmora
