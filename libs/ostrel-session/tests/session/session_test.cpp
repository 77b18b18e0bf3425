/*
 * Runs Session on real files: each test gets a temporary folder as its working directory and
 * opens, edits, saves or simulates documents there. Edits made with apply and set_text go into the
 * undo history, the operation log and the events sent to subscribers, while sync_text leaves
 * history and log alone. A simulation begins with start_run, which returns a job id; log and
 * results are read once that job is over. Document and job ids count up from 1 within a session,
 * and many checks rely on those numbers.
 */
#include "ostrel_session/session/session.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ostrel_testing/wait.hpp"

#include "ostrel_session/results.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_wave/raw.hpp"

using namespace ostrel_session;
namespace sch = ostrel_schematic;

namespace {

// Gives each test an empty folder and makes it current, so relative names such as a.asc resolve
// inside root_. The working directory belongs to the whole process, so tests on this fixture must
// not run side by side in threads.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep folders apart when several test processes run at
        // once.
        root_ = fs::temp_directory_path() / ("ostrel-session-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a folder of the same name, and its files would
        // disturb the checks on what exists.
        fs::remove_all(root_);
        fs::create_directories(root_);
        old_cwd_ = fs::current_path();
        fs::current_path(root_);
    }
    void TearDown() override {
        // The old directory is restored before the folder goes. Otherwise the process would stand
        // in a deleted directory, and the next SetUp could not read its current path.
        fs::current_path(old_cwd_);
        fs::remove_all(root_);
    }
    static config::SessionConfig cfg() {
        config::SessionConfig c;
        c.sym_paths.push_back(fs::path(OSTREL_SESSION_TEST_DATA) / "sym");
        return c;
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps the bytes as given, which the encoding test needs. The temporary
        // stream closes at the end of the statement, so the file is complete when its path is
        // returned.
        std::ofstream(root_ / name, std::ios::binary) << bytes;
        return root_ / name;
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Takes what is queued now and does not wait for more, so an empty result means that nothing
    // was sent so far.
    static std::vector<ops::Json> drain(EventReceiver& r) {
        std::vector<ops::Json> out;
        while (auto e = r.try_recv()) out.push_back(to_json(*e));
        return out;
    }
    fs::path root_;
    fs::path old_cwd_;
};

// The items count from 0: the wire, the symbol R1, then the text. Tests that add lines to this
// sheet find them from index 3 on.
const char* kSheet = "Version 4\nSHEET 1 880 680\nWIRE 16 32 -48 32\nSYMBOL res 64 96 R90\nSYMATTR InstName R1\n"
                     "SYMATTR Value 10k\nTEXT 0 0 Left 2 !.op\n";

TEST_F(SessionTest, TwoAppliesAndTwoUndosFillTheLog) {
    Session s(cfg());
    auto id = s.open(write("a.asc", kSheet));
    ASSERT_TRUE(id) << id.error().message();
    // Subscribing after the open keeps the document_opened event out of the queue, so the four
    // events counted below are the two edits and the two undos.
    auto rx = s.subscribe();
    auto before = s.text(id->first);
    ASSERT_TRUE(s.apply(id->first, ops::op::AddFlag{{16, 32}, "out"}));
    ASSERT_TRUE(s.apply(id->first, ops::op::Rotate{ops::target::Instance{"R1"}}));
    // Undo goes back from the latest edit, and its result is "undo " followed by the description
    // of that edit.
    EXPECT_EQ(*s.undo(id->first), "undo rotate");
    EXPECT_EQ(*s.undo(id->first), "undo label out");
    EXPECT_EQ(*s.text(id->first), *before);
    auto info = s.info(id->first);
    // The text equals the file again, yet the document stays dirty: the mark is not worked out by
    // comparing the two.
    EXPECT_TRUE(info->dirty);
    EXPECT_FALSE(info->can_undo);
    EXPECT_TRUE(info->can_redo);
    ASSERT_EQ(s.op_log().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s.op_log()[i].seq, i + 1);
    for (std::size_t i = 2; i < 4; ++i) {
        // An undo is logged with a number and a description but without an operation, so readers
        // of the log must expect an empty op.
        EXPECT_FALSE(s.op_log()[i].op);
        EXPECT_EQ(s.op_log()[i].description.rfind("undo ", 0), 0u);
    }
    EXPECT_EQ(to_json(s.op_log()[0])["op"]["op"], "add_flag");
    auto events = drain(rx);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3]["seq"], 4);
    // The key is checked apart from its value, because reading a missing key through [] can look
    // like null too.
    EXPECT_TRUE(events[3].contains("effect"));
    EXPECT_TRUE(events[3]["effect"].is_null());
    // A new edit clears what could be redone.
    ASSERT_TRUE(s.apply(id->first, ops::op::Delete{ops::target::Item{0}}));
    EXPECT_EQ(s.redo(id->first).error().message(), "nothing to redo");
}

