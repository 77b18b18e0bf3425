// Opening a result set and the lookups every other query shares.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "ostrel_netlist/source.hpp"
#include "ostrel_session/outputs.hpp"
#include "ostrel_session/results.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_support/nearest.hpp"
#include "ostrel_wave/cfmt.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_wave/store.hpp"
#include "results/common.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_session::results {

namespace fs = std::filesystem;
using ostrel_wave::Dataset;
using ostrel_wave::VarKind;

namespace detail {

// Valid text is returned unchanged. Otherwise it is decoded and encoded again character by
// character, so the result can differ in length from the input. JSON output needs this: nlohmann's
// dump throws on invalid UTF-8 by default.
std::string lossy_utf8(std::string_view bytes) {
    if (ostrel::encoding::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        auto c = ostrel::encoding::utf8_decode(bytes, i);
        ostrel::encoding::utf8_append(c.ch, out);
        // The loop moves by what the decoder consumed and relies on that being at least one byte.
        i += c.len;
    }
    return out;
}

// An absent path becomes JSON null, distinct from an empty string.
nlohmann::ordered_json path_json(const std::optional<std::string>& path) {
    if (!path) return nullptr;
    return lossy_utf8(*path);
}

}  // namespace detail

namespace {


// cut receives the index where the last component starts, so path.substr(0, cut) is the folder
// with its slash. "run/amp.raw" gives "amp.raw" and cut = 4; without a slash cut is 0.
std::string_view last_component(std::string_view path, std::size_t& cut) {
    std::size_t slash = path.find_last_of('/');
    cut = slash == std::string_view::npos ? 0 : slash + 1;
    return path.substr(cut);
}

}  // namespace

// Swaps the extension within the same folder: "run/amp.raw" with "log" gives "run/amp.log". The
// double ending ".op.raw" goes as one, so "run/amp.op.raw" gives "run/amp.log" too, and both data
// files share a log. Only the last component is searched for a dot, so one in a folder name does
// no harm.
std::string sibling(std::string_view path, std::string_view ext) {
    std::size_t cut = 0;
    std::string_view name = last_component(path, cut);
    std::string_view stem;
    // More than 6 means at least the 7 characters of ".op.raw", so the subtraction cannot wrap.
    if (name.size() > 6 && ostrel::ascii::iends_with(name, ".op.raw")) {
        stem = name.substr(0, name.size() - 7);
    } else {
        std::size_t dot = name.rfind('.');
        stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    }
    std::string out(path.substr(0, cut));
    out += stem;
    out += '.';
    out += ext;
    return out;
}

// A missing or unreadable log gives nullopt, not an error, because results can be opened without
// one.
std::optional<std::string> read_log(const std::string& path) {
    // A regular file only: a FIFO put in a log's place would wait for ever.
    auto bytes = ostrel::fs::read_input_file(path);
    if (!bytes) return std::nullopt;
    return ostrel_netlist::source::decode(*bytes).text;
}

namespace {

// While a run publishes its set, the files a reader pairs may be of two
// runs for a moment: it reads them again once the record says they match,
// for as long as a publish takes.
constexpr int kPairingTries = 100;
// The loop in open() counts tries from 1 and stops below 100, so it sleeps at most 99 times: about
// one second, plus the time of reading again.
constexpr auto kPairingWait = std::chrono::milliseconds(10);

// The store's own words when it is not whole: its last point tells how far
// the run got.
std::optional<std::string> store_partial(const ostrel_wave::StoreReader& store, const DataSetState& state,
                                         const std::optional<std::string>& log) {
    const bool stopped_meta = std::any_of(store.meta().meta.begin(), store.meta().meta.end(),
                                          [](const auto& kv) { return kv.first == "Stopped"; });
    // Stays empty, or becomes " at " and the last axis value. The messages below append it as it
    // is.
    std::string at;
    if ((store.being_written() || stopped_meta) && !store.runs().empty() && store.runs().back().points > 0) {
        const auto& last = store.runs().back();
        // Reads column 0 of the last run over the range from points - 1 to points, which is its
        // final axis value. The test for points > 0 above keeps points - 1 from wrapping.
        auto x = store.read_range(store.runs().size() - 1, 0, last.points - 1, last.points);
        if (!x.empty()) at = " at " + ostrel_wave::cfmt::g(6, x.front());
    }
    // A store still marked as being written has either a live writer or one that died;
    // state.writing tells them apart. at.substr(3) drops " at" but keeps the space, so " at 0.002"
    // reads "x 0.002 so far".
    if (store.being_written())
        return state.writing ? "being written: a run is writing these results now (" +
                                   (at.empty() ? std::string("no point yet") : "x" + at.substr(3) + " so far") + ")"
                             : "incomplete: the run was stopped" + at;
    // The record of the run that wrote it tells how that run ended.
    if (state.end == RunEnd::Complete) return std::nullopt;
    // The record's own note goes before anything inferred from the store's Stopped entry or the
    // log.
    if (state.note) return state.note;
    if (!stopped_meta) return std::nullopt;
    // The log of the same run tells who stopped it.
    if (log && state.paired)
        if (auto note = partial_note(*log)) return "partial: " + *note;
    return "partial: the run was stopped" + at;
}

}  // namespace

