/*
 * Checks that a file stamp taken earlier stops matching once the file is replaced, rewritten or
 * removed, even when its times are restored, and that content hashes depend on the text alone.
 */
#include "ostrel_support/file_stamp.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "ostrel_testing/temp_dir.hpp"

namespace {

using ostrel::fs::file_stamp;
using ostrel::fs::same_file_version;

void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(FileStamp, EveryKindOfRewriteIsSeen) {
    ostrel_testing::TempDir dir;
    const std::string p = (dir.path() / "a.cir").string();
    write(p, "R1 a 0 1k\n");
    const auto held = file_stamp(p);
    ASSERT_TRUE(held);
    EXPECT_TRUE(same_file_version(held, file_stamp(p)));

    // Same size, same mtime put back (as cp -p does), but a new file by rename.
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    const std::string t = p + ".new";
    write(t, "R1 a 0 2k\n");
    // Both texts are 10 bytes long and the old times are put on the new file, so neither size nor
    // modification time can reveal the change.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.c_str(), times, 0), 0);
    ASSERT_EQ(std::rename(t.c_str(), p.c_str()), 0);
    EXPECT_FALSE(same_file_version(held, file_stamp(p)));

    // Rewritten in place with another size, time put back.
    const auto second = file_stamp(p);
    // One byte longer, 11 instead of 10, so the size gives it away.
    write(p, "R1 a 0 22k\n");
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    EXPECT_FALSE(same_file_version(second, file_stamp(p)));

    std::remove(p.c_str());
    EXPECT_FALSE(same_file_version(second, file_stamp(p)));
    // Two absent files count as the same version.
    EXPECT_TRUE(same_file_version(std::nullopt, file_stamp(p)));
}

TEST(FileStamp, ContentHashTellsTextsApart) {
    EXPECT_EQ(ostrel::fs::content_hash("R1 a 0 1k"), ostrel::fs::content_hash(std::string("R1 a 0 1k")));
    EXPECT_NE(ostrel::fs::content_hash("R1 a 0 1k"), ostrel::fs::content_hash("R1 a 0 2k"));
}

}  // namespace
