/*
 * The waveform commands are called by name with JSON requests, and both replies and exact error
 * texts are checked. The spectrum tests start from one valid request and spoil it field by field,
 * which also fixes the order of the checks. The digital trace test writes stores to a temporary
 * directory and shifts file times to see when a store next to a raw file is still used.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "../test_util.hpp"
#include "ostrel_wave/rpc.hpp"
#include "ostrel_wave/store.hpp"

namespace {

using namespace ostrel_wave;
using rpc::Json;

// Success becomes a fixed text, so that an unexpected reply shows up as a plain string mismatch.
std::string error_of(std::string_view method, const Json& request) {
    auto r = rpc::call(method, request);
    return r ? std::string("(no error)") : r.error().message();
}

// A request that passes all checks; tests change one field of it at a time.
Json fft_request() {
    return Json::parse(R"({"x":[0,0.25,0.5,0.75],"y":[1,2,3,4],"t0":0,"t1":1,"n":8})");
}

TEST(Rpc, FftChecksInOrder) {
    struct Case {
        const char* key;
        Json value;
        const char* error;
    };
    // A null value stands for leaving the key out. 1024.0 is refused because it parses as a
    // floating-point number and n must be an integer. The limit is 67108864, so one more is out of
    // range, and quotes, backslashes and line breaks in a window name are escaped in the message.
    const Case cases[] = {
        {"x", Json(5), "`x` must be an array of numbers"},
        {"y", Json("a"), "`y` must be an array of numbers"},
        {"y", Json::parse("[1,2]"), "x and y differ in length"},
        {"t0", Json(nullptr), "`t0` is required"},
        {"t1", Json("1"), "`t1` is required"},
        {"n", Json::parse("1024.0"), "`n` is required"},
        {"n", Json::parse("-4"), "`n` is required"},
        {"n", Json(1), "number of points 1 is out of range"},
        {"n", Json(67108865), "number of points 67108865 is out of range"},
        {"window", Json("hann2"), "unknown window \"hann2\""},
        {"window", Json("a\"b\\c\n"), "unknown window \"a\\\"b\\\\c\\n\""},
        {"t1", Json(0), "the time range is empty"},
    };
    for (const Case& c : cases) {
        Json req = fft_request();
        if (c.value.is_null())
            req.erase(c.key);
        else
            req[c.key] = c.value;
        EXPECT_EQ(error_of("wave_fft", req), c.error) << c.key;
    }
    // The length check comes before the time checks.
    Json req = fft_request();
    // Two faults at once, a missing t0 and a short y; the message tells which check runs first.
    req.erase("t0");
    req["y"] = Json::parse("[1]");
    EXPECT_EQ(error_of("wave_fft", req), "x and y differ in length");
}

TEST(Rpc, FftReply) {
    Json req = fft_request();
    // An entry that is not a number still counts towards the length and does not fail the request.
    req["x"] = Json::parse(R"([0, "no", 1])");
    req["y"] = Json::parse("[1, 2, 3]");
    // A window that is not a string is taken as no window, whereas an unknown name is an error.
    req["window"] = 5;
    req["n"] = 2;
    auto r = rpc::call("wave_fft", req);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ(r->begin().key(), "freq");
    EXPECT_EQ((*r)["freq"].size(), 2u);
    EXPECT_EQ((*r)["im"].size(), 2u);

    req = fft_request();
    // An odd n gives 9 / 2 + 1 = 5 bins.
    req["n"] = 9;
    r = rpc::call("wave_fft", req);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["re"].size(), 5u);

    req["x"] = Json::array();
    req["y"] = Json::array();
    r = rpc::call("wave_fft", req);
    ASSERT_TRUE(r);
    EXPECT_TRUE((*r)["freq"].empty());
    // The largest accepted n passes the range check; the empty arrays keep the request small.
    EXPECT_EQ(error_of("wave_fft", Json::parse(R"({"x":[],"y":[],"t0":0,"t1":1,"n":67108864})")), "(no error)");
}

TEST(Rpc, WindowParameters) {
    auto kaiser8 = rpc::window(Json::parse(R"({"window":"kaiser"})"));
    auto kaiser12 = rpc::window(Json::parse(R"({"window":"kaiser","param":12})"));
    auto hann = rpc::window(Json::parse(R"({"window":"hann","param":12})"));
    auto none = rpc::window(Json::parse(R"({"window":5})"));
    ASSERT_TRUE(kaiser8 && kaiser12 && hann && none);
    EXPECT_EQ(kaiser8->param, 8.0);
    EXPECT_EQ(kaiser12->param, 12.0);
    EXPECT_EQ(*hann, *fft::Window::from_id("hann"));
    EXPECT_EQ(none->kind, fft::Window::Kind::None);
    // A request that is not an object has no window key and also gives no window.
    EXPECT_EQ(rpc::window(Json::parse("[1]"))->kind, fft::Window::Kind::None);
}

TEST(Rpc, WindowListAndCoefficients) {
    auto list = rpc::call("wave_windows", Json());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 22u);
    EXPECT_EQ((*list)[0].dump(), R"({"id":"none","param":null})");
    EXPECT_EQ((*list)[8].dump(), R"({"id":"dolph-chebyshev","param":100.0})");
    EXPECT_EQ((*list)[21]["id"], "welch");

    EXPECT_EQ(rpc::call("wave_window", Json::parse(R"({"window":"hann"})"))->size(), 256u);
    // The length defaults to 256 and is held between 2 and 65536, so 1 and 100000 are adjusted
    // without an error.
    EXPECT_EQ(rpc::call("wave_window", Json::parse(R"({"n":1})"))->size(), 2u);
    EXPECT_EQ(rpc::call("wave_window", Json::parse(R"({"n":100000})"))->size(), 65536u);
    auto hann4 = rpc::call("wave_window", Json::parse(R"({"window":"hann","n":4})"));
    ASSERT_TRUE(hann4);
    EXPECT_NEAR((*hann4)[1].get<double>(), 0.5, 1e-15);
    EXPECT_EQ(error_of("wave_window", Json::parse(R"({"window":"Hann"})")), "unknown window \"Hann\"");
}

TEST(Rpc, UnknownMethodAndPath) {
    EXPECT_EQ(error_of("wave_foo", Json()), "unknown waveform command \"wave_foo\"");
    EXPECT_EQ(error_of("Wave_fft", Json()), "unknown waveform command \"Wave_fft\"");
    EXPECT_EQ(error_of("wave_digital", Json::parse(R"({"path":3})")), "`path` is required");
}

// Writes two runs, only the first with a digital trace. The width is stored as given and is not
// tied to the two bit names or to the 64-bit value. The function must return void, because
// ASSERT_TRUE leaves it with a plain return.
void write_store(const std::string& path, std::uint32_t width) {
    Dataset ds;
    ds.variables = {{"time", VarKind::Time}, {"V(a)", VarKind::Voltage}};
    Run r;
    r.columns = Columns(Columns::Real{{{0.0, 1.0}, {0.0, 1.0}}});
    DigitalTrace d;
    d.name = "bus";
    d.width = width;
    d.bits = {"b1", "b0"};
    d.changes = {{0.0, LogicWord{~0ull, 0}}, {0.5, LogicWord{3, 1}}};
    r.digital = {d};
    ds.runs.push_back(r);
    Run plain;
    plain.columns = r.columns;
    ds.runs.push_back(plain);
    ASSERT_TRUE(write_dataset(path, ds));
}

// Makes path older than other by the given time. Working from the other file's time and not the
// clock keeps the difference exact however long the test takes.
void set_age(const std::string& path, std::chrono::seconds age_against, const std::string& other) {
    auto t = std::filesystem::last_write_time(other);
    std::filesystem::last_write_time(path, t - age_against);
}

TEST(Rpc, DigitalTraces) {
    test::TempDir dir;
    const std::string store = dir.path_text("run.osw");
    write_store(store, 64);
    auto direct = rpc::call("wave_digital", Json{{"path", store}});
    ASSERT_TRUE(direct);
    ASSERT_EQ((*direct)["runs"].size(), 2u);
    const Json& trace = (*direct)["runs"][0]["traces"][0];
    // Wide values are written as strings, since many JSON readers hold numbers as doubles, which
    // are exact only up to 2^53.
    EXPECT_EQ(trace.dump(),
              R"({"name":"bus","width":64,"bits":["b1","b0"],"t":[0.0,0.5],"a":["18446744073709551615","3"],)"
              R"("b":["0","1"]})");
    // A run without digital traces keeps its place, so run indexes still line up.
    EXPECT_EQ((*direct)["runs"][1].dump(), R"({"traces":[]})");

    const std::string raw = dir.path_text("run.RAW");
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // time is read.
    std::ofstream(raw) << "x";
    set_age(store, std::chrono::seconds(1), raw);
    // The raw path leads to run.osw beside it, whatever the case of the extension. A store one
    // second older is still used; three seconds older counts as stale and gives no runs.
    EXPECT_EQ(rpc::digital_json(raw)["runs"].size(), 2u);
    set_age(store, std::chrono::seconds(3), raw);
    EXPECT_EQ(rpc::digital_json(raw).dump(), R"({"runs":[]})");

    const std::string op = dir.path_text("run.op.raw");
    std::ofstream(op) << "x";
    // The ages are equal here, so the empty reply comes from the name: run.osw does not serve
    // run.op.raw.
    set_age(store, std::chrono::seconds(0), op);
    EXPECT_EQ(rpc::digital_json(op).dump(), R"({"runs":[]})");
    // A missing store or another extension gives an empty list and not an error.
    EXPECT_EQ(rpc::digital_json(dir.path_text("missing.osw")).dump(), R"({"runs":[]})");
    EXPECT_EQ(rpc::digital_json(dir.path_text("notes.txt")).dump(), R"({"runs":[]})");

    const std::string narrow = dir.path_text("narrow.osw");
    write_store(narrow, 8);
    // Copied and not bound by reference, because the reply is a temporary that ends with this
    // statement.
    const Json n = rpc::digital_json(narrow)["runs"][0]["traces"][0];
    // The declared width decides the form, not the value: at width 8 even this full 64-bit value
    // is written as a number.
    EXPECT_EQ(n["a"].dump(), "[18446744073709551615,3]");
    EXPECT_EQ(n["b"].dump(), "[0,1]");
}

}  // namespace
