/*
 * Tests file writing that replaces a target in one step, sets of files published together, lock
 * files, and the removal of temporaries left by dead processes. Most tests follow one pattern:
 * write, look at the target through slurp(), then count the folder's entries, so that a forgotten
 * temporary shows up as an extra one. Failures are injected through hooks in ostrel::fs::testing,
 * which are switched on just before the call under test and off right after it.
 */
#include "ostrel_support/fs.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace stdfs = std::filesystem;

// Gives each test an empty folder of its own, named after the test. SetUp() removes it first, in
// case an earlier run ended without TearDown().
class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir = stdfs::temp_directory_path() /
              ("ostrel-fs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::remove_all(dir);
        stdfs::create_directories(dir);
    }
    void TearDown() override { stdfs::remove_all(dir); }
    std::string slurp(const stdfs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Counts direct children only; the contents of a subfolder do not matter.
    std::size_t entries() { return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(dir), {})); }
    stdfs::path dir;
};

TEST_F(AtomicWrite, CreatesAndReplacesKeepingTheMode) {
    auto p = (dir / "a.txt").string();
    // The explicit length 7 keeps the NUL byte, which a plain literal would end at.
    ASSERT_TRUE(ostrel::fs::write_file_atomic(p, std::string("one\0two", 7)));
    EXPECT_EQ(slurp(p), std::string("one\0two", 7));
    // Mode 0640 is set by hand, so the next write must carry it over to the file that takes its
    // place.
    stdfs::permissions(p, stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
    ASSERT_TRUE(ostrel::fs::write_file_atomic(p, ""));
    EXPECT_EQ(slurp(p), "");
    EXPECT_EQ(stdfs::status(p).permissions(),
              stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, FailureLeavesTheOldFileAndNoTemporary) {
    // The parent folder does not exist, so there is nowhere to create the file.
    auto missing = ostrel::fs::write_file_atomic((dir / "no" / "a.txt").string(), "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

    // A directory in the way: the rename fails, the temporary file goes.
    stdfs::create_directory(dir / "d");
    // The file inside shows that the folder was neither emptied nor replaced.
    std::ofstream(dir / "d" / "keep") << "k";
    ASSERT_FALSE(ostrel::fs::write_file_atomic((dir / "d").string(), "x"));
    EXPECT_EQ(slurp(dir / "d" / "keep"), "k");
    EXPECT_EQ(entries(), 1u);

    // A directory made in the target's place while the file was written
    // stays where it is.
    auto late = ostrel::fs::PublishedFile::create((dir / "late").string());
    ASSERT_TRUE(late);
    stdfs::create_directory(dir / "late");
    std::ofstream(dir / "late" / "keep") << "k";
    auto r = late->publish();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), EISDIR);
    EXPECT_EQ(slurp(dir / "late" / "keep"), "k");
    // Dropping the unpublished file must remove its temporary; the folders d and late are the 2
    // entries left.
    late = {};
    EXPECT_EQ(entries(), 2u);
}

TEST_F(AtomicWrite, AReaderOfTheReplacedFileKeepsItWhole) {
    auto p = (dir / "r.raw").string();
    ASSERT_TRUE(ostrel::fs::write_file_atomic(p, "old bytes"));
    // Opened before the second write. The replacement puts a new file under the name, so the open
    // stream still reads the old one to its end.
    std::ifstream reader(p, std::ios::binary);
    ASSERT_TRUE(ostrel::fs::write_file_atomic(p, "new"));
    std::stringstream ss;
    ss << reader.rdbuf();
    EXPECT_EQ(ss.str(), "old bytes");
    EXPECT_EQ(slurp(p), "new");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, PiecesAppearOnlyWhenPublished) {
    auto target = dir / "s.bin";
    std::ofstream(target) << "old";
    {
        auto f = ostrel::fs::PublishedFile::create(target.string());
        ASSERT_TRUE(f);
        std::size_t written = 0;
        // Pieces may come in any order: the second half is written first.
        ASSERT_TRUE(f->write_at(3, "def", 3, written));
        ASSERT_TRUE(f->write_at(0, "abc", 3, written));
        EXPECT_EQ(slurp(target), "old");
    }
    // The file went out of scope without publish(), so the target is unchanged and the temporary
    // gone.
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries(), 1u);

    auto f = ostrel::fs::PublishedFile::create(target.string());
    ASSERT_TRUE(f);
    std::size_t written = 0;
    ASSERT_TRUE(f->write_at(0, "new", 3, written));
    ASSERT_TRUE(f->publish());
    // Writing goes on after publish() and reaches the file under its final name: "new" plus "er"
    // at offset 3 gives "newer".
    ASSERT_TRUE(f->write_at(3, "er", 2, written));
    ASSERT_TRUE(f->close());
    EXPECT_EQ(slurp(target), "newer");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, LargeWritesKeepEveryByteAndFailSaying) {
    // Appends of odd lengths at odd offsets, some of megabytes, then an
    // overwrite at the start: the file is exactly what was written.
    auto target = dir / "d.bin";
    auto f = ostrel::fs::PublishedFile::create(target.string());
    ASSERT_TRUE(f);
    std::string expect;
    std::uint32_t seed = 12345;
    for (std::size_t n : {std::size_t{37}, std::size_t{(5u << 20) + 4099}, std::size_t{3}, std::size_t{300001},
                          std::size_t{4096 * 70}, std::size_t{1}}) {
        std::string piece(n, '\0');
        // A small generator with a fixed seed, so that each run writes the same bytes. The
        // unsigned arithmetic wraps around by design, and the top byte is used.
        for (char& c : piece) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
        std::size_t written = 0;
        ASSERT_TRUE(f->write_at(expect.size(), piece.data(), piece.size(), written));
        EXPECT_EQ(written, n);
        expect += piece;
    }
    std::size_t written = 0;
    // Overwrites bytes 1 to 3, inside the first piece, after megabytes have been appended behind
    // it.
    ASSERT_TRUE(f->write_at(1, "xyz", 3, written));
    expect.replace(1, 3, "xyz");
    ASSERT_TRUE(f->close());
    ASSERT_TRUE(f->publish());
    EXPECT_EQ(slurp(target), expect);

    // A write that fails says so.
    auto g = ostrel::fs::PublishedFile::create((dir / "e.osw").string());
    ASSERT_TRUE(g);
    // Makes writes to the .osw file fail with error 28, which is "No space left on device" on
    // Linux.
    ostrel::fs::testing::fail_writes(".osw", 28);
    auto r = g->write_at(0, expect.data(), expect.size(), written);
    // Taken back before the assertions, because a failing ASSERT leaves the test at once and the
    // setting is not tied to g.
    ostrel::fs::testing::fail_writes("", 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), 28);
    // written still held 3 from the overwrite above, so 0 shows that the failing call set it.
    EXPECT_EQ(written, 0u);
}

