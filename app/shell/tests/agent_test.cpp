// The agent bridge against a scripted page: a thread answers every
// "agent-request" through "agent_reply" as the page would, and the real
// `ostrel mcp` attaches through the discovery record.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/sim.hpp"
#include "ostrel_mcp/discovery.hpp"
#include "velmora/agent.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
namespace disc = ostrel_mcp::discovery;
using namespace std::chrono_literals;
using testing::call;
using testing::Env;
using testing::slurp;
using testing::TempDir;
using testing::touch;

// V1 is the only symbol, so the first resistor placed on this sheet becomes R1, the name the edit
// test looks for.
constexpr const char* SCHEMATIC =
    "Version 4\nSHEET 1 880 680\nWIRE 0 16 176 16\nFLAG 0 96 0\nFLAG 176 16 out\nSYMBOL voltage 0 0 R0\n"
    "SYMATTR InstName V1\nSYMATTR Value 1\nTEXT 0 152 Left 2 !.op\n";

// A window whose page is a thread: agent requests queue up for it, other
// events are kept.
class PageShell : public WindowShell {
public:
    // Stays empty unless a test sets it, and data_dir then reports no data folder.
    std::optional<fs::path> data;
    // Guards both the queue and the kept events. ScriptedPage waits on cv with this mutex too, and
    // keeps its stop flag under it.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Json> requests;
    std::vector<std::pair<std::string, Json>> events;

    // Broadcasts are kept under their plain name, while emit_to puts the window label in front
    // ("main:name"), so a test can tell the two apart.
    void emit(const std::string& e, const Json& p) override {
        std::lock_guard lock(mu);
        events.emplace_back(e, p);
    }
    void emit_to(const std::string& l, const std::string& e, const Json& p) override {
        std::lock_guard lock(mu);
        // Only requests to the main window reach the page's queue. The wake-up is sent with the
        // lock held; a waiter goes on once it is released.
        if (l == "main" && e == "agent-request") {
            requests.push_back(p);
            cv.notify_all();
        } else {
            events.emplace_back(l + ":" + e, p);
        }
    }
    bool has_window(const std::string& l) override { return l == "main"; }
    void unminimize(const std::string&) override {}
    void focus(const std::string&) override {}
    // Runs the work on the caller's own thread, so it has finished when this returns.
    void spawn_blocking(std::function<void()> work) override { work(); }
    std::optional<fs::path> resource_dir() override { return std::nullopt; }
    std::optional<fs::path> data_dir() override { return data; }
};

