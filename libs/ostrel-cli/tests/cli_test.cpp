/*
 * Drives the built `ostrel` program from outside, through a shell or a forked child, and compares
 * its exit code, its two output streams and the files it leaves; two groups call the argument
 * readers and the parser in-process instead. The fixture gives a test a private folder, into which
 * it writes designs and from which it reads the captured streams back. A recurring pattern is to
 * run a design first and then feed the .raw it wrote to query, convert, plot or meas, so the order
 * of calls within a test matters. Exit codes follow one scheme: 1 for a design or request that
 * fails, 2 for bad usage or the wrong kind of file, 3 for something unsupported, 4 for a file that
 * cannot be found, read or written, 5 for a run that was stopped. The later tests also measure a
 * child's peak memory, and stop or kill runs to see what stays on disk.
 */
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_support/version.hpp"
#include "ostrel_testing/wait.hpp"

namespace fs = std::filesystem;
using namespace ostrel_cli;

namespace {

#ifdef OSTREL_TEST_HOOKS
// Tests look at this constant with a plain if, not with the preprocessor, so their bodies are
// compiled in both builds and a build without the hooks reports them as skipped.
constexpr bool kTestHooks = true;
#else
// The program has no stand-in for Ctrl-C at a stage: the tests that need it skip.
constexpr bool kTestHooks = false;
#endif

// The initial -1 lies outside the 0 to 255 a process can exit with, so a run that yielded no exit
// status cannot match an expected code by accident.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads in binary, so CR and NUL bytes come back as they are on disk. A file that cannot be opened
// gives an empty string, the same as an empty file; where the difference matters, a test has to
// ask fs::exists as well.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes one shell word of s, whatever it holds: inside single quotes the shell leaves spaces, $, *
// and backslashes alone. An empty string becomes '' and so still reaches the program as an
// argument.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote is added and the word is opened again: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Designs, results and captured streams of a test all live under root_. The streams go to fixed
// names there, so a later run() overwrites what an earlier one captured; the Result returned holds
// copies and stays valid.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two test processes running at once apart, and the test's name keeps
        // the tests within one process apart.
        root_ = fs::temp_directory_path() /
                ("ostrel-cli-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by a test process that died could carry the
        // same name; its old results would be taken for this test's. Removing a path that does not
        // exist is no error.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    // GoogleTest calls this after a failed ASSERT too, so the folder is gone by the time a failure
    // is read. That is why the assertions stream the program's output into their messages.
    void TearDown() override { fs::remove_all(root_); }
    // Replaces a file of the same name, which the tests use to change a design between two runs.
    // The folder part of rel must exist already: the stream creates files, not folders, and a
    // failed open is not reported here.
    fs::path write(const std::string& rel, const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it, so the bytes are on disk before a program is started on them. Binary mode keeps line
        // ends as the test spelled them.
        std::ofstream(root_ / rel, std::ios::binary) << text;
        return root_ / rel;
    }
    // With no folder given the command has no cd, and the program inherits the working directory
    // of the test process. Nothing sets that to root_, so designs are handed over as full paths.
    Result run(const std::vector<std::string>& args) { return run_in(fs::path(), args); }
    // The program started in folder dir (the test's own folder when empty).
    Result run_in(const fs::path& dir, const std::vector<std::string>& args) {
        // The finished command has the form cd 'dir' && 'program' 'arg' >'root/stdout'
        // 2>'root/stderr'. The && keeps the program from starting in the wrong folder when the cd
        // fails.
        std::string cmd = dir.empty() ? std::string() : "cd " + quote(dir.string()) + " && ";
        cmd += quote(OSTREL_BIN);
        for (const auto& a : args) cmd += " " + quote(a);
        // The redirections are built from root_ and not from dir, so the captures land in one
        // place whichever folder the program is started in, and do not mix with a copied project's
        // files.
        cmd += " >" + quote((root_ / "stdout").string()) + " 2>" + quote((root_ / "stderr").string());
        Result r;
        int status = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code: a program that exits with 2 gives
        // 512 on Linux, and WEXITSTATUS takes the 2 out of it. The macro means something only when
        // WIFEXITED holds.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(root_ / "stdout");
        r.err = slurp(root_ / "stderr");
        return r;
    }
    // `ostrel run design` started beside the test, its output in stdout.
    pid_t start_run(const fs::path& design) {
        // Returns at once with the child's process id, or a negative number when fork fails, which
        // callers check first. The program is executed without a shell between, so a signal sent
        // to this id reaches the program itself. The caller has to collect the child with waitpid.
        const pid_t child = ::fork();
        if (child == 0) {
            // Both streams share one file, so a failing test can print a single capture with the
            // errors in it. O_TRUNC drops the output of the run before, which matters where a test
            // starts several in a loop.
            int out = ::open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(OSTREL_BIN, OSTREL_BIN, "run", design.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return child;
    }
    // Runs the parser inside the test process, so the recorded arguments can be looked at and not
    // just the exit code. The result holds either the parsed Cli or an int; tests assert which one
    // before they call std::get.
    std::variant<Cli, int> parse_args(std::vector<const char*> args) {
        // A parser given argc and argv expects the program's name in front, so it is added here;
        // args is taken by value and the caller's list stays as it was.
        args.insert(args.begin(), "ostrel");
        return parse(static_cast<int>(args.size()), args.data());
    }
    // Set by SetUp. The names stdout and stderr directly under it are taken by the captures, so a
    // test's own files need other names.
    fs::path root_;
};

}  // namespace

// Both readers return a variant of the value or an error message. std::get throws when the other
// alternative is held, so a reader that accepts what it should refuse fails here without a
// separate check.
TEST(CliReaders, DialectAndNumbers) {
    using ostrel_netlist::kicad::Dialect;
    // Surrounding blanks and letter case do not count, and kicad and ngspice name the same
    // dialect.
    EXPECT_EQ(std::get<Dialect>(dialect_arg(" KiCad ")), Dialect::Kicad);
    EXPECT_EQ(std::get<Dialect>(dialect_arg("NGSPICE")), Dialect::Kicad);
    EXPECT_EQ(std::get<Dialect>(dialect_arg("")), Dialect::Auto);
    // The whole word has to match: a known name with a digit after it is refused, not read as its
    // prefix. The message lists the accepted names, so a new dialect name changes this text too.
    EXPECT_EQ(std::get<std::string>(dialect_arg("ltspice2")), "unknown dialect \"ltspice2\" (auto, ltspice (or spice), ngspice (or kicad, kicad-ngspice))");
    // The doubles are compared exactly. For 1u the reader has to arrive at the same double as the
    // literal 1e-6, so a scaling that is off in the last bit would fail.
    EXPECT_EQ(std::get<double>(spice_num("1k")), 1000);
    EXPECT_EQ(std::get<double>(spice_num("1u")), 1e-6);
    EXPECT_EQ(std::get<std::string>(spice_num("")), "invalid number \"\": empty number");
    EXPECT_NE(std::get<std::string>(spice_num("abc")).find("not a number"), std::string::npos);
}

// Looks at what the parser records, not at what the commands do with it. The ASSERT before each
// group matters because a refused command line leaves an int in the variant, and std::get<Cli>
// would then throw.
TEST_F(CliTest, GrammarRecords) {
    // The first positional is the file and the rest are signals, kept in the order typed. A
    // repeated --step adds to the list instead of replacing the value before it.
    auto q = parse_args({"query", "r.raw", "V(out)", "V(in)", "--step", "1", "--step", "3"});
    ASSERT_TRUE(std::holds_alternative<Cli>(q));
    const auto& qa = std::get<QueryArgs>(std::get<Cli>(q).command);
    EXPECT_EQ(qa.signals, (std::vector<std::string>{"V(out)", "V(in)"}));
    EXPECT_EQ(qa.step, (std::vector<std::size_t>{1, 3}));

    auto p = parse_args({"plot", "r.raw", "--output", "p.png"});
    ASSERT_TRUE(std::holds_alternative<Cli>(p));
    // Neither size was given on the command line, so these are the defaults: a plot is 800 by 480
    // unless told otherwise.
    EXPECT_EQ(std::get<PlotArgs>(std::get<Cli>(p).command).width, 800u);
    EXPECT_EQ(std::get<PlotArgs>(std::get<Cli>(p).command).height, 480u);

    auto m = parse_args({"meas", "r.raw", "-e", "tran a MAX V(1)", "-e", "tran b MIN V(1)"});
    ASSERT_TRUE(std::holds_alternative<Cli>(m));
    EXPECT_EQ(std::get<MeasArgs>(std::get<Cli>(m).command).exprs.size(), 2u);

    // The parser does not split at commas: the text after -s stays one entry here, even though it
    // names two signals.
    auto c = parse_args({"convert", "a.raw", "b.csv", "-s", "V(out),V(in)"});
    ASSERT_TRUE(std::holds_alternative<Cli>(c));
    EXPECT_EQ(std::get<ConvertArgs>(std::get<Cli>(c).command).signals, (std::vector<std::string>{"V(out),V(in)"}));
    // Several signals after one -s, up to the next option.
    auto several = parse_args({"convert", "a.raw", "b.csv", "-s", "V(out)", "I(R1)", "--ascii"});
    ASSERT_TRUE(std::holds_alternative<Cli>(several));
    EXPECT_EQ(std::get<ConvertArgs>(std::get<Cli>(several).command).signals,
              (std::vector<std::string>{"V(out)", "I(R1)"}));
    EXPECT_TRUE(std::get<ConvertArgs>(std::get<Cli>(several).command).ascii);

    // --json belongs to the program and not to a command, so it is accepted on either side of the
    // command's name with the same effect.
    auto before = parse_args({"--json", "check", "a.cir"});
    auto after = parse_args({"check", "a.cir", "--json"});
    ASSERT_TRUE(std::holds_alternative<Cli>(before) && std::holds_alternative<Cli>(after));
    EXPECT_TRUE(std::get<Cli>(before).json && std::get<Cli>(after).json);

    // The limit goes through the SPICE number reader, so 1k means 1000. The values of --default
    // begin with a dot and repeat, and both have to be kept.
    auto run = parse_args({"run", "a.cir", "--timeout", "1k", "--default", ".op", "--default", ".save V(1)"});
    ASSERT_TRUE(std::holds_alternative<Cli>(run));
    EXPECT_EQ(*std::get<RunArgs>(std::get<Cli>(run).command).timeout, 1000);
    EXPECT_EQ(std::get<RunArgs>(std::get<Cli>(run).command).defaults.size(), 2u);
}

// Goes through the real program, since the exit code is what a script sees. Asking for help or the
// version gives 0; the other command lines here are usage errors and give 2, before a file is
// looked at: a.cir and r.raw do not exist in this test.
TEST_F(CliTest, ParserExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // The pairs sit at the edges of what is accepted. 4294967296 is 2^32, one more than a 32-bit
    // unsigned width can hold, and must be refused rather than wrap round to 0. A timeout has to
    // be a finite number above zero with no unit letter after it, so 5s, 0x10 and inf fail where
    // 1k passes.
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{}, 2},
        {{"bogus"}, 2},
        {{"run", "a.cir", "--version"}, 2},
        {{"--json", "--json", "check", "a.cir"}, 2},
        {{"run", "a.cir", "--timeout", ""}, 2},
        {{"run", "a.cir", "--timeout", "0"}, 2},
        {{"run", "a.cir", "--timeout", "-1"}, 2},
        {{"run", "a.cir", "--timeout", "5s"}, 2},
        {{"run", "a.cir", "--timeout", "0x10"}, 2},
        {{"run", "a.cir", "--timeout", "inf"}, 2},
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
        // A usage error is worded by the parser and does not carry the "ostrel: " prefix that the
        // program puts before failures of its commands, such as a missing file.
        if (c.code == 2) {
            EXPECT_EQ(r.err.find("ostrel: "), std::string::npos) << joined;
        }
    }
    EXPECT_EQ(run({"--version"}).out, std::string("ostrel ") + ostrel::VERSION + "\n");
}

