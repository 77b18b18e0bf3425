/*
 * Follows a design from its file to the diagnostics a user reads: the text is read, a schematic or
 * KiCad export is turned into a netlist, the netlist is elaborated, and check() runs these stages
 * together. Most tests write small files into a folder of their own, hand them to one stage with
 * the fixture's config and a symbol library, and compare codes, lines and messages. Inputs must be
 * written before the stage is called, because symbols, block sheets and models are looked up on
 * disk. Other tests bound the time, the growth with sheet size and the size of the report.
 */
#include "ostrel_session/design.hpp"

#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../fixtures.hpp"
#include "ostrel_testing/growth.hpp"

#include "ostrel_session/measure.hpp"

using namespace ostrel_session;
using namespace ostrel_session::pipeline;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder with its own sym and sub folders, so that results do not depend
// on what is installed on the machine. The config points into that folder until a test replaces
// the path.
class DesignTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run side by side out of each other's
        // files.
        root_ = fs::temp_directory_path() /
                ("ostrel-design-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process that died before TearDown may have left a folder under the same id.
        fs::remove_all(root_);
        // This also creates root_ itself, as a parent of the path.
        fs::create_directories(root_ / "lib/sym");
        fs::create_directories(root_ / "lib/sub");
        // Only the symbol folder is configured. Models are found in the sub folder next to it,
        // which is how MyAmp.sub is picked up in BuiltinModelRecovery.
        cfg_.builtin_sym = root_ / "lib/sym";
    }
    void TearDown() override { fs::remove_all(root_); }
    // Returns the full path, ready to pass to check(). The folder part of rel must already exist.
    fs::path write(const std::string& rel, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed when this statement ends
        // and can be read at once. Binary mode keeps line ends and byte counts as written.
        std::ofstream(root_ / rel, std::ios::binary) << text;
        return root_ / rel;
    }
    fs::path root_;
    config::SessionConfig cfg_;
};

bool has_code(const std::vector<diag::Diagnostic>& ds, const std::string& code) {
    for (const auto& d : ds)
        if (d.code == code) return true;
    return false;
}

}  // namespace

TEST(DesignText, InsertBeforeEnd) {
    // The card is recognised in upper case, indented and followed by a tab. With two of them, the
    // text goes before the first, where reading stops.
    EXPECT_EQ(insert_before_end("* t\nR1 a 0 1\n  .END\t\n.end\n", ".lib x\n"),
              "* t\nR1 a 0 1\n.lib x\n  .END\t\n.end\n");
    // The last line has no newline, so one is added first; otherwise .lib would be glued to the
    // resistor's value.
    EXPECT_EQ(insert_before_end("* t\nR1 a 0 1", ".lib x\n"), "* t\nR1 a 0 1\n.lib x\n");
    // Empty input gets no blank line in front.
    EXPECT_EQ(insert_before_end("", ".lib x\n"), ".lib x\n");
    // Words after ".end" do not stop it from ending the reading, so lines put
    // after it would never be read.
    EXPECT_EQ(insert_before_end("* t\n.end now\n", ".lib x\n"), "* t\n.lib x\n.end now\n");
}

TEST_F(DesignTest, BuiltinModelRecovery) {
    // The file name, the definition and the two calls below differ in case, so the lookup has to
    // ignore it.
    write("lib/sub/MyAmp.sub", ".subckt myamp a b\nR1 a b 1k\n.ends myamp\n");
    const std::string net = "* t\nV1 1 0 1\nX1 1 0 myamp\nX2 1 0 MYAMP\n.op\n.end\n";
    auto e = elaborate_text(net, root_ / "a.cir", cfg_);
    ASSERT_TRUE(e.result);
    // The error of the first attempt must not remain once the second attempt has found the model.
    EXPECT_FALSE(has_code(e.diagnostics, "undefined-subckt"));
    ASSERT_FALSE(e.diagnostics.empty());
    // The note comes after the diagnostics of the elaboration itself.
    const auto& last = e.diagnostics.back();
    EXPECT_EQ(last.code, "builtin-model");
    EXPECT_EQ(last.severity, diag::Severity::Note);
    EXPECT_NE(last.message.find("subcircuit \"myamp\" isn't defined; using velmora's ideal model "),
              std::string::npos);
    // X1 and X2 need the same model in different spellings, which must give one note and not two.
    EXPECT_EQ(std::count_if(e.diagnostics.begin(), e.diagnostics.end(),
                            [](const auto& d) { return d.code == "builtin-model"; }),
              1);

    // Without a model file the first elaboration's errors stand.
    auto missing = elaborate_text("* t\nX1 1 0 nosuch\n.op\n.end\n", root_ / "a.cir", cfg_);
    EXPECT_TRUE(has_code(missing.diagnostics, "undefined-subckt"));
}