// Writes one member of a set; false when writing fails.
bool add_member(ostrel::fs::FileSet& set, const stdfs::path& target, const std::string& text) {
    auto f = ostrel::fs::PublishedFile::create(target.string());
    if (!f) return false;
    std::size_t written = 0;
    if (!f->write_at(0, text.data(), text.size(), written)) return false;
    // The set takes over the file, so its temporary lasts until the set publishes it or is
    // destroyed.
    set.add(std::move(*f));
    return true;
}

TEST_F(AtomicWrite, FileSetReplacesAllOrNothing) {
    std::ofstream(dir / "a.raw") << "old raw";
    std::ofstream(dir / "a.db") << "old db";
    {
        // The database's close reports that its bytes did not fit (as a
        // network file system may): neither file is replaced.
        ostrel::fs::FileSet set;
        ASSERT_TRUE(add_member(set, dir / "a.raw", "new raw"));
        ASSERT_TRUE(add_member(set, dir / "a.db", "new db"));
        ostrel::fs::testing::fail_writes(".db", 28);
        auto r = set.publish();
        ostrel::fs::testing::fail_writes("", 0);
        ASSERT_FALSE(r);
        // The error names the target the caller asked for, not the temporary file.
        EXPECT_EQ(r.error().path, (dir / "a.db").string());
        EXPECT_EQ(r.error().error.message(), "No space left on device (os error 28)");
    }
    EXPECT_EQ(slurp(dir / "a.raw"), "old raw");
    EXPECT_EQ(slurp(dir / "a.db"), "old db");
    // Counted after the set is gone: both temporaries were removed with it.
    EXPECT_EQ(entries(), 2u);

    ostrel::fs::FileSet set;
    ASSERT_TRUE(add_member(set, dir / "a.raw", "new raw"));
    ASSERT_TRUE(add_member(set, dir / "a.db", "new db"));
    std::string seen;
    // Looks at the folder from inside publish(). When the hook runs, a.raw must still have its old
    // content although all new bytes are written.
    ostrel::fs::testing::before_rename([&] { seen = slurp(dir / "a.raw"); });
    auto r = set.publish();
    // The hook refers to local variables, so it is cleared before any assertion can leave the
    // test.
    ostrel::fs::testing::before_rename({});
    ASSERT_TRUE(r);
    EXPECT_EQ(seen, "old raw");
    EXPECT_EQ(slurp(dir / "a.raw"), "new raw");
    EXPECT_EQ(slurp(dir / "a.db"), "new db");
    EXPECT_EQ(entries(), 2u);

    // Asked to, the set leaves the files it replaced for the caller, under
    // the names it gives; a new file replaces none.
    ostrel::fs::FileSet again;
    ASSERT_TRUE(add_member(again, dir / "a.raw", "newer raw"));
    ASSERT_TRUE(add_member(again, dir / "b.log", "log"));
    std::vector<std::string> replaced;
    ASSERT_TRUE(again.publish(&replaced));
    // Only a.raw existed before; b.log is new and has nothing to hand back.
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(slurp(replaced[0]), "new raw");
    EXPECT_EQ(slurp(dir / "a.raw"), "newer raw");
    EXPECT_EQ(slurp(dir / "b.log"), "log");
    // The files a.raw, a.db and b.log, plus the kept old version of a.raw.
    EXPECT_EQ(entries(), 4u);
}

