// The live backend against a scripted window: snapshots, edits sent as
// steps, runs whose outcome the window reports.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "ostrel_live/live.hpp"
#include "ostrel_testing/wait.hpp"

namespace {

namespace fs = std::filesystem;
namespace sess = ostrel_session;
using namespace std::chrono_literals;
using ostrel_mcp::Json;
using ostrel_mcp::live::Frontend;
using ostrel_mcp::live::LiveBackend;
using ostrel_mcp::live::LiveProgress;
using ostrel_mcp::member;

constexpr const char* SCHEMATIC =
    "Version 4\nSHEET 1 880 680\nWIRE 0 16 176 16\nFLAG 0 96 0\nFLAG 176 16 out\nSYMBOL voltage 0 0 R0\n"
    "SYMATTR InstName V1\nSYMATTR Value 1\nTEXT 0 152 Left 2 !.op\n";

// A window that answers from tables the test fills in.
class ScriptedWindow final : public Frontend {
public:
    std::mutex mu;
    Json snapshot = Json{{"active", nullptr}, {"lib", nullptr}, {"docs", Json::array()}};
    std::vector<std::pair<std::string, Json>> requests;
    std::function<ostrel::Expected<Json, std::string>(const Json&)> on_run;
    // Answers a change ("apply", "save", "undo") instead of the table.
    std::function<ostrel::Expected<Json, std::string>(std::string_view, const Json&)> on_change;
    std::optional<sess::RunSummary> kept;  // the engine services' last summary
    std::map<std::uint64_t, sess::RunSummary> by_run;  // and their summaries by run id
    std::optional<LiveProgress> running;
    int progress_asks = 0;
    std::vector<std::string> cancels;
    int configs = 0;
    // A page that takes the held revisions whatever page they were held for.
    bool minds_page = true;

    ostrel::Expected<Json, std::string> request(std::string_view method, Json params,
                                                std::chrono::milliseconds) override {
        {
            std::lock_guard lock(mu);
            requests.emplace_back(std::string(method), params);
            if (method == "snapshot") {
                // As the page does: a schematic whose revision the mirror
                // holds goes without its document.
                Json out = snapshot;
                const Json* asked = member(params, "page");
                const bool ours = !minds_page || !out.contains("page") || (asked && *asked == out["page"]);
                const Json* held = ours ? member(params, "held") : nullptr;
                if (out.contains("docs") && out["docs"].is_array())
                    for (auto& d : out["docs"])
                        if (held && d.is_object() && d.contains("revision") && d.contains("key") && d["key"].is_string())
                            if (const Json* h = member(*held, d["key"].get<std::string>()); h && *h == d["revision"])
                                d.erase("schematic");
                return out;
            }
            if (on_change && (method == "apply" || method == "save" || method == "undo")) {
                auto answer = on_change;
                return answer(method, params);
            }
            if (method == "apply") return Json{{"saved", "yes"}};
            if (method == "undo") return Json::object();
        }
        if (method == "run" && on_run) return on_run(params);
        return ostrel::unexpected(std::string("the Velmora window did not answer"));
    }
    sess::config::SessionConfig config(const Json&) override {
        ++configs;
        return sess::config::SessionConfig::builtin_only();
    }
    std::optional<LiveProgress> progress(const std::string&) override {
        std::lock_guard lock(mu);
        ++progress_asks;
        return running;
    }
    std::optional<sess::RunSummary> last_summary(const std::string&) override {
        std::lock_guard lock(mu);
        return kept;
    }
    std::optional<sess::RunSummary> run_summary(std::uint64_t run) override {
        std::lock_guard lock(mu);
        auto it = by_run.find(run);
        return it == by_run.end() ? std::nullopt : std::optional<sess::RunSummary>(it->second);
    }
    bool cancel(const std::string& path) override {
        std::lock_guard lock(mu);
        cancels.push_back(path);
        return false;
    }
    std::vector<std::string> methods() {
        std::lock_guard lock(mu);
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r.first);
        return out;
    }
};

class Recorder final : public ostrel_mcp::Notifier {
public:
    void notify(std::string_view method, Json params) override {
        seen.push_back(Json{{"method", std::string(method)}, {"params", std::move(params)}});
    }
    std::vector<Json> seen;
};

