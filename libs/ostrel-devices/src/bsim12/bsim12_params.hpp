// The BSIM1 and BSIM2 model parameters, one line each: name, the levels
// that read it, default, unit and what it is. The two levels read different
// names and, where they share one, may default it differently: ROW2 and
// SIZED2 give the BSIM1 default, then the BSIM2 one, and make a table row
// per level. A SIZED parameter also has its length and width coefficients
// (the l and w rows, default 0). A NAME is accepted and not read. Every
// BSIM1 default is 0.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::bsim12 {

// The accepted-name lists of the two levels, in the family's list order.
inline constexpr std::uint8_t kBsim1 = 1;
// The two levels are separate bits, 1 and 2, so a row's mask can name either one, while the
// ModelCard constructor is given the bit of the level it is to read.
inline constexpr std::uint8_t kBsim2 = 2;

// clang-format off
#define BSIM12_CARD(ROW, ROW2, SIZED, SIZED2, NAME) \
    SIZED(ai0, kBsim2, 0.0, "", "output conductance factor") \
    SIZED(aib, kBsim2, 0.0, "1/V", "bulk sensitivity of ai0") \
    SIZED(bi0, kBsim2, 0.0, "V", "output conductance exponent") \
    SIZED(bib, kBsim2, 0.0, "", "bulk sensitivity of bi0") \
    ROW(cgbo, kEveryList, 0.0, "F/m", "gate-bulk overlap capacitance per channel length") \
    ROW(cgdo, kEveryList, 0.0, "F/m", "gate-drain overlap capacitance per channel width") \
    ROW(cgso, kEveryList, 0.0, "F/m", "gate-source overlap capacitance per channel width") \
    ROW(cj, kEveryList, 0.0, "F/m^2", "bulk junction bottom capacitance per area") \
    ROW(cjsw, kEveryList, 0.0, "F/m", "bulk junction sidewall capacitance per perimeter") \
    NAME(dell, kEveryList, 0.0, "", "not simulated") \
    ROW(dl, kEveryList, 0.0, "um", "channel length reduction") \
    ROW(dw, kEveryList, 0.0, "um", "channel width reduction") \
    SIZED(eta, kBsim1, 0.0, "", "drain-induced barrier lowering") \
    SIZED(eta0, kBsim2, 0.0, "", "drain-induced barrier lowering") \
    SIZED(etab, kBsim2, 0.0, "1/V", "bulk sensitivity of eta0") \
    ROW(js, kEveryList, 0.0, "A/m^2", "bulk junction saturation current per area") \
    SIZED2(k1, 0.0, 0.8, "V^0.5", "body effect coefficient") \
    SIZED(k2, kEveryList, 0.0, "", "charge sharing coefficient") \
    NAME(lmax, kEveryList, 0.0, "m", "largest channel length the model is for, not simulated") \
    NAME(lmin, kEveryList, 0.0, "m", "smallest channel length the model is for, not simulated") \
    ROW(mj, kEveryList, 0.0, "", "bottom junction grading coefficient") \
    ROW(mjsw, kEveryList, 0.0, "", "sidewall junction grading coefficient") \
    ROW(mu0, kBsim2, 400.0, "cm^2/Vs", "low-field mobility") \
    SIZED(mu0b, kBsim2, 0.0, "cm^2/V^2s", "bulk sensitivity of mu0") \
    SIZED(mu20, kBsim2, 1.5, "", "drain sensitivity of the current factor") \
    SIZED(mu2b, kBsim2, 0.0, "1/V", "bulk sensitivity of mu20") \
    SIZED(mu2g, kBsim2, 0.0, "1/V", "gate sensitivity of mu20") \
    SIZED(mu30, kBsim2, 10.0, "cm^2/V^2s", "linear drain dependence of mobility") \
    SIZED(mu3b, kBsim2, 0.0, "cm^2/V^3s", "bulk sensitivity of mu30") \
    SIZED(mu3g, kBsim2, 0.0, "cm^2/V^3s", "gate sensitivity of mu30") \
    SIZED(mu40, kBsim2, 0.0, "cm^2/V^3s", "quadratic drain dependence of mobility") \
    SIZED(mu4b, kBsim2, 0.0, "cm^2/V^4s", "bulk sensitivity of mu40") \
    SIZED(mu4g, kBsim2, 0.0, "cm^2/V^4s", "gate sensitivity of mu40") \
    SIZED(mus, kBsim1, 0.0, "cm^2/Vs", "mobility at drain bias vdd") \
    SIZED(mus0, kBsim2, 500.0, "cm^2/Vs", "mobility at drain bias vdd") \
    SIZED(musb, kBsim2, 0.0, "cm^2/V^2s", "bulk sensitivity of mus0") \
    ROW(muz, kBsim1, 0.0, "cm^2/Vs", "mobility at zero drain bias") \
    SIZED2(n0, 0.0, 1.4, "", "subthreshold slope") \
    SIZED2(nb, 0.0, 0.5, "", "bulk sensitivity of the subthreshold slope") \
    SIZED(nd, kEveryList, 0.0, "", "drain sensitivity of the subthreshold slope") \
    ROW(pb, kEveryList, 0.0, "V", "bottom junction potential (at least 0.1)") \
    ROW(pbsw, kEveryList, 0.0, "V", "sidewall junction potential (at least 0.1)") \
    SIZED2(phi, 0.0, 0.75, "V", "surface inversion potential") \
    ROW(rsh, kEveryList, 0.0, "Ohm/sq", "drain and source diffusion sheet resistance") \
    ROW2(temp, 0.0, 27.0, "degC", "temperature of the thermal voltage") \
    ROW2(tox, 0.0, 0.03, "um", "gate oxide thickness") \
    SIZED(u0, kBsim1, 0.0, "1/V", "gate field mobility degradation") \
    SIZED(u1, kBsim1, 0.0, "um/V", "velocity saturation coefficient") \
    SIZED(u10, kBsim2, 0.1, "1/V", "velocity saturation coefficient") \
    SIZED(u1b, kBsim2, 0.0, "1/V^2", "bulk sensitivity of u10") \
    SIZED(u1d, kBsim2, 0.0, "", "drain sensitivity of u10") \
    SIZED(ua0, kBsim2, 0.2, "1/V", "linear gate mobility degradation") \
    SIZED(uab, kBsim2, 0.0, "1/V^2", "bulk sensitivity of ua0") \
    SIZED(ub0, kBsim2, 0.0, "1/V^2", "quadratic gate mobility degradation") \
    SIZED(ubb, kBsim2, 0.0, "1/V^3", "bulk sensitivity of ub0") \
    ROW(vbb, kBsim2, -5.0, "V", "bulk supply voltage of the fit") \
    ROW2(vdd, 0.0, 5.0, "V", "drain supply voltage of the fit") \
    SIZED2(vfb, 0.0, -1.0, "V", "flat-band voltage") \
    ROW(vgg, kBsim2, 5.0, "V", "gate supply voltage of the fit") \
    SIZED(vghigh, kBsim2, 0.2, "V", "upper end of the gate transition region") \
    SIZED(vglow, kBsim2, -0.15, "V", "lower end of the gate transition region") \
    SIZED(vof0, kBsim2, 1.8, "", "subthreshold offset") \
    SIZED(vofb, kBsim2, 0.0, "1/V", "bulk sensitivity of vof0") \
    SIZED(vofd, kBsim2, 0.0, "1/V", "drain sensitivity of vof0") \
    NAME(wdf, kEveryList, 0.0, "", "not simulated") \
    NAME(wmax, kEveryList, 0.0, "m", "largest channel width the model is for, not simulated") \
    NAME(wmin, kEveryList, 0.0, "m", "smallest channel width the model is for, not simulated") \
    SIZED(x2e, kBsim1, 0.0, "1/V", "bulk sensitivity of eta") \
    SIZED(x2ms, kBsim1, 0.0, "cm^2/V^2s", "bulk sensitivity of mus") \
    SIZED(x2mz, kBsim1, 0.0, "cm^2/V^2s", "bulk sensitivity of muz") \
    SIZED(x2u0, kBsim1, 0.0, "1/V^2", "bulk sensitivity of u0") \
    SIZED(x2u1, kBsim1, 0.0, "um/V^2", "bulk sensitivity of u1") \
    SIZED(x3e, kBsim1, 0.0, "1/V", "drain sensitivity of eta") \
    SIZED(x3ms, kBsim1, 0.0, "cm^2/V^2s", "drain sensitivity of mus") \
    SIZED(x3u1, kBsim1, 0.0, "um/V^2", "drain sensitivity of u1") \
    ROW(xpart, kEveryList, 0.0, "", "charge partition selector")
