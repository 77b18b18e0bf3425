// What a usage report may carry: the known events with names, numbers and
// flags; a path, a file name, a netlist line or any other text is refused.
#include <gtest/gtest.h>

#include "velmora/usage.hpp"

namespace velmora {
namespace {

// Wraps one event in an otherwise valid report, so a refusal below comes from the event.
Json report(Json event) { return {{"client", "c0ffee-42"}, {"batch", Json::array({std::move(event)})}}; }

TEST(UsageReport, CarriesOnlyNamesNumbersAndFlags) {
    auto ok = usage::checked_body(report({{"event", "simulation_run"},
                                          {"time", "2026-12-29T06:50:00.000Z"},
                                          {"properties", {{"ok", true}, {"analysis", "tran"}, {"elapsed_ms", 12.5}}},
                                          {"set", {{"simulations_tran", 3}}},
                                          {"ignored", "whatever the page adds"}}));
    ASSERT_TRUE(ok) << ok.error();
    // The result is text ready to send, so it is parsed again to look inside. protocol was not in
    // the input; checked_body adds it.
    Json sent = Json::parse(*ok);
    EXPECT_EQ(sent["protocol"], 1);
    EXPECT_EQ(sent["batch"][0]["properties"]["analysis"], "tran");
    // An unknown key next to the event's own fields is dropped, not refused, while a bad value
    // inside properties refuses the whole report.
    EXPECT_FALSE(sent["batch"][0].contains("ignored"));

    // A bare word such as tran passed above; here a path, a name with a space and a dot, a netlist
    // line and a nested object do not. The last two rows leave out report because they break the
    // list or the client id that it would fill in.
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {report({{"event", "file_opened"}, {"properties", {{"ext", "/home/ann/secret.asc"}}}}),
         "the usage event file_opened holds more than names, numbers and flags"},
        {report({{"event", "file_opened"}, {"properties", {{"name", "My Amp.asc"}}}}),
         "the usage event file_opened holds more than names, numbers and flags"},
        {report({{"event", "command_executed"}, {"properties", {{"line", "R1 in out 1k"}}}}),
         "the usage event command_executed holds more than names, numbers and flags"},
        {report({{"event", "command_executed"}, {"properties", {{"nested", {{"a", 1}}}}}}),
         "the usage event command_executed holds more than names, numbers and flags"},
        {report({{"event", "$autocapture"}}), "\"$autocapture\" is not a usage event"},
        {{{"client", "c"}, {"batch", Json::array()}}, "a usage report is a list of 1 to 100 events"},
        {{{"batch", Json::array({{{"event", "file_opened"}}})}}, "a usage report names its anonymous client id"},
    };
    for (const Case& c : cases) {
        auto r = usage::checked_body(c.args);
        ASSERT_FALSE(r) << c.args.dump();
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(UsageReport, GoesOnlyToAnHttpsAddress) {
    EXPECT_EQ(usage::post("", "{}").error(), "this build of Velmora sends no usage reports");
    // The refusal is for the scheme, and the message repeats the address in full.
    EXPECT_EQ(usage::post("http://collector.example.org/batch", "{}").error(),
              "the usage report address http://collector.example.org/batch is not HTTPS");
}

}  // namespace
}  // namespace velmora