// A failure goes to one stream only: as text to stderr with stdout empty, or with --json to stdout
// with stderr empty. A caller that pipes stdout into a JSON parser depends on this, so both halves
// are compared in full.
TEST_F(CliTest, FailuresAsTextOrJson) {
    auto missing = (root_ / "missing.cir").string();
    auto text = run({"run", missing});
    EXPECT_EQ(text.code, 4);
    EXPECT_EQ(text.err, "ostrel: " + missing + ": no such file\n");
    EXPECT_EQ(text.out, "");
    // The JSON message is the text form without its "ostrel: " prefix, and the exit code is
    // repeated inside the object. The expected string puts the path in unescaped, so it relies on
    // a temporary folder without quotes or backslashes in its name.
    auto json = run({"--json", "run", missing});
    EXPECT_EQ(json.code, 4);
    EXPECT_EQ(json.out, "{\n  \"error\": \"" + missing + ": no such file\",\n  \"exit_code\": 4\n}\n");
    EXPECT_EQ(json.err, "");
    // Two wrong inputs that differ in code: a results file handed to run is the wrong kind of file
    // (2), while a folder cannot be read as a file at all (4).
    auto raw = write("r.raw", "x");
    EXPECT_EQ(run({"run", raw.string()}).code, 2);
    EXPECT_EQ(run({"run", root_.string()}).code, 4);
}

TEST_F(CliTest, CheckAndNetlist) {
    auto ok = write("ok.cir", "* t\nV1 1 0 1\nR1 1 0 1k\n.op\n.end\n");
    auto r = run({"check", ok.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, ok.string() + ": 0 errors, 0 warnings\n");
    // nosuch is not defined by a .param, so the resistor has no value. That is an error in the
    // design, which gives 1, and not a usage or file error.
    auto bad = write("bad.cir", "* t\nR1 1 0 {nosuch}\n.op\n.end\n");
    auto b = run({"--json", "check", bad.string()});
    EXPECT_EQ(b.code, 1);
    EXPECT_NE(b.out.find("\"ok\": false"), std::string::npos) << b.out;
    auto n = run({"netlist", ok.string()});
    EXPECT_EQ(n.out, "* t\nV1 1 0 1\nR1 1 0 1k\n.op\n.end\n");
    // With --output the netlist goes to the file and stdout stays empty; the file's text has to
    // equal what the command prints without the option.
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
    // Starting again one character further on makes the search move past the match just counted;
    // starting at the match itself would find it for ever.
    for (std::size_t at = r.err.find(": error: "); at != std::string::npos; at = r.err.find(": error: ", at + 1))
        ++errors;
    a += ", " + std::to_string(errors) + " errors";
    if (cmd == "check") {
        // The line reads like "/tmp/x/top.asc: 0 errors, 0 warnings". Taking what follows the last
        // ": " leaves the counts and drops the path, which also may hold a colon. It relies on
        // check having printed that line.
        a += ", " + r.out.substr(r.out.rfind(": ") + 2);
    } else if (cmd == "netlist") {
        // A netlist's first line is its title, which can depend on how the file was named. Were
        // there no newline, npos + 1 would be 0 and the whole output would be kept.
        a += "\n" + r.out.substr(r.out.find('\n') + 1);
    } else {
        // Of the output of run, the lines with ": " in them stay, such as "gain: MAX(...)=...".
        // Lines with " ms " hold a time, which differs from one run to the next, and "wrote" lines
        // hold paths, which differ with the folder; either would make equal answers look
        // different.
        std::istringstream lines(r.out);
        for (std::string l; std::getline(lines, l);)
            if (l.find(": ") != std::string::npos && l.find(" ms ") == std::string::npos &&
                l.rfind("wrote ", 0) != 0)
                a += "\n" + l;
    }
    return a;
}

}  // namespace

// The examples the desktop program offers run cleanly with the program's own
// library, and their measurements say what their descriptions promise.
TEST_F(CliTest, GalleryExamplesRunAndMeasureWhatTheySay) {
    struct Case {
        std::string file;
        std::vector<std::string> says;
    };
    // The expected texts stop in the middle of a number, which makes them ranges: "V(out)=3.29"
    // accepts 3.290 up to just under 3.300. A change in step control may move the last digits
    // without failing the test. The 0.7071 of the low-pass is 1/√2, the level at its corner
    // frequency.
    const std::vector<Case> cases = {
        {"sync_buck_showcase.asc", {"vss: V(out)=3.29", "eff: pout/pin=0.9"}},
        {"rc_lowpass_ac.asc", {"corner: mag(V(out))=0.7071 AT 159"}},
        {"lc_resonance.asc", {"peak: MAX(mag(V(vc)))=(29."}},
        {"halfwave_rectifier.asc", {"vavg: AVG(V(out))=8."}},
        {"double_pulse_test.asc", {"ioff: I(L1)=19.", "eoff: INTEG(", "eon: INTEG("}},
        {"fullbridge_rectifier.asc", {"vavg: AVG(V(out))=14."}},
        {"divider_op.asc", {"Operating Point"}},
        {"rc_step_sweep.asc", {"3 steps"}},
        {"counter_dac_rc.asc", {"tclk=9.99", "twrap: V(q3)=0.5 AT 1.5"}},
        {"ce_amplifier.asc", {"gain: -vout/vin=-4."}},
    };
    const fs::path gallery = fs::path(OSTREL_EXAMPLES) / "gallery";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A run writes its results beside the design, so the example is copied first; run where it
        // is, it would leave .raw and .log files in the examples folder.
        fs::copy_file(gallery / c.file, root_ / c.file);
        const auto r = run_in(root_, {"--no-ltspice-lib", "run", c.file});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // The exit code alone does not show this, since a run with warnings still ends with 0.
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
        for (const auto& text : c.says) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
}

// Our own small LTspice projects give the same answers through check,
// netlist and run from inside their folder (bare file name), from outside
// by a relative path and by an absolute one.
TEST_F(CliTest, ExampleProjectsAnswerAlikeFromAnyFolder) {
    // check and run are the exit codes expected of those two commands. netlist has no field,
    // because it is expected to succeed for every project here.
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
        // The whole folder is copied, not just the top schematic, because a project's sheet refers
        // to other files beside it.
        fs::copy(projects / c.dir, dir, fs::copy_options::recursive);
        for (const std::string cmd : {"check", "netlist", "run"}) {
            SCOPED_TRACE(cmd);
            // The same file is named three ways: bare from its own folder, as hierarchy/top.asc
            // from the folder above, and by its full path from /. A lookup that used the working
            // directory instead of the schematic's folder would find the blocks in the first case
            // alone.
            const auto inside = run_in(dir, {"--no-ltspice-lib", cmd, c.file});
            const auto relative = run_in(root_, {"--no-ltspice-lib", cmd, c.dir + "/" + c.file});
            const auto absolute = run_in(fs::path("/"), {"--no-ltspice-lib", cmd, (dir / c.file).string()});
            // Comparing the first answer with each of the others is enough to show that the three
            // agree. What is left out of the comparison is what answer() strips: paths and times.
            EXPECT_EQ(answer(cmd, inside), answer(cmd, relative)) << inside.err << relative.err;
            EXPECT_EQ(answer(cmd, inside), answer(cmd, absolute)) << inside.err << absolute.err;
            // A missing symbol fails check and run but not netlist, which still writes the rest of
            // the circuit. For missing_opamp the three commands therefore give 1, 0 and 1.
            const int expected = cmd == "check" ? c.check : cmd == "run" ? c.run : 0;
            EXPECT_EQ(inside.code, expected) << inside.out << inside.err;
        }
    }
    // The hierarchy's blocks and its signal source with only Value2 are all there.
    const auto net = run_in(root_ / "hierarchy", {"--no-ltspice-lib", "netlist", "top.asc"});
    // The newline at the end of each text pins the end of the line, so "V1 in 0 0 AC 1" with
    // something more after it would not match.
    for (const char* line : {"V1 in 0 0 AC 1\n", "X§X1 in mid halver\n", "X§X2 mid out buffer\n",
                             ".subckt halver in out\n", ".subckt buffer in out\n"})
        EXPECT_NE(net.out.find(line), std::string::npos) << line << net.out;
    // The source has an AC amplitude of 1, so 0dB means that the blocks together pass the signal
    // on at its full size.
    const auto gain = run_in(root_ / "hierarchy", {"--no-ltspice-lib", "run", "top.asc"});
    EXPECT_NE(gain.out.find("gain: MAX(mag(V(out)))=(0dB,0°)"), std::string::npos) << gain.out;
    // The missing op-amp fails the design, naming both instances once.
    const auto amp = run_in(root_ / "missing_opamp", {"--no-ltspice-lib", "check", "amp.asc"});
    // Four backslashes in this literal are two on the console, the form in which a schematic file
    // writes the separator in a symbol's name. The two instances share one message, placed at the
    // first one's line, 12.
    EXPECT_NE(amp.err.find("amp.asc(12): error: Could not open symbol: MyOpAmp (the closest we have is "
                           "OpAmps\\\\opamp); left out U1 (symbol MyOpAmp) line 12, U2 (symbol MyOpAmp) line 14"),
              std::string::npos)
        << amp.err;
    const auto failed = run_in(root_ / "missing_opamp", {"--json", "--no-ltspice-lib", "run", "amp.asc"});
    EXPECT_NE(failed.out.find("\"status\": \"invalid\""), std::string::npos) << failed.out;
}

