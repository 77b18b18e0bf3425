// Whole imports into temporary folders: the example bundle against golden
// files, the kept testbench, and the faults an import must not make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../fixtures.hpp"
#include "ostrel_session/kicad/import.hpp"
#include "ostrel_support/version.hpp"

namespace k = ostrel_session::kicad;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so comparisons are byte for byte and line ends are not translated. A file
// that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces any existing content. The stream closes on return, so the text is on disk before the
// next import reads it; the folder has to exist already.
void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. `from` must not be empty, as an empty text is found at every position.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// Folder with the example bundle and the golden files, set by the build. Tests work on copies;
// only the golden update writes here.
const fs::path DATA = OSTREL_KICAD_DATA;

// Every import in these tests uses this configuration, so they all start from the same settings.
ostrel_session::config::SessionConfig cfg() { return ostrel_session::config::SessionConfig::builtin_only(); }

// The code has to match exactly but the text may be any part of the message. Severity is not
// looked at, so tests that care about it check the status as well.
bool has(const std::vector<ostrel_session::diag::Diagnostic>& ds, const std::string& code, const std::string& text) {
    for (const auto& d : ds)
        if (d.code == code && d.message.find(text) != std::string::npos) return true;
    return false;
}

// Both files go into one folder because the bundle refers to kicad.cir beside it. An import
// without an output folder writes next to the bundle, so working on a copy keeps the example data
// unchanged.
fs::path copy_example(const fixtures::TempDir& tmp) {
    fs::path dir = fs::path(tmp.path_text("in"));
    fs::create_directories(dir);
    fs::copy(DATA / "example" / "handoff.json", dir / "handoff.json");
    fs::copy(DATA / "example" / "kicad.cir", dir / "kicad.cir");
    return dir;
}

// A one-part bundle around KiCad export text and ports.
std::string small_bundle(const std::string& cir, const std::string& parts, const std::string& ports) {
    // Dumping the text as a JSON string adds the quotes and escapes line feeds and quotes, so a
    // netlist of several lines can be pasted into the bundle.
    nlohmann::json text = cir;
    return R"({"format": "ostrel.kicad-handoff/1", "id": "t1", "source": {"tool": "t", "project": "p", "scope": "s"},
      "spice": {"dialect": "kicad-ngspice", "text": )" + text.dump() + R"(}, "parts": )" + parts +
           R"(, "nets": [], "ports": )" + ports + R"(, "analyses": [".op"]})";
}

}  // namespace

// Runs four imports in the same folder, and each one depends on the files the previous one left: a
// fresh import, one with an edited testbench, one without the link file, and one that asks for a
// refresh.
TEST(KicadImport, ExampleMatchesGoldenFiles) {
    fixtures::TempDir tmp;
    fs::path dir = copy_example(tmp);
    auto r = k::import((dir / "handoff.json").string(), {}, cfg());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(r->testbench_written);
    EXPECT_EQ(r->status, k::ImportStatus::Ok);
    for (const auto& d : r->diagnostics) EXPECT_NE(d.severity, ostrel_session::diag::Severity::Error) << d.render();
    for (const char* name : {"dut.sub", "testbench.cir", "testbench.ostrel-link.json"}) {
        // The generated files contain the temporary folder's path, which differs from run to run,
        // so it is replaced by a fixed mark before comparing.
        std::string got = replace_all(slurp(dir / name), dir.string(), "@DIR@");
        // With the variable set, the golden file is rewritten just before it is read back, so the
        // comparison then passes by construction and the new files have to be checked by eye.
        if (std::getenv("OSTREL_UPDATE_GOLDEN")) spit(DATA / "golden" / name, got);
        EXPECT_EQ(got, slurp(DATA / "golden" / name)) << name;
    }
    std::string tb = slurp(dir / "testbench.cir");
    // A supply with a series resistance needs a node of its own: the 12 V source drives tb_sup1,
    // and 10 milliohms connect that to VIN.
    EXPECT_NE(tb.find("\nVsup1 tb_sup1 0 DC 12\nRsup1 tb_sup1 VIN 10m\n"), std::string::npos);

    // A second import keeps the user's testbench byte for byte and says so.
    std::string edited = tb + "* my own line\n";
    spit(dir / "testbench.cir", edited);
    auto again = k::import((dir / "handoff.json").string(), {}, cfg());
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_FALSE(again->testbench_written);
    // The analyses belong to a newly written testbench, so none are listed when the old one is
    // kept.
    EXPECT_TRUE(again->analyses.empty());
    EXPECT_EQ(slurp(dir / "testbench.cir"), edited);
    EXPECT_TRUE(has(again->diagnostics, "testbench", "already exists and was kept (dut.sub was regenerated)"));

    // Without the link file the kept testbench may no longer fit.
    fs::remove(dir / "testbench.ostrel-link.json");
    auto third = k::import((dir / "handoff.json").string(), {}, cfg());
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(has(third->diagnostics, "testbench-stale", "was kept, but the DUT's ports may have changed"));
    EXPECT_EQ(slurp(dir / "testbench.cir"), edited);

    k::ImportOptions refresh;
    refresh.refresh_testbench = true;
    auto fourth = k::import((dir / "handoff.json").string(), refresh, cfg());
    ASSERT_TRUE(fourth.has_value());
    EXPECT_TRUE(fourth->testbench_written);
    // The refresh brings back the text of the first import, which means the user's added line is
    // gone.
    EXPECT_EQ(slurp(dir / "testbench.cir"), tb);
}