TEST_F(DesignTest, CheckReportsMissingAnalysisAndFiles) {
    auto p = write("a.cir", "* t\nV1 1 0 1\nR1 1 0 1k\n.end\n");
    // The temporary library lives until the end of this full statement, so it is still there while
    // check() uses it.
    auto ds = check(p, std::nullopt, cfg_, *std::make_unique<ostrel_schematic::library::SymbolLibrary>());
    ASSERT_TRUE(ds);
    // Stops here when the list is empty, because back() on an empty vector is undefined.
    ASSERT_FALSE(ds->empty());
    EXPECT_EQ(ds->back().code, "no-analysis");
    EXPECT_EQ(ds->back().message, "no simulation command (.tran, .ac, .op, ...)");
    EXPECT_EQ(*ds->back().file, p.string());

    ostrel_schematic::library::SymbolLibrary lib;
    auto gone = check(root_ / "gone.cir", std::nullopt, cfg_, lib);
    // An unreadable file makes the call itself fail with an Io error; it does not become a
    // diagnostic in a list.
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), SessionError::Kind::Io);
}

// Our own symbols placed with their defaults make lines the reader takes,
// their subcircuits and models found in our own model folder. Every sheet
// also holds what a design using the symbol needs from the user: a source
// V1 for the current-controlled parts and switch models.
TEST_F(DesignTest, EveryLibrarySymbolWithItsDefaultsElaborates) {
    const auto sym = config::find_builtin_sym();
    ASSERT_TRUE(sym);
    // Replaces the fixture's empty folder, so that the models that belong to these symbols are
    // found during elaboration.
    cfg_.builtin_sym = *sym;
    ostrel_schematic::library::SymbolLibrary lib({{*sym}, std::nullopt, true});
    std::size_t placed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(*sym)) {
        if (entry.path().extension() != ".asy") continue;
        ++placed;
        std::string name;
        // A folder separator becomes two backslash characters in the sheet's text, as an escaped
        // backslash. OpAmps/opamp.asy is thus written with two, while resolve() at the end of this
        // test takes the name with one.
        for (char c : entry.path().lexically_relative(*sym).replace_extension().generic_string())
            name += c == '/' ? std::string("\\\\") : std::string(1, c);
        // V1 sits 400 units to the left so that its pins don't touch those of the symbol under
        // test. TEXT lines that begin with an exclamation mark are directives and end up in the
        // netlist.
        const std::string asc =
            "Version 4\nSHEET 1 880 680\nSYMBOL voltage -400 0 R0\nSYMATTR InstName V1\n"
            "SYMBOL " + name + " 0 0 R0\nSYMATTR InstName U1\n"
            "TEXT 0 200 Left 2 !.model SW SW\nTEXT 0 240 Left 2 !.model CSW CSW\n"
            "TEXT 0 280 Left 2 !.op\n";
        auto net = netlist_from_schematic(ostrel_schematic::Schematic::parse_str(asc), root_ / "t.asc", lib);
        // Nothing is wired: every pin is open, and says so.
        for (const auto& d : net.diagnostics)
            if (d.code != "unconnected-pin") ADD_FAILURE() << name << ": " << d.render();
        auto e = elaborate_text(net.text, root_ / "t.net", cfg_);
        EXPECT_TRUE(e.result) << name;
        for (const auto& d : e.diagnostics)
            EXPECT_FALSE(d.is_error()) << name << ": " << d.render() << "\n" << net.text;
    }
    // Keeps the loop from passing on an empty or wrong folder. It is a lower bound, so new symbols
    // can be added without touching the test.
    EXPECT_GE(placed, 90u);
    // Every part the part palette offers is one of them.
    for (const char* name :
         {"res", "res2", "cap", "polcap", "ind", "ind2", "ferritebead", "ferritebead2", "xtal", "voltage", "current",
          "bv", "bi", "bi2", "e", "e2", "g", "g2", "f", "h", "load", "load2", "battery", "diode", "schottky", "zener",
          "led", "varactor", "tvsdiode", "npn", "pnp", "nmos", "pmos", "njf", "pjf", "nmos4", "pmos4", "npn2", "pnp2",
          "npn3", "npn4", "pnp4", "lpnp", "mesfet", "sw", "csw", "tline", "ltline", "clock", "tie0", "tie1", "and2",
          "nand2", "or2", "nor2", "xor2", "not", "buffer", "tristate", "mux2", "dff", "dffr", "tff", "counter4",
          "d2a", "a2d", "dac4", "adc4", "OpAmps\\opamp", "OpAmps\\opamp2", "OpAmps\\UniversalOpamp2"})
        EXPECT_TRUE(lib.resolve(name, std::nullopt)) << name;
}

