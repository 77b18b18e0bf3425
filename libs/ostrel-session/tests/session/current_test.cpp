// Documents and results that follow their files, and the freshness record
// of results that are not of the design as it now stands.
#include <gtest/gtest.h>

#include "../fixtures.hpp"
#include "ostrel_session/current.hpp"
#include "ostrel_session/pipeline.hpp"
#include "ostrel_session/session/session.hpp"
#include "ostrel_testing/wait.hpp"

using namespace ostrel_session;

namespace {

// With a largest step of 10u, a stop time of 2m takes at least 200 steps. Tests rely on this text
// running to a good end.
constexpr const char* RC = "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 1m 2m)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 2m 0 10u\n";
// The same circuit as RC with the stop time doubled to 4m, so at least 400 steps. Tests tell the
// two runs apart by point count alone, so the times must stay well apart.
constexpr const char* RC_LONGER = "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 1m 2m)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 4m 0 10u\n";
// Runs long enough to be seen under way; stopped by each test.
constexpr const char* SLOW = "* slow\nV1 in 0 SIN(0 1 1k)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 100 0 1u\n";

// gtest builds a new fixture for each test, so files written by one test are not seen by the next,
// and names such as a.cir can be used again.
class Current : public ::testing::Test {
protected:
    // Writes past any open session. Writing a name a second time replaces the file, which is how
    // the tests play another program changing it; the session has to notice that by itself.
    fs::path write(const std::string& name, const std::string& bytes) { return dir_.file(name, bytes); }
    // Starts a run and blocks until it ends. It returns a value, so it cannot use ASSERT macros: a
    // run that does not start, or ends without a summary, is recorded as a failure and a default
    // summary is returned.
    static RunSummary run(Session& s, DocId id, RunOptions o = {}) {
        auto job = s.start_run(id, o);
        EXPECT_TRUE(job) << job.error().message();
        if (!job) return {};
        auto done = s.wait_with(*job, std::nullopt, nullptr);
        EXPECT_TRUE(done && done->summary);
        return done && done->summary ? *done->summary : RunSummary{};
    }
    // Another program's run of a file: a session of its own.
    static RunSummary run_elsewhere(const fs::path& design) {
        // This session is gone when the helper returns, so whatever another session learns of the
        // run has to come from the files it left.
        Session other(config::SessionConfig::builtin_only());
        auto id = other.open(design);
        EXPECT_TRUE(id);
        return run(other, id->first);
    }
    // A design as another program's good run left it, then opened here.
    static DocId open_after_run_elsewhere(Session& s, const fs::path& design) {
        // The run has to end before the open, so that the session under test finds finished
        // results it did not produce.
        EXPECT_EQ(run_elsewhere(design).status, RunStatus::Ok);
        return s.open(design)->first;
    }
    // Reading the results is also an act on the session: it makes it look for the files and load
    // them. A failed read is recorded and counts as 0 points.
    static std::size_t points(Session& s, DocId id) {
        auto r = s.results(id);
        EXPECT_TRUE(r) << r.error().message();
        return r ? (*r)->info().n_points : 0;
    }
    // Nothing returned means the session has no complaint about the results, so
    // EXPECT_FALSE(why(...)) reads as "they are current".
    static std::optional<Staleness> why(Session& s, DocId id) {
        auto f = s.standing(id).results;
        return f ? std::optional<Staleness>(f->why) : std::nullopt;
    }
    // Must stay declared before root_, which is initialised from it; members are built in order of
    // declaration.
    fixtures::TempDir dir_;
    const fs::path root_ = dir_.path();
};

// Checks the rule by itself, with hand-made inputs and no session or files. When several reasons
// hold at once, one is reported: a run under way comes before a failed last run, which comes
// before an edit.
TEST(Freshness, OneRecordInOrderOfWhatMattersMost) {
    struct Case {
        ResultsStand stand;
        std::optional<Staleness> want;
    };
    // Results exist and nothing speaks against them. Each case changes a copy of this, so a row
    // shows just what differs from the current state.
    ResultsStand base;
    base.have_results = true;
    auto with = [&](auto set) {
        ResultsStand s = base;
        set(s);
        return s;
    };
    // The two Cancelled rows differ in last_left_results alone: with results left, nothing is
    // stale; without, what is read comes from an earlier run. The Invalid row is also edited, yet
    // the failure is what gets reported.
    const Case cases[] = {
        {base, std::nullopt},
        {with([](ResultsStand& s) { s.edited_since = true; }), Staleness::EditedSince},
        {with([](ResultsStand& s) { s.last_status = RunStatus::Ok; }), std::nullopt},
        {with([](ResultsStand& s) { s.last_status = RunStatus::Failed; s.last_left_results = false; }),
         Staleness::LastRunFailed},
        {with([](ResultsStand& s) { s.last_status = RunStatus::Invalid; s.edited_since = true; }),
         Staleness::LastRunFailed},
        // Stopped with points kept: partial results of that very run, marked as such elsewhere.
        {with([](ResultsStand& s) { s.last_status = RunStatus::Cancelled; }), std::nullopt},
        {with([](ResultsStand& s) { s.last_status = RunStatus::Cancelled; s.last_left_results = false; }),
         Staleness::StoppedBeforeResult},
        {with([](ResultsStand& s) {
             // Three reasons hold here together, and the run under way wins. This row also carries
             // a job number, which the JSON check below looks for.
             s.running = true;
             s.job = 7;
             s.last_status = RunStatus::Failed;
             s.edited_since = true;
         }),
         Staleness::RunUnderWay},
    };
    for (const auto& c : cases) {
        auto f = results_freshness(c.stand);
        // Has to be an ASSERT: once both sides agree on having a value, a filled f guarantees that
        // *c.want below is not read from an empty optional.
        ASSERT_EQ(f.has_value(), c.want.has_value()) << (f ? f->note : "current");
        if (!f) continue;
        EXPECT_EQ(f->why, *c.want);
        auto j = to_json(*f);
        EXPECT_EQ(j["current"], false);
        EXPECT_EQ(j["reason"], std::string(staleness_tag(*c.want)));
        // The job is named just for a run under way; for the other reasons the key must be absent,
        // not null or zero.
        EXPECT_EQ(j.contains("job"), *c.want == Staleness::RunUnderWay);
    }
}

// Covers a netlist and a schematic, since both kinds of document have to follow their file.
// Neither is edited in the session, so there is nothing to lose by reloading.
TEST_F(Current, CleanDocumentsReloadWhenTheirFileChanges) {
    const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
        {"c.cir", {"* c\nR1 a 0 1k\n.op\n", "* c\nR1 a 0 2k\nR2 a 0 5k\n.op\n"}},
        {"s.asc", {"Version 4\nSHEET 1 880 680\nTEXT 0 0 Left 2 !.op\n",
                   "Version 4\nSHEET 1 880 680\nTEXT 0 0 Left 2 !.op\nTEXT 0 64 Left 2 ;changed\n"}},
    };
    for (const auto& [name, texts] : cases) {
        Session s(config::SessionConfig::builtin_only());
        const fs::path p = write(name, texts.first);
        auto id = s.open(p)->first;
        // A copy, taken before the file is replaced, so that it can be compared with the text
        // after the reload and after the undo.
        const std::string before = *s.text(id);
        write(name, texts.second);
        // Asking for the standing is what does the reload here. It reports it as reloaded, and
        // file_changed stays false because document and file agree again.
        auto st = s.standing(id);
        EXPECT_TRUE(st.reloaded) << name;
        EXPECT_FALSE(st.file_changed);
        EXPECT_NE(*s.text(id), before) << name;
        EXPECT_NE(s.text(id)->find(name == "c.cir" ? "R2 a 0 5k" : "changed"), std::string::npos);
        EXPECT_FALSE(s.info(id)->dirty);
        // Read again once only; the old text is one undo away.
        EXPECT_FALSE(s.standing(id).reloaded);
        ASSERT_TRUE(s.undo(id));
        EXPECT_EQ(*s.text(id), before);
        // Opening the file again is the same document, as the file now is.
        EXPECT_TRUE(s.open(p)->second);
    }
}

