// The EKV MOSFET's model parameters, one declaration each: name, default,
// lower limit and the card field it binds. A row with a
// lower limit has it applied when the card is read (a value below it, or
// NaN, becomes the limit). Names the card may give that the model does not
// use are listed so that elaboration accepts them, with what they are.
#pragma once

#include <optional>
#include <string_view>

#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::ekv {

// The card's values, limits applied; make negates vto and tcv for a
// p-channel card.
struct Params {
    // None of these has an initialiser; the constructor fills them through the member pointers in
    // EKV_ROWS, so a new field needs a row there or it stays indeterminate. Several use 0 as a
    // switch: e0 = 0 selects the theta form of mobility reduction, q0 = 0 drops the reverse
    // short-channel shift, kf = 0 the flicker noise, iba = 0 impact ionisation, and js = 0 makes
    // both junctions use is. After make, vto and tcv are in n-channel form and must not be flipped
    // again.
    double af, bex, cbd, cbs, cgbo, cgdo, cgso, cj, cjsw, cox, dl, dw, e0, ekvint, fc, gamma, iba, ibb, ibbt, ibn,
        is, js, kf, kp, lambda, leta, lk, mj, mjsw, pb, phi, q0, tcv, theta, ucex, ucrit, vto, weta, xj, xti;
    // Only an intermediate for binding: the temperature update reads tnom below, never this field,
    // so the NaN does not reach the equations.
    double tnom_c;  // degC as given; NaN when the card gives none
    // Filled by make when the card names a temperature, so 25 degC becomes 298.15. Empty means the
    // circuit's nominal temperature, which is supplied at each temperature update and may
    // therefore change between updates.
    std::optional<double> tnom;  // K
    // Derived from ekvint by make and not by the constructor. Code that changes ekvint afterwards
    // has to set this too, as the model looks only at the flag.
    bool simple_interp = false;

    // The declared defaults.
    Params();
    // Reads the card (every default without one).
    static Params make(const Model* card, double polarity);
};

// A row gives name, second accepted name or an empty string, default, unit, description and, for
// some, a lower limit, followed by the field. Rows without a field are accepted but bind nothing.
// Most limits protect a divisor or a root: a card with lk = 0 gets 1e-8, which keeps leff / lk
// finite, and pb = 0 becomes 0.01. The polarity is applied after the limits, so a limit on vto or
// tcv would act on the card's own sign.
inline constexpr BoundParam<Params> EKV_ROWS[] = {
    {{"af", "", 1.0, "", "flicker noise exponent"}, &Params::af},
    {{"bex", "", -1.5, "", "mobility temperature exponent"}, &Params::bex},
    {{"cbd", "", 0.0, "F", "zero-bias bulk-drain bottom capacitance (ad*cj when not given or 0)"}, &Params::cbd},
    {{"cbs", "", 0.0, "F", "zero-bias bulk-source bottom capacitance (as*cj when not given or 0)"}, &Params::cbs},
    {{"cgbo", "", 0.0, "F/m", "gate-bulk overlap capacitance per channel length"}, &Params::cgbo},
    {{"cgdo", "", 0.0, "F/m", "gate-drain overlap capacitance per channel width"}, &Params::cgdo},
    {{"cgso", "", 0.0, "F/m", "gate-source overlap capacitance per channel width"}, &Params::cgso},
    {{"cj", "", 0.0, "F/m^2", "bottom junction capacitance per area"}, &Params::cj},
    {{"cjsw", "", 0.0, "F/m", "sidewall junction capacitance per perimeter"}, &Params::cjsw},
    {{"cox", "", 0.7e-3, "F/m^2", "gate oxide capacitance per area"}, &Params::cox},
    {{"dl", "", 0.0, "m", "channel length correction, added to l"}, &Params::dl},
    {{"dw", "", 0.0, "m", "channel width correction, added to w"}, &Params::dw},
    {{"e0", "", 1e12, "V/m", "mobility reduction field (0 selects the theta form)"}, &Params::e0},
    {{"ekvint", "", 0.0, "", "nonzero selects the simple interpolation function"}, &Params::ekvint},
    {{"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient"}, &Params::fc},
    {{"gamma", "", 1.0, "V^0.5", "body effect factor", 0.0}, &Params::gamma},
    {{"iba", "", 0.0, "1/m", "first impact ionisation coefficient"}, &Params::iba},
    {{"ibb", "", 3e8, "V/m", "second impact ionisation coefficient", 1e8}, &Params::ibb},
    {{"ibbt", "", 9e-4, "1/K", "temperature coefficient of ibb"}, &Params::ibbt},
    {{"ibn", "", 1.0, "", "saturation voltage factor of impact ionisation", 0.1}, &Params::ibn},
    {{"is", "", 1e-14, "A", "bulk junction saturation current"}, &Params::is},
    {{"js", "", 0.0, "A/m^2", "bulk junction saturation current per area"}, &Params::js},
    {{"jsw", "", 0.0, "A/m", "sidewall saturation current per perimeter, not simulated"}},
    {{"kf", "", 0.0, "", "flicker noise coefficient"}, &Params::kf},
    {{"kp", "", 50e-6, "A/V^2", "transconductance parameter"}, &Params::kp},
    {{"lambda", "", 0.5, "", "depletion length coefficient (channel length modulation)", 0.0}, &Params::lambda},
    {{"leta", "", 0.1, "", "short-channel effect coefficient"}, &Params::leta},
    {{"lk", "", 0.29e-6, "m", "reverse short-channel characteristic length", 1e-8}, &Params::lk},
    {{"lmax", "", 0.0, "m", "largest channel length the model is for, not simulated"}},
    {{"lmin", "", 0.0, "m", "smallest channel length the model is for, not simulated"}},
    {{"mfg", "", 0.0, "", "manufacturer, not simulated"}},
    {{"mj", "", 0.5, "", "bottom junction grading coefficient"}, &Params::mj},
    {{"mjsw", "", 0.33, "", "sidewall junction grading coefficient"}, &Params::mjsw},
    {{"n", "", 1.0, "", "junction emission coefficient, not simulated"}},
    {{"nqs", "", 0.0, "", "non-quasi-static switch, not simulated"}},
    {{"pb", "", 0.8, "V", "junction potential of bottom and sidewall", 0.01}, &Params::pb},
    {{"pbsw", "", 0.8, "V", "sidewall junction potential, not simulated (pb serves both)"}},
    {{"phi", "", 0.7, "V", "bulk Fermi potential, twice", 0.1}, &Params::phi},
    {{"q0", "", 0.0, "A*s/m^2", "reverse short-channel charge density"}, &Params::q0},
    {{"qg", "", 0.0, "", "not simulated"}},
    {{"rd", "", 0.0, "Ohm", "drain resistance, not simulated"}},
    {{"rdc", "", 0.0, "Ohm", "drain contact resistance, not simulated"}},
    {{"ron", "", 0.0, "Ohm", "on resistance, not simulated"}},
    {{"rs", "", 0.0, "Ohm", "source resistance, not simulated"}},
    {{"rsc", "", 0.0, "Ohm", "source contact resistance, not simulated"}},
    {{"rsh", "", 0.0, "Ohm/sq", "sheet resistance, not simulated"}},
    {{"satlim", "", 0.0, "", "not simulated"}},
    {{"tcv", "", 1e-3, "V/K", "threshold voltage temperature coefficient"}, &Params::tcv},
    {{"theta", "", 0.0, "1/V", "mobility reduction coefficient (used when e0 is 0)"}, &Params::theta},
    {{"tnom", "tref", kUnset, "degC", "parameter measurement temperature (the circuit's tnom when not given)"}, &Params::tnom_c},
    {{"tr1", "", 0.0, "", "not simulated"}},
    {{"tr2", "", 0.0, "", "not simulated"}},
    {{"tt", "", 0.0, "s", "transit time, not simulated"}},
    {{"ucex", "", 0.8, "", "temperature exponent of ucrit"}, &Params::ucex},
    {{"ucrit", "", 1e8, "V/m", "longitudinal critical field", 1e5}, &Params::ucrit},
    {{"vds", "", 0.0, "V", "not simulated"}},
    {{"vto", "vt0", 0.5, "V", "long-channel threshold voltage"}, &Params::vto},
    {{"weta", "", 0.25, "", "narrow-channel effect coefficient"}, &Params::weta},
    {{"wmax", "", 0.0, "m", "largest channel width the model is for, not simulated"}},
    {{"wmin", "", 0.0, "m", "smallest channel width the model is for, not simulated"}},
    {{"xj", "", 0.1e-6, "m", "junction depth", 1e-9}, &Params::xj},
    {{"xti", "", 3.0, "", "saturation current temperature exponent"}, &Params::xti},
};
// Built from the same rows at compile time, so the accepted names and the bound fields cannot
// drift apart.
inline constexpr auto EKV_PARAMS = param_specs(EKV_ROWS);

