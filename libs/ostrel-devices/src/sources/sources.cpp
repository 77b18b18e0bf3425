/*
 * Turns element lines into voltage and current sources and stamps them for operating point,
 * transient and AC analysis. add reads a line into a waveform, an AC phasor and parameters; the
 * alloc methods then fix the indices that load and load_ac write through. In a transient, load
 * evaluates waveforms at the trial time, while accept moves the triggers on at accepted points.
 * That trigger state is shared: the source value, breakpoints, step hints and trip checks all
 * depend on it. Breakpoint and hint queries fold the sources' answers into one minimum, with
 * infinity meaning no limit.
 */
#include "sources/sources.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "ostrel_device_api/wav.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::sources {

namespace {

namespace circuit = ostrel_netlist::circuit;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double DEG = 0.017453292519943295;

using ostrel::ascii::ieq;

// Running minimum that ignores NaN.
void fold_min(double& acc, double v) {
    if (!std::isnan(v) && v < acc) acc = v;
}

// Gives nullopt when the file cannot be opened or the stream fails while reading; an empty file
// gives an empty vector.
std::optional<std::vector<std::uint8_t>> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

ostrel::Expected<Waveform, SimError> from_wave_file(const Element& el, const std::string& path) {
    const auto bytes = read_whole(path);
    if (!bytes) return ostrel::unexpected(SimError::setup(el.name + ": Could not open wavefile."));
    double chan = bound(SOURCE_LINE, el).chan;
    if (!(chan > 0)) chan = 0;  // negative and NaN read channel 0
    // Clamped before the cast because converting an out-of-range double to an integer is
    // undefined. A chan of 1.9 reads channel 1, and infinity becomes the largest 32-bit index.
    chan = std::min(std::trunc(chan), static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    auto ch = wav::read_channel(*bytes, static_cast<std::uint32_t>(chan));
    if (!ch) return ostrel::unexpected(SimError::setup(el.name + ": " + path + ": " + ch.error().message()));
    Waveform::WaveFile w;
    w.samples = std::make_shared<const std::vector<double>>(std::move(ch->samples));
    w.dt = 1.0 / ch->sample_rate;
    return Waveform{std::move(w)};
}

// Case-insensitive, first match wins. The pointer refers into the vector, so a later add may
// invalidate it.
template <class Items>
auto* find_named(Items& items, std::string_view name) {
    for (auto& s : items)
        if (ieq(s.name, name)) return &s;
    // The cast makes both returns deduce the same type, const or not. decltype does not evaluate
    // items[0], so an empty list is fine.
    return static_cast<decltype(&items[0])>(nullptr);
}

template <class Src>
double dc_of(const Src& s) {
    return s.dc_override ? *s.dc_override : s.wave.dc_value();
}

// Waveform services the voltage and current source groups share.
template <class Items>
std::pair<double, double> feature_hints(const Items& items) {
    double m = INF;
    for (const auto& s : items) fold_min(m, s.wave.min_feature());
    return {m, INF};
}

template <class Items>
void resolve_waves(Items& items, double hmax) {
    // The finest waveform detail scales with the largest step: an hmax of 1e-6 passes 1e-9.
    for (auto& s : items) s.wave.resolve_tran(hmax / 1000.0);
}

// Adds one name per source in list order. eval_outputs and eval_outputs_ac push their values in
// that same order, and the two must stay in step.
template <class Items>
void current_outputs(const Items& items, std::vector<ctx::OutVar>& out) {
    for (const auto& s : items)
        out.push_back({"I(" + ctx::dev_display(s.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
}

}  // namespace

ostrel::Expected<Waveform, SimError> waveform_of(const Element& el) {
    constexpr std::string_view WAVEFILE = "wavefile=";
    // The first wave file text wins, even if the element also carries a source specification.
    for (const auto& t : el.texts)
        if (t.starts_with(WAVEFILE)) return from_wave_file(el, t.substr(WAVEFILE.size()));

    circuit::SourceSpec spec;
    if (el.source) {
        spec = *el.source;
    } else {
        double v = 0;
        // element_given tells an absent value from a given one; with neither a specification nor a
        // value the source is a constant 0.
        if (auto p = element_given(el, SOURCE_LINE, &SourceLine::dc)) v = *p;
        spec.v = circuit::SourceSpec::Dc{v};
    }
    auto w = Waveform::from_spec(spec);
    if (!w) return ostrel::unexpected(SimError::setup(el.name + ": " + w.error().message()));
    // The flag has an effect on pulses alone; other waveforms ignore it.
    if (auto* p = std::get_if<Waveform::Pulse>(&w->v))
        p->halfsine = std::find(el.flags.begin(), el.flags.end(), "halfsine") != el.flags.end();
    return std::move(*w);
}

// An explicit AC specification takes precedence over the acmag parameter. A phase without a
// magnitude gives no drive. Magnitude 2 at 90 degrees gives about 0 + 2i.
std::complex<double> ac_phasor(const Element& el) {
    auto phasor = [](double mag, double phase_deg) {
        return mag * std::complex<double>(std::cos(phase_deg * DEG), std::sin(phase_deg * DEG));
    };
    if (el.ac) return phasor(el.ac->mag, el.ac->phase);
    const auto mag = element_given(el, SOURCE_LINE, &SourceLine::acmag);
    if (!mag) return {};
    return phasor(*mag, bound(SOURCE_LINE, el).acphase);
}

// Copies the unknowns the expression reads into scratch, in slot order, and evaluates. An index
// beyond x reads as 0. scratch is written although the method is const, so one trigger must not be
// evaluated from two threads at once.
double Trigger::raw(std::span<const double> x, double t) const {
    if (!compiled) return 0.0;
    const std::size_t n = std::min(deps.size(), scratch.size());
    for (std::size_t k = 0; k < n; ++k) scratch[k] = deps[k] < x.size() ? x[deps[k]] : 0.0;
    return compiled->eval_value(scratch, t);
}

// The waveform's own clock: it stands at 0 while the trigger is off and counts from t_on once it
// is on. With t_on at 2 us, t = 5 us gives 3 us.
double VSource::local(double t) const {
    if (trigger.kind == TriggerKind::Absent) return t;
    return trigger.on ? t - trigger.t_on : 0.0;
}

// A triggered waveform reports breakpoints on its own clock, so t_on is added to get back to
// simulation time. While off, the one breakpoint left is pending_end, and that only while it is
// still ahead of t.
double VSource::next_bp(double t) const {
    if (trigger.kind == TriggerKind::Absent) return wave.next_breakpoint(t);
    if (trigger.on) return trigger.t_on + wave.next_breakpoint_triggered(t - trigger.t_on);
    return t < trigger.pending_end ? trigger.pending_end : INF;
}

Status VSourceGroup::add(const Element& el) {
    VSource s;
    s.name = el.name;
    // A missing node falls back to unknown 0, ground.
    s.pos = el.nodes.size() > 0 ? el.nodes[0] : 0;
    s.neg = el.nodes.size() > 1 ? el.nodes[1] : 0;
    auto w = waveform_of(el);
    if (!w) return ostrel::unexpected(std::move(w.error()));
    s.wave = std::move(*w);
    s.ac = ac_phasor(el);
    const SourceLine line = bound(SOURCE_LINE, el);
    s.rser = line.rser;
    s.cpar = line.cpar;
    if (const auto it = el.exprs.find("trigger"); it != el.exprs.end()) {
        s.trigger.expr = it->second;
        const auto dv = element_given(el, SOURCE_LINE, &SourceLine::tripdv);
        const auto dt = element_given(el, SOURCE_LINE, &SourceLine::tripdt);
        // Either parameter turns trip checking on; the other, if missing or not positive, takes
        // its default. Giving just tripdt = 1e-9 leaves tripdv at 1.0.
        if (dv || dt) {
            s.trigger.kind = TriggerKind::TripCheck;
            s.trigger.tripdv = dv && *dv > 0 ? *dv : 1.0;
            s.trigger.tripdt = dt && *dt > 0 ? *dt : 1e-6;
        } else {
            s.trigger.kind = TriggerKind::Plain;
        }
    }
    s.trigger.pending_end = INF;
    items_.push_back(std::move(s));
    return {};
}

Status VSourceGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    for (auto& s : items_) {
        s.branch = u.branch("I(" + s.name + ")", s.name);
        // The two entries hold the capacitor's charge and then its current. Without cpar,
        // cpar_state stays 0 and belongs to something else, hence the cpar test wherever it is
        // used.
        if (s.cpar != 0) s.cpar_state = u.states(2);
    }
    return {};
}

Status VSourceGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& s : items_) {
        s.slots = {m.entry(s.pos, s.branch), m.entry(s.neg, s.branch), m.entry(s.branch, s.pos),
                   m.entry(s.branch, s.neg), m.entry(s.branch, s.branch)};
        if (s.cpar != 0) s.cpar_slots = m.conductance(s.pos, s.neg);
        auto& tr = s.trigger;
        if (tr.kind == TriggerKind::Absent || !tr.expr) continue;
        // Maps a name in the expression to an input slot, its position in deps. A repeated unknown
        // shares a slot: asking for V(a), V(a), then I(V1) yields 0, 0, 1. An unknown name, or a
        // current function other than i, gives nullopt.
        auto resolve = [&](const DepRef& d) -> std::optional<std::uint32_t> {
            std::optional<std::size_t> idx;
            if (const auto* n = std::get_if<DepRef::Node>(&d.v)) {
                idx = m.node_of(n->name);
            } else if (const auto* c = std::get_if<DepRef::Current>(&d.v); c && ieq(c->func, "i")) {
                idx = m.branch_of(c->device);
            }
            if (!idx) return std::nullopt;
            const auto it = std::find(tr.deps.begin(), tr.deps.end(), *idx);
            if (it != tr.deps.end()) return static_cast<std::uint32_t>(it - tr.deps.begin());
            tr.deps.push_back(*idx);
            return static_cast<std::uint32_t>(tr.deps.size() - 1);
        };
        auto c = CompiledExpr::compile(*tr.expr, resolve);
        if (!c) return ostrel::unexpected(SimError::setup(s.name + ": trigger: " + c.error().message()));
        tr.compiled = std::move(*c);
        // Sized after compiling, since the resolver fills deps during compilation.
        tr.scratch.assign(tr.deps.size(), 0.0);
    }
    return {};
}

double VSourceGroup::value(const VSource& s, const ctx::LoadCtx& c) const {
    if (c.is_tran()) return s.wave.value(s.local(c.time));
    return dc_of(s);
}

void VSourceGroup::load(ctx::LoadCtx& c) {
    for (auto& s : items_) {
        auto& tr = s.trigger;
        if (tr.kind != TriggerKind::Absent) {
            // trip_trial is given no time of its own, so the time of the latest load is kept for
            // it.
            tr.t_load = c.time;
            if (!c.is_tran()) {
                // A gate that is open at the operating point starts the
                // waveform at t = 0.
                tr.on = tr.eval(c.x, 0.0);
                tr.t_on = 0;
                tr.pending_end = INF;
            }
        }
        // The first two entries put the branch current into the node equations, leaving pos and
        // entering neg; the next two and the rser term form the branch equation.
        c.add(s.slots[0], 1.0);
        c.add(s.slots[1], -1.0);
        c.add(s.slots[2], 1.0);
        c.add(s.slots[3], -1.0);
        if (s.rser != 0) c.add(s.slots[4], -s.rser);
        c.rhs[s.branch] += value(s, c) * c.src_factor;
        if (s.cpar != 0) {
            const double v = c.x[s.pos] - c.x[s.neg];
            // The charge is stored before integrate is called for it, and the current is read back
            // from the entry after it.
            c.states[0][s.cpar_state] = s.cpar * v;
            if (c.is_tran()) {
                const double ag0 = c.integrate(s.cpar_state);
                if (ag0 != 0) {
                    const double i = c.states[0][s.cpar_state + 1];
                    const double g = s.cpar * ag0;
                    c.stamp_g(s.cpar_slots, g);
                    // Newton companion form: stamp_g carries g * v, so just the remainder goes in
                    // as a current. A cpar of 1e-12 with ag0 = 1e9 gives g = 1e-3.
                    c.stamp_i(s.pos, s.neg, i - g * v);
                }
            } else {
                // eval_outputs adds this entry to the branch current, so it must be zero where no
                // capacitor current flows.
                c.states[0][s.cpar_state + 1] = 0.0;
            }
        }
    }
}

void VSourceGroup::load_ac(ctx::AcCtx& c) {
    for (const auto& s : items_) {
        c.add_re(s.slots[0], 1.0);
        c.add_re(s.slots[1], -1.0);
        c.add_re(s.slots[2], 1.0);
        c.add_re(s.slots[3], -1.0);
        if (s.rser != 0) c.add_re(s.slots[4], -s.rser);
        if (s.cpar != 0) c.stamp_c(s.cpar_slots, s.cpar);
        c.rhs[s.branch] += s.ac;
    }
}

// Thermal noise of the series resistance, 4kTR, entered as a voltage in the branch equation. A
// zero or negative rser adds no noise source.
void VSourceGroup::noise(const ctx::NoiseCtx& c, std::vector<ctx::NoiseSrc>& out) {
    for (const auto& s : items_)
        if (s.rser > 0) out.push_back(ctx::NoiseSrc::single(s.branch, s.name, s.name, 4.0 * c.kt() * s.rser));
}

// Runs on accepted solutions, so rejected trial steps never move the trigger or its history.
void VSourceGroup::accept(std::span<const double> x, ctx::States&, double t) {
    for (auto& s : items_) {
        auto& tr = s.trigger;
        if (tr.kind == TriggerKind::TripCheck) {
            const double r = tr.raw(x, t);
            if (tr.has_history) {
                tr.prev_value = tr.value;
                tr.prev_time = tr.value_time;
            } else {
                // The first accepted point has no predecessor. Using it as its own makes the
                // difference zero, so trip_plan sees no trend yet.
                tr.prev_value = r;
                tr.prev_time = t;
            }
            tr.value = r;
            tr.value_time = t;
            tr.has_history = true;
        }
        if (tr.kind == TriggerKind::Absent) continue;
        const bool e = tr.eval(x, t);
        if (e) {
            tr.pending_end = INF;
            // t_on changes just on the off-to-on edge; a trigger that stays on keeps its waveform
            // running.
            if (!tr.on) tr.t_on = t;
        } else if (tr.on) {
            // The interrupted waveform still owes the breakpoint it was
            // heading for.
            const double d = t - tr.t_on;
            tr.pending_end = tr.t_on + s.wave.next_breakpoint_triggered(d);
        } else {
            // Still off at a further accepted point, so the owed breakpoint lapses.
            tr.pending_end = INF;
        }
        tr.on = e;
    }
}

// True when a step longer than tripdt moved some trigger expression by more than tripdv since the
// last accepted point. With the defaults, a change from 0 to 3 over 5e-6 s is reported, but over
// 1e-6 s it is not. The small tolerance keeps rounding from failing a step of exactly tripdt.
bool VSourceGroup::trip_trial(std::span<const double> x, double h) {
    for (const auto& s : items_) {
        const auto& tr = s.trigger;
        if (tr.kind != TriggerKind::TripCheck || !tr.has_history) continue;
        if (h > tr.tripdt * 1.000000001 && std::fabs(tr.raw(x, tr.t_load) - tr.value) > tr.tripdv) return true;
    }
    return false;
}

// Looks ahead for a crossing of the 0.5 threshold by scaling the last change to the candidate
// step. If the expression heads towards 0.5 and would cover at least half the remaining distance,
// tripdt is returned. From 0.1 to 0.3 with equal steps, the predicted change 0.2 exceeds 0.1, half
// of what remains, so the step is cut.
double VSourceGroup::trip_plan(double h_cand, double h_prev) {
    for (const auto& s : items_) {
        const auto& tr = s.trigger;
        if (tr.kind != TriggerKind::TripCheck || !tr.has_history) continue;
        const double v = tr.value;
        const double delta = v - tr.prev_value;
        if ((0.5 - v) * delta > 0 &&
            std::fabs(delta) * h_cand / h_prev >= std::fabs(0.5 - v) * 0.5 * 0.999999999)
            return tr.tripdt;
    }
    return INF;
}

double VSourceGroup::trunc(ctx::TruncCtx& c, std::span<const double>, std::span<const double>) {
    double m = INF;
    for (const auto& s : items_)
        if (s.cpar != 0) fold_min(m, c.charge_step(s.cpar_state));
    return m;
}

// Sources with soft corners are left to next_corner, so a source reports through exactly one of
// the two.
double VSourceGroup::next_breakpoint(double t) {
    double m = INF;
    for (const auto& s : items_)
        if (!s.wave.soft_corners()) fold_min(m, s.next_bp(t));
    return m;
}

double VSourceGroup::next_corner(double t) {
    double m = INF;
    for (const auto& s : items_)
        if (s.wave.soft_corners()) fold_min(m, s.next_bp(t));
    return m;
}

double VSourceGroup::step_hint(double t) {
    double m = INF;
    for (const auto& s : items_) {
        // An untriggered waveform is held at its start and needs no step limit.
        if (s.trigger.kind != TriggerKind::Absent && !s.trigger.on) continue;
        fold_min(m, s.wave.step_hint(s.local(t)));
    }
    return m;
}

std::pair<double, double> VSourceGroup::time_hints() { return feature_hints(items_); }

void VSourceGroup::resolve_tran(double hmax, double) { resolve_waves(items_, hmax); }

void VSourceGroup::outputs(std::vector<ctx::OutVar>& out) const { current_outputs(items_, out); }

void VSourceGroup::eval_outputs(std::span<const double> x, const ctx::States& states,
                                std::vector<double>& out) {
    for (const auto& s : items_) {
        double i = x[s.branch];
        // The reported current is the branch current plus that of the parallel capacitor. The
        // length test skips the capacitor when the state vector does not reach its current entry.
        if (s.cpar != 0 && s.cpar_state + 1 < states.len()) i += states[0][s.cpar_state + 1];
        out.push_back(i);
    }
}

void VSourceGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                   std::vector<std::complex<double>>& out) {
    // The AC counterpart: the capacitor adds j * omega * cpar times the voltage across it, which
    // vanishes when cpar is 0.
    for (const auto& s : items_)
        out.push_back(x[s.branch] + std::complex<double>(0.0, omega * s.cpar) * (x[s.pos] - x[s.neg]));
}