TEST(KicadImport, ReadFailuresNameThePath) {
    fixtures::TempDir tmp;
    fs::path dir = copy_example(tmp);
    // The bundle itself can still be read; what fails is the KiCad export it points to, so the
    // error has to name that file and not the bundle.
    fs::remove(dir / "kicad.cir");
    auto r = k::import((dir / "handoff.json").string(), {}, cfg());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), k::ImportError::Kind::Io);
    // Searching backwards from position 0 can only match at the start, so this tests that the
    // message begins with the path.
    EXPECT_EQ(r.error().message().rfind((dir / "kicad.cir").string() + ": ", 0), 0u) << r.error().message();
    auto missing = k::import((dir / "none.json").string(), {}, cfg());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), k::ImportError::Kind::Io);
}

TEST(KicadImport, LinkFileThatCannotBeWrittenFailsTheImport) {
    fixtures::TempDir tmp;
    fs::path dir = copy_example(tmp);
    // A folder with something in it takes the link file's place. No file can be written or renamed
    // over it, which makes exactly this one output fail.
    fs::create_directories(dir / "testbench.ostrel-link.json" / "blocker");
    auto r = k::import((dir / "handoff.json").string(), {}, cfg());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), k::ImportError::Kind::Io);
    EXPECT_EQ(r.error().message().rfind((dir / "testbench.ostrel-link.json").string() + ": ", 0), 0u)
        << r.error().message();
    // The other two outputs are written before the link file and stay in place when it fails, so a
    // failed import can leave a partly filled folder.
    EXPECT_TRUE(fs::exists(dir / "dut.sub"));
    EXPECT_TRUE(fs::exists(dir / "testbench.cir"));
    for (const auto& e : fs::directory_iterator(dir))  // no temporary file left behind
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(KicadImport, LinkFileThatCannotBeConvertedFailsTheImport) {
    fixtures::TempDir tmp;
    fs::path dir = copy_example(tmp);
    k::ImportOptions opts;
    // The link file is JSON and has to be UTF-8, which a path with the byte 0xFF cannot be turned
    // into.
    opts.out_dir = dir / "bad\xff";  // a folder name that is no UTF-8 text
    auto r = k::import((dir / "handoff.json").string(), opts, cfg());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), k::ImportError::Kind::Io);
    // Compared as a path and not through the message, because the folder name has no valid text
    // form.
    EXPECT_EQ(r.error().path(), *opts.out_dir / "testbench.ostrel-link.json");
    EXPECT_FALSE(fs::exists(*opts.out_dir / "testbench.ostrel-link.json"));
}

