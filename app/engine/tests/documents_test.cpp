/*
 * Runs the document commands of the engine against real files in temporary folders: opening,
 * saving and converting sheets, symbols and plot settings, file stamps, the scratch folder, and
 * symbol lookup with the nets and netlist built on it. Requests and answers are Json passed
 * through call, by way of ok where a command must succeed and err where its message is checked.
 * Environment variables are changed through ScopedEnv, which restores them when the test ends. The
 * last test sleeps because the symbol library limits how often it rescans.
 */
#include <chrono>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ostrel_app_engine/engine.hpp"

using namespace ostrel_app_engine;
using app_engine_test::read_bytes;
using app_engine_test::ScopedEnv;
using app_engine_test::ok;
using app_engine_test::TempDir;
using app_engine_test::write_file;
namespace fs = std::filesystem;

namespace {


// On an unexpected success this returns an empty string, so the caller's comparison with a message
// fails as well.
std::string err(std::string_view cmd, Json args) {
    auto r = call(cmd, std::move(args));
    EXPECT_FALSE(r) << cmd << " succeeded";
    return r ? "" : r.error().message();
}

// Each character becomes its own byte followed by a zero, which is right only for ASCII. No byte
// order mark is written, so a reader has to recognise the encoding from the content.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. The
// structure starts zeroed, so a path that cannot be read gives 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Pin A lies at (16,0) and pin B at (16,96), with SpiceOrder 1 and 2. The netlist test below
// relies on these positions, on that order and on the value 1k.
constexpr std::string_view kResistor =
    "Version 4\nSymbolType CELL\nPIN 16 0 NONE 0\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
    "PIN 16 96 NONE 0\nPINATTR PinName B\nPINATTR SpiceOrder 2\nSYMATTR Prefix R\nSYMATTR Value 1k\n";

}  // namespace

// Open then save without a change: the bytes read come back, whatever the
// encoding and line endings, for each document kind.
TEST(Documents, UnchangedDocumentsSaveTheirBytes) {
    TempDir dir;
    struct Case {
        const char* open;
        const char* save;
        const char* key;
        const char* file;
        std::string bytes;
    };
    // The first sheet also has a double space in its WIRE line, which must survive. The second and
    // the symbol hold single bytes above 0x7F that are not valid UTF-8. The letter C is written
    // \x43 because \xB0C would be read as one longer hex escape.
    const Case cases[] = {
        {"schematic_open", "schematic_save", "schematic", "a.asc",
         utf16le("Version 4\r\nSHEET 1 880 680\r\nWIRE 16 16  96 16\r\nTEXT 0 0 Left 2 !.op\r\n")},
        {"schematic_open", "schematic_save", "schematic", "b.asc",
         "Version 4\r\nSHEET 1 880 680\r\nTEXT 0 0 Left 2 ;1\xB5 \xE9t\xE9\r\nFLAG 0 0 0\r\n"},
        {"symbol_read", "symbol_save", "symbol", "c.asy", "Version 4\r\nSymbolType BLOCK\r\nTEXT 0 0 Left 2 \xB0\x43\r\n"},
        {"plt_open", "plt_save", "plt", "d.plt", "[Transient Analysis]\r\n{\r\n   Npanes: 1\r\n}\r\n"},
    };
    for (const Case& c : cases) {
        write_file(dir / c.file, c.bytes);
        Json doc = ok(c.open, {{"path", (dir / c.file).string()}});
        // schematic_open wraps the document in an answer with a "schematic" member; the other two
        // commands return the document itself.
        if (std::string_view(c.open) == "schematic_open") doc = doc["schematic"];
        // Saving under another name means the compared bytes were written by the save, not left
        // over from the input.
        fs::path out = dir / (std::string("saved-") + c.file);
        ok(c.save, {{"path", out.string()}, {c.key, doc}});
        EXPECT_EQ(read_bytes(out), c.bytes) << c.file;
    }
}