// What the user has: a missing symbol fails the check once, naming its
// instances; an error in a generated line names the sheet, its line and
// the instance as drawn (U4, not X§U4), also inside a block's sheet.
TEST_F(DesignTest, SchematicProblemsAreChargedToSheetsAndInstances) {
    // One pin at the origin, shared by all three symbols; vbad adds a second one below it.
    const std::string pin = "PIN 0 0 NONE 0\nPINATTR PinName a\nPINATTR SpiceOrder 1\n";
    // The value names a subcircuit that is defined nowhere, which gives the error expected on the
    // top sheet.
    write("xsub.asy", "Version 4\nSymbolType CELL\nSYMATTR Prefix X\nSYMATTR Value nosub\n" + pin);
    // The value V is not a number, so the source's line is refused. This is the error expected
    // inside the block.
    write("vbad.asy", "Version 4\nSymbolType CELL\nSYMATTR Prefix V\nSYMATTR Value V\n" + pin +
                          "PIN 0 40 NONE 0\nPINATTR PinName b\nPINATTR SpiceOrder 2\n");
    // No prefix and no value: with blk.asc beside it, the symbol stands for that sheet.
    write("blk.asy", "Version 4\nSymbolType CELL\n" + pin);
    write("blk.asc", "Version 4\nFLAG 0 0 a\nFLAG 0 40 0\nSYMBOL vbad 0 0 R0\nSYMATTR InstName V9\n");
    const fs::path top = write("top.asc",
                               "Version 4\nSHEET 1 880 680\n"
                               "SYMBOL xsub 0 0 R0\nSYMATTR InstName U4\n"        // line 3
                               "SYMBOL MyOpAmp 0 0 R0\nSYMATTR InstName U1\n"     // line 5
                               "SYMBOL MyOpAmp 0 0 R0\nSYMATTR InstName U2\n"     // line 7
                               "SYMBOL blk 0 0 R0\nSYMATTR InstName X1\n"         // line 9
                               "TEXT 0 0 Left 2 !.op\n");
    ostrel_schematic::library::SymbolLibrary lib;
    auto ds = check(top, std::nullopt, cfg_, lib);
    ASSERT_TRUE(ds);
    // The pointer refers into *ds and holds only as long as the list is not changed.
    auto find = [&](const std::string& code) -> const diag::Diagnostic* {
        for (const auto& d : *ds)
            if (d.code == code) return &d;
        return nullptr;
    };
    // U1 and U2 use the same missing symbol and share one diagnostic, placed at the line of the
    // first of them.
    EXPECT_EQ(std::count_if(ds->begin(), ds->end(), [](const auto& d) { return d.code == "missing-symbol"; }),
              1);
    const auto* missing = find("missing-symbol");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is_error());
    EXPECT_EQ(*missing->file, top.string());
    EXPECT_EQ(*missing->line, 5u);
    EXPECT_NE(missing->message.find("U1 (symbol MyOpAmp) line 5, U2 (symbol MyOpAmp) line 7"),
              std::string::npos)
        << missing->message;
    EXPECT_NE(missing->message.find("searched " + root_.string()), std::string::npos) << missing->message;
    ASSERT_EQ(missing->notes.size(), 1u);
    EXPECT_NE(missing->notes[0].find("--sym-path"), std::string::npos);
    EXPECT_NE(missing->notes[0].find("--ltspice-lib"), std::string::npos);

    // Record that both kinds of error were met. Without them the loop would also pass on a list
    // that holds neither.
    bool subckt = false, child = false;
    for (const auto& d : *ds) {
        // The separator belongs to the generated netlist and must not reach the user.
        EXPECT_EQ(d.message.find("§"), std::string::npos) << d.render();
        if (!d.is_error() || d.code == "missing-symbol") continue;
        // Both are dereferenced below, so a diagnostic without a place ends the test here.
        ASSERT_TRUE(d.file && d.line) << d.render();
        if (*d.file == top.string()) {
            subckt = true;
            EXPECT_EQ(*d.line, 3u) << d.render();
            EXPECT_NE(d.message.find("U4"), std::string::npos) << d.render();
        } else {
            child = true;
            EXPECT_EQ(*d.file, (root_ / "blk.asc").string()) << d.render();
            EXPECT_EQ(*d.line, 4u) << d.render();
            // rfind from position 0 can match only at the start, so this checks that the message
            // begins with the name as drawn, without X1 before it.
            EXPECT_EQ(d.message.rfind("V9: ", 0), 0u) << d.render();
        }
    }
    EXPECT_TRUE(subckt && child);
}