TEST(KicadImport, NetsDifferingOnlyInCase) {
    fixtures::TempDir tmp;
    fs::path dir = fs::path(tmp.path_text("d"));
    fs::create_directories(dir);
    spit(dir / "b.json", small_bundle(".title KiCad\nR1 Out OUT 1k\nR2 OUT out 1k\n",
                                      R"([{"ref": "R1", "in_scope": true, "status": "modeled",
                                           "pins": [{"number": "1", "net": "Out"}, {"number": "2", "net": "OUT"}]},
                                          {"ref": "R2", "in_scope": true, "status": "modeled",
                                           "pins": [{"number": "1", "net": "OUT"}, {"number": "2", "net": "out"}]}])",
                                      "[]"));
    // SPICE ignores case in node names, so the three spellings Out, OUT and out would silently
    // become one node. Each collision is reported for a pair, here OUT with Out and Out with out.
    auto r = k::import((dir / "b.json").string(), {}, cfg());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(has(r->diagnostics, "net-case-collision", "nets `OUT` and `Out` differ only in case"));
    EXPECT_TRUE(has(r->diagnostics, "net-case-collision", "nets `Out` and `out` differ only in case"));
    // An import with such errors still returns a result; the problem shows in the status and the
    // diagnostics, while the error branch is for failures such as unreadable files.
    EXPECT_EQ(r->status, k::ImportStatus::Invalid);
}

TEST(KicadImport, TwoPortsOnOneNetAreOnePin) {
    fixtures::TempDir tmp;
    fs::path dir = fs::path(tmp.path_text("d"));
    fs::create_directories(dir);
    spit(dir / "b.json",
         small_bundle(".title KiCad\nR1 IN OUT 1k\n",
                      R"([{"ref": "R1", "in_scope": true, "status": "modeled", "value": "1k",
                           "pins": [{"number": "1", "net": "IN"}, {"number": "2", "net": "OUT"}]}])",
                      R"([{"net": "IN", "role": "input", "drive": "DC 1"}, {"net": "in", "role": "input", "drive": "DC 2"},
                          {"net": "OUT", "role": "output"}])"));
    // IN and in are the same node in SPICE. The second entry stays in the port list but is no pin,
    // so the first one's source, DC 1, is used and DC 2 is dropped.
    auto r = k::import((dir / "b.json").string(), {}, cfg());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_EQ(r->ports.size(), 3u);
    EXPECT_TRUE(r->ports[0].pin);
    EXPECT_FALSE(r->ports[1].pin);
    EXPECT_TRUE(has(r->diagnostics, "port-net", "port in is declared twice; it stays one DUT pin"));
    std::string tb = slurp(dir / "testbench.cir");
    // Elements are numbered by pin, not by entry in the port list: OUT is the third port but the
    // second pin, hence Rleak2. The value of R1 becomes a parameter that the testbench passes on
    // by name.
    EXPECT_NE(tb.find("\nXdut IN OUT DUT R1={R1}\nVin1 IN 0 DC 1\nRleak2 OUT 0 1G\n"), std::string::npos) << tb;
    EXPECT_NE(slurp(dir / "dut.sub").find("\n.subckt DUT IN OUT params: R1=1k\n"), std::string::npos);
}