class Live : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ostrel-live-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "a.asc") << SCHEMATIC;
        window_ = std::make_shared<ScriptedWindow>();
        backend_ = std::make_unique<LiveBackend>(window_);
    }
    void TearDown() override {
        backend_.reset();
        fs::remove_all(dir_);
    }
    Json doc(const std::string& key, const std::string& name, Json extra = Json::object()) {
        Json d = {{"key", key}, {"path", (dir_ / name).string()}, {"kind", "schematic"}};
        for (auto& [k, v] : extra.items()) d[k] = v;
        return d;
    }
    // A schematic as the page sends it: the engine's document and its revision.
    Json sheet(const std::string& key, const std::string& name, std::uint64_t revision, const std::string& text = SCHEMATIC) {
        return doc(key, name, {{"revision", revision}, {"schematic", ostrel_schematic::to_json(ostrel_schematic::Schematic::parse_str(text))}});
    }
    Json held_in_last_snapshot() {
        std::lock_guard lock(window_->mu);
        for (auto it = window_->requests.rbegin(); it != window_->requests.rend(); ++it)
            if (it->first == "snapshot") return it->second["held"];
        return nullptr;
    }
    void show(Json docs, Json active = "k1", Json lib = nullptr, Json page = nullptr) {
        std::lock_guard lock(window_->mu);
        window_->snapshot = Json{{"active", std::move(active)}, {"lib", std::move(lib)}, {"docs", std::move(docs)}};
        if (!page.is_null()) window_->snapshot["page"] = std::move(page);
    }
    Json last_snapshot_request() {
        std::lock_guard lock(window_->mu);
        for (auto it = window_->requests.rbegin(); it != window_->requests.rend(); ++it)
            if (it->first == "snapshot") return it->second;
        return nullptr;
    }
    ostrel_mcp::ToolResult tool(const std::string& name, Json args = Json::object()) {
        return backend_->call_tool(name, std::move(args), notes_);
    }
    static const Json& out(const ostrel_mcp::ToolResult& r) { return *r.structured; }
    static std::string error_of(const ostrel_mcp::ToolResult& r) {
        return Json::parse(std::get<ostrel_mcp::TextContent>(r.content[0]).text)["error"];
    }

    fs::path dir_;
    std::shared_ptr<ScriptedWindow> window_;
    std::unique_ptr<LiveBackend> backend_;
    Recorder notes_;
};

