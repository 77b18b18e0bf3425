// Statistics of one signal, .meas on stored results, CSV text and the value
// of a signal at one abscissa.

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "ostrel_session/results.hpp"
#include "ostrel_wave/meas/report.hpp"
#include "results/common.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_session::results {

using ostrel_wave::Complex;
using ostrel_wave::Edge;

// Finds the first segment at or after start where ys passes level in the given direction. Returns
// the interpolated x and the index of the segment's end point.
std::optional<std::pair<double, std::size_t>> crossing(const std::vector<double>& xs, const std::vector<double>& ys,
                                                       Edge dir, double level, std::size_t start) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (start >= n) return std::nullopt;
    // A crossing lies between a sample and the one before it, so the search cannot begin at 0.
    for (std::size_t i = std::max<std::size_t>(start, 1); i < n; ++i) {
        const double a = ys[i - 1], b = ys[i];
        // The sample before must be strictly on the near side, while the later one may sit on the
        // level. A signal that lands exactly on the level is thus counted once, not again when it
        // moves on.
        const bool hit = dir == Edge::Rise ? (a < level && level <= b) : (a > level && level >= b);
        if (!hit) continue;
        if (a == b) return std::make_pair(xs[i], i);
        // Linear interpolation: from (1, 0) to (2, 4) with level 1 this gives 1 + 1 * 1 / 4 =
        // 1.25.
        return std::make_pair(xs[i - 1] + (xs[i] - xs[i - 1]) * (level - a) / (b - a), i);
    }
    return std::nullopt;
}

Stats compute_stats(const std::vector<double>& xs, const std::vector<double>& ys) {
    Stats st;
    const std::size_t n = std::min(xs.size(), ys.size());
    st.n_points = n;
    // No samples leaves the defaults in place with n_points 0; callers that must not show these as
    // real values check for it themselves.
    if (n == 0) return st;

    std::size_t imin = 0, imax = 0;
    for (std::size_t i = 1; i < n; ++i) {
        // Strict comparisons keep the earliest sample on ties, so x_at_min and x_at_max are where
        // the value is first reached.
        if (ys[i] < ys[imin]) imin = i;
        if (ys[i] > ys[imax]) imax = i;
    }
    st.min = ys[imin];
    st.x_at_min = xs[imin];
    st.max = ys[imax];
    st.x_at_max = xs[imax];
    st.peak_to_peak = st.max - st.min;
    st.initial = ys[0];
    st.final = ys[n - 1];
    st.x_start = xs[0];
    st.x_end = xs[n - 1];

    const double span = st.x_end - st.x_start;
    // Averages are weighted by x, since samples may be unevenly spaced. On a falling axis dx and
    // span are both negative and the signs cancel.
    if (n > 1 && span != 0) {
        double area = 0, sq = 0;
        for (std::size_t i = 1; i < n; ++i) {
            const double dx = xs[i] - xs[i - 1], y0 = ys[i - 1], y1 = ys[i];
            area += (y0 + y1) / 2 * dx;
            // The exact integral of the square of a straight line between two samples. From 0 to 3
            // over a width of 1 it gives 9 / 3 = 3, so the rms is about 1.732, while the trapezoid
            // above gives an average of 1.5.
            sq += (y0 * y0 + y0 * y1 + y1 * y1) * dx / 3;
        }
        st.avg = area / span;
        const double ms = sq / span;
        // The comparison fails for a negative mean square and for one that is not a number, and
        // both give 0 instead of reaching sqrt.
        st.rms = (ms >= 0) ? std::sqrt(ms) : 0.0;
    } else {
        // A single point, or a window of zero width, has no x to weight by, so plain sample means
        // are used.
        double sum = 0, sq = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += ys[i];
            sq += ys[i] * ys[i];
        }
        st.avg = sum / static_cast<double>(n);
        st.rms = std::sqrt(sq / static_cast<double>(n));
    }
    if (std::isnan(st.rms)) st.rms = 0.0;

    // Edge, overshoot and settling figures need at least three samples; without them these fields
    // stay unset.
    if (n <= 2) return st;
    const double delta = st.final - st.initial;
    // The net change must exceed a tenth of the peak-to-peak range, or the signal is not treated
    // as a step. One that goes from 0 to 0.05 while swinging over a range of 1 stops here. The
    // tiny floor handles a flat signal, and the negated test also stops on a delta that is not a
    // number.
    if (!(std::fabs(delta) > 0.1 * std::max(st.peak_to_peak, std::numeric_limits<double>::min()))) return st;
    const bool rising = delta > 0;
    const Edge dir = rising ? Edge::Rise : Edge::Fall;
    // The levels are taken between the first and last value, not between the extremes. For a fall
    // from 5 to 0 they are 4.5 and 0.5.
    if (auto c10 = crossing(xs, ys, dir, st.initial + 0.1 * delta, 1)) {
        // The search for 90% starts at the segment where 10% was found, because a steep edge can
        // pass both inside one segment. With y = 0, 0, 10, 10 at x = 0 to 3 the crossings are at
        // 1.1 and 1.9, a rise time of 0.8.
        if (auto c90 = crossing(xs, ys, dir, st.initial + 0.9 * delta, c10->second)) {
            (rising ? st.rise_time : st.fall_time) = c90->first - c10->first;
        }
    }
    // Dividing by the signed delta makes overshoot positive in both directions: a rise from 0 to
    // 10 that peaks at 12 gives 20, a fall from 10 to 0 that dips to -1 gives 10.
    double over = ((rising ? st.max : st.min) - st.final) * 100.0 / delta;
    st.overshoot_pct = (over >= 0) ? over : 0.0;

    // The band is 2% of the step on either side of the final value.
    const double band = 0.02 * std::fabs(delta);
    std::optional<std::size_t> last_out;
    // Walks back from the end to the last sample outside the band. The decrement inside the test
    // lets the unsigned index reach 0 without wrapping.
    for (std::size_t i = n; i-- > 0;)
        if (std::fabs(ys[i] - st.final) > band) {
            last_out = i;
            break;
        }
    // The last sample equals the final value and is never outside the band, so last_out + 1 is a
    // valid index. The time is that of a sample, not interpolated: y = 0, 10.5, 10.1, 10 at x = 0
    // to 3 has a band of 0.2 and settles at 2.
    st.settling_time = last_out ? xs[*last_out + 1] - st.x_start : 0.0;
    return st;
}

