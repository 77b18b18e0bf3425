// The classic MOSFET's model parameters (levels 1, 2, 3 and 6), one
// declaration each: name, default and the model field it binds. The levels
// accept different names, so each row says which levels' lists hold it.
// Names the card may give that no level simulates are listed so that
// elaboration accepts them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/param_table.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::devices::mos {

// The row bits of the levels' cards (family.cpp).
inline constexpr std::uint8_t L1 = 1, L2 = 2, L3 = 4, L6 = 8;
// These are mask bits, so they combine by OR: L123 is 1 + 2 + 4 = 7, LALL is 15, and a row marked
// L1 | L3 | L6 carries 13. A spelling may stand in two rows as long as their masks share no bit.
// "tnom" does so: it is an alias of t_measured under mask 13 and a row of its own under L2 (2),
// and 13 & 2 is 0, so each level finds one meaning for it. Widening either mask would make the
// name ambiguous.
inline constexpr std::uint8_t L123 = L1 | L2 | L3, LALL = L1 | L2 | L3 | L6;

// The enumerators count from 0 without gaps and are neither the level numbers nor the mask bits
// above. Level::L6 is 3, while the constant L6 is 8; the two are related by 1 << value, here 1 <<
// 3 = 8. The enum is scoped, which lets both sets of names live in one namespace. Using an
// enumerator where a mask is expected would pick wrong rows: Level::L2 has the value 1, which is
// the bit of level 1. An instance's level and its per-level parameter set have to change together,
// as the dispatch test does.
enum class Level : std::uint8_t { L1 = 0, L2 = 1, L3 = 2, L6 = 3 };

// The model part of an instance, read from the card once. The fields of the
// first block are bound from their rows below; make works out the rest, and
// those rows whose default is worked out (kp, kc, mjsw, lambda0) from what
// the card gives.
struct MModel {
    // None of the doubles in this block has an initialiser; the constructor fills them through the
    // row table. A field added here without a bound row would therefore hold an indeterminate
    // value, so add the row as well or give the field an initialiser. Values keep the units of
    // their rows, which are not all SI: nsub is per cm^3 and uo is in cm^2/Vs, while tox is in
    // metres. Formulas have to convert, as the channel tests do with uo * 1e-4, which turns the
    // default 600 into 0.06 m^2/Vs.
    double vto, kp, gamma, phi, lambda;
    double rd, rs, rsh, rg, rb, rds;
    double cbd, cbs;
    double is, js, n, pb;
    double cgso, cgdo, cgbo;
    double cj, mj, cjsw, mjsw;
    double ld, wd, fc, tt;
    double kf, af, nlev, gdsnoi;
    double uo, k1, nsub, nfs, xj;
    double ucrit, uexp, vmax, neff;
    double delta, theta, eta, kappa;
    double kv, nv, kc, nc, gamma1;
    double lambda0, lambda1;
    double tox, tpg, nss;
    double t_measured, tnom_plain;  // degC as given (level 2 reads the plain one)
    // The instance's geometry when its element line does not give it.
    double def_l, def_w, def_ad, def_as, def_pd, def_ps, def_nrd, def_nrs;

    // From here on no row binds a field, so each one that lacks a default state of its own carries
    // an initialiser. The optional keeps an absent t_abs apart from a given 0 degrees C, which is
    // a real temperature. The *_given flags serve the same end: rd defaults to 0, so a card that
    // says rd = 0 could not otherwise be told from one that leaves rd to rsh and nrd. Mind the
    // units: tnom is in kelvin, 27 + 273.15 = 300.15, while t_measured and tnom_plain stay in
    // degrees C.
    std::optional<double> t_abs;  // card "t_abs", degrees C
    double t_rel = 0.0;           // relative temperature offset, degrees C
    double polarity = 1.0;
    double cox = 0.0, cox_nom = 0.0;
    double tnom = 300.15;  // kelvin
    double xd = 0.0, xd2 = 0.0;  // from nsub
    double delta_w = 0.0;
    bool rd_given = false, rs_given = false, cbd_given = false, cbs_given = false;
    bool cox_pos = false;
    Level level = Level::L1;