// The counterpart of the reload test: here the document has unsaved edits, so the session can
// neither take the file's text nor write over it without being told.
TEST_F(Current, ASaveNeverOverwritesANewerFile) {
    Session s(config::SessionConfig::builtin_only());
    const fs::path p = write("c.cir", "* c\nR1 a 0 1k\n.op\n");
    auto id = s.open(p)->first;
    // This edit has to come before the outside write. A document without edits would simply
    // reload, and no conflict would arise.
    ASSERT_TRUE(s.set_text(id, "* c\nR1 a 0 3k\n.op\n"));
    write("c.cir", "* theirs\nR1 a 0 7k\n.op\n");
    EXPECT_TRUE(s.standing(id).file_changed);
    EXPECT_TRUE(s.info(id)->file_changed);
    EXPECT_EQ(to_json(*s.info(id))["file_changed"], true);
    auto refused = s.save(id, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("was changed on disk since this document read it"), std::string::npos);
    // The refusal must leave the other program's bytes untouched, not merely return an error.
    EXPECT_EQ(fixtures::read_bytes(p), "* theirs\nR1 a 0 7k\n.op\n");
    // Run saves first: refused too, and nothing runs the old text.
    EXPECT_FALSE(s.save(id, std::nullopt));
    // Under another name, or told to, it is written; the flag is gone.
    ASSERT_TRUE(s.save(id, std::nullopt, true));
    EXPECT_EQ(fixtures::read_bytes(p), "* c\nR1 a 0 3k\n.op\n");
    EXPECT_FALSE(s.info(id)->file_changed);
    EXPECT_FALSE(to_json(*s.info(id)).contains("file_changed"));
    // After the forced save the session knows the file as its own, so a later edit saves without
    // the override.
    ASSERT_TRUE(s.set_text(id, "* c\nR1 a 0 4k\n.op\n"));
    EXPECT_TRUE(s.save(id, std::nullopt));
}