ostrel::Expected<Stats, std::string> Results::stats(std::string_view signal, std::size_t step,
                                                    std::optional<double> lo, std::optional<double> hi) const {
    auto v = var(signal);
    if (!v) return ostrel::unexpected(no_signal({std::string(signal)}));
    if (step >= dataset.runs.size()) return ostrel::unexpected("step " + std::to_string(step) + " out of range");
    // Name, step and window are checked before any samples are loaded, so a bad request costs no
    // read.
    if (auto refusal = detail::window_refusal(lo, hi)) return ostrel::unexpected(std::move(*refusal));
    auto samples = dataset.samples(step, {*v});
    if (!samples) return ostrel::unexpected(std::move(samples).error());
    const auto& run = samples->run();
    const auto& ds = dataset.shape();
    const bool complex = ds.is_complex();
    std::vector<double> xs, ys;
    std::optional<std::string> note;
    {
        const std::size_t n = detail::usable_len(run, *v);
        if (n > 0 && (lo || hi)) {
            // The ends are put in order because the axis may run downwards.
            const auto [dlo, dhi] = std::minmax({detail::axis_at(run, 0), detail::axis_at(run, n - 1)});
            auto use = detail::window_use(ds.variables.front().kind, lo, hi, dlo, dhi);
            if (use.refusal) return ostrel::unexpected(std::move(*use.refusal));
            note = std::move(use.note);
        }
        xs.reserve(n);
        ys.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = detail::axis_at(run, i);
            // The negated comparisons also leave out an x that is not a number.
            if ((lo && !(x >= *lo)) || (hi && !(x <= *hi))) continue;
            xs.push_back(x);
            // Complex data is reduced to decibels here, so each figure, the average and rms
            // included, is computed on decibel values and not on linear magnitudes.
            ys.push_back(complex ? detail::db20(run.columns.get(*v, i)) : run.columns.get(*v, i).real());
        }
    }
    // Statistics of no sample would read as a signal that sat at zero.
    if (xs.empty() && (lo || hi)) return ostrel::unexpected(detail::empty_window(x_name()));
    Stats st = compute_stats(xs, ys);
    st.signal = ds.variables[*v].name;
    st.step = step;
    st.unit = complex ? "dB" : std::string(ostrel_wave::unit_of(ds.variables[*v].kind));
    st.note = std::move(note);
    return st;
}