// A save replaces the file through a temporary one: the file keeps its
// mode, and a symbolic link stays a link while its target gets the bytes.
TEST(Documents, SaveKeepsModeAndWritesThroughLinks) {
    TempDir dir;
    Json doc = ok("schematic_parse", {{"text", "Version 4\nSHEET 1 880 680\n"}});
    write_file(dir / "real.asc", "old");
    ::chmod((dir / "real.asc").c_str(), 0640);
    // The link's target is relative, so it is resolved from the folder that holds the link, not
    // from the working directory.
    fs::create_symlink("real.asc", dir / "link.asc");
    ok("schematic_save", {{"path", (dir / "link.asc").string()}, {"schematic", doc}});
    EXPECT_TRUE(fs::is_symlink(dir / "link.asc"));
    EXPECT_EQ(read_bytes(dir / "real.asc"), "Version 4\nSHEET 1 880 680\n");
    // The replacement is a new file, so it has this mode only if the save copies it from the old
    // one.
    EXPECT_EQ(mode_of(dir / "real.asc"), 0640u);
    // The temporary file must be gone after the save, not left beside the document.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(Documents, SaveFolders) {
    TempDir dir;
    Json sym = ok("symbol_parse", {{"text", std::string(kResistor)}});
    // symbol_save creates the folders it needs, here two levels. schematic_save does not: below,
    // the same situation is an error that names the path.
    fs::path nested = dir / "new/deeper/r.asy";
    ok("symbol_save", {{"path", nested.string()}, {"symbol", sym}});
    EXPECT_EQ(read_bytes(nested), kResistor);

    Json sch = ok("schematic_parse", {{"text", "Version 4\n"}});
    std::string missing = (dir / "nowhere/a.asc").string();
    EXPECT_EQ(err("schematic_save", {{"path", missing}, {"schematic", sch}}),
              missing + ": No such file or directory (os error 2)");
}

TEST(Documents, ShippedSymbolsAreNotChangedInPlace) {
    TempDir dir;
    write_file(dir / "lib/sym/res.asy", kResistor);
    ScopedEnv env("OSTREL_LIBRARY_DIR", (dir / "lib").string());
    Json sym = ok("symbol_parse", {{"text", "Version 4\nSymbolType BLOCK\n"}});
    // An existing shipped symbol, a new one in a folder not there yet, and one in the sibling
    // sym-iec folder are all refused.
    for (const char* rel : {"lib/sym/res.asy", "lib/sym/new/x.asy", "lib/sym-iec/y.asy"}) {
        std::string p = (dir / rel).string();
        EXPECT_EQ(err("symbol_save", {{"path", p}, {"symbol", sym}}),
                  p + ": Velmora's bundled library isn't changed in place; save a copy in a folder of your own");
    }
    EXPECT_EQ(read_bytes(dir / "lib/sym/res.asy"), kResistor);
    // The refusal comes before any folder is created, which matters because symbol_save otherwise
    // makes the parent folders.
    EXPECT_FALSE(fs::exists(dir / "lib/sym/new"));
}

TEST(Documents, MissingFiles) {
    TempDir dir;
    std::string p = (dir / "none.plt").string();
    // Plot settings are optional: no file gives null and no error. The folder case at the end
    // shows that other read failures are still reported.
    EXPECT_TRUE(ok("plt_open", {{"path", p}}).is_null());
    for (const char* cmd : {"symbol_read", "schematic_open"})
        EXPECT_EQ(err(cmd, {{"path", p}}), p + ": No such file or directory (os error 2)");
    // A folder is there but cannot be read as a file.
    EXPECT_EQ(err("plt_open", {{"path", dir.path().string()}}), dir.path().string() + ": Is a directory (os error 21)");
}

TEST(Documents, TextRoundTrip) {
    Json sym = ok("symbol_parse", {{"text", std::string(kResistor)}});
    EXPECT_EQ(ok("symbol_text", {{"symbol", sym}}), std::string(kResistor));
    // The argument is given by position in an array here, where the other parse commands get a
    // named member.
    Json plt = ok("plt_parse", Json::array({"[AC Analysis]\n{\n}\n"}));
    EXPECT_EQ(ok("plt_text", {{"plt", plt}}), "[AC Analysis]\n{\n}\n");
    Json sch = ok("schematic_parse", {{"text", "Version 4\nSHEET 1 880 680\n"}});
    EXPECT_EQ(ok("schematic_text", {{"schematic", sch}}), "Version 4\nSHEET 1 880 680\n");
}