// Nothing asks the session about the document between the outside write and the run, so starting
// the run must itself pick up the new text.
TEST_F(Current, ACleanDocumentRunsItsFileAsItNowIs) {
    Session s(config::SessionConfig::builtin_only());
    const fs::path p = write("b.cir", RC);
    auto id = s.open(p)->first;
    write("b.cir", RC_LONGER);
    auto summary = run(s, id);
    ASSERT_EQ(summary.status, RunStatus::Ok);
    EXPECT_EQ(*s.text(id), RC_LONGER);
    // Had the run saved the text it first read, the file would be back to RC and the other
    // program's change lost.
    EXPECT_EQ(fixtures::read_bytes(p), RC_LONGER);
    EXPECT_FALSE(why(s, id));
}

TEST_F(Current, ResultsFollowTheirFileAndTheirDesign) {
    // Each case leaves results that are not of the design as it stands, then
    // a fresh run makes them current again.
    struct Case {
        std::string name;
        // An ASSERT that fails in one of these functions leaves that function alone; the test goes
        // on to its later checks.
        std::function<void(Session&, DocId, const fs::path&)> make_stale;
        std::optional<Staleness> want;
    };
    const Case cases[] = {
        {"edited",
         [](Session& s, DocId id, const fs::path&) {
             ASSERT_TRUE(s.apply(id, ops::op::ReplaceText{"R1 in out 1k", "R1 in out 2k", std::nullopt}));
         },
         Staleness::EditedSince},
        {"failed",
         [&](Session& s, DocId id, const fs::path&) {
             // Names a model that is not defined and leaves a .model line open, so the run cannot
             // end well. It is saved first, so file and document agree and the failure is the one
             // reason to report.
             ASSERT_TRUE(s.set_text(id, std::string(RC) + "C2 out 0 1u nosuchmodel\n.model m d(is=\n"));
             ASSERT_TRUE(s.save(id, std::nullopt));
             EXPECT_NE(run(s, id).status, RunStatus::Ok);
         },
         Staleness::LastRunFailed},
        {"edited-back",
         [](Session& s, DocId id, const fs::path&) {
             // Undo brings back the very text that was simulated, so the results count as current
             // although edits took place.
             ASSERT_TRUE(s.apply(id, ops::op::ReplaceText{"R1 in out 1k", "R1 in out 2k", std::nullopt}));
             ASSERT_TRUE(s.undo(id));
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(config::SessionConfig::builtin_only());
        const fs::path p = write(c.name + ".cir", RC);
        auto id = s.open(p)->first;
        ASSERT_EQ(run(s, id).status, RunStatus::Ok);
        const auto n = points(s, id);
        EXPECT_FALSE(why(s, id));
        c.make_stale(s, id, p);
        EXPECT_EQ(points(s, id), n);  // the earlier results are still what is read...
        EXPECT_EQ(why(s, id), c.want);  // ...and say whether they are current
        EXPECT_EQ(s.info(id)->freshness.has_value(), c.want.has_value());
        // The broken text would fail again, so it is put back to RC first. The edited case keeps
        // its 2k resistor: a new run of that text makes its results current just as well.
        if (c.want == Staleness::LastRunFailed) {
            ASSERT_TRUE(s.set_text(id, RC));
            ASSERT_TRUE(s.save(id, std::nullopt));
        }
        ASSERT_TRUE(s.save(id, std::nullopt));
        ASSERT_EQ(run(s, id).status, RunStatus::Ok);
        EXPECT_FALSE(why(s, id));
    }
}

// Two open documents depend on the same a.raw: the design, and the results file opened directly.
// After an outside run both must show the new points.
TEST_F(Current, AnotherProgramsRunReplacesWhatIsRead) {
    // A design's results and a results document alike.
    Session s(config::SessionConfig::builtin_only());
    const fs::path p = write("a.cir", RC);
    auto design = s.open(p)->first;
    ASSERT_EQ(run(s, design).status, RunStatus::Ok);
    auto raw = s.open(root_ / "a.raw")->first;
    const auto before = points(s, design);
    EXPECT_EQ(points(s, raw), before);

    write("a.cir", RC_LONGER);
    ASSERT_EQ(run_elsewhere(p).status, RunStatus::Ok);
    // The second value says the document was already open, so this checks that opening it again
    // refreshes it and does not make another one.
    auto again = s.open(root_ / "a.raw");
    ASSERT_TRUE(again && again->second);  // already open, and read again
    EXPECT_GT(points(s, raw), before);
    EXPECT_EQ(points(s, design), points(s, raw));
    // The design followed its file too, so these results are of it.
    EXPECT_EQ(*s.text(design), RC_LONGER);
    EXPECT_FALSE(why(s, design));
    // What the session knew of its own run no longer describes the files.
    EXPECT_FALSE((*s.doc(design))->summary);
}

TEST_F(Current, ReadsWhileAFirstRunIsUnderWaySaySo) {
    Session s(config::SessionConfig::builtin_only());
    auto id = s.open(write("slow.cir", SLOW))->first;
    auto job = s.start_run(id, RunOptions{});
    ASSERT_TRUE(job);
    // The order matters: both reads come first and the job state after them. If the job is still
    // running at that point, it was running during both reads, and the checks below are valid.
    auto r = s.results(id);
    auto f = s.standing(id).results;
    const bool still = s.job(*job)->state == JobState::Running;
    // Stopped before any check that could leave the test early, since SLOW would otherwise go on
    // for up to 100 million steps of 1u.
    ASSERT_TRUE(s.cancel(*job));
    ASSERT_TRUE(s.wait_with(*job, std::nullopt, nullptr));
    if (!still) GTEST_SKIP() << "the run ended before it was looked at";
    ASSERT_FALSE(r);
    // The message carries the job number, which is 1 as this is the session's first run.
    EXPECT_NE(r.error().message().find("no results yet: a run of this design is under way (job 1)"),
              std::string::npos)
        << r.error().message();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->why, Staleness::RunUnderWay);
    EXPECT_EQ(f->job, *job);
}

// Leaves two results files for one design: a shorter run beside it and a longer one in out. Point
// counts show which of them was read.
TEST_F(Current, ResultsAreFoundWhereTheRunsWriteThem) {
    Session s(config::SessionConfig::builtin_only());
    const fs::path p = write("a.cir", RC);
    auto id = s.open(p)->first;
    ASSERT_EQ(run(s, id).status, RunStatus::Ok);  // a.raw beside the design
    const auto beside = points(s, id);
    ASSERT_TRUE(s.set_text(id, RC_LONGER));
    ASSERT_TRUE(s.save(id, std::nullopt));
    RunOptions o;
    o.out_dir = root_ / "out";
    ASSERT_EQ(run(s, id, o).status, RunStatus::Ok);
    ASSERT_TRUE(fs::exists(root_ / "out" / "a.raw"));
    // Drops what is loaded, so the next read has to find the file again and cannot pass on what
    // was in memory.
    ASSERT_TRUE(s.forget_results(id));
    EXPECT_GT(points(s, id), beside);
    EXPECT_EQ(*s.results_path(id), fs::canonical(root_ / "out" / "a.raw"));

    // Another holder's runs (the window's, with its results folder) name
    // where they wrote; the older file beside the design is not read.
    Session mirror(config::SessionConfig::builtin_only());
    // This session ran nothing itself. It knows of the runs just what take_runs tells it, while
    // the shorter a.raw still lies beside the design.
    auto m = mirror.open(p)->first;
    RunSummary theirs;
    theirs.files.raw = root_ / "out" / "a.raw";
    ASSERT_TRUE(mirror.take_runs(m, theirs, false));
    EXPECT_EQ(points(mirror, m), points(s, id));
    // The last argument says whether a run is under way. With the same summary, true turns current
    // results into ones awaiting a newer run.
    ASSERT_TRUE(mirror.take_runs(m, theirs, true));
    EXPECT_EQ(why(mirror, m), Staleness::RunUnderWay);
    theirs.status = RunStatus::Failed;
    // A failed run names no results file, so the earlier results stand and are marked as out of
    // date.
    theirs.files.raw.reset();
    ASSERT_TRUE(mirror.take_runs(m, theirs, false));
    EXPECT_EQ(why(mirror, m), Staleness::LastRunFailed);
}

TEST_F(Current, ASteppedRunsOperatingPointNamesItsStep) {
    Session s(config::SessionConfig::builtin_only());
    auto id = s.open(write("st.cir", "* st\nV1 in 0 1\nR1 in out {r}\nC1 out 0 1u\n.step param r list 1k 2k 3k\n"
                                     ".tran 0 1m\n"))
                  ->first;
    ASSERT_EQ(run(s, id).status, RunStatus::Ok);
    auto r = s.results(id);
    ASSERT_TRUE(r);
    auto op = (*r)->op_point();
    ASSERT_TRUE(op);
    ASSERT_FALSE(op->empty());
    // The first point belongs to the first value in the step list, 1k, held as the number 1000.
    EXPECT_EQ(op->front().params, (results::StepParams{{"r", 1000.0}}));
    // Either outcome is accepted: with fewer than 3 points a note must say that the run has 3
    // steps, and with all 3 there must be no note.
    if (op->size() < 3) {
        auto note = (*r)->op_point_note();
        ASSERT_TRUE(note);
        EXPECT_NE(note->find("the run has 3 steps"), std::string::npos) << *note;
    } else {
        EXPECT_FALSE((*r)->op_point_note());
    }
}

}  // namespace