namespace {

std::string trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    std::size_t b = s.find_first_not_of(ws);
    // Blank text has to return here, as substr() throws when given npos as its start.
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

bool starts_nocase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ostrel::ascii::ieq(s.substr(0, prefix.size()), prefix);
}

std::string crlf_to_lf(std::string s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Drops a carriage return only in front of a line feed; one standing alone is kept.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return out;
}

// Shortest round-trip scientific form: 1e-3, 1.5e0, 0e0, NaN, inf.
void append_sci(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    // The shortest round-trip form of a double in scientific notation fits well within this, so
    // the result's error code is not looked at.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view t(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e = t.find('e');
    out.append(t.substr(0, e + 1));
    std::string_view exp = t.substr(e + 1);
    // to_chars writes a sign and at least two exponent digits. The sign is kept only when negative
    // and leading zeros are cut down to one digit, so 1e-03 becomes 1e-3 and 0e+00 becomes 0e0.
    if (!exp.empty() && exp[0] == '-') {
        out += '-';
        exp.remove_prefix(1);
    } else if (!exp.empty() && exp[0] == '+') {
        exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    out.append(exp);
}

}  // namespace

MeasOutcome Results::measure(const std::vector<std::string>& texts) const {
    // SPICE netlists begin with a title line, so this one takes that place and the first statement
    // is not mistaken for it.
    std::string netlist = "* ad-hoc\n";
    for (const std::string& text : texts) {
        std::size_t pos = 0;
        // Equality is allowed so that an empty text, or one ending in a newline, still passes
        // through the body; the empty line it yields is skipped.
        while (pos <= text.size()) {
            std::size_t nl = text.find('\n', pos);
            std::string_view line = std::string_view(text).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            std::string t = trim(line);
            if (!t.empty()) {
                // Statements may come without their keyword: tran vmax MAX V(out) becomes .meas
                // tran vmax MAX V(out). Lines starting with + continue the statement before and
                // must stay as they are, as must option lines.
                if (!starts_nocase(t, ".meas") && !starts_nocase(t, ".option") && t[0] != '+') netlist += ".meas ";
                netlist += t;
                netlist += '\n';
            }
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
    }

    namespace meas = ostrel_wave::meas;
    MeasOutcome out;
    // Only the columns the statements can name are read from a file.
    std::optional<ostrel_wave::Dataset> read;
    // read is declared outside the call so that whatever is stored in it lasts for the whole
    // function; data is still used in the last error messages.
    auto data = dataset.named(texts, read);
    if (!data) {
        out.errors.push_back(data.error());
        return out;
    }
    meas::MeasReport rep = meas::measure_netlist(netlist, **data, {});
    for (const auto& e : rep.syntax_errors) out.errors.push_back(e.to_string() + " in `" + e.line + "`");
    out.measurements = meas::meas_values(rep);
    out.log = rep.log_text();

    // By name, so that many statements cost their number, not its square.
    std::unordered_set<std::string> valued;
    // An entry counts whether or not its measurement succeeded, so a failed one is not replaced by
    // a result from op below.
    for (const auto& m : out.measurements) valued.insert(m.name);
    auto has_value = [&](const std::string& name) { return valued.count(name) != 0; };
    // The same statements are run again on the operating point results, to fill in names the main
    // results gave no entry for.
    if (op) {
        meas::MeasReport op_rep = meas::measure_netlist(netlist, *op, {});
        std::vector<meas::MeasValue> kept;
        for (auto& m : meas::meas_values(op_rep))
            if (!has_value(m.name)) kept.push_back(std::move(m));
        // The second log is added only if that run contributed something, so it does not repeat
        // statements for nothing.
        if (!kept.empty()) {
            out.log += op_rep.log_text();
            for (auto& m : kept) {
                // Names are added after the whole selection is done, so several op entries that
                // share a name are all kept.
                valued.insert(m.name);
                out.measurements.push_back(std::move(m));
            }
        }
    }
    // Statements without an entry from either run would otherwise vanish silently, so each gets an
    // error message.
    for (const auto& st : rep.statements)
        if (!has_value(st.name))
            out.errors.push_back(st.name + ": not evaluated (its analysis type does not match the " +
                                 std::string(ostrel_wave::meas_keyword((*data)->analysis)) + " results)");
    // A trace the results do not hold is told as every reader tells it.
    constexpr std::string_view UNKNOWN = "unknown trace ";
    for (auto& m : out.measurements)
        if (!m.ok && m.error && m.error->starts_with(UNKNOWN))
            m.error = no_signal({m.error->substr(UNKNOWN.size())});
    out.log = crlf_to_lf(std::move(out.log));
    return out;
}

ostrel::Expected<std::string, std::string> Results::csv(const std::vector<std::string>& names, std::size_t step,
                                                        std::optional<double> lo, std::optional<double> hi) const {
    std::string out;
    // Collects the pieces of csv_each() into one string. The sink always answers true, so the text
    // is complete whenever no error comes back.
    auto done = csv_each(
        names, step,
        [&out](std::string_view piece) {
            out += piece;
            return true;
        },
        lo, hi);
    if (!done) return ostrel::unexpected(std::move(done).error());
    return out;
}

// Every error is returned before the first call to take, so a sink that has received text will not
// see the call fail. A sink that returns false stops the output, which counts as success.
ostrel::Expected<void, std::string> Results::csv_each(const std::vector<std::string>& names, std::size_t step,
                                                      const TextSink& take, std::optional<double> lo,
                                                      std::optional<double> hi) const {
    if (step >= dataset.runs.size()) return ostrel::unexpected("step " + std::to_string(step) + " out of range");
    if (auto refusal = detail::window_refusal(lo, hi)) return ostrel::unexpected(std::move(*refusal));
    const auto& ds = dataset.shape();
    std::vector<std::size_t> vars;
    // No names means all variables but the axis, which has index 0 and is written as the first
    // column anyway.
    if (names.empty()) {
        for (std::size_t i = 1; i < ds.variables.size(); ++i) vars.push_back(i);
    } else {
        const auto found = this->vars(names);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Unlike read(), a single unknown name fails the whole request. Repeated names are
            // kept and give repeated columns.
            if (!found[i]) return ostrel::unexpected(no_signal({names[i]}));
            vars.push_back(*found[i]);
        }
    }
    const bool complex = ds.is_complex();
    std::string out = x_name();
    for (std::size_t v : vars) {
        const std::string& name = ds.variables[v].name;
        // Complex signals take two columns here, which must match the two values written per
        // signal in the rows below.
        if (complex) out += "," + name + " re," + name + " im";
        else out += "," + name;
    }
    out += '\n';
    auto samples = dataset.samples(step, vars);
    if (!samples) return ostrel::unexpected(std::move(samples).error());
    const auto& run = samples->run();
    // The axis alone decides the number of rows; a shorter signal column does not cut the table.
    const std::size_t n = detail::usable_len(run, 0);
    if (n > 0 && (lo || hi)) {
        const auto [dlo, dhi] = std::minmax({detail::axis_at(run, 0), detail::axis_at(run, n - 1)});
        auto use = detail::window_use(ds.variables.front().kind, lo, hi, dlo, dhi);
        if (use.refusal) return ostrel::unexpected(std::move(*use.refusal));
    }
    constexpr std::size_t piece = 1 << 20;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = detail::axis_at(run, i);
        // Rows outside the window are skipped. If none remain, the output is the header alone, not
        // an error.
        if ((lo && !(x >= *lo)) || (hi && !(x <= *hi))) continue;
        append_sci(out, x);
        for (std::size_t v : vars) {
            // Where a signal ends before the axis, its cell reads NaN, with 0 for the imaginary
            // part in complex data, so columns stay aligned.
            Complex z = i < detail::usable_len(run, v) ? run.columns.get(v, i) : Complex(std::nan(""), 0);
            out += ',';
            append_sci(out, z.real());
            if (complex) {
                out += ',';
                append_sci(out, z.imag());
            }
            if (out.size() >= piece) {
                // A row longer than a piece goes on in the next.
                if (!take(out)) return {};
                out.clear();
            }
        }
        out += '\n';
        if (out.size() >= piece) {
            if (!take(out)) return {};
            out.clear();
        }
    }
    // The last piece may be short. Its answer is ignored because nothing is left to stop.
    if (!out.empty()) (void)take(out);
    return {};
}

