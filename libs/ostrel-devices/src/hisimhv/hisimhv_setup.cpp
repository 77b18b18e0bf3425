/*
 * Prepares a device's records in three passes: setup_model settles defaults and consistency rules,
 * setup_binning folds the geometry into the binned parameters, and setup_mks fills a separate
 * record with converted values. setup_model has to come first, because the other two read values
 * it changes. The nominal temperature in kelvin, which the temperature code divides by, is set in
 * setup_mks.
 */
#include "hisimhv/hisimhv_setup.hpp"

#include <cmath>

namespace ostrel_sim::devices::hisimhv {

namespace {

// Unit conversions of the binned values.
constexpr double Same(double v) { return v; }
constexpr double Div100(double v) { return v / 100.0; }
// Takes a density per cubic centimetre to one per cubic metre: 1e17 becomes 1e23.
constexpr double DivMicro(double v) { return v / 1e-6; }
constexpr double Mul100(double v) { return v * 100.0; }
constexpr double Mul1e4(double v) { return v * 1e4; }
constexpr double Div10(double v) { return v / 10.0; }
constexpr double Neg(double v) { return -v; }

}  // namespace

void setup_model(Model& m) {
    auto& g = m.given;
    // The type has to be settled first, since the mueph1 and bb defaults depend on its sign.
    if (!g.type) m.type = 1.0;
    // The constructor gave the declared defaults; a parameter without one
    // keeps its 0, and those whose default is computed get it below. tnom
    // holds the nominal temperature already.
    if (!g.mueph1) m.mueph1 = m.type > 0.0 ? 25000.0 : 9000.0;
    if (!g.bb) m.bb = m.type > 0.0 ? 2.0 : 1.0;
    if (!g.xwdc) m.xwdc = m.xwd;
    if (!g.xwdld) m.xwdld = m.xwd;

    m.noise = 1.0;
    m.dlyov = 0.0;
    m.rth0r = 0.0;
    if (!g.corbnet || !(m.corbnet == 0.0 || m.corbnet == 1.0)) m.corbnet = 0.0;
    if (g.lover) m.lovers = m.lover;
    if (g.rd26) m.qovsm = m.rd26;
    // Done before the cosym block, so that a given ldrift also reaches an ungiven ldrift2s there.
    if (g.ldrift) m.ldrift2 = m.ldrift;
    if (m.cosym != 0.0) {
        if (!g.rs) m.rs = m.rd;
        if (!g.coovlps) m.coovlps = m.coovlp;
        if (!g.novers) m.novers = m.nover;
        if (!g.lover) m.lover = m.loverld;
        if (!g.lovers) m.lovers = m.loverld;
        if (!g.ldrift1s) m.ldrift1s = m.ldrift1;
        if (!g.ldrift2s) m.ldrift2s = m.ldrift2;
        if (!g.cgso) {
            m.cgso = m.cgdo;
            g.cgso = g.cgdo;
        }
    }
    if (m.xqy > 0.0 && m.xqy < 1e-9) m.xqy = 1e-9;
}

void setup_binning(const Model& m, const Inst& in, Binning& b, HereMks& h) {
    const double lbin = std::pow((in.l + m.xl) * 1e6, m.lbinn);
    const double wbin = std::pow((in.w / in.nf + m.xw) * 1e6, m.wbinn);
    const double lw = lbin * wbin;
// The conversion c acts on the finished sum, so the l, w and p coefficients stay in card units:
// nsubc 1e17 with lnsubc 1e16 and lbin 2 gives 1.05e17, stored as 1.05e23.
#define HSMHV_BIN(n, syn, dflt, unit, what, c) b.n = c(m.n + m.l##n / lbin + m.w##n / wbin + m.p##n / lw);
    BSIM_EACH_BINNED(HSMHV_CARD, HSMHV_BIN)
#undef HSMHV_BIN
    b.pristine.nsubc = b.nsubc;
    // temp_inst changes nsubc, nsubp and mueph1 in place; without these copies its factors would
    // compound at every new temperature.
    b.pristine.nsubp = b.nsubp;
    b.pristine.mueph1 = b.mueph1;
    h.subld2 = in.subld2 * 100.0;
    h.nsubcdfm = in.nsubcdfm / 1e-6;
}

void setup_mks(Model& m, ModelMks& k) {
    k.vmax = m.vmax / 100.0;
    // The factor follows the exponent of the length: with lln 1 the divisor is 100, with lln 0 it
    // is 1.
    k.ll = m.ll / std::pow(100.0, m.lln);
    k.wl = m.wl / std::pow(100.0, m.wln);
    k.svgsl = m.svgsl / std::pow(100.0, m.svgslp);
    k.svgsw = m.svgsw / std::pow(100.0, m.svgswp);
    k.svbsl = m.svbsl / std::pow(100.0, m.svbslp);
    k.slgl = m.slgl / std::pow(100.0, m.slglp);
    k.sub1l = m.sub1l / std::pow(100.0, m.sub1lp);
    k.slg = m.slg / 100.0;
    k.sub2l = m.sub2l / 100.0;
    k.subld2 = m.subld2 * 100.0;
    k.rdtemp1 = m.rdtemp1 / 100.0;
    k.rdtemp2 = m.rdtemp2 / 100.0;
    k.rdvdtemp1 = m.rdvdtemp1 / 100.0;
    k.rdvdtemp2 = m.rdvdtemp2 / 100.0;
    k.nsubsub = m.nsubsub / 1e-6;
    k.nsubpsti1 = m.nsubpsti1 / 100.0;
    k.muesti1 = m.muesti1 / 100.0;
    k.wfc = m.wfc * 1e4;
    k.glksd1 = m.glksd1 / 100.0;
    k.glksd2 = m.glksd2 * 100.0;
    k.glksd3 = m.glksd3 * 100.0;
    k.gleak2 = m.gleak2 * 100.0;
    k.gleak4 = m.gleak4 * 100.0;
    k.gleak5 = m.gleak5 * 100.0;
    k.gleak7 = m.gleak7 / 1e4;
    k.glkb2 = m.glkb2 * 100.0;
    k.fn2 = m.fn2 * 100.0;
    k.gidl1 = m.gidl1 / 10.0;
    k.gidl2 = m.gidl2 * 100.0;
    k.nfalp = m.nfalp / 100.0;
    k.nftrp = m.nftrp * 1e4;
    k.cit = m.cit * 1e4;
    k.ovslp = m.ovslp / 100.0;
    k.dly3 = m.dly3 / 1e4;
    k.cth0 = m.cth0 * 100.0;
    m.ktnom = m.tnom + 273.15;
}

}  // namespace ostrel_sim::devices::hisimhv