    // The declared defaults.
    MModel();
    // The card (or none) read at the build context's nominal temperature;
    // the error is the bare message ("MOSFET level 2.5", "Nsub < Ni", ...).
    static ostrel::Expected<MModel, std::string> make(const Model* card, const SimParams& ctx);
};

// A row reads: name, space-separated aliases, default, unit, description, lower and upper limit,
// level mask, then the field it fills. A row without a field pointer has nowhere to store its
// value, so binding leaves the model untouched; t_abs is such a row, and the model's field of that
// name keeps its empty state until other code sets it. A kUnset default lets later code see from
// the value that the card was silent. Rows such as gamma, phi and vto have ordinary defaults
// although nsub can replace them, so for these the stored number alone does not tell whether the
// card gave it.
inline constexpr BoundParam<MModel> MOS_ROWS[] = {
    {{"ad", "", kUnset, "m^2", "default drain junction area (the option defad when not given)", 0.0, kNoLimit, L123}, &MModel::def_ad},
    {{"af", "", 1.0, "", "flicker noise exponent", 0.0, kNoLimit, L123}, &MModel::af},
    {{"alpha", "", 0.0, "", "impact ionisation coefficient, not simulated", kNoLow, kNoLimit, L3}},
    {{"as", "", kUnset, "m^2", "default source junction area (the option defas when not given)", 0.0, kNoLimit, L123}, &MModel::def_as},
    {{"cbd", "", 0.0, "F", "zero-bias bulk-drain junction capacitance (from cj and ad when not given)", 0.0, kNoLimit, LALL}, &MModel::cbd},
    {{"cbs", "", 0.0, "F", "zero-bias bulk-source junction capacitance (from cj and as when not given)", 0.0, kNoLimit, LALL}, &MModel::cbs},
    {{"cgbo", "", 0.0, "F/m", "gate-bulk overlap capacitance per channel length", 0.0, kNoLimit, LALL}, &MModel::cgbo},
    {{"cgdo", "", 0.0, "F/m", "gate-drain overlap capacitance per channel width", 0.0, kNoLimit, LALL}, &MModel::cgdo},
    {{"cgso", "", 0.0, "F/m", "gate-source overlap capacitance per channel width", 0.0, kNoLimit, LALL}, &MModel::cgso},
    {{"cj", "", 0.0, "F/m^2", "bottom junction capacitance per area", 0.0, kNoLimit, LALL}, &MModel::cj},
    {{"cjsw", "", 0.0, "F/m", "sidewall junction capacitance per perimeter", 0.0, kNoLimit, LALL}, &MModel::cjsw},
    {{"delta", "", 0.0, "", "width effect on threshold", kNoLow, kNoLimit, L2 | L3}, &MModel::delta},
    {{"dw", "wd", 0.0, "m", "width reduction per side", kNoLow, kNoLimit, L2}, &MModel::wd},
    {{"eta", "", 0.0, "", "static feedback on threshold", kNoLow, kNoLimit, L3}, &MModel::eta},
    {{"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient", 0.0, 1.0, LALL}, &MModel::fc},
    {{"gamma", "", 0.0, "V^0.5", "bulk threshold parameter (from nsub when not given)", kNoLow, kNoLimit, LALL}, &MModel::gamma},
    {{"gamma1", "", 0.0, "V^0.5", "bulk threshold parameter near the drain", kNoLow, kNoLimit, L6}, &MModel::gamma1},
    {{"gdsnoi", "", 1.0, "", "channel shot noise coefficient (nlev 3)", 0.0, kNoLimit, L123}, &MModel::gdsnoi},
    {{"input_delta", "", 0.0, "", "width effect on threshold as given, not simulated", kNoLow, kNoLimit, L3}},
    {{"is", "", 1e-14, "A", "bulk junction saturation current", 0.0, kNoLimit, LALL}, &MModel::is},
    {{"js", "", 0.0, "A/m^2", "bulk junction saturation current per area", 0.0, kNoLimit, LALL}, &MModel::js},
    {{"jssw", "", 0.0, "A/m", "sidewall saturation current per perimeter, not simulated", 0.0, kNoLimit, L123}},
    {{"k1", "", 0.25, "V^0.5", "body effect of the gate charge", kNoLow, kNoLimit, L123}, &MModel::k1},
    {{"kappa", "", 0.2, "", "saturation field factor", kNoLow, kNoLimit, L3}, &MModel::kappa},
    {{"kc", "", kUnset, "A/V^nc", "saturation current coefficient (from u0 and tox when not given)", kNoLow, kNoLimit, L6}, &MModel::kc},
    {{"kf", "", 0.0, "", "flicker noise coefficient", 0.0, kNoLimit, L123}, &MModel::kf},
    {{"kp", "", kUnset, "A/V^2", "transconductance (from u0 and tox when not given, else 2e-5)", kNoLow, kNoLimit, L123}, &MModel::kp},
    {{"kv", "", 2.0, "V", "saturation voltage coefficient", kNoLow, kNoLimit, L6}, &MModel::kv},
    {{"l", "", kUnset, "m", "default channel length (the option defl when not given)", 0.0, kNoLimit, L123}, &MModel::def_l},
    {{"lambda", "", 0.0, "1/V", "channel length modulation", kNoLow, kNoLimit, L1 | L2 | L6}, &MModel::lambda},
    {{"lambda0", "", kUnset, "1/V", "channel length modulation (lambda when not given)", kNoLow, kNoLimit, L6}, &MModel::lambda0},
    {{"lambda1", "", 0.0, "1/V", "bulk bias effect on channel length modulation", kNoLow, kNoLimit, L6}, &MModel::lambda1},
    {{"ld", "", 0.0, "m", "lateral diffusion", kNoLow, kNoLimit, LALL}, &MModel::ld},
    {{"lmax", "", 0.0, "m", "largest channel length the model is for, not simulated", kNoLow, kNoLimit, LALL}},
    {{"lmin", "", 0.0, "m", "smallest channel length the model is for, not simulated", kNoLow, kNoLimit, LALL}},
    {{"mfg", "", 0.0, "", "manufacturer, not simulated", kNoLow, kNoLimit, LALL}},
    {{"mj", "", 0.5, "", "bottom junction grading coefficient", 0.0, kNoLimit, LALL}, &MModel::mj},
    {{"mjsw", "", kUnset, "", "sidewall grading coefficient (0.33 at levels 2 and 3, else 0.5)", 0.0, kNoLimit, LALL}, &MModel::mjsw},
    {{"n", "", 1.0, "", "bulk junction emission coefficient", 0.0, kNoLimit, L123}, &MModel::n},
    {{"nc", "", 1.0, "", "saturation current exponent", kNoLow, kNoLimit, L6}, &MModel::nc},
    {{"neff", "", 1.0, "", "total channel charge coefficient", kNoLow, kNoLimit, L2}, &MModel::neff},
    {{"nfs", "", 0.0, "1/cm^2", "fast surface state density", 0.0, kNoLimit, L2 | L3}, &MModel::nfs},
    {{"nlev", "", 2.0, "", "noise equation selector", 0.0, kNoLimit, L123}, &MModel::nlev},
    {{"nrb", "", 0.0, "", "bulk diffusion squares, not simulated", 0.0, kNoLimit, L123}},
    {{"nrd", "", 0.0, "", "default drain diffusion squares", 0.0, kNoLimit, L123}, &MModel::def_nrd},
    {{"nrg", "", 0.0, "", "gate diffusion squares, not simulated", 0.0, kNoLimit, L123}},
    {{"nrs", "", 0.0, "", "default source diffusion squares", 0.0, kNoLimit, L123}, &MModel::def_nrs},
    {{"nss", "", 0.0, "1/cm^2", "surface state density", kNoLow, kNoLimit, LALL}, &MModel::nss},
    {{"nsub", "", 0.0, "1/cm^3", "substrate doping", 0.0, kNoLimit, LALL}, &MModel::nsub},
    {{"nv", "", 0.5, "", "saturation voltage exponent", kNoLow, kNoLimit, L6}, &MModel::nv},
    {{"nvth", "", 0.0, "", "threshold voltage coefficient, not simulated", kNoLow, kNoLimit, L6}},
    {{"pb", "", 0.8, "V", "bulk junction potential", 0.0, kNoLimit, LALL}, &MModel::pb},
    {{"pbsw", "", 0.0, "V", "sidewall junction potential, not simulated", kNoLow, kNoLimit, L2}},
    {{"pd", "", 0.0, "m", "default drain junction perimeter", 0.0, kNoLimit, L123}, &MModel::def_pd},
    {{"phi", "", 0.6, "V", "surface potential (from nsub when not given)", kNoLow, kNoLimit, LALL}, &MModel::phi},
    {{"ps", "", 0.0, "m", "default source junction perimeter", 0.0, kNoLimit, LALL}, &MModel::def_ps},
    {{"qg", "", 0.0, "C", "gate charge rating, not simulated", kNoLow, kNoLimit, LALL}},
    {{"rb", "", 0.0, "Ohm", "bulk resistance", 0.0, kNoLimit, L123}, &MModel::rb},
    {{"rd", "", 0.0, "Ohm", "drain resistance (from rsh and nrd when not given)", 0.0, kNoLimit, LALL}, &MModel::rd},
    {{"rds", "", 0.0, "Ohm", "drain-source shunt resistance", 0.0, kNoLimit, L123}, &MModel::rds},
    {{"rg", "", 0.0, "Ohm", "gate resistance", 0.0, kNoLimit, L123}, &MModel::rg},
    {{"ron", "", 0.0, "Ohm", "on resistance rating, not simulated", kNoLow, kNoLimit, LALL}},
    {{"rs", "", 0.0, "Ohm", "source resistance (from rsh and nrs when not given)", 0.0, kNoLimit, LALL}, &MModel::rs},
    {{"rsh", "", 0.0, "Ohm", "diffusion sheet resistance", 0.0, kNoLimit, LALL}, &MModel::rsh},
    {{"sigma", "", 0.0, "", "static feedback, not simulated", kNoLow, kNoLimit, L6}},
    {{"t_abs", "", kUnset, "degC", "absolute device temperature", kNoLow, kNoLimit, L1 | L3 | L6}},
    {{"t_measured", "tnom tref", kUnset, "degC",
      "parameter measurement temperature (the circuit's tnom when not given)", kNoLow, kNoLimit, L1 | L3 | L6}, &MModel::t_measured},
    {{"t_rel_gobal", "", 0.0, "degC", "temperature offset from the circuit's", kNoLow, kNoLimit, L1 | L3 | L6}},
    {{"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated", kNoLow, kNoLimit, L1 | L3 | L6}},
    {{"theta", "", 0.0, "1/V", "mobility modulation", kNoLow, kNoLimit, L3}, &MModel::theta},
    {{"tnom", "tref", kUnset, "degC",
      "parameter measurement temperature (the circuit's tnom when not given)", kNoLow, kNoLimit, L2}, &MModel::tnom_plain},
    {{"tox", "", kUnset, "m", "gate oxide thickness (1e-7 where a level needs one)", kNoLow, kNoLimit, LALL}, &MModel::tox},
    {{"tpg", "", 1.0, "", "gate material type", kNoLow, kNoLimit, LALL}, &MModel::tpg},
    {{"tt", "", 0.0, "s", "bulk junction transit time", 0.0, kNoLimit, L123}, &MModel::tt},
    {{"u0", "uo", 600.0, "cm^2/Vs", "surface mobility", kNoLow, kNoLimit, LALL}, &MModel::uo},
    {{"ucrit", "", 1e4, "V/cm", "critical field for mobility degradation", kNoLow, kNoLimit, L2}, &MModel::ucrit},
    {{"uexp", "", 0.0, "", "critical field exponent", kNoLow, kNoLimit, L2}, &MModel::uexp},
    {{"utra", "", 0.0, "", "transverse field coefficient, not simulated", kNoLow, kNoLimit, L2}},
    {{"vds", "", 0.0, "V", "drain-source voltage rating, not simulated", kNoLow, kNoLimit, LALL}},
    {{"vmax", "", 0.0, "m/s", "maximum carrier drift velocity", 0.0, kNoLimit, L2 | L3}, &MModel::vmax},
    {{"vto", "vt0", 0.0, "V", "zero-bias threshold voltage (from nsub when not given)", kNoLow, kNoLimit, LALL}, &MModel::vto},
    {{"w", "", kUnset, "m", "default channel width (the option defw when not given)", 0.0, kNoLimit, L123}, &MModel::def_w},
    {{"wd", "", 0.0, "m", "width reduction per side", kNoLow, kNoLimit, L1 | L3}},
    {{"wmax", "", 0.0, "m", "largest channel width the model is for, not simulated", kNoLow, kNoLimit, LALL}},
    {{"wmin", "", 0.0, "m", "smallest channel width the model is for, not simulated", kNoLow, kNoLimit, LALL}},
    {{"xd", "", 0.0, "m", "depletion width coefficient as given, not simulated", kNoLow, kNoLimit, L3}},
    {{"xj", "", 0.0, "m", "metallurgical junction depth", kNoLow, kNoLimit, L2 | L3}, &MModel::xj},
    {{"xqc", "", 0.0, "", "charge partition, not simulated", kNoLow, kNoLimit, L2 | L3}},
};
// Derived from the rows at compile time, so the list of accepted names and the binding table
// cannot drift apart: a row added above shows up here without a second edit. It has to follow
// MOS_ROWS, whose contents it reads as a constant expression.
inline constexpr auto MOS_PARAMS = param_specs(MOS_ROWS);