// The page: one open schematic under the key "k1", as the engine's document
// with a revision (sent only when the agent side does not hold it); "apply"
// takes the last step's document, "run" runs the design through the engine services as the
// page's run button does.
class ScriptedPage {
public:
    ScriptedPage(App& app, PageShell& shell, fs::path design)
        : app_(app), shell_(shell), design_(std::move(design)) {
        // The page holds the parsed document, not the text. If parsing fails, doc_ stays null and
        // snapshots carry that null.
        auto parsed = ostrel_app_engine::call("schematic_parse", Json{{"text", slurp(design_)}});
        if (parsed) doc_ = *parsed;
        // Started last, when the document is set and every member exists, because the loop uses
        // them at once.
        thread_ = std::thread([this] { loop(); });
    }
    // Shuts down in a fixed order: raise the flag, wake the loop, join it, then join the answering
    // threads. Once the loop has ended nothing can add to answering_, so the list taken afterwards
    // is complete.
    ~ScriptedPage() {
        {
            // The flag is set under the mutex the loop waits with. Otherwise it could change
            // between the loop's test and its sleep, and the wake-up would be lost.
            std::lock_guard lock(shell_.mu);
            stop_ = true;
        }
        shell_.cv.notify_all();
        thread_.join();
        std::vector<std::thread> answering;
        {
            std::lock_guard lock(mu_);
            // Taken out under the lock but joined without it: an answering thread may still need
            // mu_ to finish, and joining it while holding mu_ would deadlock.
            answering.swap(answering_);
        }
        for (auto& t : answering) t.join();
    }
    std::vector<Json> applies() {
        std::lock_guard lock(mu_);
        return applies_;
    }

private:
    // Plays the page's side of one request. The return value becomes the reply's result, and a
    // thrown exception becomes its error text in loop().
    Json answer(const std::string& method, const Json& params) {
        if (method == "snapshot") {
            std::lock_guard lock(mu_);
            Json doc = {{"key", "k1"}, {"path", design_.string()}, {"kind", "schematic"}, {"revision", revision_}};
            // "held" maps document keys to the revisions the agent side has. With {"k1": 1} at
            // revision 1 the schematic is left out; after an apply the revision is 2, the numbers
            // differ and the document is sent again.
            const Json* held = params.contains("held") ? &params["held"] : nullptr;
            if (!held || !held->contains("k1") || (*held)["k1"] != revision_) doc["schematic"] = doc_;
            return Json{{"active", "k1"}, {"lib", nullptr}, {"docs", Json::array({doc})}};
        }
        if (method == "apply") {
            std::lock_guard lock(mu_);
            applies_.push_back(params);
            // Each step carries a whole document, so the last one is the final state. The list
            // must not be empty.
            doc_ = params["steps"].back()["schematic"];
            // Makes any revision the agent side holds out of date, so the next snapshot carries
            // the new document.
            ++revision_;
            return Json{{"saved", nullptr}};
        }
        if (method == "run") {
            // Runs without mu_, since a run can last until it is cancelled and snapshots need that
            // mutex meanwhile.
            auto r = ostrel_app_engine::call("sim_run", Json{{"path", design_.string()}});
            if (!r) throw std::runtime_error(r.error().message());
            return *r;
        }
        throw std::runtime_error("this page cannot " + method);
    }
    void loop() {
        for (;;) {
            Json req;
            {
                std::unique_lock lock(shell_.mu);
                // The flag is looked at before the queue, so requests still waiting at shutdown
                // are left unanswered.
                shell_.cv.wait(lock, [&] { return stop_ || !shell_.requests.empty(); });
                if (stop_) return;
                req = std::move(shell_.requests.front());
                shell_.requests.pop_front();
            }
            // Each request on its own thread, as the page's promises run:
            // a waited run does not hold up the snapshot of the next call.
            std::lock_guard lock(mu_);
            // The request is copied into the thread, as req ends with this pass of the loop. Using
            // this is fine because the destructor joins the thread. A new thread that needs mu_
            // waits until the lock here is released.
            answering_.emplace_back([this, req] {
                // The id goes back whether the answer is a result or an error; it is what ties the
                // reply to its request.
                Json reply = {{"id", req["id"]}};
                try {
                    reply["result"] = answer(req["method"].get<std::string>(), req["params"]);
                } catch (const std::exception& e) {
                    reply["error"] = e.what();
                }
                call(app_, "agent_reply", reply);
            });
        }
    }

    App& app_;
    PageShell& shell_;
    fs::path design_;
    std::mutex mu_;
    Json doc_;
    std::uint64_t revision_ = 1;
    std::vector<Json> applies_;
    std::vector<std::thread> answering_;
    bool stop_ = false;
    std::thread thread_;
};

// Runs `ostrel mcp` with these requests (one per line) and gives its
// replies by id.
std::map<std::int64_t, Json> ostrel_mcp(const fs::path& dir, const std::vector<Json>& requests) {
    std::string in;
    // dump() without an indent writes no line breaks, so each request stays on one line.
    for (const Json& r : requests) in += r.dump() + "\n";
    touch(dir / "in.jsonl", in);
    std::string cmd = std::string("'") + OSTREL_BIN + "' mcp < '" + (dir / "in.jsonl").string() + "' > '" +
                      (dir / "out.jsonl").string() + "' 2> '" + (dir / "err.txt").string() + "'";
    // The shell command returns once the process has read its input to the end and exited, so the
    // output file is complete by then. A bad exit code shows what the process wrote to its error
    // stream.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(dir / "err.txt");
    std::map<std::int64_t, Json> out;
    std::istringstream lines(slurp(dir / "out.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        Json j = Json::parse(line);
        // Keeps only replies with a whole-number id; messages without one, such as notifications,
        // are passed over.
        if (j.contains("id") && j["id"].is_number_integer()) out[j["id"].get<std::int64_t>()] = j;
    }
    return out;
}

Json tool_call(int id, const std::string& name, Json args) {
    // The JSON-RPC envelope of a tool call; the id is the key under which ostrel_mcp returns the
    // reply.
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                {"params", {{"name", name}, {"arguments", std::move(args)}}}};
}

class AgentBridge : public ::testing::Test {
protected:
    void SetUp() override { touch(dir_ / "design.asc", SCHEMATIC); }
    // Ends any run still going before the runner is taken away. A runner set by a test refers to
    // that test's local counter, so it must not be left for the next one.
    void TearDown() override {
        ostrel_app_engine::sim::stop(std::nullopt);
        ostrel_app_engine::sim::set_runner(nullptr);
    }
    // Has to be declared before discovery_, whose initialiser reads it.
    TempDir dir_;
    Env discovery_{"VELMORA_DISCOVERY_DIR", (dir_ / "disc").c_str()};
};

