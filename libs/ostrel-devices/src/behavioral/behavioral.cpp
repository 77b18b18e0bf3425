/*
 * Turns each element's expression into a linearised stamp for the Newton iteration. Setup picks
 * the law and its form, takes a branch for V forms, then compiles the expression and fixes the
 * order of srcs, by which grad, src_vals and slots are all indexed. Each load evaluates value and
 * slopes into the Behav, and the AC load, the outputs and the step control read them from there,
 * so they depend on the last load. accept then moves the output into the history that the trip
 * rule compares against.
 */
#include "behavioral/behavioral.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ostrel_wave/dataset.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::behavioral {

namespace {

using ElementKind = ostrel_netlist::circuit::ElementKind;

constexpr double INF = std::numeric_limits<double>::infinity();

// The form that value= gives by element kind.
std::optional<Form> value_form(ElementKind k) {
    switch (k) {
        case ElementKind::Vcvs:
        case ElementKind::Ccvs:
            return Form::V;
        case ElementKind::Cccs:
        case ElementKind::Vccs:
            return Form::I;
        default:
            return std::nullopt;
    }
}

constexpr std::pair<const char*, Form> LAW_KEYS[] = {
    {"v", Form::V}, {"i", Form::I}, {"r", Form::R}, {"p", Form::P}};

}  // namespace

// Below vprx the curve meets 1 / vd in both value and slope: u = 1 gives 1 / vprx and -1 / vprx^2.
// With vprx = 2 and vd = 1, u is 0.5, g is 2 * 0.5 / 2 = 0.5 and dg is 1 / 4 = 0.25.
PowerLaw p_law(double vd, double vprx) {
    const double u = std::fabs(vd) / vprx;
    if (vprx > 0.0 && std::fabs(vd) < vprx) {
        const double sgn = vd < 0.0 ? -1.0 : (vd > 0.0 ? 1.0 : 0.0);
        return {sgn * (3.0 - 2.0 * u) * u / vprx, (3.0 - 4.0 * u) / (vprx * vprx)};
    }
    // Zero volts gets here only when vprx is not positive; the zero pair then stands in for an
    // infinite 1 / vd.
    if (vd == 0.0) return {0.0, 0.0};
    return {1.0 / vd, -1.0 / (vd * vd)};
}

// Looks for the law in three passes: expressions under v, i, r, p in that order, then value= with
// its form taken from the element kind, then plain numbers under the same four keys. An expression
// for p therefore wins over a number for v. A number becomes a constant expression, so later code
// handles one kind of law.
Status BehavioralGroup::add(const Element& el, const Model*, const SimParams&) {
    Behav b;
    b.name = el.name;
    bool found = false;
    for (const auto& [key, form] : LAW_KEYS) {
        if (auto it = el.exprs.find(key); it != el.exprs.end()) {
            b.expr = it->second;
            b.form = form;
            found = true;
            break;
        }
    }
    if (!found) {
        if (auto it = el.exprs.find("value"); it != el.exprs.end()) {
            const auto f = value_form(el.kind);
            if (!f) return ostrel::unexpected(SimError::setup(el.name + ": value= without V/I form"));
            b.expr = it->second;
            b.form = *f;
            found = true;
        }
    }
    if (!found) {
        for (const auto& [key, form] : LAW_KEYS) {
            if (auto it = el.params.find(key); it != el.params.end()) {
                b.expr = ostrel_expr::Expr::num(it->second);
                b.form = form;
                found = true;
                break;
            }
        }
    }
    if (!found) return ostrel::unexpected(SimError::setup(el.name + ": missing behavioral expression"));

    const bool is_b = el.kind == ElementKind::Behavioral;
    auto on_line = [&el](double BehavioralLine::*field) { return element_given(el, BEHAVIORAL_LINE, field); };
    const auto tripdv = on_line(&BehavioralLine::tripdv);
    const auto tripdt = on_line(&BehavioralLine::tripdt);
    if (is_b) {
        // A missing, zero or negative limit takes its default, so dv and dt are positive wherever
        // the trip rule uses them.
        Trip t;
        t.dv = tripdv && *tripdv > 0.0 ? *tripdv : 1.0;
        t.dt = tripdt && *tripdt > 0.0 ? *tripdt : 1e-6;
        b.trip = t;
    }
    // rpar = 0 leaves gpar at 0, which the rest of the code reads as no parallel path: no slots
    // are taken and nothing is stamped.
    if (auto r = on_line(&BehavioralLine::rpar); r && *r != 0.0) b.gpar = 1.0 / *r;
    if (auto v = on_line(&BehavioralLine::vprx)) b.vprx = std::fabs(*v);
    if (is_b && (b.form == Form::V || b.form == Form::I)) b.ic = on_line(&BehavioralLine::ic);
    // Defaults do not count here: only a limit written on the line takes the device out of the
    // transition search in trunc.
    b.trip_given = tripdv.has_value() || tripdt.has_value();
    b.hidden = std::find(el.flags.begin(), el.flags.end(), "__hidden") != el.flags.end();
    b.pos = el.nodes.size() > 0 ? el.nodes[0] : 0;
    b.neg = el.nodes.size() > 1 ? el.nodes[1] : 0;
    devs.push_back(std::move(b));
    return {};
}

