// Packing a built page: the folder is walked, keys sorted, and anything that
// would ship a wrong or partial table stops the build with a message.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "pack.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class Pack : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "velmora-pack-XXXXXX").string();
        dir_ = ::mkdtemp(t.data());
        root_ = dir_ / "dist";
        fs::create_directories(root_ / "assets");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::string listed(std::vector<pack::File>& files) { return pack::list_files(root_, files); }
    fs::path dir_, root_;
};

TEST_F(Pack, WalksTheFolderInKeyOrder) {
    write(root_ / "index.html", "<html></html>");
    write(root_ / "assets/index-Bx9.js", "console.log(1)");
    write(root_ / "assets/index-A1.css", "a{}");
    fs::create_directories(root_ / "empty-sub");
    fs::create_symlink("index.html", root_ / "alias.html");  // a link that stays inside
    std::vector<pack::File> files;
    ASSERT_EQ(listed(files), "");
    std::vector<std::string> keys;
    for (auto& f : files) keys.push_back(f.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"/alias.html", "/assets/index-A1.css", "/assets/index-Bx9.js",
                                              "/index.html"}));
    std::string src;
    ASSERT_EQ(pack::table_source(files, src), "");
    EXPECT_LT(src.find("\"/alias.html\""), src.find("\"/index.html\""));
    EXPECT_NE(src.find("Table t{ITEMS, 4}"), std::string::npos);
    // Only the script carries a digest.
    EXPECT_NE(src.find("return {DIGESTS, 1}"), std::string::npos);
    EXPECT_NE(src.find(pack::script_digest("console.log(1)")), std::string::npos);
}

TEST(PackDigest, IsTheBase64OfTheScriptsSha256) {
    // SHA-256 of "abc", as every reference lists it.
    EXPECT_EQ(pack::script_digest("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    EXPECT_EQ(pack::script_digest("abc").size(), 53u);
}

TEST_F(Pack, RefusesWhatWouldShipAWrongTable) {
    std::vector<pack::File> files;
    // Nothing built.
    EXPECT_NE(listed(files).find("holds no files"), std::string::npos);
    EXPECT_NE(pack::list_files(dir_ / "missing", files).find("is not a folder"), std::string::npos);
    // A link out of the folder, to a file or to a folder.
    write(dir_ / "secret.txt", "x");
    write(root_ / "index.html", "<html></html>");
    fs::create_symlink(dir_ / "secret.txt", root_ / "assets/leak.txt");
    files.clear();
    EXPECT_NE(listed(files).find("leak.txt is a link that leaves"), std::string::npos);
    fs::remove(root_ / "assets/leak.txt");
    fs::create_directory_symlink(dir_, root_ / "up");
    files.clear();
    EXPECT_NE(listed(files).find("up is a link that leaves"), std::string::npos);
    fs::remove(root_ / "up");
    // A file that vanishes between the listing and the reading.
    write(root_ / "assets/gone.js", "1");
    files.clear();
    ASSERT_EQ(listed(files), "");
    fs::remove(root_ / "assets/gone.js");
    std::string src;
    EXPECT_NE(pack::table_source(files, src).find("cannot read " + (root_ / "assets/gone.js").string()),
              std::string::npos);
    EXPECT_EQ(src, "");
}

}  // namespace
}  // namespace velmora
