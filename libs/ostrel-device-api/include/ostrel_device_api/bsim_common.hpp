// Text and math helpers of the BSIM families' model checks. The checks are
// written with C printf templates ("Fatal: Toxe = %g is not positive."), and
// cfmt reproduces C's %g for them without a variadic call.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::bsim_common {

// Fills %g and %d from args in order (0 once they run out); %% is a percent
// sign and any other % sequence is copied unchanged.
std::string cfmt(std::string_view tmpl, std::span<const double> args);
inline std::string cfmt(std::string_view tmpl, std::initializer_list<double> args) {
    return cfmt(tmpl, std::span<const double>(args.begin(), args.size()));
}

// The error text of a failed parameter check: the lines beginning "Fatal",
// in order, then "Fatal error(s) detected during <model> parameter
// checking", joined with "; ". Warnings and tab-led continuations are left
// out.
std::string fatal_message(std::span<const std::string> lines, std::string_view model);

// The lines of one model check, in order. A line beginning "Fatal" fails
// the check; the others are warnings (some of which correct a value).
class CheckLines {
public:
    explicit CheckLines(std::vector<std::string>& lines) : lines_(lines) {}
    void say(std::string_view tmpl, std::initializer_list<double> args = {}) {
        lines_.push_back(cfmt(tmpl, args));
        if (tmpl.rfind("Fatal", 0) == 0) fatal_ = true;
    }
    bool fatal() const { return fatal_; }

private:
    std::vector<std::string>& lines_;
    bool fatal_ = false;
};

// The size-dependent checks BSIM3 and BSIM4 share row for row; the
// mobility and saturation velocity at the current temperature are passed
// because the two models keep them in different records.
template <class SizeDep>
void shared_size_checks(CheckLines& out, const SizeDep& p, double u0temp, double vsattemp) {
    if (p.nsub <= 0.0) out.say("Fatal: Nsub = %g is not positive.", {p.nsub});
    if (p.ngate < 0.0) out.say("Fatal: Ngate = %g Ngate is not positive.", {p.ngate});
    if (p.ngate > 1.0e25) out.say("Fatal: Ngate = %g Ngate is too high", {p.ngate});
    if (p.xj <= 0.0) out.say("Fatal: Xj = %g is not positive.", {p.xj});
    if (p.dvt1 < 0.0) out.say("Fatal: Dvt1 = %g is negative.", {p.dvt1});
    if (p.dvt1w < 0.0) out.say("Fatal: Dvt1w = %g is negative.", {p.dvt1w});
    if (p.w0 == -p.weff) out.say("Fatal: (W0 + Weff) = 0.0 causing divided-by-zero.");
    if (p.dsub < 0.0) out.say("Fatal: Dsub = %g is negative.", {p.dsub});
    if (p.b1 == -p.weff) out.say("Fatal: (B1 + Weff) = 0.0 causing divided-by-zero.");
    if (u0temp <= 0.0) out.say("Fatal: u0 at current temperature = %g is not positive.", {u0temp});
    if (p.delta < 0.0) out.say("Fatal: Delta = %g is less than zero.", {p.delta});
    if (vsattemp <= 0.0) out.say("Fatal: Vsat at current temperature = %g is not positive.", {vsattemp});
    if (p.pclm <= 0.0) out.say("Fatal: Pclm = %g is not positive.", {p.pclm});
    if (p.drout < 0.0) out.say("Fatal: Drout = %g is negative.", {p.drout});
}

// The body-effect coefficients k1 and k2: defaults when the card gives one of
// them, else from gamma1 and gamma2 (from the channel doping and the
// substrate doping when not given) over vbx and vbm, whose signs are made
// negative. The BSIM models share this derivation; they differ only in the
// names of the doping, sqrt(phi) and the oxide capacitance.
template <class SizeDep, class Given>
void body_effect(SizeDep& p, const Given& g, double doping, double sqrt_phi, double cox) {
    if (g.k1 || g.k2) {
        if (!g.k1) p.k1 = 0.53;
        if (!g.k2) p.k2 = -0.0186;
        return;
    }
    if (!g.vbx) p.vbx = p.phi - 7.7348e-4 * doping * p.xt * p.xt;
    if (p.vbx > 0.0) p.vbx = -p.vbx;
    if (p.vbm > 0.0) p.vbm = -p.vbm;
    if (!g.gamma1) p.gamma1 = 5.753e-12 * std::sqrt(doping) / cox;
    if (!g.gamma2) p.gamma2 = 5.753e-12 * std::sqrt(p.nsub) / cox;
    const double t0 = p.gamma1 - p.gamma2;
    const double t1 = std::sqrt(p.phi - p.vbx) - sqrt_phi;
    const double t2 = std::sqrt(p.phi * (p.phi - p.vbm)) - p.phi;
    p.k2 = t0 * t1 / (2.0 * t2 + p.vbm);
    p.k1 = p.gamma2 - 2.0 * p.k2 * std::sqrt(p.phi - p.vbm);
}

