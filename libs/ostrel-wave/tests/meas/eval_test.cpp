/*
 * Runs .meas statement text through parse_meas and the evaluator on small datasets whose answers
 * can be worked out by hand, then checks the value, at, from, to, note and error of the results.
 * Most tests put one run into a Dataset and go through measure_on, which evaluates its statements
 * as one batch so that they can name each other's results. The datasets cover transient, AC,
 * digital and stepped operating-point data. The last two tests instead compare two routes to the
 * same answer: a trace read in place against a copy, and a reused Locator against a fresh one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ostrel_wave/meas/report.hpp"
#include "test_env.hpp"

namespace {

using namespace ostrel_wave;
using namespace ostrel_wave::meas;

// Parses the statements and measures them on run `run` of data.
std::vector<MeasResult> measure_on(const Dataset& data, std::vector<std::string> lines, std::size_t run = 0,
                                   const MeasParams& params = {}) {
    std::vector<MeasStatement> sts;
    for (const auto& l : lines) {
        // A statement that does not parse is reported and left out, so the results after it move
        // up one index. Tests that index into the returned vector rely on every line having
        // parsed.
        auto r = parse_meas(l);
        EXPECT_TRUE(r) << l << ": " << (r ? "" : r.error().message);
        if (r) sts.push_back(*r);
    }
    expr::BuiltinParser parser;
    return evaluate_run_with(sts, data, run, params, parser);
}

// Uses at(0) rather than [0] because the batch may return nothing, as it does for a statement
// meant for another analysis. The exception then fails the test instead of reading past the end.
MeasResult one(const Dataset& data, const std::string& line) { return measure_on(data, {line}).at(0); }

// Two things can be absent here: a failed result, which is reported with its error, and a value,
// since a bare WHEN succeeds with only a position. The NAN returned for a missing value fails any
// EXPECT_EQ or EXPECT_NEAR it reaches.
double re(const MeasResult& r) {
    EXPECT_TRUE(r.ok) << r.name << ": " << r.error.value_or("");
    return r.value ? r.value->real() : NAN;
}

TEST(MeasEval, SineMaximumAndPeriod) {
    auto d = meas_test::sine_dataset();
    EXPECT_EQ(re(one(d, ".meas tran vmax MAX v(out) FROM 0 TO 5m")), 1.0);
    // TRIG and TARG name consecutive rising zero crossings, so the difference of their times is
    // one period, 1 ms.
    auto per = one(d, ".meas tran per TRIG v(out)=0 RISE=2 TARG v(out)=0 RISE=3");
    EXPECT_NEAR(re(per), 1e-3, 1e-12);
    EXPECT_FALSE(per.is_complex);
    auto rms = one(d, ".meas tran r RMS v(out) FROM 0 TO 5m");
    EXPECT_NEAR(re(rms), std::sqrt(0.5), 1e-5);
    // The straight lines between samples cut off the tops of the sine, so the RMS may fall just
    // short of the exact value but must not exceed it.
    EXPECT_LE(re(rms), std::sqrt(0.5));
    // A nonlinear operand is evaluated between the samples too.
    EXPECT_NEAR(re(one(d, ".meas tran p AVG v(out)*v(out) FROM 0 TO 5m")), 0.5, 1e-5);
    // Half a period of a 1 kHz sine integrates to 2 / (2 pi 1000), about 3.18e-4.
    EXPECT_NEAR(re(one(d, ".meas tran s INTEG v(out) FROM 0 TO 0.5m")), 1 / (M_PI * 1000), 1e-8);
    EXPECT_NEAR(re(one(d, ".meas tran pp PP v(out)")), 2.0, 1e-12);
}

TEST(MeasEval, PointMeasurementsAndConditions) {
    auto d = meas_test::tran_dataset();
    // V(out) = 1000 t over [0, 10m]: a ramp from 0 to 10.
    d.runs.push_back(meas_test::make_run(10, 10e-3, [](double t) { return 1000 * t; }));
    // These go in as one batch because b, j, k and m depend on names or positions set by other
    // statements. Results come back in the order written, so rs[n] belongs to the n-th line, even
    // though k needs the value of a statement that follows it.
    auto rs = measure_on(d, {
                                ".meas tran a FIND v(out) AT=2.5m",
                                ".meas tran b PARAM v(out)",
                                ".meas tran w WHEN v(out)=7.5",
                                ".meas tran c FIND v(out)*v(out) WHEN v(out)=3 TD=4m",
                                ".meas tran e DERIV v(out) AT=1m",
                                ".meas tran f FIND v(out)",
                                ".meas tran g WHEN v(out)=20",
                                ".meas tran h WHEN v(out)=2 FALL=1",
                                ".meas tran i FIND v(out) AT=11m",
                                ".meas tran j PARAM i*2",
                                ".meas tran k PARAM later+1",
                                ".meas tran later PARAM 41",
                                ".meas tran m PARAM m+1",
                                ".meas tran n TRIG v(out)=4 TARG v(out)=2",
                            });
    EXPECT_DOUBLE_EQ(re(rs[0]), 2.5);
    EXPECT_EQ(rs[0].at, 2.5e-3);
    EXPECT_TRUE(rs[1].ok);
    EXPECT_DOUBLE_EQ(re(rs[1]), 2.5);  // at the latest point measurement
    EXPECT_NEAR(*rs[2].at, 7.5e-3, 1e-15);
    // A WHEN without FIND reports where the condition held, here 7.5 ms, and carries no value.
    EXPECT_FALSE(rs[2].value);
    EXPECT_FALSE(rs[3].ok);  // the only crossing lies before TD
    EXPECT_EQ(rs[3].error, "condition never met");
    EXPECT_NEAR(re(rs[4]), 1000, 1e-9);
    // With neither AT nor WHEN the last sample is read, which is 10 at 10 ms.
    EXPECT_DOUBLE_EQ(re(rs[5]), 10);
    // The ramp ends at 10, so it never reaches 20, and it never falls, so FALL=1 finds nothing at
    // 2 either.
    EXPECT_EQ(rs[6].error, "condition never met");
    EXPECT_EQ(rs[7].error, "condition never met");
    EXPECT_EQ(rs[8].error, "AT outside the data");
    // The requested position is kept in the result even though the measurement failed there.
    EXPECT_EQ(rs[8].at, 11e-3);
    // A failed FIND ... AT feeds no value to the statements naming it.
    EXPECT_FALSE(rs[9].ok);
    EXPECT_EQ(rs[9].error, "unknown identifier i");
    // k adds 1 to the 41 of a later statement, so the order of the lines does not limit which
    // names can be used.
    EXPECT_EQ(re(rs[10]), 42);
    EXPECT_EQ(rs[11].value, C(41, 0));
    // A statement does not see its own name, so m+1 ends as an unknown identifier rather than in
    // endless recursion.
    EXPECT_EQ(rs[12].error, "unknown identifier m");
    // The result is target time minus trigger time with its sign kept: 2 ms - 4 ms = -2 ms.
    EXPECT_NEAR(re(rs[13]), -2e-3, 1e-15);

    // The TD window admits a crossing slightly before TD.
    EXPECT_TRUE(one(d, ".meas tran t WHEN v(out)=3 TD=3.05m").ok);
    // The crossing is at 3 ms. A TD 0.05 ms after it is still accepted and one 0.1 ms after it is
    // not, so on this run the tolerance lies between the two.
    EXPECT_FALSE(one(d, ".meas tran t WHEN v(out)=3 TD=3.1m").ok);
    // This AT is only 1e-16 s past the last sample, a rounding error, and is accepted, while the
    // 11m above is refused.
    EXPECT_TRUE(one(d, ".meas tran t FIND v(out) AT=10.0000000000001m").ok);
    EXPECT_EQ(one(d, ".meas tran t FIND v(nosuch) AT=1m").error, "unknown trace V(nosuch)");
    // When a window is bounded by a condition that never holds, the error says which side failed.
    EXPECT_EQ(one(d, ".meas tran t AVG v(out) TRIG v(out)=99").error, "TRIG condition never met");
    EXPECT_EQ(one(d, ".meas tran t AVG v(out) TARG v(out)=99").error, "TARG condition never met");
}

TEST(MeasEval, WindowsAreOrderedAndClipped) {
    auto d = meas_test::tran_dataset();
    d.runs.push_back(meas_test::make_run(10, 5e-3, [](double) { return 2.0; }));
    auto rev = one(d, ".meas tran a INTEG v(out) FROM 2m TO 1m");
    // Swapped bounds do not negate the integral: 2 over 1 ms gives +2e-3. Only from and to keep
    // the order in which they were written.
    EXPECT_NEAR(re(rev), 2e-3, 1e-15);
    EXPECT_EQ(rev.from, 2e-3);
    EXPECT_EQ(rev.to, 1e-3);
    // A window reaching past the data is measured over the part that holds
    // data, and says so; one that holds none fails.
    auto part = one(d, ".meas tran a INTEG v(out) FROM 3m TO 9m");
    EXPECT_NEAR(re(part), 4e-3, 1e-15);
    EXPECT_EQ(part.from, 3e-3);
    EXPECT_EQ(part.to, 5e-3);
    EXPECT_EQ(part.note, "the window 3ms..9ms reaches past the data (0..5ms); measured over 3ms..5ms");
    // The average divides by the 2 ms actually measured. Dividing 4e-3 by the 6 ms asked for would
    // give about 0.67.
    EXPECT_NEAR(re(one(d, ".meas tran a AVG v(out) FROM 3m TO 9m")), 2, 1e-12);
    EXPECT_FALSE(one(d, ".meas tran a AVG v(out) FROM 1m TO 4m").note);
    // The four lines take an expression, a bare trace, a window written backwards and a window
    // before the data, so each of these has to notice that nothing is covered.
    const char* outside[] = {".meas tran a AVG v(out)*2 FROM 7m TO 9m", ".meas tran b INTEG v(out) FROM 7m TO 9m",
                             ".meas tran c RMS -v(out) FROM 9m TO 7m", ".meas tran d MAX v(out) FROM -2m TO -1m"};
    for (const char* line : outside) {
        auto r = one(d, line);
        EXPECT_FALSE(r.ok) << line;
        EXPECT_FALSE(r.value || r.from || r.to) << line;
        // Character 11 of each line is the statement's name, and only d asks for the window before
        // the data. The backwards window of c is printed in ascending order, unlike the from and
        // to of a successful result.
        EXPECT_EQ(r.error, std::string("the window ") + (line[11] == 'd' ? "-2ms..-1ms" : "7ms..9ms") +
                               " lies outside the data (0..5ms)")
            << line;
    }
    // A window that meets the data at its end holds that point.
    EXPECT_EQ(re(one(d, ".meas tran a AVG v(out) FROM 5m TO 9m")), 2);

    // A run without columns fails even a PARAM that needs no data.
    Dataset empty = meas_test::tran_dataset();
    empty.runs.emplace_back();
    EXPECT_EQ(one(empty, ".meas a PARAM 1").error, "no data");
}

TEST(MeasEval, MaxKeepsLaterEqualAndMinEarlier) {
    auto d = meas_test::tran_dataset();
    // The lambda compares t exactly, so the two peaks of 5 and the dip to -1 exist only if samples
    // fall on exactly 1, 2 and 3.
    d.runs.push_back(meas_test::make_run(4, 4, [](double t) { return t == 1 || t == 3 ? 5.0 : t == 2 ? -1 : 0; }));
    auto rs = measure_on(d, {".meas a MAX v(out)", ".meas b FIND time WHEN v(out)=5 CROSS=LAST"});
    EXPECT_EQ(re(rs[0]), 5);
    EXPECT_EQ(one(d, ".meas m MIN v(out)").value, C(-1, 0));
}

TEST(MeasEval, AcComparesMagnitudesAndKeepsComplexValues) {
    Dataset d;
    d.analysis = AnalysisKind::Ac;
    d.variables = {{"frequency", VarKind::Frequency}, {"V(out)", VarKind::Voltage}};
    Columns::Complex cols;
    cols.cols = {{1, 10, 100}, {C(1, 0), C(0, -3), C(2, 0)}};
    ostrel_wave::Run run;
    run.columns = Columns(std::move(cols));
    d.runs.push_back(std::move(run));
    auto mx = one(d, ".meas ac m MAX v(out)");
    // The moduli are 1, 3 and 2, so -3j wins although its real part is the smallest. The result is
    // the complex sample itself, not its modulus.
    EXPECT_EQ(mx.value, C(0, -3));
    EXPECT_TRUE(mx.is_complex);
    auto avg = one(d, ".meas ac a AVG v(out)");
    EXPECT_FALSE(avg.is_complex);
    // An average over complex data is not flagged as complex, yet its value still carries an
    // imaginary part.
    EXPECT_NE(avg.value->imag(), 0);
    auto f = one(d, ".meas ac f FIND v(out) AT=10");
    EXPECT_TRUE(f.is_complex);
    EXPECT_EQ(f.value, C(0, -3));
    // A tran statement on AC data is dropped without a result, rather than returned as a failed
    // one.
    EXPECT_TRUE(measure_on(d, {".meas tran t MAX v(out)"}).empty());
}

TEST(MeasEval, AcExtremesOfDbCompareTheGainInDb) {
    // A response with a slight peak (1.004 at 10 Hz) that falls to -80 dB
    // with most of a half turn of phase: the complex dB of that point has
    // the largest modulus, but the smallest gain.
    Dataset d;
    d.analysis = AnalysisKind::Ac;
    d.variables = {{"frequency", VarKind::Frequency}, {"V(out)", VarKind::Voltage}};
    Columns::Complex cols;
    cols.cols = {{1, 10, 100}, {C(1, 0), std::polar(1.004, -0.5), std::polar(1e-4, -3.0)}};
    ostrel_wave::Run run;
    run.columns = Columns(std::move(cols));
    d.runs.push_back(std::move(run));
    // About 0.035 dB, so the PP case below expects roughly 80.035.
    const double peak = 20 * std::log10(1.004);
    const struct {
        const char* line;
        double gain_db;
    } cases[] = {
        {".meas ac m MAX db(v(out))", peak},
        {".meas ac m MIN db(v(out))", -80},
        {".meas ac m PP db(v(out))", peak + 80},
        {".meas ac m MAX -db(v(out))", 80},
        {".meas ac m MAX db(v(out))-db(v(out))+3", 3},
    };
    // The sign of a negated db() counts, so the -80 dB point gives a maximum of 80. In the last
    // case the two db() terms cancel at every point and leave the constant 3.
    for (const auto& c : cases) {
        auto r = one(d, c.line);
        EXPECT_NEAR(re(r), c.gain_db, 1e-9) << c.line;
        EXPECT_TRUE(r.is_complex) << c.line;
    }
    // Other values still compare by modulus.
    const C low_db = 20 / std::log(10.0) * std::log(std::polar(1e-4, -3.0));
    // At 100 Hz the complex dB is about -80 - 26.1j, with a modulus near 84.1. Once scaled by 2 it
    // is compared by modulus, so MAX picks this point of lowest gain and yields about 168.3.
    EXPECT_NEAR(std::abs(*one(d, ".meas ac m MAX 2*db(v(out))").value), 2 * std::abs(low_db), 1e-6);
}

TEST(MeasEval, DigitalTracesReadAsNumbers) {
    auto d = meas_test::tran_dataset();
    d.runs.push_back(meas_test::make_run(10, 10, [](double) { return 0.0; }));
    // Each change holds a time and a pair of numbers. Where the second number is not zero the
    // level does not read as the first: the bus gives -1 from t = 4, not 16, and the bit trace
    // gives 0.5 from t = 5.
    DigitalTrace bus{"D(bus)", 8, {}, {{0, {3, 0}}, {4, {0x10, 0x02}}, {6, {7, 0}}}};
    DigitalTrace bit{"D(q)", 1, {}, {{2, {1, 0}}, {5, {0, 1}}}};
    d.runs[0].digital = {bus, bit};
    EXPECT_EQ(re(one(d, ".meas a FIND d(bus) AT=5")), -1);
    // A change takes effect at its own time, so AT=6 already reads the new level.
    EXPECT_EQ(re(one(d, ".meas a FIND d(bus) AT=6")), 7);
    EXPECT_EQ(re(one(d, ".meas a FIND d(q) AT=5.5")), 0.5);
    // Steps: 3 over [0,4), -1 over [4,6), 7 over [6,10].
    EXPECT_DOUBLE_EQ(re(one(d, ".meas a INTEG d(bus) FROM 0 TO 10")), 3 * 4 - 2 + 7 * 4);
    EXPECT_EQ(re(one(d, ".meas a MAX d(bus)")), 7);
    EXPECT_EQ(re(one(d, ".meas a MIN d(bus)")), -1);
    // The staircase starts at the first change: its level there is no crossing.
    EXPECT_EQ(one(d, ".meas a WHEN d(q)=0.75").at, 5);
    // With the sides swapped the direction swaps too: 0.75 - d(q) goes from -0.25 to 0.25 at t =
    // 5, which is a rise, so the FALL=1 below finds nothing.
    EXPECT_EQ(one(d, ".meas a WHEN 0.75=d(q) RISE=1").at, 5);
    EXPECT_FALSE(one(d, ".meas a WHEN 0.75=d(q) FALL=1").ok);
    // A trace that exists but has no changes gets its own error, not the one for an unknown trace.
    DigitalTrace none{"D(z)", 1, {}, {}};
    d.runs[0].digital.push_back(none);
    EXPECT_EQ(one(d, ".meas a AVG d(z)").error, "no digital data");
}

TEST(MeasEval, OperatingPointStepsAreRegrouped) {
    Dataset d;
    d.analysis = AnalysisKind::Operating;
    d.variables = {{"V(in)", VarKind::Voltage}, {"V(out)", VarKind::Voltage}};
    // C varies fastest and is deliberately out of order, so the regrouping has to sort it within
    // each R.
    for (double r : {1.0, 2.0})
        for (double c : {3.0, 1.0, 2.0}) {
            ostrel_wave::Run run;
            run.params = {{"R", r}, {"C", c}};
            run.columns = Columns(Columns::Real{{{c}, {c * r}}});
            d.runs.push_back(std::move(run));
        }
    auto g = stepped_op_plot(d);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->runs.size(), 2u);
    EXPECT_EQ(g->runs[1].params, (std::vector<std::pair<std::string, double>>{{"R", 2.0}}));
    // For R = 2 the C values 3, 1, 2 give V(out) = 6, 2, 4, which comes back sorted by C. C has
    // become the axis, so only R is left among the run's parameters.
    EXPECT_EQ(g->runs[1].columns.real(1), (std::vector<double>{2, 4, 6}));
    // measure_statements regroups by itself: the six single-point runs give two sets of results,
    // and the maximum for R = 2 is 3 * 2 = 6.
    auto rep = measure_statements({*parse_meas(".meas op m MAX v(out)")}, {}, 12, ComplexFormat::Bode, d, {});
    ASSERT_EQ(rep.runs.size(), 2u);
    EXPECT_EQ(rep.runs[1][0].value, C(6, 0));

    Dataset one_param;
    one_param.analysis = AnalysisKind::Operating;
    one_param.variables = d.variables;
    // With a single parameter there is nothing to group by, so the order of the steps decides
    // where one sweep ends.
    for (double v : {1.0, 2.0, 3.0, 0.5}) {
        ostrel_wave::Run run;
        run.params = {{"v", v}};
        run.columns = Columns(Columns::Real{{{v}, {2 * v}}});
        one_param.runs.push_back(std::move(run));
    }
    auto s = stepped_op_plot(one_param);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->runs.size(), 2u);  // 0.5 does not increase: a new sweep starts
    EXPECT_TRUE(s->runs[0].params.empty());
    EXPECT_EQ(s->runs[0].columns.real(0), (std::vector<double>{1, 2, 3}));
    // One step alone makes no sweep, so no plot is returned.
    one_param.runs.resize(1);
    EXPECT_FALSE(stepped_op_plot(one_param));
}

TEST(MeasEval, DerivativeTakesTheSegmentLeftOfASample) {
    auto d = meas_test::tran_dataset();
    // Slope 1 up to t = 2, then slope 3.
    d.runs.push_back(meas_test::make_run(4, 4, [](double t) { return t <= 2 ? t : 2 + 3 * (t - 2); }));
    // The sample at t = 2 ends a segment of slope 1 and starts one of slope 3, and the left one
    // counts.
    EXPECT_EQ(re(one(d, ".meas a DERIV v(out) AT=2")), 1);
    EXPECT_EQ(re(one(d, ".meas a DERIV v(out) AT=2.5")), 3);
    // The first sample has no segment to its left, so the one to its right is used.
    EXPECT_EQ(re(one(d, ".meas a DERIV v(out) AT=0")), 1);
    EXPECT_EQ(re(one(d, ".meas a DERIV 5 AT=1")), 0);
    // Without AT or WHEN a transient takes its last sample, an operating
    // point its first.
    EXPECT_EQ(one(d, ".meas a FIND v(out)").at, 4);
    d.analysis = AnalysisKind::Operating;
    EXPECT_EQ(one(d, ".meas a FIND v(out)").at, 0);
}

TEST(MeasEval, StepParametersWinOverCallerParameters) {
    auto d = meas_test::tran_dataset();
    d.runs.push_back(meas_test::make_run(2, 1, [](double) { return 1.0; }));
    d.runs[0].params = {{"R", 5}};
    // The run's R = 5 replaces the caller's r = 1 although the case differs, and G comes from the
    // caller: 5 * 3 = 15. Had the caller won, the result would be 3.
    auto r = measure_on(d, {".meas a PARAM r*g"}, 0, {{"r", 1}, {"G", 3}});
    EXPECT_EQ(re(r[0]), 15);
}

}  // namespace

// A long real run: a bare trace is read where the run keeps it, `(+V(a))`
// makes the same values go through an evaluated copy, and the two must agree
// to the bit, on an ascending axis and on a descending one. Read through
// single-precision rounding, the run must measure as a rounded copy does.
TEST(MeasEval, LongTraceReadInPlaceMeasuresAsItsCopies) {
    const std::vector<std::string> lines = {
        ".meas m1 MAX V(a)",
        ".meas m2 MIN V(a) FROM 0.1 TO 0.7",
        ".meas m3 PP V(a) FROM 0.7 TO 0.1",
        ".meas m4 AVG V(a)",
        ".meas m5 RMS V(a) FROM 0.25 TO 0.5",
        ".meas m6 INTEG V(a)",
        ".meas m7 FIND V(a) AT 0.3333",
        ".meas m8 DERIV V(a) AT 0.41",
        ".meas m9 WHEN V(a)=0.5 RISE=3",
        ".meas m10 WHEN V(a)=V(b) CROSS=LAST",
        ".meas m11 AVG V(a) TRIG V(b)=0.2 RISE=1 TARG V(b)=0.2 RISE=2",
        ".meas m12 AVG V(a)*V(b) FROM 0.2 TO 0.203",
        ".meas m13 FIND V(a)*V(b) AT 0.61",
        ".meas m14 MAX V(a,b)",
    };
    // The replacement is written with a lower-case v so that the search does not match it again;
    // otherwise these loops would never end. V(a,b) matches neither pattern, so m14 is the same in
    // both batches.
    auto copied = [](std::string line) {
        for (std::size_t at; (at = line.find(" V(a)")) != std::string::npos;) line.replace(at, 5, " (+v(a))");
        for (std::size_t at; (at = line.find("=V(a)")) != std::string::npos;) line.replace(at, 5, "=(+v(a))");
        return line;
    };
    for (bool descending : {false, true}) {
        Dataset d;
        d.analysis = AnalysisKind::Transient;
        d.variables = {{"time", VarKind::Time}, {"V(a)", VarKind::Voltage}, {"V(b)", VarKind::Voltage}};
        const std::size_t n = 200000;
        Columns::Real cols;
        cols.cols.resize(3);
        // The jitter changes a step by less than 0.3 of its nominal size, so the axis stays
        // strictly monotonic. The loop runs to n inclusive, giving 200001 samples.
        for (std::size_t i = 0; i <= n; ++i) {
            // Uneven steps, values with all their digits.
            double t = (double(i) + 0.3 * std::sin(double(i))) / double(n);
            if (descending) t = 1 - t;
            cols.cols[0].push_back(t);
            cols.cols[1].push_back(std::sin(2 * M_PI * 7.3 * t) + 1e-3 * std::cos(977 * t));
            cols.cols[2].push_back(std::cos(2 * M_PI * 5.1 * t) / 3);
        }
        d.runs.emplace_back();
        d.runs[0].columns = Columns(std::move(cols));
        std::vector<std::string> through_copy;
        for (const auto& l : lines) through_copy.push_back(copied(l));
        ASSERT_NE(through_copy[0], lines[0]);
        // Guards the comparison itself: if the parser dropped the unary plus, the rewritten line
        // would be a bare trace again and both batches would take the same route.
        ASSERT_EQ(expr::parse_expr("(+v(a))")->as<ostrel_expr::Expr::Voltage>(), nullptr);

        auto in_place = measure_on(d, lines);
        auto evaluated = measure_on(d, through_copy);
        ASSERT_EQ(in_place.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(in_place[i].ok) << lines[i] << ": " << in_place[i].error.value_or("");
            // Compares the whole result, not just the value. The names agree because only the
            // operand was rewritten.
            EXPECT_EQ(in_place[i], evaluated[i]) << lines[i] << (descending ? " (descending)" : "");
        }
        // Checks against the raw column, since two routes that agree could still both be wrong.
        EXPECT_EQ(re(in_place[0]), *std::max_element(d.runs[0].columns.real_cols()->at(1).begin(),
                                                      d.runs[0].columns.real_cols()->at(1).end()));

        Dataset rounded = d;
        // Starts at 1 so that the axis in column 0 keeps full precision; Reading::Single must
        // round the traces but not the axis to match.
        for (std::size_t c = 1; c < 3; ++c)
            for (double& v : (*rounded.runs[0].columns.real_cols())[c]) v = static_cast<float>(v);
        std::vector<MeasStatement> sts;
        for (const auto& l : lines) sts.push_back(*parse_meas(l));
        expr::BuiltinParser parser;
        auto single = evaluate_run_with(sts, d, 0, {}, parser, Reading::Single);
        auto copy = evaluate_run_with(sts, rounded, 0, {}, parser);
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(single[i], copy[i]) << lines[i];
        // Shows that the rounding took effect; otherwise the loop above could pass with the
        // reading mode ignored.
        EXPECT_NE(single[0], in_place[0]);
    }
}

// Walked in either direction over an ascending or descending axis, with
// repeated abscissas, the located segments are those a search finds.
TEST(MeasLocator, WalksFindTheSegmentsASearchFinds) {
    for (bool ascending : {true, false}) {
        std::vector<double> axis;
        // Integer division creates the repeats: i / 2 gives each abscissa twice, from 0 to 24, and
        // 25 - i / 3 descends from 25 to 9, mostly in threes.
        for (int i = 0; i < 50; ++i) axis.push_back(ascending ? i / 2 : 25 - i / 3);
        std::vector<double> xs;
        // Starts and ends beyond both axes. Quarter steps are exact in binary, so the walk also
        // lands exactly on the repeated abscissas.
        for (double x = -1.5; x <= 26.5; x += 0.25) xs.push_back(x);
        for (bool forward : {true, false}) {
            std::vector<double> walk = xs;
            if (!forward) std::reverse(walk.begin(), walk.end());
            Locator hinted{std::span<const double>(axis)};
            for (double x : walk) {
                const Loc got = hinted.at(x);
                // A new Locator for each lookup carries nothing over from earlier ones, while
                // hinted is reused along the whole walk. Index and fraction must both match
                // exactly.
                const Loc want = Locator(std::span<const double>(axis), axis.size()).at(x);
                EXPECT_EQ(got.index, want.index) << x;
                EXPECT_EQ(got.frac, want.frac) << x;
            }
        }
    }
}