namespace {

// Has no Value on purpose; the test appends one, so rewriting the file changes just that.
constexpr const char* MYRES = "Version 4\nSymbolType CELL\nPIN 0 0 NONE 0\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
                              "PIN 0 64 NONE 0\nPINATTR PinName B\nPINATTR SpiceOrder 2\nSYMATTR Prefix R\n";

TEST_F(Current, TheSessionsSymbolsFollowTheirFiles) {
    fs::create_directories(root_ / "sym");
    write("sym/myres.asy", std::string(MYRES) + "SYMATTR Value 1k\n");
    config::SessionConfig cfg = config::SessionConfig::builtin_only();
    cfg.sym_paths.push_back(root_ / "sym");
    Session s(cfg);
    auto id = s.open(write("a.asc", "Version 4\nSHEET 1 880 680\nSYMBOL myres 64 96 R0\nSYMATTR InstName R1\n"
                                    "TEXT 0 0 Left 2 !.op\n"))
                  ->first;
    // Builds the netlist anew on each call and cuts out the line of R1, from its name to the line
    // end. If there is no such line the result is empty, so the searches below fail instead of
    // reading out of range.
    auto line = [&] {
        auto n = s.netlist(id);
        EXPECT_TRUE(n) << n.error().message();
        if (!n) return std::string();
        auto at = n->first.find("R1 ");
        return at == std::string::npos ? std::string() : n->first.substr(at, n->first.find('\n', at) - at);
    };
    EXPECT_NE(line().find("1k"), std::string::npos) << line();
    // The schematic is neither edited nor opened again. The next netlist must notice the changed
    // symbol by itself and give 22k in place of 1k.
    write("sym/myres.asy", std::string(MYRES) + "SYMATTR Value 22k\n");
    EXPECT_NE(line().find("22k"), std::string::npos) << line();
}

}  // namespace

