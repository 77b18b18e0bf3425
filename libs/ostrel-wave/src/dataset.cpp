/*
 * Backs the waveform data model: names for variable and analysis kinds, window checks against the
 * axis range, packed logic values, real or complex column access, and lookup of variables, aliases
 * and metadata. Kinds turn into text through two constant tables indexed by the enum value.
 * Columns holds one of two forms, and Run and Dataset read through it, with column 0 serving as
 * the axis. Name lookup tries the variable names, then the "Alias" metadata entries, then the name
 * without its section-sign prefixes. Dataset::var_index scans for each call, while VarFinder
 * builds maps once for many lookups and has to give the same answers.
 */
#include "ostrel_wave/dataset.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "ostrel_support/encoding.hpp"
#include "ostrel_units/units.hpp"
#include "text_util.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_wave {

namespace {

using detail::ascii_lower;

struct VarKindInfo {
    // Read only by the lookup from word to kind; the lookups from kind to text go by row position.
    VarKind kind;
    std::string_view word;
    std::string_view name;
};

// Row i must describe the kind whose enum value is i, because raw_type_name and var_kind_name
// index the table without comparing `kind`. A kind added or moved in the enum needs the same
// change here, or later kinds get their neighbour's names.
constexpr std::array<VarKindInfo, 14> kVarKinds{{
    {VarKind::Time, "time", "Time"},
    {VarKind::Frequency, "frequency", "Frequency"},
    {VarKind::Voltage, "voltage", "Voltage"},
    {VarKind::DeviceCurrent, "device_current", "DeviceCurrent"},
    {VarKind::Current, "current", "Current"},
    {VarKind::Other, "unknown", "Other"},
    {VarKind::SubcktCurrent, "subckt_current", "SubcktCurrent"},
    {VarKind::Param, "param", "Param"},
    {VarKind::Temperature, "temperature", "Temperature"},
    {VarKind::Gain, "gain", "Gain"},
    {VarKind::Impedance, "impedance", "Impedance"},
    {VarKind::Admittance, "conductance", "Admittance"},
    {VarKind::SParam, "S-parameter", "SParam"},
    {VarKind::HParam, "H-parameter", "HParam"},
}};

struct AnalysisInfo {
    std::string_view plot;
    std::string_view keyword;
    std::string_view name;
};

// Indexed by the enum value like kVarKinds, but with no kind field to show a mismatch. A changed
// plot text must still begin with one of the prefixes in analysis_from_plotname, or it no longer
// reads back as its kind.
constexpr std::array<AnalysisInfo, 6> kAnalyses{{
    {"Operating Point", "OP", "Operating"},
    {"Transient Analysis", "TRAN", "Transient"},
    {"AC Analysis", "AC", "Ac"},
    {"DC transfer characteristic", "DC", "DcSweep"},
    {"Noise Spectral Density - (V/Hz\u00bd or A/Hz\u00bd)", "NOISE", "Noise"},
    {"Transfer Function", "TF", "TransferFunction"},
}};

}  // namespace

std::string_view raw_type_name(VarKind kind) { return kVarKinds[static_cast<std::size_t>(kind)].word; }
std::string_view var_kind_name(VarKind kind) { return kVarKinds[static_cast<std::size_t>(kind)].name; }

// Kinds without a case, such as Gain and Impedance, give an empty unit, so messages show their
// values as bare numbers.
std::string_view unit_of(VarKind kind) {
    switch (kind) {
        case VarKind::Time: return "s";
        case VarKind::Frequency: return "Hz";
        case VarKind::Voltage: return "V";
        case VarKind::DeviceCurrent:
        case VarKind::Current:
        case VarKind::SubcktCurrent: return "A";
        case VarKind::Temperature: return "\u00B0C";
        default: return "";
    }
}

namespace {

// "50ms", "0": an abscissa in the axis's unit.
std::string point_text(VarKind axis, double x) {
    return ostrel_units::format_eng(x, {}) + (x == 0 ? "" : std::string(unit_of(axis)));
}

}  // namespace

