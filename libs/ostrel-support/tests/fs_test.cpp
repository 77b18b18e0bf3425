#include "ostrel_support/fs.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

namespace stdfs = std::filesystem;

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
    std::size_t entries() { return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(dir), {})); }
    stdfs::path dir;
};

TEST_F(AtomicWrite, CreatesAndReplacesKeepingTheMode) {
    auto p = (dir / "a.txt").string();
    ASSERT_TRUE(ostrel::fs::write_file_atomic(p, std::string("one\0two", 7)));
    EXPECT_EQ(slurp(p), std::string("one\0two", 7));
    stdfs::permissions(p, stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
    ASSERT_TRUE(ostrel::fs::write_file_atomic(p, ""));
    EXPECT_EQ(slurp(p), "");
    EXPECT_EQ(stdfs::status(p).permissions(),
              stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, FailureLeavesTheOldFileAndNoTemporary) {
    auto missing = ostrel::fs::write_file_atomic((dir / "no" / "a.txt").string(), "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

    // A directory in the way: the rename fails, the temporary file goes.
    stdfs::create_directory(dir / "d");
    std::ofstream(dir / "d" / "keep") << "k";
    ASSERT_FALSE(ostrel::fs::write_file_atomic((dir / "d").string(), "x"));
    EXPECT_EQ(slurp(dir / "d" / "keep"), "k");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, PiecesAppearOnlyWhenPublished) {
    auto target = dir / "s.bin";
    std::ofstream(target) << "old";
    {
        auto f = ostrel::fs::PublishedFile::create(target.string());
        ASSERT_TRUE(f);
        std::size_t written = 0;
        ASSERT_TRUE(f->write_at(3, "def", 3, written));
        ASSERT_TRUE(f->write_at(0, "abc", 3, written));
        EXPECT_EQ(slurp(target), "old");
    }
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries(), 1u);

    auto f = ostrel::fs::PublishedFile::create(target.string());
    ASSERT_TRUE(f);
    std::size_t written = 0;
    ASSERT_TRUE(f->write_at(0, "new", 3, written));
    ASSERT_TRUE(f->publish());
    ASSERT_TRUE(f->write_at(3, "er", 2, written));
    ASSERT_TRUE(f->close());
    EXPECT_EQ(slurp(target), "newer");
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