TEST_F(Live, OnlyNamedDesignsOfTheWindowAreVisible) {
    std::ofstream(dir_ / "b.asy") << "Version 4\nSymbolType CELL\n";
    show(Json::array({sheet("k1", "a.asc", 1), {{"key", "k2"}, {"path", nullptr}},
                      doc("k3", "b.asy")}));
    auto r = tool("list_designs");
    ASSERT_FALSE(r.is_error);
    ASSERT_EQ(out(r)["designs"].size(), 1u);
    EXPECT_EQ(out(r)["designs"][0]["path"], (dir_ / "a.asc").string());
    EXPECT_EQ(out(r)["designs"][0]["active"], true);
    std::uint64_t id = out(r)["designs"][0]["id"];

    // "#n" names a mapped document; anything else like it is a path.
    EXPECT_EQ(backend_->resolve_live(Json{{"path", "#" + std::to_string(id)}}).value_or(0), id);
    EXPECT_EQ(backend_->resolve_live(Json{{"path", "   "}}).value_or(0), id);
    auto missing = backend_->resolve_live(Json{{"path", "#-3"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "the Velmora window did not answer");

    // Saved under another name: the mirror follows; closed: it is gone.
    std::ofstream(dir_ / "c.asc") << SCHEMATIC;
    show(Json::array({doc("k1", "c.asc")}));
    r = tool("list_designs");
    ASSERT_EQ(out(r)["designs"].size(), 1u);
    EXPECT_EQ(out(r)["designs"][0]["path"], (dir_ / "c.asc").string());
    show(Json::array(), nullptr);
    EXPECT_TRUE(out(tool("list_designs"))["designs"].empty());
    EXPECT_EQ(out(tool("get_active_design")), (Json{{"path", ""}, {"type", ""}}));
}

TEST_F(Live, OpenDesignRefusesWhatIsNotADesignWithoutAskingTheWindow) {
    std::ofstream(dir_ / "notes.txt") << "secret\n";
    std::ofstream(dir_ / "b.asy") << "Version 4\nSymbolType CELL\n";
    const std::string kinds = " as a design: not a schematic, netlist or results file (expected .asc, "
                              ".cir/.net/.sp/.lib/.sub, or .raw)";
    struct Case {
        std::string path, error;
    } cases[] = {
        {(dir_ / "notes.txt").string(), kinds},
        {(dir_ / "b.asy").string(), kinds},
        {"/etc/passwd", kinds},
        {"/proc/self/environ", kinds},
        {(dir_ / "gone.cir").string(), " as a design: no such file"},
    };
    for (const auto& c : cases) {
        auto r = tool("open_design", {{"path", c.path}});
        ASSERT_TRUE(r.is_error) << c.path;
        EXPECT_EQ(error_of(r), "could not open " + c.path + c.error);
    }
    for (const auto& m : window_->methods()) EXPECT_NE(m, "open");
}

TEST_F(Live, ABadSnapshotChangesNothing) {
    show(Json::array({doc("k1", "a.asc")}));
    ASSERT_TRUE(backend_->sync());
    for (Json bad : {Json{{"docs", Json::array({{{"path", "x.asc"}}})}},
                     Json{{"docs", Json::array({{{"key", "k"}, {"dirty", "yes"}}})}}, Json(3)}) {
        {
            std::lock_guard lock(window_->mu);
            window_->snapshot = bad;
        }
        auto s = backend_->sync();
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().rfind("bad snapshot from the app: ", 0), 0u) << s.error();
        EXPECT_EQ(backend_->snapshot().docs.size(), 1u);
    }
}

TEST_F(Live, EditsGoToTheWindowAsSteps) {
    show(Json::array({sheet("k1", "a.asc", 1)}));
    Json ops = Json::array({{{"op", "place_symbol"}, {"symbol", "res"}, {"at", {{"x", 176}, {"y", 0}}}},
                            {{"op", "delete"}, {"target", {{"kind", "instance"}, {"name", "R99"}}}},
                            {{"op", "place_symbol"}, {"symbol", "res"}, {"at", {{"x", 300}, {"y", 0}}}}});
    // A batch with a failing edit sends the window nothing.
    auto r = tool("edit_schematic", {{"operations", ops}});
    EXPECT_TRUE(r.is_error);
    EXPECT_EQ(out(r)["applied"], 0);
    EXPECT_EQ(out(r)["saved"], nullptr);
    EXPECT_EQ(out(r)["error"].get<std::string>().rfind("operation 1 (delete) failed: ", 0), 0u);
    for (const auto& [m, p] : window_->requests) EXPECT_NE(m, "apply");
    EXPECT_EQ(out(tool("get_operation_log"))["log"].size(), 0u);

    ops.erase(1);
    r = tool("edit_schematic", {{"operations", ops}});
    EXPECT_FALSE(r.is_error);
    EXPECT_EQ(out(r)["applied"], 2);
    EXPECT_EQ(out(r)["saved"], "yes");
    Json apply;
    for (const auto& [m, p] : window_->requests)
        if (m == "apply") apply = p;
    ASSERT_EQ(apply["steps"].size(), 2u);
    EXPECT_EQ(apply["steps"][0]["label"], "Agent: place R1");
    EXPECT_EQ(apply["steps"][1]["label"], "Agent: place R2");
    EXPECT_EQ(out(tool("get_operation_log"))["log"].size(), 2u);

    // Nothing to change, nothing sent; read-only documents are refused.
    std::size_t sent = window_->requests.size();
    auto same = tool("edit_schematic", {{"operations", Json::array()}});
    EXPECT_FALSE(same.is_error);
    EXPECT_EQ(out(same)["saved"], nullptr);
    EXPECT_EQ(window_->methods().size(), sent + 1);  // the snapshot only
    show(Json::array({doc("k1", "a.asc", {{"readOnly", true}})}));
    EXPECT_EQ(error_of(tool("set_design_content", {{"text", "x"}})), "this document is read-only in the app");
    show(Json::array({doc("k1", "a.asc")}));
    EXPECT_EQ(error_of(tool("undo")), "nothing to undo");
}

// Whatever the sheets open and the operations asked, an edit is one
// snapshot and one apply: sheets the mirror holds come without their
// documents, and the steps go back as documents.
TEST_F(Live, AnEditIsOneSnapshotAndOneApplyWhateverTheSheetsAndOperations) {
    for (const char* name : {"b.asc", "c.asc", "d.asc"}) std::ofstream(dir_ / name) << SCHEMATIC;
    std::ofstream(dir_ / "n.cir") << "* n\n.end\n";
    Json docs = Json::array({sheet("k1", "a.asc", 1), sheet("k2", "b.asc", 2), sheet("k3", "c.asc", 3),
                             sheet("k4", "d.asc", 4), doc("k5", "n.cir", {{"kind", "netlist"}, {"text", "* n\n.end\n"}})});
    show(docs);
    ASSERT_FALSE(tool("list_designs").is_error);
    EXPECT_EQ(held_in_last_snapshot(), Json::object());
    // The mirror reads the document as it would have read its text.
    const std::string a = (dir_ / "a.asc").string();
    EXPECT_EQ(out(tool("get_design_content", {{"path", a}}))["text"],
              ostrel_schematic::Schematic::parse_str(SCHEMATIC).to_text());

    const std::size_t before = window_->requests.size();
    Json ops = Json::array({{{"op", "place_symbol"}, {"symbol", "res"}, {"at", {{"x", 176}, {"y", 0}}}},
                            {{"op", "add_wire"}, {"a", {{"x", 176}, {"y", 96}}}, {"b", {{"x", 320}, {"y", 96}}}},
                            {{"op", "place_symbol"}, {"symbol", "res"}, {"at", {{"x", 320}, {"y", 0}}}},
                            {{"op", "add_wire"}, {"a", {{"x", 0}, {"y", 96}}}, {"b", {{"x", 0}, {"y", 160}}}}});
    auto r = tool("edit_schematic", {{"path", a}, {"operations", ops}, {"save", false}});
    ASSERT_FALSE(r.is_error) << out(r).dump();
    std::vector<std::string> methods = window_->methods();
    EXPECT_EQ(std::vector<std::string>(methods.begin() + static_cast<std::ptrdiff_t>(before), methods.end()),
              (std::vector<std::string>{"snapshot", "apply"}));
    EXPECT_EQ(held_in_last_snapshot(), (Json{{"k1", 1}, {"k2", 2}, {"k3", 3}, {"k4", 4}}));
    const Json apply = window_->requests.back().second;
    ASSERT_EQ(apply["steps"].size(), 4u);
    for (const auto& st : apply["steps"]) {
        EXPECT_FALSE(st.contains("text"));
        EXPECT_TRUE(st["schematic"].is_object());
    }
    ostrel_schematic::Schematic last;
    ASSERT_TRUE(read(apply["steps"][3]["schematic"], last));
    const std::string edited = last.to_text();
    EXPECT_NE(edited.find("InstName R2"), std::string::npos);
    EXPECT_NE(edited.find("WIRE 0 96 0 160"), std::string::npos);

    // The edited sheet is held no more: the window's next snapshot sends it
    // as it now stands there, and then it is held at its new revision.
    docs[0] = sheet("k1", "a.asc", 5, edited);
    show(docs);
    EXPECT_EQ(out(tool("get_design_content", {{"path", a}}))["text"], edited);
    EXPECT_EQ(held_in_last_snapshot(), (Json{{"k2", 2}, {"k3", 3}, {"k4", 4}}));
    ASSERT_FALSE(tool("list_designs").is_error);
    EXPECT_EQ(held_in_last_snapshot(), (Json{{"k1", 5}, {"k2", 2}, {"k3", 3}, {"k4", 4}}));

    // A sheet changed in the window comes at its new revision and is taken.
    const std::string changed = std::string(SCHEMATIC) + "TEXT 0 200 Left 2 ;changed\n";
    docs[1] = sheet("k2", "b.asc", 9, changed);
    show(docs);
    EXPECT_NE(out(tool("get_design_content", {{"path", (dir_ / "b.asc").string()}}))["text"].get<std::string>().find(";changed"),
              std::string::npos);
    // Closed in the window: held no more.
    docs.erase(2);
    show(docs);
    ASSERT_FALSE(tool("list_designs").is_error);
    ASSERT_FALSE(tool("list_designs").is_error);
    EXPECT_EQ(held_in_last_snapshot(), (Json{{"k1", 5}, {"k2", 9}, {"k4", 4}}));
}

// The window's page loaded again (its process died, its tabs restored)
// numbers documents and revisions afresh: what the mirror held of the old
// page never stands for the new one, whether or not the page minds which
// page the held revisions were for.
TEST_F(Live, APageLoadedAgainIsReadAfresh) {
    std::ofstream(dir_ / "b.asc") << SCHEMATIC;
    const std::string a = (dir_ / "a.asc").string();
    const std::string emptied = "Version 4\nSHEET 1 880 680\n";
    for (bool minds_page : {true, false}) {
        SCOPED_TRACE(minds_page ? "the page minds the page" : "the page takes any held revision");
        window_->minds_page = minds_page;
        backend_ = std::make_unique<LiveBackend>(window_);
        show(Json::array({sheet("k1", "a.asc", 1), sheet("k2", "b.asc", 2)}), "k1", nullptr, "first");
        auto before = out(tool("list_designs"))["designs"];
        ASSERT_EQ(before.size(), 2u);
        ASSERT_FALSE(out(tool("list_schematic_items", {{"path", a}}))["items"].empty());

        // Everything on a.asc deleted, the page gone and loaded again, its
        // tabs restored in another order, at revisions the old page had too.
        show(Json::array({sheet("k1", "b.asc", 1), sheet("k2", "a.asc", 2, emptied)}), "k2", nullptr, "second");
        const std::size_t sent = window_->requests.size();
        EXPECT_TRUE(out(tool("list_schematic_items", {{"path", a}}))["items"].empty());
        // A page that left out the sheets held for the old one is asked again, holding nothing.
        std::vector<std::string> methods = window_->methods();
        methods.erase(methods.begin(), methods.begin() + static_cast<std::ptrdiff_t>(sent));
        EXPECT_EQ(methods, std::vector<std::string>(minds_page ? 1 : 2, "snapshot"));
        EXPECT_EQ(last_snapshot_request(), (Json{{"page", minds_page ? "first" : "second"}, {"held", minds_page ? Json{{"k1", 1}, {"k2", 2}} : Json::object()}}));
        auto after = out(tool("list_designs"))["designs"];
        ASSERT_EQ(after.size(), 2u);
        for (const auto& n : after)
            for (const auto& o : before) EXPECT_NE(n["id"], o["id"]) << "an id of the old page names " << n["path"];
        EXPECT_EQ(last_snapshot_request(), (Json{{"page", "second"}, {"held", {{"k1", 1}, {"k2", 2}}}}));
        const auto edit = tool("edit_schematic", {{"path", a}, {"save", false},
                                                  {"operations", Json::array({{{"op", "place_symbol"}, {"symbol", "res"}, {"at", {{"x", 176}, {"y", 0}}}}})}});
        ASSERT_FALSE(edit.is_error) << out(edit).dump();
        const Json apply = window_->requests.back().second;
        EXPECT_EQ(apply["key"], "k2");
        ostrel_schematic::Schematic step;
        ASSERT_TRUE(read(apply["steps"][0]["schematic"], step));
        EXPECT_EQ(step.to_text().find("WIRE"), std::string::npos) << "the old sheet came back";
    }
}

// New library settings make a new mirror, which holds nothing: sheets the
// window left out as held are asked for again, not read from their files.
TEST_F(Live, NewLibrarySettingsTakeEverySheetFromTheWindow) {
    const std::string a = (dir_ / "a.asc").string();
    const Json unsaved = Json::array({sheet("k1", "a.asc", 1, "Version 4\nSHEET 1 880 680\n")});
    show(unsaved);
    ASSERT_TRUE(out(tool("list_schematic_items", {{"path", a}}))["items"].empty());
    show(unsaved, "k1", Json{{"libRoot", "/x"}, {"searchPaths", Json::array()}});
    EXPECT_TRUE(out(tool("list_schematic_items", {{"path", a}}))["items"].empty());
    EXPECT_EQ(last_snapshot_request(), (Json{{"held", Json::object()}}));
}

TEST_F(Live, TheOperationLogNeedsNoWindow) {
    auto r = tool("get_operation_log");
    ASSERT_FALSE(r.is_error);
    EXPECT_TRUE(out(r)["log"].empty());
    EXPECT_TRUE(window_->requests.empty());
}

TEST_F(Live, ARunsOutcomeIsItsOwn) {
    show(Json::array({doc("k1", "a.asc")}));
    // The engine kept a summary of an earlier run; this run's window
    // answer says it failed.
    window_->kept = ostrel_mcp::live::summary_from_app("a", Json{{"ok", true}});
    window_->on_run = [](const Json&) -> ostrel::Expected<Json, std::string> {
        return Json{{"status", "failed"}, {"error", "no convergence"}};
    };
    auto r = tool("run_simulation");
    EXPECT_TRUE(r.is_error);
    EXPECT_EQ(out(r)["result"], false);
    EXPECT_EQ(out(r)["summary"]["status"], "failed");
    EXPECT_EQ(out(r)["summary"]["error"], "no convergence");

    // A run the window could not do at all is invalid, and no success.
    window_->on_run = [](const Json&) -> ostrel::Expected<Json, std::string> {
        return ostrel::unexpected(std::string("the Velmora window did not answer"));
    };
    r = tool("run_simulation");
    EXPECT_TRUE(r.is_error);
    EXPECT_EQ(out(r)["summary"]["status"], "invalid");
    EXPECT_EQ(out(r)["summary"]["diagnostics"][0]["code"], "run");
}

TEST_F(Live, ARunTakesTheSummaryOfItsOwnRunId) {
    show(Json::array({doc("k1", "a.asc")}));
    // Another run of the same sheet finished last; this run's id names its own summary.
    window_->kept = ostrel_mcp::live::summary_from_app("a", Json{{"status", "failed"}, {"error", "other run"}});
    auto mine = ostrel_mcp::live::summary_from_app("a", Json{{"ok", true}, {"points", 41}});
    window_->by_run[7] = mine;
    window_->on_run = [](const Json&) -> ostrel::Expected<Json, std::string> { return Json{{"runId", 7}, {"ok", true}}; };
    auto r = tool("run_simulation");
    ASSERT_FALSE(r.is_error) << std::get<ostrel_mcp::TextContent>(r.content[0]).text;
    EXPECT_EQ(out(r)["summary"]["status"], "ok");
    EXPECT_EQ(out(r)["summary"]["points"], 41);

    // An id the engine no longer keeps: the window's answer is the summary.
    window_->on_run = [](const Json&) -> ostrel::Expected<Json, std::string> {
        return Json{{"runId", 8}, {"status", "failed"}, {"error", "no convergence"}};
    };
    r = tool("run_simulation");
    EXPECT_EQ(out(r)["summary"]["error"], "no convergence");
}

TEST_F(Live, AWaitedRunReportsProgressAndStopsAtItsLimit) {
    show(Json::array({doc("k1", "a.asc")}));
    std::atomic<bool> stop{false};
    window_->on_run = [&](const Json&) -> ostrel::Expected<Json, std::string> {
        {
            std::lock_guard lock(window_->mu);
            window_->running = LiveProgress{std::nullopt, 0.25, 0.00125, 1, 1, false};
        }
        while (!stop) std::this_thread::sleep_for(5ms);
        return Json{{"status", "ok"}};
    };
    std::thread stopper([&] {
        // Stops the run once the backend asked the window to cancel it.
        ostrel_testing::wait_until([&] {
            std::lock_guard lock(window_->mu);
            return stop || !window_->cancels.empty();
        });
        stop = true;
    });
    auto r = tool("run_simulation", {{"timeout_s", 0.2}, {"_meta", {{"progressToken", "t"}}}});
    stopper.join();
    EXPECT_TRUE(r.is_error);
    EXPECT_EQ(out(r)["result"], false);
    EXPECT_EQ(window_->cancels.size(), 1u);
    ASSERT_EQ(notes_.seen.size(), 1u);
    EXPECT_EQ(notes_.seen[0]["params"],
              (Json{{"progressToken", "t"}, {"progress", 25.0}, {"total", 100}, {"message", "x = 1.250000e-3"}}));
}

// While the window asks the user whether to restore unsaved changes, no
// call reaches the documents its offer names: not a change, not a run, not
// even a read of the file (which is not what the user had).
TEST_F(Live, NoCallReachesADocumentTheRestoreOfferNames) {
    std::ofstream(dir_ / "b.asc") << SCHEMATIC;
    std::ofstream(dir_ / "n.cir") << "* n\nR1 1 0 1k\n.op\n.end\n";
    const std::string a = (dir_ / "a.asc").string(), n = (dir_ / "n.cir").string();
    show(Json::array({doc("k2", "b.asc")}), "k2");
    {
        std::lock_guard lock(window_->mu);
        window_->snapshot["offer"] = Json::array({{{"path", a}, {"title", "a.asc"}}, {{"path", n}, {"title", "n.cir"}}});
    }
    const Json place = Json::array({{{"op", "place_symbol"}, {"symbol", "res"}, {"at", {{"x", 176}, {"y", 0}}}}});
    const std::pair<std::string, Json> calls[] = {
        {"edit_schematic", {{"path", a}, {"operations", place}}},
        {"edit_schematic", {{"path", a}, {"operations", place}, {"save", false}}},
        {"run_simulation", {{"path", a}}},
        {"open_design", {{"path", a}}},
        {"get_simulation_status", {{"path", a}}},
        {"list_schematic_items", {{"path", a}}},
        {"get_design_content", {{"path", a}}},
        {"get_netlist", {{"path", a}}},
        {"close_design", {{"path", a}}},
        {"save_design", {{"path", a}}},
        {"undo", {{"path", a}}},
        {"run_simulation", {{"path", n}}},
        {"set_design_content", {{"path", n}, {"text", "* other\n.end\n"}}},
        {"save_design", {{"path", (dir_ / "b.asc").string()}, {"save_as", a}, {"overwrite", true}}},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name + " " + args.dump());
        const std::size_t sent = window_->requests.size();
        auto r = tool(name, args);
        ASSERT_TRUE(r.is_error);
        const std::string named = args["path"] == n ? "n.cir" : "a.asc";
        EXPECT_EQ(error_of(r), "the window is asking the user whether to restore unsaved changes of " + named +
                                   "; call again once they have answered");
        std::vector<std::string> methods = window_->methods();
        methods.erase(methods.begin(), methods.begin() + static_cast<std::ptrdiff_t>(sent));
        EXPECT_EQ(methods, std::vector<std::string>{"snapshot"}) << "the window was asked more than what it has open";
    }
    // Other documents are served as ever; once answered, so are these.
    EXPECT_FALSE(tool("list_schematic_items", {{"path", (dir_ / "b.asc").string()}}).is_error);
    {
        std::lock_guard lock(window_->mu);
        window_->snapshot.erase("offer");
    }
    EXPECT_FALSE(tool("get_design_content", {{"path", n}}).is_error);
}

