/*
 * Drives a SessionBackend the way an agent would, opening or writing designs in a temporary
 * folder, running them and reading the replies. Most tests hand a tool name and JSON arguments
 * straight to the backend, while the ToolCall tests send a full protocol message and so also pass
 * the checks made on that route. State builds up within a test: a design must be open before it
 * can run, and a run must finish before its results can be read. The fixture gives each test its
 * own folder, session and recorder. Many expectations compare whole message texts, so rewording a
 * message in the backend breaks them.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_testing/wait.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel_mcp::Json;
using namespace ostrel_mcp::backend;

// A netlist that runs long enough to be watched (a few hundred ms).
constexpr const char* SLOW_RC =
    "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 5m 10m)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 0.2 0 1u\n.end\n";
// The run ends at 5 ms, and the window test relies on that when it expects the data range 0..5ms.
// Other tests save this text and compare it byte for byte.
constexpr const char* QUICK_RC = "* rc\nV1 in 0 1\nR1 in out 1k\nC1 out 0 1u\n.tran 0 5m\n.end\n";

// A run of many seconds that writes little: a long RC ladder, one node saved.
std::string long_ladder() {
    std::string text = "* ladder\nV1 n0 0 SIN(0 1 1k)\n";
    // Each pass adds one resistor from the previous node and one capacitor to ground: i = 1 gives
    // "R1 n0 n1 1" and "C1 n1 0 1n". The 20000 sections make each time point costly to solve.
    for (int i = 1; i <= 20000; ++i) {
        const std::string n = std::to_string(i);
        text += "R" + n + " n" + std::to_string(i - 1) + " n" + n + " 1\nC" + n + " n" + n + " 0 1n\n";
    }
    // The last .tran value bounds the time step to 1 us over a 1 s run, which means at least a
    // million points. Saving V(n1) alone keeps the results small in spite of that.
    return text + ".save V(n1)\n.tran 0 1 0 1u\n.end\n";
}

// Stands in for the client's side of a call. It stores each notification for later checks and can
// play a client that gives up. Its flags are not reset between calls, so a test that makes a
// second waited run must clear them itself.
class Recorder final : public ostrel_mcp::Notifier {
public:
    void notify(std::string_view method, Json params) override {
        // The method name is copied into the Json because a string_view does not keep its text
        // alive after the call.
        seen.push_back(Json{{"method", std::string(method)}, {"params", std::move(params)}});
    }
    void waiting() override { waited = true; }
    // The client cancels the call once it waits.
    bool cancelled() const override { return cancel_when_waiting && waited; }
    // Notifications in order of arrival; an empty list is how a test proves that no progress was
    // sent.
    std::vector<Json> seen;
    bool waited = false;
    // Has no effect until waiting() has been called, so the cancellation always falls on a call
    // that is already waiting and not on its start.
    bool cancel_when_waiting = false;
};

// Googletest builds a new fixture object for each test, so no open design, job or undo history
// carries over from one test to the next.
class Backend : public ::testing::Test {
protected:
    // The folder name joins the random seed and the test name, so tests do not share files. The
    // same seed gives the same name again, which is why leftovers of a broken run are removed
    // before the folder is made.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ostrel-mcp-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Goes straight to call_tool and past the argument checks of the protocol route. That is why a
    // test here can pass a list with a number in it and be answered, while ToolCall sees the same
    // kind of list refused.
    ostrel_mcp::ToolResult call(std::string_view tool, Json args) { return be_.call_tool(tool, std::move(args), rec_); }
    // The structured content of a success, or the error text of a failure.
    Json ok(std::string_view tool, Json args) {
        // EXPECT does not stop the test, so after a failure the caller goes on with whatever came
        // back. A success without a structured part, such as a plot, gives a null Json.
        auto r = call(tool, std::move(args));
        EXPECT_FALSE(r.is_error) << tool << ": " << std::get<ostrel_mcp::TextContent>(r.content[0]).text;
        return r.structured.value_or(Json());
    }
    // Suits failures that consist of text alone, in the form of a JSON object with an "error"
    // member. A failed run or edit also carries a structured report and would break the second
    // check, so those tests use call instead.
    std::string error(std::string_view tool, Json args) {
        auto r = call(tool, std::move(args));
        EXPECT_TRUE(r.is_error) << tool;
        EXPECT_FALSE(r.structured);
        return Json::parse(std::get<ostrel_mcp::TextContent>(r.content[0]).text)["error"].get<std::string>();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    SessionBackend be_{ostrel_session::config::SessionConfig::builtin_only()};
    Recorder rec_;
};

// One backend serves all rows, and none of them opens a design, so "no active design" still holds
// when close_design is reached.
TEST_F(Backend, FailureTexts) {
    // Puts a file in place so that create_design has something to refuse to replace.
    std::ofstream(path("there.cir")) << QUICK_RC;
    // The first row shows that tool names are matched by case. The last two show that a bare
    // prefix leaves an empty name in the message and that the prefix itself is not recognised in
    // capitals.
    const std::tuple<std::string, Json, std::string> cases[] = {
        {"Open_design", Json::object(), "unknown tool Open_design"},
        {"open_design", Json{{"path", 5}}, "missing argument 'path'"},
        {"create_design", Json{{"path", path("there.cir")}}, path("there.cir") + " already exists; use open_design"},
        {"set_design_content", Json::object(), "missing argument 'text'"},
        {"close_design", Json::object(), "no active design"},
        {"cancel_simulation", Json{{"job", 99}}, "not found: job 99"},
        {"get_simulation_status", Json{{"job", 99}}, "not found: job 99"},
        {"search_symbols", Json{{"limit", 5}}, "missing argument 'query'"},
        {"get_symbol", Json::object(), "missing argument 'name'"},
        {"import_kicad", Json::object(), "missing argument 'bundle_path'"},
        {"get_reference_doc", Json{{"name", "ostrel-doc:///"}}, "no reference doc named ; see list_reference_docs"},
        {"get_reference_doc", Json{{"name", "OSTREL-DOC:///models"}},
         "no reference doc named OSTREL-DOC:///models; see list_reference_docs"},
    };
    for (const auto& [tool, args, text] : cases) EXPECT_EQ(error(tool, args), text) << tool;
    // rfind with position 0 can match at the very start alone, so this is a test for a prefix;
    // what follows the colon is left free.
    EXPECT_EQ(error("edit_schematic", Json::object()).rfind("invalid 'operations': ", 0), 0u);
}

// A null in place of the arguments object is accepted. Comparing the dumped text checks the whole
// answer, so an added member would show up as well.
TEST_F(Backend, DesignsWithoutAnActiveOne) {
    EXPECT_EQ(ok("get_active_design", nullptr).dump(), R"({"path":"","type":""})");
    EXPECT_EQ(ok("list_designs", nullptr).dump(), R"({"designs":[]})");
}

TEST_F(Backend, ReferenceDocuments) {
    // The order matters: both the resource list and the tool's list are compared with this one
    // index by index.
    const char* names[] = {"architecture", "dot-commands",       "elements",  "models",
                           "expressions",  "lexical",            "options",   "analysis-semantics",
                           "waveforms",    "netlist-and-log",    "raw-format", "asc-format"};
    auto list = be_.resources();
    // The sizes are asserted, not just expected, because the loop below indexes both lists up to
    // 11.
    ASSERT_EQ(list.size(), 12u);
    auto docs = ok("list_reference_docs", Json::object())["docs"];
    ASSERT_EQ(docs.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(list[i].name, names[i]);
        EXPECT_EQ(list[i].uri, std::string("ostrel-doc:///") + names[i]);
        EXPECT_EQ(list[i].mime_type, "text/markdown");
        EXPECT_TRUE(list[i].description && !list[i].description->empty());
        EXPECT_EQ(docs[i]["uri"], list[i].uri);
        EXPECT_EQ(docs[i]["docname"], names[i]);
        EXPECT_EQ(docs[i]["summary"], *list[i].description);
        // Uses the URI as the list gave it, which proves that each listed resource can be read
        // back.
        auto read = be_.read_resource(list[i].uri);
        ASSERT_TRUE(read) << names[i];
        EXPECT_EQ(read->first, "text/markdown");
        // A real document, the same bytes as its source file.
        EXPECT_EQ(read->second.rfind("# ", 0), 0u) << names[i];
        EXPECT_GT(read->second.size(), 2000u) << names[i];
        // Binary mode keeps line ends as they are on disk. If the source cannot be opened, bytes
        // stays empty and the comparison fails, because the document has been found to be longer
        // than 2000 bytes.
        std::ifstream src(std::string(OSTREL_REFERENCE_SOURCES) + "/" + names[i] + ".md", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
        EXPECT_EQ(read->second, bytes) << names[i];
    }
    // Reading twice must give the same type and text, so a read leaves no trace on the next one.
    EXPECT_EQ(be_.read_resource("ostrel-doc:///models"), be_.read_resource("ostrel-doc:///models"));
    // Resource URIs must match exactly: other capitals, a trailing slash or space, a missing or
    // extra slash and a bare name are all turned down.
    for (auto bad : {"ostrel-doc:///", "ostrel-doc:///Models", "ostrel-doc:///models/", "ostrel-doc://models",
                     "ostrel-doc:////models", "models", "OSTREL-DOC:///models", "ostrel-doc:///models "})
        EXPECT_FALSE(be_.read_resource(bad)) << bad;
    // The tool looks names up without regard to case, with or without the prefix.
    for (auto name : {"MODELS", "ostrel-doc:///models", "models"}) {
        auto got = ok("get_reference_doc", Json{{"name", name}});
        EXPECT_EQ(got["docname"], "models");
        EXPECT_EQ(got["text"], be_.read_resource("ostrel-doc:///models")->second);
    }
}

TEST_F(Backend, ContentSavesByDefaultAndNotWhenAsked) {
    auto created = ok("create_design", Json{{"path", path("a.cir")}, {"text", QUICK_RC}});
    EXPECT_EQ(created["status"], "ok");
    // Setting the text the design already holds is reported as unchanged. It also makes no history
    // entry, or the second undo further down would find something to take back.
    EXPECT_EQ(ok("set_design_content", Json{{"text", QUICK_RC}}).dump(), R"({"status":"unchanged"})");
    std::string changed = std::string(QUICK_RC) + "* note\n";
    // With save set to false the edit lives in memory alone: saved is null and the design is
    // dirty.
    auto unsaved = ok("set_design_content", Json{{"text", changed}, {"save", false}});
    EXPECT_TRUE(unsaved["saved"].is_null());
    EXPECT_EQ(ok("get_active_design", Json::object())["dirty"], true);
    auto undone = ok("undo", Json{{"path", 3}});  // a number is no path: the active design
    EXPECT_EQ(undone["status"], "ok");
    // Undo saves by default, just as setting content does, so a string is expected here where the
    // unsaved edit gave null.
    EXPECT_TRUE(undone["saved"].is_string());
    // The one real edit has been undone, and creating the design does not count as a step that can
    // be taken back.
    EXPECT_EQ(error("undo", Json::object()), "nothing to undo");
    EXPECT_EQ(ok("get_netlist", Json::object())["text"], QUICK_RC);
}

TEST_F(Backend, EditReportsEmptyAndPartialBatches) {
    ok("create_design", Json{{"path", path("e.asc")}});
    // An empty batch is a success that did nothing: no operation applied, no error and no save.
    auto none = call("edit_schematic", Json{{"operations", Json::array()}});
    EXPECT_FALSE(none.is_error);
    EXPECT_EQ((*none.structured)["applied"], 0);
    EXPECT_TRUE((*none.structured)["error"].is_null());
    EXPECT_TRUE((*none.structured)["saved"].is_null());

    // The new schematic has no R9, so the delete fails at index 0 and the valid flag after it must
    // not be applied either.
    Json ops = Json::parse(R"([{"op":"delete","target":{"kind":"instance","name":"R9"}},
                               {"op":"add_flag","at":{"x":0,"y":0},"name":"0"}])");
    // A failed batch is an error that still carries a structured report, so it is read through
    // call rather than through the error helper.
    auto first_fails = call("edit_schematic", Json{{"operations", ops}});
    EXPECT_TRUE(first_fails.is_error);
    ASSERT_TRUE(first_fails.structured);
    EXPECT_EQ((*first_fails.structured)["applied"], 0);
    EXPECT_TRUE((*first_fails.structured)["saved"].is_null());
    EXPECT_EQ((*first_fails.structured)["error"].get<std::string>().rfind("operation 0 (", 0), 0u);

    // A batch is applied whole or not at all: the first edit of a batch whose
    // second fails is not kept, saved or put in the history.
    const std::string before = ok("get_design_content", Json::object())["text"];
    // The same two operations in reverse order, so that a valid edit comes before the failing one
    // and would have to be taken back.
    Json second = Json::parse(R"([{"op":"add_flag","at":{"x":0,"y":0},"name":"0"},
                                  {"op":"delete","target":{"kind":"instance","name":"R9"}}])");
    auto second_fails = call("edit_schematic", Json{{"operations", second}});
    EXPECT_TRUE(second_fails.is_error);
    ASSERT_TRUE(second_fails.structured);
    EXPECT_EQ((*second_fails.structured)["applied"], 0);
    // The effects of the flag are not reported, since the flag was not kept.
    EXPECT_EQ((*second_fails.structured)["effects"], Json::array());
    EXPECT_TRUE((*second_fails.structured)["saved"].is_null());
    EXPECT_EQ((*second_fails.structured)["error"].get<std::string>().rfind("operation 1 (delete) failed: ", 0), 0u);
    EXPECT_EQ(ok("get_design_content", Json::object())["text"], before);
    // Neither failed batch may leave a history entry, even one that would restore the same text.
    EXPECT_EQ(error("undo", Json::object()), "nothing to undo");
}

TEST_F(Backend, WaitedRunAnswersBeforeClientsGiveUpAndStopsWhenCancelled) {
    // Shortens the wait to 200 ms, far below the length of the ladder's run, so that the answer
    // with a running job comes quickly and does not depend on the machine's speed.
    be_.set_longest_wait(std::chrono::milliseconds(200));
    ok("create_design", Json{{"path", path("long.cir")}, {"text", long_ladder()}});
    // Without a progress token the call answers with its job still running.
    auto r = ok("run_simulation", Json::object());
    EXPECT_TRUE(rec_.waited);
    // Asserted because the lines below need the job number, which is of use just while the run is
    // going on.
    ASSERT_EQ(r["status"], "running") << r.dump();
    const auto job = r["job"].get<std::uint64_t>();
    // The message must spell out the follow-up call with this job's number, so that an agent can
    // copy it.
    EXPECT_NE(r["message"].get<std::string>().find("get_simulation_status with {\"job\": " + std::to_string(job) + "}"),
              std::string::npos);
    // In a status answer, result tells whether the job is still running: true here, false once it
    // has stopped.
    EXPECT_EQ(ok("get_simulation_status", Json{{"job", job}})["result"], true);
    ok("cancel_simulation", Json{{"job", job}});
    // A cancelled job does not have to stop at once, so the status is polled. The second run must
    // not begin before this one has ended, as a design that is already simulating refuses another
    // run.
    EXPECT_TRUE(ostrel_testing::wait_until(
        [&] { return ok("get_simulation_status", Json{{"job", job}})["result"] == false; }));
    // With one it waits on until the client cancels the call: the job stops.
    rec_.waited = false;
    // The flag waited was cleared just above. Left over from the first run, it would make
    // cancelled() true from the start, and the call might stop before it had waited at all.
    rec_.cancel_when_waiting = true;
    auto stopped = call("run_simulation", Json{{"_meta", {{"progressToken", 1}}}});
    // A cancelled run is an error with a structured summary, and the lines below read that
    // summary.
    ASSERT_TRUE(stopped.structured);
    EXPECT_TRUE(stopped.is_error);
    EXPECT_EQ((*stopped.structured)["summary"]["status"], "cancelled") << stopped.structured->dump().substr(0, 300);
    EXPECT_EQ(ok("get_simulation_status", Json::object())["result"], false);
}

TEST_F(Backend, RunWaitsWithProgressAndReadsResults) {
    ok("create_design", Json{{"path", path("slow.cir")}, {"text", SLOW_RC}});
    // The progress token is what asks for notifications, and the call returns after the run is
    // complete.
    auto run = ok("run_simulation", Json{{"_meta", {{"progressToken", 7}}}});
    EXPECT_EQ(run["result"], true);
    // Without this the loop below would pass on an empty list and prove nothing. SLOW_RC runs long
    // enough for at least one notification to be sent.
    ASSERT_FALSE(rec_.seen.empty());
    // Starts below zero so that a first progress of 0 passes the strict comparison. After that
    // each value must be larger than the last, and a repeated value fails.
    double last = -1;
    for (const auto& n : rec_.seen) {
        EXPECT_EQ(n["method"], "notifications/progress");
        const Json& p = n["params"];
        EXPECT_EQ(p["progressToken"], 7);
        EXPECT_EQ(p["total"], 100);
        // Progress has to be a float in the JSON, also when its value is whole.
        EXPECT_TRUE(p["progress"].is_number_float());
        EXPECT_GT(p["progress"].get<double>(), last);
        last = p["progress"].get<double>();
        // The message gives the position of the run in exponent form, hence the search for an 'e'
        // after the prefix.
        EXPECT_EQ(p["message"].get<std::string>().rfind("x = ", 0), 0u);
        EXPECT_NE(p["message"].get<std::string>().find('e'), std::string::npos);
    }

    auto info = ok("get_raw_info", Json::object());
    EXPECT_EQ(info["analysis"], "Transient Analysis");
    EXPECT_EQ(error("read_waveforms", Json{{"signals", Json::array({"V(out)"})}, {"max_values", 0}}),
              "'max_values' must be a positive integer, or -1 for unlimited");
    // 1.0 is stored as a float and refused, although its value is a whole number; 0 alone would
    // pass.
    EXPECT_EQ(error("read_waveforms", Json{{"signals", Json::array({"V(out)"})}, {"steps", Json::array({0, 1.0})}}),
              "'steps' must be an array of non-negative step indices");
    EXPECT_EQ(error("read_waveforms", Json{{"signals", Json::array({"V(out)"})}, {"complex_format", "bode"}}),
              "'complex_format' must be 'polar' or 'cartesian'");
    // Called directly, the reader drops the 3 and the null and answers for the one name that is
    // left.
    auto read = ok("read_waveforms", Json{{"signals", Json::array({"V(out)", 3, nullptr})}, {"max_points", 20}});
    EXPECT_TRUE(read["data"].contains("V(out)"));
    // An explicit empty list of steps yields no rows, which is reported as a fault and not as an
    // empty answer.
    EXPECT_EQ(error("get_signal_stats", Json{{"signals", Json::array({"V(out)"})}, {"steps", Json::array()}}),
              "'signals' must name at least one signal");
    EXPECT_EQ(error("export_waveforms_sqlite", Json{{"db_path", "out.db"}}),
              "'db_path' is required and must be an absolute path");
    EXPECT_EQ(error("evaluate_meas", Json{{"statements", 5}}), "'statements' must be an array of .meas statements");
    // A width that is no integer is ignored on this route, and the plot is drawn at its default
    // size.
    auto plot = call("plot_waveforms", Json{{"signals", Json::array({"V(out)"})}, {"width", "wide"}});
    ASSERT_FALSE(plot.is_error);
    ASSERT_EQ(plot.content.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ostrel_mcp::ImageContent>(plot.content[0]));
    EXPECT_EQ(std::get<ostrel_mcp::TextContent>(plot.content[1]).text.rfind("Transient Analysis plot of V(out) (", 0),
              0u);
    // A plot is an image followed by a text label, with no structured part.
    EXPECT_FALSE(plot.structured);
    // An unknown complex part must fail with some message; the wording is left open.
    EXPECT_FALSE(error("plot_waveforms", Json{{"signals", Json::array({"V(out)"})}, {"complex_part", "Phase"}}).empty());

    auto log = ok("get_log", Json::object());
    EXPECT_TRUE(log["text"].is_string());
    // The log beside the netlist may be named by its path, since its design is open, and gives the
    // same text as the call without one.
    EXPECT_EQ(ok("get_log", Json{{"path", path("slow.log")}})["text"], log["text"]);
    // Only the logs of open documents: a copy is any other file.
    fs::copy_file(path("slow.log"), path("copy.LOG"));
    EXPECT_EQ(error("get_log", Json{{"path", path("copy.LOG")}}),
              path("copy.LOG") + ": not the log of an open design or results file (open it first)");
}

TEST_F(Backend, SaveAsReplacesOnlyItsOwnKindWhenAsked) {
    ok("create_design", Json{{"path", path("d.cir")}, {"text", QUICK_RC}});
    using namespace std::string_literals;
    // Each row holds a file name, its starting bytes and the refusal expected. The s suffix makes
    // a std::string with its length, which keeps the NUL inside the SQLite header; a plain literal
    // would be cut off there.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"pic.png", "\x89PNG\r\n\x1a\n"s, "exists and is a PNG image; it was not replaced (choose another name)"},
        {"w.raw", "Title: x\nPlotname: y\n", "exists and is a waveform file (.raw); it was not replaced"},
        {"db.sqlite", "SQLite format 3\0"s + std::string(90, '\1'), "exists and is an SQLite database"},
        {"s.asc", "Version 4\nSHEET 1 880 680\n", "exists and is a schematic"},
        {"notes.cir", "my notes\n", "already exists; pass \"overwrite\": true to replace it"},
    };
    for (const auto& [name, bytes, refusal] : cases) {
        std::ofstream(path(name), std::ios::binary) << bytes;
        // Overwrite is true for each file of a foreign kind, so those refusals hold even when
        // replacement was asked for. For notes.cir it is false, and the message names the flag
        // that would allow it.
        auto e = error("save_design", Json{{"save_as", path(name)}, {"overwrite", name != "notes.cir"}});
        EXPECT_NE(e.find(refusal), std::string::npos) << name << ": " << e;
        std::ifstream in(path(name), std::ios::binary);
        // A refusal must leave the file as it was, byte for byte.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
    }
    EXPECT_EQ(ok("save_design", Json{{"save_as", path("notes.cir")}, {"overwrite", true}})["path"], path("notes.cir"));
    EXPECT_EQ(ok("save_design", Json{{"save_as", path("new.cir")}})["path"], path("new.cir"));
    // The file exists by now, yet saving to the same place again needs no overwrite, unlike the
    // first attempt on notes.cir.
    EXPECT_EQ(ok("save_design", Json{{"save_as", path("new.cir")}})["path"], path("new.cir"));
}

TEST_F(Backend, PathArgumentsAreChecked) {
    std::ofstream(path("secret.txt")) << "secret";
    ok("create_design", Json{{"path", path("d.cir")}, {"text", QUICK_RC}});
    using namespace std::string_literals;
    // The s suffix gives a string of one NUL character. Without it the literal would read as an
    // empty string and the paths below would hold no NUL.
    const std::string nul = "\0"s;
    // The bundle name with the \x7f is relative as well, yet the control character is what gets
    // reported, so that check comes before the one for an absolute path.
    const std::tuple<std::string, Json, std::string> cases[] = {
        {"get_log", Json{{"path", path("secret.txt") + nul + ".log"}}, "path contains a NUL byte ('path')"},
        {"create_design", Json{{"path", path("x") + nul + ".cir"}}, "path contains a NUL byte ('path')"},
        {"save_design", Json{{"save_as", path("a\nb.cir")}}, "path contains a control character ('save_as')"},
        {"export_waveforms_sqlite", Json{{"db_path", path("o") + nul + ".db"}},
         "path contains a NUL byte ('db_path')"},
        {"import_kicad", Json{{"bundle_path", "h\x7f.json"}}, "path contains a control character ('bundle_path')"},
        {"open_design", Json{{"path", "d.cir"}}, "'path' must be an absolute path"},
        {"get_log", Json{{"path", "../secret.log"}}, "'path' must be an absolute path"},
        {"save_design", Json{{"save_as", "elsewhere.cir"}}, "'save_as' must be an absolute path"},
        {"import_kicad", Json{{"bundle_path", "handoff.json"}}, "'bundle_path' must be an absolute path"},
        {"get_log", Json{{"path", path("secret.log")}},
         path("secret.log") + ": not the log of an open design or results file (open it first)"},
    };
    for (const auto& [tool, args, text] : cases) EXPECT_EQ(error(tool, args), text) << tool << " " << args.dump();
    // A path cut off at its NUL would have created a file named x.
    EXPECT_FALSE(fs::exists(path("x")));
    // None of the refused calls, open and create among them, may change which design is active.
    EXPECT_EQ(ok("get_active_design", Json::object())["path"], path("d.cir"));
}

TEST_F(Backend, RunWithoutWaitingIsPolled) {
    ok("create_design", Json{{"path", path("bg.cir")}, {"text", SLOW_RC}});
    auto started = ok("run_simulation", Json{{"wait", false}});
    EXPECT_EQ(started["status"], "running");
    auto job = started["job"];
    // Depends on the first run still going when the second is asked for, which is why the slow
    // netlist is used here.
    EXPECT_EQ(error("run_simulation", Json::object()).find("already simulating") != std::string::npos, true);
    // The outcome of the wait is not checked here; a timeout shows up in the status checks that
    // follow.
    ostrel_testing::wait_until([&] { return ok("get_simulation_status", Json{{"job", job}})["result"] == false; },
                               ostrel_testing::WAIT_LIMIT, std::chrono::milliseconds(25));
    auto status = ok("get_simulation_status", Json::object());
    EXPECT_EQ(status["result"], false);
    // A finished job stays on the list, and the refused second run has added none.
    EXPECT_EQ(status["jobs"].size(), 1u);
    // Cancelling a job that has already ended is accepted without complaint.
    EXPECT_EQ(ok("cancel_simulation", Json{{"job", job}})["status"], "ok");
    // No progress token was given, so nothing may have been sent to the client.
    EXPECT_TRUE(rec_.seen.empty());
}

// What goes through the protocol, as a client sends it.
class ToolCall : public Backend {
protected:
    // The JSON-RPC error of a call, or an empty object for a reply.
    // A call through the protocol as the agent reads its refusal: the text
    // of a failed result ("" when the call went through). Faults of the
    // arguments are never protocol errors.
    std::string refusal(std::string_view tool, Json args) {
        // The id makes this a JSON-RPC request; without one it would be a notification, which gets
        // no reply.
        Json msg{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}};
        msg["params"] = Json{{"name", std::string(tool)}, {"arguments", std::move(args)}};
        auto reply = ostrel_mcp::handle_message(be_, msg, rec_);
        // A missing reply or a protocol error becomes a text that equals no expected message, so
        // the comparison fails and prints what came back.
        if (!reply || reply->contains("error")) return "a protocol error: " + (reply ? reply->dump() : "none");
        const Json& result = (*reply)["result"];
        // A result without isError counts as a success, which the empty string stands for.
        if (!result.value("isError", false)) return "";
        return Json::parse(result["content"][0]["text"].get<std::string>())["error"].get<std::string>();
    }
};

TEST_F(ToolCall, ValuesOfAnotherTypeAndUnknownFieldsAreRefused) {
    ok("create_design", Json{{"path", path("q.cir")}, {"text", QUICK_RC}});
    // Gives q.cir results, so that the reading tools have something to read and can fail for no
    // reason but their arguments.
    ok("run_simulation", Json::object());
    ok("create_design", Json{{"path", path("e.asc")}});
    // Places the resistor that the operations below address as R1. The schematic was created last
    // and is therefore the active design.
    ok("edit_schematic", Json::parse(R"({"operations":[{"op":"place_symbol","symbol":"res","at":{"x":0,"y":0}}]})"));
    const std::string before = ok("get_design_content", Json::object())["text"];
    const std::string cir = path("q.cir");
    // The arguments are kept as JSON text and parsed for each row, so that 5.0 arrives as a float
    // and the messages can quote the value as the client wrote it.
    struct Case {
        std::string tool;
        std::string args;
        std::string message;
    };
    // Positions are counted from 0 and nested fields are named by their path: the 3 in ["V(out)",
    // 3] is item 1, and a wrong y inside at is 'at.y'.
    const Case cases[] = {
        {"get_signal_stats", R"j({"signals":["V(out)"],"x_min":"1m","x_max":"2m"})j",
         "'x_min' must be a number (got the string \"1m\")"},
        {"read_waveforms", R"j({"signals":["V(out)"],"max_points":"5"})j",
         "'max_points' must be an integer (got the string \"5\")"},
        {"read_waveforms", R"j({"signals":["V(out)"],"max_points":5.0})j",
         "'max_points' must be an integer (got the number 5.0)"},
        {"read_waveforms", R"j({"signals":["V(out)",3]})j",
         "'signals' item 1 must be a string (got the number 3)"},
        {"run_simulation", R"j({"wait":"false"})j",
         "'wait' must be a boolean (got the string \"false\")"},
        {"search_symbols", R"j({"query":"res","limit":"2"})j", "'limit' must be an integer (got the string \"2\")"},
        {"plot_waveforms", R"j({"signals":["V(out)"],"width":1.5})j",
         "'width' must be an integer (got the number 1.5)"},
        {"edit_schematic", R"j({"operations":[{"op":"place_symbol","symbol":"res","at":{"x":0,"y":0},"orient":"R90"}]})j",
         "operation 0 (place_symbol): unknown field 'orient' (expected symbol, at, orientation, attrs)"},
        {"edit_schematic", R"j({"operations":[{"op":"move","target":{"kind":"instance","name":"R1"},"dx":16,"dy":0,"drag":true}]})j",
         "operation 0 (move): unknown field 'drag' (expected target, dx, dy, drag_wires)"},
        {"edit_schematic",
         R"j({"operations":[{"op":"add_flag","at":{"x":0,"y":0},"name":"0"},{"op":"add_wire","a":{"x":0,"y":0},"b":{"x":0,"y":32},"color":"red"}]})j",
         "operation 1 (add_wire): unknown field 'color' (expected a, b)"},
        {"edit_schematic", R"j({"operations":[{"op":"rotate","target":{"kind":"instance","name":"R1","nam":"R1"}}]})j",
         "operation 0 (rotate): unknown field 'nam' in 'target' (expected name)"},
        {"edit_schematic", R"j({"operations":[{"op":"move","target":{"kind":"instance","name":"R1"},"dx":"16","dy":0}]})j",
         "operation 0 (move): 'dx' must be an integer (got the string \"16\")"},
        {"edit_schematic", R"j({"operations":[{"op":"add_flag","at":{"x":0,"y":true},"name":"0"}]})j",
         "operation 0 (add_flag): 'at.y' must be an integer (got the boolean true)"},
        {"edit_schematic", R"j({"operations":[{"op":"place_symbol","symbol":"res","at":{"x":0,"y":0},"attrs":{"Value":10}}]})j",
         "operation 0 (place_symbol): 'attrs.Value' must be a string (got the number 10)"},
    };
    for (const auto& c : cases) {
        Json args = Json::parse(c.args);
        // The active design is e.asc, so tools that work on the netlist are pointed at q.cir by
        // path. The edits are left to act on the active schematic.
        if (c.tool != "edit_schematic" && c.tool != "search_symbols") args["path"] = cir;
        EXPECT_EQ(refusal(c.tool, std::move(args)), c.message) << c.args;
    }
    // One batch holds a valid add_flag before its faulty wire; the unchanged text shows that a
    // refused batch applies none of its operations.
    EXPECT_EQ(ok("get_design_content", Json{{"path", path("e.asc")}})["text"], before);
    // A null stands for an argument left out.
    EXPECT_EQ(refusal("get_signal_stats", Json{{"path", cir}, {"signals", Json::array({"V(out)"})}, {"x_min", nullptr}}),
              "");
    // A list is a list, even of one name.
    for (const auto& [tool, key] : {std::pair{"read_waveforms", "signals"}, std::pair{"evaluate_meas", "statements"}})
        EXPECT_EQ(refusal(tool, Json{{"path", cir}, {key, "V(out)"}}),
                  "'" + std::string(key) + "' must be an array (got the string \"V(out)\")");
}

TEST_F(Backend, AWindowThatHoldsNoPointIsAnError) {
    ok("create_design", Json{{"path", path("q.cir")}, {"text", QUICK_RC}});
    ok("run_simulation", Json::object());
    // Caught from the arguments alone, before the results are looked at: 2 ms is greater than 1
    // ms.
    EXPECT_EQ(error("get_signal_stats", Json{{"signals", Json::array({"V(out)"})}, {"x_min", 2e-3}, {"x_max", 1e-3}}),
              "x_min and x_max must be finite with x_min <= x_max");
    // One end alone is a valid window, but 1 s lies past the end of a 5 ms run. An error is
    // expected rather than statistics over nothing.
    EXPECT_EQ(error("get_signal_stats", Json{{"signals", Json::array({"V(out)"})}, {"x_min", 1.0}}),
              "the window from 1s lies outside the data (0..5ms)");
    // One misspelt name fails the whole plot although V(out) exists, and the message suggests the
    // nearest name.
    auto plot = call("plot_waveforms", Json{{"signals", Json::array({"V(ot)", "V(out)"})}});
    ASSERT_TRUE(plot.is_error);
    EXPECT_NE(std::get<ostrel_mcp::TextContent>(plot.content[0]).text.find(
                  "no signal V(ot) in the results (nearest: V(out)"),
              std::string::npos);
}

TEST_F(Backend, AnAttributeNothingReadsIsAWarning) {
    ok("create_design", Json{{"path", path("w.asc")}});
    // The misspelt Valeu stands beside a correct Value, so the warning concerns an attribute that
    // nothing reads and not a missing value. The other two operations set attributes that are
    // read.
    auto placed = ok("edit_schematic", Json::parse(R"({"operations":[
        {"op":"place_symbol","symbol":"res","at":{"x":0,"y":0},"attrs":{"Valeu":"10k","Value":"1k"}},
        {"op":"set_attribute","target":{"kind":"instance","name":"R1"},"key":"SpiceLine","value":"tc1=1m"},
        {"op":"set_attribute","target":{"kind":"instance","name":"R1"},"key":"Spiceline2","value":"x"}]})"));
    const Json& fx = placed["effects"];
    // One effect for each operation, in the same order, so the index picks the operation.
    ASSERT_EQ(fx.size(), 3u);
    // The warning names the stray attribute and offers the likely one; the placement still
    // succeeds.
    EXPECT_EQ(fx[0]["warnings"], Json::array({"attribute Valeu is read neither by the symbol nor by the netlist; "
                                              "did you mean Value?"}));
    EXPECT_FALSE(fx[1].contains("warnings"));
    EXPECT_FALSE(fx[2].contains("warnings"));  // names are read ignoring case
}

TEST_F(Backend, ArgumentReaders) {
    // Calls the readers directly, without a backend call, to fix how they treat absent, null and
    // wrongly typed values.
    EXPECT_EQ(signals_arg(Json{{"signals", Json::array({"V(out)"})}}), std::vector<std::string>{"V(out)"});
    EXPECT_TRUE(signals_arg(Json{{"signals", 5}}).empty());
    // The outer value is present and the optional inside it is empty: null means that no steps
    // were chosen. The next line is the other case, where there is no outer value because -1 is an
    // error.
    EXPECT_FALSE(steps_arg(Json{{"steps", nullptr}}).value());
    EXPECT_FALSE(steps_arg(Json{{"steps", Json::array({-1})}}).has_value());
    EXPECT_EQ(complex_format(Json{{"complex_format", "Polar"}}).value(), ostrel_session::results::ComplexFormat::Polar);
    // A number falls back to Cartesian, while an unknown string would be an error.
    EXPECT_EQ(complex_format(Json{{"complex_format", 3}}).value(), ostrel_session::results::ComplexFormat::Cartesian);
}

}  // namespace

TEST_F(Backend, LinesOfFilesTheAgentWasNotGivenAreNotQuoted) {
    // The design's own lines are quoted; an included file's are not, nor a
    // netlist a bundle names outside its folder: where, but not what.
    const std::string secret = "the secret words";
    fs::create_directories(dir_ / "elsewhere");
    std::ofstream(dir_ / "elsewhere/secret.txt") << secret << "\n";
    // Two faults are planted: the included text is no valid netlist, and {nothere} names a
    // parameter that is not defined. The second sits in the design's own file and so may be
    // quoted.
    std::ofstream(dir_ / "top.cir") << "* top\n.include " << (dir_ / "elsewhere/secret.txt").string()
                                    << "\nV1 1 0 1\nR1 1 0 {nothere}\n.op\n.end\n";
    ok("open_design", {{"path", path("top.cir")}});
    const Json diags = ok("get_diagnostics", Json::object());
    // Both flags are needed because the check for the secret words would also pass on an empty
    // list of diagnostics.
    bool own_quoted = false, included_seen = false;
    for (const Json& d : diags["check"]) {
        EXPECT_EQ(d.dump().find("secret words"), std::string::npos) << d.dump();
        // Looks for a diagnostic in top.cir that carries its source line, which shows that quoting
        // is not simply switched off.
        if (d.value("file", "") == path("top.cir") && d.contains("source")) own_quoted = true;
        if (d.value("file", "").ends_with("secret.txt")) included_seen = true;
    }
    EXPECT_TRUE(own_quoted) << diags.dump();
    EXPECT_TRUE(included_seen) << diags.dump();

    // The bundle itself is well formed, but its spice path leads to a file in another folder. The
    // text is written in raw pieces around that path.
    std::ofstream(dir_ / "handoff.json")
        << R"({"format": "ostrel.kicad-handoff/1", "id": "h", "source": {"tool": "brisel", "tool_version": "0.3", "project": "p", "scope": "s", "scope_label": "S"}, "spice": {"dialect": "kicad-ngspice", "path": ")"
        << (dir_ / "elsewhere/secret.txt").string()
        << R"("}, "parts": [{"ref": "R1", "uuid": "u", "value": "1k", "in_scope": true, "status": "inferred",
             "pins": [{"number": "1", "net": "A"}, {"number": "2", "net": "GND"}]}],
            "nets": [{"kicad": "/A", "spice": "A", "kind": "signal"}, {"kicad": "GND", "spice": "GND", "kind": "ground"}],
            "ports": [{"net": "A", "role": "output"}], "analyses": [".op"]})";
    // The file gets a title line first, since a netlist's first line is not read as an element.
    // The second line is then the one that fails, and its words must not appear in the reply.
    std::ofstream(dir_ / "elsewhere/secret.txt") << "* title\n" << "words:of:the:secret 1 2\n.end\n";
    auto r = call("import_kicad", {{"bundle_path", path("handoff.json")}, {"out_dir", path("out")}});
    const std::string text = std::get<ostrel_mcp::TextContent>(r.content[0]).text;
    EXPECT_EQ(text.find("words:of"), std::string::npos) << text;
    // The kind of fault is still told, so the agent learns what went wrong without seeing the
    // line.
    EXPECT_NE(text.find("unknown-element"), std::string::npos) << text;
}

namespace {

// A structured answer's members whatever the tool gave it as.
Json answer_of(const ostrel_mcp::ToolResult& r) {
    // Takes the structured part if there is one. Otherwise it looks for the first text item that
    // parses as a JSON object, which is where a plot carries its marks. Parsing with exceptions
    // off turns the plot's plain label into a discarded value, and the loop moves on.
    if (r.structured) return *r.structured;
    for (const auto& c : r.content)
        if (const auto* t = std::get_if<ostrel_mcp::TextContent>(&c))
            if (auto j = Json::parse(t->text, nullptr, false); j.is_object()) return j;
    return Json::object();
}

}  // namespace

// Follows one document through both cases: a file rewritten under a clean document is read again,
// and a file rewritten under an edited document is kept apart until the caller decides.
TEST_F(Backend, ADocumentFollowsItsFileAndNeverSavesOverANewerOne) {
    const std::string c = path("c.cir");
    std::ofstream(c) << QUICK_RC;
    ok("open_design", Json{{"path", c}});
    // Another program rewrites it: the clean document reads it again.
    std::ofstream(c, std::ios::trunc) << "* theirs\nV1 in 0 1\nR1 in out 2k\nC1 out 0 1u\n.tran 0 5m\n.end\n";
    EXPECT_NE(ok("get_design_content", Json{{"path", c}})["text"].get<std::string>().find("theirs"), std::string::npos);
    // Runs on the text just read from disk, which shows that the reread document is usable.
    auto run = ok("run_simulation", Json{{"path", c}});
    EXPECT_EQ(run["result"], true);
    // An edit of the agent's own, then another rewrite: flagged, and not saved over.
    ok("set_design_content", Json{{"path", c}, {"text", QUICK_RC}, {"save", false}});
    std::ofstream(c, std::ios::trunc) << "* newer\nV1 in 0 1\nR1 in out 3k\nC1 out 0 1u\n.tran 0 5m\n.end\n";
    // The document holds an edit that was never saved and the file has changed since it was read,
    // so both flags are set.
    auto listed = ok("list_designs", Json::object())["designs"][0];
    EXPECT_EQ(listed["dirty"], true);
    EXPECT_EQ(listed["file_changed"], true);
    const std::string refusal = error("save_design", Json{{"path", c}});
    EXPECT_NE(refusal.find("was changed on disk since this document read it"), std::string::npos) << refusal;
    // The refusal must name the argument that allows the save.
    EXPECT_NE(refusal.find("\"overwrite\": true"), std::string::npos) << refusal;
    // A run is refused for the same reason as the save.
    EXPECT_NE(error("run_simulation", Json{{"path", c}}).find("changed on disk"), std::string::npos);
    {
        // Reads the file back to prove that the refused save and run left the other program's text
        // in place. The inner block closes the stream before the file is written again.
        std::ifstream in(c);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("* newer"), std::string::npos);
    }
    EXPECT_EQ(ok("save_design", Json{{"path", c}, {"overwrite", true}})["status"], "ok");
    // Once the document and its file agree, the member is absent rather than false.
    EXPECT_FALSE(ok("list_designs", Json::object())["designs"][0].contains("file_changed"));
}

TEST_F(Backend, EveryResultsReadSaysWhenItsResultsAreNotCurrent) {
    const std::string c = path("rc.cir");
    std::ofstream(c) << QUICK_RC;
    ok("open_design", Json{{"path", c}});
    ASSERT_EQ(ok("run_simulation", Json{{"path", c}})["result"], true);
    // Covers the tools that read results, one row each, so that the same checks can be repeated in
    // each state. The plot is the one without a structured answer.
    const std::pair<std::string, Json> reads[] = {
        {"get_raw_info", Json{{"path", c}}},
        {"read_waveforms", Json{{"path", c}, {"signals", {"V(out)"}}, {"max_points", 5}}},
        {"get_signal_stats", Json{{"path", c}, {"signals", {"V(out)"}}}},
        {"evaluate_meas", Json{{"path", c}, {"statements", {".meas tran v1 max V(out)"}}}},
        {"get_operating_point", Json{{"path", c}}},
        {"plot_waveforms", Json{{"path", c}, {"signals", {"V(out)"}}}},
    };
    // Goes through answer_of so that a plot is read the same way as the rest, and gives null when
    // the reply carries no freshness member.
    auto freshness = [&](const std::string& tool, const Json& args) {
        return answer_of(call(tool, args)).value("freshness", Json());
    };
    // Straight after the run the results belong to the design as it stands, so no reply may carry
    // a mark.
    for (const auto& [tool, args] : reads) EXPECT_TRUE(freshness(tool, args).is_null()) << tool;
    EXPECT_FALSE(ok("list_designs", Json::object())["designs"][0].contains("freshness"));

    const std::string doubled = "* rc\nV1 in 0 1\nR1 in out 2k\nC1 out 0 1u\n.tran 0 5m\n.end\n";
    // The edit is not saved, so the file still matches the run. The results are out of date all
    // the same, because they are judged against the open document.
    ok("set_design_content", Json{{"path", c}, {"text", doubled}, {"save", false}});
    for (const auto& [tool, args] : reads) EXPECT_EQ(freshness(tool, args)["reason"], "edited_since") << tool;
    EXPECT_EQ(ok("list_designs", Json::object())["designs"][0]["freshness"]["reason"], "edited_since");
    EXPECT_EQ(ok("get_diagnostics", Json{{"path", c}})["freshness"]["reason"], "edited_since");

    // Puts the first text back and runs again, after which the marks must be gone from each reply.
    ok("set_design_content", Json{{"path", c}, {"text", QUICK_RC}});
    ASSERT_EQ(ok("run_simulation", Json{{"path", c}})["result"], true);
    for (const auto& [tool, args] : reads) EXPECT_TRUE(freshness(tool, args).is_null()) << tool;
}

TEST_F(Backend, ASteppedTransientsOperatingPointSaysHowManyStepsThereAre) {
    const std::string c = path("st.cir");
    // The parameter list gives two steps, r = 1k and r = 3k, in one transient run.
    std::ofstream(c) << "* st\nV1 in 0 1\nR1 in out {r}\nR2 out 0 1k\n.step param r list 1k 3k\n.tran 0 1m\n.end\n";
    ok("open_design", Json{{"path", c}});
    ASSERT_EQ(ok("run_simulation", Json{{"path", c}})["result"], true);
    auto op = ok("get_operating_point", Json{{"path", c}, {"signals", {"V(out)"}}});
    ASSERT_FALSE(op["steps"].empty());
    // The entry for a step names its parameter values, with 1k written as the number 1000.
    EXPECT_EQ(op["steps"][0]["params"], Json::parse(R"([["r",1000.0]])"));
    // Fewer entries than steps is accepted, but the answer then has to give the number of steps in
    // the run and explain itself in a note.
    if (op["steps"].size() < 2) {
        EXPECT_EQ(op["n_steps"], 2);
        EXPECT_NE(op["note"].get<std::string>().find("the run has 2 steps"), std::string::npos);
    }
}

// Two kinds of files meet in one design: a block sheet in its own folder, whose faults are told in
// full, and a library elsewhere, whose faulty line must stay out of each reply.
TEST_F(Backend, EveryReplyTellsEachFaultAndQuotesOnlyTheDesignsFiles) {
    // A block sheet beside the design is the design's: its faults come
    // whole. A library named from elsewhere is told by place and message,
    // its line never quoted, by every tool that can quote one.
    fs::create_directories(dir_ / "d");
    fs::create_directories(dir_ / "elsewhere");
    // The open brace is the fault, and secret_zz sits on the same line, so a reply that quoted the
    // line would show it.
    std::ofstream(dir_ / "elsewhere/secret.lib") << "R9 a b {secret_zz\n";
    std::ofstream(dir_ / "d/blk.asy") << "Version 4\nSymbolType BLOCK\nRECTANGLE Normal -32 -32 32 32\n"
                                         "PIN -32 0 LEFT 8\nPINATTR PinName a\nPINATTR SpiceOrder 1\n"
                                         "PIN 32 0 RIGHT 8\nPINATTR PinName b\nPINATTR SpiceOrder 2\n";
    // The diode has one pin without a connection, which gives the sheet a fault of its own to
    // report in full.
    std::ofstream(dir_ / "d/blk.asc") << "Version 4\nSHEET 1 880 680\nWIRE 96 64 96 96\nFLAG 96 64 a\n"
                                         "FLAG 96 176 b\nSYMBOL diode 80 96 R0\nSYMATTR InstName D1\n"
                                         "SYMATTR Value nosuchdiode\n";
    // Ties both together: X1 uses the block blk, and the .include names the library by its
    // absolute path.
    std::ofstream(dir_ / "d/top.asc") << "Version 4\nSHEET 1 880 680\nWIRE 64 96 160 96\nFLAG 64 176 0\n"
                                         "FLAG 224 96 0\nSYMBOL voltage 64 80 R0\nSYMATTR InstName V1\n"
                                         "SYMATTR Value 1\nSYMBOL blk 192 96 R0\nSYMATTR InstName X1\n"
                                         "TEXT 32 240 Left 2 !.op\nTEXT 32 280 Left 2 !.include "
                                      << (dir_ / "elsewhere/secret.lib").string() << "\n";
    const std::string top = path("d/top.asc");
    ok("open_design", {{"path", top}});
    auto text_of = [](const ostrel_mcp::ToolResult& r) { return std::get<ostrel_mcp::TextContent>(r.content[0]).text; };
    // The three checks belong together: the line is not shown, the fault itself is still named,
    // and the reply says why there is no quotation.
    auto told = [&](const std::string& what, const std::string& text) {
        EXPECT_EQ(text.find("secret_zz"), std::string::npos) << what << ": " << text;
        EXPECT_NE(text.find("missing `}`"), std::string::npos) << what << ": " << text;
        EXPECT_NE(text.find("not quoted: a line of a file the agent was not given"), std::string::npos)
            << what << ": " << text;
    };
    const Json diags = ok("get_diagnostics", {{"path", top}});
    told("get_diagnostics", diags.dump());
    // Stays false if no diagnostic comes from the sheet, so silence about the block fails the test
    // too.
    bool sheet_whole = false;
    for (const Json& d : diags["check"])
        if (d.value("file", "").ends_with("blk.asc"))
            sheet_whole = d["message"] == "Pin - of D1 is not connected." && !d.contains("notes");
    EXPECT_TRUE(sheet_whole) << diags.dump();
    // A netlist's connectivity is elaborated, and fails on the same line.
    std::ofstream(dir_ / "d/top.cir") << "* top\n.include " << (dir_ / "elsewhere/secret.lib").string()
                                      << "\nV1 1 0 1\n.op\n.end\n";
    // Opening the netlist makes it a second design beside the schematic, with the same faulty
    // include.
    ok("open_design", {{"path", path("d/top.cir")}});
    told("get_connectivity", text_of(call("get_connectivity", {{"path", path("d/top.cir")}})));
    // Simulates the schematic rather than the netlist, and its failure text has to follow the same
    // rule.
    told("run_simulation", text_of(call("run_simulation", {{"path", top}})));
    told("get_simulation_status", text_of(call("get_simulation_status", Json::object())));
    told("get_log", text_of(call("get_log", {{"path", top}})));
    // The same log asked for by file name, so that reading it by path does not get round the rule.
    told("get_log of the file", text_of(call("get_log", {{"path", path("d/top.log")}})));
    // The log on disk is the run's own.
    std::ifstream log(dir_ / "d/top.log");
    // The replies leave the line out, but the file keeps it. This also proves that the checks
    // above had something to hide.
    const std::string on_disk{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(on_disk.find("secret_zz"), std::string::npos) << on_disk;
}

TEST_F(Backend, ReadersKeepTheirPromises) {
    ok("create_design", Json{{"path", path("q.cir")}, {"text", QUICK_RC}});
    ok("run_simulation", Json::object());
    // Nothing to measure is refused, not answered as a success.
    for (const Json& statements : {Json::array(), Json::array({""}), Json::array({"  "})})
        EXPECT_EQ(error("evaluate_meas", Json{{"statements", statements}}),
                  "'statements' must hold at least one .meas statement")
            << statements.dump();
    // One signal message for every reader.
    const std::string missing = "no signal V(ot) in the results (nearest: V(out) or V(in)); available: V(in), V(out)";
    // One set of arguments serves the three tools; each takes the keys it knows, and db_path is
    // there for the export. The message needs to match at the start alone, so a tool may add to
    // it.
    for (const auto& tool : {"read_waveforms", "get_signal_stats", "export_waveforms_sqlite"}) {
        Json args{{"signals", Json::array({"V(ot)"})}, {"db_path", path("x.db")}};
        EXPECT_EQ(error(tool, args).rfind(missing, 0), 0u) << tool << ": " << error(tool, args);
    }
    // A plot as large as may be asked still fits an answer, or is refused.
    auto big = call("plot_waveforms", Json{{"signals", Json::array({"V(out)"})}, {"width", 4096}, {"height", 4096}});
    // Either outcome is accepted at 4096 by 4096, but an image that is returned must have base64
    // text within the limit.
    if (!big.is_error)
        EXPECT_LE(std::get<ostrel_mcp::ImageContent>(big.content[0]).data.size(), MAX_ANSWER_BYTES);
    // After large edits the default log still fits an answer.
    const std::string large(300000, 'x');
    // The counter makes each text differ from the one before, as a repeat would be reported as
    // unchanged. Eight edits of 300000 characters each give the log far more text than an answer
    // should carry.
    for (int i = 0; i < 8; ++i)
        ok("set_design_content",
           Json{{"path", path("q.cir")}, {"text", std::string(QUICK_RC) + "* " + std::to_string(i) + large + "\n"}});
    const Json log = ok("get_operation_log", Json::object());
    EXPECT_GT(log["log"].size(), 0u);
    // The entries shown and those left out must add up to the full count, so the shortening is
    // open to the caller.
    EXPECT_EQ(log["n_log"].get<std::size_t>(), log["log"].size() + log["log_omitted"].get<std::size_t>());
}
