/*
 * Checks how JobKeeper starts, refuses, pauses, cancels and forgets jobs. Two small work functions
 * drive the cases: one ends at once, the other holds until its cancel flag is set, so a test can
 * look at a job that is surely still running. A job goes through start, which returns while the
 * work goes on, or through run, which works on the calling thread. State is then read back through
 * info, running, list and take_finished.
 */
#include "ostrel_session/jobs.hpp"

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "ostrel_testing/wait.hpp"

using namespace ostrel_session;

namespace {

// Work that reports half way and then waits until stopped.
RunOutput until_stopped(const RunControl& c) {
    ProgressDetail d;
    d.fraction = 0.5;
    d.x = 1e-3;
    d.step = 1;
    d.steps = 2;
    (*c.detail)(d);
    ostrel_testing::wait_until([&] { return c.cancel->load(); });
    RunOutput out;
    out.summary.status = RunStatus::Cancelled;
    return out;
}

RunOutput ok(const RunControl&) {
    RunOutput out;
    out.summary.status = RunStatus::Ok;
    out.log = "done";
    return out;
}

// An empty key leaves the document as the one thing two requests can clash on. The path is copied
// from the key before the key is moved away.
JobRequest request(DocId doc, std::string key) {
    JobRequest r;
    r.doc = doc;
    r.path = key.empty() ? "/d.cir" : key;
    r.key = std::move(key);
    return r;
}

// The wait also ends when the id is unknown, since a forgotten job has no info. The caller then
// gets a default JobInfo, not a read of an empty optional.
JobInfo wait_finished(JobKeeper& k, JobId id) {
    std::optional<JobInfo> i;
    EXPECT_TRUE(ostrel_testing::wait_until([&] {
        i = k.info(id);
        return !i || i->state == JobState::Finished;
    })) << "job " << id << " never finished";
    return i.value_or(JobInfo{});
}

}  // namespace

TEST(JobKeeper, RefusesASecondRunOfTheSameDocumentOrKeyAndStopsOnCancel) {
    JobKeeper k;
    std::atomic<int> finished{0};
    JobKeeper::Hooks hooks;
    hooks.finished = [&](JobId, DocId, RunStatus s) { finished += s == RunStatus::Cancelled; };
    auto a = k.start(request(7, "/a.cir"), until_stopped, hooks);
    ASSERT_TRUE(a);
    auto by_doc = k.start(request(7, ""), ok);
    ASSERT_FALSE(by_doc);
    EXPECT_EQ(by_doc.error(), "document 7 is already simulating (job 1)");
    // Document 0 shares nothing with the running job but the key, so this refusal comes from the
    // key alone.
    auto by_key = k.start(request(0, "/a.cir"), ok);
    ASSERT_FALSE(by_key);
    EXPECT_EQ(by_key.error(), "/a.cir is already simulating");
    EXPECT_EQ(k.running("/a.cir"), a.value());
    // start returns before the work has surely reported, so the step is awaited before the
    // half-way values are read.
    EXPECT_TRUE(ostrel_testing::wait_until([&] { return k.info(*a)->step != 0; }));
    JobInfo mid = *k.info(*a);
    EXPECT_EQ(mid.state, JobState::Running);
    EXPECT_EQ(mid.progress, 0.5);
    EXPECT_EQ(mid.steps, 2u);
    ASSERT_TRUE(k.cancel(*a));
    JobInfo end = wait_finished(k, *a);
    EXPECT_EQ(end.progress, 0.5);  // where it was stopped
    ASSERT_TRUE(end.summary);
    EXPECT_EQ(end.summary->status, RunStatus::Cancelled);
    auto taken = k.take_finished();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].first, *a);
    EXPECT_TRUE(k.take_finished().empty());
    EXPECT_EQ(finished.load(), 1);
    EXPECT_FALSE(k.running("/a.cir"));
    EXPECT_TRUE(k.start(request(7, "/a.cir"), ok));
}

TEST(JobKeeper, AJobOnTheCallingThreadIsSeenPausedFromAnother) {
    JobKeeper k;
    std::atomic<bool> go{false};
    // run blocks the main thread and its work waits for go, so the job cannot end before this
    // thread has finished its pause checks.
    std::thread other([&] {
        ostrel_testing::wait_until([&] { return k.running("/slow.cir").has_value(); });
        JobId id = *k.running("/slow.cir");
        EXPECT_TRUE(k.pause(id, true));
        EXPECT_TRUE(k.info(id)->paused);
        double a = k.info(id)->elapsed_s;
        // If paused time counted, elapsed_s would grow by at least 0.03, well past the tolerance
        // of 0.01.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Paused time is no running time.
        EXPECT_NEAR(k.info(id)->elapsed_s, a, 0.01);
        EXPECT_TRUE(k.pause(id, false));
        go = true;
    });
    auto out = k.run(request(0, "/slow.cir"), [&](const RunControl& c) {
        ostrel_testing::wait_until([&] { return go.load(); });
        return ok(c);
    });
    other.join();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->log, "done");
    // A run on the calling thread hands its output to the caller alone.
    EXPECT_TRUE(k.take_finished().empty());
    EXPECT_EQ(k.list().size(), 1u);
    EXPECT_FALSE(k.pause(k.list()[0].id, true));
}

TEST(JobKeeper, KeepsABoundedNumberOfFinishedJobs) {
    JobKeeper k(2);
    // The runs follow one another, so document 1 is free each time. They take ids 1 to 4, and a
    // limit of 2 leaves 3 and 4.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(k.run(request(1, ""), ok));
    auto all = k.list();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, 3u);
    EXPECT_EQ(k.latest(1), 4u);
}

TEST(JobKeeper, ClearingStopsRunningWork) {
    JobKeeper k;
    auto a = k.start(request(1, ""), until_stopped);
    ASSERT_TRUE(a);
    k.clear();
    EXPECT_TRUE(k.list().empty());
    EXPECT_FALSE(k.info(*a));
}

TEST(JobKeeper, ClearingTheDocumentsJobsLeavesTheOthersRunning) {
    JobKeeper k;
    auto doc = k.start(request(1, ""), until_stopped);
    auto keyed = k.start(request(0, "/a.cir"), until_stopped);
    ASSERT_TRUE(doc && keyed);
    k.clear_documents();
    EXPECT_FALSE(k.info(*doc));
    ASSERT_EQ(k.list().size(), 1u);
    EXPECT_EQ(k.list()[0].state, JobState::Running);
    EXPECT_EQ(k.running("/a.cir"), *keyed);
    // The document's id is free again.
    auto again = k.start(request(1, ""), until_stopped);
    EXPECT_TRUE(again);
    k.clear();
}
