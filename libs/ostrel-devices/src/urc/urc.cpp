/*
 * Expands each line into a ladder of resistors and capacitors, or resistors and diodes, and then
 * simulates that ladder part by part. add builds it with local node numbers; alloc_unknowns must
 * follow, as it creates the internal nodes that turn those numbers into circuit nodes for every
 * later step. Capacitors keep charge and current in the shared state vector, where load writes and
 * the output methods read. Diodes live in a nested group per line, to which the calls are passed
 * on. The three output methods walk the parts in one order, so names and values line up.
 */
#include "urc/urc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel_sim::devices::urc {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// K^n by repeated multiplication, as the lump scales grow.
double int_pow(double k, std::size_t n) {
    double r = 1.0;
    // With n = 0 the loop does not run and the result is 1, which a one-lump line needs for
    // K^(n-1).
    for (std::size_t i = 0; i < n; ++i) r *= k;
    return r;
}

}  // namespace

Status UrcGroup::add(const Element& el, const Model* model, const SimParams& env) {
    auto fail = [](std::string text) { return ostrel::unexpected(SimError::setup(std::move(text))); };
    if (el.nodes.size() < 3) return fail(el.name + ": expected 3 nodes");
    const auto length = element_given(el, URC_LINE, &UrcLine::l);
    // The negated comparison also turns away a NaN length.
    if (!length || !(*length > 0.0)) return fail("URC instance " + el.name + ": Length must be positive definite.");
    const double len = *length;
    const UrcCard card = bound(URC_ROWS, model);
    const double k = card.k;
    // K = 1 would make the lump sizes below 0/0 and log(K) zero.
    if (k <= 1.0) return fail(el.name + ": URC K must be > 1");
    const double isperl = card.isperl, rperl = card.rperl, cperl = card.cperl, fmax = card.fmax,
                 rsperl = card.rsperl;
    const double r_total = len * rperl;
    const double c_total = len * cperl;

    double lumps = 0.0;
    if (const auto n = element_given(el, URC_LINE, &UrcLine::n)) {
        // Rounds down with a floor of one lump, and NaN counts as zero: 7.9 gives 7, -3 gives 1.
        lumps = std::max(1.0, std::isnan(*n) ? 0.0 : std::floor(*n));
    } else {
        const double x = 2.0 * M_PI * fmax * r_total * c_total;
        const double q = (k - 1.0) / k;
        // Short lines get three lumps. Otherwise the count grows with the logarithm of the line's
        // RC at fmax: for x = 628 and K = 1.5, log(628 / 9) / log(1.5) = 10.5, cut to 10.
        lumps = x < 35.0 ? 3.0 : std::trunc(std::max(3.0, std::log(x * q * q) / std::log(k)));
    }
    // Has to precede the cast, since converting an infinite or oversized double to an integer is
    // undefined. NaN fails the test as well.
    if (!(lumps <= static_cast<double>(MAX_LUMPS)))
        return fail(el.name + ": URC needs more than " + std::to_string(MAX_LUMPS) + " lumps");
    const auto n = static_cast<std::size_t>(lumps);

    // Each side's resistors sum to r0 (K^n - 1) / (K - 1), and the two sides together must make
    // r_total.
    const double r0 = r_total * (k - 1.0) / (2.0 * int_pow(k, n) - 2.0);
    // The same sum for n capacitors on the low side and n - 1 on the high side, as the middle node
    // is counted once.
    const double c0 = c_total * (k - 1.0) / ((k + 1.0) * int_pow(k, n - 1) - 2.0);
    // K^n beyond the doubles would give zero resistors and a singular line.
    if (!(r0 > 0.0 && std::isfinite(r0) && std::isfinite(c0)))
        return fail(el.name + ": URC lump sizes are out of range (K^n = " + std::to_string(int_pow(k, n)) + ")");

    Urc line;
    line.name = el.name;
    line.nodes = {el.nodes[0], el.nodes[1], el.nodes[2]};
    std::optional<Model> dmodel;
    if (isperl != 0.0) {
        Model m;
        m.name = el.name + "#dmodel";
        m.kind = "d";
        // Uses the divisor of c0, so the areas set below, starting at 1 and growing by K, share
        // out isperl * len over the diodes.
        m.params = {{"is", isperl * len * (k - 1.0) / ((k + 1.0) * int_pow(k, n - 1) - 2.0)},
                    {"cjo", c0},
                    {"rs", rsperl * len * static_cast<double>(n)}};
        dmodel = std::move(m);
        line.diodes.emplace();
    }
    // Local numbers for n = 3: hi is 3, 5, 7 and lo is 4, 6 and then 7, because both sides end on
    // the middle node. Index 0 stands for the line's ends, 0 through lo and 1 through high.
    auto hi = [](std::size_t i) { return 2 * i + 1; };
    auto lo = [&](std::size_t i) { return i == 0 ? std::size_t{0} : (i == n ? hi(n) : 2 * i + 2); };
    auto high = [&](std::size_t i) { return i == 0 ? std::size_t{1} : hi(i); };
    auto tag = [&](const char* t, std::size_t i) { return el.name + "#" + t + std::to_string(i); };
    double s = 1.0;
    for (std::size_t i = 1; i <= n; ++i, s *= k) {
        line.parts.push_back({tag("rlo", i), lo(i - 1), lo(i), r0 * s, {}, 0, false});
        // The inner node comes first, the reverse of rlo, so both resistor currents count as
        // positive from N1 towards N2.
        line.parts.push_back({tag("rhi", i), high(i), high(i - 1), r0 * s, {}, 0, false});
        if (!line.diodes) {
            line.parts.push_back({tag("clo", i), lo(i), 2, c0 * s, {}, 0, true});
            // The last lump's hi node is the middle, which clo has already served; a second
            // capacitor there would upset the total.
            if (i < n) line.parts.push_back({tag("chi", i), hi(i), 2, c0 * s, {}, 0, true});
            continue;
        }
        for (const char* t : {"dlo", "dhi"}) {
            const bool low = t[1] == 'l';
            // Same rule as for the capacitors: the middle node gets one diode.
            if (!low && i == n) break;
            Element d;
            d.kind = ostrel_netlist::circuit::ElementKind::Diode;
            d.name = tag(t, i);
            d.nodes = {static_cast<std::uint32_t>(low ? lo(i) : hi(i)), 2};
            d.params["area"] = s;
            // Returning here drops the local line, so a failed add leaves lines_ as it was.
            if (auto st = line.diodes->add(d, &*dmodel, env); !st) return ostrel::unexpected(st.error());
        }
    }
    line.internal = 2 * n - 1;
    lines_.push_back(std::move(line));
    return {};
}