TEST_F(SessionTest, FailedEditChangesNothing) {
    Session s(cfg());
    auto id = s.open(write("a.asc", kSheet))->first;
    auto rx = s.subscribe();
    auto r = s.apply(id, ops::op::Delete{ops::target::Instance{"R7"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "no such item: Instance { name: \"R7\" }");
    // Op marks a refusal by the edit itself, so callers can tell it from other session errors
    // without reading the message.
    EXPECT_EQ(r.error().kind(), SessionError::Kind::Op);
    EXPECT_FALSE(s.info(id)->dirty);
    EXPECT_FALSE(s.info(id)->can_undo);
    // A refused edit leaves no trace: no log entry, no event, no undo step and no dirty mark.
    EXPECT_TRUE(s.op_log().empty());
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_EQ(s.undo(id).error().message(), "nothing to undo");
}

TEST_F(SessionTest, HistoryAndLogAreBounded) {
    SessionLimits lim;
    lim.undo_depth = 3;
    lim.op_log = 5;
    Session s(cfg(), lim);
    auto id = *s.create("n.cir", "a");
    // Ten edits set the texts "b" to "k" with the numbers 1 to 10. Creating the document takes no
    // number.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(s.set_text(id, std::string(1, static_cast<char>('b' + i))));
    EXPECT_EQ(s.op_log().size(), 5u);
    // With room for five entries the log keeps 6 to 10. Numbers are not given out again when old
    // entries go.
    EXPECT_EQ(s.op_log().front().seq, 6u);
    EXPECT_EQ(s.op_log().back().seq, 10u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.undo(id));
    // Three undos lead from "k" over "j" and "i" to "h". Older texts are beyond the undo depth, so
    // the fourth undo fails.
    EXPECT_EQ(*s.text(id), "h");
    EXPECT_EQ(s.undo(id).error().message(), "nothing to undo");
    // The three undos took the numbers 11 to 13; the refused fourth took none.
    EXPECT_EQ(s.op_log().back().seq, 13u);
}

TEST_F(SessionTest, SubscribersSeeTheSameEventsAndSlowOnesAreDropped) {
    SessionLimits lim;
    lim.subscriber_queue = 4;
    Session s(cfg(), lim);
    auto a = s.subscribe();
    auto b = s.subscribe();
    auto slow = s.subscribe();
    std::optional<EventReceiver> gone(s.subscribe());
    // A receiver may be destroyed while the session lives, and later events must still reach the
    // others.
    gone.reset();
    std::vector<ops::Json> got_a, got_b;
    auto id = *s.create("n.cir", "x");
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(s.set_text(id, "t" + std::to_string(i)));
        // a and b are emptied after every edit, so they hold two events at most and stay under the
        // limit of 4.
        for (auto& e : drain(a)) got_a.push_back(e);
        for (auto& e : drain(b)) got_b.push_back(e);
    }
    ASSERT_TRUE(s.close(id));
    for (auto& e : drain(a)) got_a.push_back(e);
    for (auto& e : drain(b)) got_b.push_back(e);
    // One event for opening, six for the edits and one for closing make eight.
    EXPECT_EQ(got_a.size(), 8u);
    EXPECT_EQ(got_a, got_b);
    EXPECT_EQ(got_a.front()["event"], "document_opened");
    EXPECT_EQ(got_a.back(), (ops::Json{{"event", "document_closed"}, {"doc", 1}}));
    // The subscriber that never read got what fitted, then was cut off.
    EXPECT_TRUE(slow.dropped());
    // The queue took the opening and the edits t0 to t2; t3 found it full. What was queued before
    // the cut can still be read.
    EXPECT_EQ(drain(slow).size(), 4u);
    EXPECT_FALSE(a.dropped());
}

TEST_F(SessionTest, ResolveFollowsReferences) {
    Session s(cfg());
    write("a.asc", kSheet);
    write("b.cir", "* b\n");
    write("c.cir", "* c\n");
    // Opened in this order, the files get the ids 1, 2 and 3, which the references below use.
    for (const char* f : {"a.asc", "b.cir", "c.cir"}) ASSERT_TRUE(s.open(f));
    ASSERT_TRUE(s.set_active(1));
    EXPECT_EQ(*s.resolve("#2"), 2u);
    // A plus sign before the number is accepted, and blanks around a path are trimmed, as the next
    // line shows.
    EXPECT_EQ(*s.resolve("#+2"), 2u);
    EXPECT_EQ(*s.resolve(" ./a.asc "), 1u);
    // Resolving "#2" did not make document 2 the active one; set_active did that for document 1.
    EXPECT_EQ(s.active(), 1u);
    EXPECT_EQ(*s.resolve(std::nullopt), 1u);
    // What does not parse as an id after "#" is taken as a file name, so the error names a path in
    // the working directory.
    for (const char* ref : {"#-2", "#", "#x"}) {
        auto r = s.resolve(std::string(ref));
        ASSERT_FALSE(r) << ref;
        EXPECT_EQ(r.error().message(), "not found: " + (root_ / ref).string());
    }
    ASSERT_TRUE(s.set_active(2));
    ASSERT_TRUE(s.close(2));
    // Closing the active document passes the role on to one that is still open.
    EXPECT_EQ(s.active(), 3u);
    auto r = s.resolve("#2");
    ASSERT_FALSE(r);
    // The id of a closed document is unknown again, so "#2" falls back to being a file name.
    EXPECT_EQ(r.error().message(), "not found: " + (root_ / "#2").string());
    ASSERT_TRUE(s.close(3));
    ASSERT_TRUE(s.close(1));
    EXPECT_EQ(s.resolve("").error().message(), "no active design");
    // Three documents were closed before, yet the new one gets 4: ids are not reused. The false
    // says that the file was not open already.
    EXPECT_EQ(*s.open(write("d.cir", "* d\n")), std::make_pair(DocId{4}, false));
    // A missing file is reported before its type is looked at. Once x.asy exists, the same call is
    // refused for being a symbol.
    EXPECT_EQ(s.open("x.asy").error().message(), "not found: " + (root_ / "x.asy").string());
    write("x.asy", "Version 4\n");
    write("x.txt", "");
    EXPECT_EQ(s.open("x.asy").error().message(), "symbols (.asy) cannot be opened as documents yet");
    EXPECT_EQ(s.open("x.txt").error().message(),
              "unsupported file type: " + (root_ / "x.txt").string() + " (expected .asc, .cir/.net/.sp/.lib/.sub, or .raw)");
}

TEST_F(SessionTest, OneFileThroughDifferentPathsIsOneDocument) {
    Session s(cfg());
    auto rx = s.subscribe();
    fs::create_directories(root_ / "real");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    write("real/a.cir", "* a\n");
    auto first = s.open("real/a.cir");
    ASSERT_TRUE(first);
    // The true in the pair tells that the file was already open and that its existing id was
    // returned.
    EXPECT_EQ(*s.open(root_ / "real/a.cir"), std::make_pair(first->first, true));
    EXPECT_EQ(*s.open("link/a.cir"), std::make_pair(first->first, true));
    EXPECT_EQ(*s.open("real//./a.cir"), std::make_pair(first->first, true));
    // Four opens gave one event, so finding a document that is already open is not announced.
    EXPECT_EQ(drain(rx).size(), 1u);
    // Created through the link before the file exists, then opened by its
    // real path once it does.
    auto made = s.create("link/new.cir", "* new\n");
    ASSERT_TRUE(made);
    EXPECT_EQ(s.create("link/new.cir", "").error().message(), (root_ / "link/new.cir").string() + " is already open");
    write("real/new.cir", "* on disk\n");
    // The document was created while the file did not exist and still matches its real path. The
    // open returns that document and does not start one from the text on disk.
    EXPECT_EQ(*s.open("real/new.cir"), std::make_pair(*made, true));
    // A .raw file can be opened as a document but not created as one.
    EXPECT_EQ(s.create("plot.raw", "").error().message(), "expected an .asc or netlist path");
}

TEST_F(SessionTest, SaveWritesInPlaceAndMovesThePath) {
    Session s(cfg());
    auto id = *s.create("new.asc", "");
    // create makes the document in memory alone, which is why it starts out dirty.
    EXPECT_FALSE(fs::exists(root_ / "new.asc"));
    EXPECT_TRUE(s.info(id)->dirty);
    ASSERT_TRUE(s.apply(id, ops::op::AddWire{{0, 0}, {16, 0}}));
    auto rx = s.subscribe();
    auto saved = s.save(id, fs::path("out/other.asc"));
    EXPECT_FALSE(saved);  // no such folder: nothing changes
    EXPECT_TRUE(s.info(id)->dirty);
    fs::create_directories(root_ / "out");
    saved = s.save(id, fs::path("out/other.asc"));
    ASSERT_TRUE(saved) << saved.error().message();
    // The document takes on the canonical path, not the relative one that was passed in.
    EXPECT_EQ(*saved, fs::canonical(root_ / "out/other.asc"));
    EXPECT_EQ(s.info(id)->path, *saved);
    EXPECT_FALSE(s.info(id)->dirty);
    // Saving clears the dirty mark but keeps the undo history, so edits from before the save can
    // still be taken back.
    EXPECT_TRUE(s.info(id)->can_undo);
    // After saving under another name the old path no longer leads to the document.
    EXPECT_FALSE(s.find("new.asc"));
    EXPECT_EQ(s.find("out/other.asc"), id);
    // The first event in the queue is the good save, so the failed one before it sent nothing.
    EXPECT_EQ(drain(rx).at(0)["event"], "document_saved");
    EXPECT_NE(slurp(*saved).find("WIRE 0 0 16 0"), std::string::npos);
    // Only the file itself is left in the folder: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "out"), fs::directory_iterator()), 1);
}

TEST_F(SessionTest, NetlistKeepsItsEncodingWhenSaved) {
    namespace enc = ostrel::encoding;
    // The micro sign tells the encodings apart: c2 b5 in UTF-8, but the single byte b5 in
    // Windows-1252, which is not valid UTF-8 alone. The omega, ce a9, has no place in that code
    // page and forces the change to UTF-8. A byte order mark must survive the save.
    struct Case {
        std::string name;
        std::string bytes;
        std::string replace;   // replaces "R1"
        std::string expected;  // the file after saving
    } cases[] = {
        {"u16.cir", enc::encode_utf16le("* \xc2\xb5\nR1 a 0 1\n", true), "R2",
         enc::encode_utf16le("* \xc2\xb5\nR2 a 0 1\n", true)},
        {"w1252.cir", "* \xb5\nR1 a 0 1\n", "R2", "* \xb5\nR2 a 0 1\n"},
        // Text the code page cannot hold is written as UTF-8.
        {"w1252b.cir", "* \xb5\nR1 a 0 1\n", "R\xce\xa9", "* \xc2\xb5\nR\xce\xa9 a 0 1\n"},
        {"bom.cir", "\xef\xbb\xbf* x\nR1 a 0 1\n", "R2", "\xef\xbb\xbf* x\nR2 a 0 1\n"},
    };
    for (const auto& c : cases) {
        Session s(cfg());
        auto id = s.open(write(c.name, c.bytes));
        ASSERT_TRUE(id) << c.name;
        // The replacement is given as UTF-8 whatever the file holds, so converting back is the
        // task of save.
        ASSERT_TRUE(s.apply(id->first, ops::op::ReplaceText{"R1", c.replace, std::nullopt})) << c.name;
        ASSERT_TRUE(s.save(id->first, std::nullopt)) << c.name;
        EXPECT_EQ(slurp(root_ / c.name), c.expected) << c.name;
    }
}

TEST_F(SessionTest, SyncTextMirrorsWithoutHistory) {
    Session s(cfg());
    auto id = s.open(write("a.asc", kSheet))->first;
    // The last argument is the dirty mark to take over along with the text. The file on disk is
    // not touched, as the next check shows.
    ASSERT_TRUE(s.sync_text(id, *s.text(id), false));
    EXPECT_EQ(slurp(root_ / "a.asc"), kSheet);
    ASSERT_TRUE(s.sync_text(id, "Version 4\nSHEET 1 880 680\n", true));
    EXPECT_TRUE(s.info(id)->dirty);
    // Even a changed text leaves no undo step, so undo cannot bring back what a sync replaced.
    EXPECT_FALSE(s.info(id)->can_undo);
    EXPECT_TRUE(s.items(id)->empty());
    EXPECT_TRUE(s.op_log().empty());
    // Only the dirty mark changed: the content stays.
    ASSERT_TRUE(s.sync_dirty(id, false));
    EXPECT_FALSE(s.info(id)->dirty);
    EXPECT_TRUE(s.items(id)->empty());
}

TEST_F(SessionTest, ItemsAndSchematicNets) {
    Session s(cfg());
    // The added lines become items 3 and 4. The symbol nosuch is not in the library, which must
    // stop neither the listing nor the nets.
    auto id = s.open(write("a.asc", kSheet + std::string("FLAG 16 32 out\nSYMBOL nosuch 0 0 R0\n")))->first;
    auto items = s.items(id);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 5u);
    EXPECT_EQ(to_json((*items)[0]).dump(), R"j({"index":0,"kind":"wire","summary":"(16, 32)-(-48, 32)"})j");
    EXPECT_EQ((*items)[1].summary, "R1 res at (64, 96) R90 Value=10k");
    EXPECT_EQ((*items)[2].summary, "!.op");
    EXPECT_EQ((*items)[3].summary, "out at (16, 32)");
    // The summary begins with the instance name, which is empty here, hence the leading blank.
    EXPECT_EQ((*items)[4].summary, " nosuch at (0, 0) R0");
    auto nets = s.connectivity(id);
    ASSERT_TRUE(nets);
    bool found = false;
    for (const auto& n : *nets)
        for (const auto& p : n.pins) {
            // The unknown symbol has no pins to offer, so R1 is the one instance to be found in
            // the nets.
            EXPECT_EQ(p.instance, "R1");
            if (p.pin == "A") {
                found = true;
                // Pin A lies at (16,16) in the symbol. R90 turns (x,y) into (-y,x), which gives
                // (-16,16), and adding the origin (64,96) gives (48,112).
                EXPECT_EQ(p.at, (ops::Pt{48, 112}));
            }
        }
    EXPECT_TRUE(found);
    auto netlist_doc = s.create("n.cir", "* t\nV1 in 0 1\nR1 in out 1k\n.op\n");
    EXPECT_EQ(s.items(*netlist_doc).error().message(), "not a schematic");
}

