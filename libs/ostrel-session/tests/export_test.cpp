/*
 * Exports small in-memory datasets to SQLite files and checks both the reply and what landed on
 * disk. A fixture dataset is wrapped into Results, export_sqlite writes it to a path in a
 * temporary folder, and the file is then read back through SQL or compared byte for byte. The
 * refusal tests first make a good export, or a plain text file, and require that a failed request
 * leaves those bytes as they were. Expected row and column counts follow from the sizes of the
 * fixtures, so changing a fixture changes the numbers here.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fixtures.hpp"
#include "ostrel_session/results.hpp"

using namespace ostrel_session::results;
using namespace fixtures;

namespace {

// The dataset is handed over in memory. The path is a fixed text, and no test here creates a file
// there.
Results from(Dataset ds) {
    Results r;
    r.dataset = std::move(ds);
    r.path = "/d/amp.raw";
    return r;
}

// The first column of every row of a query, as text (NULL as "NULL").
std::vector<std::string> query(const std::string& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    // Without the create flag a missing file is an error instead of a new empty database. No URI
    // flag is passed either, so a name such as file:mem.db is opened as a plain file name.
    EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // The statement stays null when preparing fails; the loop is then skipped and the caller gets
    // an empty list next to the failed expectation.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        auto* t = sqlite3_column_text(st, 0);
        // SQLite owns the returned text and may drop it at the next step, so it is copied into a
        // string at once.
        out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Two steps of five points each, at times 0, 0.25, 0.5, 0.75 and 1, where V(out) equals the point
// number. The steps differ only in R; with two parameters each they give 2 x 2 = 4 rows in
// step_params.
Dataset stepped_tran() {
    Dataset ds = transient(5, [](std::size_t k, double) { return double(k); });
    ostrel_wave::Run second = ds.runs[0];
    ds.runs[0].params = {{"R", 1000}, {"C", 1e-9}};
    second.params = {{"R", 2000}, {"C", 1e-9}};
    ds.runs.push_back(second);
    return ds;
}

}  // namespace

TEST(Export, RowCountMatchesTheDatabase) {
    TempDir dir;
    Results r = from(stepped_tran());
    ExportRequest req;
    req.db_path = dir.path_text("out.db");
    auto reply = r.export_sqlite(req);
    ASSERT_TRUE(reply) << reply.error();
    // 2 steps x 5 points = 10 rows. The time axis is not counted among the 2 exported signals.
    EXPECT_EQ((*reply)["n_rows"], 10);
    EXPECT_EQ((*reply)["n_signals_exported"], 2);
    EXPECT_FALSE((*reply)["overwritten"].get<bool>());
    EXPECT_EQ(query(req.db_path, "select count(*) from samples"), std::vector<std::string>{"10"});
    EXPECT_EQ(query(req.db_path, "select name from signals order by signal"),
              (std::vector<std::string>{"V(out)", "I(R1)"}));
    EXPECT_EQ(query(req.db_path, "select count(*) from step_params"), std::vector<std::string>{"4"});
    // Joining with NULL gives NULL in SQL, so the complex format, which is NULL for real data,
    // needs the coalesce or the whole text would be lost.
    EXPECT_EQ(query(req.db_path, "select n_steps || ',' || stepped || ',' || precision || ',' || "
                                 "coalesce(complex_format, 'NULL') from run"),
              std::vector<std::string>{"2,1,single,NULL"});
    EXPECT_EQ(query(req.db_path, "select \"V(out)\" from samples where step = 1 and point = 3"),
              std::vector<std::string>{"3.0"});
}

TEST(Export, WindowKeepsPointNumbersAndFullStepCounts) {
    TempDir dir;
    Results r = from(stepped_tran());
    ExportRequest req;
    req.db_path = dir.path_text("w.db");
    req.steps = std::vector<std::size_t>{1};
    // Both bounds are inclusive: of the times 0, 0.25, 0.5, 0.75 and 1 the window keeps 0.25 and
    // 0.5, which are points 1 and 2 and keep those numbers.
    req.x_min = 0.25;
    req.x_max = 0.5;
    // An unknown name is only reported as long as another one matches a signal; naming the axis is
    // no error.
    req.signals = {"out", "nosuch", "time"};
    auto reply = r.export_sqlite(req);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["n_rows"], 2);
    EXPECT_EQ((*reply)["unknown_signals"], Json::parse(R"(["nosuch"])"));
    EXPECT_EQ((*reply)["n_steps"], 2);
    EXPECT_EQ(query(req.db_path, "select point from samples order by point"), (std::vector<std::string>{"1", "2"}));
    // The steps table has a row for the chosen step alone, but its n_points is the full 5, not the
    // 2 rows inside the window. Likewise n_steps in run counts both steps of the source.
    EXPECT_EQ(query(req.db_path, "select n_points from steps"), std::vector<std::string>{"5"});
    EXPECT_EQ(query(req.db_path, "select n_steps from run"), std::vector<std::string>{"2"});
}

TEST(Export, PolarColumnsAndNullMagnitude) {
    TempDir dir;
    Dataset ds = bode(1);
    (*ds.runs[0].columns.complex_cols())[1][0] = Complex(0, 0);
    Results r = from(ds);
    ExportRequest req;
    req.db_path = dir.path_text("ac.db");
    req.complex_format = ComplexFormat::Polar;
    ASSERT_TRUE(r.export_sqlite(req));
    // Polar form gives each complex signal two columns, while the frequency axis stays a single
    // one.
    EXPECT_EQ(query(req.db_path, "select name from pragma_table_info('samples')"),
              (std::vector<std::string>{"step", "point", "frequency", "V(out)|mag_db20", "V(out)|phase_deg"}));
    // V(out) was set to 0 at point 0. Its level in dB would be minus infinity, so the magnitude is
    // stored as NULL, while the phase is still 0.0.
    EXPECT_EQ(query(req.db_path, "select coalesce(\"V(out)|mag_db20\", 'NULL') || ',' || \"V(out)|phase_deg\" "
                                 "from samples where point = 0"),
              std::vector<std::string>{"NULL,0.0"});
}

TEST(Export, RefusalsLeaveExistingFilesUntouched) {
    TempDir dir;
    Results r = from(stepped_tran());
    const std::string db = dir.path_text("keep.db");
    ExportRequest first;
    first.db_path = db;
    ASSERT_TRUE(r.export_sqlite(first));
    const std::string before = read_bytes(db);

    struct Case {
        ExportRequest req;
        std::string want;
    };
    // The refusals arise at different stages, from checks on the request to a constraint that
    // fails while rows are being written. The old file has to survive the late ones too.
    std::vector<Case> cases;
    {
        ExportRequest q = first;
        q.no_overwrite = true;
        cases.push_back({q, "'" + db + "' already exists and no_overwrite is true"});
    }
    {
        ExportRequest q = first;
        // With the axis and an unknown name no signal is left to export, so this is an error,
        // unlike a request where some other name matches.
        q.signals = {"time", "nosuch"};
        cases.push_back({q, "no signal nosuch in the results (nearest: V(out)); available: V(out), I(R1)"});
    }
    {
        ExportRequest q = first;
        q.steps = std::vector<std::size_t>{7};
        cases.push_back({q, "step index 7 is out of range; there are 2 step(s), valid indices are 0..1"});
    }
    {
        ExportRequest q = first;
        q.steps = std::vector<std::size_t>{0, 0};  // the step is the primary key of steps
        cases.push_back({q, "failed to write the SQLite database '" + db + "': UNIQUE constraint failed: steps.step"});
    }
    {
        ExportRequest q = first;
        q.x_min = 2e-3;
        q.x_max = 1e-3;
        cases.push_back({q, "x_min and x_max must be finite with x_min <= x_max"});
    }
    for (const auto& c : cases) {
        auto reply = r.export_sqlite(c.req);
        ASSERT_FALSE(reply) << c.want;
        EXPECT_EQ(reply.error(), c.want);
        EXPECT_EQ(read_bytes(db), before) << c.want;
    }

    // The unchanged first request still goes through after all refusals, and now reports that it
    // replaced a file.
    ExportRequest again = first;
    auto replaced = r.export_sqlite(again);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_TRUE((*replaced)["overwritten"].get<bool>());
}

TEST(Export, ColumnLimitIsCheckedBeforeTheOldFileGoes) {
    TempDir dir;
    // Builds a dataset with the frequency axis and the given number of signals, all copies of
    // V(out) under the names V(n0), V(n1) and so on.
    auto wide = [](std::size_t signals) {
        Dataset ds = bode(1);
        ostrel_wave::Run& run = ds.runs[0];
        auto& cols = *run.columns.complex_cols();
        for (std::size_t k = 0; k < signals; ++k) {
            ds.variables.push_back({"V(n" + std::to_string(k) + ")", VarKind::Voltage});
            cols.push_back(cols[1]);
        }
        // The original V(out) goes from both lists at the same index, because a variable and its
        // column are matched by position.
        ds.variables.erase(ds.variables.begin() + 1);
        cols.erase(cols.begin() + 1);
        return from(ds);
    };
    const std::string db = dir.path_text("wide.db");
    ExportRequest req;
    req.db_path = db;
    req.complex_format = ComplexFormat::Polar;
    // Polar form needs two columns per signal besides step, point and frequency: 998 signals make
    // 2 x 998 + 3 = 1999 columns and fit in 2000, while 999 make 2001.
    ASSERT_TRUE(wide(998).export_sqlite(req));
    const std::string before = read_bytes(db);
    auto too_many = wide(999).export_sqlite(req);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), "too many columns: the database format allows 2000 columns");
    EXPECT_EQ(read_bytes(db), before);
}

TEST(Export, RefusesToReplaceAFileThatIsNotADatabase) {
    TempDir dir;
    const std::string notes = dir.path_text("notes.txt");
    write_text(notes, "my precious notes");
    Results r = from(stepped_tran());
    ExportRequest req;
    req.db_path = notes;
    auto reply = r.export_sqlite(req);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "'" + notes + "' exists and is not an SQLite database; it was not replaced");
    EXPECT_EQ(read_bytes(notes), "my precious notes");
}

TEST(Export, FileNamesAreNotUris) {
    TempDir dir;
    // As a URI this would name an in-memory database and write no file.
    const std::string name = "file:mem.db?mode=memory";
    // The name has to be passed as it stands, since a folder in front would stop it from starting
    // with file:. The working directory is therefore moved to the temporary folder for the export.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path_text(""));
    Results r = from(stepped_tran());
    ExportRequest req;
    req.db_path = name;
    auto reply = r.export_sqlite(req);
    // Restored before the assertion, because a failing ASSERT_TRUE returns at once and would leave
    // later tests in a folder that is about to go.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(query(dir.path_text(name), "select count(*) from samples"), std::vector<std::string>{"10"});
}
