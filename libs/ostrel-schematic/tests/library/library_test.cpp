/*
 * Tests how symbol names become files and loaded symbols, on temporary folders and on the folder
 * given by OSTREL_SYM_DIR. Names are brought to a normal form, a RootIndex maps them to the files
 * of one root, and SymbolLibrary goes through its roots to resolve, list and search. Some tests
 * reach straight into its overlays, symbols and indexes maps, so a change to those maps or their
 * keys shows up here. In the resolve and search tests the files come first, then the first
 * question to the library.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "ostrel_schematic/library/library.hpp"
#include "ostrel_testing/temp_dir.hpp"

using ostrel_testing::TempDir;

using namespace ostrel_schematic;
using namespace ostrel_schematic::library;

namespace {

// A small symbol with one pin and no description, so a search can find it only by its file name.
const char* SYMBOL_TEXT =
    "Version 4\nSymbolType CELL\nSYMATTR Prefix R\nPIN 0 0 NONE 0\nPINATTR SpiceOrder 1\n";

// The description follows the pin lines and must still be read as an attribute of the symbol; the
// description searches depend on it.
std::string desc_symbol(const std::string& d) {
    return std::string(SYMBOL_TEXT) + "SYMATTR Description " + d + "\n";
}

}  // namespace

TEST(LibraryNames, NormalFormAndBareName) {
    // The C++ literal doubles each backslash, so the name holds two in a row; such a run becomes
    // one slash.
    EXPECT_EQ(normalize_name("Sub\\\\part"), "Sub/part");
    // A leading separator and the extension, in any case, are dropped. A trailing separator stays,
    // as "Sub/" shows below.
    EXPECT_EQ(normalize_name("\\Sub//part.ASY"), "Sub/part");
    EXPECT_EQ(normalize_name("\\Sub\\\\part.asy"), "Sub/part");
    EXPECT_EQ(normalize_name("Sub\\"), "Sub/");
    EXPECT_EQ(normalize_name(""), "");
    // A single backslash before a space escapes the space. Two backslashes are a separator, so in
    // the next check the space belongs to the following part.
    EXPECT_EQ(normalize_name("C:\\Program\\ Files\\LTC\\my\\ part.asy"), "C:/Program Files/LTC/my part");
    EXPECT_EQ(normalize_name("Sub\\\\ part"), "Sub/ part");
    EXPECT_EQ(bare_name("a/b/c"), "c");
    EXPECT_EQ(bare_name("c"), "c");
}

TEST(LibraryNames, DisplayNameUsesSingleBackslashes) {
    EXPECT_EQ(display_name("SpecialFunctions\\\\sample"), "SpecialFunctions\\sample");
    EXPECT_EQ(display_name("Sub/part.asy"), "Sub\\part");
    EXPECT_EQ(display_name("res"), "res");
}

TEST(LibraryClosest, NamesTheNearestSymbolWeShip) {
    SymbolLibrary lib(LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, false});
    const struct {
        const char* missing;
        const char* closest;  // empty: none
    } cases[] = {
        {"SpecialFunctions\\\\modulate3", "SpecialFunctions\\\\modulate"},
        {"SpecialFunctions\\\\samplehld", "SpecialFunctions\\\\samplehold"},
        {"SpecialFunctions\\\\sampleandhold", "SpecialFunctions\\\\samplehold"},
        {"SpecialFunctions\\\\samp", "SpecialFunctions\\\\sample"},
        {"Digital\\\\invv", "Digital\\\\inv"},
        {"OpAmps\\\\UniversalOpAmp", "OpAmps\\\\UniversalOpamp2"},
        {"zzzzqqq", ""},
    };
    // Suggestions come back in the stored form with doubled backslashes, ready to be used as a
    // symbol name. A name with nothing near it must give no suggestion instead of the least bad
    // one.
    for (const auto& c : cases) {
        auto found = lib.closest(c.missing);
        EXPECT_EQ(found ? found->name : "", c.closest) << c.missing;
    }
}

TEST(LibraryIndex, KeysListsAndOrder) {
    TempDir d;
    // Two names that differ only in case need a file system that tells them apart; elsewhere the
    // second write would replace the first.
    d.file("A.asy", SYMBOL_TEXT);
    d.file("a.asy", SYMBOL_TEXT);
    d.file("x.asy", SYMBOL_TEXT);
    d.file("Sub/x.asy", SYMBOL_TEXT);
    d.file("part.ASY", SYMBOL_TEXT);
    d.file("part.asy.bak", SYMBOL_TEXT);
    RootIndex idx = RootIndex::build(d.path(), true);
    // Keys are in lower case without extension, while values keep the spelling on disk. For the
    // shared key "a" the path map holds one file, but the name map lists both.
    EXPECT_EQ(idx.by_path.at("a"), "a.asy");
    EXPECT_EQ(idx.by_name.at("a"), (std::vector<std::string>{"A.asy", "a.asy"}));
    // The shallower file comes first, although "Sub/x.asy" sorts before "x.asy" byte by byte.
    EXPECT_EQ(idx.by_name.at("x"), (std::vector<std::string>{"x.asy", "Sub/x.asy"}));
    EXPECT_EQ(idx.by_path.at("sub/x"), "Sub/x.asy");
    EXPECT_EQ(idx.by_path.at("part"), "part.ASY");
    // The four keys are a, x, sub/x and part: A.asy and a.asy share one, and the .bak file is not
    // indexed.
    EXPECT_EQ(idx.by_path.size(), 4u);
    // A root that does not exist gives an empty index, not an exception.
    EXPECT_TRUE(RootIndex::build(d.path() / "missing", true).by_path.empty());
    EXPECT_FALSE(RootIndex::build(d.path(), false).by_path.count("sub/x"));
}

TEST(LibraryIndex, SymlinkLoopEndsTheWalk) {
    TempDir d;
    d.file("top/a.asy", SYMBOL_TEXT);
    d.file("top/inner/b.asy", SYMBOL_TEXT);
    // One link leads back to the root and the other to its own parent folder, so a walk that
    // followed links blindly would find inner/back/inner/back and so on. Each symbol must still be
    // counted once.
    fs::create_directory_symlink(d.path() / "top", d.path() / "top/inner/back");
    fs::create_directory_symlink(d.path() / "top/inner", d.path() / "top/inner/self");
    RootIndex idx = RootIndex::build(d.path() / "top", true);
    EXPECT_EQ(idx.by_path.size(), 2u);
    EXPECT_EQ(idx.by_path.at("inner/b"), "inner/b.asy");
}

TEST(LibraryRoots, OrderAndLocalFlag) {
    LibraryConfig cfg;
    // The repeated folder is kept: one local root, three configured ones and the LTspice folder
    // make five, in that order. None of them has to exist to be listed.
    cfg.dirs = {"/a", "/b", "/a"};
    cfg.ltspice_sym = "/lt/sym";
    SymbolLibrary lib(cfg);
    auto r = lib.roots(fs::path("/local"));
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], std::make_pair(fs::path("/local"), false));
    EXPECT_EQ(r[3], std::make_pair(fs::path("/a"), true));
    EXPECT_EQ(r[4].first, fs::path("/lt/sym"));
    EXPECT_TRUE(SymbolLibrary().roots(std::nullopt).empty());
    EXPECT_TRUE(SymbolLibrary().entries().empty());
}

TEST(LibraryFiles, FindFileIgnoringCase) {
    TempDir d;
    d.file("block.ASC", "x");
    // The result has the spelling found on disk, not the one asked for.
    EXPECT_EQ(find_file_ci(d.path(), "Block.asc"), d.path() / "block.ASC");
    EXPECT_FALSE(find_file_ci(d.path(), "other.asc"));
    EXPECT_FALSE(find_file_ci(d.path() / "none", "block.asc"));
}

TEST(LibraryOverlay, KeyIgnoresCaseDotsAndRelativeForm) {
    // The working folder belongs to the whole process, so it is changed only around the one call
    // and put back before the checks and before the temporary folder is removed.
    const fs::path old = fs::current_path();
    TempDir d;
    fs::create_directories(d.path() / "W");
    fs::current_path(d.path() / "W");
    const fs::path key = overlay_key("x/../A.ASY");
    fs::current_path(old);
    EXPECT_EQ(key, fs::path(ascii_lower((d.path() / "W").string()) + "/a.asy"));
    // Dots and doubled slashes are resolved in the path text, so neither file has to exist. Case
    // folding goes beyond ASCII, as the next check shows.
    EXPECT_EQ(overlay_key("/P/Q/./R.asy"), overlay_key("/p//q/r/../R.ASY"));
    EXPECT_EQ(overlay_key("/Ä/B"), fs::path("/ä/b"));
}

TEST(LibraryLoad, CacheOverlayAndMissingFiles) {
    TempDir d;
    const fs::path p = d.file("r.asy", SYMBOL_TEXT);
    SymbolLibrary lib;
    auto first = lib.load(p);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->attr("Prefix"), "R");
    // Overlays must be stored under overlay_key, the form that loading looks up.
    lib.overlays.map[overlay_key(p)] = "Version 4\nSYMATTR Prefix C\n";
    EXPECT_EQ(lib.load(p), first);  // the cache comes before overlays
    // An overlay for a symbol already loaded takes effect only once the cached symbol is dropped.
    lib.symbols.map.clear();
    EXPECT_EQ(lib.load(p)->attr("Prefix"), "C");
    EXPECT_EQ(lib.overlay(p), "Version 4\nSYMATTR Prefix C\n");

    EXPECT_FALSE(lib.load(d.path() / "missing.asy"));
    d.file("missing.asy", SYMBOL_TEXT);
    EXPECT_TRUE(lib.load(d.path() / "missing.asy"));  // nothing was cached for the failure
}

TEST(LibraryResolve, ExactByNameLocalShadowAndSearchOrder) {
    TempDir lib_dir, local, second;
    lib_dir.file("Sub/part.asy", SYMBOL_TEXT);
    lib_dir.file("Other/deep/part.asy", SYMBOL_TEXT);
    lib_dir.file("My Lib/two words.asy", SYMBOL_TEXT);
    SymbolLibrary lib(LibraryConfig{{lib_dir.path(), second.path()}, std::nullopt, true});

    auto r = lib.resolve("Sub\\\\part", std::nullopt);
    ASSERT_TRUE(r);
    // Exact means that the folder part matched too, ignoring case; ByName means that only the last
    // part of the name did.
    EXPECT_EQ(r->kind, ResolutionKind::Exact);
    EXPECT_EQ(r->rel, "Sub/part.asy");
    EXPECT_EQ(r->path, lib_dir.path() / "Sub/part.asy");
    EXPECT_EQ(r->root, lib_dir.path());
    EXPECT_EQ(lib.resolve("SUB/Part.ASY", std::nullopt)->path, r->path);

    auto moved = lib.resolve("Old\\\\part", std::nullopt);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->kind, ResolutionKind::ByName);
    EXPECT_EQ(moved->rel, "Sub/part.asy");  // shallowest, then byte order: Other/deep is deeper

    local.file("part.asy", SYMBOL_TEXT);
    // The local folder has no Sub/part.asy, yet its part.asy wins by bare name over the exact
    // match in the library folder.
    auto shadowed = lib.resolve("Sub\\\\part", local.path());
    ASSERT_TRUE(shadowed);
    EXPECT_EQ(shadowed->path, local.path() / "part.asy");
    EXPECT_EQ(shadowed->kind, ResolutionKind::ByName);

    // A name found nowhere makes the search visit the local folder and both library folders, even
    // the empty one, which gives the three indexes counted next.
    EXPECT_FALSE(lib.resolve("nothing", local.path()));
    EXPECT_EQ(lib.indexes.map.size(), 3u);  // every root indexed on the way

    // A name read from an old schematic keeps its backslash-escaped spaces.
    auto spaced = lib.resolve("My\\ Lib\\two\\ words", std::nullopt);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->kind, ResolutionKind::Exact);
    EXPECT_EQ(spaced->rel, "My Lib/two words.asy");
    // No root has this folder, so only the last part, "two words", can match.
    auto moved_spaced = lib.resolve("C:\\Program\\ Files\\two\\ words.asy", std::nullopt);
    ASSERT_TRUE(moved_spaced);
    EXPECT_EQ(moved_spaced->rel, "My Lib/two words.asy");
}

TEST(LibraryResolve, UnreadableExactCandidateFallsToNextRoot) {
    TempDir a, b;
    a.file("p/x.asy", SYMBOL_TEXT);
    // This file has the right bare name in the first root, but must not be taken before the exact
    // match in the second.
    a.file("x.asy", SYMBOL_TEXT);
    b.file("p/x.asy", "Version 4\nSYMATTR Prefix B\n");
    SymbolLibrary lib(LibraryConfig{{a.path(), b.path()}, std::nullopt, true});
    // The index must be built before the file is removed. Otherwise it would never list p/x.asy,
    // and the test would not reach the case of an indexed file that can no longer be read.
    lib.index(a.path(), true);
    fs::remove(a.path() / "p/x.asy");
    auto r = lib.resolve("p\\\\x", std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->root, b.path());
}

TEST(LibraryEntries, OncePerNameGroupedByRoot) {
    TempDir a, b;
    a.file("A.asy", SYMBOL_TEXT);
    a.file("a.asy", SYMBOL_TEXT);
    a.file("Sub/part.asy", SYMBOL_TEXT);
    b.file("a.asy", SYMBOL_TEXT);
    b.file("zed.asy", SYMBOL_TEXT);
    SymbolLibrary lib(LibraryConfig{{a.path()}, b.path(), false});
    auto e = lib.entries();
    // Five files give three entries: A.asy and a.asy share a name, and the a.asy of the second
    // root is hidden by the first root.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].name, "Sub\\\\part");
    EXPECT_EQ(e[1].name, "a");
    EXPECT_EQ(e[1].path, a.path() / "a.asy");
    EXPECT_EQ(e[2].path, b.path() / "zed.asy");
    auto j = to_json(SymbolEntry{"Sub\\\\part", "/L/Sub/part.asy"});
    ASSERT_TRUE(j);
    EXPECT_EQ(j->dump(), R"({"name":"Sub\\\\part","path":"/L/Sub/part.asy"})");
    // The byte FF is not valid UTF-8 and cannot stand in a JSON string, so the conversion gives no
    // value.
    EXPECT_FALSE(to_json(SymbolEntry{"x", fs::path(std::string("/L/\xFF.asy"))}));
}

TEST(LibrarySearch, RanksByNameThenDescription) {
    TempDir d;
    d.file("res.asy", SYMBOL_TEXT);
    d.file("resistor.asy", SYMBOL_TEXT);
    d.file("Misc/res_x.asy", SYMBOL_TEXT);
    d.file("Misc/ares.asy", SYMBOL_TEXT);
    d.file("cap.asy", desc_symbol("Ceramic capacitor"));
    SymbolLibrary lib(LibraryConfig{{d.path()}, std::nullopt, true});
    std::vector<std::string> names;
    for (const auto& e : lib.search("RES", 10)) names.push_back(e.name);
    // The exact name leads, then names that start with the query, then the one that only contains
    // it. Of the two that start with it, the one in the top folder comes first.
    EXPECT_EQ(names,
              (std::vector<std::string>{"res", "resistor", "Misc\\\\res_x", "Misc\\\\ares"}));
    EXPECT_TRUE(lib.search("res", 0).empty());
    auto by_desc = lib.search("ceramic", 5);
    ASSERT_EQ(by_desc.size(), 1u);
    EXPECT_EQ(by_desc[0].name, "cap");
    // The query is not matched against the folder part, so this finds nothing although Misc holds
    // res_x.
    EXPECT_TRUE(lib.search("Misc/res", 5).empty());
    // An empty query matches every symbol, cut to the limit.
    EXPECT_EQ(lib.search("", 2).size(), 2u);
    EXPECT_EQ(lib.search("", 2)[0].name, "cap");
}

// The op amp asked for by name comes before its five-pin sibling, which
// comes before a part that only mentions op amps in its description.
TEST(LibrarySearch, OpAmpByNameBeforeSiblingBeforeDescription) {
    TempDir d;
    // Written first and in the folder that sorts first, so neither file order nor alphabet can
    // produce the expected ranking.
    d.file("Comparators/comparator.asy", desc_symbol("Comparator, faster than an opamp"));
    d.file("OpAmps/opamp2.asy", SYMBOL_TEXT);
    d.file("OpAmps/opamp.asy", SYMBOL_TEXT);
    SymbolLibrary lib(LibraryConfig{{d.path()}, std::nullopt, true});
    std::vector<std::string> names;
    for (const auto& e : lib.search("opamp", 10)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"OpAmps\\\\opamp", "OpAmps\\\\opamp2",
                                               "Comparators\\\\comparator"}));
}

// A file that is no symbol is left out of every search and reported once,
// with its path; the search goes on past it.
TEST(LibrarySearch, FileThatFailsToParseIsSkippedAndReportedOnce) {
    TempDir d;
    d.file("amp.asy", SYMBOL_TEXT);
    // Both broken files have names that match the query, so only the failure to parse keeps them
    // out. The last file matches by description and shows that the search went on.
    d.file("amp_bad.asy", "Version 4\nSymbolType CELL\nPIN x y NONE 0\n");
    d.file("amp_junk.asy", "\x01\x02 not a symbol\n");
    d.file("zz.asy", desc_symbol("an amp"));
    SymbolLibrary lib(LibraryConfig{{d.path()}, std::nullopt, true});
    // The second round shows that take_problems empties the list and that another search does not
    // report the same files again.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> names;
        for (const auto& e : lib.search("amp", 10)) names.push_back(e.name);
        EXPECT_EQ(names, (std::vector<std::string>{"amp", "zz"}));
        auto problems = lib.take_problems();
        if (round == 0) {
            ASSERT_EQ(problems.size(), 2u);
            EXPECT_EQ(problems[0].path, d.path() / "amp_bad.asy");
            // Searching backwards from position 0 tests whether the message starts with this text.
            EXPECT_EQ(problems[0].message.rfind("line 3: ", 0), 0u) << problems[0].message;
            EXPECT_EQ(problems[1].path, d.path() / "amp_junk.asy");
        } else {
            EXPECT_TRUE(problems.empty());
        }
    }
}

TEST(LibraryReadSchematic, OverlayThenFile) {
    TempDir d;
    SymbolLibrary lib;
    const fs::path p = d.path() / "blk.asc";
    // With neither an overlay nor a file there is no schematic. The file is never written, so the
    // later success comes from the overlay alone.
    EXPECT_FALSE(lib.read_schematic(p));
    lib.overlays.map[overlay_key(p)] = "Version 4\nFLAG 0 0 in\n";
    auto s = lib.read_schematic(p);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->flags().size(), 1u);
}

TEST(LibraryThreads, ConcurrentResolveAndRefresh) {
    TempDir d;
    for (int i = 0; i < 20; ++i) d.file("s" + std::to_string(i) + ".asy", SYMBOL_TEXT);
    SymbolLibrary lib(LibraryConfig{{d.path()}, std::nullopt, true});
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread starts at a different symbol, so the threads ask for different names at
            // the same time. Thread 0 also refreshes at rounds 0, 50, 100 and 150; no lookup may
            // fail meanwhile, which makes 8 * 200 = 1600 hits.
            for (int i = 0; i < 200; ++i) {
                if (lib.resolve("s" + std::to_string((i + t) % 20), std::nullopt)) ++found;
                if (t == 0 && i % 50 == 0) lib.refresh();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(found.load(), 8 * 200);
}

// The A-device symbols real schematics place: each pin where those sheets
// wire it, with the node the A-device reads it at.
TEST(LibraryShipped, SpecialFunctionSymbolsRealSheetsPlace) {
    SymbolLibrary lib(LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, false});
    struct PinAt {
        std::string name;
        int x, y, order;
        bool operator==(const PinAt&) const = default;
    };
    const struct {
        const char* symbol;
        const char* function;
        std::vector<PinAt> pins;
    } cases[] = {
        {"SpecialFunctions\\\\sample", "SAMPLEHOLD", {{"In", -80, -32, 1}, {"CLK", -80, 32, 3}, {"Out", 96, 16, 7}}},
        {"SpecialFunctions\\\\modulate2",
         "MODULATE",
         {{"FM", 0, 0, 1}, {"AM", 0, 64, 2}, {"Cos", 144, 64, 6}, {"Sin", 144, 0, 7}}},
        {"Digital\\\\inv", "BUF", {{"In", 0, 64, 1}, {"~Out", 64, 64, 6}}},
    };
    for (const auto& c : cases) {
        auto rs = lib.resolve(c.symbol, std::nullopt);
        ASSERT_TRUE(rs) << c.symbol;
        EXPECT_EQ(rs->symbol->attr("Prefix").value_or(""), "A") << c.symbol;
        EXPECT_EQ(rs->symbol->attr("SpiceModel").value_or(""), c.function) << c.symbol;
        // The lists are compared in order, so the sequence of pins in the file counts as well. A
        // pin without an order appears as 0, which no expected pin has.
        std::vector<PinAt> got;
        for (const Pin* p : rs->symbol->pins())
            got.push_back({std::string(p->name()), p->pos.x, p->pos.y, p->order().value_or(0)});
        EXPECT_EQ(got, c.pins) << c.symbol;
    }
}

// Every A-device symbol gives each pin its own node, 1 to 8.
TEST(LibraryShipped, ADevicePinsTakeNodesOneToEight) {
    SymbolLibrary lib(LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, false});
    std::size_t checked = 0;
    for (const auto& e : lib.entries()) {
        auto sym = lib.load(e.path);
        ASSERT_TRUE(sym) << e.name;
        if (sym->attr("Prefix").value_or("") != "A") continue;
        std::vector<int> orders;
        for (const Pin* p : sym->pins()) orders.push_back(p->order().value_or(0));
        for (int o : orders) EXPECT_TRUE(o >= 1 && o <= 8) << e.name;
        // Sorting brings equal orders side by side, where adjacent_find can see them. A missing
        // order was already caught as 0 by the range check.
        std::sort(orders.begin(), orders.end());
        EXPECT_EQ(std::adjacent_find(orders.begin(), orders.end()), orders.end()) << e.name;
        ++checked;
    }
    // Keeps the test from passing on a folder with few or no such symbols, where the loop would
    // check next to nothing.
    EXPECT_GT(checked, 20u);
}
