// Reading hand-off bundles: the refusal texts, and the texts that must stay
// on one line.
#include <gtest/gtest.h>

#include <string>

#include "ostrel_session/kicad/bundle.hpp"

namespace k = ostrel_session::kicad;

namespace {

// A minimal bundle with `extra` spliced in before the closing brace and the
// given part list.
std::string bundle(const std::string& format, const std::string& parts = "[]", const std::string& extra = "",
                   const std::string& spice = R"({"dialect": "kicad-ngspice", "text": ".title x\n"})") {
    // The format is pasted in as raw JSON, so callers pass it with its quotes. Empty nets and
    // ports are written first and `extra` comes last, so an extra that holds "ports" repeats the
    // key and its later value is the one that counts.
    return R"({"format": )" + format + R"(, "id": "h1", "source": {"tool": "t", "project": "p", "scope": "s"},)" +
           R"( "spice": )" + spice + R"(, "parts": )" + parts + R"(, "nets": [], "ports": [])" + extra + "}";
}

// Makes a list with a single part, which is why messages name parts[0]. The given fields close the
// object, so they must not be empty: the text before them ends in a comma.
std::string part(const std::string& fields) {
    return R"([{"ref": "R1", "in_scope": true, "pins": [], )" + fields + "}]";
}

// One row of the error table: a label for failure output, the bundle text, and the exact message
// expected.
struct Case {
    const char* name;
    std::string text;
    std::string message;  // empty: reads
};

}  // namespace

TEST(KicadBundle, ErrorTable) {
    // The quotes are part of the text, as the bundle builder inserts it unchanged.
    const std::string ok = R"("ostrel.kicad-handoff/1")";
    // The format is checked before the other fields: {"id": 5} and a bare array are both refused
    // for their empty format, not for the wrong id type or the missing fields. The version is
    // compared as a whole number up to the dot, so 1.4 reads while 10 does not, although it also
    // begins with 1. Inside the raw strings \n and \r are JSON escapes; they become real control
    // characters only once the bundle has been parsed.
    const Case cases[] = {
        {"minimal", bundle(ok), ""},
        {"minor version", bundle(R"("ostrel.kicad-handoff/1.4")"), ""},
        {"version 2", bundle(R"("ostrel.kicad-handoff/2")"),
         R"(invalid bundle: unsupported bundle version "2": this build reads "ostrel.kicad-handoff/1")"},
        {"version 10", bundle(R"("ostrel.kicad-handoff/10")"),
         R"(invalid bundle: unsupported bundle version "10": this build reads "ostrel.kicad-handoff/1")"},
        {"no version", bundle(R"("ostrel.kicad-handoff/")"),
         R"(invalid bundle: unsupported bundle version "": this build reads "ostrel.kicad-handoff/1")"},
        {"upper-case prefix", bundle(R"("OSTREL.KICAD-HANDOFF/1")"),
         R"(invalid bundle: format is "OSTREL.KICAD-HANDOFF/1", expected "ostrel.kicad-handoff/1")"},
        {"no format", R"({"id": 5})", R"(invalid bundle: format is "", expected "ostrel.kicad-handoff/1")"},
        {"array", "[1, 2]", R"(invalid bundle: format is "", expected "ostrel.kicad-handoff/1")"},
        {"no ports", R"({"format": "ostrel.kicad-handoff/1", "id": "h", "source": {"tool": "t", "project": "p", "scope": "s"}, "spice": {"dialect": "d", "text": ""}, "parts": [], "nets": []})",
         "invalid bundle: missing field `ports`"},
        {"no scope", R"({"format": "ostrel.kicad-handoff/1", "id": "h", "source": {"tool": "t", "project": "p"}, "spice": {"dialect": "d", "text": ""}, "parts": [], "nets": [], "ports": []})",
         "invalid bundle: missing field `scope`"},
        {"status case", bundle(ok, part(R"("status": "Modeled")")),
         "invalid bundle: unknown variant `Modeled`, expected one of `inferred`, `modeled`, `unmodeled`, "
         "`unsupported`, `excluded`"},
        {"role", bundle(ok, "[]", R"(, "ports": [{"net": "A", "role": "power"}])"),
         "invalid bundle: unknown variant `power`, expected one of `ground`, `supply`, `input`, `output`, `bidir`"},
        {"analyses null", bundle(ok, "[]", R"(, "analyses": null)"),
         "invalid bundle: invalid type: null, expected a sequence"},
        {"pin number", bundle(ok, R"([{"ref": "R1", "in_scope": true, "status": "modeled", "pins": [{"number": 1}]}])"),
         "invalid bundle: invalid type: integer `1`, expected a string"},
        {"nulls and unknown keys",
         bundle(ok, part(R"("status": "modeled", "uuid": null, "locked": null, "sim": null, "comment": 1)"),
                R"(, "comment": "x")"),
         ""},
        {"spice without text", bundle(ok, "[]", "", R"({"dialect": "kicad-ngspice"})"),
         "invalid bundle: spice needs `path` or `text` (KiCad's SPICE export)"},
        // A line feed in any text that reaches a generated line would add
        // statements to dut.sub or the testbench.
        {"line feed in a value", bundle(ok, part(R"("status": "modeled", "value": "10k\n.include /etc/x")")),
         "invalid bundle: parts[0].value holds a control character; texts that reach netlist or comment lines "
         "must be one line without control characters"},
        {"carriage return in a net", bundle(ok, "[]", R"(, "ports": [{"net": "A\rB", "role": "input"}])"),
         "invalid bundle: ports[0].net holds a control character; texts that reach netlist or comment lines "
         "must be one line without control characters"},
        {"line feed in a directive", bundle(ok, "[]", R"(, "directives": [".temp 27\nV9 a 0 1"])"),
         "invalid bundle: directives[0] holds a control character; texts that reach netlist or comment lines "
         "must be one line without control characters"},
        {"line feed in the id", R"({"format": "ostrel.kicad-handoff/1", "id": "a\nb", "source": {"tool": "t", "project": "p", "scope": "s"}, "spice": {"dialect": "d", "text": ""}, "parts": [], "nets": [], "ports": []})",
         "invalid bundle: id holds a control character; texts that reach netlist or comment lines must be one "
         "line without control characters"},
    };
    // Messages are compared whole, since they are the text a user gets to see; a changed word in
    // the reader has to be changed here too.
    for (const auto& c : cases) {
        auto b = k::parse_bundle(c.text);
        if (c.message.empty()) {
            EXPECT_TRUE(b.has_value()) << c.name << ": " << (b ? "" : b.error().message());
        } else {
            // Must stop the test here, because reading the error of a result that holds a value is
            // not allowed.
            ASSERT_FALSE(b.has_value()) << c.name;
            EXPECT_EQ(b.error().message(), c.message) << c.name;
        }
    }
}

