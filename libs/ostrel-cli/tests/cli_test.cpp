#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli.hpp"

namespace fs = std::filesystem;
using namespace ostrel_cli;

namespace {

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("ostrel-cli-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path write(const std::string& rel, const std::string& text) {
        std::ofstream(root_ / rel, std::ios::binary) << text;
        return root_ / rel;
    }
    Result run(const std::vector<std::string>& args) { return run_in(fs::path(), args); }
    // The program started in folder dir (the test's own folder when empty).
    Result run_in(const fs::path& dir, const std::vector<std::string>& args) {
        std::string cmd = dir.empty() ? std::string() : "cd " + quote(dir.string()) + " && ";
        cmd += quote(OSTREL_BIN);
        for (const auto& a : args) cmd += " " + quote(a);
        cmd += " >" + quote((root_ / "stdout").string()) + " 2>" + quote((root_ / "stderr").string());
        Result r;
        int status = std::system(cmd.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(root_ / "stdout");
        r.err = slurp(root_ / "stderr");
        return r;
    }
    std::variant<Cli, int> parse_args(std::vector<const char*> args) {
        args.insert(args.begin(), "ostrel");
        return parse(static_cast<int>(args.size()), args.data());
    }
    fs::path root_;
};

}  // namespace

TEST(CliReaders, DialectAndNumbers) {
    using ostrel_netlist::kicad::Dialect;
    EXPECT_EQ(std::get<Dialect>(dialect_arg(" KiCad ")), Dialect::Kicad);
    EXPECT_EQ(std::get<Dialect>(dialect_arg("NGSPICE")), Dialect::Kicad);
    EXPECT_EQ(std::get<Dialect>(dialect_arg("")), Dialect::Auto);
    EXPECT_EQ(std::get<std::string>(dialect_arg("ltspice2")), "unknown dialect \"ltspice2\" (auto, ltspice, kicad)");
    EXPECT_EQ(std::get<double>(spice_num("1k")), 1000);
    EXPECT_EQ(std::get<double>(spice_num("1u")), 1e-6);
    EXPECT_EQ(std::get<std::string>(spice_num("")), "invalid number \"\": empty number");
    EXPECT_NE(std::get<std::string>(spice_num("abc")).find("not a number"), std::string::npos);
}

TEST_F(CliTest, GrammarRecords) {
    auto q = parse_args({"query", "r.raw", "V(out)", "V(in)", "--step", "1", "--step", "3"});
    ASSERT_TRUE(std::holds_alternative<Cli>(q));
    const auto& qa = std::get<QueryArgs>(std::get<Cli>(q).command);
    EXPECT_EQ(qa.signals, (std::vector<std::string>{"V(out)", "V(in)"}));
    EXPECT_EQ(qa.step, (std::vector<std::size_t>{1, 3}));

    auto p = parse_args({"plot", "r.raw", "--output", "p.png"});
    ASSERT_TRUE(std::holds_alternative<Cli>(p));
    EXPECT_EQ(std::get<PlotArgs>(std::get<Cli>(p).command).width, 800u);
    EXPECT_EQ(std::get<PlotArgs>(std::get<Cli>(p).command).height, 480u);

    auto m = parse_args({"meas", "r.raw", "-e", "tran a MAX V(1)", "-e", "tran b MIN V(1)"});
    ASSERT_TRUE(std::holds_alternative<Cli>(m));
    EXPECT_EQ(std::get<MeasArgs>(std::get<Cli>(m).command).exprs.size(), 2u);

    auto c = parse_args({"convert", "a.raw", "b.csv", "-s", "V(out),V(in)"});
    ASSERT_TRUE(std::holds_alternative<Cli>(c));
    EXPECT_EQ(std::get<ConvertArgs>(std::get<Cli>(c).command).signals, (std::vector<std::string>{"V(out),V(in)"}));
    // Several signals after one -s, up to the next option.
    auto several = parse_args({"convert", "a.raw", "b.csv", "-s", "V(out)", "I(R1)", "--ascii"});
    ASSERT_TRUE(std::holds_alternative<Cli>(several));
    EXPECT_EQ(std::get<ConvertArgs>(std::get<Cli>(several).command).signals,
              (std::vector<std::string>{"V(out)", "I(R1)"}));
    EXPECT_TRUE(std::get<ConvertArgs>(std::get<Cli>(several).command).ascii);

    auto before = parse_args({"--json", "check", "a.cir"});
    auto after = parse_args({"check", "a.cir", "--json"});
    ASSERT_TRUE(std::holds_alternative<Cli>(before) && std::holds_alternative<Cli>(after));
    EXPECT_TRUE(std::get<Cli>(before).json && std::get<Cli>(after).json);

    auto run = parse_args({"run", "a.cir", "--timeout", "1k", "--default", ".op", "--default", ".save V(1)"});
    ASSERT_TRUE(std::holds_alternative<Cli>(run));
    EXPECT_EQ(*std::get<RunArgs>(std::get<Cli>(run).command).timeout, 1000);
    EXPECT_EQ(std::get<RunArgs>(std::get<Cli>(run).command).defaults.size(), 2u);
}

