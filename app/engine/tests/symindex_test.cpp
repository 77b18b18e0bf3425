/*
 * Builds small trees of symbols and schematics and checks two commands: the symbol index over
 * several roots, and the search for schematics that use a symbol. The index is cached between
 * calls, so library_refresh is called before a first look and again when a new file has to be
 * seen. Results are compared by name, root and folder.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ostrel_app_engine/engine.hpp"

using namespace ostrel_app_engine;
using app_engine_test::ScopedEnv;
using app_engine_test::ok;
using app_engine_test::TempDir;
using app_engine_test::write_file;
namespace fs = std::filesystem;

namespace {


// The pointer leads into the index passed in, so that index must outlive it. With a temporary
// index the result may be compared with null but not read.
const Json* find(const Json& index, std::string_view name) {
    for (const Json& e : index["entries"])
        if (e["name"] == name) return &e;
    return nullptr;
}

}  // namespace

TEST(SymbolIndex, RootsNamesAndCache) {
    TempDir dir;
    // Misc/foo stands under both A and B, and the earlier root must win. Foo.asy and foo.ASY
    // differ in letter case alone and must give one entry.
    write_file(dir / "A/Misc/foo.asy", "Version 4\nSymbolType BLOCK\nSYMATTR Description first\n");
    write_file(dir / "B/Misc/foo.asy", "Version 4\nSymbolType CELL\nSYMATTR Description second\n");
    write_file(dir / "A/Foo.asy", "Version 4\n");
    write_file(dir / "A/foo.ASY", "Version 4\n");
    write_file(dir / "lib/sym/a/b/c.asy",
               "Version 4\nPIN 0 0 NONE 0\nPINATTR PinName x\nSYMATTR Prefix X\nSYMATTR Value v\nSYMATTR SpiceModel m\n");
    // The folder from the environment comes after the two search paths, so its root has index 2.
    ScopedEnv env("OSTREL_LIBRARY_DIR", (dir / "lib").string());
    Json args = {{"searchPaths", {(dir / "A").string(), (dir / "B").string()}}};
    ok("library_refresh", nullptr);
    Json idx = ok("symbol_index", args);
    ASSERT_EQ(idx["roots"].size(), 3u) << idx.dump();
    EXPECT_EQ(idx["roots"][2]["label"], "velmora");

    // The C++ literal holds two backslashes between the parts of a name, as schematics write it;
    // the folder has one.
    const Json* c = find(idx, "a\\\\b\\\\c");
    ASSERT_NE(c, nullptr) << idx.dump();
    EXPECT_EQ((*c)["folder"], "a\\b");
    EXPECT_EQ((*c)["root"], 2);
    EXPECT_EQ((*c)["pins"], 1);
    EXPECT_EQ((*c)["kind"], "CELL");
    EXPECT_EQ((*c)["spiceModel"], "m");

    const Json* misc = find(idx, "Misc\\\\foo");
    ASSERT_NE(misc, nullptr);
    EXPECT_EQ((*misc)["root"], 0);
    EXPECT_EQ((*misc)["description"], "first");
    EXPECT_EQ((*misc)["kind"], "BLOCK");
    std::size_t foos = std::count_if(idx["entries"].begin(), idx["entries"].end(),
                                     [](const Json& e) { return e["folder"] == "" && e["root"] == 0; });
    EXPECT_EQ(foos, 1u) << idx.dump();
    // Foo and Misc\foo from A, and c from the library: B adds nothing, as its one symbol is hidden
    // by A.
    EXPECT_EQ(idx["entries"].size(), 3u);
    // Sorted by root first.
    EXPECT_EQ(idx["entries"].back()["root"], 2);

    write_file(dir / "B/late.asy", "Version 4\n");
    // The new file does not show yet, because the same arguments are answered from the cache.
    EXPECT_EQ(ok("symbol_index", args), idx);
    ok("library_refresh", nullptr);
    EXPECT_NE(find(ok("symbol_index", args), "late"), nullptr);
}

TEST(SymbolIndex, ExamplesUsing) {
    TempDir dir;
    write_file(dir / "ex/x/one.asc", "Version 4\nSYMBOL Misc\\\\foo 0 0 R0\nSYMATTR Value 10k\n");
    write_file(dir / "ex/two.ASC", "Version 4\r\nSYMBOL other\\\\Foo 0 0 R0\r\n");
    write_file(dir / "ex/three.asc", "Version 4\nSYMBOL bar 0 0 R0\nSYMATTR Value 10k\nSYMBOL foo 16 16 R0\n");
    auto find_paths = [&](Json extra) {
        Json args = {{"roots", {(dir / "ex").string()}}, {"symbol", "foo"}};
        args.update(extra);
        std::vector<std::string> names;
        for (const Json& p : ok("examples_using", args)) names.push_back(fs::path(p.get<std::string>()).filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(find_paths(Json::object()), (V{"one.asc", "three.asc", "two.ASC"}));
    // A name with a folder must match the folder too, which leaves out other\Foo. Either slash and
    // any letter case will do.
    EXPECT_EQ(find_paths({{"symbol", "misc/FOO"}}), V{"one.asc"});
    EXPECT_EQ(find_paths({{"symbol", "Misc\\foo"}}), V{"one.asc"});
    // The value must belong to the matching symbol: in three.asc the 10k is on bar, so that file
    // is left out.
    EXPECT_EQ(find_paths({{"value", "10K"}}), V{"one.asc"});
    EXPECT_EQ(find_paths({{"limit", 0}}), V{});
    EXPECT_EQ(find_paths({{"limit", 1}}).size(), 1u);
}

TEST(SymbolIndex, ExamplesUsingFollowsNoLinkToAFolder) {
    // A link back up the tree would be walked for ever; a link to a folder
    // elsewhere leads out of the roots given.
    TempDir dir;
    write_file(dir / "ex/a/one.asc", "Version 4\nSYMBOL foo 0 0 R0\n");
    write_file(dir / "elsewhere/two.asc", "Version 4\nSYMBOL foo 0 0 R0\n");
    fs::create_directory_symlink(dir / "ex", dir / "ex/a/up");
    fs::create_directory_symlink(dir / "elsewhere", dir / "ex/out");
    std::vector<std::string> names;
    // The limit is far above the one file expected, so it cannot hide a file reached twice.
    for (const Json& p : ok("examples_using", {{"roots", {(dir / "ex").string()}}, {"symbol", "foo"}, {"limit", 100}}))
        names.push_back(p.get<std::string>());
    EXPECT_EQ(names, std::vector<std::string>{(dir / "ex/a/one.asc").string()});
}