TEST(KicadImport, IncludesResolveFromTheOutputFolderAndParamsAreIdentifiers) {
    fixtures::TempDir tmp;
    fs::path dir = fs::path(tmp.path_text("d"));
    fs::create_directories(dir / "models");
    spit(dir / "models" / "m.lib", "* nothing\n");
    // Both paths are relative to the folder of the export. dut.sub goes to another folder, where
    // they would no longer resolve, so they have to come out absolute. sub/x.lib does not exist,
    // and its path is rewritten all the same.
    spit(dir / "kicad.cir", ".title KiCad\n.include \"models/m.lib\"\n.lib sub/x.lib typ\nR1.2 A B 1k\nR1_2 A B 2k\n");
    std::string b = small_bundle("", R"([{"ref": "R1.2", "in_scope": true, "status": "modeled",
                                            "pins": [{"number": "1", "net": "A"}, {"number": "2", "net": "B"}]},
                                           {"ref": "R1_2", "in_scope": true, "status": "modeled",
                                            "pins": [{"number": "1", "net": "A"}, {"number": "2", "net": "B"}]}])",
                                 R"([{"net": "A", "role": "input"}, {"net": "B", "role": "output"}])");
    // Turns the empty inline text into a reference to the file, since relative includes need a
    // file whose folder they start from.
    b = replace_all(b, R"("text": "")", R"("path": "kicad.cir")");
    spit(dir / "b.json", b);
    k::ImportOptions opts;
    opts.out_dir = dir / "out";
    auto r = k::import((dir / "b.json").string(), opts, cfg());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    std::string dut = slurp(dir / "out" / "dut.sub");
    EXPECT_NE(dut.find(".include \"" + (dir / "models" / "m.lib").string() + "\"\n"), std::string::npos) << dut;
    EXPECT_NE(dut.find(".lib \"" + (dir / "sub" / "x.lib").string() + "\" typ\n"), std::string::npos) << dut;
    ASSERT_EQ(r->tunables.size(), 2u);
    // A dot is not allowed in a parameter name, so R1.2 becomes R1_2. The part really called R1_2
    // then finds its name taken and gets R1_2_2.
    EXPECT_EQ(r->tunables[0].param, "R1_2");
    EXPECT_EQ(r->tunables[1].param, "R1_2_2");
    // The element names keep their spelling; only the parameter names are changed, and each
    // element refers to its own.
    EXPECT_NE(dut.find("\nR1.2 A B {R1_2}\nR1_2 A B {R1_2_2}\n"), std::string::npos) << dut;
    EXPECT_NE(dut.find("params: R1_2=1k R1_2_2=2k\n"), std::string::npos) << dut;
}

TEST(KicadImport, StatusFromErrors) {
    using D = ostrel_session::diag::Diagnostic;
    // Warnings do not count, even with the code unsupported. Any error makes the status Invalid,
    // and an error with an unsupported code outranks the others, wherever it stands in the list.
    const std::pair<std::vector<D>, k::ImportStatus> cases[] = {
        {{D::warning("unsupported", "w")}, k::ImportStatus::Ok},
        {{D::error("x", "e")}, k::ImportStatus::Invalid},
        {{D::error("x", "e"), D::error("unsupported-xspice", "e")}, k::ImportStatus::Unsupported},
    };
    for (const auto& [ds, s] : cases) EXPECT_EQ(k::status_of(ds), s);
    // Compared as one string, so the order of keys and entries is fixed too. The version comes
    // from the library's constant and needs no change here when it is raised.
    EXPECT_EQ(k::to_json(k::formats()).dump(),
              R"({"handoff":["ostrel.kicad-handoff/1"],"backanno":[],"link":["ostrel.kicad-link/1"],"import_result":["ostrel.kicad-import/1"],"standins":["led","ldo","opamp","ferrite","remove","stub"],"version":")" + std::string(ostrel::VERSION) + R"("})");
}

