/*
 * Checks the run log as text: a LogInput is filled by hand, turned into the log and searched for
 * the lines expected. The tests cover a run that fails before it has circuits, option and
 * tolerance lines, stepped runs with messages per step, and writing the log to disk. Most start
 * from one shared input with a single transient circuit and change only what they are about. Line
 * order matters, since many expected strings span several lines.
 */
#include "ostrel_session/log.hpp"
#include "ostrel_support/version.hpp"

#include <gtest/gtest.h>

using namespace ostrel_session;
using namespace ostrel_session::pipeline;
namespace circ = ostrel_netlist::circuit;

namespace {

// The options stand in the netlist text only; the circuit's own option fields stay unset. The +
// line continues .options, so both settings end up on one "Options:" line of the log.
LogInput base_input() {
    LogInput in;
    in.input = "/d/amp.cir";
    in.start_time = "Thu Dec 17 00:00:00 2026";
    in.netlist = "* t\n.options reltol=1e-4\n+ gmin=1e-10\n.end\n";
    circ::FlatCircuit c;
    c.analyses.push_back(circ::Analysis{circ::Analysis::Tran{}});
    in.circuits.push_back(c);
    in.elapsed = 0.0125;
    return in;
}

}  // namespace

// Without circuits the log has no solver, tolerance or elapsed-time lines: only the header, the
// diagnostics and the reason for the failure.
TEST(RunLog, EarlyFailure) {
    LogInput in = base_input();
    in.kind = FileKind::Schematic;
    in.input = "/d/amp.asc";
    in.circuits = {};
    in.error = "netlist errors";
    in.diagnostics.push_back(diag::Diagnostic::error("syntax", "bad line"));
    EXPECT_EQ(log_text(in),
              std::string("Velmora ") + ostrel::VERSION + "\nCircuit: * /d/amp.asc\nStart Time: Thu Dec 17 00:00:00 2026\n"
              "error: bad line\n\nSimulation Failed: netlist errors\n\n");
}