TEST_F(SessionTest, NetlistConnectivityGivesItsThreeNets) {
    Session s(cfg());
    auto id = *s.create("n.cir", "* title\nV1 in 0 1\nR1 in out 1k\n.op\n");
    auto nets = s.connectivity(id);
    ASSERT_TRUE(nets) << nets.error().message();
    ops::Json j = ops::Json::array();
    for (const auto& n : *nets) j.push_back(to_json(n));
    // The first node of a two-terminal part is its "+" pin and the second its "-" pin, so "V1 in
    // 0" puts "-" on ground. Netlist pins have no place on a sheet, and the JSON leaves their
    // position out.
    EXPECT_EQ(j.dump(), R"([{"name":"0","kind":"ground","pins":[{"instance":"V1","pin":"-"}]},)"
                        R"({"name":"in","kind":"node","pins":[{"instance":"V1","pin":"+"},{"instance":"R1","pin":"+"}]},)"
                        R"({"name":"out","kind":"node","pins":[{"instance":"R1","pin":"-"}]}])");
}

TEST_F(SessionTest, SymbolInfoNamesSubfolderSymbols) {
    Session s(cfg());
    auto info = s.symbol_info("Sub\\blk");
    ASSERT_TRUE(info) << info.error().message();
    // The request holds one backslash and the name comes back with two.
    EXPECT_EQ(info->name, "Sub\\\\blk");  // as a SYMBOL record names it
    ops::Json j = to_json(*info);
    // A symbol without a prefix has the key left out of the JSON, not written empty.
    EXPECT_FALSE(j.contains("prefix"));
    EXPECT_EQ(j["pins"].dump(), R"([["in",0,32],["out",0,0]])");
    EXPECT_EQ(s.symbol_info("nosuch").error().message(), "not found: symbol nosuch");
    EXPECT_EQ(to_json(*s.symbol_info("res"))["description"], "A resistor");
    EXPECT_FALSE(s.search_symbols("res", 10).empty());
}