namespace {

// The session finds these results on disk and has not loaded them when the edit comes. They belong
// to the text as it was opened, not to the text at the moment of the first read.
TEST_F(Current, EditsBeforeTheFirstReadAreNotWhatTheFoundResultsSimulated) {
    Session s(config::SessionConfig::builtin_only());
    auto id = open_after_run_elsewhere(s, write("a.cir", RC));
    EXPECT_TRUE(s.info(id)->has_results);
    EXPECT_FALSE(s.info(id)->freshness);
    ASSERT_TRUE(s.set_text(id, RC_LONGER));
    EXPECT_EQ(why(s, id), Staleness::EditedSince);
    // Called for its effect: loading the results now must not make the edited text the one they
    // are compared with.
    points(s, id);
    EXPECT_EQ(why(s, id), Staleness::EditedSince);
    ASSERT_TRUE(s.set_text(id, RC));
    ASSERT_TRUE(s.save(id, std::nullopt));
    ASSERT_EQ(run(s, id).status, RunStatus::Ok);
    EXPECT_FALSE(why(s, id));
}

}  // namespace

namespace {

TEST_F(Current, AnotherProcesssRunsAreToldByTheRecordBesideTheResults) {
    const fs::path p = write("a.cir", RC);
    Session s(config::SessionConfig::builtin_only());
    auto id = open_after_run_elsewhere(s, p);
    const auto n = points(s, id);
    EXPECT_FALSE(why(s, id));

    // Another program's run fails and leaves no results: what is read is the earlier run's.
    write("a.cir", std::string(RC) + "D1 out 0 nosuchmodel\n");
    // The session under test is told nothing of this run. Its own copy has no edits and follows
    // the file, so the failed run is the reason left to report.
    EXPECT_NE(run_elsewhere(p).status, RunStatus::Ok);
    EXPECT_EQ(points(s, id), n);
    EXPECT_EQ(why(s, id), Staleness::LastRunFailed);

    // Another one is under way now.
    write("a.cir", SLOW);
    // run_elsewhere would wait for the end of the run, so this session is kept open to be looked
    // at while it simulates.
    Session other(config::SessionConfig::builtin_only());
    auto oid = other.open(p)->first;
    auto job = other.start_run(oid, RunOptions{});
    ASSERT_TRUE(job);
    // Simulating: it holds the design's run lock.
    EXPECT_TRUE(ostrel_testing::wait_until([&] { return other.job(*job)->progress > 0; }));
    EXPECT_EQ(why(s, id), Staleness::RunUnderWay);
    // Stop and wait, so that the run has ended before the sessions and the folder go away.
    ASSERT_TRUE(other.cancel(*job));
    ASSERT_TRUE(other.wait_with(*job, std::nullopt, nullptr));
}

}  // namespace