// Accepts either results format as given; another path is taken as a name beside the results, so
// "amp.cir" and "amp" both give "amp.raw".
std::string results_file(std::string_view path) {
    return ostrel::ascii::iends_with(path, ".raw") || ostrel::ascii::iends_with(path, ".osw") ? std::string(path)
                                                                                          : sibling(path, "raw");
}

// Finds the results path and its record, reads the log, lets pair_up decide whether log and data
// belong together, then loads the data. A ".osw" path goes through the store reader and returns
// early; other paths try the column reader and then the whole-file reader. An error comes back
// only when the data cannot be read: an unmatched log or a truncated store merely adds warnings.
ostrel::Expected<Results, SessionError> Results::open(std::string_view given, std::optional<DataSetState> taken) {
    const std::string results_path = results_file(given);
    // What a killed run left goes first, said with what is read.
    DataSetState state = taken && !taken->leftovers ? std::move(*taken) : data_set_state(results_path);
    if (auto problem = ostrel::fs::input_file_problem(results_path)) {
        // Separates a file that is absent, where the advice to run the simulation helps, from one
        // that is there but cannot be read.
        if (!exists_quietly(results_path))
            return ostrel::unexpected(SessionError::not_found(results_path + " (run the simulation first)"));
        return ostrel::unexpected(SessionError::io(results_path + ": " + *problem));
    }
    const std::string log_path = sibling(results_path, "log");

    Results r;
    r.path = results_path;
    r.log = read_log(log_path);
    // The log and the data read are of one set when the stamps the record
    // was read with still hold after their reading.
    auto still = [&] {
        // Both stamps must hold: a log or data file replaced since the record was read means the
        // pair may be mixed.
        return ostrel::fs::same_file_version(state.log_stamp, ostrel::fs::file_stamp(log_path)) &&
               ostrel::fs::same_file_version(state.file_stamp, ostrel::fs::file_stamp(results_path));
    };
    // Waits out a publish under way, then says what it found; a store still
    // being written pairs with no log yet, and says so itself.
    auto pair_up = [&](bool live_store) {
        // Goes on only while a run is writing and the pair is unmatched or has changed. It ends at
        // once when no run is writing, when record and stamps agree, or when the tries are used
        // up.
        for (int tries = 1; !live_store && state.writing && (!state.paired || !still()) && tries < kPairingTries;
             ++tries) {
            std::this_thread::sleep_for(kPairingWait);
            auto again = data_set_state(results_path, false);
            // What was recovered was reported by the first look at the record, so it is carried
            // over; assigning the new state alone would lose those messages.
            again.recovered = std::move(state.recovered);
            state = std::move(again);
            // Read after the new state, so that still() compares this reading with the stamps of
            // that same state.
            r.log = read_log(log_path);
        }
        // Put at the front: what was cleaned up is told before what is wrong with the results.
        r.warnings.insert(r.warnings.begin(), state.recovered.begin(), state.recovered.end());
        if (state.record_problem) r.warnings.push_back(*state.record_problem);
        if (!state.paired && !live_store)
            r.warnings.push_back(state.writing
                                     ? "a run is replacing these results now: read them again once it ends"
                                     : "these results and their log " + log_path +
                                           " are not of the same run (the record beside them names other files)");
        // A log of another run says nothing about these data.
        return state.paired && !state.log_of_last_run ? r.log : std::nullopt;
    };

    if (ostrel::ascii::iends_with(given, ".osw")) {
        // Opened before pair_up, which has to know whether the store is still being written: such
        // a store is not waited for and gets no mismatch warning.
        auto store = ostrel_wave::StoreReader::open(results_path);
        if (!store)
            return ostrel::unexpected(store.error().kind == ostrel_wave::StoreError::Kind::Io
                                          ? SessionError::io(results_path + ": " + store.error().message())
                                          : SessionError::format(store.error().message()));
        // Differs from r.log: own_log is empty when the log belongs to another run, and only
        // own_log may explain why the results are partial.
        const auto own_log = pair_up(store->being_written());
        r.dataset = store->to_dataset();
        r.double_precision = true;
        r.partial = store_partial(*store, state, own_log);
        // An early end found in the store is always a warning here, but becomes the partial note
        // only when store_partial had nothing to say. A store still being written is skipped, as
        // an unfinished end is normal there.
        if (auto cut = store->stopped_early(); cut && !store->being_written()) {
            r.warnings.push_back(*cut);
            if (!r.partial) r.partial = "truncated: " + *cut;
        }
        // Moved last, because store_partial and the lambdas above read state.
        r.state = std::move(state);
        return r;
    }

    // Binary data is read column by column as the queries ask; files the
    // column reader refuses (ASCII or operating-point data, odd data sizes,
    // unreadable headers) are read whole, which also gives their errors.
    const auto own_log = pair_up(false);
    // Kept apart from r.warnings until the end, since raw_partial searches the reader's own
    // messages for a short data section.
    std::vector<std::string> read_warnings;
    if (auto cols = ostrel_wave::RawColumns::open(results_path)) {
        // Complex data count as double precision even when the header lacks the flag.
        r.double_precision = cols->header().has_flag("double") || cols->is_complex();
        r.dataset = ResultData(std::move(*cols), results_path, r.log);
    } else {
        auto raw = ostrel_wave::read_raw_file(results_path);
        if (!raw) {
            // A file that cannot be read is not a malformed one.
            std::string why = results_path + ": " + raw.error().message();
            return ostrel::unexpected(raw.error().kind == ostrel_wave::RawError::Kind::Io ? SessionError::io(why)
                                                                                        : SessionError::format(why));
        }
        Dataset ds = std::move(raw->dataset);
        read_warnings = std::move(raw->warnings);
        r.double_precision = raw->header.has_flag("double") || ds.is_complex();
        if (r.log) ostrel_wave::apply_log_steps(ds, *r.log);
        r.dataset = std::move(ds);
    }
    r.warnings.insert(r.warnings.end(), read_warnings.begin(), read_warnings.end());

    r.partial = raw_partial(state, own_log, read_warnings);

    // For "amp.op.raw" the sibling is the file itself, so the comparison below keeps a data set
    // from being loaded again as its own operating point.
    std::string op_path = sibling(results_path, "op.raw");
    if (fs::path(op_path) != fs::path(results_path) && exists_quietly(op_path)) {
        // An operating point that cannot be read is left out without failing the main results.
        if (auto op = ostrel_wave::read_raw_file(op_path)) r.op = std::move(op->dataset);
    }
    r.state = std::move(state);
    return r;
}