TEST_F(DesignTest, KicadExportIsLoweredOnlyInAutomaticMode) {
    const std::string text = ".title KiCad schematic\nR1 a 0 1k\n.control\nrun\n.endc\n.end\n";
    ostrel_schematic::library::SymbolLibrary lib;
    auto automatic = netlist_for_dialect(root_ / "k.cir", text, lib, ostrel_netlist::kicad::Dialect::Auto);
    auto native = netlist_for_dialect(root_ / "k.cir", text, lib, ostrel_netlist::kicad::Dialect::Ltspice);
    ASSERT_TRUE(automatic && native);
    // Naming the LTspice dialect hands the text through byte for byte, even though it looks like a
    // KiCad export.
    EXPECT_EQ(native->text, text);
    EXPECT_NE(automatic->text, text);
    ASSERT_FALSE(automatic->diagnostics.empty());
    EXPECT_EQ(automatic->diagnostics[0].code, "kicad-lowered");
    EXPECT_EQ(*automatic->diagnostics[0].line, 3u);
    EXPECT_EQ(*automatic->diagnostics[0].source, ".control");
}

TEST_F(DesignTest, MeasSyntaxErrorPointsIntoContinuationLine) {
    const std::string net =
        "* t\nV1 1 0 1\nR1 1 0 1k\n.tran 1m\n.meas tran x avg V(1)\n+ from=1m to=\n"
        ".meas tran y max V(1)\n.end\n";
    auto e = elaborate_text(net, root_ / "m.cir", cfg_);
    ASSERT_TRUE(e.result);
    auto plan = measure::plan(e.result->circuits.front(), e.result->sources);
    // The bad statement is dropped and the good one kept, so one typing error does not cost the
    // other measurements.
    EXPECT_EQ(plan.statements.size(), 1u);
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    const auto& d = plan.diagnostics[0];
    EXPECT_EQ(d.code, "meas-syntax");
    EXPECT_EQ(d.message.rfind(".meas x: ", 0), 0u) << d.message;
    EXPECT_EQ(*d.line, 6u);
    EXPECT_EQ(*d.source, "+ from=1m to=");
    // Locations run parallel to the statements kept, so the entry at index 0 belongs to y.
    ASSERT_EQ(plan.locations.size(), 1u);
    EXPECT_EQ(*plan.locations[0].line, 7u);
    EXPECT_FALSE(plan.locations[0].col);
    // Nothing in the netlist sets this option, so 12 is its default.
    ASSERT_EQ(plan.options.digits, 12u);
}