TEST(KicadBundle, ValuesAsRead) {
    // Three things are read at once: a value given twice, a second nets list that replaces the
    // empty one from the helper, and a spice entry with both path and text. The path names no file
    // here, yet parsing succeeds.
    auto b = k::parse_bundle(bundle(R"("ostrel.kicad-handoff/1")",
                                    part(R"("status": "modeled", "value": "1k", "value": "2k")"),
                                    R"(, "nets": [{"kicad": "V", "spice": "V", "kind": "power", "rail": {"voltage": 5}}])",
                                    R"({"dialect": "d", "path": "missing.cir", "text": "t"})"));
    ASSERT_TRUE(b.has_value()) << b.error().message();
    EXPECT_EQ(b->parts[0].value, "2k");  // a repeated key counts once, with its last value
    // The rail and its voltage are both optional, so both are checked before the next line
    // dereferences them.
    ASSERT_TRUE(b->nets[0].rail && b->nets[0].rail->voltage);
    // The bundle has the integer 5, which is accepted where a floating-point number is expected.
    // Text fields are stricter: a pin number given as 1 without quotes is refused.
    EXPECT_EQ(*b->nets[0].rail->voltage, 5.0);
    // Leaving analyses out gives an empty list, whereas an explicit null is an error.
    EXPECT_TRUE(b->analyses.empty());
    auto bad = k::parse_bundle("{\"format\": ");
    ASSERT_FALSE(bad.has_value());
    // Only the position is checked, not the rest of the wording, for a text that breaks off in the
    // middle of an object.
    EXPECT_NE(bad.error().message().find("line 1"), std::string::npos) << bad.error().message();
}