// A change sent to a page that died before it answered is told for what is
// known of it: saved when its file changed since it was sent, else not.
TEST_F(Live, AChangeWhosePageDiedIsToldWhatIsKnownOfIt) {
    const std::string a = (dir_ / "a.asc").string();
    show(Json::array({doc("k1", "a.asc")}));
    const Json place = Json::array({{{"op", "place_symbol"}, {"symbol", "res"}, {"at", {{"x", 176}, {"y", 0}}}}});
    struct Case {
        std::string tool;
        Json args;
        bool writes;
        std::string told;
    };
    const std::string stopped = std::string(ostrel_mcp::live::PAGE_STOPPED);
    const std::string reread = ". The window was reloaded: read the design again (list_designs) before going on";
    const Case cases[] = {
        {"edit_schematic", {{"path", a}, {"operations", place}}, true,
         stopped + ": the edit was sent and " + a + " was saved (the file changed on disk since)" + reread},
        {"edit_schematic", {{"path", a}, {"operations", place}}, false,
         stopped + ": the edit was sent but " + a +
             " was not saved; it is kept only if the user restores the window's unsaved changes" + reread},
        {"edit_schematic", {{"path", a}, {"operations", place}, {"save", false}}, false,
         stopped + ": the edit was sent but not saved; it is kept only if the user restores the window's unsaved changes" + reread},
        {"save_design", {{"path", a}}, true,
         stopped + ": the save was sent and " + a + " was saved (the file changed on disk since)" + reread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.args.dump() + (c.writes ? " (written)" : ""));
        window_->on_change = [&](std::string_view, const Json&) -> ostrel::Expected<Json, std::string> {
            if (c.writes) std::ofstream(dir_ / "a.asc", std::ios::app) << "TEXT 0 200 Left 2 ;saved\n";
            return ostrel::unexpected(stopped);
        };
        auto r = tool(c.tool, c.args);
        ASSERT_TRUE(r.is_error);
        EXPECT_EQ(error_of(r), c.told);
    }
    window_->on_change = nullptr;
}

