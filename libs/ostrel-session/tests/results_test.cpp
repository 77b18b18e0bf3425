/*
 * Checks how simulation results are opened and queried. Some tests wrap a fixture Dataset in a
 * Results object in memory; others write real files to a temporary directory and go through
 * Results::open, which also picks up the log and the operating point lying next to the result
 * file. The queries covered include reading with thinning, statistics, crossings, measurements,
 * CSV, single values and SQLite export. Later tests run the same queries on a file read column by
 * column and on the data set loaded whole, and require equal answers, so a change to either way of
 * reading must keep both in step.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "fixtures.hpp"
#include "ostrel_session/results.hpp"
#include "ostrel_testing/growth.hpp"
#include "ostrel_wave/store.hpp"
#include "ostrel_support/ascii.hpp"

using namespace ostrel_session::results;
using namespace fixtures;
using ostrel_session::SessionError;

namespace {

// Wraps a data set held in memory. The path only fills the field, as no file is read through it
// here, and dbl false makes read() round signal values to 32 bits.
Results from(Dataset ds, bool dbl = true) {
    Results r;
    r.dataset = std::move(ds);
    r.double_precision = dbl;
    r.path = "/d/amp.raw";
    return r;
}

// V(out): 0 everywhere but a dip to -3 at point 3 and a peak of 7 at point 6.
Dataset ten_points() {
    // The ten samples lie at x = k/9, so the axis runs from 0 to 1. Expected values and windows
    // below rely on that spacing.
    return transient(10, [](std::size_t k, double) { return k == 3 ? -3.0 : k == 6 ? 7.0 : 0.5; });
}

Dataset stepped(std::size_t runs) {
    Dataset ds = transient(4, [](std::size_t k, double) { return double(k); });
    // The copy is taken before the runs are cleared. Each new run differs only in R, which is
    // 1000, 2000, 3000 and so on, so a test can tell from the parameter which run it got.
    Run base = ds.runs[0];
    ds.runs.clear();
    for (std::size_t s = 0; s < runs; ++s) {
        Run r = base;
        r.params = {{"R", 1000.0 * double(s + 1)}};
        ds.runs.push_back(std::move(r));
    }
    return ds;
}

}  // namespace

TEST(Sibling, SharesSiblingsAcrossTheOutputSet) {
    // The ending ".op.raw" is dropped as one piece and in any case, so the operating point file
    // leads to the same log as the main result. Otherwise only the last extension goes, as a.b.c
    // shows, and a name without one has the new extension added. In the last case the stem is
    // empty and the leading dot remains.
    struct Case {
        const char* path;
        const char* ext;
        const char* want;
    } cases[] = {
        {"/d/design.asc", "raw", "/d/design.raw"},     {"/d/design.raw", "log", "/d/design.log"},
        {"/d/design.op.raw", "raw", "/d/design.raw"},  {"/d/design.OP.RAW", "log", "/d/design.log"},
        {"/d/design.log", "op.raw", "/d/design.op.raw"}, {"a.b.c", "raw", "a.b.raw"},
        {"/d/noext", "raw", "/d/noext.raw"},           {"/d/.op.raw", "log", "/d/.log"},
    };
    for (const auto& c : cases) EXPECT_EQ(sibling(c.path, c.ext), c.want) << c.path;
}

TEST(Open, DesignFindsRawLogAndOperatingPoint) {
    TempDir dir;
    Dataset ds = stepped(2);
    write_raw(dir.path_text("amp.raw"), ds);
    Dataset op = transient(1, [](std::size_t, double) { return 2.5; });
    op.analysis = AnalysisKind::Operating;
    write_raw(dir.path_text("amp.op.raw"), op);
    // The runs were built with R = 1000 and 2000. The log names them differently, so finding r =
    // 6000 on the second run shows that its parameters came from the log.
    write_text(dir.path_text("amp.log"), ".step r=5k\n.step r=6k\n");
    write_text(dir.path_text("amp.asc"), "Version 4\n");

    auto r = Results::open(dir.path_text("amp.asc"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r->path, dir.path_text("amp.raw"));
    ASSERT_TRUE(r->log);
    ASSERT_TRUE(r->op);
    EXPECT_FALSE(r->double_precision);
    // The log's step lines name the runs.
    EXPECT_EQ(r->dataset.runs[1].params, (StepParams{{"r", 6000.0}}));
    auto pts = r->op_point();
    ASSERT_TRUE(pts);
    ASSERT_EQ(pts->size(), 1u);
    // Value 0 is the axis, so the first signal is at 1, as in the data set's columns.
    EXPECT_EQ((*pts)[0].values[1].name, "V(out)");
    EXPECT_EQ((*pts)[0].values[1].unit, "V");
    EXPECT_DOUBLE_EQ((*pts)[0].values[1].value, 2.5);
    EXPECT_TRUE(to_json(r->info())["has_op"].get<bool>());
}

TEST(Open, Failures) {
    TempDir dir;
    auto missing = Results::open(dir.path_text("amp.asc"));
    ASSERT_FALSE(missing);
    // The schematic was asked for, but the message names the result file derived from it, since
    // that is the one the user has to produce.
    EXPECT_EQ(missing.error().message(), "not found: " + dir.path_text("amp.raw") + " (run the simulation first)");

    write_text(dir.path_text("bad.raw"), "Title: x\nnothing else");
    auto bad = Results::open(dir.path_text("bad.raw"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), SessionError::Kind::Format);
    // rfind with position 0 tests for a prefix. The parser's own wording after it is left open.
    EXPECT_EQ(bad.error().message().rfind("format error: " + dir.path_text("bad.raw") + ": ", 0), 0u);

    write_text(dir.path_text("bad.osw"), "not a store");
    auto store = Results::open(dir.path_text("bad.osw"));
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind(), SessionError::Kind::Format);
}

TEST(Open, OperatingPointFileAndUnreadableSiblings) {
    TempDir dir;
    write_raw(dir.path_text("AMP.RAW"), ten_points(), true);
    // A sibling that cannot be read must not stop the main file from opening; the operating point
    // is merely absent, and op_point() then fails.
    write_text(dir.path_text("AMP.op.raw"), "garbage");
    auto r = Results::open(dir.path_text("AMP.RAW"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(r->op);
    EXPECT_FALSE(r->log);
    EXPECT_TRUE(r->double_precision);
    EXPECT_FALSE(r->op_point());

    // A FIFO in the log's place is passed over, not waited on.
    write_text(dir.path_text("AMP.log"), "log text\n");
    ASSERT_TRUE(Results::open(dir.path_text("AMP.RAW"))->log);
    // mkfifo fails if the name exists, so the ordinary log goes first. Opening a FIFO for reading
    // blocks until a writer appears, and here none ever does: code that opened it plainly would
    // hang this test.
    std::filesystem::remove(dir.path() / "AMP.log");
    ASSERT_EQ(::mkfifo(dir.path_text("AMP.log").c_str(), 0600), 0);
    auto piped = Results::open(dir.path_text("AMP.RAW"));
    ASSERT_TRUE(piped) << piped.error().message();
    EXPECT_FALSE(piped->log);

    // For this file the derived operating point name is the file itself, so it must not be
    // attached as its own sibling.
    write_raw(dir.path_text("x.op.raw"), ten_points());
    auto op = Results::open(dir.path_text("x.op.raw"));
    ASSERT_TRUE(op) << op.error().message();
    EXPECT_FALSE(op->op);
}

TEST(Open, StoreIsDoubleWithoutOperatingPoint) {
    TempDir dir;
    ASSERT_TRUE(ostrel_wave::write_dataset(dir.path_text("amp.osw"), ten_points()));
    // This sibling would be picked up next to a .raw file. Next to a store it is passed over.
    write_raw(dir.path_text("amp.op.raw"), ten_points());
    auto r = Results::open(dir.path_text("amp.osw"));
    ASSERT_TRUE(r) << r.error().message();
    auto info = to_json(r->info());
    EXPECT_EQ(info["precision"], "double");
    EXPECT_FALSE(info["has_op"].get<bool>());
    EXPECT_FALSE(r->op);
}

TEST(Open, ComplexRawIsDouble) {
    TempDir dir;
    // No double precision is asked for when writing, yet complex values are stored as doubles and
    // the flag has to follow the data.
    write_raw(dir.path_text("ac.raw"), bode(2));
    auto r = Results::open(dir.path_text("ac.raw"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->double_precision);
}

// A result file cut short reads as the points it holds whole and is
// marked truncated, written in either form.
TEST(Open, CutResultFilesAreMarkedTruncated) {
    TempDir dir;
    for (bool ascii : {false, true}) {
        ostrel_wave::RawWriteOptions opts;
        opts.ascii = ascii;
        const std::string bytes = ostrel_wave::write_raw(ten_points(), opts);
        // Cut inside the last value: two thirds of its digits stay.
        write_text(dir.path_text("cut.raw"), bytes.substr(0, bytes.size() - (ascii ? 8 : 2)));
        auto r = Results::open(dir.path_text("cut.raw"));
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->partial, "truncated: data has 9 complete points, header says 10") << ascii;
        // The count in info is that of the whole points, 9, not the header's 10, so what the
        // summary promises can also be read.
        EXPECT_EQ(to_json(r->info())["n_points"], 9) << ascii;
    }
}

TEST(Results, InfoJsonKeysAndValues) {
    Results r = from(stepped(3));
    Json j = to_json(r.info());
    std::vector<std::string> keys;
    // Keys are gathered by iteration because their order is part of the check; a lookup by name
    // would not notice a change.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "title", "analysis", "complex", "x_name", "n_points",
                                               "precision", "signals", "stepped", "n_steps", "steps", "has_op"}));
    EXPECT_EQ(j["analysis"], "Transient Analysis");
    // Points are summed over the runs: 3 runs of 4 samples.
    EXPECT_EQ(j["n_points"], 12);
    EXPECT_EQ(j["signals"][1]["kind"], "device_current");
    EXPECT_EQ(j["steps"][2]["params"][0][1], 3000.0);
    EXPECT_FALSE(j["has_op"].get<bool>());

    // A Results without data must answer these two calls with empty values rather than reach for a
    // first variable.
    Results empty;
    EXPECT_EQ(empty.x_name(), "");
    EXPECT_TRUE(empty.signals().empty());
}

TEST(Results, VarResolution) {
    Results r = from(ten_points());
    // Lookup ignores case and surrounding blanks, takes "x" for the axis whatever its real name
    // is, and accepts the bare node name "out" for V(out).
    EXPECT_EQ(r.var("v(OUT)"), 1u);
    EXPECT_EQ(r.var("  x "), 0u);
    EXPECT_EQ(r.var("X"), 0u);
    EXPECT_EQ(r.var("out"), 1u);
    EXPECT_FALSE(r.var("nosuch"));
}

TEST(Results, ManyNamesResolveAsOneDoes) {
    // Two hundred thousand signals: a lookup per name through all the names
    // took minutes (session_results_bench times it).
    constexpr std::size_t n = 200000;
    Dataset ds = transient(2, [](std::size_t, double) { return 1.0; });
    // Column 1 is copied before the resize below throws it away. Only the axis is kept, and from
    // then on each variable is added together with its column, since the two lists share their
    // indices.
    std::vector<double> col = ds.runs[0].columns.real(1);
    auto& cols = *ds.runs[0].columns.real_cols();
    ds.variables.resize(1);
    cols.resize(1);
    for (std::size_t i = 0; i < n; ++i) {
        ds.variables.push_back({"V(n" + std::to_string(i) + ")", VarKind::Voltage});
        cols.push_back(col);
    }
    ds.variables.push_back({"V(n7)", VarKind::Voltage});  // a second of that name
    cols.push_back(col);
    // Two aliases are called V(six). The first points to a signal that does not exist, and V(six)
    // stays unresolved even though the second has a valid target: the first entry of a name
    // decides.
    ds.meta = {{"Alias", "V(n5)\tV(five)"}, {"Alias", "V(gone)\tV(six)"}, {"Alias", "V(n6)\tV(six)"}};
    Results r = from(std::move(ds));

    // These names exercise the special rules: case, blanks, the axis, aliases, the bare form, an
    // empty name and one that is unknown. Each must resolve in the batch exactly as var() resolves
    // it alone.
    const std::vector<std::string> odd = {"V(N7)", " n8 ", "x", "V(five)", "five", "V(six)",
                                          "V(R\u00a7n9)", "nosuch", "", "V(n199999)"};
    std::vector<std::string> names = odd;
    for (std::size_t i = 0; i < n; ++i) names.push_back("V(n" + std::to_string(i) + ")");
    const auto found = r.vars(names);
    ASSERT_EQ(found.size(), names.size());
    for (std::size_t i = 0; i < odd.size(); ++i) EXPECT_EQ(found[i], r.var(odd[i])) << odd[i];
    // V(n0) is at index 1, after the axis, so V(n7) is at 8. The second V(n7), added last, does
    // not displace it.
    EXPECT_EQ(found[0], 8u);
    EXPECT_EQ(found[3], 6u);
    EXPECT_FALSE(found[5]);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(found[odd.size() + i], i + 1);

    // The odd names are removed first because csv() refuses the whole call when a single name is
    // unknown.
    names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(odd.size()));
    ASSERT_TRUE(r.csv(names, 0));
    ReadRequest req;
    req.signals = names;
    // -1 lifts the limit on values; this read needs two points for each of 200001 series, the axis
    // included.
    req.max_values = -1;
    auto read = r.read(req);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["data"].size(), n + 1);
    EXPECT_EQ((*read)["data"]["V(n123)"].size(), 2u);
}

TEST(Results, StepList) {
    Results r = from(stepped(3));
    // A given list is kept as it is, with its order and its repeats. A missing list and an empty
    // one both mean all steps.
    EXPECT_EQ(*r.step_list(std::vector<std::size_t>{2, 0, 2}), (std::vector<std::size_t>{2, 0, 2}));
    EXPECT_EQ(*r.step_list(std::nullopt), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(*r.step_list(std::vector<std::size_t>{}), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(r.step_list(std::vector<std::size_t>{3}).error(),
              "step index 3 is out of range; there are 3 step(s), valid indices are 0..2");
    Results none;
    EXPECT_EQ(none.step_list(std::vector<std::size_t>{0}).error(),
              "step index 0 is out of range; there are 0 step(s), valid indices are 0..0");
}

TEST(Read, ThinningKeepsEndsAndExtremes) {
    Results r = from(ten_points());
    // A budget below four cannot be met: the two ends, the minimum at point 3 and the maximum at
    // point 6 are kept regardless. They come back in axis order, which gives 0.5, -3, 7, 0.5.
    for (std::size_t budget : {0, 1, 2}) {
        ReadRequest req;
        req.signals = {"V(out)"};
        req.max_points = budget;
        auto ans = r.read(req);
        ASSERT_TRUE(ans) << ans.error();
        EXPECT_EQ((*ans)["n_points_returned"], 4);
        EXPECT_EQ((*ans)["data"]["x"][0], 0.0);
        EXPECT_EQ((*ans)["data"]["V(out)"], Json::parse("[0.5, -3.0, 7.0, 0.5]"));
    }
    ReadRequest exact;
    exact.signals = {"V(out)"};
    // A budget equal to the number of points leaves them all in place.
    exact.max_points = 10;
    EXPECT_EQ((*r.read(exact))["n_points_returned"], 10);
}

TEST(Read, DecimateBucketsByX) {
    Dataset ds = transient(1001, [](std::size_t k, double) { return std::sin(double(k) * 0.05); });
    // The window is a list of sample indices, here the full run. The answer is a sorted selection
    // from it that stays within the budget of 100 and includes both ends.
    std::vector<std::size_t> window(1001);
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = i;
    auto idx = decimate_indices(ds.runs[0], window, {1}, 100, false);
    EXPECT_LE(idx.size(), 100u);
    EXPECT_EQ(idx.front(), 0u);
    EXPECT_EQ(idx.back(), 1000u);
    EXPECT_TRUE(std::is_sorted(idx.begin(), idx.end()));
    // The global extremes survive.
    const auto& v = (*ds.runs[0].columns.real_cols())[1];
    auto mx = std::max_element(v.begin(), v.end()) - v.begin();
    EXPECT_NE(std::find(idx.begin(), idx.end(), std::size_t(mx)), idx.end());
}

TEST(Read, Failures) {
    Results r = from(ten_points());
    struct Case {
        ReadRequest req;
        std::string want;
    };
    auto req = [](std::vector<std::string> s) {
        ReadRequest q;
        q.signals = std::move(s);
        return q;
    };
    std::vector<Case> cases;
    cases.push_back({req({}), "'signals' must be a non-empty array of signal names"});
    {
        ReadRequest q = req({"V(out)"});
        q.x_min = 2;
        q.x_max = 1;
        cases.push_back({q, "x_min and x_max must be finite with x_min <= x_max"});
    }
    cases.push_back({req({"nosuch"}), "no signal nosuch in the results (nearest: V(out)); available: V(out), I(R1)"});
    {
        ReadRequest q = req({"V(out)"});
        q.x_min = 5;
        cases.push_back({q, "the window from 5s lies outside the data (0..1s)"});
    }
    {
        ReadRequest q = req({"V(out)"});
        // The axis counts as a series, so one signal over ten points costs 20 values. 19 is the
        // largest limit that fails, and 20 passes below.
        q.max_values = 19;
        cases.push_back({q, "the read needs 20 values (10 points x 2 series) but max_values is 19; request fewer "
                            "signals, fewer steps, a narrower x window, a 'max_points' budget, or raise "
                            "'max_values'"});
    }
    {
        ReadRequest q = req({"V(out)"});
        q.steps = std::vector<std::size_t>{1};
        cases.push_back({q, "step index 1 is out of range; there are 1 step(s), valid indices are 0..0"});
    }
    for (const auto& c : cases) {
        auto ans = r.read(c.req);
        ASSERT_FALSE(ans) << c.want;
        EXPECT_EQ(ans.error(), c.want);
    }
    ReadRequest at_cap = req({"V(out)"});
    at_cap.max_values = 20;
    EXPECT_TRUE(r.read(at_cap));
    ReadRequest no_cap = req({"V(out)"});
    no_cap.max_values = -1;
    EXPECT_TRUE(r.read(no_cap));
}

TEST(Read, UnknownNamesWindowAndSinglePrecision) {
    Dataset ds = ten_points();
    (*ds.runs[0].columns.real_cols())[1][1] = 0.1;
    // With single precision, signal values pass through a 32-bit float, so 0.1 comes back as
    // double(0.1f), about 0.1000000015.
    Results r = from(ds, false);
    ReadRequest q;
    // Two spellings of one signal give one series, and with the axis that makes two. Unknown names
    // are listed, repeats included, and do not fail the read as long as another name resolves.
    q.signals = {"V(out)", "v(OUT)", "nosuch", "nosuch"};
    // Both bounds are sample positions and both are included, so exactly points 1 and 2 remain.
    q.x_min = 1.0 / 9;
    q.x_max = 2.0 / 9;
    auto ans = r.read(q);
    ASSERT_TRUE(ans) << ans.error();
    EXPECT_EQ((*ans)["n_series"], 2);
    EXPECT_EQ((*ans)["unknown_signals"], Json::parse(R"(["nosuch","nosuch"])"));
    EXPECT_EQ((*ans)["n_points_returned"], 2);
    EXPECT_EQ((*ans)["data"]["x"][0].get<double>(), 1.0 / 9);  // the axis keeps 64 bits
    EXPECT_EQ((*ans)["data"]["V(out)"][0].get<double>(), double(0.1f));
    EXPECT_FALSE(ans->contains("steps"));

    // Asking for the axis by its own name adds no second copy: the answer holds the single entry
    // "x".
    ReadRequest axis;
    axis.signals = {"time"};
    auto only_x = r.read(axis);
    ASSERT_TRUE(only_x);
    EXPECT_EQ((*only_x)["n_series"], 1);
    EXPECT_EQ((*only_x)["data"].size(), 1u);
}

TEST(Read, ComplexPolarAndCartesian) {
    Dataset ds = bode(1);
    (*ds.runs[0].columns.complex_cols())[1][0] = Complex(0, 0);
    Results r = from(ds);
    ReadRequest q;
    q.signals = {"V(out)", "nosuch"};
    q.complex_format = ComplexFormat::Polar;
    auto ans = r.read(q);
    ASSERT_TRUE(ans) << ans.error();
    // A complex signal is returned as two parts, so it counts twice: with the axis that makes
    // three. The unknown name counts for nothing.
    EXPECT_EQ((*ans)["n_series"], 3);
    EXPECT_EQ((*ans)["complex_format"], "polar");
    // The first value was set to zero above. Its level would be minus infinity, which JSON cannot
    // hold, so it becomes null, while the phase is given as 0.
    EXPECT_TRUE((*ans)["data"]["V(out)"]["mag_db20"][0].is_null());
    EXPECT_EQ((*ans)["data"]["V(out)"]["phase_deg"][0], 0.0);
    // Index 3 is the corner frequency of the low-pass, where the magnitude is 1/sqrt(2): 20 *
    // log10(0.7071) = -3.0103 dB.
    EXPECT_NEAR((*ans)["data"]["V(out)"]["mag_db20"][3].get<double>(), -3.0103, 1e-3);
    q.complex_format = ComplexFormat::Cartesian;
    auto cart = r.read(q);
    EXPECT_TRUE((*cart)["data"]["V(out)"].contains("imag"));

    EXPECT_EQ(*complex_format_from_json(Json("polar")), ComplexFormat::Polar);
    // Besides the plain string, an object with the variant's name as its only key and null as
    // value is accepted.
    EXPECT_EQ(*complex_format_from_json(Json::parse(R"({"cartesian":null})")), ComplexFormat::Cartesian);
    EXPECT_EQ(complex_format_from_json(Json("bode")).error().message(),
              "unknown variant `bode`, expected one of `cartesian`, `polar`");
}

TEST(Read, SteppedKeepsRequestedOrder) {
    Results r = from(stepped(3));
    ReadRequest q;
    q.signals = {"V(out)"};
    q.steps = std::vector<std::size_t>{2, 0};
    auto ans = r.read(q);
    ASSERT_TRUE(ans) << ans.error();
    // For stepped results the answer carries a "steps" list in place of "data". The entries follow
    // the request, so run 2 comes first, and a caller must go by "index" and not by position.
    ASSERT_EQ((*ans)["steps"].size(), 2u);
    EXPECT_EQ((*ans)["steps"][0]["index"], 2);
    EXPECT_EQ((*ans)["steps"][0]["params"]["R"], 3000.0);
    EXPECT_EQ((*ans)["steps"][1]["index"], 0);
    EXPECT_FALSE(ans->contains("data"));
}

TEST(Stats, UnitStepRiseTimeAndSettling) {
    // 0 until t = 0.1, a linear ramp to 1 at t = 0.2, then 1.
    Dataset ds = transient(1001, [](std::size_t, double t) { return t < 0.1 ? 0.0 : t > 0.2 ? 1.0 : (t - 0.1) / 0.1; });
    Results r = from(ds);
    auto st = r.stats("out", 0, std::nullopt, std::nullopt);
    ASSERT_TRUE(st) << st.error();
    ASSERT_TRUE(st->rise_time);
    // Rise time runs from 10 % to 90 % of the step. The ramp passes 0.1 at t = 0.11 and 0.9 at t =
    // 0.19, hence 0.08.
    EXPECT_NEAR(*st->rise_time, 0.08, 1e-9);
    EXPECT_FALSE(st->fall_time);
    EXPECT_EQ(*st->overshoot_pct, 0.0);
    // The ramp reaches 0.98, the very edge of the band, at t = 0.198; the sample after it is the
    // one expected. The time counts from the start of the window, not from the start of the ramp.
    EXPECT_NEAR(*st->settling_time, 0.199, 1e-9);  // first sample within 0.02 of 1
    EXPECT_EQ(st->unit, "V");
    EXPECT_EQ(st->signal, "V(out)");
    Json j = to_json(*st);
    EXPECT_EQ(j.size(), 19u);
    EXPECT_EQ(j.begin().key(), "signal");
}

TEST(Stats, FallingUndershootConstantAndSmallWindows) {
    // The step falls from 1 to 0 and dips to -0.1, so the overshoot is measured below the final
    // value: 0.1 of a step of 1 is 10 %.
    std::vector<double> xs{0, 1, 2, 3, 4}, ys{1, 1, -0.1, 0, 0};
    Stats st = compute_stats(xs, ys);
    ASSERT_TRUE(st.fall_time);
    EXPECT_NEAR(*st.overshoot_pct, 10.0, 1e-12);

    // Without a step there is no height to take percentages of. The four step figures are left
    // unset and turn into null in JSON, while average and RMS are still given.
    Stats flat = compute_stats({0, 1, 2, 3}, {2, 2, 2, 2});
    EXPECT_FALSE(flat.rise_time || flat.fall_time || flat.overshoot_pct || flat.settling_time);
    EXPECT_EQ(flat.avg, 2.0);
    EXPECT_EQ(flat.rms, 2.0);
    EXPECT_TRUE(to_json(flat)["rise_time"].is_null());

    // One sample spans no width, so an average over the axis would divide by zero; the value
    // itself is used, and its size for the RMS.
    Stats one = compute_stats({5}, {-3});
    EXPECT_EQ(one.min, -3);
    EXPECT_EQ(one.avg, -3);
    EXPECT_EQ(one.rms, 3);
    Stats two = compute_stats({0, 1}, {0, 1});
    EXPECT_EQ(two.avg, 0.5);
    EXPECT_FALSE(two.overshoot_pct);
    // Of equal maxima the first gives the position.
    Stats ties = compute_stats({0, 1, 2}, {1, 3, 3});
    EXPECT_EQ(ties.x_at_max, 1);
    Stats none = compute_stats({}, {});
    EXPECT_EQ(none.n_points, 0u);
}

TEST(Stats, FailuresWindowAndDecibels) {
    Results r = from(ten_points());
    struct Case {
        std::string signal;
        std::size_t step;
        std::optional<double> lo, hi;
        std::string error;
    };
    const std::string reversed = "x_min and x_max must be finite with x_min <= x_max";
    // A window that holds no sample is refused, not answered with zeros.
    const std::string empty = "the x window selected no points (x axis is 'time')";
    // The window 0.3 to 0.3 lies inside the data but between the samples at 2/9 and 3/9, which is
    // a different failure from a window beyond the ends. A NaN bound gets the same answer as
    // reversed bounds, and {} means no bound on that side.
    const Case cases[] = {
        {"nosuch", 0, {}, {}, "no signal nosuch in the results (nearest: V(out)); available: V(out), I(R1)"},
        {"out", 1, {}, {}, "step 1 out of range"},
        {"out", 0, 0.3, 0.3, empty},
        {"out", 0, 50.0, {}, "the window from 50s lies outside the data (0..1s)"},
        {"out", 0, -2.0, -1.0, "the window -2s..-1s lies outside the data (0..1s)"},
        {"out", 0, 2e-3, 1e-3, reversed},
        {"out", 0, std::nan(""), {}, reversed},
    };
    for (const auto& c : cases) {
        auto st = r.stats(c.signal, c.step, c.lo, c.hi);
        ASSERT_FALSE(st) << c.error;
        EXPECT_EQ(st.error(), c.error);
    }
    auto whole = r.stats("out", 0, {}, {});
    ASSERT_TRUE(whole);
    EXPECT_GT(whole->n_points, 1u);

    // Complex signals are evaluated as a level in dB. At 1 Hz, a thousandth of the corner
    // frequency, the low-pass is only about 4e-6 dB below zero, which is why the tolerance is
    // 1e-5.
    Results ac = from(bode(1));
    auto st = ac.stats("V(out)", 0, {}, {});
    ASSERT_TRUE(st);
    EXPECT_EQ(st->unit, "dB");
    EXPECT_NEAR(st->max, 0.0, 1e-5);
}

TEST(Crossing, InterpolatesAndRespectsStart) {
    // The curve rises through 1 at x = 0.5 and 2.5 and falls through it at 1.5. The second member
    // of the answer is the index of the sample that ends the crossing segment, 1 for the first
    // rise. Starting at 2 skips that rise, and starting at 4, past the data, finds nothing.
    std::vector<double> xs{0, 1, 2, 3}, ys{0, 2, 0, 2};
    auto c = crossing(xs, ys, ostrel_wave::Edge::Rise, 1.0, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->first, 0.5);
    EXPECT_EQ(c->second, 1u);
    EXPECT_EQ(crossing(xs, ys, ostrel_wave::Edge::Rise, 1.0, 2)->first, 2.5);
    EXPECT_EQ(crossing(xs, ys, ostrel_wave::Edge::Fall, 1.0, 0)->first, 1.5);
    EXPECT_FALSE(crossing(xs, ys, ostrel_wave::Edge::Rise, 1.0, 4));
}

TEST(Measure, AdHocStatementsAndMismatchedAnalysis) {
    Results r = from(transient(101, [](std::size_t, double t) { return t; }));
    // One text may hold several statements on separate lines, and the ".meas" with its analysis
    // type may be left out. The statement for an AC analysis yields an error entry and no
    // measurement, without holding up the others.
    auto out = r.measure({"vmax MAX V(out)\n.meas tran vavg AVG v(out)", ".meas ac g FIND V(out) AT 1k"});
    ASSERT_EQ(out.measurements.size(), 2u);
    EXPECT_EQ(out.measurements[0].name, "vmax");
    // V(out) equals time here, which runs from 0 to 1, so the maximum is 1 and the average 0.5.
    EXPECT_NEAR(*out.measurements[0].value, 1.0, 1e-12);
    EXPECT_NEAR(*out.measurements[1].value, 0.5, 1e-12);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0], "g: not evaluated (its analysis type does not match the TRAN results)");
    EXPECT_EQ(out.log.find('\r'), std::string::npos);
    EXPECT_NE(out.log.find("vmax"), std::string::npos);

    // A statement that cannot be parsed is quoted in its error, so the user can find it among
    // many.
    auto bad = r.measure({".meas tran"});
    ASSERT_FALSE(bad.errors.empty());
    EXPECT_NE(bad.errors[0].find(" in `.meas tran`"), std::string::npos);
}

TEST(Measure, OperatingPointAnswersWhatTheMainDataCannot) {
    Results r = from(transient(11, [](std::size_t, double t) { return t; }));
    Dataset op = transient(1, [](std::size_t, double) { return 4.0; });
    op.analysis = AnalysisKind::Operating;
    // The main data is a transient, so the .meas op statement can be answered only from the
    // operating point. The value 4 occurs there and not in the main data, which proves the source.
    r.op = op;
    auto out = r.measure({"vmax MAX V(out)", ".meas op vop FIND V(out)"});
    ASSERT_EQ(out.measurements.size(), 2u);
    EXPECT_EQ(out.measurements[1].name, "vop");
    EXPECT_EQ(*out.measurements[1].value, 4.0);
    EXPECT_TRUE(out.errors.empty());
}

TEST(Measure, ManyStatementsGrowLinearly) {
    // Names alike for long, which a comparison must read to the end; the
    // operating point answers none of them.
    Results r = from(transient(2, [](std::size_t, double t) { return t; }));
    Dataset op = transient(1, [](std::size_t, double) { return 4.0; });
    op.analysis = AnalysisKind::Operating;
    r.op = op;
    MeasOutcome out;
    // The callback runs for both sizes and overwrites out, and the check below expects the
    // measurements of the larger one. Adding 100000 keeps each number at six digits, so all names
    // have equal length and differ only at the end.
    const double growth = ostrel_testing::growth(2'000, 16'000, [&](std::size_t n) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < n; ++i)
            texts.push_back(std::string(200, 'm') + std::to_string(100'000 + i) + " MAX V(out)");
        out = r.measure(texts);
    });
    EXPECT_EQ(out.measurements.size(), 16'000u);
    EXPECT_TRUE(out.errors.empty());
    // Eight times the statements: about eight times the work, where a search
    // of the values so far for each took sixty-four.
    EXPECT_LT(growth, 24) << "measuring grows faster than the statements: " << growth;
}

TEST(Csv, TextAndFailures) {
    Dataset ds = transient(3, [](std::size_t k, double) { return k == 1 ? 1e-3 : k == 2 ? -2.5e-7 : 0.0; });
    Results r = from(ds);
    // Numbers are written in their shortest exponent form, so 0.5 on the axis becomes 5e-1 and
    // zero becomes 0e0.
    EXPECT_EQ(*r.csv({"out"}, 0), "time,V(out)\n0e0,0e0\n5e-1,1e-3\n1e0,-2.5e-7\n");
    // Unlike read(), csv() fails as soon as one name is unknown, even if the others resolve.
    EXPECT_EQ(r.csv({"out", "nosuch"}, 0).error(), "no signal nosuch in the results (nearest: V(out)); available: V(out), I(R1)");
    EXPECT_EQ(r.csv({}, 1).error(), "step 1 out of range");
    // An empty list of names stands for all signals. 18 is the length of the header line with its
    // line break, so only the header is compared.
    EXPECT_EQ(r.csv({}, 0)->substr(0, 18), "time,V(out),I(R1)\n");

    Results ac = from(bode(1));
    EXPECT_EQ(ac.csv({"V(out)"}, 0)->substr(0, 30), "frequency,V(out) re,V(out) im\n");
}

TEST(ValueAt, InterpolatesInsideTheDataOnly) {
    // The samples are 0, 2 and 4 at x = 0, 0.5 and 1, so halfway along the first segment the value
    // is 1. The end x = 1 still belongs to the data.
    Results r = from(transient(3, [](std::size_t k, double) { return double(k) * 2; }));
    EXPECT_EQ(r.value_at("out", 0, 0.25)->real(), 1.0);
    // No value is made up outside the data, as a measurement's AT makes none.
    EXPECT_EQ(r.value_at("out", 0, -5).error(), "-5s lies outside the data (0..1s)");
    EXPECT_EQ(r.value_at("out", 0, 1)->real(), 4.0);
    EXPECT_EQ(r.value_at("nosuch", 0, 0).error(), "no signal nosuch in the results (nearest: V(out)); available: V(out), I(R1)");
    EXPECT_EQ(r.value_at("out", 3, 0).error(), "no step 3");
    // With a single sample there is no range to lie outside of, and its value is the answer for
    // every x.
    Results one = from(transient(1, [](std::size_t, double) { return 9.0; }));
    EXPECT_EQ(one.value_at("out", 0, 123)->real(), 9.0);
}

// Same form and the same values.
static bool same_columns(const ostrel_wave::Columns& a, const ostrel_wave::Columns& b) {
    // The forms have to agree before the columns are compared, since the next line picks the
    // accessor for both sides by looking at a alone.
    if (a.is_complex() != b.is_complex()) return false;
    return a.is_complex() ? *a.complex_cols() == *b.complex_cols() : *a.real_cols() == *b.real_cols();
}

// Whatever way the .raw file is opened (column by column or whole), every
// query answers as it does for the same data set held in memory.
TEST(Open, ColumnReadsAnswerLikeTheWholeDataSet) {
    TempDir dir;
    Dataset cplx = bode(3);
    // The second run makes the complex case stepped as well.
    cplx.runs.push_back(cplx.runs[0]);
    ostrel_wave::RawWriteOptions fast, ascii;
    fast.fastaccess = true;
    ascii.ascii = true;
    struct Case {
        const char* name;
        Dataset ds;
        ostrel_wave::RawWriteOptions opts;
        bool dbl;
    } cases[] = {
        {"stepped", stepped(3), {}, false},
        {"single", ten_points(), {}, false},
        {"fastaccess", stepped(2), fast, false},
        {"complex stepped", cplx, {}, true},
        {"ascii", ten_points(), ascii, false},
    };
    for (auto& c : cases) {
        c.opts.double_precision = c.dbl;
        const std::string path = dir / (std::string(c.name) + ".raw");
        ASSERT_TRUE(ostrel_wave::write_raw_file(path, c.ds, c.opts));
        // The log has to exist before the file is opened. It is written for the unstepped cases
        // too, with more step lines than there are runs.
        write_text(sibling(path, "log"), ".step r=1k\n.step r=2k\n.step r=3k\n");
        auto lazy = Results::open(path);
        ASSERT_TRUE(lazy) << c.name << ": " << lazy.error().message();
        Results whole;
        auto raw = ostrel_wave::read_raw_file(path);
        ASSERT_TRUE(raw);
        // Results::open applies the log's step parameters by itself, while read_raw_file knows
        // nothing of the log. Without this call the two sides would differ in their parameters.
        ostrel_wave::apply_log_steps(raw->dataset, *lazy->log);
        whole.dataset = raw->dataset;
        whole.path = lazy->path;
        whole.double_precision = lazy->double_precision;

        EXPECT_EQ(to_json(lazy->info()), to_json(whole.info())) << c.name;
        ReadRequest q;
        q.signals = {"V(out)", "x"};
        q.max_values = -1;
        // A point inside the data of every case, between its first samples.
        const std::vector<double> xs = c.ds.runs[0].axis();
        // A window starting halfway between the first two samples drops the first one, and
        // value_at() at the same place has to interpolate.
        const double inside = (xs[0] + xs[1]) / 2;
        for (auto fmt : {ComplexFormat::Cartesian, ComplexFormat::Polar}) {
            q.complex_format = fmt;
            q.max_points = std::nullopt;
            EXPECT_EQ(*lazy->read(q), *whole.read(q)) << c.name;
            // The budgets lie below, at and above the minimum of four points that thinning a
            // single signal keeps.
            for (std::size_t budget : {0, 3, 4, 7}) {
                q.max_points = budget;
                EXPECT_EQ(*lazy->read(q), *whole.read(q)) << c.name << " " << budget;
            }
            q.max_points = 4;
            q.steps = std::vector<std::size_t>{0};
            q.x_min = inside;
            EXPECT_EQ(*lazy->read(q), *whole.read(q)) << c.name;
            // Step list and window are cleared again so that the next format starts with the full
            // range.
            q.steps.reset();
            q.x_min.reset();
        }
        EXPECT_EQ(to_json(*lazy->stats("V(out)", 0, {}, {})), to_json(*whole.stats("V(out)", 0, {}, {}))) << c.name;
        EXPECT_EQ(*lazy->csv({}, 0), *whole.csv({}, 0)) << c.name;
        EXPECT_EQ(*lazy->value_at("out", 0, inside), *whole.value_at("out", 0, inside)) << c.name;
        EXPECT_EQ(to_json(lazy->measure({"m max V(out)"})), to_json(whole.measure({"m max V(out)"}))) << c.name;
        ExportRequest e;
        // The two exports need separate paths so that the finished databases can be compared byte
        // by byte. The paths are the one intended difference in the answers, so they are removed
        // before the JSON is compared.
        e.db_path = dir.path_text("lazy.db");
        auto ej = lazy->export_sqlite(e);
        ASSERT_TRUE(ej) << c.name << ": " << ej.error();
        e.db_path = dir.path_text("whole.db");
        auto wj = whole.export_sqlite(e);
        ASSERT_TRUE(wj);
        EXPECT_EQ(read_bytes(dir.path_text("lazy.db")), read_bytes(dir.path_text("whole.db"))) << c.name;
        ej->erase("db_path");
        wj->erase("db_path");
        EXPECT_EQ(*ej, *wj) << c.name;
        // The queries above fetch what they need; this loads everything, and must give the same
        // columns, parameters and metadata as a direct read.
        auto all_data = lazy->dataset.whole();
        ASSERT_TRUE(all_data) << c.name;
        const Dataset& all = **all_data;
        EXPECT_EQ(all.runs.size(), raw->dataset.runs.size()) << c.name;
        for (std::size_t s = 0; s < all.runs.size(); ++s) {
            EXPECT_TRUE(same_columns(all.runs[s].columns, raw->dataset.runs[s].columns)) << c.name;
            EXPECT_EQ(all.runs[s].params, raw->dataset.runs[s].params) << c.name;
        }
        EXPECT_EQ(all.meta, raw->dataset.meta) << c.name;
    }
}

// A run longer than one read piece is thinned as it is read, with buckets
// running on across the pieces.
TEST(Open, ThinnedReadOfALongRunMatchesTheWholeDataSet) {
    TempDir dir;
    const std::string path = dir.path_text("long.raw");
    // The small term that repeats every 7 samples makes neighbours differ, so picking the wrong
    // sample from a bucket changes the answer.
    write_raw(path, transient(40000, [](std::size_t k, double t) { return std::sin(40 * t) + double(k % 7) * 1e-3; }));
    auto lazy = Results::open(path);
    ASSERT_TRUE(lazy);
    Results whole;
    // The precision flag is not copied here. The file was written in single precision, so its
    // values are already 32-bit floats and rounding them again changes nothing.
    whole.dataset = ostrel_wave::read_raw_file(path)->dataset;
    whole.path = lazy->path;
    // 2 is below the minimum kept, 101 does not divide 40000 evenly, and 2000 gives many small
    // buckets.
    for (std::size_t budget : {2, 101, 2000}) {
        ReadRequest q;
        q.signals = {"V(out)", "I(R1)"};
        q.max_points = budget;
        q.max_values = -1;
        EXPECT_EQ(*lazy->read(q), *whole.read(q)) << budget;
    }
}

TEST(Open, FileChangedAfterOpeningGivesAClearError) {
    TempDir dir;
    const std::string path = dir.path_text("amp.raw");
    write_raw(path, transient(500, [](std::size_t k, double) { return double(k); }));
    auto cut = Results::open(path);
    auto replaced = Results::open(path);
    ASSERT_TRUE(cut && replaced);

    // Replacing the file by a rename leaves the opened one readable.
    write_raw(path, ten_points());
    ReadRequest q;
    q.signals = {"V(out)"};
    q.max_values = -1;
    // The old object still reads its 500 points, although the path now leads to a file with ten.
    auto old = replaced->read(q);
    ASSERT_TRUE(old) << old.error();
    EXPECT_EQ((*old)["n_points_returned"], 500);

    auto again = Results::open(path);
    ASSERT_TRUE(again);
    // Cutting the file in place, unlike the rename, changes the very file that is open. info()
    // still answers with 10 points from what was read at opening; each query below that needs the
    // data has to notice the change.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
    const std::string why = path + ": I/O error: the file changed on disk after it was opened";
    EXPECT_EQ(to_json(again->info())["n_points"], 10);
    EXPECT_EQ(again->read(q).error(), why);
    EXPECT_EQ(again->stats("V(out)", 0, {}, {}).error(), why);
    EXPECT_EQ(again->csv({}, 0).error(), why);
    EXPECT_EQ(again->value_at("V(out)", 0, 0.5).error(), why);
    ExportRequest e;
    e.db_path = dir.path_text("out.db");
    EXPECT_EQ(again->export_sqlite(e).error(), why);
    // A failed export must not leave a partial database behind.
    EXPECT_FALSE(std::filesystem::exists(e.db_path));
    // measure() has no failing return value, so the read error appears as its only error entry.
    EXPECT_EQ(again->measure({"m max V(out)"}).errors, std::vector<std::string>{why});
    EXPECT_FALSE(again->dataset.whole());
}

// Result files written by LTspice users open and answer every query.
TEST(Corpus, RealResultFilesOpenAndAnswer) {
    const std::filesystem::path root = OSTREL_CORPUS_DIR;
    // The error code overload returns false for a missing directory instead of throwing, so the
    // test is skipped where the corpus is not present.
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) GTEST_SKIP() << "no corpus at " << root;
    std::size_t opened = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
        const std::string p = e.path().string();
        if (!e.is_regular_file() || !ostrel::ascii::ieq(e.path().extension().string(), ".raw")) continue;
        auto r = Results::open(p);
        ASSERT_TRUE(r) << r.error().message();
        ++opened;
        Json info = to_json(r->info());
        EXPECT_FALSE(info.dump().empty());
        auto raw = ostrel_wave::read_raw_file(p);
        ASSERT_TRUE(raw);
        auto whole = r->dataset.whole();
        ASSERT_TRUE(whole) << p;
        const Dataset& all = **whole;
        ASSERT_EQ(all.runs.size(), raw->dataset.runs.size()) << p;
        for (std::size_t s = 0; s < all.runs.size(); ++s)
            EXPECT_TRUE(same_columns(all.runs[s].columns, raw->dataset.runs[s].columns)) << p;
        // A file without signals has been compared above, but there is no name left to query it
        // with.
        if (r->signals().empty()) continue;
        ReadRequest q;
        q.signals = {r->signals()[0]};
        q.max_points = 100;
        q.max_values = -1;
        auto ans = r->read(q);
        ASSERT_TRUE(ans) << p << ": " << ans.error();
        EXPECT_TRUE(r->stats(r->signals()[0], 0, {}, {})) << p;
        EXPECT_TRUE(r->csv({}, 0)) << p;
    }
    // A corpus directory without a single .raw file would otherwise pass without testing anything.
    EXPECT_GT(opened, 0u);
}

TEST(Read, MeasurementsOfAFileReadOnlyTheColumnsTheyName) {
    // A measurement of V(out) reads V(out) and the axis of a file on disk,
    // not I(R1); its values are those of the whole data set.
    TempDir dir;
    write_raw(dir.path_text("amp.raw"), ten_points());
    auto r = Results::open(dir.path_text("amp.raw"));
    ASSERT_TRUE(r) << r.error().message();
    // A data set held in memory has all its columns anyway, so the checks below mean something
    // only for one that is still on disk.
    ASSERT_TRUE(r->dataset.on_disk());
    std::optional<Dataset> read;
    auto named = r->dataset.named({".meas tran vmax MAX v(out)"}, read);
    ASSERT_TRUE(named) << named.error();
    // The column that was not read stays in the list, but empty. Positions therefore still match
    // the variables, and V(out) is at index 1 as in the full data set.
    const auto& cols = *(*named)->runs[0].columns.real_cols();
    EXPECT_EQ(cols[0].size(), 10u);
    EXPECT_EQ(cols[1].size(), 10u);
    EXPECT_TRUE(cols[2].empty());
    auto out = r->measure({"vmax MAX V(out)", "imin MIN I(R1)"});
    ASSERT_EQ(out.measurements.size(), 2u);
    EXPECT_EQ(out.measurements[0].value, std::optional<double>(7.0));
    // The file holds 32-bit floats, so -0.003 is not kept exactly and is compared as a float.
    // value_or avoids reading an unset value; the 0 would then fail the comparison.
    EXPECT_FLOAT_EQ(static_cast<float>(out.measurements[1].value.value_or(0)), -3e-3f);
}