TEST_F(SessionTest, JobEmitsEventsAndRefusesASecondStart) {
    Session s(cfg());
    auto rx = s.subscribe();
    // 20 ms in steps of at most 100 ns makes about 200,000 steps, so the job is still busy when
    // the second start and the look at its fresh state come.
    auto id = s.open(write("rc.cir", "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 1m 2m)\nR1 in out 1k\nC1 out 0 1u\n"
                                     ".tran 0 20m 0 100n\n"))
                  ->first;
    // Throws away the event of the open, so that what is collected later comes from the job.
    drain(rx);
    auto job = s.start_run(id, RunOptions{});
    ASSERT_TRUE(job) << job.error().message();
    auto again = s.start_run(id, RunOptions{});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "document 1 is already simulating (job 1)");
    ops::Json fresh = to_json(*s.job(*job));
    EXPECT_FALSE(fresh.contains("summary"));
    // Returns once the job is over, so the state, the summary and the results can be read without
    // more waiting.
    auto done = s.wait_with(*job, std::nullopt, nullptr);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, JobState::Finished);
    EXPECT_EQ(done->progress, 1.0);
    ASSERT_TRUE(done->summary);
    EXPECT_EQ(done->summary->status, RunStatus::Ok);
    std::vector<std::string> kinds;
    while (auto e = rx.recv_for(std::chrono::milliseconds(0))) kinds.push_back(to_json(*e)["event"]);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "job_started"), kinds.end());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "job_progress"), kinds.end());
    // The closing event is already queued when the wait returns, and nothing of this job follows
    // it.
    EXPECT_EQ(kinds.back(), "job_finished");
    EXPECT_TRUE(s.info(id)->has_results);
    EXPECT_TRUE(s.log(id));
    // The end of the first job frees the document, and the new job counts on to 2.
    auto second = s.start_run(id, RunOptions{});
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*second, 2u);
    ASSERT_TRUE(s.cancel(*second));
    // Waits for the cancelled job, so that no run still writes to the folder when the test ends.
    EXPECT_TRUE(s.wait_with(*second, std::nullopt, nullptr));
}

