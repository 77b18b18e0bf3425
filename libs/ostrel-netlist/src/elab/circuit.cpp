/*
 * Turns circuit data into debug text, expands sweeps into values, looks up options and stores the
 * points of a stepped run compactly. share_with_first compares a step with the first one and, when
 * their netlists match, keeps just the elements, parameter values and settings that differ; whole
 * rebuilds the full circuit from that record and the same first circuit. StepPlan holds the points
 * and sends a reader to a point's own data or to the front point, depending on what was shared, so
 * the front point must stay complete while later points lean on it.
 */
#include "ostrel_netlist/circuit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "ostrel_units/unicode.hpp"

namespace ostrel_netlist::circuit {

namespace {

constexpr std::size_t MAX_SWEEP_VALUES = Sweep::kMaxValues - 1;  // and the stop value

// Debug text of a number: "1.0", "0.001", "1e-12", "inf".
std::string num_text(double v) {
    // NaN and the infinities leave here because the split further down expects an 'e' between
    // mantissa and exponent.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    double a = std::fabs(v);
    // Fixed notation is limited to this range so that the text stays short enough for the buffer;
    // 1e16 would already print as "1e16".
    bool fixed = a == 0.0 || (a >= 1e-5 && a < 1e16);
    auto r = std::to_chars(buf, buf + sizeof buf, v,
                           fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string s(buf, r.ptr);
    if (fixed) {
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // to_chars writes a sign and at least two exponent digits, so "1e-07" becomes "1e-7" and
    // "1e+20" becomes "1e20".
    auto e = s.find('e');
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    bool neg = !ex.empty() && ex[0] == '-';
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.erase(0, 1);
    while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + ex;
}

// Escapes the double quote and the backslash; other characters, newlines included, pass through as
// they are.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string opt_num(const std::optional<double>& v) {
    return v ? "Some(" + num_text(*v) + ")" : "None";
}

std::string bool_text(bool b) {
    return b ? "true" : "false";
}

}  // namespace

std::string_view debug_string(IntegrationMethod m) {
    switch (m) {
        case IntegrationMethod::Trap:
            return "Trap";
        case IntegrationMethod::ModTrap:
            return "ModTrap";
        case IntegrationMethod::Gear:
            return "Gear";
    }
    // Reached when m holds a value outside the named enumerators.
    return "Trap";
}

std::string_view debug_string(ElementKind k) {
    // Indexed by the numeric value of the kind, so the names must stand in the order of the
    // enumerators, and a kind added to the enum needs its name at the same place here.
    static constexpr std::string_view NAMES[] = {
        "Resistor",      "Capacitor",     "Inductor",   "MutualInductance",
        "VoltageSource", "CurrentSource", "Vcvs",       "Cccs",
        "Vccs",          "Ccvs",          "Behavioral", "Diode",
        "Bjt",           "Jfet",          "Mosfet",     "Mesfet",
        "VSwitch",       "ISwitch",       "TLine",      "Ltra",
        "Urc",           "Special",       "Fra",        "FraProbe",
        "Txl",           "Cpl",           "Machine"};
    return NAMES[static_cast<std::size_t>(k)];
}

std::string debug_string(const Model& m) {
    std::string s = "Model { name: " + quoted(m.name) + ", kind: " + quoted(m.kind) + ", params: {";
    bool first = true;
    for (const auto& [k, v] : m.params) {
        s += (first ? "" : ", ") + quoted(k) + ": " + num_text(v);
        first = false;
    }
    s += "}, text: {";
    first = true;
    for (const auto& [k, v] : m.text) {
        s += (first ? "" : ", ") + quoted(k) + ": " + quoted(v);
        first = false;
    }
    return s + "} }";
}

std::string debug_string(const Sweep& s) {
    if (auto* l = std::get_if<Sweep::Lin>(&s.v))
        return "Lin { start: " + num_text(l->start) + ", stop: " + num_text(l->stop) +
               ", step: " + num_text(l->step) + " }";
    if (auto* d = std::get_if<Sweep::Dec>(&s.v))
        return "Dec { start: " + num_text(d->start) + ", stop: " + num_text(d->stop) +
               ", points: " + num_text(d->points) + " }";
    if (auto* o = std::get_if<Sweep::Oct>(&s.v))
        return "Oct { start: " + num_text(o->start) + ", stop: " + num_text(o->stop) +
               ", points: " + num_text(o->points) + " }";
    // The three other forms have returned by now, so the variant must hold a List; std::get would
    // throw on anything else.
    const auto& list = std::get<Sweep::List>(s.v).values;
    std::string out = "List([";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + num_text(list[i]);
    return out + "])";
}

std::string debug_string(const DcSweep& s) {
    return "DcSweep { source: " + quoted(s.source) + ", sweep: " + debug_string(s.sweep) + " }";
}

std::string debug_string(const OutputVar& o) {
    if (auto* v = std::get_if<OutputVar::Voltage>(&o.v))
        return "Voltage(" + std::to_string(v->node) + ", " + std::to_string(v->reference) + ")";
    return "Current(" + quoted(std::get<OutputVar::Current>(o.v).device) + ")";
}

std::string debug_string(const Analysis& a) {
    // The type of the held alternative picks the branch at compile time. The last branch takes
    // whatever is not named above it, so a new kind of analysis needs its own branch before that
    // one.
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Analysis::Op>) {
                return "Op";
            } else if constexpr (std::is_same_v<T, Analysis::Dc>) {
                std::string s = "Dc { sweeps: [";
                for (std::size_t i = 0; i < x.sweeps.size(); ++i)
                    s += (i ? ", " : "") + debug_string(x.sweeps[i]);
                return s + "] }";
            } else if constexpr (std::is_same_v<T, Analysis::Tran>) {
                return "Tran { tstep: " + num_text(x.tstep) + ", tstop: " + num_text(x.tstop) +
                       ", tstart: " + num_text(x.tstart) + ", tmaxstep: " + opt_num(x.tmaxstep) +
                       ", uic: " + bool_text(x.uic) + ", startup: " + bool_text(x.startup) +
                       ", steady: " + bool_text(x.steady) + " }";
            } else if constexpr (std::is_same_v<T, Analysis::Ac>) {
                return "Ac { sweep: " + debug_string(x.sweep) + " }";
            } else if constexpr (std::is_same_v<T, Analysis::Noise>) {
                return "Noise { output: (" + std::to_string(x.output.first) + ", " +
                       std::to_string(x.output.second) +
                       "), input_source: " + quoted(x.input_source) +
                       ", sweep: " + debug_string(x.sweep) + " }";
            } else if constexpr (std::is_same_v<T, Analysis::Tf>) {
                return "Tf { output: " + debug_string(x.output) +
                       ", input_source: " + quoted(x.input_source) + " }";
            } else {
                return "Fra { tstep: " + num_text(x.tstep) + ", tstop: " + opt_num(x.tstop) +
                       ", tstart: " + num_text(x.tstart) + ", tmaxstep: " + opt_num(x.tmaxstep) +
                       ", uic: " + bool_text(x.uic) + ", startup: " + bool_text(x.startup) + " }";
            }
        },
        a.v);
}