Status UrcGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    for (auto& l : lines_) {
        // Appending in this order is what makes the local numbers valid indices: nodes already
        // holds the three terminals, so j = 1 lands at index 3, the first hi node.
        for (std::size_t j = 1; j <= l.internal; ++j)
            l.nodes.push_back(u.internal_node(l.name + "#n" + std::to_string(j)));
        // Two neighbouring slots, the charge at state and the current at state + 1.
        for (auto& p : l.parts)
            if (p.is_cap) p.state = u.states(2);
        if (l.diodes) {
            // The diodes still hold local numbers. They can be translated only once the internal
            // nodes exist, and it is done before their group allocates its own unknowns.
            l.diodes->remap_nodes([&](std::size_t local) { return l.nodes[local]; });
            if (auto st = l.diodes->alloc_unknowns(u); !st) return st;
        }
    }
    return {};
}

Status UrcGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& l : lines_) {
        for (auto& p : l.parts) p.slots = m.conductance(l.nodes[p.a], l.nodes[p.b]);
        if (l.diodes)
            if (auto st = l.diodes->alloc_matrix(m); !st) return st;
    }
    return {};
}

void UrcGroup::load(ctx::LoadCtx& ctx) {
    auto& st = ctx.states[0];
    for (auto& l : lines_) {
        if (l.diodes) l.diodes->load(ctx);
        for (const auto& p : l.parts) {
            const std::size_t a = l.nodes[p.a], b = l.nodes[p.b];
            if (!p.is_cap) {
                ctx.stamp_g(p.slots, 1.0 / p.value);
                continue;
            }
            const double v = ctx.x[a] - ctx.x[b];
            // The charge is stored before integrate is called, because integrate is given just the
            // slot index.
            st[p.state] = p.value * v;
            const double g = ctx.integrate(p.state);
            // A zero coefficient means no integration is in force, as at DC, and the capacitor is
            // then an open circuit.
            if (g == 0.0) continue;
            const double geq = g * p.value;
            ctx.stamp_g(p.slots, geq);
            // The capacitor becomes a conductance plus a current source. With geq = 1 mS, v = 2 V
            // and a current of 3 mA, the source carries 3 - 2 = 1 mA.
            ctx.stamp_i(a, b, st[p.state + 1] - geq * v);
        }
    }
}

