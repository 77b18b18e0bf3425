/*
 * Checks how a second start of the program finds the first through a shared folder and hands it
 * its arguments and working directory, and how the settings folder moves to a new name. claim
 * answers false to the start that becomes the first and true to one that handed over; a folder
 * open to others gives an error instead. The first instance claims the folder before it serves.
 */
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "velmora/single_instance.hpp"

namespace velmora {
namespace {

using testing::TempDir;

TEST(SingleInstance, SecondStartHandsOverItsArguments) {
    TempDir d;
    const auto dir = d / "run";
    SingleInstance first;
    auto a = first.claim(dir, {"Velmora", "a.asc"}, "/w");
    ASSERT_TRUE(a) << a.error();
    EXPECT_FALSE(*a);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> got;
    std::string cwd;
    // The handler runs apart from the test's own thread, so mu guards got and cwd, and cv wakes
    // the wait below.
    first.serve([&](std::vector<std::string> argv, std::string c) {
        std::lock_guard l(mu);
        got = std::move(argv);
        cwd = std::move(c);
        cv.notify_all();
    });
    SingleInstance second;
    // Names that are not UTF-8 arrive as the bytes they were.
    const std::vector<std::string> argv{"Velmora", "b.net", "r\xe9sum\xe9.cir"};
    auto b = second.claim(dir, argv, "/other\xff");
    ASSERT_TRUE(b) << b.error();
    EXPECT_TRUE(*b);
    std::unique_lock l(mu);
    // The predicate also covers a hand-over that finished before the wait began.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return !got.empty(); }));
    EXPECT_EQ(got, argv);
    EXPECT_EQ(cwd, "/other\xff");
}

TEST(SingleInstance, StaleSocketIsTakenOverAndOpenFoldersRefused) {
    TempDir d;
    const auto dir = d / "run";
    {
        // The block ends this instance, so the next claim of the same folder has to succeed as a
        // first start.
        SingleInstance gone;
        ASSERT_TRUE(gone.claim(dir, {"Velmora"}, "/"));
    }
    SingleInstance next;
    auto r = next.claim(dir, {"Velmora"}, "/");
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(*r);

    const auto open = d / "open";
    ::mkdir(open.c_str(), 0755);
    SingleInstance s;
    auto refused = s.claim(open, {"Velmora"}, "/");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("0700"), std::string::npos);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(SingleInstance, HandOverMessages) {
    auto ok = parse_hand_over(R"({"argv":["Velmora","b.net"],"cwd":"/w"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->argv, (std::vector<std::string>{"Velmora", "b.net"}));
    EXPECT_EQ(ok->cwd, "/w");
    // Besides broken JSON, the list has a missing cwd, argv of the wrong type, and byte objects
    // that do not decode.
    for (const char* bad : {"", "[]", R"({"argv":["a"]})", R"({"argv":[1],"cwd":"/"})", R"({"argv":"a","cwd":"/"})",
                            "{\"argv\":[\"a\"],\"cwd\":\"/\"", R"({"argv":[{"bytes":"6"}],"cwd":"/"})",
                            R"({"argv":[{"bytes":"zz"}],"cwd":"/"})", R"({"argv":[{"text":"a"}],"cwd":"/"})"})
        EXPECT_FALSE(parse_hand_over(bad)) << bad;
}

TEST(Settings, PreviousFolderMovesOnlyWhenTheNewOneIsMissing) {
    testing::TempDir d;
    std::filesystem::create_directories(d / "old.id");
    EXPECT_EQ(migrate_settings(d.path(), "old.id", "new.id"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(d / "new.id"));
    EXPECT_FALSE(std::filesystem::exists(d / "old.id"));
    std::filesystem::create_directories(d / "old.id");
    // Now both folders exist: the old one stays, and nullopt again means no error, not that a move
    // took place.
    EXPECT_EQ(migrate_settings(d.path(), "old.id", "new.id"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(d / "old.id"));
}

}  // namespace
}  // namespace velmora