// Zero carries no unit, so a time axis from 0 to 0.05 reads "0..50ms".
std::string axis_span_text(VarKind axis, double lo, double hi) { return point_text(axis, lo) + ".." + point_text(axis, hi); }

// Clamps a window to the data range [dlo, dhi] and words a message when it does not fit; a missing
// limit takes the data's own end. With data 0..10ms, the window 5ms..20ms gives lo 5ms, hi 10ms
// and `past`; 20ms..30ms gives 10ms for both ends and `outside`. std::clamp requires dlo <= dhi.
WindowFit fit_window(VarKind axis, std::optional<double> from, std::optional<double> to, double dlo, double dhi) {
    WindowFit fit;
    // The slack scales with the data's length, so a limit off by rounding alone raises no message:
    // 10ms of data allows 1e-14 s. With a single point it is zero and the comparison is exact.
    const double tol = (dhi - dlo) * 1e-12;
    const double wlo = from.value_or(dlo), whi = to.value_or(dhi);
    fit.lo = std::clamp(wlo, dlo, dhi);
    fit.hi = std::clamp(whi, dlo, dhi);
    // With neither limit given this says "up to", but both ends then equal the data's and the text
    // goes unused.
    const std::string window = "the window " + (from && to ? axis_span_text(axis, wlo, whi)
                                                : from     ? "from " + point_text(axis, wlo)
                                                           : "up to " + point_text(axis, whi));
    // Tested first because a window wholly outside the data also meets the condition for reaching
    // past it.
    if (whi < dlo - tol || wlo > dhi + tol)
        fit.outside = window + " lies outside the data (" + axis_span_text(axis, dlo, dhi) + ")";
    else if (wlo < dlo - tol || whi > dhi + tol)
        fit.past = window + " reaches past the data (" + axis_span_text(axis, dlo, dhi) + ")";
    return fit;
}

std::optional<std::string> point_outside(VarKind axis, double x, double dlo, double dhi) {
    const double tol = (dhi - dlo) * 1e-12;
    // A NaN fails both comparisons and so is reported as outside.
    if (x >= dlo - tol && x <= dhi + tol) return std::nullopt;
    return point_text(axis, x) + " lies outside the data (" + axis_span_text(axis, dlo, dhi) + ")";
}

// Ignores ASCII case. A word that matches no row, "unknown" included, becomes Other, so there is
// no failure to handle.
VarKind var_kind_from_raw_type_name(std::string_view word) {
    for (const auto& k : kVarKinds)
        if (k.kind != VarKind::Other && ostrel::ascii::ieq(word, k.word)) return k.kind;
    return VarKind::Other;
}

std::string_view plotname(AnalysisKind kind) { return kAnalyses[static_cast<std::size_t>(kind)].plot; }
std::string_view meas_keyword(AnalysisKind kind) {
    return kAnalyses[static_cast<std::size_t>(kind)].keyword;
}
std::string_view analysis_kind_name(AnalysisKind kind) {
    return kAnalyses[static_cast<std::size_t>(kind)].name;
}

// Matches only the start of the trimmed, lower-cased text, so "Noise Spectral Density - ..." is
// recognised by "noise" alone. No prefix begins another, so their order does not matter; a new one
// should keep that true or stand before the shorter one.
std::optional<AnalysisKind> analysis_from_plotname(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, AnalysisKind>, 7> prefixes{{
        {"transient", AnalysisKind::Transient},
        {"ac analysis", AnalysisKind::Ac},
        {"frequency response", AnalysisKind::Ac},
        {"dc transfer", AnalysisKind::DcSweep},
        {"operating point", AnalysisKind::Operating},
        {"noise", AnalysisKind::Noise},
        {"transfer function", AnalysisKind::TransferFunction},
    }};
    std::string folded = ascii_lower(detail::trim(text));
    for (const auto& [prefix, kind] : prefixes)
        if (std::string_view(folded).starts_with(prefix)) return kind;
    return std::nullopt;
}

double as_f64(Logic l) {
    switch (l) {
        case Logic::Zero: return 0.0;
        case Logic::One: return 1.0;
        // X and Z both land halfway between the two logic levels.
        default: return 0.5;
    }
}