TEST_F(AtomicWrite, FileLockIsExclusiveAndLeavesNoFile) {
    const std::string path = (dir / "a.lock").string();
    using W = ostrel::fs::FileLock::Wait;
    {
        auto first = ostrel::fs::FileLock::acquire(path, W::No);
        ASSERT_TRUE(first);
        // The second attempt comes from the same process, so the lock must also exclude its own
        // process, and with Wait::No it fails instead of blocking.
        auto second = ostrel::fs::FileLock::acquire(path, W::No);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().code(), EWOULDBLOCK);
    }
    // Releasing the lock also removes its file, after which the path can be locked anew.
    EXPECT_EQ(entries(), 0u);
    EXPECT_TRUE(ostrel::fs::FileLock::acquire(path, W::No));
}

TEST_F(AtomicWrite, ALockFileTellsALiveHolderFromAKilledOne) {
    using ostrel::fs::LockHolder;
    const std::string path = (dir / "a.lock").string();
    EXPECT_EQ(ostrel::fs::lock_holder(path), LockHolder::None);
    {
        auto held = ostrel::fs::FileLock::acquire(path, ostrel::fs::FileLock::Wait::No);
        ASSERT_TRUE(held);
        EXPECT_EQ(ostrel::fs::lock_holder(path), LockHolder::Live);
        // Nobody held the lock before, so there is no former holder to report.
        EXPECT_FALSE(held->abandoned_by());
    }
    // A holder killed: its file stays, naming a process that is gone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL ends the child while held is still alive: no destructor runs, and the lock file
        // stays.
        auto held = ostrel::fs::FileLock::acquire(path, ostrel::fs::FileLock::Wait::No);
        ::raise(SIGKILL);
    }
    int status = 0;
    // Waiting also reaps the child. Until then its pid would still exist as a zombie, and the
    // holder could look alive.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(ostrel::fs::lock_holder(path), LockHolder::Dead);
    auto taken = ostrel::fs::FileLock::acquire(path, ostrel::fs::FileLock::Wait::No);
    ASSERT_TRUE(taken);
    // Taking over a dead holder's lock succeeds and reports the pid found in the file.
    EXPECT_EQ(taken->abandoned_by(), std::optional<long>(child));
    EXPECT_EQ(ostrel::fs::lock_holder(path), LockHolder::Live);
    // A file of an older program names no process: the lock tells.
    taken = ostrel::fs::FileLock();
    // Creates an empty file that nobody has locked.
    std::ofstream(path).flush();
    EXPECT_EQ(ostrel::fs::lock_holder(path), LockHolder::Dead);
}

TEST_F(AtomicWrite, TemporariesOfKilledWritersAreRemoved) {
    // Has the form of a temporary but carries this process's own pid, so its writer is alive and
    // it must stay.
    const std::string live = "a.raw." + std::to_string(::getpid()) + ".0.tmp";
    // Pid 999999999 is above the highest pid Linux gives out, so it cannot belong to a running
    // process. The other names test the limits of the cleanup: b.raw has another prefix, and a.raw
    // and a.notes.tmp contain no pid.
    for (const char* name : {"a.raw.999999999.3.tmp", "a.log.999999999.0.tmp", "b.raw.999999999.0.tmp",
                             "a.raw", "a.notes.tmp"})
        std::ofstream(dir / name) << "x";
    std::ofstream(dir / live) << "x";
    const auto removed = ostrel::fs::remove_abandoned_temporaries(dir.string(), "a.");
    std::vector<std::string> said;
    for (const auto& r : removed) {
        said.push_back(stdfs::path(r.path).filename().string());
        EXPECT_EQ(r.bytes, 1u);
        EXPECT_EQ(r.pid, 999999999);
    }
    // Directory order is unspecified, so both lists are sorted before comparing.
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, (std::vector<std::string>{"a.log.999999999.0.tmp", "a.raw.999999999.3.tmp"}));
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.notes.tmp", "a.raw", live, "b.raw.999999999.0.tmp"}));
}

}  // namespace
