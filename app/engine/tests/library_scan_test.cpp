/*
 * Covers reading .subckt and .model definitions out of library text, and the library_scan command
 * that finds such files and returns one entry for each. The first test gives scan_text a single
 * text in which comments, continuations and nesting interact, so a change to one line can alter
 * what is expected of the next. The second builds a design folder, an installation folder and the
 * program's own folder, and checks where each name is found and in what order the answers come.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ostrel_app_engine/cmpdb.hpp"
#include "ostrel_app_engine/engine.hpp"

using namespace ostrel_app_engine;
using app_engine_test::ScopedEnv;
using app_engine_test::ok;
using app_engine_test::TempDir;
using app_engine_test::write_file;
namespace fs = std::filesystem;

TEST(LibraryScan, HeadersModelsAndComments) {
    const char* text =
        "* Op amp\r\n"
        "* single pole\r\n"
        "\r\n"
        ".subckt OPAMP1 IN+ IN- OUT params: gain=1e5 ; open-loop gain\r\n"
        "+ R1 = 1k ; load\r\n"
        "* between continuations\r\n"
        "+ C1=1p C2 =2p extra\r\n"
        ".model Dinner D\r\n"
        ".subckt nested a\r\n"
        ".ends\r\n"
        ".ends\r\n"
        ".ends\r\n"
        "* a diode\r\n"
        ".include other.lib\r\n"
        ".MODEL Q2 PNP(BF=100 ; gain\r\n"
        "+ VAF=50)\r\n"
        ".model M1 ako:BASE VDMOS pchan\r\n"
        ".subckt after x y\r\n";
    cmpdb::ScanResult r = cmpdb::scan_text(text);
    // OPAMP1 and after are listed. The nested subcircuit and the model Dinner belong to OPAMP1's
    // body and are left out. The surplus .ends is ignored, and after counts though nothing closes
    // it.
    ASSERT_EQ(r.subckts.size(), 2u);
    const cmpdb::SubcktDef& op = r.subckts[0];
    EXPECT_EQ(op.name, "OPAMP1");
    EXPECT_EQ(op.pins, (std::vector<std::string>{"IN+", "IN-", "OUT"}));
    // The blank line between the comment block and the .subckt line does not separate them.
    EXPECT_EQ(op.description, "Op amp\nsingle pole");
    // gain, R1, C1 and C2. Spaces around the equals sign are accepted, and the word extra, which
    // has no value, is dropped.
    ASSERT_EQ(op.params.size(), 4u);
    EXPECT_EQ(op.params[0].name, "gain");
    EXPECT_EQ(op.params[0].def, "1e5");
    // A comment after a semicolon describes the parameter on its own line, although the
    // continuations are joined into one statement.
    EXPECT_EQ(op.params[0].description, "open-loop gain");
    EXPECT_EQ(op.params[1].name, "R1");
    EXPECT_EQ(op.params[1].def, "1k");
    EXPECT_EQ(op.params[1].description, "load");
    EXPECT_EQ(op.params[3].name, "C2");
    EXPECT_EQ(op.params[3].def, "2p");
    EXPECT_EQ(op.params[2].description, "");
    // The .include line between the comment and the next statement ends it.
    EXPECT_EQ(r.subckts[1].name, "after");
    EXPECT_EQ(r.subckts[1].description, "");

    ASSERT_EQ(r.models.size(), 2u);
    EXPECT_EQ(r.models[0].name, "Q2");
    EXPECT_EQ(r.models[0].modelType, "PNP");
    EXPECT_EQ(r.models[0].polarity, "P");
    EXPECT_EQ(r.models[0].text, ".MODEL Q2 PNP(BF=100 VAF=50)");
    // The ako:BASE reference is skipped when looking for the type, which is the word after it.
    EXPECT_EQ(r.models[1].modelType, "VDMOS");
    EXPECT_EQ(r.models[1].polarity, "P");
}

TEST(LibraryScan, FindsFilesInOrder) {
    TempDir dir;
    write_file(dir / "design/libs/My Parts.lib", ".subckt A 1 2\n.ends\n");
    write_file(dir / "lt/sub/shared.sub", ".model LTD D\n");
    // Gives the own folder a sym subfolder, without which bundled_sym_dir would not take it from
    // the variable.
    write_file(dir / "own/sym/x.asy", "Version 4\n");
    write_file(dir / "own/sub/shared.sub", ".model OWN D\n");
    write_file(dir / "own/sub/Zeta.SUB", ".model Z D\n");
    write_file(dir / "own/sub/notes.txt", "");
    std::string wide = "\xFF\xFE";
    // Adds a zero byte after each character, which with the mark above makes UTF-16 little-endian
    // text.
    for (char c : std::string(".subckt W a\n")) wide += {c, '\0'};
    write_file(dir / "own/sub/Alpha.sub", wide);
    fs::create_directories(dir / "folder.lib");
    ScopedEnv env("OSTREL_LIBRARY_DIR", (dir / "own").string());
    Json r = ok("library_scan", {{"files", {" \"libs\\My Parts.lib\" ", "shared.sub", (dir / "folder.lib").string(), "gone.lib"}},
                                 {"schematicDir", (dir / "design").string()},
                                 {"libRoot", (dir / "lt").string()},
                                 {"bundled", true}});
    // Four requested names, found or not, then the three files in own/sub; notes.txt is not a
    // library.
    ASSERT_EQ(r.size(), 7u) << r.dump();
    // The name is echoed exactly as sent, while for the search its spaces and quotes are stripped
    // and the backslash becomes a slash.
    EXPECT_EQ(r[0]["file"], " \"libs\\My Parts.lib\" ");
    EXPECT_EQ(r[0]["path"], (dir / "design/libs/My Parts.lib").string());
    EXPECT_EQ(r[0]["subckts"][0]["pins"], Json::parse(R"(["1","2"])"));
    EXPECT_EQ(r[1]["models"][0]["name"], "LTD");
    EXPECT_EQ(r[2]["path"], nullptr);
    // A folder does not count as a library file, even with a matching name.
    EXPECT_EQ(r[2]["error"], (dir / "folder.lib").string() + ": not found");
    EXPECT_EQ(r[3]["error"], "gone.lib: not found");
    // The order is by character code, so capitals come before shared.sub.
    EXPECT_EQ(r[4]["file"], "Alpha.sub");
    EXPECT_EQ(r[4]["subckts"][0]["name"], "W");
    EXPECT_EQ(r[5]["file"], "Zeta.SUB");
    EXPECT_EQ(r[6]["file"], "shared.sub");
    // The own folder's file defines OWN, but the entry shows the contents of the same-named file
    // under libRoot, which takes precedence.
    EXPECT_EQ(r[6]["models"][0]["name"], "LTD");
}