namespace {

TEST_F(Current, AResultsReadClearsWhatAKilledRunLeft) {
    const fs::path p = write("a.cir", RC);
    // Leaves good results first, so the read below has something to return and the lock is the one
    // thing out of order.
    ASSERT_EQ(run_elsewhere(p).status, RunStatus::Ok);
    // Its lock file names a process that no longer runs.
    write("a.lock", "2147483646\n");
    Session s(config::SessionConfig::builtin_only());
    auto id = s.open(p)->first;
    auto r = s.results(id);
    ASSERT_TRUE(r) << r.error().message();
    // The read succeeds and reports the cleared lock as a warning. The text names both file and
    // process, so a user can tell what was removed.
    const auto& said = (*r)->warnings;
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& w) {
        return w.find("a.lock, left by a run killed before its end (process 2147483646)") != std::string::npos;
    })) << ::testing::PrintToString(said);
    EXPECT_FALSE(fs::exists(root_ / "a.lock"));
}

TEST_F(Current, ARunStoppedBeforeAnyResultLeavesTheEarlierOnesSayingSo) {
    Session s(config::SessionConfig::builtin_only());
    const fs::path p = write("a.cir", RC);
    auto id = s.open(p)->first;
    ASSERT_EQ(run(s, id).status, RunStatus::Ok);
    const auto n = points(s, id);
    // Much too long to finish within the limit set below, so the run has to end as stopped.
    ASSERT_TRUE(s.set_text(id, SLOW));
    ASSERT_TRUE(s.save(id, std::nullopt));
    // A limit of almost nothing stops it at once.
    RunOptions o;
    o.timeout = 1e-9;
    const auto stopped = run(s, id, o);
    ASSERT_EQ(stopped.status, RunStatus::Cancelled);
    auto r = s.results(id);
    ASSERT_TRUE(r) << r.error().message();
    // How far the run gets depends on timing, so both ends are allowed. The same point count
    // without the partial mark means the RC results are still the ones read, and they must say why
    // they are old.
    if ((*r)->info().n_points == n && !(*r)->partial) {
        EXPECT_EQ(why(s, id), Staleness::StoppedBeforeResult);
    } else {
        // It got as far as some points: its own partial results, said so by their mark.
        EXPECT_TRUE((*r)->partial);
        EXPECT_FALSE(why(s, id));
    }
    // A full run must clear the mark whichever of the two ends was reached.
    ASSERT_TRUE(s.set_text(id, RC));
    ASSERT_TRUE(s.save(id, std::nullopt));
    ASSERT_EQ(run(s, id).status, RunStatus::Ok);
    EXPECT_FALSE(why(s, id));
}

}  // namespace