// Hands every value of the sweep to emit, in order; the one walk behind
// points() and count().
template <class Emit>
void walk_points(const Sweep& sweep, Emit emit) {
    // A list is passed on as written, without the cap on values; an empty list emits nothing.
    if (auto* list = std::get_if<Sweep::List>(&sweep.v)) {
        for (double x : list->values) emit(x);
        return;
    }
    if (auto* l = std::get_if<Sweep::Lin>(&sweep.v)) {
        // Positive when step leads from start towards stop. From 0 to 5 with step -1 it is -5, and
        // the sweep is then just its start value. The negated comparison also catches NaN.
        double span = (l->stop - l->start) * l->step;
        if (!std::isfinite(l->step) || l->step == 0.0 || !(span >= 0.0)) {
            emit(l->start);
            return;
        }
        // A value within a billionth of a step of stop counts as stop, so rounding cannot produce
        // two nearly equal points at the end. From 0 to 1 with step 0.3 the loop emits 0, 0.3, 0.6
        // and 0.9, and stop follows as 1.
        double tol = std::fabs(l->step) * 1e-9;
        for (std::size_t h = 0; h < MAX_SWEEP_VALUES; ++h) {
            // Computed from the index instead of by repeated addition, so rounding errors do not
            // pile up over a long sweep.
            double x = l->start + static_cast<double>(h) * l->step;
            if (l->step > 0 ? !(x < l->stop - tol) : !(x > l->stop + tol)) break;
            emit(x);
        }
        emit(l->stop);
        return;
    }
    double start, stop, points, base;
    if (auto* d = std::get_if<Sweep::Dec>(&sweep.v)) {
        start = d->start, stop = d->stop, points = d->points, base = 10.0;
    } else {
        const auto& o = std::get<Sweep::Oct>(sweep.v);
        start = o.start, stop = o.stop, points = o.points, base = 2.0;
    }
    // A geometric sweep needs start and stop to be nonzero and of the same sign, since multiplying
    // by a positive ratio cannot cross zero. NaN fails these tests too, and then start is the one
    // value.
    if (start == 0.0 || !(stop / start > 0.0) || !(points > 0.0)) {
        emit(start);
        return;
    }
    // The factor between neighbours: one point per decade gives 10, so 1 to 100 yields 1, 10 and
    // 100. A falling sweep uses the inverse.
    double ratio = std::pow(base, 1.0 / points);
    // Judged on magnitudes so that negative ranges move toward stop too.
    bool rising = std::fabs(stop) >= std::fabs(start);
    if (!rising) ratio = 1.0 / ratio;
    double x = start;
    // The factors close to 1 absorb the drift of repeated multiplication, so an x that lands next
    // to stop is not emitted as well as stop. The cap on n also ends sweeps whose ratio is so
    // close to 1 that x hardly moves.
    for (std::size_t n = 0;
         n < MAX_SWEEP_VALUES && (rising ? std::fabs(stop) * 0.999999999 > std::fabs(x)
                                         : std::fabs(stop) * 1.000000001 < std::fabs(x));
         ++n) {
        emit(x);
        x *= ratio;
    }
    emit(stop);
}