// Defined outside the class because the table needs the complete MModel for its member pointers,
// and this body needs the table. It is inline since the header may be included in several source
// files. The null card means that no values are given, so the bound fields take their declared
// defaults. Rows that default to kUnset stay that way: a freshly built model has uo = 600 but no
// usable kp, tox or def_l until they are worked out or set. Tests that build an instance by hand
// start from this state and set just the fields they need.
inline MModel::MModel() { bind_all(*this, MOS_ROWS, nullptr); }

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
// A default of kUnset is the card's default for it, else the option's, or,
// for temp and the initial conditions, none.
struct MosLine {
    // There are no initialisers here, so a MosLine holds meaningful values only after it has been
    // bound with the rows below. m is the one field whose default is a usable number, 1.0. How far
    // the fallback goes differs by field: the card rows for l, w, ad and as default to kUnset
    // themselves, which leaves room for the option as a third step, whereas those for pd, ps, nrd
    // and nrs default to 0, so the search ends at the card.
    double l, w, ad, as, pd, ps, nrd, nrs, m, temp, ic_vds, ic_vgs, ic_vbs;
};
// The rows stop after the description, so limits and level mask take whatever the spec type
// declares as defaults, and one table serves all four levels. The initial conditions and temp use
// kUnset rather than 0 because 0 V and 0 degrees C are legitimate requests that must stay distinct
// from silence. Each initial condition has two spellings, for example ic1 and icvds, which fill
// the same field. A new instance parameter needs both a field in MosLine and a row here; with the
// field alone, nothing would write it.
inline constexpr BoundParam<MosLine> MOS_LINE[] = {
    {{"l", "", kUnset, "m", "channel length (default the card's defl, else .options defl)"}, &MosLine::l},
    {{"w", "", kUnset, "m", "channel width (default the card's defw, else .options defw)"}, &MosLine::w},
    {{"ad", "", kUnset, "m^2", "drain area (default the card's defad, else .options defad)"}, &MosLine::ad},
    {{"as", "", kUnset, "m^2", "source area (default the card's defas, else .options defas)"}, &MosLine::as},
    {{"pd", "", kUnset, "m", "drain perimeter (default the card's defpd, else 0)"}, &MosLine::pd},
    {{"ps", "", kUnset, "m", "source perimeter (default the card's defps, else 0)"}, &MosLine::ps},
    {{"nrd", "", kUnset, "", "drain squares (default the card's defnrd, else 0)"}, &MosLine::nrd},
    {{"nrs", "", kUnset, "", "source squares (default the card's defnrs, else 0)"}, &MosLine::nrs},
    {{"m", "", 1.0, "", "parallel multiplier"}, &MosLine::m},
    {{"temp", "", kUnset, "degC", "device temperature (default the circuit's)"}, &MosLine::temp},
    {{"ic1", "icvds", kUnset, "V", "initial drain-source voltage"}, &MosLine::ic_vds},
    {{"ic2", "icvgs", kUnset, "V", "initial gate-source voltage"}, &MosLine::ic_vgs},
    {{"ic3", "icvbs", kUnset, "V", "initial bulk-source voltage"}, &MosLine::ic_vbs},
};

}  // namespace ostrel_sim::devices::mos