TEST_F(SessionTest, StoppingEveryRunKeepsWhatEachComputedAndLeavesNoTemporaries) {
    // What a server asked to end does first: each run stops as a cancel
    // stops it, and is over when the call returns.
    Session s(cfg());
    // Ten seconds in steps of at most 10 ns would take a billion steps, so the run cannot end by
    // itself before it is stopped.
    auto id = s.open(write("lg.cir", "* lg\nV1 in 0 SINE(0 1 1meg)\nR1 in out 1k\nC1 out 0 1n\n.tran 0 10 0 10n\n"))
                  ->first;
    auto job = s.start_run(id, RunOptions{});
    ASSERT_TRUE(job) << job.error().message();
    // Some progress must exist first, or there would be no computed part to keep.
    ostrel_testing::wait_until([&] {
        auto info = s.job(*job);
        return info && info->progress > 0.0;
    });
    s.stop_runs();
    auto info = s.job(*job);
    ASSERT_TRUE(info && info->summary);
    EXPECT_EQ(info->state, JobState::Finished);
    EXPECT_EQ(info->summary->status, RunStatus::Cancelled);
    // The results lie beside the netlist under its name, lg.raw for lg.cir. Being readable shows
    // that stopping left a complete file.
    auto r = results::Results::open((root_ / "lg.raw").string());
    ASSERT_TRUE(r && r->partial);
    // Just the beginning is compared, because the time at which the run stopped differs from run
    // to run.
    EXPECT_EQ(r->partial->rfind("partial: the run was stopped by the user at ", 0), 0u) << *r->partial;
    for (const auto& e : fs::directory_iterator(root_)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".kept") || name.ends_with(".lock")) << name;
    }
}