TEST(Documents, FilesStat) {
    TempDir dir;
    write_file(dir / "a", "xyz");
    // One answer per path, in the order asked. A path that does not exist gets its own entry with
    // nulls and does not fail the whole call.
    Json r = ok("files_stat", {{"paths", {(dir / "a").string(), (dir / "missing").string(), dir.path().string()}}});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["exists"], true);
    struct stat st {};
    ::stat((dir / "a").c_str(), &st);
    // Widened to 64 bits before multiplying, as nanoseconds since 1970 are around 10^18.
    const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    EXPECT_DOUBLE_EQ(r[0]["modified"].get<double>(), static_cast<double>(ns) / 1e6);
    // The stamp's numbers travel as strings. A double is exact only up to 2^53, about 9 * 10^15,
    // so a nanosecond time sent as a number would lose its last digits and two different stamps
    // could compare equal.
    EXPECT_EQ(r[0]["stamp"], (Json{{"dev", std::to_string(st.st_dev)},
                                   {"ino", std::to_string(st.st_ino)},
                                   {"size", "3"},
                                   {"mtime_ns", std::to_string(ns)}}));
    EXPECT_EQ(r[1], (Json{{"exists", false}, {"modified", nullptr}, {"stamp", nullptr}}));
    EXPECT_EQ(r[2]["exists"], true);
    EXPECT_EQ(ok("files_stat", {{"paths", Json::array()}}), Json::array());
}

// A .asc holding another kind's text is refused as the command line refuses
// it, and nothing is read into a sheet that a save would write back.
TEST(Documents, SchematicOpenRefusesOtherKindsText) {
    TempDir dir;
    const struct {
        const char* file;
        const char* text;
        const char* why;
    } cases[] = {
        {"net.asc", "* net\nR1 1 0 1k\n.op\n.end\n", "its first line is not a \"Version\" line"},
        {"sym.asc", "Version 4\nSymbolType CELL\nPIN 0 0 NONE 8\nPINATTR PinName a\n",
         "it holds a symbol's records (SymbolType, PIN) from line 2"},
    };
    for (const auto& c : cases) {
        const std::string p = (dir / c.file).string();
        write_file(p, c.text);
        EXPECT_EQ(err("schematic_open", {{"path", p}}),
                  p + ": is not a schematic (" + c.why + "): expected an LTspice schematic beginning with a \"Version\" line");
    }
    // A proper sheet with the same extension still opens, so the refusals above come from the
    // content.
    write_file(dir / "ok.asc", "Version 4\nSHEET 1 880 680\n");
    EXPECT_TRUE(ok("schematic_open", {{"path", (dir / "ok.asc").string()}}).contains("schematic"));
}

TEST(Documents, ScratchDirIsPrivatePerUser) {
    TempDir dir;
    ScopedEnv env("TMPDIR", dir.path().string());
    // Characters other than letters and digits are dropped from the key: both spellings reduce to
    // "mydesignasc" and therefore share one folder.
    Json a = ok("scratch_dir", {{"key", "my design!.asc"}});
    Json b = ok("scratch_dir", {{"key", "mydesign.asc"}});
    EXPECT_EQ(a, b);
    fs::path folder(a.get<std::string>());
    // The user id in the root keeps users of a common temporary folder apart, and the process id
    // in the subfolder does the same for running instances.
    fs::path root = dir / ("Velmora-" + std::to_string(::geteuid()));
    EXPECT_EQ(folder, root / ("untitled-" + std::to_string(::getpid()) + "-mydesignasc"));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(mode_of(root), 0700u);
    // Nothing is left of this key after the filtering, so it is refused instead of naming a folder
    // without a key. Dots and slashes cannot lead out of the root.
    EXPECT_EQ(err("scratch_dir", {{"key", "../.. /"}}), "bad scratch key");

    // A folder left open to others is closed again.
    ::chmod(root.c_str(), 0777);
    ok("scratch_dir", {{"key", "x"}});
    EXPECT_EQ(mode_of(root), 0700u);
}