std::optional<std::string> Results::op_not_written() const {
    // named() is tested first because the second test dereferences state.data.
    if (!state.named() || !state.data->op_not_written)
        return std::nullopt;
    return std::string("these results have no operating point: the run was stopped after solving it, before "
                       "writing it (run it to its end to keep it)");
}

namespace {

// A name as given, then "x" for the axis, then a bare node name as V(name).
template <class Find>
std::optional<std::size_t> resolve(std::string_view name, const Find& find) {
    // The name is tried exactly as given first, so a signal really called "x" wins over the axis
    // shorthand.
    if (auto i = find(name)) return i;
    constexpr std::string_view ws = " \t\r\n\v\f";
    std::size_t b = name.find_first_not_of(ws);
    // A blank name matches nothing. Past this point a non-blank character exists, so
    // find_last_not_of cannot return npos.
    if (b == std::string_view::npos) return std::nullopt;
    std::string_view t = name.substr(b, name.find_last_not_of(ws) - b + 1);
    if (t == "x" || t == "X") return std::size_t{0};
    // " out " is trimmed and looked up as "V(out)".
    return find("V(" + std::string(t) + ")");
}

}  // namespace

// The index is into shape().variables, so 0 means the axis and is a valid answer; test the
// optional, not the number.
std::optional<std::size_t> Results::var(std::string_view name) const {
    const Dataset& ds = dataset.shape();
    return resolve(name, [&](std::string_view n) { return ds.var_index(n); });
}