TEST_F(AgentBridge, AnAttachedAgentWorksOnTheWindowsDocuments) {
    // The first run goes on until it is stopped; the second fails.
    std::atomic<int> runs{0};
    // Stands in for the simulator, so the outcome depends only on the number of the run.
    ostrel_app_engine::sim::set_runner([&](const fs::path& p, const auto&, const auto&, auto&, const auto&,
                                         const ostrel_session::RunControl& ctl) {
        ostrel_session::RunOutput out;
        out.summary.input = p;
        // The old value is compared: the first run sees 0 and loops until cancelled, the second
        // sees 1 and fails at once.
        if (runs++ == 0) {
            while (!ctl.cancel->load()) {
                // The progress callback may be absent, hence the test of the pointer.
                if (ctl.progress) (*ctl.progress)(0.5, 1e-3);
                std::this_thread::sleep_for(10ms);
            }
            out.summary.status = ostrel_session::RunStatus::Cancelled;
        } else {
            out.summary.status = ostrel_session::RunStatus::Failed;
            out.summary.error = "singular matrix";
        }
        return out;
    });

    PageShell shell;
    App app(shell);
    // Declared after the shell and the app, so it is destroyed first and its threads are joined
    // while both still exist.
    ScriptedPage page(app, shell, dir_ / "design.asc");
    ASSERT_TRUE(agent::start(app));
    EXPECT_TRUE(fs::exists(dir_ / "disc" / "app.json"));
    const auto record = disc::read(dir_ / "disc");
    ASSERT_TRUE(record && record->socket);
    EXPECT_TRUE(fs::exists(*record->socket));

    Json place = Json::array({{{"op", "place_symbol"}, {"symbol", "res"}, {"at", {{"x", 176}, {"y", 0}}}}});
    auto started = std::chrono::steady_clock::now();
    // The order matters for calls 3 and 4: the runner gives the endless run to whichever comes
    // first, and that must be the one with the two-second limit.
    auto replies = ostrel_mcp(dir_.path(), {
        tool_call(1, "list_designs", Json::object()),
        tool_call(2, "edit_schematic", {{"operations", place}, {"save", false}}),
        tool_call(3, "run_simulation", {{"timeout_s", 2}}),
        tool_call(4, "run_simulation", Json::object()),
    });
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Stops the test here if a reply is missing, because looking up an absent id in the map would
    // quietly add an empty one.
    ASSERT_EQ(replies.size(), 4u) << slurp(dir_ / "out.jsonl");
    const Json& designs = replies[1]["result"]["structuredContent"]["designs"];
    ASSERT_EQ(designs.size(), 1u);
    EXPECT_EQ(designs[0]["path"], (dir_ / "design.asc").string());
    EXPECT_EQ(designs[0]["active"], true);

    const Json& edit = replies[2]["result"];
    EXPECT_EQ(edit["isError"], false) << edit.dump();
    // One edit call must reach the page as one apply with one step. The save flag is passed on,
    // and the step carries the document rather than its text.
    auto applies = page.applies();
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies[0]["key"], "k1");
    EXPECT_EQ(applies[0]["save"], false);
    ASSERT_EQ(applies[0]["steps"].size(), 1u);
    EXPECT_EQ(applies[0]["steps"][0]["label"], "Agent: place R1");
    EXPECT_FALSE(applies[0]["steps"][0].contains("text"));
    // Turned back into text by the engine to show that the name in the label is also the one in
    // the document.
    auto placed = ostrel_app_engine::call("schematic_text", Json{{"schematic", applies[0]["steps"][0]["schematic"]}});
    ASSERT_TRUE(placed);
    EXPECT_NE(placed->get<std::string>().find("InstName R1"), std::string::npos);

    // Past its limit the run is stopped in the window and reported as no
    // success, with the cancelled run's own summary.
    const Json& timed = replies[3]["result"];
    EXPECT_EQ(timed["isError"], true);
    EXPECT_EQ(timed["structuredContent"]["result"], false);
    EXPECT_EQ(timed["structuredContent"]["summary"]["status"], "cancelled");
    // The time covers the whole process, its start included, so only the lower bound from
    // timeout_s can be checked.
    EXPECT_GE(took, 2.0);

    const Json& failed = replies[4]["result"];
    EXPECT_EQ(failed["isError"], true);
    EXPECT_EQ(failed["structuredContent"]["result"], false);
    EXPECT_EQ(failed["structuredContent"]["summary"]["status"], "failed");
    EXPECT_EQ(failed["structuredContent"]["summary"]["error"], "singular matrix");

    agent::stop(app);
    EXPECT_FALSE(fs::exists(dir_ / "disc" / "app.json"));
    // The folder made for the socket goes as well, not just the socket.
    EXPECT_FALSE(fs::exists(record->socket->parent_path()));
    // The page heard of the agent coming and going.
    std::lock_guard lock(shell.mu);
    // Only broadcasts named exactly "agent-status" count: 1 when the agent attached, 0 when it
    // left.
    std::vector<Json> counts;
    for (const auto& [e, p] : shell.events)
        if (e == "agent-status") counts.push_back(p);
    EXPECT_EQ(counts, (std::vector<Json>{1, 0}));
}

