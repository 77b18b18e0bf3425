/*
 * Checks the binary message that carries waveforms to the window, and the readers around it.
 * encode turns a whole dataset into a message, while encode_live and encode_live_fill read a
 * results store and send the points the receiver lacks. open_message takes a message apart and
 * checks its frame, so the tests can compare the header and the numbers alone. The sample data are
 * chosen so that a value tells its run, variable and index. The last part covers the same live
 * data as JSON, the decoding of logs, and the step values a log adds to a results file.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/wavebin.hpp"
#include "ostrel_support/json_map.hpp"
#include "ostrel_wave/json.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_wave/store.hpp"

using namespace ostrel_app_engine;
using app_engine_test::TempDir;
using app_engine_test::write_file;
namespace fs = std::filesystem;
using ostrel_wave::AnalysisKind;
using ostrel_wave::Columns;
using ostrel_wave::Dataset;
using WaveRun = ostrel_wave::Run;
using ostrel_wave::VarKind;

namespace {

// A message taken apart as the window reads it.
struct Message {
    Json header;
    // The length is the one written in the message, without the padding that follows the header.
    std::size_t header_len = 0;
    std::size_t block_start = 0;
    std::vector<double> values;
    std::string padding;
};

// The message is a 4-byte tag, two 32-bit numbers of which the second is the header length, the
// JSON header from byte 12, zero bytes up to a multiple of 8, and then doubles to the end. With a
// header of 101 bytes the text ends at 113, so the block starts at (113 + 7) / 8 * 8 = 120 after 7
// bytes of padding.
Message open_message(const std::string& bytes) {
    Message m;
    EXPECT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "OSWV");
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // The lowest byte comes first in the message, so the loop starts at the highest. The cast
        // to unsigned char keeps bytes of 0x80 and above from being extended with their sign.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    EXPECT_EQ(u32(4), 1u);
    m.header_len = u32(8);
    m.header = Json::parse(bytes.substr(12, m.header_len));
    // Writing the parsed header again must give the same bytes, which shows that it has no spare
    // spaces and that its keys keep their order.
    EXPECT_EQ(ostrel_wave::json_text(m.header), bytes.substr(12, m.header_len)) << "compact header";
    m.block_start = (12 + m.header_len + 7) / 8 * 8;
    m.padding = bytes.substr(12 + m.header_len, m.block_start - 12 - m.header_len);
    EXPECT_EQ((bytes.size() - m.block_start) % 8, 0u);
    m.values.resize((bytes.size() - m.block_start) / 8);
    // The bytes are copied because the string's storage need not be aligned for doubles.
    std::memcpy(m.values.data(), bytes.data() + m.block_start, 8 * m.values.size());
    return m;
}

Dataset tran(std::string title, std::size_t points) {
    Dataset ds;
    ds.title = std::move(title);
    ds.analysis = AnalysisKind::Transient;
    ds.variables = {{"time", VarKind::Time}, {"V(out)", VarKind::Voltage}};
    Columns::Real cols;
    cols.cols.resize(2);
    for (std::size_t i = 0; i < points; ++i) {
        // The time is the index and the voltage is 100 plus the index, so the two columns cannot
        // be mixed up unseen.
        cols.cols[0].push_back(static_cast<double>(i));
        cols.cols[1].push_back(100.0 + static_cast<double>(i));
    }
    ds.runs.push_back(WaveRun{{}, Columns(std::move(cols)), {}, {}, {}});
    return ds;
}

// A store of two runs of 100 and 40 points, variables time and V(a).
std::string two_run_store(const fs::path& path, bool complex = false) {
    auto w = ostrel_wave::StoreWriter::create(
        path.string(), "t", complex ? AnalysisKind::Ac : AnalysisKind::DcSweep,
        std::vector<ostrel_wave::Variable>{{"x", complex ? VarKind::Frequency : VarKind::Voltage},
                                           {"I(X1:R1)", VarKind::SubcktCurrent}},
        complex, {});
    EXPECT_TRUE(w);
    for (std::size_t run = 0; run < 2; ++run) {
        EXPECT_TRUE(w->begin_run({{"r", run == 0 ? 1.0 : 2.0}}));
        for (std::size_t i = 0; i < (run == 0 ? 100u : 40u); ++i) {
            // The second variable starts at 1000 in run 0 and at 2000 in run 1, and x is the
            // index. A complex store has the negated value as imaginary part, which tells the two
            // parts apart.
            double x = static_cast<double>(i), y = 1000.0 * static_cast<double>(run + 1) + static_cast<double>(i);
            if (complex)
                EXPECT_TRUE(w->push_complex(std::vector<std::complex<double>>{{x, -x}, {y, -y}}));
            else
                EXPECT_TRUE(w->push(std::vector<double>{x, y}));
        }
    }
    // finish takes the writer over as an rvalue, so it is the last use of w. The store is complete
    // from here on.
    EXPECT_TRUE(std::move(*w).finish());
    return path.string();
}

}  // namespace

TEST(Wavebin, PaddingBringsTheBlockToAMultipleOf8) {
    bool saw4 = false, saw0 = false;
    // A title one letter longer makes the header one byte longer, so eight lengths go through the
    // eight remainders. The two flags make sure that a remainder of 4 and one of 0 were met: the
    // first needs 4 bytes of padding, the second none and not 8.
    for (std::size_t len = 0; len < 8; ++len) {
        std::string bytes = wavebin::encode(tran(std::string(len, 't'), 3));
        Message m = open_message(bytes);
        const std::size_t r = (12 + m.header_len) % 8;
        EXPECT_EQ(m.padding, std::string((8 - r) % 8, '\0'));
        saw4 = saw4 || r == 4;
        saw0 = saw0 || r == 0;
        ASSERT_EQ(m.values.size(), 6u);
        EXPECT_EQ(m.values, (std::vector<double>{0, 1, 2, 100, 101, 102}));
    }
    EXPECT_TRUE(saw4 && saw0);
}

TEST(Wavebin, HeaderOfACompleteResult) {
    Dataset ds = tran("x", 2);
    ds.variables[1].kind = VarKind::SubcktCurrent;
    ds.variables.push_back({"g", VarKind::Gain});
    ds.variables.push_back({"temp", VarKind::Temperature});
    ds.runs[0].columns.real_cols()->push_back({7, 8});
    ds.runs[0].columns.real_cols()->push_back({27, 28});
    // JSON has no infinity, so this parameter must come out as null.
    ds.runs[0].params = {{"r", std::numeric_limits<double>::infinity()}, {"c", 0.1}};
    // A run without columns has 0 points and adds nothing to the block, yet it keeps its place and
    // its parameters in the header.
    ds.runs.push_back(WaveRun{{{"r", 2.0}}, Columns(Columns::Real{}), {}, {}, {}});  // no columns
    ds.meta = {{"Command", "x"}};
    Message m = open_message(wavebin::encode(ds));
    // Each variable carries the unit of its kind, when it has one.
    const std::string want =
              R"j({"title":"x","analysis":"tran","complex":false,)j"
              R"j("variables":[{"name":"time","kind":"time","unit":"s"},{"name":"V(out)","kind":"device_current","unit":"A"},)j"
              R"j({"name":"g","kind":"other","unit":""},{"name":"temp","kind":"other","unit":")j" "\u00B0" R"j(C"}],)j"
              R"j("runs":[{"params":[["r",null],["c",0.1]],"points":2},)j"
              R"j({"params":[["r",2.0]],"points":0}],"meta":[["Command","x"]]})j";
    EXPECT_EQ(ostrel_wave::json_text(m.header), want);
    // Four variables of two points in run 0, and none from run 1.
    EXPECT_EQ(m.values.size(), 8u);
}

TEST(Wavebin, ComplexColumnsAreRealPartsThenImaginaryParts) {
    Dataset ds;
    ds.analysis = AnalysisKind::Ac;
    ds.variables = {{"frequency", VarKind::Frequency}, {"V(out)", VarKind::Voltage}};
    Columns::Complex cols;
    cols.cols.resize(2);
    for (int i = 0; i < 10; ++i) {
        cols.cols[0].push_back({1.0 + i, 0.5 * i});
        cols.cols[1].push_back({-1.0 - i, 100.0 + i});
    }
    ds.runs.push_back(WaveRun{{}, Columns(std::move(cols)), {}, {}, {}});
    Message m = open_message(wavebin::encode(ds));
    EXPECT_EQ(m.header["complex"], true);
    EXPECT_EQ(m.header["analysis"], "ac");
    // Ten points of two variables with two parts each make 40 numbers. The frequency's real parts
    // are at 0 to 9 and its imaginary parts at 10 to 19; V(out) follows in the same way from 20.
    ASSERT_EQ(m.values.size(), 40u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(m.values[i], 1.0 + i);
        EXPECT_EQ(m.values[10 + i], 0.5 * i);
        EXPECT_EQ(m.values[20 + i], -1.0 - i);
        EXPECT_EQ(m.values[30 + i], 100.0 + i);
    }
}

TEST(Wavebin, OperatingPoint) {
    Dataset ds = tran("op", 1);
    ds.analysis = AnalysisKind::Operating;
    Message m = open_message(wavebin::encode(ds));
    EXPECT_EQ(m.header["runs"][0]["points"], 1);
    EXPECT_EQ(m.values, (std::vector<double>{0, 100}));
}

TEST(Wavebin, LiveMessageCarriesOnlyNewPoints) {
    TempDir dir;
    const std::string store = two_run_store(dir / "d.osw");
    // have gives the points already held, run by run. A run missing from the list counts as 0, and
    // a count above the run's length is brought down to it: with 150 held of 100, the start is 100
    // and no points are sent.
    struct Case {
        std::vector<std::uint64_t> have;
        std::uint64_t start0, points0, start1, points1;
    } cases[] = {
        {{}, 0, 100, 0, 40},
        {{100, 10}, 100, 0, 10, 30},
        {{150}, 100, 0, 0, 40},
        {{100, 40}, 100, 0, 40, 0},
    };
    for (const Case& c : cases) {
        auto bytes = wavebin::encode_live(store, c.have);
        ASSERT_TRUE(bytes) << bytes.error().message();
        Message m = open_message(*bytes);
        const Json& runs = m.header["runs"];
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0]["start"], c.start0);
        EXPECT_EQ(runs[0]["points"], c.points0);
        EXPECT_EQ(runs[1]["start"], c.start1);
        EXPECT_EQ(runs[1]["points"], c.points1);
        EXPECT_EQ(runs[1]["params"], Json::parse(R"([["r",2.0]])"));
        ASSERT_EQ(m.values.size(), 2 * (c.points0 + c.points1));
        // Run 1's points follow run 0's: x values, then 2000 + index.
        if (c.points1 > 0) {
            // Run 0 fills two columns of points0 numbers, so run 1 starts at twice that count.
            // With 100 and 10 held, run 0 sends nothing, x begins at index 0 with 10, and the
            // second column begins at index 30 with 2010.
            std::size_t at = 2 * c.points0;
            EXPECT_EQ(m.values[at], static_cast<double>(c.start1));
            EXPECT_EQ(m.values[at + c.points1], 2000.0 + static_cast<double>(c.start1));
        }
        EXPECT_EQ(m.header["meta"], Json::array());
        std::string text = ostrel_wave::json_text(m.header);
        // The live mark is the last key of the header, after the empty meta.
        EXPECT_TRUE(text.ends_with(R"(,"live":true})")) << text;
    }
}

TEST(Wavebin, LiveSelectionCarriesTheChosenColumnsWithinItsLimit) {
    TempDir dir;
    const std::string path = (dir / "s.osw").string();
    {
        // The writer lives in this inner block, so it is finished and gone before the store is
        // read.
        auto w = ostrel_wave::StoreWriter::create(
            path, "t", AnalysisKind::Transient,
            std::vector<ostrel_wave::Variable>{
                {"time", VarKind::Time}, {"V(a)", VarKind::Voltage}, {"V(b)", VarKind::Voltage}},
            false, {});
        ASSERT_TRUE(w);
        for (std::size_t run = 0; run < 2; ++run) {
            ASSERT_TRUE(w->begin_run({{"r", double(run)}}));
            for (std::size_t i = 0; i < 60; ++i) {
                const double x = double(i);
                // V(b) is 1000 or 2000 plus the index, by run, so the first V(b) of a message
                // tells where it starts.
                ASSERT_TRUE(w->push(std::vector<double>{x, 100 + x, 1000 * double(run + 1) + x}));
            }
        }
        ASSERT_TRUE(std::move(*w).finish());
    }
    // The axis always, V(b), and an index past the last variable left out;
    // 100 samples of two columns are 50 points, taken from the first run on.
    struct Case {
        std::vector<std::uint64_t> have;
        std::vector<std::uint64_t> ends;
        bool more;
        double first_b;  // V(b) of the first point carried
    } cases[] = {
        {{}, {50, 0}, true, 1000},
        {{50}, {60, 40}, true, 1050},
        {{60, 40}, {60, 60}, false, 2040},
    };
    for (const Case& c : cases) {
        // With 50 points held, run 0 has 10 left and run 1 gives the other 40 of the 50 allowed.
        // That ends at {60, 40} with 20 points still to come, which the next case then fetches as
        // its last slice.
        auto slice = wavebin::encode_live(path, c.have, {{2, 7}, 100});
        ASSERT_TRUE(slice) << slice.error().message();
        EXPECT_EQ(slice->ends, c.ends);
        EXPECT_EQ(slice->more, c.more);
        Message m = open_message(slice->bytes);
        EXPECT_EQ(m.header["columns"], Json::parse("[0,2]"));
        EXPECT_EQ(m.header["variables"].size(), 3u) << "every name, for the traces the page may add";
        const Json& runs = m.header["runs"];
        std::size_t points = 0;
        for (const Json& r : runs) points += r["points"].get<std::size_t>();
        ASSERT_EQ(m.values.size(), 2 * points);
        const std::size_t n0 = runs[0]["points"].get<std::size_t>();
        // Per run the axis, then V(b).
        EXPECT_EQ(m.values[n0 ? n0 : 2 * n0 + runs[1]["points"].get<std::size_t>()], c.first_b);
    }
    // A fill carries the column alone, up to the points the receiver holds, runs in order.
    struct FillCase {
        std::vector<std::uint64_t> have, until, ends;
        bool more;
        std::vector<double> values;
    } fills[] = {
        {{}, {3, 2}, {3, 2}, false, {1000, 1001, 1002, 2000, 2001}},
        {{58}, {60, 1}, {60, 1}, false, {1058, 1059, 2000}},
        {{}, {60, 60}, {60, 40}, true, {}},
    };
    for (const FillCase& c : fills) {
        // The limit of 100 samples buys 100 points here, because one column is sent and no axis.
        // In the last case that is the 60 points of run 0 and 40 of the 60 in run 1, so more is
        // true.
        auto slice = wavebin::encode_live_fill(path, c.have, {{2}, 100}, c.until);
        ASSERT_TRUE(slice) << slice.error().message();
        EXPECT_EQ(slice->ends, c.ends);
        EXPECT_EQ(slice->more, c.more);
        Message m = open_message(slice->bytes);
        EXPECT_EQ(m.header["columns"], Json::parse("[2]"));
        EXPECT_EQ(m.header["fill"], true);
        // The last case lists no values; its ends and more are checked, not its 100 numbers.
        if (!c.values.empty()) {
            EXPECT_EQ(m.values, c.values);
        }
    }
    // Without a selection the message is the whole live message.
    auto all = wavebin::encode_live(path, {});
    ASSERT_TRUE(all);
    EXPECT_FALSE(open_message(*all).header.contains("columns"));
}

TEST(Wavebin, LiveComplexStore) {
    TempDir dir;
    const std::string store = two_run_store(dir / "c.osw", true);
    auto bytes = wavebin::encode_live(store, {98});
    ASSERT_TRUE(bytes) << bytes.error().message();
    Message m = open_message(*bytes);
    EXPECT_EQ(m.header["complex"], true);
    // Run 0 has 2 points left of 100 and run 1 all of its 40. Each point counts two variables of
    // two parts.
    ASSERT_EQ(m.values.size(), 2u * 2 * 2 + 2u * 2 * 40);
    EXPECT_EQ((std::vector<double>(m.values.begin(), m.values.begin() + 8)),
              (std::vector<double>{98, 99, -98, -99, 1098, 1099, -1098, -1099}));
}

TEST(Wavebin, LiveMissingStoreGivesTheStoreText) {
    TempDir dir;
    const std::string path = (dir / "none.osw").string();
    auto bytes = wavebin::encode_live(path, {});
    ASSERT_FALSE(bytes);
    auto open = ostrel_wave::StoreReader::open(path);
    ASSERT_FALSE(open);
    // The store reader's own message must reach the caller unchanged, so it is taken from a direct
    // open and not written out here.
    EXPECT_EQ(bytes.error().message(), open.error().message());
}

TEST(SimLive, AnswersThePointsTheCallerLacks) {
    TempDir dir;
    two_run_store(dir / "d.osw");
    // d.asc does not exist. The store is found by swapping the extension of the design's path, and
    // the design itself is not read.
    auto r = call("sim_live", Json{{"path", (dir / "d.asc").string()}, {"have", Json::array({100, 10})}});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)["analysis"], "dc");
    EXPECT_EQ((*r)["complex"], false);
    EXPECT_EQ((*r)["variables"][1]["kind"], "device_current");
    const Json& runs = (*r)["runs"];
    EXPECT_EQ(runs[0]["start"], 100);
    EXPECT_EQ(runs[0]["points"], 0);
    // A run with nothing new still has one empty list for each variable.
    EXPECT_EQ(runs[0]["re"], Json::parse("[[],[]]"));
    EXPECT_EQ(runs[1]["start"], 10);
    EXPECT_EQ(runs[1]["points"], 30);
    // The first index is the variable and the second the point: V = 2000 + 10 is the first point
    // the caller lacks.
    EXPECT_EQ(runs[1]["re"][1][0], 2010.0);
    EXPECT_FALSE(runs[1].contains("im"));

    two_run_store(dir / "c.osw", true);
    auto c = call("sim_live", Json{{"path", (dir / "c.cir").string()}, {"have", Json::array({99, 40})}});
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ((*c)["runs"][0]["re"], Json::parse("[[99.0],[1099.0]]"));
    EXPECT_EQ((*c)["runs"][0]["im"], Json::parse("[[-99.0],[-1099.0]]"));

    auto missing = call("sim_live", Json{{"path", (dir / "never.asc").string()}});
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().message().empty());
}

TEST(DecodeLog, Rules) {
    // The strings with zero bytes give their length, as they would otherwise end at the first
    // zero. Text whose second byte is zero is read as 16-bit units, low byte first; an odd byte
    // left at the end is dropped, and half of a surrogate pair becomes U+FFFD. A leading FF FE
    // does not switch to that reading: both bytes become U+FFFD and the zero after A stays. In
    // other text a broken sequence becomes U+FFFD and the character after it is kept.
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {std::string("A\0", 2), "A"},
        {std::string("A\0B", 3), "A"},
        {"A", "A"},
        {std::string("\xFF\xFE\x41\x00", 4), std::string("\xEF\xBF\xBD\xEF\xBF\xBD" "A\0", 8)},
        {std::string("\x41\x00\x00\xD8", 4), "A\xEF\xBF\xBD"},
        {"a\xC3(b", "a\xEF\xBF\xBD(b"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_log(c.bytes), c.text);
}

TEST(ReadWaveform, StepsComeFromTheLogOfAStepppedFile) {
    TempDir dir;
    Dataset ds = tran("s", 3);
    // Three equal runs without parameters, so that any step value read back can only come from the
    // log.
    ds.runs.push_back(ds.runs[0]);
    ds.runs.push_back(ds.runs[0]);
    Dataset one = tran("one", 3);
    const std::string log = ".step r=1\n.step r=2\n.step r=3\n";
    for (const char* name : {"s.raw", "U.RAW", "one.raw"}) {
        const Dataset& d = std::string(name) == "one.raw" ? one : ds;
        ASSERT_TRUE(ostrel_wave::write_raw_file((dir / name).string(), d, {}));
    }
    write_file(dir / "s.log", log);
    // A log can be named after the whole file name, extension included, as well as after the stem
    // as in s.log.
    write_file(dir / "U.RAW.log", log);
    write_file(dir / "one.log", ".step r=9\n");

    auto s = read_waveform((dir / "s.raw").string());
    ASSERT_TRUE(s) << s.error().message();
    ASSERT_EQ(s->runs.size(), 3u);
    EXPECT_EQ(s->runs[2].params, (std::vector<std::pair<std::string, double>>{{"r", 3.0}}));
    auto u = read_waveform((dir / "U.RAW").string());
    ASSERT_TRUE(u) << u.error().message();
    EXPECT_EQ(u->runs[0].params.size(), 1u);
    auto o = read_waveform((dir / "one.raw").string());
    ASSERT_TRUE(o);
    // A file with a single run is not stepped, so the .step line in its log is left alone.
    EXPECT_TRUE(o->runs[0].params.empty());

    fs::remove(dir / "s.log");
    // A missing log is no error: the runs are read and have no parameters.
    auto nolog = read_waveform((dir / "s.raw").string());
    ASSERT_TRUE(nolog);
    EXPECT_TRUE(nolog->runs[0].params.empty());

    const std::string missing = (dir / "gone.raw").string();
    auto bad = read_waveform(missing);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message().rfind(missing + ": ", 0), 0u);
}

TEST(StorePath, BesideTheDesign) {
    // The folder /a/b need not exist, as the path is worked out from its text. A relative design
    // is placed in the current folder.
    EXPECT_EQ(store_path_for("/a/b/design.asc"), fs::path("/a/b/design.osw"));
    EXPECT_EQ(store_path_for("design.cir"), fs::current_path() / "design.osw");
}

// A window that starts inside one chunk and ends in another comes out as
// the same values, in the message's order, for real and complex stores.
TEST(Wavebin, LiveWindowAcrossChunks) {
    TempDir dir;
    for (bool complex : {false, true}) {
        const std::string path = (dir / (complex ? "c.osw" : "r.osw")).string();
        auto w = ostrel_wave::StoreWriter::create(
            path, "t", complex ? AnalysisKind::Ac : AnalysisKind::Transient,
            std::vector<ostrel_wave::Variable>{
                {complex ? "frequency" : "time", complex ? VarKind::Frequency : VarKind::Time},
                {"V(a)", VarKind::Voltage}},
            complex, {});
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->begin_run({}));
        for (std::size_t i = 0; i < 50; ++i) {
            const double x = static_cast<double>(i), y = 500.0 + x;
            ASSERT_TRUE(complex ? w->push_complex(std::vector<std::complex<double>>{{x, -x}, {y, -y}}) : w->push(std::vector<double>{x, y}));
            // Flushes come after points 6, 13 and so on to 48, which makes seven chunks of 7
            // points; point 49 is left for finish to write. A start at 5 therefore falls inside
            // the first chunk, and the window runs on through the last.
            if (i % 7 == 6) {
                ASSERT_TRUE(w->flush());  // chunks of 7 points
            }
        }
        ASSERT_TRUE(std::move(*w).finish());

        auto bytes = wavebin::encode_live(path, {5});
        ASSERT_TRUE(bytes) << bytes.error().message();
        Message m = open_message(*bytes);
        std::vector<double> want;
        // The expected block goes variable by variable, real parts before imaginary ones, with no
        // break where a chunk ends.
        for (double base : {0.0, 500.0}) {
            for (std::size_t i = 5; i < 50; ++i) want.push_back(base + static_cast<double>(i));
            if (complex)
                for (std::size_t i = 5; i < 50; ++i) want.push_back(-(base + static_cast<double>(i)));
        }
        EXPECT_EQ(m.values, want) << (complex ? "complex" : "real");
    }
}
