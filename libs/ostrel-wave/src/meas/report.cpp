/*
 * Turns measurement statements and a dataset into a report with one list of results per run.
 * measure_netlist parses statements and options out of netlist text and hands them to
 * measure_statements, which lets stepped_op_plot regroup operating-point data into sweeps and then
 * calls measure_run for one run after another until the stop flag is set. measure_run picks that
 * run's parameter set, and evaluate_run_with builds one Evaluator for the statements that apply.
 * Parameters are layered from general to specific, and a later layer overrides an earlier one.
 */
#include "ostrel_wave/meas/report.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "meas/text.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_support/utf8_case.hpp"

namespace ostrel_wave::meas {

namespace uni = ostrel_units::unicode;

std::string MeasReport::log_text() const { return meas_log(statements, runs, options); }

// Returns results for the statements whose analysis is unset or equals the dataset's, in statement
// order. The list can be shorter than `statements`, through that filter or a stop request, so a
// result must not be matched to its statement by position.
std::vector<MeasResult> evaluate_run_with(std::span<const MeasStatement> statements, const Dataset& data,
                                          std::size_t run_index, const MeasParams& params,
                                          const expr::ExprParser& parser, Reading reading,
                                          const ColumnSource* let_go, const std::atomic<bool>* stop) {
    const Run& run = data.runs[run_index];
    std::vector<const MeasStatement*> selected;
    for (const MeasStatement& st : statements)
        if (!st.analysis || *st.analysis == data.analysis) selected.push_back(&st);
    Evaluator::Params map;
    for (const auto& [name, value] : params) map[ostrel::utf8::lower(name)] = C(value, 0);
    // Written after the caller's parameters so that the run's own step values win; both are
    // lowercased, so names that differ in case share one entry.
    for (const auto& [name, value] : run.params) map[ostrel::utf8::lower(name)] = C(value, 0);
    Evaluator ev(selected, data, run, parser, std::move(map), reading, let_go, run_index);
    std::vector<MeasResult> out;
    out.reserve(selected.size());
    for (const MeasStatement* st : selected) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        out.push_back(ev.measure(*st));
    }
    return out;
}

std::vector<MeasResult> measure_run(std::span<const MeasStatement> statements, const Dataset& data,
                                    std::size_t run_index, const MeasParams& params,
                                    std::span<const MeasParams> run_params, const expr::ExprParser& parser,
                                    Reading reading, const ColumnSource* let_go, const std::atomic<bool>* stop) {
    const std::size_t i = run_index;
    // With fewer parameter sets than runs the last set is reused: two sets and four runs give
    // indices 0, 1, 1, 1.
    const MeasParams* own = run_params.empty() ? nullptr : &run_params[std::min(i, run_params.size() - 1)];
    MeasParams merged;
    if (own) {
        merged = params;
        // Appended last, so these values replace general ones of the same name when
        // evaluate_run_with fills its map.
        merged.insert(merged.end(), own->begin(), own->end());
    }
    return evaluate_run_with(statements, data, i, own ? merged : params, parser, reading, let_go, stop);
}

namespace {

// IEEE total order on doubles.
bool total_less(double a, double b) {
    auto key = [](double d) {
        auto i = std::bit_cast<std::int64_t>(d);
        // For a negative number the lower 63 bits are flipped, which reverses the order of
        // magnitudes: the keys then sort as -2, -1, -0.0, +0.0, 1, and NaNs get a fixed place too.
        return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
    };
    return key(a) < key(b);
}

bool same_key(const MeasParams& a, const MeasParams& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || !(a[i].second == b[i].second)) return false;
    return true;
}

}  // namespace