// Gives one entry per name, in the same order, with nullopt for an unknown one. export_sqlite
// pairs the two lists by position.
std::vector<std::optional<std::size_t>> Results::vars(const std::vector<std::string>& names) const {
    std::vector<std::optional<std::size_t>> out;
    out.reserve(names.size());
    // A few names are found faster than the names are indexed.
    if (names.size() <= 8) {
        for (const auto& n : names) out.push_back(var(n));
        return out;
    }
    // Built once for the whole list, so that a long request does not search the variables anew for
    // each name.
    const ostrel_wave::VarFinder finder(dataset.shape());
    for (const auto& n : names) out.push_back(resolve(n, [&](std::string_view s) { return finder.find(s); }));
    return out;
}

// Starts at 1 because variable 0 is the axis. The loop also does nothing for a data set without
// variables.
std::vector<std::string> Results::signals() const {
    const auto& vars = dataset.shape().variables;
    std::vector<std::string> out;
    for (std::size_t i = 1; i < vars.size(); ++i) out.push_back(vars[i].name);
    return out;
}

std::string Results::no_signal(const std::vector<std::string>& missing) const {
    return no_signal_message(missing, signals());
}

// Builds one clause per missing name, then the names there are. Missing "vout" among V(out) and
// I(R1) gives "no signal vout in the results", perhaps with the nearest names, then "; available:
// V(out), I(R1)". An empty missing list, as when only the axis was asked for, gets a general
// opening instead.
std::string no_signal_message(const std::vector<std::string>& missing, const std::vector<std::string>& available) {
    // A few names show the form; a run may have hundreds of thousands.
    constexpr std::size_t SHOWN = 20;
    std::string out = missing.empty() ? "none of the requested signals exist" : "";
    for (const auto& name : missing) {
        // out is empty only before the first name, which decides whether a separator is needed.
        out += (out.empty() ? "no signal " : "; no signal ") + name + " in the results";
        auto near = ostrel::nearest::names(name, available, 3, true);
        if (!near.empty()) out += " (nearest: " + ostrel::nearest::alternatives(near) + ")";
    }
    out += available.empty() ? "; it holds no signals" : "; available: ";
    for (std::size_t i = 0; i < available.size() && i < SHOWN; ++i) out += (i ? ", " : "") + available[i];
    // With 25 signals the first 20 are listed, followed by ", ... (25 in all)".
    if (available.size() > SHOWN) out += ", ... (" + std::to_string(available.size()) + " in all)";
    return out;
}

std::string Results::x_name() const {
    const auto& vars = dataset.shape().variables;
    return vars.empty() ? "" : vars[0].name;
}

// No list and an empty list both mean all steps. A given list is checked as a whole before it is
// returned in the caller's order, so callers can index the runs without testing again.
ostrel::Expected<std::vector<std::size_t>, std::string> Results::step_list(
    const std::optional<std::vector<std::size_t>>& requested) const {
    const std::size_t n = dataset.runs.size();
    if (requested && !requested->empty()) {
        // With 3 steps, {0, 3} is refused with valid indices 0..2. With none, n - 1 would wrap, so
        // the message shows 0..0.
        for (std::size_t i : *requested)
            if (i >= n)
                return ostrel::unexpected("step index " + std::to_string(i) + " is out of range; there are " +
                                          std::to_string(n) + " step(s), valid indices are 0.." +
                                          std::to_string(n == 0 ? 0 : n - 1));
        return *requested;
    }
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    return all;
}

ResultsInfo Results::info() const {
    const Dataset& ds = dataset.shape();
    ResultsInfo info;
    info.path = path;
    info.title = ds.title;
    info.analysis = std::string(ostrel_wave::plotname(ds.analysis));
    info.complex = ds.is_complex();
    info.x_name = x_name();
    info.n_points = dataset.total_points();
    info.precision = double_precision ? "double" : "single";
    for (std::size_t i = 1; i < ds.variables.size(); ++i)
        info.signals.push_back({ds.variables[i].name, std::string(ostrel_wave::raw_type_name(ds.variables[i].kind))});
    info.stepped = ds.is_stepped();
    info.n_steps = ds.runs.size();
    // The index stored here is the one step_list accepts.
    for (std::size_t i = 0; i < ds.runs.size(); ++i) info.steps.push_back({i, ds.runs[i].params, dataset.run_len(i)});
    info.has_op = ds.analysis == ostrel_wave::AnalysisKind::Operating || op.has_value();
    return info;
}