// Ids are the mirror's of one page: once the page was loaded again, an old
// id names nothing, and the agent is told why.
TEST_F(Live, AnIdFromBeforeThePageWasLoadedAgainIsToldSo) {
    show(Json::array({sheet("k1", "a.asc", 1)}), "k1", nullptr, "first");
    const auto old = out(tool("list_designs"))["designs"][0]["id"].get<std::uint64_t>();
    show(Json::array({sheet("k1", "a.asc", 1)}), "k1", nullptr, "second");
    auto r = tool("get_design_content", {{"path", "#" + std::to_string(old)}});
    ASSERT_TRUE(r.is_error);
    EXPECT_EQ(error_of(r), "the window was reloaded; call list_designs");
    const auto now = out(tool("list_designs"))["designs"][0]["id"].get<std::uint64_t>();
    EXPECT_FALSE(tool("get_design_content", {{"path", "#" + std::to_string(now)}}).is_error);
}

// A run the window stopped keeps the fraction it reached, as a run of the
// agent server's own does.
TEST_F(Live, AStoppedRunKeepsTheFractionItReached) {
    show(Json::array({doc("k1", "a.asc")}));
    std::atomic<bool> stop{false};
    window_->on_run = [&](const Json&) -> ostrel::Expected<Json, std::string> {
        {
            std::lock_guard lock(window_->mu);
            window_->running = LiveProgress{1e-3, 0.4, 0.0004, 10, 25, false};
            window_->progress_asks = 0;
        }
        while (!stop) std::this_thread::sleep_for(5ms);
        {
            std::lock_guard lock(window_->mu);
            window_->running.reset();
        }
        return Json{{"status", "cancelled"}};
    };
    auto started = tool("run_simulation", {{"wait", false}});
    ASSERT_FALSE(started.is_error) << out(started).dump();
    const auto job = out(started)["job"];
    // The window's progress was asked for while it ran (by none but the job).
    ostrel_testing::wait_until([&] {
        std::lock_guard lock(window_->mu);
        return window_->running && window_->progress_asks > 0;
    });
    stop = true;
    ostrel_testing::wait_until([&] { return out(tool("get_simulation_status", {{"job", job}}))["result"] == false; });
    auto s = out(tool("get_simulation_status", {{"job", job}}))["job"];
    EXPECT_EQ(s["state"], "finished") << s.dump();
    EXPECT_EQ(s["progress"], 0.4) << s.dump();
}

