/*
 * Calls the netlist and schematic commands by name with JSON arguments and compares the JSON they
 * answer. The helper ok hands back the answer of a command that must succeed, while call gives a
 * result whose error text can be read. Netlists are mostly passed as text; a temporary folder
 * serves the cases that turn on real files, such as includes, letter case and read errors.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ostrel_app_engine/engine.hpp"

using namespace ostrel_app_engine;
using app_engine_test::ok;
using app_engine_test::TempDir;
using app_engine_test::write_file;
namespace fs = std::filesystem;

TEST(NetlistTools, LibraryCheckReadsTheFirstLineAsAStatement) {
    Json d = ok("netlist_check", {{"text", ".subckt foo a b\nR1 a b 1k\n.ends foo\n"}, {"library", true}});
    EXPECT_EQ(d, Json::array()) << d.dump();
    d = ok("netlist_check", {{"text", ".subckt foo a b\nR1 a b {1+\n.ends foo\n"}, {"library", true}});
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0]["file"], "untitled.cir");
    EXPECT_EQ(d[0]["line"], 2);
}

// Problems inside an included file belong to that file's own editor.
TEST(NetlistTools, CheckKeepsOnlyTheNetlistsOwnDiagnostics) {
    TempDir dir;
    write_file(dir / "inc.lib", "* lib\nQbad\n");
    std::string path = (dir / "main.cir").string();
    Json d = ok("netlist_check", {{"path", path}, {"text", "* t\n.include inc.lib\nR1 a 0\nV1 a 0 1\n.op\n.end\n"}});
    bool main_seen = false;
    for (const Json& x : d) {
        if (!x["file"].is_null()) {
            EXPECT_EQ(x["file"], path) << d.dump();
        }
        main_seen = main_seen || (x["file"] == path && x["line"] == 3);
    }
    EXPECT_TRUE(main_seen) << d.dump();
}

TEST(NetlistTools, SubcktsListDefinitions) {
    // The blank line cuts "* not this" off from OpAmp, the bare "*" adds nothing, and the stars
    // around rev 2 are dropped. Seven comment lines stand before many, and the last six make its
    // description.
    const char* text =
        ".subckt top in out\n"
        ".ends\n"
        "\n"
        "* not this\n"
        "\n"
        "* Op amp model\n"
        "*\n"
        "** rev 2 **\n"
        ".SUBCKT OpAmp InP InN Out params: Gain=100k  Rout = {1/2}\n"
        ".ends OpAmp\n"
        "*1\n*2\n*3\n*4\n*5\n*6\n*7\n"
        ".subckt many a\n.ends\n"
        ".lib fast\n"
        ".subckt fastone x y\n.ends\n"
        ".endl fast\n";
    Json r = ok("netlist_subckts", {{"path", "/nonexistent/never-read.lib"}, {"text", text}});
    ASSERT_EQ(r.size(), 4u) << r.dump();
    EXPECT_EQ(r[0], Json::parse(R"({"name":"top","ports":["in","out"],"params":[],"line":1})"));
    EXPECT_EQ(r[1]["name"], "OpAmp");
    EXPECT_EQ(r[1]["ports"], Json::parse(R"(["InP","InN","Out"])"));
    EXPECT_EQ(r[1]["params"], Json::parse(R"([{"name":"Gain","default":"100k"},{"name":"Rout","default":"{1/2}"}])"));
    EXPECT_EQ(r[1]["line"], 9);
    EXPECT_EQ(r[1]["description"], "Op amp model rev 2");
    EXPECT_FALSE(r[1].contains("section"));
    EXPECT_EQ(r[2]["description"], "2 3 4 5 6 7");
    EXPECT_EQ(r[3]["section"], "fast");
    EXPECT_EQ(r[3]["name"], "fastone");
}

TEST(NetlistTools, SubcktsFailures) {
    TempDir dir;
    write_file(dir / "enc.lib", "* Begin:\n* LTspice Encrypted File\n");
    std::string missing = (dir / "none.lib").string();
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {Json::object(), "netlist_subckts needs a path or text"},
        {{{"path", missing}}, missing + ": No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        auto r = call("netlist_subckts", c.args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
    }
    write_file(dir / "plain.lib", "* x\n.subckt s a\n.ends\n");
    // Arguments may also come as an array in order, here the path and a null text, which makes the
    // command read the file.
    EXPECT_EQ(ok("netlist_subckts", Json::array({(dir / "plain.lib").string(), nullptr}))[0]["line"], 2);
}

TEST(NetlistTools, ResolveFindsFilesInAnyLetterCase) {
    TempDir dir;
    write_file(dir / "lib/MY FILE.Lib", "* x\n");
    write_file(dir / "lt/sub/deep.lib", "* x\n");
    fs::create_directories(dir / "lt/sym");
    fs::create_directories(dir / "net");
    std::string cir = (dir / "net/a.cir").string();
    // Quotes are taken off and backslashes read as slashes. The answer has the letter case found
    // on disk, while net/.. stays unreduced.
    EXPECT_EQ(ok("netlist_resolve", {{"path", cir}, {"file", R"("..\lib\My File.lib")"}}),
              (dir / "net/../lib/MY FILE.Lib").string());
    EXPECT_EQ(ok("netlist_resolve", {{"path", cir}, {"file", " '' "}}), nullptr);

    Json lt = {{"path", cir}, {"file", "nowhere/deep.lib"}, {"libRoot", (dir / "lt").string()}};
    // The library folder is searched once lib is set; deep.lib is then found in a subfolder
    // although the folder named in the request does not exist.
    EXPECT_EQ(ok("netlist_resolve", lt), nullptr);
    lt["lib"] = true;
    EXPECT_EQ(ok("netlist_resolve", lt), (dir / "lt/sub/deep.lib").string());
}

TEST(NetlistTools, SchematicSubcktNames) {
    Json sch = ok("schematic_parse", {{"text", "Version 4\nSHEET 1 880 680\nFLAG 0 0 in\nIOPIN 0 0 In\n"}});
    struct Case {
        Json extra;
        const char* name;
    } cases[] = {
        {Json::object(), "sheet"},
        {{{"path", "/x/amp.asc"}, {"name", "  "}}, "amp"},
        {{{"path", "/x/amp.asc"}, {"name", "core"}}, "core"},
    };
    // A blank name counts as none, so the file's stem is used; with no path either, the name is
    // sheet.
    for (const Case& c : cases) {
        Json args = {{"schematic", sch}};
        args.update(c.extra);
        std::string text = ok("schematic_subckt", args)["text"];
        EXPECT_NE(text.find(std::string(".subckt ") + c.name), std::string::npos) << text;
    }
}
