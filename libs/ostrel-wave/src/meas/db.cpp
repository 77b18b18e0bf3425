// Writing the measurement database. The file is built under a temporary
// name next to the target and renamed into place, so a failed write leaves
// the previous database intact.

#include "ostrel_wave/meas/db.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <optional>
#include <variant>

#include "meas/by_name.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_support/utf8_case.hpp"
#include "ostrel_wave/meas/report.hpp"

namespace ostrel_wave::meas {

// Parameter names are folded to lower case, and "temp" is spelled out, so "TEMP" becomes
// "temperature" and "Rload" becomes "rload". write_rows uses this both to hand out keys and to
// look them up; the two must fold alike or a step would get key 0.
std::string db_param_name(std::string_view name) {
    std::string low = ostrel::utf8::lower(name);
    return low == "temp" ? "temperature" : low;
}

namespace {

// SQLite matches table names without regard to case, so dropping Schema also removes a table made
// as schema. FROM and TO are SQL keywords, so those column names are quoted here and again in the
// INSERT of write_rows.
constexpr const char* SCHEMA =
    "DROP TABLE IF EXISTS Schema; DROP TABLE IF EXISTS Parameters; DROP TABLE IF EXISTS Steps;\n"
    "DROP TABLE IF EXISTS Measurements; DROP TABLE IF EXISTS Results;\n"
    "CREATE TABLE schema (version TEXT);\n"
    "CREATE TABLE Parameters (Key INTEGER NOT NULL UNIQUE PRIMARY KEY ASC, Name TEXT);\n"
    "CREATE TABLE Steps (Step INTEGER NOT NULL, Key INTEGER NOT NULL, Value REAL);\n"
    "CREATE TABLE Measurements (ID INTEGER NOT NULL UNIQUE, Name TEXT, Expression TEXT,  Type INTEGER NOT NULL, "
    "Complex INTEGER NOT NULL, Format INTEGER,  Digits INTEGER NOT NULL);\n"
    "CREATE TABLE Results (ID INTEGER NOT NULL, Step INTEGER, Re REAL,  Im REAL, 'FROM' REAL, 'TO' REAL, 'AT' "
    "REAL, Success INTEGER NOT NULL);\n"
    "INSERT INTO schema (version) VALUES('1.0');\n";

using Param = std::variant<std::monostate, std::int64_t, double, std::string>;

// Owns one SQLite connection. Its operations return an empty optional on success and the error
// otherwise, so callers chain them with "if (auto e = ...) return e".
class Db {
public:
    // Covers the early returns of write_file. After a successful close() the handle is null, so it
    // is not closed twice.
    ~Db() {
        if (db_) sqlite3_close(db_);
    }

    // SQLite normally sets the handle even when opening fails, which lets error() read the message
    // and leaves the handle for the destructor to release.
    std::optional<MeasError> open(const std::string& path) {
        int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) return error();
        return std::nullopt;
    }

    std::optional<MeasError> exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return error();
        return std::nullopt;
    }

    // Prepares, binds, steps once and finalizes one statement. It suits statements that yield no
    // rows: a returned row gives SQLITE_ROW, which is reported as an error.
    std::optional<MeasError> run(const char* sql, std::initializer_list<Param> params) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return error();
        // SQLite numbers parameters from 1, so the first element of params fills ?1.
        int i = 1;
        for (const Param& p : params) {
            // The bind call follows the alternative the variant holds; an empty Param matches none
            // of the three tests and is bound as NULL.
            if (auto n = std::get_if<std::int64_t>(&p)) sqlite3_bind_int64(st, i, *n);
            else if (auto d = std::get_if<double>(&p)) sqlite3_bind_double(st, i, *d);
            else if (auto s = std::get_if<std::string>(&p))
                sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            else sqlite3_bind_null(st, i);
            ++i;
        }
        // The statement is finalized before the result is judged, on failure too, because
        // sqlite3_close refuses a connection that still has open statements.
        int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return error();
        return std::nullopt;
    }

    // An explicit close lets a failure reach the caller, which the destructor could not do. On
    // failure the handle is kept, and the destructor tries again.
    std::optional<MeasError> close() {
        int rc = sqlite3_close(db_);
        if (rc != SQLITE_OK) return error();
        db_ = nullptr;
        return std::nullopt;
    }