std::vector<double> Sweep::points() const {
    std::vector<double> out;
    walk_points(*this, [&out](double x) { out.push_back(x); });
    return out;
}

// Walks the sweep without storing it, so the result equals points().size(), including the cap.
std::size_t Sweep::count() const {
    std::size_t n = 0;
    walk_points(*this, [&n](double) { ++n; });
    return n;
}

// Computes the number of values by formula, without the cap, so a huge sweep can be measured
// without walking it. The result may be fractional: 0 to 1 with step 0.3 gives 4.33 where count()
// gives 5. The tests for degenerate sweeps must match those in walk_points.
double Sweep::described_count() const {
    if (auto* list = std::get_if<List>(&v)) return static_cast<double>(list->values.size());
    if (auto* l = std::get_if<Lin>(&v)) {
        double span = (l->stop - l->start) * l->step;
        if (!std::isfinite(l->step) || l->step == 0.0 || !(span >= 0.0)) return 1.0;
        return (l->stop - l->start) / l->step + 1.0;
    }
    double start, stop, points, base;
    if (auto* d = std::get_if<Dec>(&v)) {
        start = d->start, stop = d->stop, points = d->points, base = 10.0;
    } else {
        const auto& o = std::get<Oct>(v);
        start = o.start, stop = o.stop, points = o.points, base = 2.0;
    }
    if (start == 0.0 || !(stop / start > 0.0) || !(points > 0.0)) return 1.0;
    // The logarithm counts the decades or octaves between the ends: 1 to 100 with 10 points per
    // decade gives 10 * 2 + 1 = 21.
    return points * std::fabs(std::log(stop / start) / std::log(base)) + 1.0;
}

// Drops a leading ASCII letter and section sign, so "x§r1" becomes "r1", but leaves a name alone
// when nothing would remain. The result points into the caller's text and lives no longer than it.
std::string_view strip_section_sign(std::string_view name) {
    // "§" is C2 A7 in UTF-8.
    if (name.size() > 3) {
        char c = name[0];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter && name[1] == '\xC2' && name[2] == '\xA7') return name.substr(3);
    }
    return name;
}


std::optional<OptKind> option_kind(std::string_view name) {
    if (const OptionRow* r = option_row(name)) return r->kind;
    return std::nullopt;
}

// Gives the option's number, or its default when the option is not set or its text is not entirely
// a number.
double option_number(const FlatCircuit& c, std::string_view name) {
    const auto& text = c.options->text;
    const auto it = text.find(std::string(name));
    if (it == text.end()) return option_default(name);
    // Plain decimal syntax, as `.options` writes its numbers ("nan" too); no
    // engineering suffix, and none of the hexadecimal forms strtod reads.
    const std::string t(ostrel_units::unicode::trim(it->second));
    // Empty text needs its own test: strtod would stop at the start, which is also the end, and
    // the check below would accept it as 0.
    if (t.empty() || t.find_first_of("xX") != std::string::npos) return option_default(name);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The whole text must have been read; "1k" stops at the k and yields the default.
    return end == t.c_str() + t.size() ? v : option_default(name);
}