TEST_F(SessionTest, SteppedRunResultsAreReadFromItsRaw) {
    // The steps let go as they were written are answered from the .raw.
    Session s(cfg());
    // The list gives r three values, so the run has three steps, numbered 0 to 2.
    auto id = s.open(write("st.cir", "* st\nV1 in 0 PULSE(0 1 0 1u 1u 1m 2m)\nR1 in out {r}\nC1 out 0 1u\n"
                                     ".step param r list 1k 2k 3k\n.tran 0 5m 0 10u\n"))
                  ->first;
    auto job = s.start_run(id, RunOptions{});
    ASSERT_TRUE(job) << job.error().message();
    auto done = s.wait_with(*job, std::nullopt, nullptr);
    ASSERT_TRUE(done && done->summary);
    ASSERT_EQ(done->summary->status, RunStatus::Ok);
    auto r = s.results(id);
    ASSERT_TRUE(r);
    EXPECT_TRUE((*r)->dataset.on_disk());
    const auto info = (*r)->info();
    EXPECT_EQ(info.n_steps, 3u);
    ASSERT_EQ(info.steps.size(), 3u);
    // The suffix is already worked out: 3k is held as the number 3000.
    EXPECT_EQ(info.steps[2].params, (results::StepParams{{"r", 3000.0}}));
    // The whole file is read on its own here, to have values that did not pass through the
    // session.
    auto whole = ostrel_wave::read_raw_file((root_ / "st.raw").string());
    ASSERT_TRUE(whole);
    auto v = whole->dataset.var_index("V(out)");
    ASSERT_TRUE(v);
    // Asks for one variable of step 1, the run with r at 2k. It must match the second run in the
    // file value for value, without a tolerance.
    auto got = (*r)->dataset.samples(1, {*v});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->run().columns.real(*v), whole->dataset.runs[1].columns.real(*v));
}