TEST_F(Live, NewLibrarySettingsStartANewMirrorWithoutOldJobs) {
    show(Json::array({doc("k1", "a.asc")}));
    window_->on_run = [](const Json&) -> ostrel::Expected<Json, std::string> { return Json{{"ok", true}}; };
    auto r = tool("run_simulation");
    ASSERT_FALSE(r.is_error) << std::get<ostrel_mcp::TextContent>(r.content[0]).text;
    EXPECT_EQ(out(tool("get_simulation_status"))["jobs"].size(), 1u);
    EXPECT_EQ(window_->configs, 1);

    show(Json::array({doc("k1", "a.asc")}), "k1", Json{{"libRoot", "/x"}, {"searchPaths", Json::array()}});
    auto status = tool("get_simulation_status");
    EXPECT_EQ(window_->configs, 2);
    // The same settings in another order of keys are no new settings.
    show(Json::array({doc("k1", "a.asc")}), "k1", Json{{"searchPaths", Json::array()}, {"libRoot", "/x"}});
    EXPECT_TRUE(out(tool("get_simulation_status"))["jobs"].empty());
    EXPECT_EQ(window_->configs, 2);
    EXPECT_TRUE(out(status)["jobs"].empty());
    EXPECT_EQ(error_of(tool("get_simulation_status", {{"job", 1}})), "no job 1");
    // Job ids go on from where they were.
    r = tool("run_simulation");
    EXPECT_EQ(out(r)["job"], 2);
}