TEST_F(AgentBridge, ASecondBridgeOnTheSameFolderIsRefused) {
    PageShell shell;
    App app(shell);
    ASSERT_TRUE(agent::start(app));
    // The record now names another live process serving on that socket.
    auto record = disc::read(dir_ / "disc");
    ASSERT_TRUE(record);
    // Process 1 always exists on Linux, and the first bridge still listens on the recorded socket,
    // so the record looks like that of a running instance.
    record->pid = 1;
    ASSERT_TRUE(disc::write(dir_ / "disc", *record));

    PageShell shell2;
    App app2(shell2);
    auto second = agent::start(app2);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "another Velmora (pid 1) already serves agents");
    // Stopping a bridge that was refused must not touch the folder: the record is still there in
    // the checks below.
    agent::stop(app2);

    // A record another instance has taken over stays; the socket goes.
    agent::stop(app);
    ASSERT_TRUE(disc::read(dir_ / "disc"));
    // The record still names process 1, so the first bridge neither removed nor rewrote it on
    // stopping.
    EXPECT_EQ(disc::read(dir_ / "disc")->pid, 1u);
    EXPECT_FALSE(fs::exists(*record->socket));
}

TEST_F(AgentBridge, ANamedDiscoveryFolderKeepsItsModeAndGetsAPrivateFolderInside) {
    fs::create_directory(dir_ / "disc");
    // Opened to others on purpose, so that a bridge tightening the named folder would show.
    fs::permissions(dir_ / "disc", fs::perms(0755));
    PageShell shell;
    App app(shell);
    ASSERT_TRUE(agent::start(app));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "disc").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    auto record = disc::read(dir_ / "disc");
    ASSERT_TRUE(record && record->socket);
    const fs::path own = record->socket->parent_path();
    // The private folder sits directly in the named one. It alone is limited to its owner (0700),
    // and it alone is removed on stopping.
    EXPECT_EQ(own.parent_path(), dir_ / "disc");
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    agent::stop(app);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::is_directory(dir_ / "disc"));
}

TEST_F(AgentBridge, AnUnbindableSocketPathFallsBackToAPrivateFolder) {
    // With the override unset the record goes below the home folder, which the next line points
    // into the temporary one.
    Env no_override("VELMORA_DISCOVERY_DIR", nullptr);
    Env home("HOME", dir_.path().c_str());
    PageShell shell;
    // A Linux socket address has room for 108 bytes of path, so a folder name of 120 characters
    // cannot fit and binding there must fail.
    shell.data = dir_ / std::string(120, 'd');
    App app(shell);
    ASSERT_TRUE(agent::start(app));
    auto record = disc::read(dir_ / ".velmora");
    ASSERT_TRUE(record && record->socket);
    fs::path folder = record->socket->parent_path();
    EXPECT_EQ(record->socket->filename(), "velmora-agent-" + std::to_string(::getpid()) + ".sock");
    // The fallback has a folder of its own, not the shared temporary folder itself.
    EXPECT_NE(folder, fs::temp_directory_path());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(record->socket->c_str(), &st), 0);
    // No permission bit may be set for the group or for others on the socket.
    EXPECT_EQ(st.st_mode & 0077, 0u);

    agent::stop(app);
    EXPECT_FALSE(fs::exists(*record->socket));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(dir_ / ".velmora" / "app.json"));
}