TEST_F(CliTest, ParserExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{}, 2},
        {{"bogus"}, 2},
        {{"run", "a.cir", "--version"}, 2},
        {{"--json", "--json", "check", "a.cir"}, 2},
        {{"run", "a.cir", "--timeout", ""}, 2},
        {{"check", "a.cir", "--dialect", "ltspice2"}, 2},
        {{"plot", "r.raw"}, 2},
        {{"plot", "r.raw", "--output", "p.png", "--width", "-1"}, 2},
        {{"plot", "r.raw", "--output", "p.png", "--width", "4294967296"}, 2},
        {{"mcp", "--headless", "--attach", "/tmp/s"}, 2},
        {{"mcp", "--token", "t"}, 2},
        {{"lib"}, 2},
        {{"kicad", "--json"}, 2},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.code, c.code) << joined << "\n" << r.err;
        if (c.code == 2) {
            EXPECT_EQ(r.err.find("ostrel: "), std::string::npos) << joined;
        }
    }
    EXPECT_EQ(run({"--version"}).out, "ostrel 0.1.0\n");
}

TEST_F(CliTest, FailuresAsTextOrJson) {
    auto missing = (root_ / "missing.cir").string();
    auto text = run({"run", missing});
    EXPECT_EQ(text.code, 4);
    EXPECT_EQ(text.err, "ostrel: " + missing + ": no such file\n");
    EXPECT_EQ(text.out, "");
    auto json = run({"--json", "run", missing});
    EXPECT_EQ(json.code, 4);
    EXPECT_EQ(json.out, "{\n  \"error\": \"" + missing + ": no such file\",\n  \"exit_code\": 4\n}\n");
    EXPECT_EQ(json.err, "");
    auto raw = write("r.raw", "x");
    EXPECT_EQ(run({"run", raw.string()}).code, 2);
    EXPECT_EQ(run({"run", root_.string()}).code, 4);
}