private:
    // With no handle there is no connection to ask for a message; SQLite leaves it null when it
    // cannot allocate one.
    MeasError error() const { return MeasError{db_ ? sqlite3_errmsg(db_) : "out of memory"}; }
    sqlite3* db_ = nullptr;
};

// A missing number becomes an empty Param, which run() stores as NULL rather than as 0.
Param opt(const std::optional<double>& x) { return x ? Param(*x) : Param(); }

// The code for the Type column; a kind that is none of the three tested, such as a range, falls
// through to 2.
int type_code(const MeasKind& k) {
    if (k.as<MeasKind::Find>()) return 1;
    if (k.as<MeasKind::When>()) return 3;
    if (k.as<MeasKind::Param>()) return 0;
    return 2;
}

// Fills the tables inside the transaction opened by write_file and stops at the first failed
// insert, leaving it to the caller to end the transaction.
std::optional<MeasError> write_rows(Db& db, const MeasReport& rep) {
    const bool ac = rep.analysis == AnalysisKind::Ac;
    // A single run counts as stepped when it carries parameters. One run without them leaves
    // Parameters and Steps empty.
    bool stepped = rep.runs.size() > 1 || (rep.step_params.size() == 1 && !rep.step_params[0].empty());
    if (stepped) {
        std::vector<std::string> names;
        // The key is the 1-based position in names, and 0 means not yet seen.
        auto key_of = [&](const std::string& n) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == n) return static_cast<std::int64_t>(i + 1);
            return std::int64_t{0};
        };
        for (const auto& run : rep.step_params)
            for (const auto& [name, _] : run) {
                std::string n = db_param_name(name);
                // Names that fold to the same text share one key: "TEMP" and "temperature" give
                // one row in Parameters.
                if (key_of(n) != 0) continue;
                names.push_back(n);
                if (auto e = db.run("INSERT INTO Parameters (Key, Name) VALUES(?1, ?2)",
                                    {std::int64_t(names.size()), n}))
                    return e;
            }
        // Step is s + 1 here and in Results below, which is what ties a measured row to its
        // parameter values.
        for (std::size_t s = 0; s < rep.step_params.size(); ++s)
            for (const auto& [name, value] : rep.step_params[s])
                if (auto e = db.run("INSERT INTO Steps (Step, Key, Value) VALUES(?1, ?2, ?3)",
                                    {std::int64_t(s + 1), key_of(db_param_name(name)), value}))
                    return e;
    }
    if (rep.runs.empty()) return std::nullopt;

    // Keeps the ID given to a statement so that its Results rows carry the same one. The pointer
    // refers into rep.statements.
    struct Row {
        const MeasStatement* st;
        std::int64_t id;
    };
    std::vector<Row> rows;
    // The first run decides which measurements get an ID; a name that appears first in a later run
    // is not written.
    const auto& first = rep.runs.front();
    const ByName<MeasStatement> named(rep.statements);
    // The ID comes from the position in the first run, so a result without a statement leaves a
    // gap: if the second of three has none, the IDs are 1 and 3.
    for (std::size_t n = 0; n < first.size(); ++n) {
        const MeasStatement* st = named.find(first[n].name);
        if (!st) continue;
        rows.push_back({st, std::int64_t(n + 1)});
        auto range = st->kind.as<MeasKind::Range>();
        // Complex is set just for AC values of FIND, PARAM and the MAX, MIN and PP ranges, the
        // same range operations for which finish_range reports a complex value.
        bool complex = ac && (st->kind.as<MeasKind::Find>() || st->kind.as<MeasKind::Param>() ||
                              (range && range->op &&
                               (range->op->first == RangeOp::Max || range->op->first == RangeOp::Min ||
                                range->op->first == RangeOp::Pp)));
        // Stays empty, and so NULL, for a real measurement.
        Param format;
        if (complex) {
            switch (rep.options.complex) {
                case ComplexFormat::Bode: format = std::int64_t{3}; break;
                case ComplexFormat::Polar: format = std::int64_t{1}; break;
                case ComplexFormat::Cartesian: format = std::int64_t{2}; break;
            }
        }
        auto shown = st->display_expr();
        if (auto e = db.run("INSERT INTO Measurements (ID, Name, Expression, Type, Complex, Format, Digits) "
                            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                            {std::int64_t(n + 1), st->name, shown ? Param(*shown) : Param(),
                             std::int64_t(type_code(st->kind)), std::int64_t(complex ? 1 : 0), format,
                             std::int64_t(rep.options.digits)}))
            return e;
    }

    // Results are matched by name within the run, so runs need not list them in the same order. A
    // statement with no result in a run gets no row for that step.
    for (std::size_t s = 0; s < rep.runs.size(); ++s) {
        const ByName<MeasResult> results(rep.runs[s]);
        for (const Row& row : rows) {
            const MeasResult* r = results.find(row.st->name);
            if (!r) continue;
            const MeasKind& k = row.st->kind;
            auto find = k.as<MeasKind::Find>();
            auto range = k.as<MeasKind::Range>();
            Param re, im, from, to, at;
            if (r->ok) {
                // A WHEN has no value of its own; its abscissa goes to the AT column.
                if (r->value && !k.as<MeasKind::When>()) {
                    re = r->value->real();
                    // A range without an operation is a distance along the axis and has no
                    // imaginary part.
                    if (ac && (find || k.as<MeasKind::Param>() || (range && range->op))) im = r->value->imag();
                }
                from = opt(r->from), to = opt(r->to), at = opt(r->at);
            } else {
                // The columns of a failed row depend on the kind: FIND with WHEN gets 0 in AT,
                // FIND with AT keeps the abscissa recorded, if one was, and a TRIG or TARG range
                // gets 0 in FROM and TO. The rest stay NULL.
                if (find && find->when) at = 0.0;
                else if (find && find->at) at = opt(r->at);
                if (range && (range->trig || range->targ)) from = 0.0, to = 0.0;
            }
            if (auto e = db.run("INSERT INTO Results (ID, Step, Re, Im, 'FROM', 'TO', 'AT', Success) "
                                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                                {row.id, std::int64_t(s + 1), re, im, from, to, at, std::int64_t(r->ok ? 1 : 0)}))
                return e;
        }
    }
    return std::nullopt;
}

