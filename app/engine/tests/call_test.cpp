/*
 * Drives the engine through call, the entry point that takes a command name and JSON arguments,
 * and checks the reply or the exact text of the refusal. The arguments of the refusal tests are
 * written as JSON text and go through parse, and error_of turns the outcome into one string to
 * compare. Tests that need files write them into a temporary directory of their own. The last
 * tests hold the published command list against what the commands ask for, and sample the dialect
 * tables.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ostrel_app_engine/args.hpp"
#include "ostrel_app_engine/engine.hpp"
#include "ostrel_support/json_map.hpp"

using namespace ostrel_app_engine;
using app_engine_test::TempDir;
using app_engine_test::write_file;

namespace {

Json parse(std::string_view text) {
    auto j = ostrel::json_map::parse(text);
    EXPECT_TRUE(j.has_value()) << text;
    // A function that returns a value cannot use the ASSERT macros, so a bad text is recorded as a
    // failure and the test goes on with null.
    return j ? *j : Json();
}

std::string error_of(std::string_view cmd, std::string_view args) {
    auto r = call(cmd, parse(args));
    // A command that unexpectedly succeeds yields a marked text, so the comparison fails and shows
    // the reply.
    return r ? "<ok: " + r->dump() + ">" : r.error().message();
}

}  // namespace

// Texts are compared whole, so a change of wording, quoting or order of checks shows up here.
// Names must match exactly, including case and trailing spaces, and names starting with wave_ have
// a refusal of their own. The row with path given twice also needs parse to keep both keys, since
// call sees only the parsed value.
TEST(Call, RefusalTexts) {
    struct Case {
        std::string_view cmd, args, error;
    } cases[] = {
        {"Schematic_open", "{}", "unknown engine command \"Schematic_open\""},
        {"schematic_open ", "{}", "unknown engine command \"schematic_open \""},
        {"", "null", "unknown engine command \"\""},
        {"a\"b\nc\\", "null", "unknown engine command \"a\\\"b\\nc\\\\\""},
        {"x\x01", "null", "unknown engine command \"x\\u{1}\""},
        {"wave_", "null", "unknown waveform command \"wave_\""},
        {"wave_nope", "{}", "unknown waveform command \"wave_nope\""},
        {"schematic_open", "{}", "bad arguments: missing field `path`"},
        {"schematic_open", "\"a.asc\"", "bad arguments: invalid type: string \"a.asc\", expected struct PathArgs"},
        {"schematic_open", "[]", "bad arguments: invalid length 0, expected struct PathArgs with 1 element"},
        {"sim_pause", "{\"path\":null}", "bad arguments: missing field `paused`"},
        {"sim_run", "{\"path\":\"a\",\"path\":\"b\"}", "bad arguments: duplicate field `path`"},
        {"sim_run", "[\"a.cir\"]", "bad arguments: invalid type: sequence, expected struct RunArgs"},
        {"sim_run", "{\"path\":\"a\",\"searchPaths\":null}",
         "bad arguments: invalid type: null, expected a sequence"},
        {"symbol_search", "[\"r\"]", "bad arguments: invalid type: sequence, expected struct SearchArgs"},
        {"symbol_search", "{\"limit\":3}", "bad arguments: missing field `query`"},
        {"sim_live", "{\"have\":[1]}", "bad arguments: missing field `path`"},
        {"meas_run", "{\"script\":\"\"}", "bad arguments: missing field `raw`"},
        {"meas_run", "{\"raw\":\"x.raw\"}", "bad arguments: missing field `script`"},
        {"sim_progress", "{\"path\":3}", "bad arguments: invalid type: integer `3`, expected a string"},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed command and arguments
    // tell which row it was.
    for (const Case& c : cases) EXPECT_EQ(error_of(c.cmd, c.args), c.error) << c.cmd << " " << c.args;
}

TEST(Call, CommandsWithoutRecordIgnoreTheirArguments) {
    for (std::string_view args : {"null", "{\"x\":1}", "[1,2]", "\"junk\""}) {
        auto jobs = call("sim_jobs", parse(args));
        ASSERT_TRUE(jobs) << args;
        // Expects an empty list, so no test in the same process may leave a simulation job behind.
        EXPECT_EQ(*jobs, Json::array());
        auto refresh = call("library_refresh", parse(args));
        ASSERT_TRUE(refresh) << args;
        EXPECT_TRUE(refresh->is_null());
    }
}

TEST(Call, NullArgumentsOfProgressAndStopAreNoPath) {
    // The nullptr becomes a JSON null, which these two commands accept although their path is left
    // out.
    auto p = call("sim_progress", nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)["running"], false);
    EXPECT_EQ((*p)["jobs"], 0);
    auto s = call("sim_stop", nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, false);
}

TEST(Call, UnknownKeysAreIgnored) {
    TempDir dir;
    write_file(dir / "a.asc", "Version 4\nSHEET 1 880 680\nWIRE 16 16 96 16\n");
    Json args = {{"path", (dir / "a.asc").string()}, {"zoom", 3}};
    auto r = call("schematic_open", args);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->contains("schematic"));
}

TEST(Call, SymbolSearchLimit) {
    TempDir dir;
    // 230 files exceed the default limit of 200; with fewer, the first two counts below could not
    // show that a limit applies.
    for (int i = 0; i < 230; ++i)
        write_file(dir / ("zq" + std::to_string(i) + ".asy"), "Version 4\nSymbolType CELL\n");
    Json lib = {{"searchPaths", Json::array({dir.path().string()})}};
    auto count = [&](Json extra) {
        Json args = {{"query", "zq"}};
        args.update(lib);
        // Applied last, so that a key in extra would win over the common arguments.
        args.update(extra);
        auto r = call("symbol_search", args);
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r ? r->size() : 0;
    };
    EXPECT_EQ(count(Json::object()), 200u);
    EXPECT_EQ(count({{"limit", nullptr}}), 200u);
    EXPECT_EQ(count({{"limit", 7}}), 7u);
}

TEST(Call, WaveNamesGoToTheWaveformService) {
    auto r = call("wave_windows", nullptr);
    ASSERT_TRUE(r) << r.error().message();
    // The test is about where the name is sent, so either shape of reply will do.
    EXPECT_TRUE(r->is_array() || r->is_object());
}

// The command list is the table the calls are answered from: every command
// in it answers (no "unknown engine command"), and a record's first required
// field, left out, is the field the refusal names.
TEST(Call, CommandListIsWhatTheCommandsRead) {
    const Json schemas = command_schemas();
    ASSERT_TRUE(schemas.contains("sim_run"));
    EXPECT_FALSE(schemas.contains("sim_bogus"));
    for (const auto& [cmd, schema] : schemas.items()) {
        const Json& fields = schema["fields"];
        // Takes the first required field in the order listed, as with {} that is the one the
        // refusal is expected to name. Reordering the fields in the list without the reading code
        // would fail here.
        auto required = std::find_if(fields.begin(), fields.end(), [](const Json& f) { return f["required"] == true; });
        // A command without required fields would accept {} and really run, so it is skipped.
        if (required == fields.end()) continue;
        const std::string error = error_of(cmd, "{}");
        EXPECT_EQ(error.find("unknown engine command"), std::string::npos) << cmd;
        const std::string key = (*required)["key"];
        EXPECT_NE(error.find("`" + key + "`"), std::string::npos) << cmd << ": " << error;
    }
}

// The dialect is the simulator's own: every option row with its kind,
// default and unit, and every card with its levels and its parameters'
// synonyms and units, the numbers written as the reference pages write them.
TEST(Call, DialectGivesOptionsAndCards) {
    auto r = call("dialect", nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    auto option = [&](std::string_view name) {
        for (const auto& o : (*r)["options"])
            if (o["name"] == name) return o;
        // A name that is not in the table gives null, which the checks on threads and maxclocks
        // use to tell present from absent.
        return Json();
    };
    // Compares the whole row, so an extra key, such as a unit for this plain number, would fail
    // too. Defaults are strings, which keeps their spelling: 1e-6 is not the same as 0.000001.
    EXPECT_EQ(option("trtol"), parse(R"({"name":"trtol","kind":"number","default":"2","description":"truncation-error overestimate factor of the time-step control"})"));
    EXPECT_EQ(option("vntol")["default"], "1e-6");
    EXPECT_EQ(option("vntol")["unit"], "V");
    EXPECT_EQ(option("itl1")["kind"], "integer");
    EXPECT_EQ(option("itl1")["default"], "100");
    EXPECT_EQ(option("noopiter")["default"], "off");
    EXPECT_EQ(option("method")["choices"], parse(R"(["trap","modtrap","gear"])"));
    EXPECT_FALSE(option("threads").is_null());
    EXPECT_TRUE(option("maxclocks").is_null());

    // Points into the reply held by r, so the loop must go by reference; a copy would leave the
    // pointer dangling. Cards without a params entry compare as an empty string and are passed
    // over.
    const Json* bsim3 = nullptr;
    for (const auto& c : (*r)["cards"])
        if (c.value("params", "") == "bsim3") bsim3 = &c;
    ASSERT_NE(bsim3, nullptr);
    EXPECT_EQ((*bsim3)["letter"], "M");
    EXPECT_EQ((*bsim3)["types"], parse(R"(["nmos","pmos"])"));
    EXPECT_EQ((*bsim3)["levels"], parse("[7,8,49]"));
    // Stays null if the parameter is not found, and the comparisons below then fail.
    Json ikf;
    for (const auto& p : (*r)["lists"]["bjt"]["params"])
        if (p["name"] == "ikf") ikf = p;
    EXPECT_EQ(ikf["synonyms"], parse(R"(["ik"])"));
    EXPECT_EQ(ikf["default"], "inf");
    EXPECT_EQ(ikf["unit"], "A");
}