// A page that dies answers at once what waited for it; what comes while it
// is loaded again is sent once it listens (it asks the agent count then).
TEST(AgentReply, APageThatDiedAnswersAtOnceAndTheNextWaitsForItsSuccessor) {
    PageShell shell;
    App app(shell);
    ShellFrontend fe(app);
    // request() blocks until it is answered, so it runs on another thread while this one plays the
    // page.
    auto pending = std::async(std::launch::async, [&] { return fe.request("apply", Json::object(), 60s); });
    {
        std::unique_lock lock(shell.mu);
        // Waits until the request has reached the page. Declaring the page gone any earlier could
        // find nothing waiting.
        ASSERT_TRUE(shell.cv.wait_for(lock, 60s, [&] { return !shell.requests.empty(); }));
        // Emptied so that the later check for an empty queue sees only what the next request does.
        shell.requests.clear();
    }
    app.agents.page_gone(std::string(ostrel_mcp::live::PAGE_STOPPED));
    ASSERT_EQ(pending.wait_for(60s), std::future_status::ready);
    // The text tells the two ways to fail apart: a request that merely ran out of time gives
    // NO_ANSWER instead.
    EXPECT_EQ(pending.get().error(), ostrel_mcp::live::PAGE_STOPPED);

    auto next = std::async(std::launch::async, [&] { return fe.request("snapshot", Json::object(), 60s); });
    // Still pending after 50 ms: the request neither fails at once nor, as checked next, goes out.
    EXPECT_EQ(next.wait_for(50ms), std::future_status::timeout);
    {
        std::lock_guard lock(shell.mu);
        EXPECT_TRUE(shell.requests.empty()) << "sent to no page";
    }
    // Asking for the agent count is the sign that a new page listens, and it releases the request
    // held back.
    EXPECT_TRUE(call(app, "agent_status", Json::object()).ok());
    Json sent;
    {
        std::unique_lock lock(shell.mu);
        ASSERT_TRUE(shell.cv.wait_for(lock, 60s, [&] { return !shell.requests.empty(); }));
        sent = shell.requests.front();
    }
    EXPECT_TRUE(call(app, "agent_reply", {{"id", sent["id"]}, {"result", 7}}).ok());
    EXPECT_EQ(*next.get(), 7);
}

TEST(AgentReply, AnswersReachTheirRequestOnly) {
    PageShell shell;
    App app(shell);
    ShellFrontend fe(app);
    // No answer in time: the request fails, and the late answer is dropped.
    auto late = fe.request("snapshot", Json::object(), 20ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), agent::NO_ANSWER);
    // A reply nobody waits for any more is still accepted as a command; it just has no effect.
    EXPECT_TRUE(call(app, "agent_reply", {{"id", 1}, {"result", 5}}).ok());
    // The request that timed out is still queued, and the first page thread below would answer it
    // instead of its own.
    shell.requests.clear();

    // The value is the result on success and the error text on failure. A reply with neither field
    // succeeds with null, and one with both counts as an error.
    struct Case {
        Json reply;
        bool ok;
        Json value;
    } cases[] = {
        {{{"result", Json{{"a", 1}}}}, true, Json{{"a", 1}}},
        {Json::object(), true, nullptr},
        {{{"result", 1}, {"error", "no such document"}}, false, "no such document"},
    };
    for (const auto& c : cases) {
        std::thread page([&] {
            for (;;) {
                std::unique_lock lock(shell.mu);
                if (shell.cv.wait_for(lock, 5s, [&] { return !shell.requests.empty(); })) {
                    Json req = shell.requests.front();
                    shell.requests.pop_front();
                    // Released before the command is called, because the shell's emit functions
                    // lock the same mutex.
                    lock.unlock();
                    Json reply = c.reply;
                    // Takes the id from the request itself, so each case answers the request made
                    // in its own round.
                    reply["id"] = req["id"];
                    call(app, "agent_reply", reply);
                }
                return;
            }
        });
        auto got = fe.request("open", Json{{"path", "x"}}, 5s);
        page.join();
        ASSERT_EQ(bool(got), c.ok);
        EXPECT_EQ(c.ok ? *got : Json(got.error()), c.value);
    }
    // A wrongly typed error is refused with a message, even though no request waits under this id.
    EXPECT_EQ(call(app, "agent_reply", {{"id", 1}, {"error", 3}}).data,
              "invalid args `error` for command `agent_reply`: expected a string");
}

TEST(AgentStatus, NeverBelowZero) {
    PageShell shell;
    App app(shell);
    // Only the reported number stops at zero; the count itself keeps the -1. Two attaches then
    // give -1 + 1 + 1 = 1, where a count held at zero would give 2. A detach that is counted
    // before its attach therefore still evens out.
    app.agents.change_attached(-1);
    EXPECT_EQ(call(app, "agent_status").value, 0);
    app.agents.change_attached(1);
    app.agents.change_attached(1);
    EXPECT_EQ(call(app, "agent_status").value, 1);
}

}  // namespace
}  // namespace velmora