TEST_F(CliTest, CheckAndNetlist) {
    auto ok = write("ok.cir", "* t\nV1 1 0 1\nR1 1 0 1k\n.op\n.end\n");
    auto r = run({"check", ok.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, ok.string() + ": 0 errors, 0 warnings\n");
    auto bad = write("bad.cir", "* t\nR1 1 0 {nosuch}\n.op\n.end\n");
    auto b = run({"--json", "check", bad.string()});
    EXPECT_EQ(b.code, 1);
    EXPECT_NE(b.out.find("\"ok\": false"), std::string::npos) << b.out;
    auto n = run({"netlist", ok.string()});
    EXPECT_EQ(n.out, "* t\nV1 1 0 1\nR1 1 0 1k\n.op\n.end\n");
    auto out = root_ / "copy.net";
    auto w = run({"netlist", ok.string(), "--output", out.string()});
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(slurp(out), "* t\nV1 1 0 1\nR1 1 0 1k\n.op\n.end\n");
}

namespace {

// What a command answers, leaving out how the file was named: the exit
// code, the number of errors reported, the measurements (run), the
// netlist after its title line (netlist) and the counts (check).
std::string answer(const std::string& cmd, const Result& r) {
    std::string a = "exit " + std::to_string(r.code);
    std::size_t errors = 0;
    for (std::size_t at = r.err.find(": error: "); at != std::string::npos; at = r.err.find(": error: ", at + 1))
        ++errors;
    a += ", " + std::to_string(errors) + " errors";
    if (cmd == "check") {
        a += ", " + r.out.substr(r.out.rfind(": ") + 2);
    } else if (cmd == "netlist") {
        a += "\n" + r.out.substr(r.out.find('\n') + 1);
    } else {
        std::istringstream lines(r.out);
        for (std::string l; std::getline(lines, l);)
            if (l.find(": ") != std::string::npos && l.find(" ms ") == std::string::npos &&
                l.rfind("wrote ", 0) != 0)
                a += "\n" + l;
    }
    return a;
}

}  // namespace

// Our own small LTspice projects give the same answers through check,
// netlist and run from inside their folder (bare file name), from outside
// by a relative path and by an absolute one.
TEST_F(CliTest, ExampleProjectsAnswerAlikeFromAnyFolder) {
    struct Case {
        std::string dir, file;
        int check, run;
    };
    const std::vector<Case> cases = {
        {"hierarchy", "top.asc", 0, 0},
        {"missing_opamp", "amp.asc", 1, 1},
        {"ako", "ako.asc", 0, 0},
        {"function", "func.asc", 0, 0},
    };
    const fs::path projects = fs::path(OSTREL_EXAMPLES) / "projects";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        const fs::path dir = root_ / c.dir;
        fs::copy(projects / c.dir, dir, fs::copy_options::recursive);
        for (const std::string cmd : {"check", "netlist", "run"}) {
            SCOPED_TRACE(cmd);
            const auto inside = run_in(dir, {"--no-ltspice-lib", cmd, c.file});
            const auto relative = run_in(root_, {"--no-ltspice-lib", cmd, c.dir + "/" + c.file});
            const auto absolute = run_in(fs::path("/"), {"--no-ltspice-lib", cmd, (dir / c.file).string()});
            EXPECT_EQ(answer(cmd, inside), answer(cmd, relative)) << inside.err << relative.err;
            EXPECT_EQ(answer(cmd, inside), answer(cmd, absolute)) << inside.err << absolute.err;
            const int expected = cmd == "check" ? c.check : cmd == "run" ? c.run : 0;
            EXPECT_EQ(inside.code, expected) << inside.out << inside.err;
        }
    }
    // The hierarchy's blocks and its signal source with only Value2 are all there.
    const auto net = run_in(root_ / "hierarchy", {"--no-ltspice-lib", "netlist", "top.asc"});
    for (const char* line : {"V1 in 0 0 AC 1\n", "X§X1 in mid halver\n", "X§X2 mid out buffer\n",
                             ".subckt halver in out\n", ".subckt buffer in out\n"})
        EXPECT_NE(net.out.find(line), std::string::npos) << line << net.out;
    const auto gain = run_in(root_ / "hierarchy", {"--no-ltspice-lib", "run", "top.asc"});
    EXPECT_NE(gain.out.find("gain: MAX(mag(V(out)))=(0dB,0°)"), std::string::npos) << gain.out;
    // The missing op-amp fails the design, naming both instances once.
    const auto amp = run_in(root_ / "missing_opamp", {"--no-ltspice-lib", "check", "amp.asc"});
    EXPECT_NE(amp.err.find("amp.asc(12): error: Could not open symbol: MyOpAmp; left out U1 (symbol "
                           "MyOpAmp) line 12, U2 (symbol MyOpAmp) line 14"),
              std::string::npos)
        << amp.err;
    const auto failed = run_in(root_ / "missing_opamp", {"--json", "--no-ltspice-lib", "run", "amp.asc"});
    EXPECT_NE(failed.out.find("\"status\": \"invalid\""), std::string::npos) << failed.out;
}

TEST_F(CliTest, CheckRefusesWhatRunRefuses) {
    auto p = write("m8.cir", "* t\nV1 d 0 1\nM1 d d 0 0 nm\n.model nm nmos(level=8)\n.op\n.end\n");
    const std::string said = "error: unsupported: m1: BSIM3 MOSFETs are not simulated yet (.model nm, " +
                             p.string() + " line 4)";
    auto c = run({"check", p.string()});
    EXPECT_EQ(c.code, 3) << c.out << c.err;
    EXPECT_NE(c.err.find(said), std::string::npos) << c.err;
    auto r = run({"run", p.string(), "--no-store"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unsupported: unsupported"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unsupported: unsupported"), std::string::npos) << r.err;
}