TEST(DesignText, SimErrorDiagnosticShowsTheLineTheFailureKnows) {
    // Files are numbered in the order they are added, from 0, while lines count from 1. The origin
    // {1, 2} used below is therefore the second line of amp.sub, Q3.
    ostrel_netlist::source::SourceMap sources;
    sources.add({"/d/a.cir", "* t\nV1 1 0 1\nX1 1 0 amp\n.op\n.end\n", ostrel_netlist::source::Encoding::Utf8});
    sources.add({"/d/amp.sub", ".subckt amp a b\nQ3 a b 0 qn\n.ends\n", ostrel_netlist::source::Encoding::Utf8});
    using ostrel_sim::SimError;

    auto d = sim_error_diagnostic(SimError::timestep_too_small(1e-9, "node x1:c").at("x1:Q3", {1, 2}), sources);
    EXPECT_EQ(d.code, "simulation");
    EXPECT_EQ(d.message, "time step too small at t=1e-9: trouble with node x1:c");
    // All five must be set before they are read through the pointers below.
    ASSERT_TRUE(d.element && d.file && d.line && d.col && d.source);
    EXPECT_EQ(*d.element, "x1:Q3");
    EXPECT_EQ(*d.file, "/d/amp.sub");
    EXPECT_EQ(*d.line, 2u);
    EXPECT_EQ(*d.col, 1u);
    EXPECT_EQ(*d.source, "Q3 a b 0 qn");
    // The element fills one line, so there is no range to show.
    EXPECT_FALSE(d.end_line);

    // A setup error shows its text alone.
    auto setup = sim_error_diagnostic(SimError::setup("X1: no model").at("X1", {0, 3}), sources);
    EXPECT_EQ(setup.message, "X1: no model");
    EXPECT_EQ(*setup.line, 3u);

    // Without an origin nothing is guessed from the words of the message; an
    // element written nowhere has no location.
    auto guess = sim_error_diagnostic(SimError::setup("x1:q3 has no model"), sources);
    EXPECT_FALSE(guess.element || guess.file || guess.line);
    // The element has a name but an empty origin, so only the name is filled in.
    auto nowhere = sim_error_diagnostic(SimError::singular("n1").at("R9", {}), sources);
    EXPECT_EQ(*nowhere.element, "R9");
    EXPECT_FALSE(nowhere.file || nowhere.line);
}

TEST_F(DesignTest, CheckStopsAtItsTimeLimit) {
    // Expanding the doubling netlist takes far longer than the limit here.
    const std::string t = fixtures::doubling_netlist();
    ostrel_schematic::library::SymbolLibrary lib;
    // The last argument is the limit in seconds, set low so that the test itself stays quick.
    auto ds = check(write("big.cir", t), std::nullopt, cfg_, lib, 0.05);
    ASSERT_TRUE(ds);
    // The timeout stands alone in the list, and the call still succeeds: running out of time is
    // reported as a diagnostic, not as a SessionError.
    ASSERT_EQ(ds->size(), 1u);
    EXPECT_EQ((*ds)[0].code, "timeout");
    EXPECT_EQ((*ds)[0].message, "the check was stopped after 0.05 s: the design takes too long to check");
}

namespace {

// n short wires in rows of 100, each end open, and a ground.
ostrel_schematic::Schematic open_wires(std::size_t n) {
    // The ground flag lies above the first row, where it touches no wire. It is there so that a
    // missing ground adds nothing to the count.
    std::string text = "Version 4\nSHEET 1 880 680\nFLAG 0 -64 0\n";
    for (std::size_t i = 0; i < n; ++i) {
        // Wires are 16 long and start every 32, so a gap of 16 keeps neighbours apart. For i = 101
        // the line is WIRE 32 16 48 16.
        const std::string x = std::to_string((i % 100) * 32), y = std::to_string((i / 100) * 16);
        text += "WIRE " + x + " " + y + " " + std::to_string((i % 100) * 32 + 16) + " " + y + "\n";
    }
    return ostrel_schematic::Schematic::parse_str(text);
}

}  // namespace