// Packs each bit as a pair (aval, bval): 0 is (0,0), 1 is (1,0), X is (1,1) and Z is (0,1), so a
// set bval bit marks a value that is not a number. bits[0] is the least significant. {One, X, Z,
// Zero} gives aval 3 and bval 6. Bits past the 64th are dropped, and places not given stay 0.
LogicWord LogicWord::from_bits(const std::vector<Logic>& bits) {
    LogicWord w;
    std::size_t n = std::min<std::size_t>(bits.size(), 64);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t m = std::uint64_t{1} << i;
        switch (bits[i]) {
            case Logic::Zero: break;
            case Logic::One: w.aval |= m; break;
            case Logic::X: w.aval |= m; w.bval |= m; break;
            case Logic::Z: w.bval |= m; break;
        }
    }
    return w;
}

Logic LogicWord::bit(std::uint32_t i) const {
    // A shift by 64 or more is undefined in C++, so places beyond the word read as 0.
    if (i >= 64) return Logic::Zero;
    bool a = (aval >> i) & 1, b = (bval >> i) & 1;
    if (!b) return a ? Logic::One : Logic::Zero;
    return a ? Logic::X : Logic::Z;
}

// The low `width` bits as a number, or none when one of them is X or Z. With aval 3 and bval 6,
// width 1 gives 1 and width 2 gives none. Width 0 gives 0.
std::optional<std::uint64_t> LogicWord::value(std::uint32_t width) const {
    // Width 64 has its own case because shifting a 64-bit value by 64 is undefined.
    std::uint64_t mask = width >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << width) - 1);
    if (bval & mask) return std::nullopt;
    return aval & mask;
}

std::string LogicWord::to_string_width(std::uint32_t width) const {
    // Indexed by the Logic value, so it relies on the enum order Zero, One, X, Z.
    static constexpr char digits[4] = {'0', '1', 'x', 'z'};
    std::string out;
    out.reserve(width);
    // Highest bit first: aval 3 and bval 6 at width 4 print "0zx1".
    for (std::uint32_t i = width; i-- > 0;) out.push_back(digits[static_cast<int>(bit(i))]);
    return out;
}

// The value held at t, found by binary search, so `changes` must be sorted by time. With changes
// at 0, 5 and 9, t = 5 finds the one at 9 and steps back to the one at 5: a change counts from its
// own instant, and the last of several at one instant wins. Before the first change there is no
// value.
std::optional<LogicWord> DigitalTrace::value_at(double t) const {
    // NaN compares false with every time, so the search would run to the end and return the last
    // value.
    if (std::isnan(t)) return std::nullopt;
    auto it = std::upper_bound(changes.begin(), changes.end(), t,
                               [](double x, const auto& c) { return x < c.first; });
    if (it == changes.begin()) return std::nullopt;
    return std::prev(it)->second;
}

std::size_t Columns::column_count() const {
    return std::visit([](const auto& c) { return c.cols.size(); }, data);
}

// Takes the first column's length for all, which holds only while the columns are equally long.
std::size_t Columns::len() const {
    return std::visit([](const auto& c) { return c.cols.empty() ? std::size_t{0} : c.cols[0].size(); },
                      data);
}

Complex Columns::get(std::size_t var, std::size_t point) const {
    if (const auto* r = real_cols()) {
        // The bounds are checked by assert only; a build with NDEBUG reads whatever the indexes
        // reach, so callers must keep them in range.
        assert(var < r->size() && point < (*r)[var].size());
        return {(*r)[var][point], 0.0};
    }
    const auto& c = *complex_cols();
    assert(var < c.size() && point < c[var].size());
    return c[var][point];
}

// Returns a copy, from complex columns just the real parts.
std::vector<double> Columns::real(std::size_t var) const {
    if (const auto* r = real_cols()) {
        assert(var < r->size());
        return (*r)[var];
    }
    const auto& col = (*complex_cols())[var];
    std::vector<double> out(col.size());
    for (std::size_t i = 0; i < col.size(); ++i) out[i] = col[i].real();
    return out;
}