std::optional<MeasError> write_file(const MeasReport& rep, const std::string& path) {
    Db db;
    if (auto e = db.open(path)) return e;
    // A temporary renamed into place once complete needs no journal and no
    // syncs: a failure leaves only the temporary, never a torn target.
    if (auto e = db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;")) return e;
    if (auto e = db.exec(SCHEMA)) return e;
    if (auto e = db.exec("BEGIN DEFERRED")) return e;
    if (auto e = write_rows(db, rep)) {
        (void)db.exec("ROLLBACK");
        return e;
    }
    if (auto e = db.exec("COMMIT")) {
        (void)db.exec("ROLLBACK");
        return e;
    }
    return db.close();
}

}  // namespace

// Returns the finished database still under its temporary name; nothing appears at path until the
// caller publishes it.
ostrel::Expected<ostrel::fs::PublishedFile, MeasError> MeasReport::write_db_unpublished(
    const std::string& path) const {
    // SQLite writes the file by name; the empty file made here only claims
    // the temporary name, and SQLite takes an empty file as a new database.
    auto file = ostrel::fs::PublishedFile::create(path);
    if (!file) return ostrel::unexpected(MeasError{file.error().message()});
    if (auto c = file->close(); !c) return ostrel::unexpected(MeasError{c.error().message()});
    const std::string& tmp = file->temp_path();
    if (auto e = write_file(*this, tmp)) {
        std::remove((tmp + "-journal").c_str());
        return ostrel::unexpected(std::move(*e));
    }
    return std::move(*file);
}

// Publishing comes last, after the database was written and closed without error, so an earlier
// failure returns before path is touched.
ostrel::Expected<void, MeasError> MeasReport::write_db(const std::string& path) const {
    auto file = write_db_unpublished(path);
    if (!file) return ostrel::unexpected(std::move(file).error());
    if (!file->publish()) return ostrel::unexpected(MeasError{"cannot replace " + path});
    return {};
}

}  // namespace ostrel_wave::meas