TEST_F(DesignTest, WiringRulesGrowLinearlyAndStopWhenTold) {
    ostrel_schematic::library::SymbolLibrary lib;
    std::size_t found = 0;
    const double growth = ostrel_testing::growth(2'000, 16'000, [&](std::size_t n) {
        const auto sheet = open_wires(n);
        // The count is kept outside the lambda so that the check below can show the rules really
        // found something in the measured runs.
        found = sheet_problems(sheet, root_ / "w.asc", lib).size();
    });
    EXPECT_GT(found, 0u);
    // Eight times the wires: about eight times the work, where a walk of
    // every wire for each wire end took sixty-four.
    EXPECT_LT(growth, 24) << "the wiring rules grow faster than the sheet: " << growth;

    const auto sheet = open_wires(20);
    // Two open ends for each of 20 wires, one problem each, and nothing for the ground flag.
    EXPECT_EQ(sheet_problems(sheet, root_ / "w.asc", lib).size(), 40u);
    // The flag is set before the call, so the walk must stop at once and report nothing.
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(sheet_problems(sheet, root_ / "w.asc", lib, &stop).empty());
}

TEST_F(DesignTest, SchematicDiagnosticsAreBoundedLikeNetlistOnes) {
    // Stray attribute lines, and one line of megabytes the reader complains
    // about: the report stays small.
    std::string text = "Version 4\nSHEET 1 880 680\n";
    // No SYMBOL line comes before these attributes, so none of them has an instance to belong to.
    for (int i = 0; i < 200'000; ++i) text += "SYMATTR InstName R" + std::to_string(i) + "\n";
    text += "BOGUS " + std::string(10'000'000, 'x') + "\n";
    ostrel_schematic::library::SymbolLibrary lib;
    auto net = netlist_for_dialect(root_ / "s.asc", text, lib, ostrel_netlist::kicad::Dialect::Auto);
    ASSERT_TRUE(net);
    std::size_t bytes = 0, problems = 0;
    for (const auto& d : net->diagnostics) {
        bytes += d.render().size();
        // A diagnostic can stand for several problems. Counting them this way shows that those cut
        // from the list are still accounted for.
        problems += ostrel_session::diag::problem_count(d);
    }
    EXPECT_LE(net->diagnostics.size(), 2 * ostrel_session::diag::kMaxPerFile + 2);
    // Quoting the 10 MB line in full even once would break this bound, so long source text has to
    // be shortened too.
    EXPECT_LT(bytes, 500'000u);
    // Each stray attribute counts, although far fewer diagnostics are listed.
    EXPECT_GE(problems, 200'000u);
}

TEST_F(DesignTest, OnlyRegularFilesAreReadAsNetlists) {
    // A FIFO made the reader wait for a writer (here one that comes after a
    // second and writes nothing); it is refused at once instead.
    auto fifo = root_ / "pipe.cir";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Keeps a failure from hanging the test. If the reader does block on the FIFO, this open and
    // close gives it an empty file after a second, and the assertion below fails instead.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Without a reader, a non-blocking open for writing fails at once, so the thread ends by
        // itself when the FIFO was refused.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    auto piped = read_netlist_text(fifo);
    // Must come before the assertions: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program.
    writer.join();
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error().kind(), SessionError::Kind::Io);
    // A folder, and a device that never ends.
    fs::create_directories(root_ / "folder.cir");
    EXPECT_FALSE(read_netlist_text(root_ / "folder.cir"));
    EXPECT_FALSE(read_netlist_text("/dev/zero"));
    auto text = read_netlist_text(write("ok.cir", "* t\nR1 1 0 1\n"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "* t\nR1 1 0 1\n");
}

// A schematic's instance U2 of an O symbol is the line O§U2; the reader calls
// it U2, and what the engine refuses about it points at that line and at the
// model card that makes it a family the engine lacks.
TEST_F(DesignTest, RefusedElementShowsItsLineAndModelCard) {
    // Only r and len are given on the model card, which is why the message below shows L, G and C
    // as 0.
    auto p = write("u.cir", "* t\nV1 a 0 1\nO§U2 a 0 b 0 lmod\n.model lmod ltra(r=10 len=1)\n.op\n.end\n");
    ostrel_schematic::library::SymbolLibrary lib;
    auto ds = check(p, std::nullopt, cfg_, lib);
    ASSERT_TRUE(ds);
    const diag::Diagnostic* refused = nullptr;
    for (const auto& d : *ds)
        if (d.code == "unsupported") refused = &d;
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message,
              "unsupported: U2: lossy line type (R=10, L=0, G=0, C=0) not supported (.model lmod, " + p.string() +
                  " line 4)");
    ASSERT_TRUE(refused->element && refused->line && refused->source);
    EXPECT_EQ(*refused->element, "U2");
    EXPECT_EQ(*refused->line, 3u);
    // The quoted source stays as written, with the prefix, while the element above is named
    // without it.
    EXPECT_EQ(*refused->source, "O§U2 a 0 b 0 lmod");
}

// The wiring rules of the schematic's Problems panel hold in a check too,
// each at the line of the item it is about; a missing ground is said once.
TEST_F(DesignTest, CheckAppliesTheSheetsWiringRules) {
    // The pins lie at (0, 0) and (0, 80), so flags at these points in the cases connect to them
    // directly.
    write("res3.asy", "Version 4\nSymbolType CELL\nSYMATTR Prefix R\nSYMATTR Value 1k\n"
                      "PIN 0 0 NONE 0\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
                      "PIN 0 80 NONE 0\nPINATTR PinName B\nPINATTR SpiceOrder 2\n");
    const std::string head = "Version 4\nSHEET 1 880 680\nSYMBOL res3 0 0 R0\nSYMATTR InstName R1\n";
    struct Case {
        std::string name, body;
        std::vector<std::string> want;  // "code line message"
    };
    const std::vector<Case> cases = {
        {"fine", "FLAG 0 0 0\nWIRE 0 80 0 112\nFLAG 0 112 0\nTEXT 0 120 Left 2 !.op\n", {}},
        {"wires",
         "FLAG 0 0 0\nFLAG 0 80 0\nWIRE 64 0 128 0\nTEXT 0 120 Left 2 !.op\n",
         {"dangling-wire 7 Wire end (64, 0) isn't connected to anything",
          "dangling-wire 7 Wire end (128, 0) isn't connected to anything"}},
        {"labels",
         "FLAG 0 0 0\nFLAG 0 80 out\nFLAG 200 200 lone\nTEXT 0 120 Left 2 !.op\n",
         {"single-pin-net 6 Net out reaches only one pin", "floating-net 7 Net lone has no component connected to it"}},
        // A label a directive reads is a probe, not a leftover.
        {"probed", "FLAG 0 0 0\nFLAG 0 80 out\nTEXT 0 120 Left 2 !.tran 1m\nTEXT 0 160 Left 2 !.meas tran m MAX V(out)\n",
         {}},
        {"ground", "FLAG 0 0 a\nFLAG 0 80 a\nTEXT 0 120 Left 2 !.op\n",
         {"no-ground 0 The schematic has no ground (node 0); every circuit needs a reference node"}},
    };
    ostrel_schematic::library::SymbolLibrary lib;
    // Other diagnostics a sheet may give are left out of the comparison.
    static const std::set<std::string> rules{"dangling-wire", "floating-net", "single-pin-net", "no-ground"};
    for (const auto& c : cases) {
        auto ds = check(write(c.name + ".asc", head + c.body), std::nullopt, cfg_, lib);
        ASSERT_TRUE(ds) << c.name;
        std::vector<std::string> got;
        for (const auto& d : *ds) {
            // A missing ground belongs to no item on the sheet and has no line, which shows as 0.
            if (rules.count(d.code)) got.push_back(d.code + " " + std::to_string(d.line.value_or(0)) + " " + d.message);
            // This is the engine's wording for the same problem; it must not appear next to the
            // sheet's own message.
            EXPECT_NE(d.message, "the circuit has no ground (node 0)") << c.name;
        }
        // Compares the order as well: both wire ends are expected in the order in which the WIRE
        // line gives them.
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// What a run would only have put in its log, check says without simulating:
// the engine's warnings, what it refuses, and parts with pins that touch
// nothing.
TEST_F(DesignTest, CheckReportsTopologyAndOpenPins) {
    // One resistor with its pins 80 apart. In open.asc only the upper one meets a flag, which
    // leaves pin B open.
    write("res2.asy", "Version 4\nSymbolType CELL\nSYMATTR Prefix R\nSYMATTR Value 1k\n"
                      "PIN 0 0 NONE 0\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
                      "PIN 0 80 NONE 0\nPINATTR PinName B\nPINATTR SpiceOrder 2\n");
    write("buf2.asy", "Version 4\nSymbolType CELL\nSYMATTR Prefix A\nSYMATTR SpiceModel BUF\n"
                      "PIN 0 0 NONE 0\nPINATTR PinName In\nPINATTR SpiceOrder 1\n"
                      "PIN 0 80 NONE 0\nPINATTR PinName Out\nPINATTR SpiceOrder 7\n");
    struct Case {
        std::string file, text;
        diag::Severity severity;
        // An empty element means that it is not compared.
        std::string code, message, element;
    };
    // In caps.cir node b lies between two capacitors, so no direct current reaches it. In
    // apart.cir R2 hangs on two nodes that nothing else uses. In par.cir two sources force 1 V and
    // 2 V on the same node, which is an error and not a warning. In model.asc the value rmod is no
    // number and is read as a model name.
    const std::vector<Case> cases = {
        {"noground.cir", "* t\nV1 in x 5\nR1 in out 1k\nR2 out x 1k\n.op\n.end\n", diag::Severity::Warning,
         "engine", "the circuit has no ground (node 0)", ""},
        {"caps.cir", "* t\nV1 a 0 1\nC1 a b 1u\nC2 b 0 1u\n.op\n.end\n", diag::Severity::Warning, "engine",
         "Node b is floating: it has no DC path to ground (C1 connects to it).", "C1"},
        {"apart.cir", "* t\nV1 a 0 1\nR1 a 0 1k\nR2 otu b 1k\n.op\n.end\n", diag::Severity::Warning, "engine",
         "has no path to ground, not even through a capacitor (R2 connects to it); gfloat is added to ground.",
         "R2"},
        {"par.cir", "* t\nV1 a 0 1\nV2 a 0 2\nR1 a 0 1k\n.op\n.end\n", diag::Severity::Error, "simulation",
         "Voltage source V2 and voltage source V1 are paralleled", "V2"},
        {"open.asc",
         "Version 4\nSHEET 1 880 680\nFLAG 0 0 0\nSYMBOL res2 0 0 R0\nSYMATTR InstName R1\nTEXT 0 0 Left 2 !.op\n",
         diag::Severity::Warning, "unconnected-pin", "Pin B of R1 is not connected.", "R1"},
        // An A-device's open input is tied to its common node: a constant.
        {"gate.asc",
         "Version 4\nSHEET 1 880 680\nFLAG 0 80 out\nSYMBOL buf2 0 0 R0\nSYMATTR InstName A1\nTEXT 0 0 Left 2 !.op\n",
         diag::Severity::Warning, "unconnected-pin", "Pin In of A1 is not connected.", "A1"},
        {"model.asc",
         "Version 4\nSHEET 1 880 680\nFLAG 0 0 0\nFLAG 0 80 0\nSYMBOL res2 0 0 R0\nSYMATTR InstName R1\n"
         "SYMATTR Value rmod\nTEXT 0 0 Left 2 !.op\n",
         diag::Severity::Error, "undefined-model", "Undefined model \"rmod\".", "R1"},
    };
    ostrel_schematic::library::SymbolLibrary lib;
    for (const auto& c : cases) {
        auto ds = check(write(c.file, c.text), std::nullopt, cfg_, lib);
        ASSERT_TRUE(ds) << c.file;
        const diag::Diagnostic* found = nullptr;
        // The last diagnostic with the code wins, so a case that gives several is judged by its
        // final one.
        for (const auto& d : *ds)
            if (d.code == c.code) found = &d;
        ASSERT_TRUE(found) << c.file;
        EXPECT_EQ(found->severity, c.severity) << c.file;
        // Only a part of the message has to match, so a case can leave out wording that comes
        // before or after it.
        EXPECT_NE(found->message.find(c.message), std::string::npos) << found->render();
        if (!c.element.empty()) {
            EXPECT_EQ(found->element.value_or(""), c.element) << found->render();
        }
        // A schematic without LTspice's model libraries says where models come from.
        if (c.code == "undefined-model") {
            EXPECT_TRUE(!found->notes.empty() && found->notes[0].find("--ltspice-lib") != std::string::npos)
                << found->render();
        }
    }
}