TEST_F(SessionTest, CheckSeesUnsavedEdits) {
    Session s(cfg());
    auto id = s.open(write("c.cir", "* c\nV1 in 0 1\nR1 in 0 1k\n.op\n"))->first;
    // Counts errors alone, so a mere warning does not upset the checks.
    auto errors = [&] {
        auto d = s.check(id);
        EXPECT_TRUE(d);
        return std::count_if(d->begin(), d->end(), [](const diag::Diagnostic& x) { return x.is_error(); });
    };
    EXPECT_EQ(errors(), 0);
    // R1 loses its second node and its value, but just in the open document. The file on disk is
    // still correct, so an error proves that check reads the unsaved text.
    ASSERT_TRUE(s.apply(id, ops::op::ReplaceText{"R1 in 0 1k", "R1 in", std::nullopt}));
    EXPECT_GT(errors(), 0);
    EXPECT_EQ(s.check(99).error().message(), "not found: document 99");
}

TEST_F(SessionTest, FinishedJobsAreBounded) {
    SessionLimits lim;
    lim.finished_jobs = 1;
    Session s(cfg(), lim);
    // R1 has a single node, so this netlist cannot run. The start is accepted all the same, and
    // the job counts as finished once it is over.
    auto id = *s.create("bad.cir", "* bad\nR1 a\n.op\n");
    for (int i = 0; i < 3; ++i) {
        auto j = s.start_run(id, RunOptions{});
        ASSERT_TRUE(j);
        ASSERT_TRUE(s.wait_with(*j, std::nullopt, nullptr));
    }
    auto all = s.jobs();
    ASSERT_EQ(all.size(), 1u);
    // Three jobs ran one after another and there is room for one, so the last remains. Asking for
    // job 1 then fails as if it had never existed.
    EXPECT_EQ(all[0].id, 3u);
    EXPECT_EQ(s.job(1).error().message(), "not found: job 1");
    // A document that was never run has no log, and the error names the path where it would lie.
    EXPECT_EQ(s.log(*s.create("never.cir", "")).error().message(),
              "not found: " + (root_ / "never.log").string() + " (run the simulation first)");
}

}  // namespace