TEST_F(CliTest, RunDivider) {
    auto p = write("div.cir", "* divider\nV1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n.end\n");
    auto r = run({"run", p.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("div.cir: Operating Point, 1 step, 1 points, ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("wrote " + (root_ / "div.raw").string()), std::string::npos) << r.out;
    auto j = run({"--json", "run", p.string(), "--no-store"});
    EXPECT_EQ(j.code, 0);
    EXPECT_NE(j.out.find("\"ok\": true"), std::string::npos);
    EXPECT_NE(j.out.find("\"status\": \"ok\""), std::string::npos);
}

TEST_F(CliTest, FmtCheckAndWrite) {
    auto f = write("s.asc", "Version 4\r\nSHEET 1 880 680\r\nWIRE 1 2 3 4\r\n");
    auto check = run({"fmt", "--check", f.string()});
    auto canonical_now = check.out.find("already canonical") != std::string::npos;
    if (!canonical_now) {
        EXPECT_EQ(check.code, 1);
        auto jw = run({"--json", "fmt", "--check", "--write", f.string()});
        EXPECT_EQ(jw.code, 0);
        EXPECT_NE(jw.out.find("\"written\": true"), std::string::npos);
    }
    auto again = run({"fmt", "--check", f.string()});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out, f.string() + ": already canonical\n");
    auto other = write("design.asc.bak", "x");
    EXPECT_EQ(run({"fmt", other.string()}).code, 3);
}

TEST_F(CliTest, BrokenInputsNeverCrash) {
    const std::string junk("\x00\xff\xfe garbage\x01\x02", 15);
    const auto raw_trunc = write("trunc.raw", "Title: x\nDate: y\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: 2\nNo. Points: 5\nVariables:\n\t0\ttime\ttime\n\t1\tV(a)\tvoltage\nBinary:\n\x01\x02");
    const auto empty_raw = write("empty.raw", "");
    const auto junk_asc = write("junk.asc", junk);
    const auto empty_cir = write("empty.cir", "");
    const auto missing = (root_ / "nope.raw").string();
    for (const auto& results : {raw_trunc.string(), empty_raw.string()}) {
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"query", results}, {"meas", results, "-e", "tran x max V(a)"}, {"convert", results, (root_ / "o.csv").string()},
                 {"plot", results, "V(a)", "--output", (root_ / "o.png").string()}}) {
            auto r = run(args);
            // A truncated file is read as far as it is whole (as while a run
            // still writes it); an empty one is refused as unreadable.
            if (results == empty_raw.string()) {
                EXPECT_EQ(r.code, 4) << args[0] << "\n" << r.err;
                EXPECT_NE(r.err.find("ostrel: "), std::string::npos);
            } else {
                EXPECT_TRUE(r.code == 0 || r.code == 1) << args[0] << " exit " << r.code << "\n" << r.err;
            }
        }
    }
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"query", missing}, {"run", missing}, {"check", missing}, {"netlist", missing}, {"fmt", missing}}) {
        EXPECT_EQ(run(args).code, 4) << args[0];
    }
    // Junk designs are diagnosed, never crash: the exit code says what failed.
    EXPECT_EQ(run({"run", junk_asc.string()}).code, 1);
    EXPECT_EQ(run({"check", junk_asc.string()}).code, 0);
    EXPECT_EQ(run({"fmt", junk_asc.string()}).code, 0);
    EXPECT_EQ(run({"run", empty_cir.string()}).code, 1);
}

TEST_F(CliTest, KicadFormatsAndImport) {
    auto f = run({"kicad", "formats"});
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.out,
              "hand-off bundles: ostrel.kicad-handoff/1\n"
              "link files:       ostrel.kicad-link/1\n"
              "import results:   ostrel.kicad-import/1\n"
              "stand-ins:        led, ldo, opamp, ferrite, remove, stub\n"
              "version:          0.1.0\n");
    const fs::path data = fs::path(OSTREL_SESSION_KICAD_DATA) / "example";
    write("handoff.json", slurp(data / "handoff.json"));
    write("kicad.cir", slurp(data / "kicad.cir"));
    auto r = run({"kicad", "import", (root_ / "handoff.json").string(), "--out", (root_ / "out").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind((root_ / "out" / "dut.sub").string() + ": 2 ports, 1 tunable value, 1 stand-in, 0 left open\n"
                          "  port VIN          supply DC 12\n"
                          "  port OUT          output R=1k\n"
                          "  stand-in U1 -> ldo: ",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("testbench.cir: written\n"), std::string::npos) << r.out;
    // The generated testbench runs as it stands.
    auto sim = run({"run", (root_ / "out" / "testbench.cir").string(), "--no-store"});
    EXPECT_EQ(sim.code, 0) << sim.out << sim.err;

    write("v2.json", std::string(R"({"format": "ostrel.kicad-handoff/2"})"));
    auto v2 = run({"kicad", "import", (root_ / "v2.json").string()});
    EXPECT_EQ(v2.code, 1);
    EXPECT_NE(v2.err.find("invalid bundle: unsupported bundle version \"2\""), std::string::npos) << v2.err;
    fs::remove(root_ / "kicad.cir");
    auto io = run({"kicad", "import", (root_ / "handoff.json").string()});
    EXPECT_EQ(io.code, 4) << io.err;
}