namespace {

// Ignores case and lets a bare node name stand for its voltage: "out" matches "V(out)" because 6
// == 3 + 3 and the middle is equal. "R1" does not match "I(R1)". The length test comes first, so
// the slices that follow stay within the name.
bool names_value(std::string_view wanted, std::string_view name) {
    using ostrel::ascii::ieq;
    if (ieq(wanted, name)) return true;
    return name.size() == wanted.size() + 3 && ieq(name.substr(0, 2), "v(") && name.back() == ')' &&
           ieq(name.substr(2, wanted.size()), wanted);
}

}  // namespace

// Filters the points in place and returns the wanted names that matched in none of them. A point
// left without values stays in the list, so the steps keep their places.
std::vector<std::string> keep_named(std::vector<OpPoint>& op, const std::vector<std::string>& wanted) {
    std::vector<bool> seen(wanted.size());
    for (auto& p : op) {
        std::vector<OpValue> kept;
        for (auto& v : p.values) {
            bool take = false;
            // The search does not stop at the first match: with "out" and "V(out)" both wanted,
            // one value must mark both as seen, or the second would be returned as unknown.
            for (std::size_t i = 0; i < wanted.size(); ++i)
                if (names_value(wanted[i], v.name)) take = seen[i] = true;
            if (take) kept.push_back(std::move(v));
        }
        p.values = std::move(kept);
    }
    std::vector<std::string> unknown;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!seen[i]) unknown.push_back(wanted[i]);
    return unknown;
}