// clang-format on

#define BSIM12_FIELD(n, ...) double n = 0.0;
// One sized name becomes three fields: vfb gives vfb, lvfb and wvfb. A new parameter must
// therefore not be called l or w plus the name of a sized one, or the struct would declare the
// same field twice.
#define BSIM12_SIZED_FIELDS(n, ...) double n = 0.0, l##n = 0.0, w##n = 0.0;
// Swallows its arguments, so a name that is accepted but not read takes up no field in the card.
#define BSIM12_NONE(...)

// The card as one level reads it: every name that level does not read
// stays 0.
struct ModelCard {
    // The single-default and two-default kinds use the same field macro, because a name shared by
    // both levels is still one field; only its table rows differ. The fields start at 0 before the
    // constructor body binds the card, which is why a name outside the chosen level reads as 0.
    BSIM12_CARD(BSIM12_FIELD, BSIM12_FIELD, BSIM12_SIZED_FIELDS, BSIM12_SIZED_FIELDS, BSIM12_NONE)

    // The card's values, and the declared defaults of the level whose list
    // bit is `list`, for the names it does not give.
    ModelCard(const Model* model, std::uint8_t list);
};

// The one token n becomes both the text matched on the card and the pointer to the field, so the
// two cannot drift apart. Write it in lower case, since the constructor lowers the card's names
// before the lookup. The comma at the end belongs to the row and lets the expansions follow one
// another in the array.
#define BSIM12_ROW(n, lists, dflt, unit, what) {{#n, "", dflt, unit, what, kNoLow, kNoLimit, lists}, &ModelCard::n},
// Two rows share a name and a field but carry different level bits and defaults. For k1 the BSIM1
// row has 0 and the BSIM2 row 0.8, and the level bit passed to the constructor decides which
// applies.
#define BSIM12_ROW2(n, d1, d2, unit, what) BSIM12_ROW(n, kBsim1, d1, unit, what) BSIM12_ROW(n, kBsim2, d2, unit, what)
// Neighbouring string literals join, so "l" #n for vfb reads "lvfb" and points at the field of
// that name. With the default of 0, a parameter whose coefficients are not on the card keeps one
// value for every size. They count per micrometre because the make functions divide them by a size
// in that unit.
#define BSIM12_COEFFS(n, lists)                                                                                 \
    {{"l" #n, "", 0.0, "", "length dependence of " #n " (per um)", kNoLow, kNoLimit, lists}, &ModelCard::l##n}, \
    {{"w" #n, "", 0.0, "", "width dependence of " #n " (per um)", kNoLow, kNoLimit, lists}, &ModelCard::w##n},
// Three rows in all: the parameter, then its length and its width coefficient, each with the same
// level mask.
#define BSIM12_SIZED(n, lists, dflt, unit, what) BSIM12_ROW(n, lists, dflt, unit, what) BSIM12_COEFFS(n, lists)
// The parameter gets a row per level but its coefficients only one each for both levels, as their
// default is 0 in either case. So k1 expands to four rows: k1 twice, then lk1 and wk1.
#define BSIM12_SIZED2(n, d1, d2, unit, what) BSIM12_ROW2(n, d1, d2, unit, what) BSIM12_COEFFS(n, kEveryList)
// The row ends without a field pointer, which pairs with BSIM12_NONE above: there is no field to
// point at. A parameter that is to be read needs another kind in the list, which then adds the
// field and the row together.
#define BSIM12_NAME(n, lists, dflt, unit, what) {{#n, "", dflt, unit, what, kNoLow, kNoLimit, lists}},

// Second expansion of the same list, this time into rows, so a line added to the list reaches both
// the struct and this table. A new kind of line needs a macro argument in both expansions.
inline constexpr BoundParam<ModelCard> BSIM12_ROWS[] = {
    BSIM12_CARD(BSIM12_ROW, BSIM12_ROW2, BSIM12_SIZED, BSIM12_SIZED2, BSIM12_NAME)};
// Derived from the rows at compile time, so it needs no upkeep of its own. The helper macros end
// just below, while BSIM12_CARD itself stays defined for whoever includes this header.
inline constexpr auto BSIM12_PARAMS = param_specs(BSIM12_ROWS);

#undef BSIM12_FIELD
#undef BSIM12_SIZED_FIELDS
#undef BSIM12_NONE
#undef BSIM12_ROW
#undef BSIM12_ROW2
#undef BSIM12_COEFFS
#undef BSIM12_SIZED
#undef BSIM12_SIZED2
#undef BSIM12_NAME

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct Bsim12Line {
    // These fields have no initialisers; their defaults stand in BSIM12_LINE, so an instance has
    // to be filled from that table before it is read. A new field needs a row there too.
    double l, w, ad, as, pd, ps, nrd, nrs, m, icvds, icvgs, icvbs;
};
// Lengths, areas and perimeters are in plain metres here, whereas dl and dw on the card are in
// micrometres, hence the 1e-6 in the make functions. A line with neither l nor w describes a 5 um
// by 5 um channel. The square counts nrd and nrs default to kUnset instead of 1, so a reader can
// tell a missing value from a given one.
inline constexpr BoundParam<Bsim12Line> BSIM12_LINE[] = {
    {{"l", "", 5e-6, "m", "channel length"}, &Bsim12Line::l},
    {{"w", "", 5e-6, "m", "channel width"}, &Bsim12Line::w},
    {{"ad", "", 0.0, "m^2", "drain area"}, &Bsim12Line::ad},
    {{"as", "", 0.0, "m^2", "source area"}, &Bsim12Line::as},
    {{"pd", "", 0.0, "m", "drain perimeter"}, &Bsim12Line::pd},
    {{"ps", "", 0.0, "m", "source perimeter"}, &Bsim12Line::ps},
    {{"nrd", "", kUnset, "", "drain squares (none: one square)"}, &Bsim12Line::nrd},
    {{"nrs", "", kUnset, "", "source squares (none: one square)"}, &Bsim12Line::nrs},
    {{"m", "", 1.0, "", "parallel multiplier"}, &Bsim12Line::m},
    {{"icvds", "ic1 vds", 0.0, "V", "initial drain-source voltage"}, &Bsim12Line::icvds},
    {{"icvgs", "ic2 vgs", 0.0, "V", "initial gate-source voltage"}, &Bsim12Line::icvgs},
    {{"icvbs", "ic3 vbs", 0.0, "V", "initial bulk-source voltage"}, &Bsim12Line::icvbs},
};

}  // namespace ostrel_sim::devices::bsim12
