/*
 * Checks how the session configuration finds its library folders and turns them into search lists.
 * The fixture gives a test an empty folder tree and clears the environment variables it lists, so
 * lookups see only what the test sets up. Two tests drive the free lookup functions through
 * environment variables; the other two fill a SessionConfig by hand and examine the paths derived
 * from it.
 */
#include "ostrel_session/config.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

using namespace ostrel_session::config;

namespace {

// A temporary folder tree and a saved environment, restored afterwards.
class ConfigTest : public ::testing::Test {
protected:
    // Process id plus test name keeps parallel runs in separate folders.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("ostrel-config-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        for (const char* v : {"OSTREL_LIBRARY", "OSTREL_LTSPICE_LIB", "LOCALAPPDATA", "HOME", "USER"}) {
            const char* old = std::getenv(v);
            // The value is copied before unsetenv, which may invalidate the pointer from getenv.
            // An empty optional records "was not set", distinct from set but empty.
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(v);
        }
    }
    // Runs even when an ASSERT ends the test early, so changed variables don't reach later tests
    // in the process.
    void TearDown() override {
        for (const auto& [k, v] : saved_) {
            if (v) ::setenv(k.c_str(), v->c_str(), 1);
            else ::unsetenv(k.c_str());
        }
        fs::remove_all(root_);
    }
    fs::path dir(const std::string& rel) {
        fs::create_directories(root_ / rel);
        return root_ / rel;
    }
    fs::path file(const std::string& rel) {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << "x";
        return root_ / rel;
    }
    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(ConfigTest, LibraryVariable) {
    dir("withsym/sym");
    ::setenv("OSTREL_LIBRARY", (root_ / "withsym").c_str(), 1);
    EXPECT_EQ(find_builtin_sym(), root_ / "withsym/sym");
    dir("plain");
    ::setenv("OSTREL_LIBRARY", (root_ / "plain").c_str(), 1);
    EXPECT_EQ(find_builtin_sym(), root_ / "plain");
    // A file is ignored: the search goes on to the source tree's own library.
    ::setenv("OSTREL_LIBRARY", file("afile").c_str(), 1);
    auto found = find_builtin_sym();
    ASSERT_TRUE(found);
    // Only the last path component is checked, since the full path depends on where the source
    // tree lies.
    EXPECT_EQ(found->filename(), "sym");
}

TEST_F(ConfigTest, LtspiceLibrary) {
    ::setenv("OSTREL_LTSPICE_LIB", dir("lt-nosym").c_str(), 1);
    EXPECT_EQ(find_ltspice_lib(), root_ / "lt-nosym");
    ::unsetenv("OSTREL_LTSPICE_LIB");
    const std::string users = "home/Library/Application Support/LTspice/Bottles/ltspice/drive_c/users/";
    // Created before alice, yet alice is expected, so creation order must not decide.
    dir(users + "bob/AppData/Local/LTspice/lib/sym");
    dir(users + "alice/AppData/Local/LTspice/lib/sym");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    EXPECT_EQ(find_ltspice_lib(), root_ / (users + "alice/AppData/Local/LTspice/lib"));
}

TEST_F(ConfigTest, BuiltinSubcircuitFileIgnoresCase) {
    SessionConfig c;
    c.builtin_sym = dir("lib/sym");
    file("lib/sub/LT1001.SUB");
    file("lib/sub/LT1002.lib");
    EXPECT_EQ(c.builtin_subckt_file("lt1001"), root_ / "lib/sub/LT1001.SUB");
    // LT1002 exists only as a .lib file, which this lookup does not accept.
    EXPECT_FALSE(c.builtin_subckt_file("LT1002"));
    auto o = c.elab_options(std::nullopt);
    EXPECT_TRUE(o.search_dirs.empty());
    ASSERT_EQ(o.lib_dirs.size(), 1u);
    // The sub folder is derived as the sibling of builtin_sym: lib/sym gives lib/sub.
    EXPECT_EQ(o.lib_dirs[0], root_ / "lib/sub");
}

TEST_F(ConfigTest, SymbolSearchOrder) {
    SessionConfig c;
    c.builtin_sym = dir("own/sym");
    c.ltspice_lib = root_ / "lt";
    dir("lt/sym");
    c.sym_paths = {dir("extra")};
    // The design folder is never created, so roots are listed without requiring that they exist.
    auto roots = c.symbol_library().roots(root_ / "design");
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0].first, root_ / "design");
    EXPECT_EQ(roots[1].first, root_ / "extra");
    EXPECT_EQ(roots[2].first, root_ / "own/sym");
    EXPECT_EQ(roots[3].first, root_ / "lt/sym");
    c.include_paths = {root_ / "inc"};
    auto o = c.elab_options(root_ / "design");
    EXPECT_EQ(o.search_dirs.front(), root_ / "inc");
    EXPECT_EQ(*o.base_path, root_ / "design");
}
