/*
 * Measures statements on small generated data sets and checks the outputs made from the report:
 * log text, warnings and window notes, an SQLite database and JSON records. Most tests call
 * measure_netlist, which parses the text and measures every run, and then read one report in
 * several ways. The stepped sets hold one run per amplitude, so the expected numbers follow from
 * the sine. The database tests share a fixture that creates a directory and removes it afterwards.
 * The last test empties columns, supplies them through a callback and expects the results of the
 * full data.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "ostrel_wave/meas/db.hpp"
#include "ostrel_wave/meas/report.hpp"
#include "ostrel_wave/meas/values.hpp"
#include "ostrel_testing/growth.hpp"
#include "ostrel_testing/temp_dir.hpp"
#include "test_env.hpp"

namespace {

using namespace ostrel_wave;
using namespace ostrel_wave::meas;
namespace fs = std::filesystem;

// A transient data set with one run per amplitude; V(out) = a sin(2 pi 1k t).
Dataset stepped_sine(std::vector<double> amplitudes) {
    // The 500 intervals over 5 ms put a sample every 0.01 ms, so one falls on the peak at 0.25 ms
    // and the maximum is the amplitude itself. The step parameter R is a thousand times the
    // amplitude, which lets a test tell the runs apart.
    Dataset d = meas_test::tran_dataset();
    for (double a : amplitudes) {
        d.runs.push_back(meas_test::make_run(500, 5e-3, [a](double t) { return a * std::sin(2 * M_PI * 1000 * t); }));
        d.runs.back().params = {{"R", a * 1000}};
    }
    return d;
}

TEST(MeasReport, UnsteppedLogLines) {
    auto d = meas_test::sine_dataset();
    // The sine passes 0.5 at a twelfth of its 1 ms period, 8.333e-05 s. Its start at 0 counts as
    // the first rise, so RISE=2 falls at 1 ms and RISE=3 at 2 ms, which makes per 0.001.
    auto rep = measure_netlist(
        "* test\n"
        ".meas tran vmax MAX v(out) FROM 0 TO 5m\n"
        ".meas tran a FIND v(out) AT=0.25m\n"
        ".meas tran w WHEN v(out)=0.5\n"
        ".meas tran p PARAM vmax*2\n"
        ".meas tran per TRIG v(out)=0 RISE=2 TARG v(out)=0 RISE=3\n"
        ".meas tran x FIND v(nosuch) AT=1m\n"
        ".meas ac skipped MAX v(out)\n"
        ".meas tran bad MAX\n"
        ".options measdgt=4\n",
        d, {});
    ASSERT_EQ(rep.syntax_errors.size(), 1u);
    EXPECT_EQ(rep.syntax_errors[0].message, "missing an expression after MAX");
    ASSERT_EQ(rep.runs.size(), 1u);
    // Six of the eight statements have results. The ac one does not fit transient data, and the
    // one with a syntax error is reported separately. The failed x still keeps its place.
    EXPECT_EQ(rep.runs[0].size(), 6u);
    // The option stands on the last line of the netlist and still sets the digits for the whole
    // log.
    EXPECT_EQ(rep.options.digits, 4u);
    EXPECT_EQ(rep.log_text(),
              "vmax: MAX(v(out))=1 FROM 0 TO 0.005\r\n"
              "a: v(out)=1 at 0.00025\r\n"
              "w: v(out)=0.5 AT 8.333e-05\r\n"
              "p: vmax*2=2\r\n"
              "per=0.001 FROM 0.001 TO 0.002\r\n"
              "Measurement \"x\" FAIL'ed\r\n");
}

TEST(MeasReport, SteppedLogTable) {
    auto d = stepped_sine({1.5, 1.25, 1.0});
    d.runs[2].columns = Columns(Columns::Real{{{}, {}}});  // step 3 has no data
    auto rep = measure_netlist(".meas tran vmax MAX v(out) FROM 0 TO 5m\n.meas tran never WHEN v(out)=9\n", d, {});
    // A measurement that fails in some steps keeps its table with a failed row, while one that
    // fails in all of them shrinks to a single line. Steps are numbered from 1 here.
    EXPECT_EQ(rep.log_text(),
              "\r\nMeasurement: vmax\r\n"
              "  step\tMAX(v(out))\tFROM\tTO\r\n"
              "     1\t1.5\t0\t0.005\r\n"
              "     2\t1.25\t0\t0.005\r\n"
              "     3\tfailed\r\n"
              "Measurement \"never\" FAIL'ed\r\n");
    auto warnings = failure_warnings(rep);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].message, "measurement \"vmax\" failed in 1 of 3 steps (3): no data");
    // statement is an index from 0 into the statements, so 1 means never.
    EXPECT_EQ(warnings[1].statement, 1u);
}

TEST(MeasReport, WindowsPastTheDataAreTold) {
    // The data end at 5 ms. The first window is cut to 4ms..5ms and gives a note, the second has
    // no data at all and becomes a failure, and the third lies inside and gives neither.
    auto d = stepped_sine({1.5, 1.25});
    auto rep = measure_netlist(".meas tran late MAX v(out) FROM 4m TO 6m\n.meas tran gone AVG v(out) FROM 6m TO 7m\n"
                               ".meas tran inside MAX v(out) FROM 1m TO 2m\n",
                               d, {});
    auto notes = window_notes(rep);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].statement, 0u);
    EXPECT_EQ(notes[0].message,
              "measurement \"late\" was measured on part of its window in 2 of 2 steps (1, 2): the window 4ms..6ms "
              "reaches past the data (0..5ms); measured over 4ms..5ms");
    auto failures = failure_warnings(rep);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message,
              "measurement \"gone\" failed in 2 of 2 steps (1, 2): the window 6ms..7ms lies outside the data (0..5ms)");
    // The log, the values and the database give the window measured.
    EXPECT_NE(rep.log_text().find("     1\t1.5\t0.004\t0.005\r\n"), std::string::npos) << rep.log_text();
    // Values come run by run and, within a run, in statement order, so 0 and 1 are late and gone
    // in the first step.
    auto values = meas_values(rep);
    EXPECT_EQ(values[0].to, 5e-3);
    EXPECT_FALSE(values[1].ok);
    EXPECT_EQ(values[1].error, "the window 6ms..7ms lies outside the data (0..5ms)");
}

TEST(MeasReport, ManyStatementsTakeLinearTime) {
    // Each statement once measured, logged, looked for in the failures and
    // written: every step of the way finds statements and results by name.
    ostrel_testing::TempDir dir;
    // Five points are enough: the time should depend on the number of statements, not on the data.
    auto d = meas_test::tran_dataset();
    d.runs.push_back(meas_test::make_run(4, 1e-3, [](double t) { return t; }));
    std::size_t failed = 0;
    const double growth = ostrel_testing::growth(1'000, 8'000, [&](std::size_t n) {
        // Names alike for long, which a comparison must read to the end.
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            // Starting at 100000 gives every number six digits, so all names have the same length
            // and differ only near their end.
            const std::string number = std::to_string(100'000 + i);
            text += ".meas tran " + std::string(200, 'm') + number + (i % 2 ? " MAX v(out)\n" : " FIND v(out) AT 1\n");
        }
        auto rep = measure_netlist(text, d, {});
        EXPECT_FALSE(rep.log_text().empty());
        failed = failure_warnings(rep).size();
        // The failures come from a time past the data, not from an unknown trace, so there is no
        // missing trace to report.
        EXPECT_FALSE(missing_trace(rep));
        EXPECT_TRUE(rep.write_db(dir.path_text("m.db")));
    });
    // Half the statements ask for the value at 1 s while the data end at 1 ms, so 4000 of the 8000
    // in the larger size fail.
    EXPECT_EQ(failed, 4'000u);
    // Told to stop, it measures nothing more.
    const std::atomic<bool> stop{true};
    auto rep = measure_statements({*parse_meas(".meas tran a MAX v(out)")}, {}, 6, ComplexFormat::Bode, d, {}, {},
                                  Reading::Exact, nullptr, &stop);
    EXPECT_TRUE(rep.runs.empty());
    // Eight times the statements: about eight times the work, where a search
    // along the list for each took sixty-four.
    EXPECT_LT(growth, 24) << "measuring grows faster than the statements: " << growth;
}

TEST(MeasReport, OptionsAndComplexForms) {
    using P = std::vector<std::pair<std::string, std::string>>;
    // Digits are rounded and held within 1 to 16: 0.4 gives 1, 2.5 gives 3 and 40 gives 16.
    // Negative or non-numeric text is passed over and leaves the 12. The format name may have
    // blanks and capitals, and an unknown one such as db leaves the earlier choice in force.
    struct Case {
        P pairs;
        std::uint32_t digits;
        ComplexFormat fmt;
    } cases[] = {
        {{}, 12, ComplexFormat::Bode},
        {{{"MEASDGT", "3"}}, 3, ComplexFormat::Bode},
        {{{"measdgt", "0"}}, 1, ComplexFormat::Bode},
        {{{"measdgt", "0.4"}}, 1, ComplexFormat::Bode},
        {{{"measdgt", "2.5"}}, 3, ComplexFormat::Bode},
        {{{"measdgt", "40"}}, 16, ComplexFormat::Bode},
        {{{"measdgt", "-2"}, {"measdgt", "abc"}}, 12, ComplexFormat::Bode},
        {{{"meascplxfmt", " POLAR "}, {"meascplxfmt", "db"}}, 12, ComplexFormat::Polar},
    };
    for (const Case& c : cases) {
        auto o = MeasOptions::from_options(c.pairs);
        EXPECT_EQ(o.digits, c.digits);
        EXPECT_EQ(o.complex, c.fmt);
    }
    MeasOptions o;
    // A magnitude of 0 has no finite logarithm and is shown as -inf. A magnitude of 2 gives
    // 20*log10(2), about 6.02 dB.
    EXPECT_EQ(o.complex_text(0, 0), "(-infdB,0\xC2\xB0)");
    EXPECT_EQ(o.complex_text(-2, 0), "(6.02059991328dB,180\xC2\xB0)");
    // The sign of a zero imaginary part decides between 180 and -180 degrees, so it must not be
    // lost on the way.
    EXPECT_EQ(o.complex_text(-2, -0.0), "(6.02059991328dB,-180\xC2\xB0)");
    o.complex = ComplexFormat::Cartesian;
    EXPECT_EQ(o.complex_text(1, -2), "(1,-2)");
    MeasResult r{"x", C(3, 4), {}, {}, {}, false, true, {}, {}};
    // As long as is_complex is false the real part alone is printed. Once it is set, 3+4i becomes
    // magnitude 5 at about 53.13 degrees.
    EXPECT_EQ(o.value(r), "3");
    o.complex = ComplexFormat::Polar;
    r.is_complex = true;
    EXPECT_EQ(o.value(r), "(5,53.1301023542\xC2\xB0)");
    // The second options line has a name without a value and must not reset what the first one
    // set.
    auto rep = measure_netlist(".options measdgt=4 meascplxfmt=cartesian\n.OPTIONS x\n", meas_test::sine_dataset(10), {});
    EXPECT_EQ(rep.options, (MeasOptions{4, ComplexFormat::Cartesian}));
}

// Handed to collect through the untyped pointer of sqlite3_exec, which returns no rows itself.
struct Rows {
    std::vector<std::string> rows;
};

// SQLite passes a null pointer for a NULL column, so it is spelled out before a string is built
// from it. Returning 0 lets the query go on; another value would abort it.
int collect(void* p, int n, char** vals, char**) {
    std::string row;
    for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(vals[i] ? vals[i] : "NULL");
    static_cast<Rows*>(p)->rows.push_back(row);
    return 0;
}

// Opening read-only means that a missing database fails here instead of being created empty.
std::vector<std::string> query(const fs::path& db, const char* sql) {
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    Rows rows;
    EXPECT_EQ(sqlite3_exec(h, sql, collect, &rows, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
    return rows.rows;
}

// The process id in the directory name keeps test programs running at the same time apart.
// TearDown also runs after a failed assertion, so each test starts with an empty directory.
class MeasDb : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ostrel_meas_db_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(MeasDb, SteppedReportWritesAllTables) {
    // TEMP and temp differ only in case and must become one parameter, stored as temperature. The
    // third run has neither, so Steps has no temperature row for step 3.
    auto d = stepped_sine({1, 2, 5});
    d.runs[0].params.push_back({"TEMP", 27});
    d.runs[1].params.push_back({"temp", 27});
    auto rep = measure_netlist(
        ".meas tran vmax MAX v(out)\n"
        ".meas tran w WHEN v(out)=0.5\n"
        ".meas tran f FIND v(out) WHEN v(out)=1.5\n"
        ".meas tran t TRIG v(out)=0.5 TARG v(out)=1.5\n"
        ".meas tran p PARAM vmax\n",
        d, {});
    fs::path db = dir / "run.db";
    { std::ofstream(db) << "old contents"; }
    // The target already holds plain text, which SQLite could not open as a database, so the write
    // has to replace the file.
    ASSERT_TRUE(rep.write_db(db.string()));
    EXPECT_EQ(query(db, "SELECT * FROM schema"), (std::vector<std::string>{"1.0"}));
    EXPECT_EQ(query(db, "SELECT * FROM Parameters"), (std::vector<std::string>{"1|r", "2|temperature"}));
    EXPECT_EQ(query(db, "SELECT * FROM Steps"),
              (std::vector<std::string>{"1|1|1000.0", "1|2|27.0", "2|1|2000.0", "2|2|27.0", "3|1|5000.0"}));
    // The fourth column goes with the form of the statement: 2 for MAX and for TRIG with TARG, 3
    // for WHEN, 1 for FIND and 0 for PARAM.
    EXPECT_EQ(query(db, "SELECT * FROM Measurements"),
              (std::vector<std::string>{"1|vmax|MAX(v(out))|2|0|NULL|12", "2|w|v(out)=0.5|3|0|NULL|12",
                                        "3|f|v(out)|1|0|NULL|12", "4|t|NULL|2|0|NULL|12", "5|p|vmax|0|0|NULL|12"}));
    auto res = query(db, "SELECT ID, Step, Re IS NULL, Im IS NULL, \"FROM\", \"TO\", \"AT\" IS NULL, Success "
                         "FROM Results WHERE Step = 1");
    // The first run has amplitude 1 and does not reach 1.5, so f and t fail but still get rows,
    // with Success 0 and zero times. For the WHEN statement Re is NULL, as its result is the time
    // in AT.
    EXPECT_EQ(res, (std::vector<std::string>{"1|1|0|1|0.0|0.005|1|1", "2|1|1|1|NULL|NULL|0|1",
                                             "3|1|1|1|NULL|NULL|0|0", "4|1|1|1|0.0|0.0|1|0", "5|1|0|1|NULL|NULL|1|1"}));
    EXPECT_EQ(query(db, "SELECT \"AT\" FROM Results WHERE ID = 3 AND Step = 1"), (std::vector<std::string>{"0.0"}));
    EXPECT_FALSE(fs::exists(db.string() + "-journal"));
    // The database is the sole entry left in the directory, so no temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(MeasDb, UnsteppedAcAndFailures) {
    Dataset d;
    d.analysis = AnalysisKind::Ac;
    d.variables = {{"frequency", VarKind::Frequency}, {"V(out)", VarKind::Voltage}};
    ostrel_wave::Run run;
    // MAX goes by magnitude: 2i beats 1+1i, about 1.41, although its real part is smaller. The
    // average lies halfway between the two points, at 0.5+1.5i.
    run.columns = Columns(Columns::Complex{{{1, 10}, {C(1, 1), C(0, 2)}}});
    d.runs.push_back(std::move(run));
    auto rep = measure_netlist(".meas ac m MAX v(out)\n.meas ac a AVG v(out)\n.meas ac x FIND v(out) AT=100\n", d, {});
    fs::path db = dir / "ac.db";
    ASSERT_TRUE(rep.write_db(db.string()));
    EXPECT_TRUE(query(db, "SELECT * FROM Parameters").empty());
    EXPECT_TRUE(query(db, "SELECT * FROM Steps").empty());
    EXPECT_EQ(query(db, "SELECT Complex, Format FROM Measurements"),
              (std::vector<std::string>{"1|3", "0|NULL", "1|3"}));
    // The data stop at 10, so the value at 100 is missing; the row keeps the requested position
    // and NULL for both parts. An unstepped run is stored as step 1.
    EXPECT_EQ(query(db, "SELECT Step, Re, Im, \"AT\", Success FROM Results"),
              (std::vector<std::string>{"1|0.0|2.0|NULL|1", "1|0.5|1.5|NULL|1", "1|NULL|NULL|100.0|0"}));

    // A path that cannot be created reports the system's reason and leaves
    // nothing.
    auto bad = rep.write_db((dir / "missing" / "x.db").string());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "No such file or directory (os error 2)");
}

TEST(MeasValues, RecordsAndJson) {
    auto d = stepped_sine({1, 2});
    auto rep = measure_netlist(".meas tran vmax MAX v(out)\n.meas tran w WHEN v(out)=0.5\n.meas tran x FIND v(q)\n",
                               d, {});
    auto vals = meas_values(rep);
    // Three statements in two runs give six records, ordered run by run. Index 3 is thus vmax in
    // the second run, and step counts from 0 here, unlike in the log.
    ASSERT_EQ(vals.size(), 6u);
    EXPECT_EQ(vals[3].step, 1u);
    EXPECT_EQ(vals[3].params, (std::map<std::string, double>{{"R", 2000}}));
    EXPECT_EQ(vals[3].value, 2);
    // A WHEN measurement has the crossing time as its value.
    EXPECT_EQ(vals[4].value, vals[4].at);
    EXPECT_EQ(to_json(vals[5]).dump(),
              R"j({"name":"x","step":1,"params":{"R":2000.0},"ok":false,"error":"unknown trace V(q)"})j");
    // Going through text and back shows that names, numbers and parameters all survive the JSON
    // form.
    auto back = meas_value_from_json(nlohmann::json::parse(to_json(vals[3]).dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, vals[3]);
    auto mt = missing_trace(rep);
    ASSERT_TRUE(mt);
    EXPECT_EQ(mt->statement, 2u);
    EXPECT_EQ(mt->message, "Voltage not found.");
    // Columns count from 1 and the end is one past the trace: v is the 19th character and the four
    // characters of v(Q) end before 23. The search ignores case, as the statement measured had
    // v(q).
    EXPECT_EQ(trace_columns(".meas tran x FIND v(Q)", mt->trace), std::make_pair(std::size_t{19}, std::size_t{23}));

    MeasResult zero{"z", C(0, 0), {}, {}, {}, true, true, {}, {}};
    MeasReport one;
    one.runs = {{zero}};
    one.step_params = {{}};
    auto z = meas_values(one).at(0);
    EXPECT_EQ(z.mag, 0);
    // The magnitude is 0, so the decibel value is left out, while the text and the phase are still
    // given.
    EXPECT_FALSE(z.mag_db);
    EXPECT_TRUE(z.text && z.phase_deg);
    EXPECT_EQ(to_json(z).dump().find("params"), std::string::npos);

    // An array is read as the fields in order, so its error is about the number of elements. An
    // object may leave out many fields, but not ok.
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"name":"a","step":0})", "missing field `ok`"},
        {R"({"name":"a","step":-1,"ok":true})", "invalid type: integer `-1`, expected u64"},
        {R"("x")", "invalid type: string \"x\", expected struct MeasValue"},
        {R"(["a",0,{},true])", "invalid length 4, expected struct MeasValue with 15 elements"},
    };
    for (const Case& c : cases) {
        auto r = meas_value_from_json(nlohmann::json::parse(c.json));
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // An absent params reads as empty, and an explicit null reads like an absent field.
    auto minimal = meas_value_from_json(nlohmann::json::parse(R"({"name":"a","step":3,"ok":true,"at":null})"));
    ASSERT_TRUE(minimal);
    EXPECT_TRUE(minimal->params.empty());
    EXPECT_FALSE(minimal->at);
}

// A run that let its signal go as it was streamed is measured on the
// values read back page by page as on the values held, to the bit, through
// every way a trace is read (in place, interpolated, computed on, crossed).
TEST(MeasReport, LetGoSignalsReadBackMeasureAsHeld) {
    Dataset held = meas_test::tran_dataset();
    // Over 20000 points: several pages, searched and walked across.
    held.runs.push_back(meas_test::make_run(20011, 5e-3, [](double t) {
        return std::sin(2 * M_PI * 1000 * t) + 0.3 * std::sin(2 * M_PI * 7300 * t);
    }));
    Dataset gone = held;
    // Swapping with an empty vector drops the values but leaves the column in its place, so the
    // column indices still match the variables.
    std::vector<double>().swap((*gone.runs[0].columns.real_cols())[1]);
    gone.runs[0].streamed_print = 1;
    // And with the axis gone too.
    Dataset all_gone = gone;
    ostrel_wave::Run& bare = all_gone.runs[0];
    const auto& axis = (*held.runs[0].columns.real_cols())[0];
    // Length, first and last time are kept when the axis goes. They are read through a reference
    // into held, so emptying the column of bare on the next line does not disturb them.
    bare.gone_axis = ostrel_wave::Run::GoneAxis{axis.size(), axis.front(), axis.back()};
    std::vector<double>().swap((*bare.columns.real_cols())[0]);
    const std::string netlist =
        ".meas tran vmax MAX v(out)\n"
        ".meas tran vmin MIN v(out) FROM 1m TO 4.2m\n"
        ".meas tran vavg AVG v(out)\n"
        ".meas tran vrms RMS v(out) FROM 0.3m TO 3m\n"
        ".meas tran vint INTEG v(out)*2\n"
        ".meas tran sq MAX v(out)*v(out)\n"
        ".meas tran a FIND v(out) AT=3.33m\n"
        ".meas tran w WHEN v(out)=0.5 RISE=3\n"
        ".meas tran f FIND v(out) WHEN v(out)*v(out)=0.2 CROSS=4\n"
        ".meas tran per TRIG v(out)=0 RISE=2 TARG v(out)=0 RISE=3\n"
        ".meas tran d FIND d(v(out)) AT=1.7m\n";
    std::vector<MeasStatement> statements;
    for (auto& r : parse_netlist_meas(netlist)) {
        ASSERT_TRUE(r.has_value());
        statements.push_back(std::move(*r));
    }
    std::size_t reads = 0;
    // Returns how many values were copied, which is less than count near the end: with 20012
    // values, from 20000 and count 4096, it is 12. The inner min keeps the unsigned subtraction
    // from wrapping. The callback refers to held and reads, which must outlive it.
    const ColumnSource source = [&](std::size_t run, std::size_t var, std::size_t from, std::size_t count,
                                    double* out) {
        ++reads;
        const auto& col = (*held.runs[run].columns.real_cols())[var];
        const std::size_t n = std::min(count, col.size() - std::min(col.size(), from));
        std::copy_n(col.begin() + static_cast<std::ptrdiff_t>(from), n, out);
        return n;
    };
    for (auto reading : {Reading::Exact, Reading::Single}) {
        auto want = measure_statements(statements, {}, 6, ComplexFormat::Bode, held, {}, {}, reading);
        ASSERT_EQ(want.runs.size(), 1u);
        // All statements must succeed on the full data first; two equal failures would prove
        // nothing about reading back.
        for (const auto& r : want.runs[0]) EXPECT_TRUE(r.ok) << r.name;
        for (const Dataset* d : {&gone, &all_gone}) {
            auto got = measure_statements(statements, {}, 6, ComplexFormat::Bode, *d, {}, {}, reading, &source);
            EXPECT_EQ(got.runs, want.runs);
        }
    }
    // Shows that the values did come through the callback and not from a column left filled by
    // mistake.
    EXPECT_GT(reads, 0u);
    // Without a way back the signal is missing, not read as empty.
    for (const Dataset* d : {&gone, &all_gone})
        EXPECT_FALSE(measure_statements(statements, {}, 6, ComplexFormat::Bode, *d, {}, {}).runs[0][0].ok);
}

}  // namespace