// A nullopt value removes the override, bringing back the waveform's DC value. False means the
// group has no source of that name.
bool VSourceGroup::set_dc_override(std::string_view name, std::optional<double> value) {
    auto* s = find_named(items_, name);
    if (!s) return false;
    s->dc_override = value;
    return true;
}

std::optional<double> VSourceGroup::dc_value_of(std::string_view name) const {
    const auto* s = find_named(items_, name);
    if (!s) return std::nullopt;
    return dc_of(*s);
}

Status ISourceGroup::add(const Element& el) {
    ISource s;
    s.name = el.name;
    s.pos = el.nodes.size() > 0 ? el.nodes[0] : 0;
    s.neg = el.nodes.size() > 1 ? el.nodes[1] : 0;
    auto w = waveform_of(el);
    if (!w) return ostrel::unexpected(std::move(w.error()));
    s.wave = std::move(*w);
    s.ac = ac_phasor(el);
    s.is_load = has_flag(el, "load");
    items_.push_back(std::move(s));
    return {};
}

Status ISourceGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    // A plain current source touches no matrix entry, so just the load sources get slots.
    for (auto& s : items_)
        if (s.is_load) s.slots = m.conductance(s.pos, s.neg);
    return {};
}

void ISourceGroup::load(ctx::LoadCtx& c) {
    for (auto& s : items_) {
        const double g = c.is_tran() ? s.wave.value(c.time) : dc_of(s);
        const double drive = g * c.src_factor;
        double stamped = drive;
        if (!s.is_load) {
            // Outside a transient the reported current leaves out the source factor, while the
            // stamped one includes it.
            s.present = c.is_tran() ? drive : g;
        } else {
            const double v = c.x[s.pos] - c.x[s.neg];
            double m, slope;
            // The fraction of full current drawn at voltage v, with its slope. The pieces meet in
            // value and slope: 0 and 4 at v = 0, 1 and 0 at v = 0.5. At v = 0.25, u is 0.5, so m =
            // 0.75 and slope = 2. Keep both joins smooth when changing the curve, or Newton may
            // struggle there.
            if (v >= 0.5) {
                m = 1;
                slope = 0;
            } else if (v >= 0) {
                const double u = 1 - 2 * v;
                m = 1 - u * u;
                slope = 4 * u;
            } else {
                m = 4 * v;
                slope = 4;
            }
            // A negative drive counts as zero, so the load then draws nothing.
            const double o = std::max(drive, 0.0);
            s.present = m * o;
            const double gg = o * slope;
            c.stamp_g(s.slots, gg);
            // The operating-point conductance is kept because load_ac has no solution to linearise
            // around.
            if (!c.is_tran()) s.g_ac = gg;
            // The tangent's intercept, since stamp_g already supplies v * gg. With o = 2 and v =
            // 0.25: 1.5 - 0.25 * 4 = 0.5.
            stamped = m * o - v * gg;
        }
        c.stamp_i(s.pos, s.neg, stamped);
    }
}

