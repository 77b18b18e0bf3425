/*
 * Turns resistor lines and their model cards into conductances, and supplies temperature and size
 * arithmetic for use by other passive elements. ResistorGroup::add works out the nominal
 * resistance, gathers the temperature and noise data and lets Resistor::update derive g; set_temp
 * runs update again for a new temperature. alloc_matrix has to come before load and load_ac, which
 * write through the slots it stores. Stamps, noise and output currents all read the same g, so
 * they follow the latest update.
 */
#include "passive/passive_r.hpp"
#include "passive/passive_params.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace ostrel_sim::devices::passive {

namespace {

constexpr double BOLTZMANN = 1.3806504e-23;
constexpr std::size_t MAX_TC = 16;

}  // namespace

std::vector<double> instance_tcs(const Element& el) {
    // One pass over the "tc..." keys instead of sixteen lookups: this runs
    // for every resistor, capacitor and inductor of every step point.
    std::array<std::optional<double>, MAX_TC + 1> tc;
    std::optional<double> bare;
    // The map is ordered by key, so the names beginning with tc form one run from lower_bound on.
    // The run can also hold tce, which the digit test drops.
    for (auto it = el.params.lower_bound("tc"); it != el.params.end() && it->first.starts_with("tc"); ++it) {
        const std::string_view digits = std::string_view(it->first).substr(2);
        if (digits.empty()) {
            bare = it->second;
            continue;
        }
        if (digits.size() > 2 || digits[0] == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::size_t n = digits.size() == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
        if (n >= 1 && n <= MAX_TC) tc[n] = it->second;
    }
    if (!tc[1]) tc[1] = bare;
    // Trailing absent numbers are cut but inner gaps stay: tc2=0.001 alone gives {0, 0.001}. With
    // no coefficient the result is empty, which add relies on to skip the Tempco.
    std::size_t n = MAX_TC;
    while (n >= 1 && !tc[n]) --n;
    std::vector<double> out(n, 0.0);
    for (std::size_t k = 1; k <= n; ++k) out[k - 1] = tc[k].value_or(0.0);
    return out;
}

double poly_tc(const std::vector<double>& c, double dt) {
    double f = 1.0;
    double p = 1.0;
    for (double ck : c) {
        p *= dt;
        f += ck * p;
    }
    return f;
}

std::pair<double, double> effective_lw(double narrow, std::optional<double> dlr, std::optional<double> dw,
                                       double l, double w) {
    // dlr and dw count twice, narrow once: l = 10u becomes 8u with dlr = 1u but 9u with narrow =
    // 1u. A given 0 still overrides narrow.
    const double dl = dlr ? 2.0 * *dlr : narrow;
    const double dwid = dw ? 2.0 * *dw : narrow;
    return {l - dl, w - dwid};
}

// Starts from the nominal r each time, so repeated temperature changes do not accumulate.
void Resistor::update(double temp_c, double tnom_default) {
    double f = 1.0;
    if (tempco) {
        const Tempco& k = *tempco;
        // A resistor with its own temperature ignores temp_c and so stays put in a temperature
        // sweep.
        const double t = k.temp.value_or(temp_c);
        const double dt = t - k.tnom.value_or(tnom_default);
        f = poly_tc(k.tcs, dt);
        // tce is in percent per degree: tce = 1 and dt = 10 give 1.01^10, about 1.105.
        if (k.tce != 0) f *= std::pow(1.01, k.tce * dt);
        if (k.model_tc1 != 0 || k.model_tc2 != 0 || k.model_tce != 0)
            f *= (1.0 + k.model_tc1 * dt + k.model_tc2 * dt * dt) * std::pow(1.01, k.model_tce * dt);
    }
    double res = r * f;
    // A zero keeps its sign so that -0 stays a (tiny) negative resistance.
    if (std::fabs(res) < 1e-12) res = std::copysign(1e-12, res);
    // m counts parallel copies: 1000 Ohm with m = 2 gives 0.002. The clamp above keeps this
    // division finite for a zero resistance.
    g = m / res;
}

Status ResistorGroup::add(const Element& el, const Model* model,
                                                    const ctx::SimParams& env) {
    Resistor rr;
    rr.name = el.name;
    rr.pos = el.nodes.size() > 0 ? el.nodes[0] : 0;
    rr.neg = el.nodes.size() > 1 ? el.nodes[1] : 0;

    const ResistorCard card = bound(RESISTOR_ROWS, model);
    auto given = [model](double ResistorCard::*field) { return card_given(model, RESISTOR_ROWS, field); };
    const ResistorLine line = bound(RESISTOR_LINE, el);
    auto on_line = [&el](double ResistorLine::*field) { return element_given(el, RESISTOR_LINE, field); };
    // A resistance on the line wins over geometry, and only this branch applies the card's
    // multiplier r.
    if (auto v = on_line(&ResistorLine::r)) {
        rr.r = *v * card.r;
    } else if (const double rsh = card.rsh; model && rsh != 0) {
        const double l = on_line(&ResistorLine::l).value_or(card.defl);
        const double w = on_line(&ResistorLine::w).value_or(card.defw);
        const auto [le, we] = effective_lw(card.narrow, given(&ResistorCard::dlr), given(&ResistorCard::dw), l, w);
        rr.r = rsh * le / we;
    } else {
        // Nothing has been stored yet, so a refused element leaves the group as it was.
        return ostrel::unexpected(SimError::setup(el.name + ": missing resistance"));
    }

    Resistor::Tempco k;
    k.tcs = instance_tcs(el);
    k.tce = line.tce;
    k.model_tc1 = card.tc1;
    k.model_tc2 = card.tc2;
    k.model_tce = card.tce;
    k.tnom = given(&ResistorCard::t_measured);
    k.temp = on_line(&ResistorLine::temp);
    // tnom and temp count by being given, whatever their value; the coefficients count only when
    // they change something.
    if (!k.tcs.empty() || k.tce != 0 || k.model_tc1 != 0 || k.model_tc2 != 0 || k.model_tce != 0 || k.tnom || k.temp)
        rr.tempco = std::make_unique<Resistor::Tempco>(std::move(k));
    rr.m = line.m;

    rr.noiseless = has_flag(el, "noiseless") || card.noise == 0;

    if (const double kf = card.kf; kf != 0) {
        Flicker fl;
        fl.kf = kf;
        fl.af = card.af;
        fl.ef = card.ef;
        // The drawn size, not the effective one.
        const double w = on_line(&ResistorLine::w).value_or(card.defw);
        const double l = on_line(&ResistorLine::l).value_or(given(&ResistorCard::l).value_or(card.defl));
        fl.geom = std::pow(w, card.wf);
        // Without a length (defl defaults to 0) the factor is left out; a zero geom would end up
        // as a divisor in noise.
        if (l > 0) fl.geom *= std::pow(l, card.lf);
        rr.flicker = std::make_unique<Flicker>(fl);
    }

    rr.update(env.temp, env.tnom);
    items_.push_back(std::move(rr));
    return {};
}

Status ResistorGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& r : items_) {
        auto slots = ctx::narrow_slots(m.conductance(r.pos, r.neg), r.name);
        if (!slots) return ostrel::unexpected(std::move(slots.error()));
        r.slots = *slots;
    }
    return {};
}