ostrel::Expected<Complex, std::string> Results::value_at(std::string_view signal, std::size_t step, double x) const {
    auto v = var(signal);
    if (!v) return ostrel::unexpected(no_signal({std::string(signal)}));
    if (step >= dataset.runs.size()) return ostrel::unexpected("no step " + std::to_string(step));
    auto samples = dataset.samples(step, {*v});
    if (!samples) return ostrel::unexpected(std::move(samples).error());
    const auto& run = samples->run();
    const std::size_t n = detail::usable_len(run, *v);
    // A single sample is returned for any x, before the range check, since there is no segment to
    // interpolate on.
    if (n == 1) return run.columns.get(*v, 0);
    std::vector<double> xs = run.axis();
    std::vector<Complex> zs = n > 0 ? run.columns.complex(*v) : std::vector<Complex>{};
    // Both lists are cut to the usable length so that axis and values pair up one to one for the
    // interpolation.
    xs.resize(n);
    zs.resize(n);
    // A value is never made up past the ends of the data, as a measurement's AT is not.
    if (n > 0) {
        // Puts the two ends in order, so the check also works on a falling axis.
        const auto [lo, hi] = std::minmax({xs.front(), xs.back()});
        if (auto outside = ostrel_wave::point_outside(dataset.shape().variables.front().kind, x, lo, hi))
            return ostrel::unexpected(std::move(*outside));
    }
    return ostrel_wave::interp::interp_complex(xs, zs, x);
}