// Joins operating points that belong to one sweep into one run, so that measurements see a curve
// instead of single points. Returns nullopt when the data is to be used as it stands, for instance
// when there are fewer than two points.
std::optional<Dataset> stepped_op_plot(const Dataset& data) {
    if (data.analysis != AnalysisKind::Operating || data.runs.empty()) return std::nullopt;
    std::size_t total = 0;
    for (const Run& r : data.runs)
        if (r.columns.column_count() > 0) total += r.columns.len();
    if (total < 2) return std::nullopt;

    struct Group {
        MeasParams key;
        std::vector<std::vector<double>> points;
    };
    std::vector<Group> groups;
    auto point_of = [](const Run& r, std::size_t p) {
        std::vector<double> pt(r.columns.column_count());
        for (std::size_t j = 0; j < pt.size(); ++j) pt[j] = r.columns.get(j, p).real();
        return pt;
    };

    bool multi = data.runs.size() > 1 && std::all_of(data.runs.begin(), data.runs.end(), [](const Run& r) {
                     return r.columns.column_count() > 0 && r.columns.len() == 1 && r.params.size() > 1;
                 });
    if (multi) {
        for (const Run& r : data.runs)
            if (r.columns.is_complex()) return std::nullopt;
        for (const Run& r : data.runs) {
            // The last parameter is the swept one and the rest name the curve: (a=1,b=1),
            // (a=1,b=2), (a=2,b=1), (a=2,b=2) become two runs of two points, keyed a=1 and a=2.
            // `multi` guarantees at least two parameters here.
            MeasParams key(r.params.begin(), r.params.end() - 1);
            auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return same_key(g.key, key); });
            if (g == groups.end()) {
                groups.push_back({std::move(key), {}});
                // push_back may have moved the groups, so the iterator is taken again.
                g = groups.end() - 1;
            }
            g->points.push_back(point_of(r, 0));
        }
    } else {
        std::optional<double> prev;
        for (const Run& r : data.runs) {
            if (r.columns.is_complex() || r.columns.column_count() == 0 || r.columns.len() == 0) continue;
            for (std::size_t p = 0; p < r.columns.len(); ++p) {
                auto pt = point_of(r, p);
                // A first column that fails to rise starts a new sweep, also across run borders:
                // 1, 2, 3, 1, 2 splits into three points and two. The negated test makes a NaN
                // start one as well.
                if (!prev || !(pt[0] > *prev)) groups.push_back({{}, {}});
                prev = pt[0];
                groups.back().points.push_back(std::move(pt));
            }
        }
        if (groups.size() == data.runs.size()) return std::nullopt;
    }

    Dataset out;
    out.title = data.title;
    out.analysis = data.analysis;
    out.variables = data.variables;
    out.meta = data.meta;
    for (Group& g : groups) {
        // total_less keeps this a valid ordering even with NaNs, which a plain `<` would not;
        // points with equal first values stay in run order.
        std::stable_sort(g.points.begin(), g.points.end(),
                         [](const auto& a, const auto& b) { return total_less(a[0], b[0]); });
        Columns::Real cols;
        cols.cols.assign(data.variables.size(), {});
        for (std::size_t j = 0; j < cols.cols.size(); ++j)
            for (const auto& pt : g.points) cols.cols[j].push_back(j < pt.size() ? pt[j] : 0.0);
        Run run;
        run.params = std::move(g.key);
        run.columns = Columns(std::move(cols));
        out.runs.push_back(std::move(run));
    }
    return out;
}

MeasReport measure_statements(std::vector<MeasStatement> statements, std::vector<MeasSyntaxError> syntax_errors,
                              std::uint32_t digits, ComplexFormat complex, const Dataset& data,
                              const MeasParams& params, std::span<const MeasParams> run_params, Reading reading,
                              const ColumnSource* let_go, const std::atomic<bool>* stop) {
    MeasReport rep;
    rep.statements = std::move(statements);
    rep.syntax_errors = std::move(syntax_errors);
    auto regrouped = stepped_op_plot(data);
    const Dataset& d = regrouped ? *regrouped : data;
    // Regrouped step points no longer match the runs they came from: each
    // sweep then sees the parameters of the first point, overridden by its own
    // step values.
    if (regrouped && !run_params.empty()) run_params = run_params.first(1);
    expr::BuiltinParser parser;
    for (std::size_t i = 0; i < d.runs.size() && !(stop && stop->load(std::memory_order_relaxed)); ++i) {
        // let_go belongs to the caller's dataset, so it is withheld once the runs have been
        // rebuilt.
        rep.runs.push_back(
            measure_run(rep.statements, d, i, params, run_params, parser, reading, regrouped ? nullptr : let_go, stop));
        rep.step_params.push_back(d.runs[i].params);
    }
    rep.analysis = d.analysis;
    rep.options = MeasOptions{digits, complex};
    return rep;
}

MeasReport measure_netlist(std::string_view netlist, const Dataset& data, const MeasParams& params,
                           Reading reading) {
    std::vector<MeasStatement> statements;
    std::vector<MeasSyntaxError> errors;
    for (auto& r : parse_netlist_meas(netlist)) {
        if (r) statements.push_back(std::move(*r));
        else errors.push_back(std::move(r).error());
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& line : netlist_lines(netlist)) {
        std::string_view t = text::trim(line);
        if (t.size() < 7 || !text::starts_with_nocase(t, ".option")) continue;
        bool first = true;
        for (std::size_t i = 0; i < t.size();) {
            while (i < t.size()) {
                auto c = uni::decode(t, i);
                if (!uni::is_whitespace(c.ch)) break;
                i += c.len;
            }
            std::size_t start = i;
            while (i < t.size()) {
                auto c = uni::decode(t, i);
                if (uni::is_whitespace(c.ch)) break;
                i += c.len;
            }
            std::string_view word = t.substr(start, i - start);
            if (word.empty()) break;
            // The first word is the directive itself; of the rest, only words holding `=` become
            // pairs.
            if (first) {
                first = false;
                continue;
            }
            auto eq = word.find('=');
            if (eq != std::string_view::npos) pairs.emplace_back(word.substr(0, eq), word.substr(eq + 1));
        }
    }
    MeasOptions o = MeasOptions::from_options(pairs);
    return measure_statements(std::move(statements), std::move(errors), o.digits, o.complex, data, params, {},
                              reading);
}

}  // namespace ostrel_wave::meas