TEST(Documents, ScratchDirRefusesALinkedRoot) {
    TempDir dir;
    ScopedEnv env("TMPDIR", dir.path().string());
    fs::create_directories(dir / "elsewhere");
    // The name is predictable, so something else may already stand there. A link is refused even
    // though it leads to a usable folder, and nothing is created behind it.
    fs::create_symlink(dir / "elsewhere", dir / ("Velmora-" + std::to_string(::geteuid())));
    std::string e = err("scratch_dir", {{"key", "k"}});
    EXPECT_NE(e.find("Velmora-"), std::string::npos) << e;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(Documents, SymbolsLoadAnswersOnePerName) {
    TempDir dir;
    write_file(dir / "syms/myres.asy", kResistor);
    Json args = {{"names", {"myres", "nothing-here", "MYRES"}}, {"searchPaths", {(dir / "syms").string()}}};
    Json r = ok("symbols_load", args);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["name"], "myres");
    EXPECT_EQ(r[0]["path"], (dir / "syms/myres.asy").string());
    EXPECT_TRUE(r[1].is_null());
    // The lookup ignores case, but the answer carries the name as it was asked for, so the caller
    // can match it to its request.
    EXPECT_EQ(r[2]["name"], "MYRES");
}

TEST(Documents, NetsAndNetlistOfASheet) {
    TempDir dir;
    write_file(dir / "syms/myres.asy", kResistor);
    // R1 is placed at the origin without rotation, so its pins fall on the two flags: pin 1 on net
    // 0, pin 2 on net out. No symbol file exists for ghost.
    Json sch = ok("schematic_parse",
                  {{"text", "Version 4\nSHEET 1 880 680\nFLAG 16 0 0\nFLAG 16 96 out\n"
                            "SYMBOL myres 0 0 R0\nSYMATTR InstName R1\nSYMBOL ghost 200 0 R0\nSYMATTR InstName X9\n"}});
    Json lib = {{"searchPaths", {(dir / "syms").string()}}};
    Json args = {{"schematic", sch}};
    args.update(lib);
    Json nets = ok("schematic_nets", args);
    // X9 has no known pins, so it appears in neither list.
    EXPECT_EQ(nets["elements"], Json::parse(R"([[2, "R1"]])"));
    EXPECT_EQ(nets["pin_names"], Json::parse(R"([[2, ["A", "B"]]])"));
    std::set<std::string> names;
    for (const Json& n : nets["nets"]) names.insert(n["name"].get<std::string>());
    EXPECT_TRUE(names.count("0") && names.count("out"));

    Json nl = ok("schematic_netlist", args);
    // The sheet gives R1 no value of its own; 1k comes from the symbol's Value attribute.
    EXPECT_NE(nl["text"].get<std::string>().find("R1 0 out 1k"), std::string::npos) << nl["text"];
    // The unresolved symbol does not make the command fail: the netlist is still returned, along
    // with diagnostics.
    EXPECT_FALSE(nl["diagnostics"].empty());
}

// A name not found makes the library read its folders again, but at most
// once in any three seconds.
TEST(Documents, SymbolsLoadRescansAtMostEveryThreeSeconds) {
    TempDir dir;
    fs::create_directories(dir / "syms");
    Json args = {{"names", {"late"}}, {"searchPaths", {(dir / "syms").string()}}};
    // An earlier test in the same process may just have caused a rescan. Waiting more than three
    // seconds makes sure that the next call is allowed one.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    EXPECT_TRUE(ok("symbols_load", args)[0].is_null());  // rescans, still nothing
    write_file(dir / "syms/late.asy", kResistor);
    // This must run within three seconds of the call above, whose rescan started the interval. The
    // file is on disk by now but not yet known.
    EXPECT_TRUE(ok("symbols_load", args)[0].is_null());  // too soon for another rescan
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    EXPECT_EQ(ok("symbols_load", args)[0]["name"], "late");
}