// How a BSIM card row binds: the record field and the flag that says the
// card gave it; a switch is stored truncated toward zero. A row without a
// field is a name the card may give that the model does not read.
template <class M>
struct CardBind {
    double M::*field = nullptr;
    bool M::Given::*given = nullptr;
    bool whole = false;
};

// A row of a BSIM card as the family's one list of its parameters makes it.
// The rows are split at compile time into the table and the bindings,
// index for index (card_column), so the program holds the text once.
template <class M>
struct CardRow {
    ParamSpec spec;
    CardBind<M> bind;
};

// One part of every row, in row order: &CardRow<M>::spec makes the table,
// &CardRow<M>::bind the bindings.
template <class M, std::size_t N, class P>
constexpr std::array<P, N> card_column(const CardRow<M> (&rows)[N], P CardRow<M>::*part) {
    std::array<P, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = rows[i].*part;
    return out;
}

// The declared defaults; a field whose default the set-up works out (kUnset)
// keeps the 0 it starts with.
template <class M, std::size_t N>
void card_defaults(M& m, const std::array<ParamSpec, N>& specs, const std::array<CardBind<M>, N>& binds) {
    for (std::size_t i = 0; i < N; ++i)
        if (binds[i].field && !std::isnan(specs[i].dflt)) m.*binds[i].field = specs[i].dflt;
}

// The index of the first row that has `name` as its name or a synonym; the
// table's size for a name no row declares. Each element binds its own card,
// so the names are indexed once per table instead of searched row by row.
template <const auto& Specs>
std::size_t card_index(std::string_view name) {
    static const auto index = [] {
        std::unordered_map<std::string_view, std::size_t> m;
        for (std::size_t i = 0; i < Specs.size(); ++i) {
            m.emplace(Specs[i].name, i);
            any_word(Specs[i].synonyms, [&](std::string_view w) { return m.emplace(w, i), false; });
        }
        return m;
    }();
    const auto it = index.find(name);
    return it == index.end() ? Specs.size() : it->second;
}

// Stores a value through a row that binds a field, and marks it given.
template <class M>
void card_store(M& m, const CardBind<M>& b, double value) {
    m.*b.field = b.whole ? std::trunc(value) : value;
    m.given.*b.given = true;
}

// Stores a card value under the row that declares `name`; false for a name
// the model does not read (no row, or a row without a field).
template <const auto& Specs, class M, std::size_t N>
bool card_set(M& m, const std::array<CardBind<M>, N>& binds, std::string_view name, double value) {
    static_assert(Specs.size() == N);
    const std::size_t i = card_index<Specs>(name);
    if (i == N || !binds[i].field) return false;
    card_store(m, binds[i], value);
    return true;
}

// The expansions of a BSIM family's card list, CARD(BINNED, BINNED_O, REAL,
// SWITCH, NAME), where each kind takes (name, synonyms, default, unit,
// what, and whatever more the family's own expansions read) and BINNED_O's
// synonym is a bare word that the l, w and p rows spell with their prefix. The family's record is named Model; its fields
// and given flags, its binned values and its rows come from the one list.
#define BSIM_MODEL_FIELDS(CARD) CARD(BSIM_BIN_FIELDS_, BSIM_BIN_FIELDS_, BSIM_FIELD_, BSIM_FIELD_, BSIM_NONE_)
#define BSIM_GIVEN_FLAGS(CARD) CARD(BSIM_BIN_FLAGS_, BSIM_BIN_FLAGS_, BSIM_FLAG_, BSIM_FLAG_, BSIM_NONE_)
#define BSIM_EACH_BINNED(CARD, X) CARD(X, X, BSIM_NONE_, BSIM_NONE_, BSIM_NONE_)
#define BSIM_BINNED_FIELDS(CARD) BSIM_EACH_BINNED(CARD, BSIM_FIELD_)
#define BSIM_CARD_ROWS(CARD) CARD(BSIM_BINNED_ROWS_, BSIM_BINNED_O_ROWS_, BSIM_ROW_, BSIM_SWITCH_ROW_, BSIM_NAME_ROW_)