void ResistorGroup::load(ctx::LoadCtx& c) {
    for (const auto& r : items_) c.stamp_g(ctx::wide_slots(r.slots), r.g);
}

void ResistorGroup::load_ac(ctx::AcCtx& c) {
    for (const auto& r : items_) c.stamp_g(ctx::wide_slots(r.slots), r.g);
}

void ResistorGroup::noise(const ctx::NoiseCtx& c, std::vector<ctx::NoiseSrc>& out) {
    for (const auto& r : items_) {
        // This drops the flicker source as well as the thermal one.
        if (r.noiseless) continue;
        const double t = r.temp_or(c.params.temp);
        // Thermal density is 4kT|g| with T in kelvin; the magnitude keeps it positive for a
        // negative resistance.
        out.push_back(ctx::NoiseSrc::pair(r.pos, r.neg, r.name, r.flicker ? "r" : "",
                                          4.0 * BOLTZMANN * (t + 273.15) * std::fabs(r.g)));
        if (r.flicker) {
            const double i = r.g * (c.x[r.pos] - c.x[r.neg]);
            const auto& f = *r.flicker;
            const double d =
                c.freq > 0 ? f.kf * std::pow(std::fabs(i), f.af) / (f.geom * std::pow(c.freq, f.ef)) : 0.0;
            out.push_back(ctx::NoiseSrc::pair(r.pos, r.neg, r.name, "fid", d));
        }
    }
}

void ResistorGroup::outputs(std::vector<ctx::OutVar>& out) const {
    // eval_outputs and eval_outputs_ac push one value per resistor in this same order, which is
    // what ties a value to its name.
    for (const auto& r : items_)
        out.push_back({"I(" + ctx::dev_display(r.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
}

void ResistorGroup::eval_outputs(std::span<const double> x, const ctx::States&, std::vector<double>& out) {
    for (const auto& r : items_) out.push_back(r.g * (x[r.pos] - x[r.neg]));
}

void ResistorGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double,
                                    std::vector<std::complex<double>>& out) {
    for (const auto& r : items_) out.push_back(r.g * (x[r.pos] - x[r.neg]));
}

Status ResistorGroup::set_temp(const ctx::SimParams& env, double temp) {
    for (auto& r : items_) r.update(temp, env.tnom);
    return {};
}

}  // namespace ostrel_sim::devices::passive