// Only a V form needs its current as an unknown; the other forms work theirs out in eval.
Status BehavioralGroup::alloc_unknowns(UnknownAlloc& u) {
    for (auto& b : devs)
        if (b.form == Form::V) b.branch = u.branch("I(" + b.name + ")", b.name);
    return {};
}

Status BehavioralGroup::alloc_matrix(MatrixAlloc& m) {
    for (auto& b : devs) {
        b.srcs.clear();
        // These forms depend on their own terminal voltage, so pos and neg must be entries 0 and
        // 1: eval and load_ac add d_vd to exactly those positions. They are pushed without a
        // duplicate check so that both exist even if pos equals neg.
        if (b.form == Form::R || b.form == Form::P) {
            b.srcs.push_back({SrcKind::Solution, b.pos});
            b.srcs.push_back({SrcKind::Solution, b.neg});
        }
        // Repeated reads of one quantity share an index. If the law of an R form reads its own pos
        // node, it gets entry 0, and the law's slope and d_vd add up there.
        auto intern = [&b](Src s) -> std::uint32_t {
            const auto it = std::find(b.srcs.begin(), b.srcs.end(), s);
            if (it != b.srcs.end()) return static_cast<std::uint32_t>(it - b.srcs.begin());
            b.srcs.push_back(s);
            return static_cast<std::uint32_t>(b.srcs.size() - 1);
        };
        const Resolver resolve = [&](const DepRef& d) -> std::optional<std::uint32_t> {
            if (const auto* n = std::get_if<DepRef::Node>(&d.v)) {
                const auto idx = m.node_of(n->name);
                if (!idx) return std::nullopt;
                return intern({SrcKind::Solution, *idx});
            }
            // A current read as i() takes the device's branch unknown if there is one, which gives
            // an exact slope. Otherwise, and for other function names, it falls back to a probe
            // value.
            if (const auto* c = std::get_if<DepRef::Current>(&d.v)) {
                if (ostrel::ascii::ieq(c->func, "i"))
                    if (const auto br = m.branch_of(c->device)) return intern({SrcKind::Solution, *br});
                if (const auto p = m.probe_of(c->func, c->device)) return intern({SrcKind::Probe, *p});
            }
            return std::nullopt;
        };
        auto compiled = CompiledExpr::compile(b.expr, resolve);
        if (!compiled) return ostrel::unexpected(SimError::setup(b.name + ": " + compiled.error().message()).at(b.name, {}));
        b.compiled = std::move(*compiled);
        // The arrays are sized only now because the resolver grows srcs while the expression
        // compiles.
        const std::size_t n = b.srcs.size();
        b.grad.assign(n, 0.0);
        b.src_vals.assign(n, 0.0);
        b.grad_ac.assign(n, {0.0, 0.0});
        b.slots.assign(n, {0, 0});
        if (b.form == Form::V)
            b.branch_slots = {m.entry(b.pos, b.branch), m.entry(b.neg, b.branch), m.entry(b.branch, b.pos),
                              m.entry(b.branch, b.neg)};
        for (std::size_t i = 0; i < n; ++i) {
            // A probe has no column of its own and borrows column 0; its gradient is zeroed before
            // each stamp, so it adds nothing there.
            const std::size_t col = b.srcs[i].kind == SrcKind::Solution ? b.srcs[i].index : 0;
            if (b.form == Form::V)
                b.slots[i] = {m.entry(b.branch, col), 0};
            else
                b.slots[i] = {m.entry(b.pos, col), m.entry(b.neg, col)};
        }
        if (b.gpar != 0.0) b.gpar_slots = m.conductance(b.pos, b.neg);
    }
    return {};
}