TEST(SummaryFromApp, ReadsWhatTheWindowReports) {
    using ostrel_mcp::live::summary_from_app;
    auto ok = summary_from_app("/d.asc", Json{{"ok", true}});
    EXPECT_EQ(ok.status, sess::RunStatus::Ok);
    EXPECT_FALSE(ok.error);
    EXPECT_TRUE(ok.diagnostics.empty());

    auto failed = summary_from_app("/d.asc", Json{{"ok", false}, {"error", "boom"}, {"steps", -1}, {"elapsedMs", 2.5}});
    EXPECT_EQ(failed.status, sess::RunStatus::Failed);
    EXPECT_EQ(failed.error, "boom");
    ASSERT_EQ(failed.diagnostics.size(), 1u);
    EXPECT_EQ(failed.diagnostics[0].code, "run");
    EXPECT_EQ(failed.steps, 0u);
    EXPECT_EQ(failed.timing.total_ms, 2.5);

    auto named = summary_from_app("/d.asc", Json{{"status", "cancelled"}, {"ok", true}, {"rawPath", "/d.raw"},
                                                 {"diagnostics", "junk"}, {"points", 7}});
    EXPECT_EQ(named.status, sess::RunStatus::Cancelled);
    EXPECT_EQ(named.files.raw, fs::path("/d.raw"));
    EXPECT_EQ(named.points, 7u);
    EXPECT_EQ(summary_from_app("/d.asc", Json{{"status", "odd"}}).status, sess::RunStatus::Failed);
    // Bytes that are not UTF-8 in a measurement are read, not fatal.
    Json meas = {{"name", "a"}, {"step", 0u}, {"ok", true}, {"value", 1.0}};
    EXPECT_EQ(summary_from_app("/d.asc", Json{{"measurements", Json::array({meas})}}).measurements.size(), 1u);
    meas["\xff"] = 1;
    EXPECT_NO_THROW(summary_from_app("/d.asc", Json{{"measurements", Json::array({meas})}}));
}

}  // namespace