void UrcGroup::load_ac(ctx::AcCtx& ctx) {
    for (auto& l : lines_) {
        if (l.diodes) l.diodes->load_ac(ctx);
        for (const auto& p : l.parts) {
            if (p.is_cap)
                ctx.stamp_c(p.slots, p.value);
            else
                ctx.stamp_g(p.slots, 1.0 / p.value);
        }
    }
}

void UrcGroup::noise(const ctx::NoiseCtx& ctx, std::vector<ctx::NoiseSrc>& out) {
    for (auto& l : lines_)
        if (l.diodes) l.diodes->noise(ctx, out);
}

void UrcGroup::init_uic(Solution x, ctx::States& states) {
    for (const auto& l : lines_)
        for (const auto& p : l.parts)
            if (p.is_cap) {
                // Puts the charge in line with the starting voltages, with no current flowing, so
                // that integration starts from a matching state.
                states[0][p.state] = p.value * (x[l.nodes[p.a]] - x[l.nodes[p.b]]);
                states[0][p.state + 1] = 0.0;
            }
}

void UrcGroup::accept(Solution x, ctx::States& states, double t) {
    for (auto& l : lines_)
        if (l.diodes) l.diodes->accept(x, states, t);
}

bool UrcGroup::take_event() {
    bool any = false;
    for (auto& l : lines_)
        if (l.diodes && l.diodes->take_event()) any = true;
    return any;
}

double UrcGroup::trunc(ctx::TruncCtx& ctx, Solution x, Solution x_prev) {
    double h = INF;
    for (auto& l : lines_) {
        if (l.diodes) {
            const double d = l.diodes->trunc(ctx, x, x_prev);
            // NaN counts as no limit, and a result of infinity means that no part bounds the step.
            if (!std::isnan(d)) h = std::min(h, d);
        }
        for (const auto& p : l.parts)
            if (p.is_cap) {
                const double c = ctx.charge_step(p.state);
                if (!std::isnan(c)) h = std::min(h, c);
            }
    }
    return h;
}

Status UrcGroup::set_temp(const SimParams& env, double temp) {
    for (auto& l : lines_)
        if (l.diodes)
            if (auto st = l.diodes->set_temp(env, temp); !st) return st;
    return {};
}

void UrcGroup::outputs(std::vector<ctx::OutVar>& out) const {
    for (const auto& l : lines_) {
        for (const auto& p : l.parts)
            out.push_back({"I(" + ctx::dev_display(p.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
        if (l.diodes) l.diodes->outputs(out);
    }
}

void UrcGroup::eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) {
    for (auto& l : lines_) {
        // A capacitor reports the current stored in its state, a resistor the one its voltage
        // gives.
        for (const auto& p : l.parts)
            out.push_back(p.is_cap ? states[0][p.state + 1] : (x[l.nodes[p.a]] - x[l.nodes[p.b]]) / p.value);
        if (l.diodes) l.diodes->eval_outputs(x, states, out);
    }
}

void UrcGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                               std::vector<std::complex<double>>& out) {
    for (auto& l : lines_) {
        for (const auto& p : l.parts) {
            const auto v = x[l.nodes[p.a]] - x[l.nodes[p.b]];
            // A capacitor's phasor current is j omega C v, formed from the solution because the
            // states hold transient values.
            out.push_back(p.is_cap ? std::complex<double>(0.0, omega * p.value) * v : v / p.value);
        }
        if (l.diodes) l.diodes->eval_outputs_ac(x, omega, out);
    }
}

}  // namespace ostrel_sim::devices::urc