#define BSIM_FIELD_(n, ...) double n = 0.0;
#define BSIM_BIN_FIELDS_(n, ...) double n = 0.0, l##n = 0.0, w##n = 0.0, p##n = 0.0;
#define BSIM_FLAG_(n, ...) bool n = false;
#define BSIM_BIN_FLAGS_(n, ...) bool n = false, l##n = false, w##n = false, p##n = false;
#define BSIM_NONE_(...)
#define BSIM_ROW_(n, syn, dflt, unit, what, ...) {{#n, syn, dflt, unit, what}, {&Model::n, &Model::Given::n}},
#define BSIM_SWITCH_ROW_(n, syn, dflt, unit, what, ...) \
    {{#n, syn, dflt, unit, what}, {&Model::n, &Model::Given::n, true}},
#define BSIM_NAME_ROW_(n, syn, dflt, unit, what, ...) {{#n, syn, dflt, unit, what}, {}},
#define BSIM_BIN_ROWS_(n, syn, lsyn, wsyn, psyn, dflt, unit, what)                                \
    {{#n, syn, dflt, unit, what}, {&Model::n, &Model::Given::n}},                                 \
    {{"l" #n, lsyn, 0.0, "", "length dependence of " #n}, {&Model::l##n, &Model::Given::l##n}},   \
    {{"w" #n, wsyn, 0.0, "", "width dependence of " #n}, {&Model::w##n, &Model::Given::w##n}},    \
    {{"p" #n, psyn, 0.0, "", "cross-term dependence of " #n}, {&Model::p##n, &Model::Given::p##n}},
#define BSIM_BINNED_ROWS_(n, syn, dflt, unit, what, ...) BSIM_BIN_ROWS_(n, syn, "", "", "", dflt, unit, what)
#define BSIM_BINNED_O_ROWS_(n, o, dflt, unit, what, ...) \
    BSIM_BIN_ROWS_(n, #o, "l" #o, "w" #o, "p" #o, dflt, unit, what)

// C's %g conversion with six significant digits, except that the choice of
// notation looks at the unrounded exponent.
std::string fmt_g(double x);

// C math names, so that model code reads like its published form.
inline double exp(double x) { return std::exp(x); }
inline double log(double x) { return std::log(x); }
inline double log10(double x) { return std::log10(x); }
inline double sqrt(double x) { return std::sqrt(x); }
inline double pow(double x, double y) { return std::pow(x, y); }
inline double fabs(double x) { return std::fabs(x); }
inline double atan(double x) { return std::atan(x); }
inline double MAX(double a, double b) { return a > b ? a : b; }
inline bool truth(double x) { return x != 0.0; }

// The matrix slots of a four-terminal MOSFET with internal drain and source
// nodes (dp, sp; equal to d and s without series resistance), in
// reservation order.
enum MosPos : std::size_t {
    P_DD, P_GG, P_SS, P_BB, P_DPDP, P_SPSP, P_DDP, P_GB, P_GDP, P_GSP, P_SSP,
    P_BDP, P_BSP, P_DPSP, P_DPD, P_BG, P_DPG, P_SPG, P_SPS, P_DPB, P_SPB, P_SPDP,
    P_COUNT
};
using MosSlots = std::array<std::size_t, P_COUNT>;

MosSlots reserve_mos_slots(ctx::MatrixAlloc& a, std::size_t d, std::size_t g, std::size_t s, std::size_t b,
                           std::size_t dp, std::size_t sp);

// Slots of the 4 x 4 intrinsic block (dp, g, sp, b), row-major.
inline constexpr MosPos kMosBlock[16] = {P_DPDP, P_DPG, P_DPSP, P_DPB, P_GDP, P_GG, P_GSP, P_GB,
                                         P_SPDP, P_SPG, P_SPSP, P_SPB, P_BDP, P_BG, P_BSP, P_BB};

// The small-signal stamps of the drain and source series conductances.
void stamp_series_ac(ctx::AcCtx& ctx, const MosSlots& slots, double gd, double gs);

}  // namespace ostrel_sim::devices::bsim_common
