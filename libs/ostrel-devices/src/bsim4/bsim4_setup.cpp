#include "bsim4/bsim4_setup.hpp"

#include <cmath>
#include <initializer_list>

namespace ostrel_sim::devices::bsim4 {

namespace {

// A switch not given, or given outside its accepted values, takes its
// default without a message.
void settle(double& v, bool given, double dflt, std::initializer_list<double> accepted) {
    if (!given) {
        v = dflt;
        return;
    }
    if (accepted.size() == 0) return;
    for (double a : accepted)
        if (v == a) return;
    v = dflt;
}

void dflt(double& v, bool given, double d) {
    if (!given) v = d;
}

}  // namespace

void setup_model(Model& m, double tnom) {
    auto& g = m.given;
    if (!g.type) m.type = 1.0;
    settle(m.mobmod, g.mobmod, 0, {0, 1, 2});
    settle(m.binunit, g.binunit, 1, {});
    settle(m.paramchk, g.paramchk, 1, {});
    settle(m.diomod, g.diomod, 1, {0, 1, 2});
    settle(m.cvchargemod, g.cvchargemod, 0, {});
    settle(m.capmod, g.capmod, 2, {0, 1, 2});
    settle(m.rdsmod, g.rdsmod, 0, {0, 1});
    settle(m.rbodymod, g.rbodymod, 0, {0, 1, 2});
    settle(m.rgatemod, g.rgatemod, 0, {0, 1, 2, 3});
    settle(m.permod, g.permod, 1, {0, 1});
    settle(m.geomod, g.geomod, 0, {});
    settle(m.fnoimod, g.fnoimod, 1, {0, 1});
    settle(m.tnoimod, g.tnoimod, 0, {0, 1});
    settle(m.trnqsmod, g.trnqsmod, 0, {0, 1});
    settle(m.acnqsmod, g.acnqsmod, 0, {0, 1});
    settle(m.mtrlmod, g.mtrlmod, 0, {});
    settle(m.igcmod, g.igcmod, 0, {0, 1, 2});
    settle(m.igbmod, g.igbmod, 0, {0, 1});
    settle(m.tempmod, g.tempmod, 0, {0, 1, 2});

#define D(n, v) dflt(m.n, g.n, v)
    D(toxref, 3e-9); D(eot, 1.5e-9); D(ados, 1); D(bdos, 1); D(toxe, 3e-9); D(epsrox, 3.9); D(phig, 4.05);
    D(epsrgate, 11.7); D(easub, 4.05); D(epsrsub, 11.7); D(ni0sub, 1.45e10); D(bg0sub, 1.16);
    D(tbgasub, 7.02e-4); D(tbgbsub, 1108);
    D(cdsc, 2.4e-4); D(nfactor, 1); D(xj, 1.5e-7); D(vsat, 8.0e4); D(at, 3.3e4); D(a0, 1); D(a2, 1);
    D(keta, -0.047); D(nsub, 6e16); D(ndep, 1.7e17); D(nsd, 1e20); D(vbm, -3); D(xt, 1.55e-7); D(kt1, -0.11);
    D(kt2, 0.022); D(k3, 80); D(w0, 2.5e-6); D(lpe0, 1.74e-7); D(dvt0, 2.2); D(dvt1, 0.53); D(dvt2, -0.032);
    D(dvt1w, 5.3e6); D(dvt2w, -0.032); D(drout, 0.56); D(vfb, -1);
    D(ua1, 1e-9); D(ub, 1e-19); D(ub1, -1e-18); D(lp, 1e-8); D(ute, -1.5);
    D(voff, -0.08); D(delta, 0.01); D(rdsw, 200); D(rdw, 100); D(rsw, 100); D(prwg, 1); D(eta0, 0.08);
    D(etab, -0.07); D(pclm, 1.3); D(pdiblc1, 0.39); D(pdiblc2, 0.0086); D(pscbe1, 4.24e8); D(pscbe2, 1e-5);
    D(wr, 1); D(vtl, 2.0e5); D(xn, 3); D(lc, 5e-9);
    D(bgidl, 2.3e9); D(cgidl, 0.5); D(egidl, 0.8);
    D(aigbacc, 1.36e-2); D(bigbacc, 1.71e-3); D(cigbacc, 0.075); D(aigbinv, 1.11e-2); D(bigbinv, 9.49e-4);
    D(cigbinv, 0.006); D(nigc, 1); D(nigbacc, 1); D(nigbinv, 3); D(ntox, 1); D(eigbinv, 1.1); D(pigcd, 1);
    D(poxedge, 1);
    D(ijthsfwd, 0.1); D(ijthsrev, 0.1); D(xjbvs, 1); D(bvs, 10); D(jss, 1e-4); D(pbs, 1); D(pbsws, 1);
    D(mjs, 0.5); D(mjsws, 0.33); D(cjs, 5e-4); D(cjsws, 5e-10); D(njs, 1); D(xtis, 3); D(njts, 20);
    D(njtssw, 20); D(njtsswg, 20); D(xtss, 0.02); D(xtssws, 0.02); D(xtsswgs, 0.02); D(vtss, 10);
    D(vtssws, 10); D(vtsswgs, 10);
    D(xrcrg1, 12); D(xrcrg2, 1); D(rshg, 0.1); D(ngcon, 1); D(gbmin, 1e-12); D(rbdb, 50); D(rbsb, 50);
    D(rbpb, 50); D(rbps, 50); D(rbpd, 50); D(rbps0, 50); D(rbpd0, 50); D(rbpbx0, 100); D(rbpby0, 100);
    D(rbsbx0, 100); D(rbsby0, 100); D(rbdbx0, 100); D(rbdby0, 100);
    D(tnoia, 1.5); D(tnoib, 3.5); D(rnoia, 0.577); D(rnoib, 0.5164); D(ntnoi, 1); D(noic, 8.75e9); D(em, 4.1e7);
    D(ef, 1); D(af, 1);
    D(ckappas, 0.6); D(vfbcv, -1); D(clc, 1e-7); D(cle, 0.6); D(noff, 1); D(acde, 1); D(moin, 15);
    D(lln, 1); D(lwn, 1); D(lmax, 1); D(wln, 1); D(wwn, 1); D(wmax, 1);
    D(saref, 1e-6); D(sbref, 1e-6); D(lodk2, 1); D(lodeta0, 1); D(scref, 1e-6);

    const bool n = m.type == 1.0;
    D(vddeot, n ? 1.5 : -1.5); D(vth0, n ? 0.7 : -0.7); D(eu, n ? 1.67 : 1.0); D(u0, n ? 0.067 : 0.025);
    D(aigc, n ? 1.36e-2 : 9.8e-3); D(bigc, n ? 1.71e-3 : 7.59e-4); D(cigc, n ? 0.075 : 0.03);
    D(noia, n ? 6.25e41 : 6.188e40); D(noib, n ? 3.125e26 : 1.5e25);

    D(ua, m.mobmod == 2.0 ? 1e-15 : 1e-9);
    D(uc, m.mobmod == 1.0 ? -0.0465 : -4.65e-11);
    D(uc1, m.mobmod == 1.0 ? -0.056 : -5.6e-11);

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
    D(tnom, tnom);
#undef D

    // Gate tunnelling at the source and drain edges: a common value rules
    // both sides; so do its binning coefficients unless only sides are given.
    auto sides = [&](double& c, bool gc, double& s, bool gs, double& d, bool gd, double polarity_default,
                     double* lc, double* ls, double* ld) {
        if (gc) {
            s = d = c;
        } else {
            c = polarity_default;
            if (!gs) s = polarity_default;
            if (!gd) d = polarity_default;
        }
        const bool common = gc || (!gs && !gd);
        for (int k = 0; k < 3; ++k)
            if (common) ls[k] = ld[k] = lc[k];
    };
    {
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
    GISL(agisl, agidl, 0.0)
    GISL(bgisl, bgidl, 2.3e9)
    GISL(cgisl, cgidl, 0.5)
    GISL(egisl, egidl, 0.8)
#undef GISL

    if (!g.cf) m.cf = 2.0 * m.epsrox * 8.85418e-12 / 3.141592654 * std::log(1.0 + 0.4e-6 / m.toxe);

    // wpemod is settled last: anything but 0 or 1 is 0.
    if (!g.wpemod || (m.wpemod != 0.0 && m.wpemod != 1.0)) m.wpemod = 0.0;
}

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
    if (!g.rbodymod || (in.rbodymod != 0.0 && in.rbodymod != 1.0 && in.rbodymod != 2.0)) in.rbodymod = m.rbodymod;
    if (!g.rgatemod || (in.rgatemod != 0.0 && in.rgatemod != 1.0 && in.rgatemod != 2.0 && in.rgatemod != 3.0))
        in.rgatemod = m.rgatemod;
    if (!g.geomod) in.geomod = m.geomod;
    if (!g.rgeomod) in.rgeomod = 0.0;
    if (!g.trnqsmod || (in.trnqsmod != 0.0 && in.trnqsmod != 1.0)) in.trnqsmod = m.trnqsmod;
    if (!g.acnqsmod || (in.acnqsmod != 0.0 && in.acnqsmod != 1.0)) in.acnqsmod = m.acnqsmod;
    if (!g.sa) in.sa = 0.0;
    if (!g.sb) in.sb = 0.0;
    if (!g.sd) in.sd = 2.0 * m.dmcg;
    if (!g.sca) in.sca = 0.0;
    if (!g.scb) in.scb = 0.0;
    if (!g.scc) in.scc = 0.0;
    if (!g.sc) in.sc = 0.0;
}

}  // namespace ostrel_sim::devices::bsim4