// Counts the elements that differ, not the single values. Values of one element must stand next to
// each other, as share_with_first writes them: values for elements 4, 4 and 7 plus one whole
// element make 3.
std::size_t ElementChanges::size() const {
    std::size_t n = elements.size();
    for (std::size_t v = 0; v < values.size(); ++v)
        if (v == 0 || values[v].element != values[v - 1].element) ++n;
    return n;
}

namespace {

// Calls f on each setting a shared point may take from the first: the field
// of `a` and the same field of `b`.
template <class F>
void settings(FlatCircuit& a, const FlatCircuit& b, F&& f) {
    // The same list serves to compare, to empty and to copy back, so a field added here is handled
    // in all three steps, and one left out is not shared.
    f(a.title, b.title);
    f(a.analyses, b.analyses);
    f(a.saves, b.saves);
    f(a.measures, b.measures);
    f(a.fouriers, b.fouriers);
    f(a.stepped_sources, b.stepped_sources);
    f(a.net, b.net);
    f(a.nets, b.nets);
    f(a.waves, b.waves);
    f(a.state_saves, b.state_saves);
    f(a.state_load, b.state_load);
    f(a.options.make().text, b.options->text);
}

// The same for the netlist a shared step takes from the first, but for its
// elements (compared one by one) and the record of those that differ.
template <class F>
void netlist(FlatCircuit& a, const FlatCircuit& b, F&& f) {
    f(a.node_names, b.node_names);
    f(a.models, b.models);
    f(a.ics, b.ics);
    f(a.nodesets, b.nodesets);
    f(a.display_names, b.display_names);
    f(a.pins, b.pins);
    f(a.model_origins, b.model_origins);
    f(a.digital, b.digital);
}

// Moving an empty one in frees, where clear() would keep the room.
constexpr auto emptied = [](auto& mine, const auto&) { mine = std::decay_t<decltype(mine)>{}; };

// Frees the netlist of `c` (the parts a shared point takes from the
// first), leaving its values and settings: no node names, not even ground's.
void drop_netlist(FlatCircuit& c) {
    // The circuit is passed as both sides because emptied ignores its second argument.
    netlist(c, c, emptied);
    emptied(c.elements, c.elements);
}

}  // namespace

std::variant<FlatCircuit, SharedPoint> share_with_first(FlatCircuit step,
                                                        const FlatCircuit& first) {
    // Elements are matched by index, so a differing count or any other netlist difference makes
    // the step come back as a full circuit.
    if (step.elements.size() != first.elements.size()) return step;
    bool same_netlist = true;
    netlist(step, first, [&same_netlist](const auto& mine, const auto& firsts) {
        same_netlist = same_netlist && mine == firsts;
    });
    if (!same_netlist) return step;
    SharedPoint point;
    ElementChanges& changed = point.changes_;
    for (std::size_t i = 0; i < step.elements.size(); ++i) {
        Element& mine = step.elements[i];
        const Element& firsts = first.elements[i];
        if (mine == firsts) continue;
        const auto index = static_cast<std::uint32_t>(i);
        const std::size_t kept = changed.values.size();
        // With the first's parameter values put in, is it the first's?
        if (mine.params.size() == firsts.params.size()) {
            // param is a position within params, not a name; it holds for the first circuit too
            // because the keys are compared along the way.
            std::uint32_t param = 0;
            auto f = firsts.params.begin();
            for (auto m = mine.params.begin(); m != mine.params.end(); ++m, ++f, ++param) {
                if (m->first != f->first) break;
                if (m->second == f->second) continue;
                // Records the step's value before overwriting it with the first's, so that the
                // comparison after the loop sees what else differs.
                changed.values.push_back({index, param, m->second});
                m->second = f->second;
            }
            if (mine == firsts) continue;
            // More than parameter values differs, so the step's values are put back, their records
            // dropped, and the element is stored whole.
            for (std::size_t v = kept; v < changed.values.size(); ++v)
                std::next(mine.params.begin(), changed.values[v].param)->second = changed.values[v].value;
            changed.values.resize(kept);
        }
        changed.elements.emplace_back(index, std::move(mine));
    }
    drop_netlist(step);
    changed.values.shrink_to_fit();
    changed.elements.shrink_to_fit();
    // Options the same as the first's go too; `whole` gives them back.
    const bool same_options = std::as_const(step).options == std::as_const(first).options;
    bool same = true;
    // Settings are shared all or none: a single differing field makes the step keep its full set.
    settings(step, first, [&same](const auto& mine, const auto& firsts) { same = same && mine == firsts; });
    if (same) {
        settings(step, first, emptied);
        point.settings_shared_ = true;
    }
    if (same_options) step.options.clear();
    point.own_ = std::move(step);
    return point;
}