std::vector<Complex> Columns::complex(std::size_t var) const {
    if (const auto* c = complex_cols()) {
        assert(var < c->size());
        return (*c)[var];
    }
    const auto& col = (*real_cols())[var];
    // The range constructor converts each double to a complex value with imaginary part 0. The
    // element type is spelled out because Complex inside a member body names the nested column
    // type.
    return std::vector<std::complex<double>>(col.begin(), col.end());
}

// Null when the columns are complex; the other methods use that to pick their branch. The pointer
// refers into `data` and dies when `data` takes the other form.
std::vector<std::vector<double>>* Columns::real_cols() {
    auto* r = std::get_if<Real>(&data);
    return r ? &r->cols : nullptr;
}
const std::vector<std::vector<double>>* Columns::real_cols() const {
    auto* r = std::get_if<Real>(&data);
    return r ? &r->cols : nullptr;
}
std::vector<std::vector<Complex>>* Columns::complex_cols() {
    auto* c = std::get_if<Columns::Complex>(&data);
    return c ? &c->cols : nullptr;
}
const std::vector<std::vector<Complex>>* Columns::complex_cols() const {
    auto* c = std::get_if<Columns::Complex>(&data);
    return c ? &c->cols : nullptr;
}

std::vector<double> Run::axis() const {
    if (columns.column_count() == 0) return {};
    return columns.real(0);
}

// Drops a letter and the section sign after it at the start of the name or after '(', ',' or ':',
// so "V(X§net)" becomes "V(net)". In "X§Y§a" only "X§" goes, as Y follows a section sign in the
// source name. Kept characters are copied as their original bytes.
std::string strip_section_signs(std::string_view name) {
    using ostrel::encoding::utf8_decode;
    // Decode once so "the character before" refers to the source name.
    std::vector<std::pair<char32_t, std::string_view>> chars;
    for (std::size_t pos = 0; pos < name.size();) {
        auto d = utf8_decode(name, pos);
        chars.emplace_back(d.ch, name.substr(pos, d.len));
        pos += d.len;
    }
    auto is_letter = [](char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        bool at_boundary =
            i == 0 || chars[i - 1].first == '(' || chars[i - 1].first == ',' || chars[i - 1].first == ':';
        if (at_boundary && is_letter(chars[i].first) && i + 1 < chars.size() &&
            chars[i + 1].first == 0xA7) {
            // Skips the letter; the loop's own step then skips the sign.
            ++i;
            continue;
        }
        out += chars[i].second;
    }
    return out;
}

namespace {

// Calls take(variable name, alias) for each "Alias" entry in order.
template <class Take>
void each_alias(const std::vector<std::pair<std::string, std::string>>& meta, Take&& take) {
    // An entry's value is the variable name, a tab and the alias; one without a tab is skipped.
    // The key must be spelled exactly "Alias", unlike in meta_get. `take` returns true to stop the
    // walk.
    for (const auto& [key, value] : meta) {
        if (key != "Alias") continue;
        auto tab = value.find('\t');
        if (tab == std::string::npos) continue;
        if (take(std::string_view(value).substr(0, tab), std::string_view(value).substr(tab + 1)))
            return;
    }
}

}  // namespace

// A variable's own name wins over an alias, and the stripped name is the last resort. Requested
// names and aliases match without regard to ASCII case, but an alias's target must equal the
// variable name exactly. Keep the order and these rules in step with VarFinder.
std::optional<std::size_t> Dataset::var_index(std::string_view name) const {
    for (std::size_t i = 0; i < variables.size(); ++i)
        if (ostrel::ascii::ieq(variables[i].name, name)) return i;

    // The first alias of that name decides, naming a variable or not.
    std::optional<std::size_t> aliased;
    each_alias(meta, [&](std::string_view target, std::string_view alias) {
        if (!ostrel::ascii::ieq(alias, name)) return false;
        for (std::size_t i = 0; i < variables.size() && !aliased; ++i)
            if (variables[i].name == target) aliased = i;
        return true;
    });
    if (aliased) return aliased;

    if (name.find("\u00a7") != std::string_view::npos) {
        std::string stripped = strip_section_signs(name);
        for (std::size_t i = 0; i < variables.size(); ++i)
            if (ostrel::ascii::ieq(variables[i].name, stripped)) return i;
    }
    return std::nullopt;
}