namespace {

// A run of a design as the window's engine makes it, into out_dir when given.
sess::RunSummary engine_run(const fs::path& design, std::optional<fs::path> out_dir) {
    sess::Session s(sess::config::SessionConfig::builtin_only());
    auto id = s.open(design);
    EXPECT_TRUE(id);
    sess::RunOptions o;
    o.out_dir = std::move(out_dir);
    auto job = s.start_run(id->first, o);
    EXPECT_TRUE(job);
    auto done = s.wait_with(*job, std::nullopt, nullptr);
    EXPECT_TRUE(done && done->summary);
    return *done->summary;
}

}  // namespace

TEST_F(Live, ResultsAreReadWhereTheWindowsRunsWriteThemAndSayWhenNotCurrent) {
    const std::string rc = "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 1m 2m)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 2m 0 10u\n";
    std::ofstream(dir_ / "rc.cir") << rc;
    ASSERT_EQ(engine_run(dir_ / "rc.cir", std::nullopt).status, sess::RunStatus::Ok);  // an older rc.raw beside it
    const std::string longer = "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 1m 2m)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 4m 0 10u\n";
    std::ofstream(dir_ / "rc.cir", std::ios::trunc) << longer;
    auto into_folder = engine_run(dir_ / "rc.cir", dir_ / "out");
    ASSERT_TRUE(into_folder.files.raw) << sess::run_status_tag(into_folder.status);
    window_->kept = into_folder;
    show(Json::array({doc("k1", "rc.cir", {{"kind", "netlist"}, {"text", longer}})}));
    auto info = tool("get_raw_info");
    ASSERT_FALSE(info.is_error) << std::get<ostrel_mcp::TextContent>(info.content[0]).text;
    EXPECT_EQ(out(info)["n_points"], into_folder.points);
    EXPECT_FALSE(out(info).contains("freshness"));
    EXPECT_FALSE(out(tool("get_diagnostics")).contains("freshness"));
    // Its log is the design's too.
    auto log = tool("get_log", Json{{"path", (dir_ / "out" / "rc.log").string()}});
    EXPECT_FALSE(log.is_error) << std::get<ostrel_mcp::TextContent>(log.content[0]).text;

    // The window's next run failed and left the folder's file as it was.
    auto failed = into_folder;
    failed.status = sess::RunStatus::Failed;
    failed.files.raw.reset();
    window_->kept = failed;
    EXPECT_EQ(out(tool("get_raw_info"))["freshness"]["reason"], "last_run_failed");
    EXPECT_EQ(out(tool("list_designs"))["designs"][0]["freshness"]["reason"], "last_run_failed");
    EXPECT_EQ(out(tool("get_diagnostics"))["freshness"]["reason"], "last_run_failed");
    // One under way in the window says so first.
    window_->running = LiveProgress{};
    EXPECT_EQ(out(tool("get_raw_info"))["freshness"]["reason"], "run_under_way");
    window_->running.reset();
    window_->kept = into_folder;
    window_->kept->timing.total_ms += 1;  // a new run
    EXPECT_FALSE(out(tool("get_raw_info")).contains("freshness"));
}