// Reverses share_with_first and needs the same first circuit, since changes are stored as element
// and parameter positions in it. The first's elements go in before the differences are laid over
// them.
FlatCircuit whole(const SharedPoint& step, const FlatCircuit& first) {
    FlatCircuit c = step.own_;
    if (!c.options.held()) c.options = first.options;
    c.elements = first.elements;
    netlist(c, first, [](auto& mine, const auto& firsts) { mine = firsts; });
    for (const auto& [i, e] : step.changes_.elements) c.elements[i] = e;
    for (const ElementChanges::Value& v : step.changes_.values)
        std::next(c.elements[v.element].params.begin(), v.param)->second = v.value;
    if (step.settings_shared_)
        settings(c, first, [](auto& mine, const auto& firsts) { mine = firsts; });
    return c;
}

StepPlan::StepPlan(std::vector<FlatCircuit> whole_points) {
    points_.reserve(whole_points.size());
    for (FlatCircuit& c : whole_points) points_.emplace_back(std::move(c));
}

StepPlan::StepPlan(std::vector<Point> points) : points_(std::move(points)) {}

// For a shared point this is the remainder with its netlist emptied; netlist_of gives the circuit
// that has the node names.
const FlatCircuit& StepPlan::kept(std::size_t i) const {
    const auto& p = points_[i];
    if (const auto* c = std::get_if<FlatCircuit>(&p)) return *c;
    return std::get<SharedPoint>(p).own_;
}

bool StepPlan::settings_first(std::size_t i) const {
    const auto* s = std::get_if<SharedPoint>(&points_[i]);
    return s && s->settings_shared_;
}

const std::vector<Analysis>& StepPlan::analyses(std::size_t i) const {
    return settings_first(i) ? front().analyses.get() : kept(i).analyses.get();
}

// Null tells the caller that the saves belong to the front point, where a change would reach other
// points as well.
ostrel::Rare<std::vector<std::string>>* StepPlan::own_saves(std::size_t i) {
    return settings_first(i) ? nullptr : &kept(i).saves;
}

// A point whose netlist was let go no longer counts as shared, so it gets its own emptied circuit
// rather than the front one.
const FlatCircuit& StepPlan::netlist_of(std::size_t i) const {
    return shared(i) ? front() : kept(i);
}

const FlatCircuit* StepPlan::circuit(std::size_t i) const {
    return std::get_if<FlatCircuit>(&points_[i]);
}
FlatCircuit* StepPlan::circuit(std::size_t i) {
    return std::get_if<FlatCircuit>(&points_[i]);
}
const SharedPoint* StepPlan::shared(std::size_t i) const {
    const auto* s = std::get_if<SharedPoint>(&points_[i]);
    return s && !s->gone_ ? s : nullptr;
}

// Frees a point's netlist for good but keeps the point. The front point is refused because shared
// points read from it.
void StepPlan::let_netlist_go(std::size_t i) {
    if (i == 0 || i >= points_.size()) return;
    if (auto* c = std::get_if<FlatCircuit>(&points_[i])) {
        // A full circuit is first turned into a shared point with its settings kept, so that both
        // cases end in the same state below.
        SharedPoint gone;
        gone.own_ = std::move(*c);
        drop_netlist(gone.own_);
        points_[i] = std::move(gone);
    }
    auto& s = std::get<SharedPoint>(points_[i]);
    s.changes_ = {};
    s.gone_ = true;
}

// Can shorten the plan but not extend it. References and pointers to points taken earlier must not
// be used afterwards, as shrinking may move the storage.
void StepPlan::truncate(std::size_t n) {
    if (n >= points_.size()) return;
    points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(n), points_.end());
    points_.shrink_to_fit();
}

}  // namespace ostrel_netlist::circuit