TEST(KicadImport, InferredPorts) {
    fixtures::TempDir tmp;
    fs::path dir = fs::path(tmp.path_text("d"));
    fs::create_directories(dir);
    // U1 (kept) sits between VCC, IN, OUT and GND; U9 outside the scope
    // powers VCC, drives IN and only listens on OUT.
    spit(dir / "b.json",
         small_bundle(".title KiCad\nXU1 VCC IN OUT GND AMP\nR2 VCC +5V 1k\n",
                      R"([{"ref": "U1", "in_scope": true, "status": "modeled",
                           "pins": [{"number": "1", "net": "VCC"}, {"number": "2", "net": "IN", "type": "input"},
                                    {"number": "3", "net": "OUT", "type": "output"}, {"number": "4", "net": "GND"}]},
                          {"ref": "R2", "in_scope": true, "status": "modeled", "value": "1k",
                           "pins": [{"number": "1", "net": "VCC"}, {"number": "2", "net": "+5V"}]},
                          {"ref": "U9", "in_scope": false, "status": "modeled",
                           "pins": [{"number": "1", "net": "VCC", "type": "power_out"}, {"number": "2", "net": "IN", "type": "output"},
                                    {"number": "3", "net": "OUT", "type": "input"}, {"number": "4", "net": "GND"}]}])",
                      "[]"));
    // The bundle declares no ports, so they are worked out from the nets: who drives or powers
    // each one, inside or outside the scope, and whether it is ground.
    auto r = k::import((dir / "b.json").string(), {}, cfg());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    std::vector<std::string> got;
    // Each port becomes one line of text, so a mismatch shows all its fields at once. A port
    // without a source adds an empty text, which explains the double spaces for GND and OUT below.
    for (const auto& p : r->ports)
        got.push_back(p.net + " " + std::string(k::name(p.role)) + " " + (p.pin ? "pin" : "-") + " " +
                      p.drive.value_or("") + " (" + p.why + ")");
    // The 5 V come from the net's name, +5V. GND is listed but is no pin, since node 0 is global
    // in SPICE. IN and OUT get their roles from the pin types of U9 and U1.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "+5V supply pin DC 5 (power net with no source in the scope)",
                       "GND ground -  (ground net (node 0))",
                       "IN input pin DC 0 AC 1 (driven from outside the scope (U9.2); default source DC 0 AC 1)",
                       "OUT output pin  (driven inside the scope; loaded only by 1 GOhm to ground)",
                       "VCC supply pin DC 0 (powered from outside the scope (U9.1))",
                   }));
    // VCC has no voltage in its name or the bundle.
    EXPECT_TRUE(has(r->diagnostics, "port-voltage-unknown", "supply port VCC: its voltage is unknown"));
    // VCC gets DC 0 only to fill the line, and a circuit simulated without its supply would
    // mislead, so the import is marked Invalid.
    EXPECT_EQ(r->status, k::ImportStatus::Invalid);
}

TEST(KicadImport, TestbenchLoadsAndSources) {
    struct Case {
        const char* load;
        std::vector<std::string> lines;
        bool resistor;
        std::size_t warnings;
    };
    // A bare value is a resistor to ground, while r= and c= choose the element in either letter
    // case and can be combined. An unknown key adds no line and gives one warning.
    const Case cases[] = {
        {"10k", {"Rload3 OUT 0 10k"}, true, 0},
        {"c=10p", {"Cload3 OUT 0 10p"}, false, 0},
        {"r=1k C=1n", {"Rload3 OUT 0 1k", "Cload3 OUT 0 1n"}, true, 0},
        {"X=5", {}, false, 1},
    };
    for (const auto& c : cases) {
        // A fresh list for each case, so the number of warnings belongs to that load alone.
        std::vector<ostrel_session::diag::Diagnostic> ds;
        auto [lines, resistor] = k::load_lines(3, "OUT", c.load, ds);
        EXPECT_EQ(lines, c.lines) << c.load;
        EXPECT_EQ(resistor, c.resistor) << c.load;
        EXPECT_EQ(ds.size(), c.warnings) << c.load;
    }
    k::Bundle b;
    b.id = "h";
    std::vector<k::PortOut> ports(3);
    // The series resistance "0.0" counts as none, so this source is to sit directly on VCC without
    // a helper node.
    ports[0] = {"VCC", "VCC", k::PortRole::Supply, true, "bundle", "w", "DC 5", "0.0", {}, {}};
    // "abc" is not a number and therefore not zero; it is carried over as written into the
    // resistor line between tb_in2 and IN.
    ports[1] = {"IN", "IN", k::PortRole::Input, true, "bundle", "w", "SINE(0 1 1k)", "abc", {}, {}};
    // An output with no load given gets 1 GOhm to ground, which gives the node a DC path without
    // loading it noticeably.
    ports[2] = {"OUT", "OUT", k::PortRole::Output, true, "bundle", "w", {}, {}, {}, {}};
    std::vector<k::Tunable> tunables;
    std::vector<k::StandinUse> uses;
    std::vector<k::Stub> stubs;
    std::vector<std::string> analyses{".op"}, none;
    std::vector<k::NetMap> nets;
    std::map<std::string, k::LinkPart> parts;
    std::vector<ostrel_session::diag::Diagnostic> ds;
    std::string tb = k::testbench_text({b, "t", ports, tunables, uses, stubs, analyses, none, nets, parts}, ds);
    EXPECT_NE(tb.find("\nXdut VCC IN OUT DUT\nVsup1 VCC 0 DC 5\nVin2 tb_in2 0 SINE(0 1 1k)\nRin2 tb_in2 IN abc\n"
                      "Rleak3 OUT 0 1G\n"),
              std::string::npos)
        << tb;
    // Without any pins the instance line still gets one node, ground, so that DUT is not taken for
    // a node name.
    std::vector<k::PortOut> no_ports;
    EXPECT_NE(k::testbench_text({b, "t", no_ports, tunables, uses, stubs, analyses, none, nets, parts}, ds)
                  .find("\nXdut 0 DUT\n"),
              std::string::npos);
}

