// SQLite export of signals. Everything that can refuse the export is
// checked before an existing file is touched; the database is built under
// a temporary name beside the target and renamed into place, so a failed
// export leaves the previous file whole.

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "ostrel_session/results.hpp"
#include "ostrel_support/fs.hpp"
#include "results/common.hpp"

namespace ostrel_session::results {

namespace {

namespace fs = std::filesystem;
using ostrel_wave::Complex;

// The samples table adds step and point to the data columns, so 1998 here makes the 2000 named in
// the refusal. The axis takes one: 1997 real signals fit, but only 998 complex ones, since 1 + 2 *
// 998 = 1997 while 999 pairs give 1999.
constexpr std::size_t MAX_DATA_COLUMNS = 1998;

// Doubles each inner quote, so a signal named a"b becomes "a""b" and cannot end the identifier
// early. Signal names hold brackets and bars, which SQL accepts only inside quotes.
std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// A file SQLite would open as a database: its header, or no bytes at all.
bool is_sqlite_file(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    // On an error file_size returns the largest value, not 0, and ec is set, so an unreadable size
    // falls through to the header test.
    if (fs::file_size(path, ec) == 0 && !ec) return true;
    std::ifstream in(path, std::ios::binary);
    char head[16] = {};
    in.read(head, sizeof head);
    // The length 16 is given on both sides because the header ends in a NUL byte, which a plain C
    // string comparison would drop. A file shorter than 16 bytes fails on gcount.
    return in.gcount() == 16 && std::string_view(head, 16) == std::string_view("SQLite format 3\0", 16);
}

// Owns the connection and the one long-lived insert statement. It cannot be copied, since two
// owners would finalize and close the same handles twice.
class Db {
public:
    Db() = default;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db() {
        // A statement has to be finalized before its connection: sqlite3_close refuses with
        // SQLITE_BUSY while one is still open.
        if (insert_) sqlite3_finalize(insert_);
        if (db_) sqlite3_close(db_);
    }