// Evaluates the law, then turns grad from the slopes of the expression into those of the output by
// the chain rule: d_expr times each slope, plus d_vd on the two terminals. For an R form with
// value 2 and vd = 4, out is 2, d_expr is -4 / 4 = -1 and d_vd is 0.5.
void BehavioralGroup::eval(Behav& b, const LoadCtx& cx) {
    for (std::size_t i = 0; i < b.srcs.size(); ++i) {
        const Src& s = b.srcs[i];
        if (s.kind == SrcKind::Solution)
            b.src_vals[i] = cx.x[s.index];
        else
            b.src_vals[i] = s.index < cx.probe_values.size() ? cx.probe_values[s.index] : 0.0;
    }
    // The integrator is read only in a transient; elsewhere the expression sees a step of 0.
    const EvalEnv env{.time = cx.time,
                      .temp = cx.params.temp,
                      .step = cx.is_tran() ? cx.integ->h[0] : 0.0,
                      .small_signal = cx.params.small_signal,
                      .noise = cx.params.noise};
    const double v = b.compiled->eval_grad(b.src_vals, env, b.work, b.grad);
    b.raw = v;
    const double vd = cx.x[b.pos] - cx.x[b.neg];
    switch (b.form) {
        case Form::V:
        case Form::I:
            b.out = v;
            b.d_expr = 1.0;
            b.d_vd = 0.0;
            break;
        case Form::R: {
            double r = v;
            // A law that reads no resistance yet with no voltage across it
            // (a zero start) would stamp 1e30 beside the sources that fix
            // its nodes and make the matrix singular: a milliohm stands in
            // until the law has a voltage to read.
            if (std::fabs(r) < 1e-30) r = vd == 0.0 ? (std::signbit(v) ? -1e-3 : 1e-3)
                                                    : (std::signbit(v) ? -1e-30 : 1e-30);
            b.out = vd / r;
            b.d_expr = -vd / (r * r);
            b.d_vd = 1.0 / r;
            break;
        }
        case Form::P: {
            const PowerLaw pl = p_law(vd, b.vprx);
            b.out = v * pl.g;
            b.d_expr = pl.g;
            b.d_vd = v * pl.dg;
            break;
        }
    }
    for (double& g : b.grad) g *= b.d_expr;
    if (b.form == Form::R || b.form == Form::P) {
        b.grad[0] += b.d_vd;
        b.grad[1] -= b.d_vd;
    }
    // A probe value is not an unknown, so it acts as a constant within the iteration. A slope that
    // is not finite is dropped too, since one such entry would spread through the whole matrix
    // solution.
    for (std::size_t i = 0; i < b.grad.size(); ++i)
        if (!std::isfinite(b.grad[i]) || b.srcs[i].kind == SrcKind::Probe) b.grad[i] = 0.0;
    if (!std::isfinite(b.out)) b.out = 0.0;
}

// Full hold at the transient's operating point and up to 0.05 % of the
// maximum step, fading linearly to nothing at 0.15 %.
double BehavioralGroup::ic_weight(const LoadCtx& cx) const {
    // The window is set by resolve_tran, and only if some device has an ic, so without that call
    // nothing is held.
    if (!ic_window || ics_suspended) return 0.0;
    if (!cx.is_tran()) return 1.0;
    const double t = *ic_window;
    // With a window of 1 ms the weight is 1 up to 0.5 us, 0.5 at 1 us and 0 from 1.5 us on.
    return std::clamp((1.5e-3 * t - cx.time) / (1e-3 * t), 0.0, 1.0);
}