TEST(KicadImport, ModelCheckAndReplacement) {
    fixtures::TempDir tmp;
    fs::path dir = fs::path(tmp.path_text("d"));
    fs::create_directories(dir);
    const std::string parts = R"([
      {"ref": "U2", "in_scope": true, "status": "unmodeled", "standin": "buffer",
       "pins": [{"number": "1", "name": "+", "net": "IN"}, {"number": "2", "name": "-", "net": "OUT"},
                {"number": "3", "name": "OUT", "type": "output", "net": "OUT"},
                {"number": "4", "name": "V+", "net": "VCC"}, {"number": "5", "name": "V-", "net": "GND"}]},
      {"ref": "J1", "lib_id": "Connector_Generic:Conn_01x02", "in_scope": true, "status": "unmodeled",
       "pins": [{"number": "1", "net": "IN"}, {"number": "2", "net": "GND"}]},
      {"ref": "D3", "lib_id": "Device:LED", "value": "green", "in_scope": true, "status": "unmodeled",
       "pins": [{"number": "1", "name": "K", "net": "GND"}, {"number": "2", "name": "A", "net": "OUT"}]},
      {"ref": "U4", "in_scope": true, "status": "modeled", "pins": [{"number": "1", "net": "OUT"}]},
      {"ref": "Q7", "in_scope": true, "status": "unsupported", "pins": [{"number": "1", "net": "OUT"}]}])";
    spit(dir / "b.json", small_bundle(".title KiCad\n", parts, R"([{"net": "VCC", "role": "supply", "drive": "DC 5"}])"));
    auto on = k::import((dir / "b.json").string(), {}, cfg());
    ASSERT_TRUE(on.has_value()) << on.error().message();
    EXPECT_TRUE(has(on->diagnostics, "standin",
                    "U2: unknown stand-in `buffer` (known: led, ldo, opamp, ferrite, remove, stub); choosing one automatically"));
    EXPECT_TRUE(has(on->diagnostics, "bundle", "U4 is marked Modeled but KiCad's netlist has no model line for it"));
    EXPECT_TRUE(has(on->diagnostics, "stubbed-part",
                    "Q7: left open (unsupported model (XSPICE/IBIS), and no generic stand-in fits this part)"));
    std::vector<std::string> used;
    for (const auto& u : on->standins) used.push_back(u.ref + ":" + u.standin);
    EXPECT_EQ(used, (std::vector<std::string>{"U2:opamp", "J1:remove", "D3:led"}));
    std::string dut = slurp(dir / "dut.sub");
    // Nodes are ordered by pin name, not by pin number: D3 lists its cathode first but is written
    // anode first, and U2 gets +, -, V+, V-, OUT. GND is written as node 0, and J1 leaves no line
    // at all.
    EXPECT_NE(dut.find("\nXU2 IN OUT VCC 0 OUT OSTREL_OPAMP\nD3 OUT 0 OSTREL_LED_210\n.ends DUT\n"), std::string::npos) << dut;

    k::ImportOptions off;
    off.standins = false;
    // The first import left a testbench in this folder, which would otherwise be kept.
    off.refresh_testbench = true;
    auto r = k::import((dir / "b.json").string(), off, cfg());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(has(r->diagnostics, "stubbed-part", "D3: left open (no SPICE model; stand-ins disabled)"));
    ASSERT_EQ(r->standins.size(), 1u);  // a connector is still removed
    EXPECT_EQ(r->standins[0].ref, "J1");
    EXPECT_TRUE(r->standins[0].elements.empty());
}