// Stores indexes and lower-cased names as they are now, so variables or aliases changed later are
// not seen. try_emplace keeps the first of equal names, as the scan in var_index does.
VarFinder::VarFinder(const Dataset& ds) {
    names_.reserve(ds.variables.size());
    for (std::size_t i = 0; i < ds.variables.size(); ++i) names_.try_emplace(ostrel::ascii::lower(ds.variables[i].name), i);
    std::unordered_map<std::string_view, std::size_t> exact;
    each_alias(ds.meta, [&](std::string_view name, std::string_view alias) {
        // Built only once an alias turns up. Filling from the back lets the lowest index overwrite
        // later duplicates. The keys are views of the variable names, so the map must not outlive
        // this constructor.
        if (exact.empty())
            for (std::size_t i = ds.variables.size(); i-- > 0;) exact[ds.variables[i].name] = i;
        std::optional<std::size_t> target;
        if (auto it = exact.find(name); it != exact.end()) target = it->second;
        // An alias whose target is missing is stored too, without an index, so that a later alias
        // of the same name cannot take its place.
        aliases_.try_emplace(ostrel::ascii::lower(alias), target);
        return false;
    });
}

std::optional<std::size_t> VarFinder::find(std::string_view name) const {
    const std::string folded = ostrel::ascii::lower(name);
    if (auto it = names_.find(folded); it != names_.end()) return it->second;
    // An alias stored without an index falls through to the stripped name.
    if (auto it = aliases_.find(folded); it != aliases_.end() && it->second) return it->second;
    if (name.find("\u00a7") != std::string_view::npos)
        if (auto it = names_.find(ostrel::ascii::lower(strip_section_signs(name))); it != names_.end())
            return it->second;
    return std::nullopt;
}

// The first alias listed for exactly this variable name. The view points into `meta` and lasts
// only until that entry changes.
std::optional<std::string_view> Dataset::alias_of(std::string_view var_name) const {
    std::optional<std::string_view> found;
    each_alias(meta, [&](std::string_view name, std::string_view alias) {
        if (name == var_name) found = alias;
        return found.has_value();
    });
    return found;
}

// Both keys and values are views into `meta`. The first alias of a variable is kept, in agreement
// with alias_of.
std::unordered_map<std::string_view, std::string_view> Dataset::aliases() const {
    std::unordered_map<std::string_view, std::string_view> out;
    each_alias(meta, [&](std::string_view name, std::string_view alias) {
        out.try_emplace(name, alias);
        return false;
    });
    return out;
}

std::optional<std::string_view> Dataset::meta_get(std::string_view key) const {
    for (const auto& [k, v] : meta)
        if (ostrel::ascii::ieq(k, key)) return std::string_view(v);
    return std::nullopt;
}

// Overwrites the first entry whose key matches, keeping its spelling, or appends a new one. For a
// repeated key such as "Alias" the later entries stay as they were.
void Dataset::meta_set(std::string_view key, std::string_view value) {
    for (auto& [k, v] : meta) {
        if (ostrel::ascii::ieq(k, key)) {
            v.assign(value);
            return;
        }
    }
    meta.emplace_back(std::string(key), std::string(value));
}

// A single run still counts as stepped when it carries step parameters.
bool Dataset::is_stepped() const {
    return runs.size() > 1 || (runs.size() == 1 && !runs[0].params.empty());
}

std::size_t Dataset::total_points() const {
    std::size_t n = 0;
    for (const auto& r : runs) n += r.len();
    return n;
}

// The first run answers for all of them; a data set without runs counts as real.
bool Dataset::is_complex() const { return !runs.empty() && runs[0].columns.is_complex(); }

}  // namespace ostrel_wave