    // Plain file names only. This SQLite may be built to read "file:"
    // names as URIs whatever the flags say; a name that starts with a
    // folder ("./file:x") never is one.
    bool open(const std::string& path) {
        const std::string name = path.empty() || path[0] == '/' ? path : "./" + path;
        // A failed open usually still leaves a handle in db_, which error() reads and the
        // destructor closes.
        return sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                               nullptr) == SQLITE_OK;
    }
    bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    bool prepare(const std::string& sql, sqlite3_stmt** st) {
        return sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), st, nullptr) == SQLITE_OK;
    }
    // SQLite leaves the handle null only when it could not allocate one, hence the fixed text.
    std::string error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
    bool close() {
        if (insert_) sqlite3_finalize(insert_);
        insert_ = nullptr;
        int rc = sqlite3_close(db_);
        // On failure the handle is kept, so that error() can still tell why and the destructor can
        // try again.
        if (rc == SQLITE_OK) db_ = nullptr;
        return rc == SQLITE_OK;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// One-shot statement with positional parameters.
struct Bind {
    enum class T { Null, Int, Real, Text } t = T::Null;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
    static Bind null() { return {}; }
    static Bind integer(std::int64_t v) { return {T::Int, v, 0, {}}; }
    static Bind real(double v) { return {T::Real, 0, v, {}}; }
    static Bind text(std::string v) { return {T::Text, 0, 0, std::move(v)}; }
};

// k counts from 1, as SQLite numbers its parameters. SQLITE_TRANSIENT makes SQLite copy the text,
// so the Bind may go away before the statement runs.
void bind(sqlite3_stmt* st, int k, const Bind& b) {
    switch (b.t) {
        case Bind::T::Null: sqlite3_bind_null(st, k); break;
        case Bind::T::Int: sqlite3_bind_int64(st, k, b.i); break;
        case Bind::T::Real: sqlite3_bind_double(st, k, b.d); break;
        case Bind::T::Text:
            sqlite3_bind_text(st, k, b.s.data(), static_cast<int>(b.s.size()), SQLITE_TRANSIENT);
            break;
    }
}

// Suits statements that return no rows: a row would give SQLITE_ROW and count as failure. The
// statement is finalized on both outcomes of the step, so none is left to block close().
bool run_once(Db& db, const std::string& sql, const std::vector<Bind>& params) {
    sqlite3_stmt* st = nullptr;
    if (!db.prepare(sql, &st)) return false;
    for (std::size_t k = 0; k < params.size(); ++k) bind(st, static_cast<int>(k + 1), params[k]);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

}  // namespace

ostrel::Expected<Json, std::string> Results::export_sqlite(const ExportRequest& req) const {
    const std::string& target = req.db_path;
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as existing.
    // is_sqlite_file follows it, finds no regular file, and the export is refused rather than
    // replacing the link.
    const bool existed = fs::exists(fs::symlink_status(target, ec)) && !ec;
    if (existed && req.no_overwrite)
        return ostrel::unexpected("'" + target + "' already exists and no_overwrite is true");
    if (auto refusal = detail::window_refusal(req.x_min, req.x_max)) return ostrel::unexpected(std::move(*refusal));

    std::vector<std::size_t> chosen;
    std::vector<std::string> unknown;
    const std::vector<std::string> names = req.signals.empty() ? signals() : req.signals;
    const auto found = vars(names);
    // Marks variables already chosen, so two spellings of one signal give one column. Index 0 is
    // the axis, which is written anyway and is dropped here: if "V(out)" and "out" both resolve to
    // 3, asking for them and "x" leaves chosen = {3}.
    std::vector<bool> taken(dataset.shape().variables.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& v = found[i];
        if (!v) unknown.push_back(names[i]);
        else if (*v != 0 && !taken[*v]) {
            taken[*v] = true;
            chosen.push_back(*v);
        }
    }
    // Unknown names refuse the export only when no signal is left; otherwise they are listed in
    // the reply.
    if (chosen.empty()) return ostrel::unexpected(no_signal_message(unknown, signals()));

    auto steps = step_list(req.steps);
    if (!steps) return ostrel::unexpected(steps.error());

    const auto& ds = dataset.shape();
    const bool complex = ds.is_complex();
    const bool polar = req.complex_format == ComplexFormat::Polar;
    // The order here is the order the insert loop binds in: axis first, then one value per real
    // signal or two per complex one. Change both together.
    std::vector<std::string> columns{x_name()};
    for (std::size_t v : chosen) {
        const std::string& name = ds.variables[v].name;
        if (!complex) columns.push_back(name);
        else if (polar) {
            columns.push_back(name + "|mag_db20");
            columns.push_back(name + "|phase_deg");
        } else {
            columns.push_back(name + "|real");
            columns.push_back(name + "|imag");
        }
    }
    if (columns.size() > MAX_DATA_COLUMNS)
        return ostrel::unexpected(std::string("too many columns: the database format allows 2000 columns"));

    // A file that is not a database is somebody's data, not an old export.
    if (existed && !is_sqlite_file(target))
        return ostrel::unexpected("'" + target + "' exists and is not an SQLite database; it was not replaced");

    auto temp = ostrel::fs::PublishedFile::create(target);
    if (!temp) return ostrel::unexpected("could not overwrite '" + target + "': " + temp.error().message());
    // Our own handle is closed before SQLite opens the same path.
    if (auto closed = temp->close(); !closed)
        return ostrel::unexpected("could not overwrite '" + target + "': " + closed.error().message());

    const std::string fail_prefix = "failed to write the SQLite database '" + target + "': ";
    // Declared after temp, so it is destroyed first: on an early return the connection is closed
    // before temp is cleaned up.
    Db db;
    // Reads the message when called, so it must follow the failed call directly, before another
    // SQLite call replaces it.
    auto fail = [&]() { return ostrel::unexpected(fail_prefix + db.error()); };
    if (!db.open(temp->temp_path())) return fail();
    // No rollback journal or disk sync is needed for a file that is not yet the target: a failed
    // build is abandoned, not repaired.
    if (!db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;")) return fail();
    const std::string pad = "\n                 ";
    if (!db.exec("CREATE TABLE run (source_path TEXT, analysis TEXT, x_name TEXT, complex INTEGER, "
                 "complex_format TEXT, precision TEXT, stepped INTEGER, n_steps INTEGER, n_points INTEGER);" +
                 pad + "CREATE TABLE steps (step INTEGER PRIMARY KEY, n_points INTEGER);" + pad +
                 "CREATE TABLE step_params (step INTEGER, name TEXT, value REAL);" + pad +
                 "CREATE TABLE signals (signal INTEGER PRIMARY KEY, name TEXT, var_index INTEGER);"))
        return fail();
    std::string defs;
    for (const std::string& c : columns) defs += (defs.empty() ? "" : ", ") + quote_ident(c) + " REAL";
    if (!db.exec("CREATE TABLE samples (step INTEGER, point INTEGER, " + defs + ", PRIMARY KEY (step, point));"))
        return fail();
    // One transaction spans the inserts; otherwise each row would commit by itself, which is far
    // slower.
    if (!db.exec("BEGIN DEFERRED")) return fail();

    const std::string analysis(ostrel_wave::plotname(ds.analysis));
    const std::string precision = double_precision ? "double" : "single";
    const bool stepped = ds.is_stepped();
    // Describes the whole data set: n_steps and n_points ignore the requested steps and the x
    // window.
    if (!run_once(db, "INSERT INTO run VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                  {path ? Bind::text(detail::lossy_utf8(*path)) : Bind::null(), Bind::text(analysis),
                   Bind::text(x_name()), Bind::integer(complex ? 1 : 0),
                   complex ? Bind::text(std::string(complex_format_name(req.complex_format))) : Bind::null(),
                   Bind::text(precision), Bind::integer(stepped ? 1 : 0),
                   Bind::integer(static_cast<std::int64_t>(ds.runs.size())),
                   Bind::integer(static_cast<std::int64_t>(dataset.total_points()))}))
        return fail();
    // signal is the position among the exported signals, var_index the position in the data set,
    // where 0 is the axis.
    for (std::size_t k = 0; k < chosen.size(); ++k)
        if (!run_once(db, "INSERT INTO signals VALUES (?1, ?2, ?3)",
                      {Bind::integer(static_cast<std::int64_t>(k)), Bind::text(ds.variables[chosen[k]].name),
                       Bind::integer(static_cast<std::int64_t>(chosen[k]))}))
            return fail();

    std::string sql = "INSERT INTO samples VALUES (";
    // Two more than the data columns, for step and point: two real signals give three columns and
    // the parameters ?1 to ?5.
    for (std::size_t k = 1; k <= columns.size() + 2; ++k) sql += (k > 1 ? ", ?" : "?") + std::to_string(k);
    sql += ")";
    // Kept in the Db, which finalizes it before closing on both the normal and the failing path.
    if (!db.prepare(sql, &db.insert_)) return fail();
    sqlite3_stmt* ins = db.insert_;

    std::uint64_t rows = 0;
    for (std::size_t s : *steps) {
        auto samples = dataset.samples(s, chosen);
        // A read error ends the export before COMMIT and publish, so the target is still the
        // previous file.
        if (!samples) return ostrel::unexpected(std::move(samples).error());
        const auto& run = samples->run();
        const std::size_t n = detail::usable_len(run, 0);
        // Points a malformed run lacks in some column are written as NULL.
        std::vector<std::size_t> have;
        // With 100 axis points and 80 in a signal, points 80 to 99 become NULL. A run whose real
        // or complex kind differs from the data set gets 0, which also keeps the loop below from
        // dereferencing the column set it lacks.
        for (std::size_t v : chosen)
            have.push_back(run.columns.is_complex() == complex ? detail::usable_len(run, v) : 0);
        if (!run_once(db, "INSERT INTO steps VALUES (?1, ?2)",
                      {Bind::integer(static_cast<std::int64_t>(s)), Bind::integer(static_cast<std::int64_t>(n))}))
            return fail();
        for (const auto& [name, value] : run.params)
            if (!run_once(db, "INSERT INTO step_params VALUES (?1, ?2, ?3)",
                          {Bind::integer(static_cast<std::int64_t>(s)), Bind::text(name), Bind::real(value)}))
                return fail();
        for (std::size_t p = 0; p < n; ++p) {
            const double x = detail::axis_at(run, p);
            // Both bounds are inclusive. point keeps its index within the step, so a window may
            // start at point 40, and the steps row still gives the unfiltered length.
            if ((req.x_min && x < *req.x_min) || (req.x_max && x > *req.x_max)) continue;
            // A statement that has been stepped must be reset before it takes new values. Old
            // bindings survive the reset, so each parameter is bound anew below.
            sqlite3_reset(ins);
            sqlite3_bind_int64(ins, 1, static_cast<std::int64_t>(s));
            sqlite3_bind_int64(ins, 2, static_cast<std::int64_t>(p));
            sqlite3_bind_double(ins, 3, x);
            int k = 4;
            // Infinities and NaN become NULL. k advances in both cases, so later values stay in
            // their columns.
            auto put = [&](double v) {
                if (std::isfinite(v)) sqlite3_bind_double(ins, k, v);
                else sqlite3_bind_null(ins, k);
                ++k;
            };
            for (std::size_t k2 = 0; k2 < chosen.size(); ++k2) {
                const std::size_t v = chosen[k2];
                if (p >= have[k2]) {
                    put(NAN);
                    // A complex signal owns two columns, so a missing point has to fill both.
                    if (complex) put(NAN);
                } else if (!complex) {
                    put((*run.columns.real_cols())[v][p]);
                } else {
                    const Complex z = (*run.columns.complex_cols())[v][p];
                    put(polar ? detail::db20(z) : z.real());
                    put(polar ? detail::phase_deg(z) : z.imag());
                }
            }
            if (sqlite3_step(ins) != SQLITE_DONE) return fail();
            ++rows;
        }
    }
    if (!db.exec("COMMIT")) return fail();
    // Closed before publishing, so that the renamed file is complete and no longer held open.
    if (!db.close()) return fail();
    if (auto pub = temp->publish(); !pub)
        return ostrel::unexpected("could not overwrite '" + target + "': " + pub.error().message());

    Json reply;
    reply["db_path"] = detail::lossy_utf8(target);
    // Taken from the check at the start, as after publish the target exists in either case.
    reply["overwritten"] = existed;
    reply["n_signals_exported"] = chosen.size();
    reply["n_rows"] = rows;
    reply["path"] = detail::path_json(path);
    reply["analysis"] = analysis;
    reply["complex"] = complex;
    reply["x_name"] = detail::lossy_utf8(x_name());
    reply["precision"] = precision;
    reply["stepped"] = stepped;
    reply["n_steps"] = ds.runs.size();
    reply["n_points"] = dataset.total_points();
    reply["unknown_signals"] = Json::array();
    for (const auto& u : unknown) reply["unknown_signals"].push_back(detail::lossy_utf8(u));
    return reply;
}

}  // namespace ostrel_session::results