Json to_json(const Stats& s) {
    using ostrel::json_map::number;
    // An unset figure is written as null, so its key is present in each answer; note, by contrast,
    // appears only when there is one.
    auto opt = [](const std::optional<double>& v) { return v ? number(*v) : Json(nullptr); };
    Json j{{"signal", detail::lossy_utf8(s.signal)},
                {"step", s.step},
                {"unit", s.unit},
                {"n_points", s.n_points},
                {"x_start", number(s.x_start)},
                {"x_end", number(s.x_end)},
                {"min", number(s.min)},
                {"x_at_min", number(s.x_at_min)},
                {"max", number(s.max)},
                {"x_at_max", number(s.x_at_max)},
                {"peak_to_peak", number(s.peak_to_peak)},
                {"avg", number(s.avg)},
                {"rms", number(s.rms)},
                {"initial", number(s.initial)},
                {"final", number(s.final)},
                {"rise_time", opt(s.rise_time)},
                {"fall_time", opt(s.fall_time)},
                {"overshoot_pct", opt(s.overshoot_pct)},
                {"settling_time", opt(s.settling_time)}};
    if (s.note) j["note"] = *s.note;
    return j;
}

Json to_json(const MeasOutcome& m) {
    Json ms = Json::array();
    for (const auto& v : m.measurements) ms.push_back(ostrel_wave::meas::to_json(v));
    Json errs = Json::array();
    // Messages can quote the caller's statement text, so they are made valid UTF-8 before they
    // enter the JSON; the log gets the same treatment.
    for (const auto& e : m.errors) errs.push_back(detail::lossy_utf8(e));
    return Json{{"measurements", std::move(ms)}, {"log", detail::lossy_utf8(m.log)}, {"errors", std::move(errs)}};
}

}  // namespace ostrel_session::results
