/*
 * Turns measurement results into log text. meas_log picks the layout by the number of runs: empty
 * text for none, one line per result for a single run, and one table per measurement for two or
 * more. Both layouts find the statement behind a result by name, because the kind of statement
 * decides which fields are printed. Numbers pass through MeasOptions, which carries the digit
 * count and complex notation read from the option pairs. Log lines end in CR LF.
 */
#include "ostrel_wave/meas/format.hpp"

#include <cmath>

#include "meas/by_name.hpp"
#include "meas/text.hpp"
#include "ostrel_wave/cfmt.hpp"

namespace ostrel_wave::meas {

namespace {

// Degrees per radian, 180 divided by pi, because std::atan2 returns radians.
constexpr double DEG = 57.29577951308232;

// Right-aligns step numbers in six columns: 12 gets four leading spaces. The size test must come
// first, since 6 - s.size() is unsigned and would wrap for a longer number, which is kept whole.
std::string pad6(std::size_t step) {
    std::string s = std::to_string(step);
    return s.size() < 6 ? std::string(6 - s.size(), ' ') + s : s;
}

std::string failed_line(const std::string& name) { return "Measurement \"" + name + "\" FAIL'ed"; }

}  // namespace

// Ignores ASCII case and surrounding white space. Other words give nullopt, so the caller can keep
// the setting it has.
std::optional<ComplexFormat> complex_format_from_option(std::string_view t) {
    std::string v = text::ascii_lower(text::trim(t));
    if (v == "bode") return ComplexFormat::Bode;
    if (v == "polar") return ComplexFormat::Polar;
    if (v == "cartesian") return ComplexFormat::Cartesian;
    return std::nullopt;
}

// Applies the pairs in order over the defaults, so the last valid duplicate wins. Unknown keys and
// values that do not parse leave the options as they were.
MeasOptions MeasOptions::from_options(std::span<const std::pair<std::string, std::string>> pairs) {
    MeasOptions o;
    for (const auto& [key, value] : pairs) {
        std::string k = text::ascii_lower(key);
        if (k == "measdgt") {
            auto n = expr::parse_number(text::trim(value));
            if (!n) continue;
            // The limits are applied while the value is still a double, so a huge number never
            // reaches the integer cast: 6.6 becomes 7, 0 becomes 1 and 40 becomes 16.
            double r = std::max(std::round(n->first), 1.0);
            o.digits = r >= 16 ? 16u : static_cast<std::uint32_t>(r);
        } else if (k == "meascplxfmt") {
            if (auto f = complex_format_from_option(value)) o.complex = *f;
        }
    }
    return o;
}

std::string MeasOptions::num(double x) const {
    // Limits the precision again, so cfmt::g gets 1 to 16 whatever digits holds.
    std::size_t p = digits == 0 ? 1 : digits > 16 ? 16 : digits;
    return cfmt::g(p, x);
}

// For 0+10i the magnitude is 10 and the phase 90 degrees, so Bode shows 20 and 90, Polar 10 and
// 90, and Cartesian 0 and 10.
std::string MeasOptions::complex_text(double re, double im) const {
    double mag = std::hypot(re, im);
    double ph = std::atan2(im, re) * DEG;
    // Appended piece by piece: "(" + std::string trips a false -Wrestrict
    // in GCC 12 at -O3.
    std::string out = "(";
    switch (complex) {
        case ComplexFormat::Bode:
            out += num(20 * std::log10(mag));
            out += "dB,";
            out += num(ph);
            // C2 B0 is the degree sign in UTF-8. A hex escape swallows any hex digits that follow
            // it, so the next character must not be one; the bracket ends it here.
            out += "\xC2\xB0)";
            break;
        case ComplexFormat::Polar:
            out += num(mag);
            out += ",";
            out += num(ph);
            out += "\xC2\xB0)";
            break;
        case ComplexFormat::Cartesian:
            out += num(re);
            out += ",";
            out += num(im);
            out += ")";
            break;
    }
    return out;
}

// A missing value becomes empty text rather than a zero that would look measured.
std::string MeasOptions::value(const MeasResult& r) const {
    if (!r.value) return {};
    if (r.is_complex) return complex_text(r.value->real(), r.value->imag());
    return num(r.value->real());
}

std::string result_line(const MeasStatement& st, const MeasResult& r, const MeasOptions& o) {
    if (!r.ok) return failed_line(st.name);
    // Unlike a missing value, a missing position or limit is printed as 0.
    auto n = [&](const std::optional<double>& x) { return o.num(x.value_or(0.0)); };
    const std::string v = o.value(r);
    if (auto f = st.kind.as<MeasKind::Find>()) return st.name + ": " + f->expr + "=" + v + " at " + n(r.at);
    if (auto w = st.kind.as<MeasKind::When>()) return st.name + ": " + w->cond.text() + " AT " + n(r.at);
    if (auto p = st.kind.as<MeasKind::Param>()) return st.name + ": " + p->expr + "=" + v;
    // A TRIG/TARG range without an operation has no display expression, so its line starts with
    // the bare name and "=".
    auto shown = st.display_expr();
    if (shown) return st.name + ": " + *shown + "=" + v + " FROM " + n(r.from) + " TO " + n(r.to);
    return st.name + "=" + v + " FROM " + n(r.from) + " TO " + n(r.to);
}

// Lines follow the order of the results, not of the statements. A result whose name matches no
// statement is left out.
std::string log_block(std::span<const MeasStatement> statements, std::span<const MeasResult> results,
                      const MeasOptions& o) {
    std::string out;
    const ByName<MeasStatement> named(statements);
    for (const MeasResult& r : results)
        if (const MeasStatement* st = named.find(r.name)) out += result_line(*st, r, o) + "\r\n";
    return out;
}

// The tab-separated headings must match the columns stepped_row writes for the same kind: one for
// PARAM and WHEN, two for FIND, three for a range.
std::string stepped_header(const MeasStatement& st) {
    std::string heading;
    if (auto p = st.kind.as<MeasKind::Param>()) heading = p->expr;
    else if (auto w = st.kind.as<MeasKind::When>()) heading = w->cond.text();
    else if (auto f = st.kind.as<MeasKind::Find>()) heading = f->expr + "\tat";
    else heading = st.display_expr().value_or(st.name) + "\tFROM\tTO";
    return "\r\nMeasurement: " + st.name + "\r\n  step\t" + heading + "\r\n";
}

std::string stepped_row(const MeasStatement& st, std::size_t step, const MeasResult& r, const MeasOptions& o) {
    std::string row = pad6(step);
    if (!r.ok) return row + "\tfailed";
    auto n = [&](const std::optional<double>& x) { return o.num(x.value_or(0.0)); };
    if (st.kind.as<MeasKind::Param>()) return row + "\t" + o.value(r);
    if (st.kind.as<MeasKind::When>()) return row + "\t" + n(r.at);
    if (st.kind.as<MeasKind::Find>()) return row + "\t" + o.value(r) + "\t" + n(r.at);
    return row + "\t" + o.value(r) + "\t" + n(r.from) + "\t" + n(r.to);
}

// The first run decides which measurements appear and in what order. Other runs are matched by
// index k, not by name, so each run must list its results in the same order.
std::string stepped_log_block(std::span<const MeasStatement> statements,
                              std::span<const std::vector<MeasResult>> runs, const MeasOptions& o) {
    std::string out;
    if (runs.empty()) return out;
    const auto& first = runs.front();
    const ByName<MeasStatement> named(statements);
    for (std::size_t k = 0; k < first.size(); ++k) {
        const MeasStatement* st = named.find(first[k].name);
        if (!st) continue;
        std::vector<const MeasResult*> col;
        // A run may hold fewer results than the first, and the bound check keeps k inside it.
        for (const auto& run : runs)
            if (k < run.size()) col.push_back(&run[k]);
        bool any_ok = false;
        for (const MeasResult* r : col) any_ok = any_ok || r->ok;
        // A measurement that failed in every run gets a single line and no table. If at least one
        // run succeeded, the failed ones show up as "failed" rows.
        if (!any_ok) {
            out += failed_line(st->name) + "\r\n";
            continue;
        }
        out += stepped_header(*st);
        for (std::size_t i = 0; i < col.size(); ++i) out += stepped_row(*st, i + 1, *col[i], o) + "\r\n";
    }
    return out;
}

std::string meas_log(std::span<const MeasStatement> statements, std::span<const std::vector<MeasResult>> runs,
                     const MeasOptions& o) {
    if (runs.size() >= 2) return stepped_log_block(statements, runs, o);
    if (runs.size() == 1) return log_block(statements, runs.front(), o);
    return {};
}

}  // namespace ostrel_wave::meas