void ISourceGroup::load_ac(ctx::AcCtx& c) {
    for (const auto& s : items_) {
        if (s.is_load && s.g_ac != 0) c.stamp_g(s.slots, s.g_ac);
        // Positive current flows from pos through the source to neg, so it leaves the pos node and
        // enters neg.
        c.rhs[s.pos] -= s.ac;
        c.rhs[s.neg] += s.ac;
    }
}

// Current sources have no trigger, so waveform time is simulation time and no shift is needed.
double ISourceGroup::next_breakpoint(double t) {
    double m = INF;
    for (const auto& s : items_)
        if (!s.wave.soft_corners()) fold_min(m, s.wave.next_breakpoint(t));
    return m;
}

double ISourceGroup::next_corner(double t) {
    double m = INF;
    for (const auto& s : items_)
        if (s.wave.soft_corners()) fold_min(m, s.wave.next_breakpoint(t));
    return m;
}

double ISourceGroup::step_hint(double t) {
    double m = INF;
    for (const auto& s : items_) fold_min(m, s.wave.step_hint(t));
    return m;
}

std::pair<double, double> ISourceGroup::time_hints() { return feature_hints(items_); }

void ISourceGroup::resolve_tran(double hmax, double) { resolve_waves(items_, hmax); }

void ISourceGroup::outputs(std::vector<ctx::OutVar>& out) const { current_outputs(items_, out); }

void ISourceGroup::eval_outputs(std::span<const double>, const ctx::States&, std::vector<double>& out) {
    // present is set by the latest load, so the value reported is the one from that load's
    // solution, not from the x passed here.
    for (const auto& s : items_) out.push_back(s.present);
}

void ISourceGroup::eval_outputs_ac(std::span<const std::complex<double>>, double,
                                   std::vector<std::complex<double>>& out) {
    for (const auto& s : items_) out.push_back(s.ac);
}

bool ISourceGroup::set_dc_override(std::string_view name, std::optional<double> value) {
    auto* s = find_named(items_, name);
    if (!s) return false;
    s->dc_override = value;
    return true;
}

// The override if one is set, else the waveform's DC value, without the source factor; nullopt for
// an unknown name.
std::optional<double> ISourceGroup::dc_value_of(std::string_view name) const {
    const auto* s = find_named(items_, name);
    if (!s) return std::nullopt;
    return dc_of(*s);
}

}  // namespace ostrel_sim::devices::sources