void BehavioralGroup::load(LoadCtx& cx) {
    const double w = ic_weight(cx);
    const bool checking = cx.mode == ctx::InitMode::Limited;
    for (auto& b : devs) {
        // Convergence test: the last load's value and slopes predict the output at the new
        // solution, and a fresh value too far from that counts as not converged. The prediction
        // must come before eval, which overwrites out, grad and src_vals. V forms stay out because
        // their output is a voltage, and laws with dynamic parts or probes because grad does not
        // describe their whole change.
        std::optional<double> predicted;
        if (w == 0.0 && b.evaluated && checking && b.form != Form::V && !b.compiled->has_dynamic() &&
            std::all_of(b.srcs.begin(), b.srcs.end(), [](const Src& s) { return s.kind == SrcKind::Solution; })) {
            double p = b.out;
            for (std::size_t i = 0; i < b.srcs.size(); ++i) p += b.grad[i] * (cx.x[b.srcs[i].index] - b.src_vals[i]);
            predicted = p;
        }
        eval(b, cx);
        b.evaluated = true;
        if (predicted && !cx.current_converged(*predicted, b.out)) ++cx.noncon;
        // The slopes fade with the law's share so that they still match the blended output. With
        // ic = 5, w = 0.5 and a law value of 3, out becomes 4 and each slope is halved.
        if (w > 0.0 && b.ic) {
            b.out = w * *b.ic + (1.0 - w) * b.out;
            for (double& g : b.grad) g *= 1.0 - w;
        }
        const double s = (b.form == Form::V || b.form == Form::I) ? cx.src_factor : 1.0;
        // Takes the linear part at the present solution out of the output, so that slopes and
        // constant together give out again at this point. For a law V^2 at 3 V, out is 9, the
        // slope 6 and lin 9 - 18 = -9.
        double lin = b.out;
        for (std::size_t i = 0; i < b.srcs.size(); ++i)
            if (b.srcs[i].kind == SrcKind::Solution) lin -= b.grad[i] * cx.x[b.srcs[i].index];
        // The branch row states v(pos) - v(neg) - s * sum(grad * x) = s * lin, and the first two
        // entries put the branch current into the node rows.
        if (b.form == Form::V) {
            cx.add(b.branch_slots[0], 1.0);
            cx.add(b.branch_slots[1], -1.0);
            cx.add(b.branch_slots[2], 1.0);
            cx.add(b.branch_slots[3], -1.0);
            for (std::size_t i = 0; i < b.srcs.size(); ++i) cx.add(b.slots[i][0], -s * b.grad[i]);
            cx.rhs[b.branch] += s * lin;
        } else {
            // The current leaves pos and enters neg, hence the opposite signs in the two rows.
            for (std::size_t i = 0; i < b.srcs.size(); ++i) {
                cx.add(b.slots[i][0], s * b.grad[i]);
                cx.add(b.slots[i][1], -s * b.grad[i]);
            }
            cx.stamp_i(b.pos, b.neg, s * lin);
        }
        if (b.gpar != 0.0) cx.stamp_g(b.gpar_slots, b.gpar);
    }
}

void BehavioralGroup::load_ac(AcCtx& cx) {
    for (auto& b : devs) {
        // A dynamic law gets fresh complex slopes at this frequency from the state in work, so the
        // chain rule of eval has to be applied to them again. In the other case grad already holds
        // the finished slopes of the last load.
        if (b.compiled && b.compiled->has_dynamic()) {
            b.compiled->grad_ac(b.work, b.grad_ac, cx.omega);
            for (auto& g : b.grad_ac) g *= b.d_expr;
            if (b.form == Form::R || b.form == Form::P) {
                b.grad_ac[0] += b.d_vd;
                b.grad_ac[1] -= b.d_vd;
            }
        } else {
            for (std::size_t i = 0; i < b.grad.size(); ++i) b.grad_ac[i] = b.grad[i];
        }
        // Repeats the filter of eval, because the complex slopes were computed anew and have not
        // passed through it.
        for (std::size_t i = 0; i < b.grad_ac.size(); ++i) {
            const auto g = b.grad_ac[i];
            if (!std::isfinite(g.real()) || !std::isfinite(g.imag()) || b.srcs[i].kind == SrcKind::Probe)
                b.grad_ac[i] = 0.0;
        }
        if (b.form == Form::V) {
            cx.add_re(b.branch_slots[0], 1.0);
            cx.add_re(b.branch_slots[1], -1.0);
            cx.add_re(b.branch_slots[2], 1.0);
            cx.add_re(b.branch_slots[3], -1.0);
            for (std::size_t i = 0; i < b.grad_ac.size(); ++i) cx.add(b.slots[i][0], -b.grad_ac[i]);
        } else {
            for (std::size_t i = 0; i < b.grad_ac.size(); ++i) {
                cx.add(b.slots[i][0], b.grad_ac[i]);
                cx.add(b.slots[i][1], -b.grad_ac[i]);
            }
        }
        if (b.gpar != 0.0) cx.stamp_g(b.gpar_slots, b.gpar);
    }
}