TEST(RunLog, OptionsTolerancesAndMessages) {
    LogInput in = base_input();
    auto& c = in.circuits.front();
    // Set apart from the netlist text, because the log uses both: the "Options:" line repeats the
    // spelling 1e-4, while the tolerance line prints this number as 0.0001.
    c.options.make().reltol = 1e-4;
    // 0.5 is above the limit of .1, and the notice comes three times with no line break between.
    // The thread count 2.7 is cut to 2.
    c.options.make().text["trapdamp"] = "0.5";
    c.options.make().text["threads"] = "2.7";
    // Steps count from 0, so Step1 belongs to a second step that this run doesn't have, and its
    // text must stay out.
    in.messages = {{"Warning", "w1"}, {"Step1.OpMethod", "skip"}, {"StateSaved", "s.state"}};
    // A failed measurement is left out of the warnings by its code, while the other diagnostic is
    // shown ahead of the run's own messages.
    in.diagnostics.push_back(diag::Diagnostic::warning("meas-failed", "hidden"));
    in.diagnostics.push_back(diag::Diagnostic::warning("x", "shown"));
    std::string text = log_text(in);
    EXPECT_NE(text.find("Options:reltol=1e-4 gmin=1e-10\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Limiting TrapDamp to .1Limiting TrapDamp to .1Limiting TrapDamp to "
                        ".1solver = Normal\nMaximum thread count: 2\ntnom = 27\ntemp = 27\n"
                        "method = trap\nreltol = 0.0001\nWARNING: shown\nWARNING: w1\n\n"
                        "Simulation state saved to file s.state\nTotal elapsed time: 0.013 "
                        "seconds.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_EQ(text.find("skip"), std::string::npos);
}

// Options without a field are written when they differ from their default;
// a value that is not a number always differs.
TEST(RunLog, OptionsWithoutAFieldWhenNotTheirDefault) {
    const struct {
        const char* option;
        const char* text;
        const char* line;  // nullptr: none written
    } cases[] = {
        {"sstol", "0.001", nullptr},
        {"sstol", "0.002", "sstol = 0.002\n"},
        {"sstol", "nan", "sstol = nan\n"},
        {"mindeltagmin", "0.0001", nullptr},
        {"mindeltagmin", "1e-06", "MinDeltaGmin = 1e-06\n"},
        {"bypass", "0", nullptr},
        {"bypass", "1", "bypass = true\n"},
        {"bypass", "nan", "bypass = true\n"},
    };
    for (const auto& c : cases) {
        LogInput in = base_input();
        // The log without the option is the baseline: a default value must leave the whole text
        // unchanged, not merely lack its own line.
        const std::string plain = log_text(in);
        in.circuits.front().options.make().text[c.option] = c.text;
        const std::string text = log_text(in);
        if (!c.line)
            EXPECT_EQ(text, plain) << c.option << "=" << c.text;
        else
            EXPECT_NE(text.find(std::string("method = trap\n") + c.line), std::string::npos) << text;
    }
}

TEST(RunLog, StepLines) {
    EXPECT_EQ(step_line({}), ".step ");
    // Names are written in lower case, and a temperature gets a degree sign, given here as its two
    // UTF-8 bytes.
    EXPECT_EQ(step_line({{"TEMP", 50}, {"R", 1000}}), ".step temp=50\xC2\xB0 r=1000");

    // A stepped .op over two dimensions writes a line where the outer value changes.
    LogInput in = base_input();
    in.circuits = {};
    for (double outer : {1.0, 2.0})
        for (double inner : {10.0, 20.0}) {
            circ::FlatCircuit c;
            c.analyses.push_back(circ::Analysis{circ::Analysis::Op{}});
            // The inner value comes first in step_values, so the steps run (a=10, b=1), (20, 1),
            // (10, 2), (20, 2). Only b gets a line, and only at the first and third step.
            c.step_values = {{"a", inner}, {"b", outer}};
            in.circuits.push_back(c);
        }
    // Step2, counted from 0, is the third circuit, the first with b = 2, so its method follows
    // that line directly.
    in.messages = {{"Step2.OpMethod", "Direct Newton"}};
    std::string text = log_text(in);
    EXPECT_NE(text.find("\n.step b=1\nsolver"), std::string::npos) << text;
    EXPECT_NE(text.find("\n.step b=2\nDirect Newton\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(".step b=1\n", text.find("solver")), std::string::npos);

    // A nested .dc without .step writes one line per outer value, blank at the end.
    LogInput dc = base_input();
    circ::Analysis::Dc sweeps;
    sweeps.sweeps.push_back({"v1", circ::Sweep{circ::Sweep::Lin{0, 1, 1}}});
    // The second sweep is the outer one: 0 to 2 by 1 gives three lines, whatever the number of v1
    // points.
    sweeps.sweeps.push_back({"v2", circ::Sweep{circ::Sweep::Lin{0, 2, 1}}});
    dc.circuits.front().analyses = {circ::Analysis{sweeps}};
    std::string dtext = log_text(dc);
    EXPECT_NE(dtext.find(".step v2=0 \n.step v2=1 \n.step v2=2 \n"), std::string::npos) << dtext;
}

// A step's messages are kept only where they change: a step without any
// says what the one before it said, an empty one nothing.
TEST(RunLog, StepsSayTheMessagesOfTheStepBeforeUntilTheyChange) {
    LogInput in = base_input();
    in.circuits = {};
    for (double r : {1.0, 2.0, 3.0, 4.0, 5.0}) {
        circ::FlatCircuit c;
        c.analyses.push_back(circ::Analysis{circ::Analysis::Op{}});
        c.step_values = {{"r", r}, {"s", 1}};
        in.circuits.push_back(c);
    }
    // Traced by step: 0 says "first", 1 has no entry and repeats it, 2 says "second", 3 is set to
    // empty and prints nothing, and 4 prints both of its entries in order.
    in.messages = {{"OpMethod", "first"}, {"Step2.OpMethod", "second"}, {"Step3.OpMethod", ""},
                   {"Step4.OpMethod", "third"}, {"Step4.OpMethod", "fourth"}};
    const std::string text = log_text(in);
    const auto steps = text.find("first\n");
    ASSERT_NE(steps, std::string::npos) << text;
    EXPECT_EQ(text.substr(steps, text.find("Total elapsed") - steps), "first\nfirst\nsecond\nthird\nfourth\n") << text;
}

// A failed write returns the system's error text and leaves files.log unset, so no missing log is
// listed as output. With the flag false there is neither an error nor an entry.
TEST(RunLog, WriteFailureLeavesNoLogEntry) {
    OutputFiles files;
    EXPECT_EQ(write_log("/nonexistent-folder/x/amp", true, "text", files),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(files.log);
    EXPECT_EQ(write_log("/tmp/never", false, "text", files), std::nullopt);
    EXPECT_FALSE(files.log);
}