// Takes the separately stored operating point if there is one, else the main data when its
// analysis is itself an operating point or transfer function. Other analyses, and main data that
// cannot be read, give nullopt.
std::optional<std::vector<OpPoint>> Results::op_point() const {
    const Dataset* src = nullptr;
    const auto kind = dataset.shape().analysis;
    if (op) {
        src = &*op;
    } else if (kind == ostrel_wave::AnalysisKind::Operating || kind == ostrel_wave::AnalysisKind::TransferFunction) {
        auto whole = dataset.whole();
        if (!whole) return std::nullopt;
        src = *whole;
    }
    if (!src) return std::nullopt;
    std::vector<OpPoint> out;
    // Steps are matched by position: if the separate data hold 3 runs without parameters and the
    // main set 5, run 2 takes the parameters of main step 2.
    const auto& main_runs = dataset.shape().runs;
    for (std::size_t s = 0; s < src->runs.size(); ++s) {
        const auto& run = src->runs[s];
        // An operating point written apart from a stepped run names no
        // step: it is that step of the main data set.
        OpPoint p{s, run.params.empty() && src != &dataset.shape() && s < main_runs.size() ? main_runs[s].params
                                                                                            : run.params,
                  {}};
        for (std::size_t v = 0; v < src->variables.size(); ++v) {
            VarKind k = src->variables[v].kind;
            // Parameters and temperature are inputs of the run, not solved values.
            if (k == VarKind::Param || k == VarKind::Temperature) continue;
            // NaN stands for a value the run does not hold, either because it has fewer columns
            // than variables or because it has no points. The name stays listed either way.
            double value = std::nan("");
            if (v < run.columns.column_count() && run.len() > 0) value = run.columns.get(v, 0).real();
            p.values.push_back({src->variables[v].name, std::string(ostrel_wave::unit_of(k)), value});
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Speaks only when the separate operating point covers fewer steps than the main data. With 5
// steps and 1 stored run it says "kept for the first step only"; with 2 stored runs, "the first 2
// steps only".
std::optional<std::string> Results::op_point_note() const {
    if (!op) return std::nullopt;
    const std::size_t steps = dataset.shape().runs.size();
    if (steps <= op->runs.size()) return std::nullopt;
    return "the run has " + std::to_string(steps) + " steps; its operating point is kept for the first " +
           (op->runs.size() == 1 ? std::string("step") : std::to_string(op->runs.size()) + " steps") +
           " only" +
           (dataset.shape().analysis == ostrel_wave::AnalysisKind::Transient
                ? std::string("; each step's first transient point (read_waveforms) is where that step starts")
                : std::string());
}

namespace {

// An array of [name, value] pairs rather than an object, so the order holds and a repeated name
// would not overwrite an earlier one.
Json params_json(const StepParams& params) {
    Json arr = Json::array();
    for (const auto& [name, value] : params)
        arr.push_back(Json::array({detail::lossy_utf8(name), ostrel::json_map::number(value)}));
    return arr;
}

}  // namespace

Json to_json(const SignalInfo& s) {
    return Json{{"name", detail::lossy_utf8(s.name)}, {"kind", s.kind}};
}

Json to_json(const StepInfo& s) {
    return Json{{"index", s.index}, {"params", params_json(s.params)}, {"n_points", s.n_points}};
}

Json to_json(const ResultsInfo& r) {
    Json j;
    j["path"] = detail::path_json(r.path);
    j["title"] = detail::lossy_utf8(r.title);
    j["analysis"] = r.analysis;
    j["complex"] = r.complex;
    j["x_name"] = detail::lossy_utf8(r.x_name);
    j["n_points"] = r.n_points;
    j["precision"] = r.precision;
    // Set to an array first, so that an empty list comes out as [] and not null; the same goes for
    // steps.
    j["signals"] = Json::array();
    for (const auto& s : r.signals) j["signals"].push_back(to_json(s));
    j["stepped"] = r.stepped;
    j["n_steps"] = r.n_steps;
    j["steps"] = Json::array();
    for (const auto& s : r.steps) j["steps"].push_back(to_json(s));
    j["has_op"] = r.has_op;
    return j;
}

// The log's explanation wins over the reader's warnings. The second test is a prefix match, so it
// depends on the reader's message starting with "data has ".
std::optional<std::string> raw_partial(const std::optional<std::string>& log, const std::vector<std::string>& warnings) {
    if (log)
        if (auto note = partial_note(*log)) return "partial: " + *note;
    // Fewer points than the header promises: the file was cut short.
    for (const auto& w : warnings)
        if (w.rfind("data has ", 0) == 0) return "truncated: " + w;
    return std::nullopt;
}

std::optional<std::string> raw_partial(const DataSetState& state, const std::optional<std::string>& log,
                                       const std::vector<std::string>& warnings) {
    // The record tells how the run that wrote them ended; without one (an
    // older program's files), the log does.
    if (state.named() && state.note) return state.note;
    // With a record, the log is withheld but the warnings still count, so a file cut short is
    // reported even if its record has no note.
    if (auto p = raw_partial(state.named() ? std::nullopt : log, warnings)) return p;
    // Reached when neither the log nor the warnings explained anything, which leaves the state's
    // own note for results still being written.
    if (state.end == RunEnd::BeingWritten) return state.note;
    return std::nullopt;
}

// For callers that hold only a path. It applies the same rule as open() for which log may speak,
// but takes one look and does not wait for a publish under way.
std::optional<std::string> raw_partial(const std::string& raw_path, const std::vector<std::string>& warnings) {
    const auto state = data_set_state(raw_path, false);
    const auto log = state.paired && !state.log_of_last_run ? read_log(sibling(raw_path, "log")) : std::nullopt;
    return raw_partial(state, log, warnings);
}

// Adds its keys only when there is something to tell, so an answer without them comes from results
// with no partial note or warnings. Replies that are not objects are left alone, as they cannot
// take keys.
void mark_partial(Json& answer, const Results& r) {
    if (!answer.is_object() || (!r.partial && r.warnings.empty())) return;
    if (r.partial) {
        answer["partial"] = true;
        answer["partial_note"] = detail::lossy_utf8(*r.partial);
    }
    if (!r.warnings.empty()) {
        // Built apart and moved in, so an earlier "warnings" entry in the answer would be
        // replaced, not extended.
        Json list = Json::array();
        for (const auto& w : r.warnings) list.push_back(detail::lossy_utf8(w));
        answer["warnings"] = std::move(list);
    }
}

Json to_json(const OpValue& v) {
    return Json{{"name", detail::lossy_utf8(v.name)}, {"unit", v.unit}, {"value", ostrel::json_map::number(v.value)}};
}

// Keeps the step index beside the values, so a reader can match each point to the steps listed by
// info().
Json to_json(const OpPoint& p) {
    Json values = Json::array();
    for (const auto& v : p.values) values.push_back(to_json(v));
    return Json{{"step", p.step}, {"params", params_json(p.params)}, {"values", std::move(values)}};
}

}  // namespace ostrel_session::results