void BehavioralGroup::noise(const NoiseCtx& cx, std::vector<NoiseSrc>& out) {
    for (const auto& b : devs) {
        // Only the parallel resistance, and gmin for an R form, count as noisy conductance; the
        // law itself adds no source.
        const double g = b.gpar + (b.form == Form::R ? cx.params.gmin : 0.0);
        if (g != 0.0) out.push_back(NoiseSrc::pair(b.pos, b.neg, b.name, "", cx.thermal(g)));
    }
}

void BehavioralGroup::accept(Solution, States&, double t) {
    for (auto& b : devs) {
        if (b.compiled && b.compiled->has_dynamic()) b.compiled->accept(b.work, t);
        b.out_accepted = b.out;
        if (b.trip) {
            // The first accepted point has no predecessor, so prev takes the present output and
            // trip_plan sees no movement yet.
            b.trip->prev = b.trip->armed ? b.trip->last : b.out;
            b.trip->last = b.out;
            b.trip->armed = true;
        }
    }
}

// Must run before accept, which sets last to out and so hides the change. With dv = 1 and dt = 1
// us, a move of 1.5 over 10 us is rejected, but over 1 us it passes: steps no longer than dt are
// let through, so rejection cannot go on without end.
bool BehavioralGroup::trip_trial(Solution, double h) {
    for (const auto& b : devs)
        if (b.trip && b.trip->armed && h > 1.000000001 * b.trip->dt && std::fabs(b.out - b.trip->last) > b.trip->dv)
            return true;
    return false;
}

// Extends the last accepted change in a straight line to the candidate step. A change of 0.3 over
// 1 us predicts 0.6 over 2 us, which is at least half of dv = 1, so the step drops to dt. Infinity
// means no limit.
double BehavioralGroup::trip_plan(double h_cand, double h_prev) {
    for (const auto& b : devs)
        if (b.trip && b.trip->armed &&
            std::fabs(b.trip->last - b.trip->prev) * h_cand / h_prev >= 0.5 * b.trip->dv * 0.999999999)
            return b.trip->dt;
    return INF;
}

// A step that resolves a sharp change of a source's value within the step
// just taken: sixteen samples along the straight path from the last accepted
// point to the new one show whether the change is concentrated (land just
// before it) or strongly curved (halve the step).
std::optional<double> BehavioralGroup::transition_step(Behav& b, const TruncCtx& cx, Solution x, Solution x0,
                                                       double h, double hmin) {
    // trunc passes only compiled laws without dynamic parts whose sources are all solution
    // entries; the dereference here and the indexing of x and x0 below rely on that.
    const CompiledExpr& ce = *b.compiled;
    scratch_vals_.resize(b.srcs.size());
    auto y = [&](double theta) {
        for (std::size_t i = 0; i < b.srcs.size(); ++i) {
            const std::size_t k = b.srcs[i].index;
            scratch_vals_[i] = x0[k] + theta * (x[k] - x0[k]);
        }
        const EvalEnv env{.time = cx.time + theta * h, .temp = cx.params.temp, .step = h,
                          .small_signal = false, .noise = false};
        return ce.eval_value_with(scratch_vals_, env, scratch_);
    };
    const double y0 = y(0.0);
    const double y1 = y(1.0);
    if (!std::isfinite(y0) || !std::isfinite(y1)) return std::nullopt;
    const double span = std::fabs(y1 - y0);
    // The test below asks for a change above ten times tol. With reltol 1e-3, vntol 1e-6 and a V
    // form going from 0 to 1, tol is 0.01001, so a change has to exceed 0.1001 to be looked at.
    const double tol = 10.0 * (cx.params.reltol * std::max(std::fabs(y0), std::fabs(y1)) +
                               (b.form == Form::V ? cx.params.vntol : cx.params.abstol));
    if (10.0 * tol >= span) return std::nullopt;
    // A law that reads time is not tested this way, because grad holds slopes for the sources only
    // and would miss the part due to time.
    if (!ce.uses_time() && b.grad.size() == b.srcs.size()) {
        double f = 0.0;
        for (std::size_t i = 0; i < b.srcs.size(); ++i) f += b.grad[i] * (x0[b.srcs[i].index] - x[b.srcs[i].index]);
        // The linearisation at the new point explains the change.
        if (std::isfinite(f) && std::fabs(y0 - (y1 + f)) <= 0.25 * span) return std::nullopt;
    }
    double prev = y0, total = 0.0, largest = 0.0, dev = 0.0;
    int kmax = 0;
    // Gathers the length of the path, its largest piece and the widest distance from the straight
    // line between the ends. kmax is the sample at which the largest piece starts.
    for (int k = 1; k <= 16; ++k) {
        const double yk = k == 16 ? y1 : y(k / 16.0);
        const double step = yk - prev;
        if (!std::isfinite(step)) return std::nullopt;
        const double d = std::fabs(step);
        total += d;
        if (d > largest) {
            largest = d;
            kmax = k - 1;
        }
        dev = std::max(dev, std::fabs(yk - y0 - (k / 16.0) * (y1 - y0)));
        prev = yk;
    }
    if (tol >= total) return std::nullopt;
    // A jump between samples 5 and 6 gives kmax = 5 and a step of 5h / 16, ending just before it;
    // a jump in the first piece has no earlier sample and gets h / 16. Halving needs a path that
    // hardly turns back, its length within 0.1 % of span.
    double proposed;
    if (largest > 0.25 * total)
        proposed = kmax > 0 ? kmax * h / 16.0 : h / 16.0;
    else if (total <= 1.001 * span && dev > 0.3 * total)
        proposed = h / 2.0;
    else
        return std::nullopt;
    return std::max(proposed, hmin);
}