// Defined here because it needs EKV_ROWS, whose member pointers in turn need the complete struct.
// The null card makes every row yield its default. Binding without limits is enough, since each
// default that has a limit already meets it.
inline Params::Params() { bind_all(*this, EKV_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct EkvLine {
    // A short-lived carrier: EkvGroup::add copies the values into the device, all but temp, which
    // it reads separately to learn whether the element gave one. The off flag is no number and has
    // no row here. Lengths are the drawn ones; the card's dl and dw are added later, so w = 1e-4
    // with dw = -1e-6 acts as 9.9e-5.
    double l, w, ad, as, pd, ps, m, temp, ic_vds, ic_vgs, ic_vbs;
};
// No row has a lower limit, so values arrive as written. An element that gives neither w nor l is
// 100 um by 100 um, and without areas and perimeters it has no junction capacitance unless the
// card sets cbd or cbs. Initial voltages are given with their physical sign and turned to
// n-channel form in the load: icvgs = -1.5 on a p-channel device starts it at 1.5.
inline constexpr BoundParam<EkvLine> EKV_LINE[] = {
    {{"l", "", 1e-4, "m", "channel length"}, &EkvLine::l},
    {{"w", "", 1e-4, "m", "channel width"}, &EkvLine::w},
    {{"ad", "", 0.0, "m^2", "drain area"}, &EkvLine::ad},
    {{"as", "", 0.0, "m^2", "source area"}, &EkvLine::as},
    {{"pd", "", 0.0, "m", "drain perimeter"}, &EkvLine::pd},
    {{"ps", "", 0.0, "m", "source perimeter"}, &EkvLine::ps},
    {{"m", "", 1.0, "", "parallel multiplier"}, &EkvLine::m},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}, &EkvLine::temp},
    {{"icvds", "ic1", 0.0, "V", "initial drain-source voltage"}, &EkvLine::ic_vds},
    {{"icvgs", "ic2", 0.0, "V", "initial gate-source voltage"}, &EkvLine::ic_vgs},
    {{"icvbs", "ic3", 0.0, "V", "initial bulk-source voltage"}, &EkvLine::ic_vbs},
};

}  // namespace ostrel_sim::devices::ekv
