/*
 * Checks which symbol folders the engine uses and how it labels, compares and protects them, and
 * when the shared library object is built anew. The program's own folder can come from an
 * environment variable, a start-up setting or the development layout, so most tests fix it with
 * EnvLibraryDir while they run. The folders given to set_library_dir are state of the whole
 * process, not undone by that object.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/library.hpp"

using namespace ostrel_app_engine;
using app_engine_test::TempDir;
using app_engine_test::write_file;

namespace {

// The program's own library folder as the environment names it.
struct EnvLibraryDir : app_engine_test::ScopedEnv {
    // Without a folder the variable is removed, not set to an empty text. The base class restores
    // the earlier value at the end of the scope.
    explicit EnvLibraryDir(const std::optional<fs::path>& dir)
        : ScopedEnv("OSTREL_LIBRARY_DIR", dir ? std::optional<std::string>(dir->string()) : std::nullopt) {}
};

}  // namespace

TEST(Library, OwnFolderSearchOrder) {
    TempDir dir;
    fs::create_directories(dir / "first/sym");
    fs::create_directories(dir / "second/sym");
    fs::create_directories(dir / "nosym");
    set_library_dir(dir / "first");
    // The second call does not replace the first: with the variable unset, first/sym is still the
    // answer.
    set_library_dir(dir / "second");
    {
        EnvLibraryDir env(std::nullopt);
        EXPECT_EQ(bundled_sym_dir(), dir / "first/sym");
    }
    {
        // A variable without `sym` skips the start-up folder.
        EnvLibraryDir env(dir / "nosym");
        EXPECT_EQ(bundled_sym_dir(), development_sym_dir());
    }
    {
        EnvLibraryDir env(dir / "second");
        // A variable naming a folder with sym takes precedence over the start-up folder.
        EXPECT_EQ(bundled_sym_dir(), dir / "second/sym");
    }
}

TEST(Library, DevelopmentLayoutOnlyInDevelopmentBuilds) {
#ifdef OSTREL_APP_RELEASE_BUILD
    EXPECT_FALSE(development_sym_dir().has_value());
#else
    ASSERT_TRUE(development_sym_dir().has_value());
    EXPECT_TRUE(fs::is_directory(*development_sym_dir()));
#endif
}

TEST(Library, SamePathIgnoresSpelling) {
    // Doubled and trailing slashes and an inner "." make no difference. A leading "./", a ".." and
    // letter case do. Folding a/c/../b into a/b would be wrong where c is a symbolic link.
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"a/b", "a//b", true},   {"a/b", "a/b/", true}, {"a/b", "a/./b", true}, {"/x/y", "/x/y/", true},
        {"a/b", "./a/b", false}, {"a/b", "a/c/../b", false}, {"a/B", "a/b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(Library, Roots) {
    TempDir dir;
    fs::create_directories(dir / "lib/sym");
    fs::create_directories(dir / "lt/sym");
    fs::create_directories(dir / "lt2/SYM");
    fs::create_directories(dir / "cmponly/cmp");
    EnvLibraryDir env(dir / "lib");
    const fs::path own = dir / "lib/sym";

    // The own folder named by the user is listed once, under the user's label.
    LibArgs a;
    // Three entries give two roots: extra appears twice in different spellings, and the own folder
    // takes the label "sym" from its last component. The folder extra is not created, yet it is
    // listed.
    a.searchPaths = {(dir / "extra").string(), own.string() + "/", (dir / "extra/").string()};
    a.libRoot = "  " + (dir / "lt").string() + " ";
    auto roots = library_roots(a);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].label, "extra");
    EXPECT_EQ(roots[1].label, "sym");
    EXPECT_EQ(roots[2].path, dir / "lt/sym");
    EXPECT_EQ(roots[2].label, "LTspice");

    LibArgs b;
    // libRoot may also name the symbol folder itself, in capitals too, instead of its parent.
    b.libRoot = (dir / "lt2/SYM").string();
    roots = library_roots(b);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].label, "velmora");
    EXPECT_EQ(roots[1].label, "LTspice");

    LibArgs c;
    c.libRoot = (dir / "cmponly").string();
    // A libRoot without a symbol folder adds no root, which leaves the own folder alone.
    EXPECT_EQ(library_roots(c).size(), 1u);

    LibArgs d;
    d.searchPaths = {"/"};
    // The root folder has no last component to serve as a label, so the path itself is used.
    EXPECT_EQ(library_roots(d)[0].label, "/");

    // The sheet's folder is also a search path here. It is listed once, first, and without its
    // subfolders, so the count stays at three.
    auto browse = browse_roots(a, (dir / "extra").string());
    ASSERT_EQ(browse.size(), 3u);
    EXPECT_EQ(browse[0].label, "This folder");
    EXPECT_FALSE(browse[0].descend);
    EXPECT_TRUE(browse[1].descend);
}

TEST(Library, ShippedPaths) {
    TempDir dir;
    fs::create_directories(dir / "lib/sym/sub");
    fs::create_directories(dir / "lib/sym-iec");
    write_file(dir / "lib/sym/sub/r.asy", "Version 4\n");
    fs::create_directory_symlink(dir / "lib/sym", dir / "link");
    EnvLibraryDir env(dir / "lib");
    // The library folder itself is not a shipped path, but what lies below it is, even if not yet
    // on disk or reached through a link. symx merely begins with the same letters, and the ".."
    // leads out of sym.
    struct Case {
        fs::path path;
        bool shipped;
    } cases[] = {
        {dir / "lib/sym", false},
        {dir / "lib/sym/", false},
        {dir / "lib/sym/sub/r.asy", true},
        {dir / "lib/sym-iec/new/not_yet.asy", true},
        {dir / "link/sub/r.asy", true},
        {dir / "lib/symx/r.asy", false},
        {dir / "lib/sym/../other.asy", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_shipped_library_path(c.path.string()), c.shipped) << c.path;
    auto r = call("library_is_shipped", Json{{"path", (dir / "lib/sym/sub/r.asy").string()}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, true);
}

TEST(Library, SharedLibraryIsRebuiltOnlyForOtherRoots) {
    LibArgs a, b;
    a.searchPaths = {"/nonexistent/a"};
    b.searchPaths = {"/nonexistent/b"};
    LibArgs a2;
    // A different spelling of the same root, so the library already built is returned.
    a2.searchPaths = {"/nonexistent//a/"};
    auto first = library(a);
    EXPECT_EQ(library(a2), first);
    auto other = library(b);
    EXPECT_NE(other, first);
    // One library is kept at a time: asking for b replaced it, so a has to be built again.
    EXPECT_NE(library(a), first);
    auto again = library(a);
    // A refresh drops the kept library, so the same roots then give a new object. Refreshing twice
    // in a row is allowed.
    library_refresh();
    library_refresh();
    EXPECT_NE(library(a), again);
}

TEST(Library, InfoCommand) {
    TempDir dir;
    fs::create_directories(dir / "lib/sym");
    EnvLibraryDir env(dir / "lib");
    auto r = call("library_info", Json{{"searchPaths", Json::array({"/x/mine"})}});
    ASSERT_TRUE(r) << r.error().message();
    // The user's folder comes before the own one and is reported although the test does not create
    // it.
    EXPECT_EQ(r->dump(), Json({{"roots", Json::array({Json{{"label", "mine"}, {"path", "/x/mine"}},
                                                       Json{{"label", "velmora"}, {"path", (dir / "lib/sym").string()}}})},
                               {"bundled", (dir / "lib/sym").string()}})
                             .dump());
}