double BehavioralGroup::trunc(TruncCtx& cx, Solution x, Solution x_prev) {
    const double h = cx.integ.h[0];
    const double hmin = std::min(100.0 * cx.min_step, 1e-9);
    // A step already at the floor is not shortened again, or the same sharp change would ask for a
    // new cut each time.
    if (h <= 1.000000001 * hmin || cx.params.no_transition) return INF;
    double result = INF;
    for (auto& b : devs) {
        // Devices with explicit trip limits are left out, as are laws whose value depends on more
        // than the present solution and time.
        if ((b.form != Form::V && b.form != Form::I) || b.trip_given || !b.compiled || b.compiled->has_dynamic())
            continue;
        if (!std::all_of(b.srcs.begin(), b.srcs.end(), [](const Src& s) { return s.kind == SrcKind::Solution; }))
            continue;
        if (const auto p = transition_step(b, cx, x, x_prev, h, hmin)) {
            result = std::min(result, *p);
            cx.limited = true;
        }
    }
    return result;
}

void BehavioralGroup::resolve_tran(double hmax, double) {
    const bool any_ic = std::any_of(devs.begin(), devs.end(), [](const Behav& b) { return b.ic.has_value(); });
    ic_window = any_ic ? std::optional<double>(hmax) : std::nullopt;
}

// The result says whether a transient hold exists at all, not what the flag was before.
bool BehavioralGroup::suspend_ics(bool suspend) {
    ics_suspended = suspend;
    return ic_window.has_value();
}

void BehavioralGroup::outputs(std::vector<OutVar>& out) const {
    for (const auto& b : devs)
        if (!b.hidden) out.push_back({"I(" + ctx::dev_display(b.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
}

// Hidden devices are skipped here, in outputs and in eval_outputs_ac alike; the three must agree
// or values land under the wrong names. For forms other than V, out comes from the last load, so x
// should be the solution it was loaded with.
void BehavioralGroup::eval_outputs(Solution x, const States&, std::vector<double>& out) {
    for (const auto& b : devs) {
        if (b.hidden) continue;
        out.push_back(b.form == Form::V ? x[b.branch] : b.gpar * (x[b.pos] - x[b.neg]) + b.out);
    }
}

// Uses the slopes left by load_ac, which must have run at the same frequency, since the frequency
// passed here is ignored.
void BehavioralGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double,
                                      std::vector<std::complex<double>>& out) {
    for (const auto& b : devs) {
        if (b.hidden) continue;
        if (b.form == Form::V) {
            out.push_back(x[b.branch]);
            continue;
        }
        std::complex<double> i = b.gpar * (x[b.pos] - x[b.neg]);
        for (std::size_t k = 0; k < b.srcs.size(); ++k)
            if (b.srcs[k].kind == SrcKind::Solution) i += b.grad_ac[k] * x[b.srcs[k].index];
        out.push_back(i);
    }
}

}  // namespace ostrel_sim::devices::behavioral