// Real schematics no one here wrote, run where the corpus is: a PARAM= form
// of a measurement, and the sampler and the modulator with an amplitude
// input they place.
TEST_F(CliTest, RealSchematicsWithTheirFormsAndSymbolsRun) {
    const fs::path corpus = OSTREL_CORPUS_DIR;
    // The overload with an error code answers false for a folder that is absent or cannot be
    // looked at, so the test is skipped there instead of ending with an exception.
    std::error_code ec;
    if (!fs::is_directory(corpus, ec)) GTEST_SKIP() << "corpus not present";
    // One of the schematics is checked and not run, so the text looked for differs in kind: a
    // measurement's name, the analysis done, or the count of errors.
    const struct {
        const char* folder;
        const char* file;
        const char* command;
        const char* says;
    } cases[] = {
        {"aspiringpianist-opamp", "test.asc", "run", "Measurement: av_db_1k"},
        {"jvedder-discrete-time", "Digital Integrator Test.asc", "run", "Transient Analysis"},
        {"schillere-sims/InductionMotor", "Simplified 2-Phase Induction Motor (with saturation).asc", "check",
         "0 errors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Keeps the last part of the folder's name, so schillere-sims/InductionMotor becomes
        // InductionMotor directly under root_ and no folder between has to be made first.
        const fs::path dir = root_ / fs::path(c.folder).filename();
        fs::copy(corpus / c.folder, dir, fs::copy_options::recursive);
        const auto r = run_in(dir, {"--no-ltspice-lib", c.command, c.file});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // Both streams are searched together, so the case need not say on which one the text
        // appears.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, CheckRefusesWhatRunRefuses) {
    auto p = write("o1.cir", "* t\nV1 a 0 1\nO1 a 0 b 0 lmod\n.model lmod ltra(r=10 len=1)\n.op\n.end\n");
    const std::string said =
        "error: unsupported: O1: lossy line type (R=10, L=0, G=0, C=0) not supported (.model lmod, " + p.string() +
        " line 4)";
    auto c = run({"check", p.string()});
    EXPECT_EQ(c.code, 3) << c.out << c.err;
    EXPECT_NE(c.err.find(said), std::string::npos) << c.err;
    auto r = run({"run", p.string(), "--no-store"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    // The refusal passes through more than one layer on its way out, and these two searches see to
    // it that the word is not put in front twice, in either spelling.
    EXPECT_EQ(r.err.find("unsupported: unsupported"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unsupported: unsupported"), std::string::npos) << r.err;
}

TEST_F(CliTest, RunDivider) {
    auto p = write("div.cir", "* divider\nV1 1 0 10\nR1 1 2 1k\nR2 2 0 1k\n.op\n.end\n");
    auto r = run({"run", p.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    // rfind with start position 0 can match at position 0 alone, so it is a test for "begins with"
    // that does not scan the rest of the text. Other tests in this file use it the same way. The
    // line goes on after the comma, so just its beginning is compared.
    EXPECT_EQ(r.out.rfind("div.cir: Operating Point, 1 step, 1 points, ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("wrote " + (root_ / "div.raw").string()), std::string::npos) << r.out;
    auto j = run({"--json", "run", p.string(), "--no-store"});
    EXPECT_EQ(j.code, 0);
    EXPECT_NE(j.out.find("\"ok\": true"), std::string::npos);
    EXPECT_NE(j.out.find("\"status\": \"ok\""), std::string::npos);
}

// A large file converts in little more memory than its samples: the chosen
// signals alone are read, and the text is written as it is made (it is
// larger than the samples). The whole, or the text whole, would not fit in
// the memory the program is given.
TEST_F(CliTest, ConvertOfALargeFileKeepsToItsSamples) {
    namespace ow = ostrel_wave;
    // The 40 signals of 200,000 doubles make the 64 MB; the time column adds another 1.6 MB.
    constexpr std::size_t points = 200000, signals = 40;  // 64 MB of samples
    ow::Dataset ds;
    ds.title = "wide";
    ds.variables.push_back({"time", ow::VarKind::Time});
    ow::Columns::Real cols;
    cols.cols.emplace_back(points);
    // The time starts at 0, which the first data line of the CSV shows as 0e0.
    for (std::size_t k = 0; k < points; ++k) cols.cols[0][k] = double(k) * 1e-6;
    for (std::size_t v = 0; v < signals; ++v) {
        ds.variables.push_back({"V(s" + std::to_string(v) + ")", ow::VarKind::Voltage});
        // Fifteen decimals make each value about 19 characters of text for 8 bytes of sample. That
        // is what makes the text larger than the samples, as the memory limits below need.
        cols.cols.emplace_back(points, double(v) + 0.123456789012345);
    }
    ds.runs.push_back(ow::Run{{}, ow::Columns(std::move(cols)), {}, {}, {}});
    const fs::path raw = root_ / "wide.raw";
    ow::RawWriteOptions o;
    o.double_precision = true;
    ASSERT_TRUE(ow::write_raw_file(raw.string(), ds, o));
    // The test gives up its own copy of the samples before the conversions start; from here on the
    // data is in the file alone.
    ds = {};
    // limit_kb is in units of 1024 bytes. 40000 is about 41 MB, less than the 65.6 MB file, but
    // the time and two signals need just 4.8 MB. 120000 is about 123 MB, enough for the samples
    // but not for the text, which is above 143 MB as CSV (716 bytes a point) and above 140 MB as
    // JSON.
    struct Case {
        const char* output;
        const char* limit_kb;
        const char* signals;
        std::string head;
        std::size_t bytes;
        std::size_t lines;
    } cases[] = {
        {"out.csv", "40000", " -s 'V(s7)' s3 'V(s7)'",
         "time,V(s7),V(s3)\n0e0,7.123456789012345e0,3.123456789012345e0\n", points * 42, points + 1},
        {"out.csv", "120000", "", "time,V(s0),V(s1),V(s2)", points * 716, points + 1},
        {"out.json", "120000", "",
         "{\"path\":\"" + raw.string() + "\",\"analysis\":\"Transient Analysis\",\"complex\":false", points * 700,
         0},
    };
    for (const auto& c : cases) {
        const fs::path out = root_ / c.output;
        // The limit is set in the shell that then starts the program, so it binds the program and
        // not the test. c.signals goes in unquoted because it holds several words with quotes of
        // its own. It asks for V(s7) twice and for s3 without V( ), and the header expected has
        // each signal once with its full name.
        const std::string cmd = std::string("ulimit -d ") + c.limit_kb + " && " + quote(OSTREL_BIN) + " convert " +
                                quote(raw.string()) + " " + quote(out.string()) + c.signals + " 2>" +
                                quote((root_ / "stderr").string());
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.output << c.signals << slurp(root_ / "stderr");
        const std::string text = slurp(out);
        EXPECT_EQ(text.rfind(c.head, 0), 0u) << text.substr(0, 100);
        // A CSV has a header and one line a point, 200,001 in all, while the JSON is one line
        // without a newline at its end. Together with the size this shows that the output was not
        // cut short.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(c.lines));
        EXPECT_GT(text.size(), c.bytes) << c.output << c.signals;
    }
}

// What only the log said reaches the console and --json; an ASCII .raw that
// cannot hold the title's characters says so.
TEST_F(CliTest, WarningsReachTheUser) {
    auto p = write("float.cir", "* Ωmega\nV1 in x 5\nR1 in out 1k\nR2 out x 1k\n.op\n.end\n");
    auto r = run({"run", p.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: the circuit has no ground (node 0)"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("1 warning (see above)"), std::string::npos) << r.out;
    // In the JSON form the same warning is an entry with a code of its own, so a script can find
    // it without reading the text.
    auto j = run({"--json", "run", p.string(), "--no-store"});
    EXPECT_NE(j.out.find("\"code\": \"engine\""), std::string::npos) << j.out;
    auto c = run({"check", p.string()});
    EXPECT_NE(c.err.find("warning: the circuit has no ground (node 0)"), std::string::npos) << c.err;
    // Reads the float.raw written by the runs above. The Ω of the title takes two bytes in UTF-8,
    // yet the message has to say 1 character: characters are counted, not bytes.
    auto ascii = run({"convert", (root_ / "float.raw").string(), (root_ / "a.raw").string(), "--ascii"});
    EXPECT_EQ(ascii.code, 0) << ascii.err;
    EXPECT_NE(ascii.err.find("1 character of its header became '?'"), std::string::npos) << ascii.err;
    // The binary form can hold the title as it is, so the same conversion without --ascii must not
    // mention a replacement.
    auto binary = run({"convert", (root_ / "float.raw").string(), (root_ / "b.raw").string()});
    EXPECT_EQ(binary.err.find("became '?'"), std::string::npos) << binary.err;
}

// Asks for a state, not for a particular layout: whatever the formatter makes of this CR LF sheet,
// a second look has to find it canonical. A formatter whose output it would itself change again
// fails here.
TEST_F(CliTest, FmtCheckAndWrite) {
    auto f = write("s.asc", "Version 4\r\nSHEET 1 880 680\r\nWIRE 1 2 3 4\r\n");
    auto check = run({"fmt", "--check", f.string()});
    auto canonical_now = check.out.find("already canonical") != std::string::npos;
    // A file that is not canonical makes --check alone end with 1. With --write added the file is
    // put right, and the code is 0 because nothing remains to be done.
    if (!canonical_now) {
        EXPECT_EQ(check.code, 1);
        auto jw = run({"--json", "fmt", "--check", "--write", f.string()});
        EXPECT_EQ(jw.code, 0);
        EXPECT_NE(jw.out.find("\"written\": true"), std::string::npos);
    }
    auto again = run({"fmt", "--check", f.string()});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out, f.string() + ": already canonical\n");
    // The last extension decides: design.asc.bak is a .bak file, a kind that fmt does not handle,
    // which gives 3 and not the 2 of a schematic with the wrong content.
    auto other = write("design.asc.bak", "x");
    EXPECT_EQ(run({"fmt", other.string()}).code, 3);
}

TEST_F(CliTest, LibShowAndSearchAnswerThroughTheSession) {
    // write() does not make folders, so the library's subfolder has to be there first. It also
    // becomes part of the symbol's name.
    fs::create_directories(root_ / "sym/Sub");
    write("sym/Sub/blk.asy", "Version 4\nSymbolType CELL\nSYMATTR Value blk\nPIN 0 0 NONE 0\nPINATTR PinName out\n");
    // These options belong to the program and so go in front of the command. With them the symbols
    // come from the program's own library and this folder, whatever the machine has installed.
    const std::vector<std::string> lib = {"--no-ltspice-lib", "--sym-path", (root_ / "sym").string()};
    auto args = [&](std::vector<std::string> more) {
        auto all = lib;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The library's own name of the symbol, not the name as typed.
    auto show = run(args({"lib", "show", "Sub/blk"}));
    EXPECT_EQ(show.code, 0) << show.err;
    // The user typed Sub/blk and gets the library's own spelling, with two backslashes on the
    // console (four in this literal).
    EXPECT_EQ(show.out, "Sub\\\\blk (" + (root_ / "sym/Sub/blk.asy").string() + ")\n  Value = blk\n  pin 1: out at (0, 0)\n");
    auto json = run(args({"--json", "lib", "show", "Sub/blk"}));
    // The symbol file sets a Value but no Prefix, and JSON shows an absent attribute as null
    // instead of leaving the key out.
    EXPECT_NE(json.out.find("\"prefix\": null"), std::string::npos) << json.out;
    auto missing = run(args({"lib", "show", "nosuch"}));
    EXPECT_EQ(missing.code, 4);
    EXPECT_NE(missing.err.find("not found: symbol nosuch"), std::string::npos);
    auto search = run(args({"lib", "search", "blk"}));
    EXPECT_EQ(search.code, 0);
    // The name as a schematic's SYMBOL record writes it, in every form.
    EXPECT_EQ(search.out.rfind("Sub\\\\blk ", 0), 0u) << search.out;
    auto found = run(args({"--json", "lib", "search", "blk"}));
    // JSON escapes each backslash, so the two of the name become four in the output and eight in
    // this literal.
    EXPECT_NE(found.out.find("\"name\": \"Sub\\\\\\\\blk\""), std::string::npos) << found.out;
    // A search that finds nothing is an answer, not a failure to read something: it gives 1, where
    // asking to show a symbol that does not exist gives 4.
    auto none = run(args({"lib", "search", "zzzz"}));
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "no symbol matches \"zzzz\"\n");

    // The program's own library: the op amp by its name first; every symbol
    // listed up to the limit, with a note that more exist.
    auto opamp = run({"--no-ltspice-lib", "lib", "search", "opamp"});
    EXPECT_EQ(opamp.out.rfind("OpAmps\\\\opamp ", 0), 0u) << opamp.out;
    auto all = run({"--no-ltspice-lib", "lib", "search", ""});
    EXPECT_EQ(all.code, 0);
    // One line a symbol, cut at the default limit of 30. The note about the rest goes to stderr,
    // so the lines on stdout stay a plain list.
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 30);
    EXPECT_NE(all.err.find("note: more symbols match; a larger --limit (now 30) lists them"), std::string::npos)
        << all.err;
    // With a limit above the size of the library the list is complete, and the note has to be
    // gone.
    auto wide = run({"--no-ltspice-lib", "lib", "search", "", "--limit", "1000"});
    EXPECT_GT(std::count(wide.out.begin(), wide.out.end(), '\n'), 90);
    EXPECT_EQ(wide.err, "");
}

TEST_F(CliTest, CheckAndNetlistRefuseWhatIsNotADesign) {
    using namespace std::string_literals;
    // Name and content both count. looks.cir has a netlist's extension over a database's first
    // bytes, and netlist.json has a netlist's text under another kind's name; both are refused.
    // The s suffix matters where a literal has a NUL inside: made from a plain char pointer, the
    // string would end there.
    const std::pair<std::string, std::string> files[] = {
        {"r.raw", "Title: x\nPlotname: Transient Analysis\n"},
        {"s.osw", "OSTWAVE\0\1\0\0\0"s},
        {"sym.asy", "Version 4\nSymbolType CELL\n"},
        {"handoff.json", "{\"format\": \"ostrel.kicad-handoff/1\"}\n"},
        {"empty.json", ""},
        {"netlist.json", "* a netlist in a JSON file's name\nV1 a 0 1\nR1 a 0 1k\n.op\n.end\n"},
        {"looks.cir", "SQLite format 3\0"s + std::string(80, '\1')},
        {"x.log", "Velmora 0.1.1\nCircuit: /tmp/x.cir\nStart Time: Tue Dec 29 06:01:57 2026\nsolver = Normal\n"},
    };
    for (const auto& [name, bytes] : files) {
        const auto p = write(name, bytes);
        for (const char* cmd : {"check", "netlist"}) {
            auto r = run({cmd, p.string()});
            EXPECT_EQ(r.code, 2) << cmd << " " << name << "\n" << r.err;
            EXPECT_NE(r.err.find(", not a design: expected a schematic (.asc) or netlist (.cir/.net/.sp)"),
                      std::string::npos)
                << r.err;
            // Nothing may be printed before the refusal, or a caller that sends the netlist to a
            // file would be left with part of one.
            EXPECT_EQ(r.out, "") << cmd << " " << name;
        }
    }
    // A netlist whose title reads like a log's first line is a netlist.
    auto titled = run({"check", write("titled.cir", "Circuit: rc\nV1 1 0 1\nR1 1 0 1k\n.op\n.end\n").string()});
    EXPECT_EQ(titled.code, 0) << titled.err;
}

// The data ends at 5 ms. A point outside it is refused rather than answered with the nearest
// value, and a window is read over the part that overlaps, with a note; without an overlap it is
// refused as well.
TEST_F(CliTest, QueryOutsideTheDataFailsNamingItsSpan) {
    const auto net = write("rct.cir", "* rct\nV1 in 0 PULSE(0 1 0 1u 1u 5m 10m)\nR1 in out 1k\nC1 out 0 1u\n.tran 5m\n.end\n");
    ASSERT_EQ(run({"run", net.string()}).code, 0);
    const std::string raw = (root_ / "rct.raw").string();
    // The message gives the time twice, first as a plain number (50m is 0.05) and then with its
    // unit. -1 also shows that a value beginning with a minus is taken as the value of --at and
    // not as an option.
    const struct {
        const char* at;
        const char* error;
    } outside[] = {{"50m", "V(out) at 0.05: 50ms lies outside the data (0..5ms)"},
                   {"-1", "V(out) at -1: -1s lies outside the data (0..5ms)"}};
    for (const auto& c : outside) {
        auto r = run({"query", raw, "V(out)", "--at", c.at});
        EXPECT_EQ(r.code, 1) << c.at;
        EXPECT_EQ(r.err, std::string("ostrel: ") + c.error + "\n");
        EXPECT_EQ(r.out, "");
    }
    // The last point belongs to the data: 5m is inside the range 0..5ms.
    auto inside = run({"query", raw, "V(out)", "--at", "5m"});
    EXPECT_EQ(inside.code, 0) << inside.err;
    // The window from 1 ms to 50 ms is cut to 1 ms to 5 ms. That gives 0 and a note on stderr,
    // since the figures cover less than was asked for.
    auto part = run({"query", raw, "V(out)", "--stats", "--from", "1m", "--to", "50m"});
    EXPECT_EQ(part.code, 0) << part.err;
    EXPECT_EQ(part.err, "note: the window 1ms..50ms reaches past the data (0..5ms); read over 1ms..5ms\n");
    auto none = run({"query", raw, "V(out)", "--stats", "--from", "10m", "--to", "50m"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "ostrel: the window 10ms..50ms lies outside the data (0..5ms)\n");
}

// The .asc extension promises a schematic, so other content is refused outright with 2 instead of
// being read as what it seems to be. The symbol comes with LF, CR LF and bare CR line ends,
// because a reader that splits at LF alone would see the last one as a single line.
TEST_F(CliTest, CheckAndRunRefuseASchematicFileThatHoldsAnotherKind) {
    const std::pair<const char*, const char*> files[] = {
        {"netlist.asc", "* x\nV1 a 0 1\nR1 a 0 1k\n.op\n.end\n"},
        {"symbol.asc", "Version 4\nSymbolType CELL\nLINE Normal 0 0 32 0\nPIN 0 0 NONE 0\n"},
        {"symbol_crlf.asc", "Version 4\r\nSymbolType CELL\r\nPIN 0 0 NONE 0\r\n"},
        {"symbol_cr.asc", "Version 4\rSymbolType CELL\rPIN 0 0 NONE 0\r"},
    };
    for (const auto& [name, text] : files) {
        const auto p = write(name, text);
        for (const char* cmd : {"check", "netlist", "run"}) {
            auto r = run({cmd, p.string()});
            EXPECT_EQ(r.code, 2) << cmd << " " << name << "\n" << r.err;
            EXPECT_NE(r.err.find(p.string() + ": is not a schematic ("), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("): expected an LTspice schematic beginning with a \"Version\" line"), std::string::npos)
                << r.err;
            EXPECT_EQ(r.out, "") << cmd << " " << name;
        }
        // Three commands have been over the file by now, and its bytes must be the same as before.
        EXPECT_EQ(slurp(p), text);
    }
    // A refused run must not leave results either: a .raw beside the file would look like the
    // outcome of a simulation that did not take place.
    for (const char* ext : {".net", ".raw", ".log"}) {
        EXPECT_FALSE(fs::exists(root_ / (std::string("netlist") + ext))) << ext;
        EXPECT_FALSE(fs::exists(root_ / (std::string("symbol") + ext))) << ext;
    }
}

// fmt rewrites files in place, so a file it cannot understand must come through untouched. The
// reason in the message depends on the content and the word symbol or schematic on the extension;
// --check and --write give the same message and code.
TEST_F(CliTest, FmtRefusesWhatIsNotASchematicAndWritesNothing) {
    using namespace std::string_literals;
    // bytes is a std::string, since the first case has a NUL inside; the comparison of the file
    // afterwards needs its full length.
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"noise.asc", "\x9c\x01\xfe garbage \x00\x07 more\n"s, "its first line is not a \"Version\" line"},
        {"empty.asc", "", "it is empty"},
        {"netlist.asc", "* x\nV1 a 0 1\nR1 a 0 1k\n.op\n.end\n", "its first line is not a \"Version\" line"},
        {"unknown.asc", "Version 4\nnot a record\nnor this\n",
         "nothing after its \"Version\" line is a record it can hold"},
        {"noise.asy", "\x01\x02\x03\n", "its first line is not a \"Version\" line"},
        {"symbol.asc", "Version 4\nSymbolType CELL\nLINE Normal 0 0 32 0\nPIN 0 0 NONE 0\n",
         "it holds a symbol's records (SymbolType, PIN) from line 2"},
    };
    for (const auto& c : cases) {
        const auto p = write(c.name, c.bytes);
        // noise.asy holds noise like noise.asc does, but its extension asks for a symbol, so the
        // message has to speak of a symbol.
        const bool symbol = std::string(c.name).ends_with(".asy");
        for (const char* mode : {"--write", "--check"}) {
            auto r = run({"fmt", mode, p.string()});
            EXPECT_EQ(r.code, 2) << c.name << " " << mode;
            EXPECT_EQ(r.err, "ostrel: " + p.string() + ": is not a " + (symbol ? "symbol" : "schematic") + " (" + c.why +
                                 "): expected an LTspice " + (symbol ? "symbol" : "schematic") +
                                 " beginning with a \"Version\" line; nothing was written\n")
                << c.name;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(slurp(p), c.bytes) << c.name;
        }
    }
    // An empty sheet is a schematic.
    const auto sheet = write("sheet.asc", "Version 4\nSHEET 1 880 680\n");
    EXPECT_EQ(run({"fmt", "--write", sheet.string()}).code, 0);
}

TEST_F(CliTest, TheTimeLimitStopsTheMeasuring) {
    // A short simulation and far more measuring than the limit allows:
    // the run stops as a simulation stopped by its limit does, keeping the
    // simulation's results, which are complete. The simulation is kept to a
    // few thousand points so that even a loaded machine is past it when the
    // limit comes.
    std::string text = "* heavy measuring\nV1 in 0 SIN(0 1 1k)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 20m 0 10u\n";
    // The step is held to 10 µs over 20 ms, so there are at least 2000 points, and 40,000 averages
    // over them evaluate the product at least 80 million times. The simulation alone is small
    // beside that, so the limit runs out during the measuring.
    for (int i = 0; i < 40'000; ++i) text += ".meas tran m" + std::to_string(i) + " AVG V(out)*V(out)\n";
    const auto p = write("heavy.cir", text + ".end\n");
    auto r = run({"run", "--timeout", "1", p.string()});
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_NE(r.err.find("heavy.cir: Cancelled: time limit"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stopped by its time limit after the simulation"), std::string::npos) << r.err;
    // These hold what the simulation had computed before the limit; a stop that threw them away
    // would still give 5.
    for (const char* ext : {".raw", ".log"}) EXPECT_TRUE(fs::exists(root_ / (std::string("heavy") + ext))) << ext;
}

TEST_F(CliTest, BrokenInputsNeverCrash) {
    const std::string junk("\x00\xff\xfe garbage\x01\x02", 15);
    // The header promises 5 points of two variables, but two bytes follow, less than one value.
    // That is how a results file looks when its writer has not got further.
    const auto raw_trunc = write("trunc.raw", "Title: x\nDate: y\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: 2\nNo. Points: 5\nVariables:\n\t0\ttime\ttime\n\t1\tV(a)\tvoltage\nBinary:\n\x01\x02");
    const auto empty_raw = write("empty.raw", "");
    const auto junk_asc = write("junk.asc", junk);
    const auto empty_cir = write("empty.cir", "");
    const auto missing = (root_ / "nope.raw").string();
    // Four commands that read results go over both files. They must end with a code of their own;
    // a crash would show as some other code.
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
                // Either code is accepted, because what a command can do without a complete point
                // differs between them: listing signals can work where a measurement has nothing
                // to read.
                EXPECT_TRUE(r.code == 0 || r.code == 1) << args[0] << " exit " << r.code << "\n" << r.err;
            }
        }
    }
    // A missing file gives 4 in each of the commands, also where the extension .raw would be the
    // wrong kind for it: that the file is not there is said first.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"query", missing}, {"run", missing}, {"check", missing}, {"netlist", missing}, {"fmt", missing}}) {
        EXPECT_EQ(run(args).code, 4) << args[0];
    }
    // Junk designs are diagnosed, never crash: the exit code says what failed
    // (a .asc that is no schematic is refused, as fmt refuses it).
    EXPECT_EQ(run({"run", junk_asc.string()}).code, 2);
    EXPECT_EQ(run({"check", junk_asc.string()}).code, 2);
    EXPECT_EQ(run({"fmt", junk_asc.string()}).code, 2);
    // An empty .cir still counts as a netlist, one without a circuit, so the design fails with 1.
    // The .asc above is refused as a file and gives 2.
    EXPECT_EQ(run({"run", empty_cir.string()}).code, 1);
}

TEST_F(CliTest, ResultsThatCannotBeWrittenFailTheRun) {
    auto p = write("rc.cir", "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 5m 10m)\nR1 in out 1k\nC1 out 0 1u\n.tran 10m\n"
                             ".meas tran vmax max V(out)\n.end\n");
    ASSERT_EQ(run({"run", p.string()}).code, 0);
    // Kept to show at the end that the failing runs did not touch the earlier results.
    const std::string raw = slurp(root_ / "rc.raw");
    // Something in the way of the measurement database.
    fs::remove(root_ / "rc.db");
    // A folder under the database's name blocks the write for root as well, which taking away
    // permissions would not do. The file had to be removed first, since a folder cannot be made
    // over it. Error 21 in the message is Linux's "Is a directory".
    fs::create_directory(root_ / "rc.db");
    auto r = run({"run", p.string()});
    EXPECT_EQ(r.code, 4);
    const std::string db = (root_ / "rc.db").string();
    EXPECT_NE(r.err.find("writing " + db + ": Is a directory (os error 21)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("rc.cir: Failed: cannot write " + db), std::string::npos) << r.err;
    // The files of a run count as one set: when one of them cannot be written, none may be
    // announced as written.
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    auto j = run({"--json", "run", p.string()});
    EXPECT_EQ(j.code, 4);
    EXPECT_NE(j.out.find("\"ok\": false"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"status\": \"failed\""), std::string::npos) << j.out;
    // Two more runs have ended since the copy was taken, and the .raw still has the same bytes.
    // The new results did not replace the old ones halfway.
    EXPECT_EQ(slurp(root_ / "rc.raw"), raw);
}

TEST_F(CliTest, InterruptKeepsWhatWasComputed) {
    // Ctrl-C, and the signals that ask a program to end (timeout, docker
    // stop, a closed terminal), from outside the program.
    auto p = write("long.cir", "* long\nV1 in 0 SINE(0 1 1meg)\nR1 in out 1k\nC1 out 0 1n\n.tran 0 10 0 10n\n.end\n");
    // The design asks for 10 s in steps of at most 10 ns, at least a thousand million points, so
    // the run cannot come to its end before the signal does.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // Removes what the signal before left, above all long.osw. The waiting below looks at that
        // file's size, and an old one would end the wait before the new run had computed anything.
        for (const auto& e : fs::directory_iterator(root_))
            if (e.path().stem() == "long" && e.path().extension() != ".cir") fs::remove(e.path());
        const pid_t child = start_run(p);
        ASSERT_GE(child, 0);
        // Once the live store grows the engine has points to keep.
        const fs::path store = root_ / "long.osw";
        // file_size reports an error by returning the largest value there is. While the store does
        // not exist yet that would look like a huge file, so an error is turned into 0.
        auto size = [&] {
            std::error_code ec;
            const auto n = fs::file_size(store, ec);
            return ec ? std::uintmax_t{0} : n;
        };
        ostrel_testing::wait_until([&] { return size() != 0; });
        // A first size above 0 may be no more than the beginning of the file. Growth beyond it
        // shows that the run is adding to the store.
        const std::uintmax_t first = size();
        ostrel_testing::wait_until([&] { return size() > first; });
        ::kill(child, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The program has to catch the signal and end by itself. Ended by the signal's default
        // action it would have no exit code, and the files looked for below would not have been
        // finished.
        ASSERT_TRUE(WIFEXITED(status)) << sig << ": " << slurp(root_ / "stdout");
        EXPECT_EQ(WEXITSTATUS(status), 5) << sig << ": " << slurp(root_ / "stdout");
        EXPECT_TRUE(fs::exists(root_ / "long.raw")) << sig;
        EXPECT_NE(slurp(root_ / "long.log").find("Simulation stopped by the user at "), std::string::npos) << sig;
        auto q = run({"query", (root_ / "long.raw").string()});
        EXPECT_EQ(q.code, 0);
        // The mark is kept in the results and not just printed by the run, so someone who opens
        // the .raw later is told as well. The note does not change the exit code of the query,
        // which is 0.
        EXPECT_EQ(q.err.rfind("note: partial: the run was stopped by the user at ", 0), 0u) << sig << ": " << q.err;
    }
}

// Two rules protect files that are there already: an output may not be an input of the same
// command, and it may replace only a file of its own kind. Breaking either gives 1 and leaves the
// file alone.
TEST_F(CliTest, OutputsNeverReplaceTheirInputOrAnotherKind) {
    auto cir = write("ok.cir", "* t\nV1 1 0 1\nR1 1 0 1k\n.dc V1 0 1 0.5\n.end\n");
    const std::string sheet = "Version 4\nSHEET 1 880 680\n";
    auto asc = write("s.asc", sheet);
    ASSERT_EQ(run({"run", cir.string()}).code, 0);
    const auto raw = root_ / "ok.raw";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // In each case the output file exists: s.asc and ok.cir were written above and ok.raw comes
    // from the run. The .raw given as the output of plot is stopped by the first rule, the .cir by
    // the second.
    const std::vector<Case> cases = {
        {{"netlist", cir.string(), "--output", cir.string()}, cir.string() + " is an input of this run"},
        {{"netlist", cir.string(), "--output", asc.string()}, asc.string() + " exists and is a schematic"},
        {{"convert", raw.string(), raw.string()}, raw.string() + " is an input of this run"},
        {{"plot", raw.string(), "V(1)", "--output", raw.string()}, raw.string() + " is an input of this run"},
        {{"plot", raw.string(), "V(1)", "--output", cir.string()}, cir.string() + " exists and is a text file"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    // The schematic stays, and a csv may be replaced by a csv.
    EXPECT_EQ(slurp(asc), sheet);
    auto csv = root_ / "x.csv";
    EXPECT_EQ(run({"convert", raw.string(), csv.string()}).code, 0);
    EXPECT_EQ(run({"convert", raw.string(), csv.string()}).code, 0);
    // The file keeps its .csv name but now holds a schematic. The next conversion must refuse it,
    // which shows that the kind is taken from the content and not from the name; the two
    // conversions before it were allowed.
    std::ofstream(csv, std::ios::trunc) << sheet;
    EXPECT_EQ(run({"convert", raw.string(), csv.string()}).code, 1);
    EXPECT_EQ(slurp(csv), sheet);
}

// A plot draws every signal asked for or none: one that is not in the
// results is named, with the names nearest to it.
TEST_F(CliTest, PlotRefusesSignalsNotInTheResults) {
    auto cir = write("p.cir", "* p\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.dc V1 0 1 0.5\n.end\n");
    ASSERT_EQ(run({"run", cir.string()}).code, 0);
    const auto raw = (root_ / "p.raw").string(), png = (root_ / "p.png").string();
    // In the first case V(out) exists and ph(V(out)) does not. Drawing the one and leaving out the
    // other would give a picture that looks complete, so the whole plot is refused and no file is
    // made.
    for (const auto& [signals, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"V(out)", "ph(V(out))"}, "no signal ph(V(out)) in the results (nearest: V(out))"},
             {{"V(ot)"}, "no signal V(ot) in the results (nearest: V(out) or V(in))"}}) {
        std::vector<std::string> args{"plot", raw};
        args.insert(args.end(), signals.begin(), signals.end());
        args.insert(args.end(), {"--output", png});
        auto r = run(args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(png));
    }
    EXPECT_EQ(run({"plot", raw, "V(out)", "--output", png}).code, 0);
}

// Checks the "wrote" line as a whole, order included. The name after .wave is relative, and the
// sound file has to land beside the design, not in the folder the program was started from.
TEST_F(CliTest, WroteLineListsEveryFile) {
    auto p = write("w.cir", "* w\nV1 in 0 SINE(0 1 1k)\nR1 in 0 1k\n.tran 1m\n.wave w.wav 16 8k V(in)\n.end\n");
    auto r = run({"run", p.string(), "--no-store"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The newline at the end closes the list: a further file written without being expected here,
    // such as a store despite --no-store, would break the match.
    EXPECT_NE(r.out.find("wrote " + (root_ / "w.raw").string() + ", " + (root_ / "w.op.raw").string() + ", " +
                         (root_ / "w.log").string() + ", " + (root_ / "w.wav").string() + "\n"),
              std::string::npos)
        << r.out;
    auto help = run({"run", "--help"});
    EXPECT_NE(help.out.find("--wait"), std::string::npos);
}

// What the path is has to be found out before it is opened and read, and the four commands have to
// use the same words for it. The message is compared in full, so nothing may be printed beside it.
TEST_F(CliTest, InputThatIsNoFileSaysWhatItIs) {
    fs::create_directories(root_ / "folder.cir");
    fs::create_directories(root_ / "folder.raw");
    const auto fifo = root_ / "pipe.cir";
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here. A
    // program that opened it before looking at its kind would hang, not fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {(root_ / "folder.cir").string(), "is a directory"},
        {fifo.string(), "is not a regular file"},
        {"/dev/null", "is not a regular file"},
        {(root_ / "missing.cir").string(), "no such file"},
    };
    for (const auto& c : cases) {
        for (const std::string cmd : {"run", "check", "netlist", "fmt"}) {
            auto r = run({cmd, c.path});
            EXPECT_EQ(r.code, 4) << cmd << " " << c.path;
            EXPECT_EQ(r.err, "ostrel: " + c.path + ": " + c.reason + "\n") << cmd;
        }
    }
    // Results that cannot be read are not called malformed.
    auto q = run({"query", (root_ / "folder.raw").string()});
    EXPECT_EQ(q.code, 4);
    EXPECT_NE(q.err.find((root_ / "folder.raw").string() + ": is a directory"), std::string::npos) << q.err;
    EXPECT_EQ(q.err.find("format error"), std::string::npos) << q.err;
    // Permission bits do not hold root back, so under root both files would be readable and the
    // messages expected here would not come. Taking the permissions away does not hinder TearDown:
    // deleting a file needs rights on its folder, not on the file.
    if (::geteuid() != 0) {
        auto locked = write("locked.cir", "* t\nR1 1 0 1\n.op\n");
        fs::permissions(locked, fs::perms::none);
        auto r = run({"check", locked.string()});
        EXPECT_EQ(r.err, "ostrel: " + locked.string() + ": Permission denied\n");
        auto raw = write("locked.raw", "x");
        fs::permissions(raw, fs::perms::none);
        auto lq = run({"query", raw.string()});
        EXPECT_NE(lq.err.find(raw.string() + ": Permission denied"), std::string::npos) << lq.err;
        EXPECT_EQ(lq.err.find("format error"), std::string::npos) << lq.err;
    }
}

TEST_F(CliTest, SmallHostileDesignsFinishWithTheirMessages) {
    // 90 KB on one line, an error every 6 bytes: 4 GB of messages before.
    std::string line = ".param";
    // Each round adds two assignments that lack a name, 30,000 in some 90 KB.
    for (int i = 0; i < 15000; ++i) line += " =1 =1";
    auto many = write("many.cir", "* t\n" + line + "\n.op\n");
    auto m = run({"check", many.string()});
    EXPECT_EQ(m.code, 1);
    // Printing stops after a while, but the counting goes on: stderr stays under a million bytes
    // and says that there are more, while the summary still gives the full 29999.
    EXPECT_LT(m.err.size(), 1'000'000u);
    EXPECT_NE(m.err.find(" more errors in this file"), std::string::npos);
    EXPECT_EQ(m.out, many.string() + ": 29999 errors, 0 warnings\n");

    // 40 levels of doubling subcircuits in under 2 KB.
    std::string t = "* doubling\n.subckt s0 a b\nR1 a b 1\n.ends\n";
    // Each level holds two of the level below, so s1 has 2 resistors, s2 has 4 and s40 has 2^40 =
    // 1,099,511,627,776. The number in the message is exactly this, so the program has to work the
    // size out from the definitions; building the circuit to count it would not end.
    for (int i = 1; i <= 40; ++i) {
        std::string below = "s" + std::to_string(i - 1);
        t += ".subckt s" + std::to_string(i) + " a b\nX1 a b " + below + "\nX2 a b " + below + "\n.ends\n";
    }
    auto doubling = write("doubling.cir", t + "X1 1 0 s40\n.op\n");
    auto d = run({"run", doubling.string()});
    EXPECT_EQ(d.code, 1);
    EXPECT_NE(d.err.find("the flattened circuit would have 1099511627776 elements, more than the limit of 10000000"),
              std::string::npos)
        << d.err;

    // Nesting deeper than expressions may go is one error, not one per level.
    std::string deep = "* t\n.param p=";
    // The parentheses balance, so depth is the one thing wrong with the expression. A parser that
    // calls itself for each level without a limit could run out of stack here.
    for (int i = 0; i < 5000; ++i) deep += "abs(";
    deep += "1" + std::string(5000, ')') + "\nR1 1 0 {p}\n.op\n";
    auto n = run({"check", write("deep.cir", deep).string()});
    // One error in total also means that R1, which uses the parameter that failed, adds no second
    // message of its own.
    EXPECT_EQ(n.out, (root_ / "deep.cir").string() + ": 1 error, 0 warnings\n") << n.err.substr(0, 2000);
    EXPECT_NE(n.err.find("nested too deeply"), std::string::npos);
}

TEST_F(CliTest, OutOfMemoryIsAnErrorNotACrash) {
    // 2^18 resistors: under the flattening limits, over the memory allowed.
    std::string t = "* doubling\n.subckt s0 a b\nR1 a b 1\n.ends\n";
    // The same doubling to 18 levels gives 2^18 = 262,144 resistors, well below the limit of
    // 10,000,000 elements, so the refusal for size does not come first and the memory really runs
    // out.
    for (int i = 1; i <= 18; ++i) {
        std::string below = "s" + std::to_string(i - 1);
        t += ".subckt s" + std::to_string(i) + " a b\nX1 a b " + below + "\nX2 a b " + below + "\n.ends\n";
    }
    auto p = write("big.cir", t + "V1 1 0 1\nX1 1 0 s18\n.op\n");
    // -v caps the address space at 400000 KB, about 410 MB, and -c 0 keeps a crash from leaving a
    // core file. exec puts the program in the shell's place, so its end is not first turned into
    // an exit code by that shell. The command is already quoted inside and is quoted once more as
    // the single argument of sh -c.
    std::string cmd = "ulimit -c 0; ulimit -v 400000; exec " + quote(OSTREL_BIN) + " run " + quote(p.string()) +
                      " >" + quote((root_ / "stdout").string()) + " 2>" + quote((root_ / "stderr").string());
    int status = std::system(("sh -c " + quote(cmd)).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    // Some shells report a death by signal as a code above 128 and not as a signal, so the check
    // before this one is not enough alone; 1 can come only from an ordinary end.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(slurp(root_ / "stderr").find("out of memory while elaborating the design"), std::string::npos)
        << slurp(root_ / "stderr");
}

TEST_F(CliTest, KicadFormatsAndImport) {
    auto f = run({"kicad", "formats"});
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.out,
              "hand-off bundles: ostrel.kicad-handoff/1\n"
              "link files:       ostrel.kicad-link/1\n"
              "import results:   ostrel.kicad-import/1\n"
              "stand-ins:        led, ldo, opamp, ferrite, remove, stub\n"
              "version:          " + std::string(ostrel::VERSION) + "\n");
    const fs::path data = fs::path(OSTREL_SESSION_KICAD_DATA) / "example";
    // The bundle and the netlist are copied side by side, since the import reads the netlist from
    // the bundle's folder; removing it later in this test makes the import fail.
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

    // A version the program does not know makes the bundle invalid, which gives 1.
    write("v2.json", std::string(R"({"format": "ostrel.kicad-handoff/2"})"));
    auto v2 = run({"kicad", "import", (root_ / "v2.json").string()});
    EXPECT_EQ(v2.code, 1);
    EXPECT_NE(v2.err.find("invalid bundle: unsupported bundle version \"2\""), std::string::npos) << v2.err;
    // The bundle is valid as before, but the netlist it needs is gone. That is a file error and
    // gives 4, as distinct from the invalid bundle above.
    fs::remove(root_ / "kicad.cir");
    auto io = run({"kicad", "import", (root_ / "handoff.json").string()});
    EXPECT_EQ(io.code, 4) << io.err;
}

namespace {

// The peak resident memory of `ostrel run <args>`, in kilobytes, or -1
// when the run ends with another exit code than `code`.
long run_peak_kb(const std::vector<std::string>& args, int code = 0) {
    // The list is complete before the fork, so the child has little to do but redirect and
    // execute. Its pointers lead into args, which lives until the function returns.
    std::vector<const char*> argv{OSTREL_BIN, "run"};
    for (const auto& a : args) argv.push_back(a.c_str());
    // execv finds the end of the list by this null pointer; it is given no count.
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(OSTREL_BIN, const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    struct rusage use {};
    // wait4 gives the use of this one child. getrusage for children would give the largest of all
    // children so far, and a small run after a large one would seem as big as the large one.
    if (::wait4(child, &status, 0, &use) != child || !WIFEXITED(status) || WEXITSTATUS(status) != code) return -1;
    // Linux gives this figure in kilobytes, which the limits in the tests build on.
    return use.ru_maxrss;
}

// An RC ladder of n stages, every signal written unless two are saved.
std::string rc_ladder(int n, bool two_saved, const std::string& tran) {
    std::string text = "* ladder\nV1 n0 0 PULSE(0 1 0 1u 1u 50u 100u)\n";
    // Stage k is a resistor from node k-1 to node k and a capacitor from node k to ground. The
    // first gives "R1 n0 n1 10" and "C1 n1 0 10p", and n0 is the node that the source drives.
    for (int k = 1; k <= n; ++k) {
        const std::string i = std::to_string(k);
        text += "R" + i + " n" + std::to_string(k - 1) + " n" + i + " 10\nC" + i + " n" + i + " 0 10p\n";
    }
    if (two_saved) text += ".save V(n1) V(n" + std::to_string(n) + ")\n";
    return text + tran + "\n.end\n";
}

// Sets an environment variable for the programs a test starts.
struct EnvFor {
    // Programs inherit the environment at their start, so the variable reaches those started while
    // the object lives. Tests put it in a block of its own, so that the query after the run does
    // not see it. An earlier value is overwritten.
    EnvFor(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    // Removes the variable; a value it had before is not put back.
    ~EnvFor() { ::unsetenv(name); }
    // The pointer is kept, not a copy, so the name has to outlive the object. The tests pass
    // literals, which do.
    const char* name;
};

}  // namespace

TEST_F(CliTest, AWideRunHoldsAFewMegabytesOfPointsWhateverItsWidth) {
    // Every signal of a ladder written, or two saved: four times the
    // stages cost the circuit's own memory, a few KB a stage, not blocks of
    // hundreds of points of every signal on their way to the files.
    struct Case {
        // With two signals saved less has to go to the files, so a stage is allowed less: 4.5 KB
        // against 8.
        bool two_saved;
        double kb_per_stage;
    };
    for (const Case c : {Case{false, 8}, Case{true, 4.5}}) {
        const std::string tran = ".tran 0.2u 60u 0 0.2u";
        const auto small = write("w2.cir", rc_ladder(2000, c.two_saved, tran));
        const auto large = write("w8.cir", rc_ladder(8000, c.two_saved, tran));
        const long a = run_peak_kb({small.string()}), b = run_peak_kb({large.string()});
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        // The difference of the two runs leaves out what the program needs at whatever size, and
        // 6000 is the number of stages between them. The limits come to 48,000 KB with all signals
        // written and 27,000 KB with two saved.
        EXPECT_LT(double(b - a), c.kb_per_stage * 6000)
            << a << " KB with 2000 stages, " << b << " KB with 8000" << (c.two_saved ? " (two saved)" : "");
    }
}

TEST_F(CliTest, ASteppedOperatingPointHoldsLittleMoreThanItsValuesPerStep) {
    // Eight times the steps of a three-resistor divider cost per step about
    // its values and their records: some 1.2 KB (once 3.2 KB with a whole
    // circuit kept for every step until the log was written, then 2.4 KB
    // with a full-size circuit record and a result slot for every step, and
    // 1.6 KB with every step's overrides made before any was built and its
    // message kept where it said what the step before said).
    auto netlist = [&](int steps) {
        // The step runs from 1 to the count in steps of 1, so netlist(2000) has 2000 operating
        // points. Each count gets its own file name. The number of threads is fixed, because more
        // of them would hold more steps at once and the figure would depend on the machine.
        return write("op" + std::to_string(steps) + ".cir",
                     "div\nv1 in 0 1\nr1 in mid {r}\nr2 mid out 1k\nr3 out 0 1k\n.param r=1k\n.step param r 1 " +
                         std::to_string(steps) + " 1\n.options threads=2\n.op\n.end\n")
            .string();
    };
    const long a = run_peak_kb({netlist(2000)}), b = run_peak_kb({netlist(16000)});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Bytes for each of the 14,000 steps between the runs. The bound of 1800 allows for a
    // difference of about 24,600 KB.
    EXPECT_LT(double(b - a) * 1024 / 14000, 1800) << a << " KB with 2000 steps, " << b << " KB with 16000";
}

TEST_F(CliTest, AStoppedRunWritesWhatItComputedAsACompleteOneDoes) {
    if (!kTestHooks) GTEST_SKIP() << "built without the test hooks";
    // Stopped halfway, a ladder's partial results (some 40 MB of points)
    // go to the files as they went while it ran: the run holds no more
    // than its complete twin.
    const auto path = write("stop.cir", rc_ladder(300, false, ".tran 0 12m 0 1u"));
    const long whole = run_peak_kb({path.string()});
    long stopped = 0;
    {
        // 0.006 is half of the 12 ms the design asks for. The block ends before the query below,
        // so the variable holds for the one run alone.
        EnvFor stop("OSTREL_TEST_STOP", "0.006");
        stopped = run_peak_kb({path.string()}, 5);
    }
    ASSERT_GT(whole, 0);
    ASSERT_GT(stopped, 0) << "the run was not stopped";
    // Twice the complete run's peak leaves room for the spread between runs. Gathering the 40 MB
    // of points in memory at the stop is what it has to catch.
    EXPECT_LT(stopped, 2 * whole) << stopped << " KB stopped, " << whole << " KB complete";
    // What it computed is there, flagged as partial.
    auto q = run({"query", (root_ / "stop.raw").string(), "V(n300)", "--at", "5m"});
    EXPECT_EQ(q.code, 0) << q.err;
    EXPECT_NE(q.err.find("partial: the run was stopped by the user at"), std::string::npos) << q.err;
}

TEST_F(CliTest, AStopAtAnyStageKeepsWhatWasComputed) {
    if (!kTestHooks) GTEST_SKIP() << "built without the test hooks";
    // The same design run once with 1 V and then with 2 V, stopped as each
    // stage begins: from the simulation's end on, the new results are kept
    // (measured or not); before it, nothing is written and the run says the
    // files on disk are the earlier run's.
    struct Case {
        // kept says whether the results on disk afterwards are those of the stopped run, with 2 V,
        // or still those of the run before it, with 1 V.
        const char* stage;
        bool kept;
    };
    // Both voltages are written to the same ph.cir, so the second run would replace the files of
    // the first. With 1 kΩ and 1 µF the time constant is 1 ms, and after 4 ms the output has
    // reached 1 - e^-4 = 0.982 of the input: 0.982 V for 1 V and 1.963 V for 2 V.
    auto design = [&](int volts) {
        return write("ph.cir", "* stages\nV1 in 0 PULSE(0 " + std::to_string(volts) +
                                   " 0 1u 1u 1 2)\nR1 in out 1k\nC1 out 0 1u\n.meas tran v FIND V(out) AT 4m\n.tran 0 5m\n.end\n");
    };
    for (const Case c : {Case{"elaborating the design", false}, Case{"simulating", false}, Case{"measuring", true},
                         Case{"writing the results", true}}) {
        // Starts every round from complete 1 V results; those of the round before could hold the 2
        // V ones.
        auto first = run({"run", design(1).string()});
        ASSERT_EQ(first.code, 0) << first.err;
        Result r;
        {
            EnvFor stop("OSTREL_TEST_STOP", c.stage);
            r = run({"run", design(2).string()});
        }
        EXPECT_EQ(r.code, 5) << c.stage << ": " << r.err;
        auto q = run({"query", (root_ / "ph.raw").string(), "V(out)", "--at", "4m"});
        ASSERT_EQ(q.code, 0) << q.err;
        // ": 1.96" is the 2 V run and ": 9.8" the 1 V run, whose value has the digits 982. The
        // value read back tells whose results are on disk, which the file's existence would not.
        EXPECT_NE(q.out.find(c.kept ? ": 1.96" : ": 9.8"), std::string::npos) << c.stage << ": " << q.out;
        if (c.kept) {
            EXPECT_NE(r.out.find("wrote " + (root_ / "ph.raw").string()), std::string::npos) << c.stage << ": " << r.out;
            EXPECT_NE(r.err.find("after the simulation: its results are complete and kept"), std::string::npos)
                << c.stage << ": " << r.err;
            // The simulation had reached its end when the stop came, so these results must not be
            // marked partial, although the run itself ended with 5.
            EXPECT_EQ(q.err.find("partial"), std::string::npos) << c.stage << ": " << q.err;
        } else {
            EXPECT_EQ(r.out.find("wrote"), std::string::npos) << c.stage << ": " << r.out;
            EXPECT_NE(r.err.find(
                          "nothing was written, and " + (root_ / "ph.raw").string()),
                      std::string::npos)
                << c.stage << ": " << r.err;
            EXPECT_NE(r.err.find("are still the results of an earlier run"), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliTest, ASteppedRunHoldsTheStepsBeingComputedNotTheResult) {
    // Steps of some 25 MB of points each, a few computed at once: with the
    // store or without, four times the steps take about the memory of a
    // few, since a step computed ahead of its turn waits on the disk.
    auto netlist = [&](int steps) {
        std::string text = "* steps\nV1 n0 0 SINE(0 1 1k)\n";
        for (int k = 1; k <= 10; ++k)
            text += "R" + std::to_string(k) + " n" + std::to_string(k - 1) + " n" + std::to_string(k) + " {r}\nC" +
                    std::to_string(k) + " n" + std::to_string(k) + " 0 10n\n";
        // From 1k to 4k or 16k in steps of 1k gives 4 or 16 steps. Both counts are at least the 4
        // threads, so as many steps can be computed at once in the small run as in the large one.
        text += ".step param r 1k " + std::to_string(steps) + "k 1k\n.options threads=4\n.tran 0 10m 0 0.1u\n.end\n";
        return write("s" + std::to_string(steps) + ".cir", text).string();
    };
    const std::string few = netlist(4), many = netlist(16);
    // A step has 10 ms / 0.1 µs = 100,000 points. With the time, 11 voltages and 21 currents as
    // doubles that makes 26.4 MB, about 25 times 1024 KB.
    const long step_kb = 25 * 1024;
    for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"--no-store"}}) {
        auto args = [&](const std::string& p) {
            std::vector<std::string> a{p};
            a.insert(a.end(), extra.begin(), extra.end());
            return a;
        };
        const long a = run_peak_kb(args(few)), b = run_peak_kb(args(many));
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        // Twelve more steps hold some 300 MB of points, and they may cost less than the points of
        // one.
        EXPECT_LT(b - a, step_kb) << a << " KB with 4 steps, " << b << " KB with 16" << (extra.empty() ? "" : " (no store)");
        // The first round leaves s16.osw on disk, so in the second the run with --no-store also
        // has to remove the store of the run before it; left there, it would no longer belong to
        // the new .raw.
        EXPECT_EQ(fs::exists(root_ / "s16.osw"), extra.empty());
    }
}

TEST_F(CliTest, EverySignalThatAsksToEndStopsARunAsCtrlCDoes) {
    if (!kTestHooks) GTEST_SKIP() << "built without the test hooks";
    // Each signal at each stage: before the simulation has points nothing
    // is written and the earlier results are said to be the earlier run's;
    // stopped while simulating, the points so far are kept, marked partial;
    // from the simulation's end on, the results are complete and kept.
    struct Case {
        const char* stage;
        const char* kept;  // the value at 4 ms read afterwards ("" when none)
        bool partial;
    };
    // The same 1 V and 2 V pair as in the stage test above, so ": 9.8" stands for the earlier run
    // and ": 1.96" for the stopped one.
    auto design = [&](int volts) {
        return write("sg.cir", "* signals\nV1 in 0 PULSE(0 " + std::to_string(volts) +
                                   " 0 1u 1u 1 2)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 5m\n.end\n");
    };
    for (const char* sig : {"TERM", "HUP", "QUIT"}) {
        // A stage can also be a time: 0.0045 stops the simulation at 4.5 ms of its 5 ms. That lies
        // past the 4 ms at which the value is read, so the partial results contain the point.
        for (const Case c : {Case{"elaborating the design", ": 9.8", false}, Case{"0.0045", ": 1.96", true},
                             Case{"writing the results", ": 1.96", false}}) {
            const std::string what = std::string(sig) + " at " + c.stage;
            ASSERT_EQ(run({"run", design(1).string()}).code, 0);
            Result r;
            {
                EnvFor stop("OSTREL_TEST_STOP", c.stage);
                EnvFor with("OSTREL_TEST_STOP_SIGNAL", sig);
                r = run({"run", design(2).string()});
            }
            EXPECT_EQ(r.code, 5) << what << ": " << r.err;
            auto q = run({"query", (root_ / "sg.raw").string(), "V(out)", "--at", "4m"});
            ASSERT_EQ(q.code, 0) << what << ": " << q.err;
            EXPECT_NE(q.out.find(c.kept), std::string::npos) << what << ": " << q.out;
            // The comparison works in both directions: the note has to be there for the partial
            // results and must be absent for the two complete ones.
            EXPECT_EQ(q.err.find("partial: the run was stopped by the user at ") != std::string::npos, c.partial)
                << what << ": " << q.err;
            for (const auto& e : fs::directory_iterator(root_)) {
                const std::string name = e.path().filename().string();
                // A stopped run still cleans up after itself. Its working files, the store set
                // aside and the lock have to be gone; these are what a killed run leaves, as the
                // next test shows.
                EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".kept") || name.ends_with(".lock"))
                    << what << ": " << name;
            }
        }
    }
}

TEST_F(CliTest, AKilledRunsLeftoversAreFoundAndSaidByTheNextReader) {
    // SIGKILL leaves no chance to clean up: the next query puts the earlier
    // store back, removes the half-written files and says so.
    auto design = [&](const char* stop) {
        return write("kl.cir", std::string("* kill\nV1 in 0 SINE(0 1 1meg)\nR1 in out 1k\nC1 out 0 1n\n.tran 0 ") +
                                   stop + " 0 10n\n.end\n");
    };
    // This short run leaves a finished set of results for the killed one to set aside. 20 µs in
    // steps of at most 10 ns is at least 2000 points.
    ASSERT_EQ(run({"run", design("20u").string()}).code, 0);
    const auto p = design("10");
    // The same kl.cir now asks for 10 s, which is far too long to end before the kill.
    const pid_t child = start_run(p);
    ASSERT_GE(child, 0);
    const fs::path kept = root_ / "kl.osw.kept";
    auto temporaries = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(root_)) n += e.path().extension() == ".tmp";
        return n;
    };
    // Waits until the earlier store has been set aside and a new file is half-written. Killed
    // before that, the run would leave nothing to recover.
    ostrel_testing::wait_until([&] { return fs::exists(kept) && temporaries() > 0; });
    ::kill(child, SIGKILL);
    int status = 0;
    // Collecting the child also makes its process id disappear; until then it stays as a zombie,
    // which a check for a living process would still find.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto q = run({"query", (root_ / "kl.raw").string()});
    EXPECT_EQ(q.code, 0) << q.err;
    const std::string pid = "(process " + std::to_string(child) + ")";
    EXPECT_NE(q.err.find("warning: a run killed before its end " + pid + " left " + (root_ / "kl.osw").string() +
                         " unfinished: the earlier results store it had set aside is back in its place"),
              std::string::npos)
        << q.err;
    EXPECT_NE(q.err.find(", left half-written by a run killed before its end " + pid), std::string::npos) << q.err;
    // 2018 points is the size of the 20 µs run, so the query answers from the earlier results and
    // not from what the killed run had begun.
    EXPECT_NE(q.out.find("2018 points"), std::string::npos) << q.out;
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(root_ / "kl.lock"));
    EXPECT_EQ(temporaries(), 0u);
    // Said once: what is left is the earlier run's whole set.
    EXPECT_EQ(run({"query", (root_ / "kl.raw").string()}).err, "");
}

// Each reader keeps its promises: windows, named values, counts, the one
// message for a signal that is not there, and what a slip of the keyboard
// most likely meant.
TEST_F(CliTest, ReadersKeepTheirPromises) {
    auto cir = write("rc.cir", "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 5m 10m)\nR1 in out 1k\nC1 out 0 1u\n.tran 10m\n.end\n");
    ASSERT_EQ(run({"run", cir.string()}).code, 0);
    const std::string raw = (root_ / "rc.raw").string();
    std::string floating = "* floating\nV1 a 0 1\n";
    // Each of the nodes n0 to n299 is reached through two capacitors only and so has no path for
    // direct current. One warning a node makes 300, and the summary must count them without a cap.
    for (int i = 0; i < 300; ++i)
        floating += "C" + std::to_string(i) + " a n" + std::to_string(i) + " 1p\nCb" + std::to_string(i) + " n" +
                    std::to_string(i) + " 0 1p\n";
    const auto many = write("float.cir", floating + ".op\n.end\n");
    const auto sheet_as_symbol = write("sheet.asy", "Version 4\nSHEET 1 880 680\nWIRE 0 0 16 0\n");
    // Seven cases below expect this same text, from query in four forms and from convert, plot and
    // meas. A command that words the failure on its own fails its case.
    const std::string missing =
        "no signal V(ot) in the results (nearest: V(out) or V(in)); available: V(in), V(out), I(C1), I(R1), I(V1)";
    // An empty in_out or in_err asks for nothing, since searching for an empty string succeeds in
    // whatever text. For the same reason not_in_out is looked at only when it is filled: an empty
    // one would be found and fail the case.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string in_out, in_err, not_in_out;
    };
    // Some cases come in pairs. --json after the command turns a usage error into JSON, but as the
    // value of --title it is just a title, and the error stays text. The window from 9.9m has to
    // start at its first point and must not hold the line for time 0.
    const Case cases[] = {
        {"csv window past the data", {"query", raw, "V(out)", "--csv", "--from", "1", "--to", "2"}, 1, "",
         "the window 1s..2s lies outside the data (0..10ms)", "V(out)"},
        {"csv window", {"query", raw, "V(out)", "--csv", "--from", "9.9m"}, 0, "time,V(out)\n9.9", "", "\n0e0,"},
        {"named operating point", {"query", raw, "V(out)", "--op"}, 0, "V(out)", "", "V(in)"},
        {"every warning counted", {"check", many.string()}, 0, "0 errors, 300 warnings", "", ""},
        {"no signal", {"query", raw, "V(ot)"}, 1, "", missing, ""},
        {"no signal at a point", {"query", raw, "V(ot)", "--at", "1m"}, 1, "", "ostrel: " + missing, ""},
        {"no signal in a csv", {"query", raw, "V(ot)", "--csv"}, 1, "", missing, ""},
        {"no signal in stats", {"query", raw, "V(ot)", "--stats"}, 1, "", missing, ""},
        {"no signal converted", {"convert", raw, (root_ / "x.csv").string(), "-s", "V(ot)"}, 1, "", missing, ""},
        {"no signal plotted", {"plot", raw, "V(ot)", "--output", (root_ / "x.png").string()}, 1, "", missing, ""},
        {"no signal measured", {"meas", raw, "-e", "tran m MAX V(ot)"}, 1, "", missing, ""},
        {"subcommand typo", {"rn", cir.string()}, 2, "", "unknown subcommand rn; did you mean run?", ""},
        {"option typo", {"run", "--timout", "1", cir.string()}, 2, "", "unknown option --timout; did you mean --timeout?", ""},
        {"flag typo", {"convert", raw, (root_ / "y.raw").string(), "--asci"}, 2, "", "did you mean --ascii?", ""},
        {"stats typo", {"query", raw, "--stat"}, 2, "", "did you mean --stats", ""},
        {"global typo", {"--jsn", "query", raw}, 2, "", "unknown option --jsn; did you mean --json?", ""},
        {"usage error as JSON", {"--json", "rn", cir.string()}, 2,
         "\"error\": \"unknown subcommand rn; did you mean run?\",\n  \"exit_code\": 2", "", ""},
        {"usage error as JSON, asked after the command", {"plot", raw, "V(out)", "--json"}, 2,
         "\"error\": \"--output is required\"", "", ""},
        {"a title that reads like --json", {"plot", raw, "V(out)", "--title", "--json"}, 2, "", "--output is required",
         "exit_code"},
        {"a schematic's text as a symbol", {"fmt", "--write", sheet_as_symbol.string()}, 2, "",
         "is not a symbol (it holds a schematic's records (SHEET, WIRE, SYMBOL) from line 2)", ""},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.what << ": " << r.err;
        if (!c.not_in_out.empty()) {
            EXPECT_EQ(r.out.find(c.not_in_out), std::string::npos) << c.what << ": " << r.out;
        }
    }
    // The last case ran fmt --write on this file and was refused, so its text has to be what was
    // written at the start.
    std::ifstream kept(sheet_as_symbol);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "Version 4\nSHEET 1 880 680\nWIRE 0 0 16 0\n");
}
