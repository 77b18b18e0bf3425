/*
 * Fills in the values that the card and the element leave open, using the `given` flags to tell a
 * stated value from a missing one. setup_model must run before setup_inst, because the instance
 * copies switches, body resistances and layout values from the finished model. Within the model
 * the switches are settled first, since some computed defaults depend on them, and a parameter
 * that serves as another's default is completed before it is copied. A model must pass through
 * setup_model once only: a given tnom is converted to kelvin in place, and a second pass would add
 * the offset again.
 */
#include "bsim4/bsim4_setup.hpp"

#include <cmath>
#include <initializer_list>

namespace ostrel_sim::devices::bsim4 {

namespace {

// A switch given outside its accepted values takes its declared default
// without a message.
void settle(Model& m, double Model::*sw, std::initializer_list<double> accepted) {
    // The comparison is exact, so 1.5 is refused, and so is NaN, which equals nothing. The default
    // is then found by the member pointer, which relies on B4_BINDS and B4_PARAMS sharing one
    // index.
    for (double a : accepted)
        if (m.*sw == a) return;
    for (std::size_t i = 0; i < B4_BINDS.size(); ++i)
        if (B4_BINDS[i].field == sw) m.*sw = B4_PARAMS[i].dflt;
}

void dflt(double& v, bool given, double d) {
    if (!given) v = d;
}

}  // namespace

void setup_model(Model& m, double tnom) {
    auto& g = m.given;
    if (!g.type) m.type = 1.0;
    settle(m, &Model::mobmod, {0, 1, 2});
    settle(m, &Model::diomod, {0, 1, 2});
    settle(m, &Model::capmod, {0, 1, 2});
    settle(m, &Model::rdsmod, {0, 1});
    settle(m, &Model::rbodymod, {0, 1, 2});
    settle(m, &Model::rgatemod, {0, 1, 2, 3});
    settle(m, &Model::permod, {0, 1});
    settle(m, &Model::fnoimod, {0, 1});
    settle(m, &Model::tnoimod, {0, 1});
    settle(m, &Model::trnqsmod, {0, 1});
    settle(m, &Model::acnqsmod, {0, 1});
    settle(m, &Model::igcmod, {0, 1, 2});
    settle(m, &Model::igbmod, {0, 1});
    settle(m, &Model::tempmod, {0, 1, 2});

    // The constructor gave the declared defaults; these are the ones worked
    // out from the polarity or from other parameters.
#define D(n, v) dflt(m.n, g.n, v)
    // Only a type of exactly 1 takes the n-channel values; any other value takes the p-channel
    // ones.
    const bool n = m.type == 1.0;
    D(vddeot, n ? 1.5 : -1.5); D(vth0, n ? 0.7 : -0.7); D(eu, n ? 1.67 : 1.0); D(u0, n ? 0.067 : 0.025);
    D(aigc, n ? 1.36e-2 : 9.8e-3); D(bigc, n ? 1.71e-3 : 7.59e-4); D(cigc, n ? 0.075 : 0.03);
    D(noia, n ? 6.25e41 : 6.188e40); D(noib, n ? 3.125e26 : 1.5e25);
    // The mobility coefficients have different units under each mobmod, hence defaults that are
    // orders of magnitude apart. This needs mobmod settled already.
    D(ua, m.mobmod == 2.0 ? 1e-15 : 1e-9);
    D(uc, m.mobmod == 1.0 ? -0.0465 : -4.65e-11);
    D(uc1, m.mobmod == 1.0 ? -0.056 : -5.6e-11);
    // From here on the order of the lines matters, because each default is copied at once. With
    // cjsws alone given, cjswgs takes it first and cjswgd then takes it from cjswgs; swapping the
    // two would hand cjswgd a stale value. In the same way dwj relies on dwc, which relies on
    // wint.
    D(toxp, m.toxe); D(toxm, m.toxe); D(dsub, m.drout); D(ijthdfwd, m.ijthsfwd); D(ijthdrev, m.ijthsrev);
    D(xjbvd, m.xjbvs); D(bvd, m.bvs); D(ckappad, m.ckappas); D(dmci, m.dmcg);
    D(llc, m.ll); D(lwc, m.lw); D(lwlc, m.lwl); D(wlc, m.wl); D(wwc, m.ww); D(wwlc, m.wwl);
    D(dwc, m.wint); D(dlc, m.lint); D(dlcig, m.lint); D(dlcigd, g.dlcig ? m.dlcig : m.lint); D(dwj, m.dwc);
    D(cjd, m.cjs); D(jsd, m.jss); D(pbd, m.pbs); D(mjd, m.mjs); D(njd, m.njs); D(xtid, m.xtis); D(jtsd, m.jtss);
    D(xtsd, m.xtss); D(vtsd, m.vtss); D(tnjtsd, m.tnjts); D(njtsd, m.njts);
    D(cjswd, m.cjsws); D(cjswgs, m.cjsws); D(cjswgd, m.cjswgs); D(jswd, m.jsws); D(jswgd, m.jswgs);
    D(pbswd, m.pbsws); D(pbswgs, m.pbsws); D(pbswgd, m.pbswgs); D(mjswd, m.mjsws); D(mjswgs, m.mjsws);
    D(mjswgd, m.mjswgs);
    D(jtsswd, m.jtssws); D(jtsswgd, m.jtsswgs); D(xtsswd, m.xtssws); D(xtsswgd, m.xtsswgs);
    D(vtsswd, m.vtssws); D(vtsswgd, m.vtsswgs); D(tnjtsswd, m.tnjtssw); D(tnjtsswgd, m.tnjtsswg);
    D(njtsswd, m.njtssw); D(njtsswgd, m.njtsswg);
    // The card states tnom in Celsius, so 27 becomes 300.15, while the argument is in kelvin
    // already.
    if (g.tnom)
        m.tnom += 273.15;
    else
        m.tnom = tnom;
#undef D

    // Gate tunnelling at the source and drain edges: a common value rules
    // both sides; so do its binning coefficients unless only sides are given.
    auto sides = [&](double& c, bool gc, double& s, bool gs, double& d, bool gd, double polarity_default,
                     double* lc, double* ls, double* ld) {
        // A given common value overwrites both sides, even one given on its own. Without it the
        // common value takes the polarity default, and so does each side not given.
        if (gc) {
            s = d = c;
        } else {
            c = polarity_default;
            if (!gs) s = polarity_default;
            if (!gd) d = polarity_default;
        }
        // With only aigs given this is false, and both sides keep their own binning coefficients,
        // including the drain's, although aigd itself takes the default. With none of the three
        // given it is true, and both sides copy the common coefficients.
        const bool common = gc || (!gs && !gd);
        for (int k = 0; k < 3; ++k)
            if (common) ls[k] = ld[k] = lc[k];
    };
    {
        // The coefficients are gathered into arrays so that one helper serves all three parameter
        // families. Only ls and ld are written back, since the helper just reads lc.
        double lc[3] = {m.laigsd, m.waigsd, m.paigsd};
        double ls[3] = {m.laigs, m.waigs, m.paigs};
        double ld[3] = {m.laigd, m.waigd, m.paigd};
        sides(m.aigsd, g.aigsd, m.aigs, g.aigs, m.aigd, g.aigd, n ? 1.36e-2 : 9.8e-3, lc, ls, ld);
        m.laigs = ls[0], m.waigs = ls[1], m.paigs = ls[2], m.laigd = ld[0], m.waigd = ld[1], m.paigd = ld[2];
    }
    {
        double lc[3] = {m.lbigsd, m.wbigsd, m.pbigsd};
        double ls[3] = {m.lbigs, m.wbigs, m.pbigs};
        double ld[3] = {m.lbigd, m.wbigd, m.pbigd};
        sides(m.bigsd, g.bigsd, m.bigs, g.bigs, m.bigd, g.bigd, n ? 1.71e-3 : 7.59e-4, lc, ls, ld);
        m.lbigs = ls[0], m.wbigs = ls[1], m.pbigs = ls[2], m.lbigd = ld[0], m.wbigd = ld[1], m.pbigd = ld[2];
    }
    {
        double lc[3] = {m.lcigsd, m.wcigsd, m.pcigsd};
        double ls[3] = {m.lcigs, m.wcigs, m.pcigs};
        double ld[3] = {m.lcigd, m.wcigd, m.pcigd};
        sides(m.cigsd, g.cigsd, m.cigs, g.cigs, m.cigd, g.cigd, n ? 0.075 : 0.03, lc, ls, ld);
        m.lcigs = ls[0], m.wcigs = ls[1], m.pcigs = ls[2], m.lcigd = ld[0], m.wcigd = ld[1], m.pcigd = ld[2];
    }

    // Source leakage follows the drain's unless given.
#define GISL(s, d, dd)                                                 \
    if (!g.s) m.s = g.d ? m.d : dd;                                    \
    if (!g.l##s) m.l##s = g.l##d ? m.l##d : 0.0;                       \
    if (!g.w##s) m.w##s = g.w##d ? m.w##d : 0.0;                       \
    if (!g.p##s) m.p##s = g.p##d ? m.p##d : 0.0;
    // The last argument is used only when neither side is given: a card with bgidl = 1e9 and no
    // bgisl gets 1e9 for both, not 2.3e9. Binning coefficients follow the same rule, with 0 as the
    // last resort.
    GISL(agisl, agidl, 0.0)
    GISL(bgisl, bgidl, 2.3e9)
    GISL(cgisl, cgidl, 0.5)
    GISL(egisl, egidl, 0.8)
#undef GISL

    if (!g.cf) m.cf = 2.0 * m.epsrox * 8.85418e-12 / 3.141592654 * std::log(1.0 + 0.4e-6 / m.toxe);

    // wpemod is settled last: anything but 0 or 1 is 0.
    if (!g.wpemod || (m.wpemod != 0.0 && m.wpemod != 1.0)) m.wpemod = 0.0;
}

// Many of these defaults are placeholders that temp() bypasses. It looks at the same `given` flags
// and works out missing areas and perimeters from the finger layout.
void setup_inst(const Model& m, Inst& in) {
    auto& g = in.given;
    if (!g.l) in.l = 5e-6;
    if (!g.w) in.w = 5e-6;
    if (!g.nf) in.nf = 1.0;
    if (!g.min) in.min = 0.0;
    if (!g.icVDS) in.icVDS = 0.0;
    if (!g.icVGS) in.icVGS = 0.0;
    if (!g.icVBS) in.icVBS = 0.0;
    if (!g.ad) in.ad = 0.0;
    if (!g.as_) in.as_ = 0.0;
    if (!g.pd) in.pd = 0.0;
    if (!g.ps) in.ps = 0.0;
    // The 1 adds no resistance by itself: has_series_node() and temp() use nrd and nrs only when
    // they were given.
    if (!g.nrd) in.nrd = 1.0;
    if (!g.nrs) in.nrs = 1.0;
    if (!g.rbdb) in.rbdb = m.rbdb;
    if (!g.rbsb) in.rbsb = m.rbsb;
    if (!g.rbpb) in.rbpb = m.rbpb;
    if (!g.rbps) in.rbps = m.rbps;
    if (!g.rbpd) in.rbpd = m.rbpd;
    if (!g.delvto) in.delvto = 0.0;
    if (!g.xgw) in.xgw = m.xgw;
    if (!g.ngcon) in.ngcon = m.ngcon;
    // An unaccepted value falls back to the model's switch, which setup_model has already brought
    // into range.
    if (!g.rbodymod || (in.rbodymod != 0.0 && in.rbodymod != 1.0 && in.rbodymod != 2.0)) in.rbodymod = m.rbodymod;
    if (!g.rgatemod || (in.rgatemod != 0.0 && in.rgatemod != 1.0 && in.rgatemod != 2.0 && in.rgatemod != 3.0))
        in.rgatemod = m.rgatemod;
    if (!g.geomod) in.geomod = m.geomod;
    if (!g.rgeomod) in.rgeomod = 0.0;
    if (!g.trnqsmod || (in.trnqsmod != 0.0 && in.trnqsmod != 1.0)) in.trnqsmod = m.trnqsmod;
    if (!g.acnqsmod || (in.acnqsmod != 0.0 && in.acnqsmod != 1.0)) in.acnqsmod = m.acnqsmod;
    // At zero, sa and sb switch off the stress correction in temp(), which needs both to be
    // positive.
    if (!g.sa) in.sa = 0.0;
    if (!g.sb) in.sb = 0.0;
    if (!g.sd) in.sd = 2.0 * m.dmcg;
    if (!g.sca) in.sca = 0.0;
    if (!g.scb) in.scb = 0.0;
    if (!g.scc) in.scc = 0.0;
    if (!g.sc) in.sc = 0.0;
}

}  // namespace ostrel_sim::devices::bsim4
