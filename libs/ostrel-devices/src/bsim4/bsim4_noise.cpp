// The 13 noise sources of each BSIM4 device at its operating point:
// resistance and body-network thermal noise, channel thermal noise, flicker
// noise and the shot noise of the gate currents.
#include <algorithm>
#include <cmath>

#include "bsim4/bsim4.hpp"

namespace ostrel_sim::devices::bsim4 {

namespace {

constexpr double kB = 1.3806226e-23;
constexpr double q = 1.6021918e-19;

// The unified flicker-noise term of the inversion charge.
double eval_1ovf_noise(const Model& m, const SizeDep& p, const Inst& in, double Vds, double f, double T) {
    // The drain current's sign is dropped here. It enters T1 linearly, so a device conducting in
    // reverse would otherwise give a negative density.
    const double cd = std::fabs(in.cd);
    const double Leff = p.leff - 2.0 * m.lintnoi;
    const double esat = 2.0 * in.vsattemp / in.ueff;
    double DelClm = 0.0;
    // With em at zero or below, DelClm stays 0 and the whole T6 term of the result drops out.
    // Otherwise the 1e-38 floor keeps the logarithm finite, and the outer max turns a T0 below 1
    // into 0.
    if (m.em > 0.0) {
        const double T0 = ((Vds - in.Vdseff) / p.litl + m.em) / esat;
        DelClm = std::max(0.0, p.litl * std::log(std::max(T0, 1e-38)));
    }
    const double EffFreq = std::pow(f, m.ef);
    const double T1 = q * q * kB * cd * T * in.ueff;
    const double T2 = 1.0e10 * EffFreq * in.Abulk * m.coxe * Leff * Leff;
    // N0 and Nl are the carrier densities at the two channel ends. At Vdseff = 0 they are equal,
    // so T3, T4 and T5 all become 0.
    const double N0 = m.coxe * in.Vgsteff / q;
    const double Nl = m.coxe * in.Vgsteff * (1.0 - in.AbovVgst2Vtm * in.Vdseff) / q;
    const double T3 = m.noia * std::log(std::max((N0 + in.nstar) / (Nl + in.nstar), 1e-38));
    const double T4 = m.noib * (N0 - Nl);
    const double T5 = m.noic * 0.5 * (N0 * N0 - Nl * Nl);
    const double T6 = kB * T * cd * cd;
    const double T7 = 1.0e10 * EffFreq * Leff * Leff * p.weff * in.nf;
    const double T8 = m.noia + m.noib * Nl + m.noic * Nl * Nl;
    const double T9 = (Nl + in.nstar) * (Nl + in.nstar);
    return T1 / T2 * (T3 + T4 + T5) + T6 / T7 * DelClm * T8 / T9;
}

}  // namespace

// Pushes the same 13 sources in the same order for each device; a source that its switches turn
// off is pushed with density 0. The conductances and currents are those left in the instance, and
// vds comes from state vector 0.
void Bsim4Group::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    const double T = ctx.params.temp + 273.15;
    const double f = ctx.freq;
    for (const Dev& d : devs) {
        const Model& m = *d.model;
        const SizeDep& p = *d.size;
        const Inst& in = *d.inst;
        const auto& n = in.node;
        const double vds = ctx.states[0][in.states + S_vds];
        double gdpr, gspr, rtmp = 0.0;
        // rtmp is the channel's own series resistance and enters only the id formula of tnoimod 0.
        // With rdsmod on it stays 0, and that formula's denominator reduces to leff squared.
        if (m.rdsmod == 0.0) {
            gdpr = in.drainConductance, gspr = in.sourceConductance;
            rtmp = in.grdsw > 0.0 ? 1.0 / in.grdsw : 0.0;
        } else {
            gdpr = in.gdtot, gspr = in.gstot;
        }
        double npart_beta = 0.0, npart_theta = 0.0;
        if (m.tnoimod != 0.0) {
            const double T5 = (in.Vgsteff / in.EsatL) * (in.Vgsteff / in.EsatL);
            npart_beta = m.rnoia * (1.0 + T5 * m.tnoia * p.leff);
            npart_theta = m.rnoib * (1.0 + T5 * m.tnoib * p.leff);
            // Part of the channel noise is moved into the resistor at the source end, which is the
            // drain terminal when vds is negative. The formula adds npart_theta^2 / IdovVds in
            // series: gspr 0.01, theta 0.5 and IdovVds 0.005 give 100 + 50 = 150 ohm.
            if (vds >= 0.0)
                gspr = gspr / (1.0 + npart_theta * npart_theta * gspr / in.IdovVds);
            else
                gdpr = gdpr / (1.0 + npart_theta * npart_theta * gdpr / in.IdovVds);
        }
        double rg = 0.0;
        if (in.rgatemod == 1.0 || in.rgatemod == 3.0)
            rg = ctx.thermal(in.grgeltd);
        else if (in.rgatemod == 2.0) {
            // The electrode noise is scaled by the squared share of grgeltd in the series path
            // with gcrg. Equal conductances give t = 2 and a quarter of the noise.
            const double t = 1.0 + in.grgeltd / in.gcrg;
            rg = ctx.thermal(in.grgeltd / (t * t));
        }
        // The number of body resistors that make noise: 0, 1, 3 or 5. For rbodymod 2 the choice
        // must match bodymode in temp(), which sets the conductances read below.
        int body = 0;
        if (in.rbodymod != 0.0) {
            body = 5;
            if (in.rbodymod == 2.0) {
                const auto& g = m.given;
                if (!g.rbps0 || !g.rbpd0)
                    body = 1;
                else if ((!g.rbsbx0 && !g.rbsby0) || (!g.rbdbx0 && !g.rbdby0))
                    body = 3;
            }
        }
        double id;
        if (m.tnoimod == 0.0) {
            const double T0 = in.ueff * std::fabs(in.qinv);
            id = ctx.thermal(T0 / (p.leff * p.leff + T0 * rtmp) * m.ntnoi);
        } else {
            const double g3 = in.gm + in.gmbs + in.gds;
            const double T1 = npart_beta * (in.gm + in.gmbs) + in.gds;
            // The subtracted term is the share already placed in the source or drain resistor
            // above.
            id = ctx.thermal(T1 * T1 / in.IdovVds - npart_theta * npart_theta * g3 * g3 / in.IdovVds);
        }
        double flicker = 0.0;
        // At f = 0 the flicker term stays 0, because both models divide by a power of f.
        if (f > 0.0) {
            if (m.fnoimod == 0.0) {
                flicker = m.kf * std::exp(m.af * std::log(std::max(std::fabs(in.cd), 1e-38))) /
                          (std::pow(f, m.ef) * p.leff * p.leff * m.coxe);
            } else {
                const double Ssi = eval_1ovf_noise(m, p, in, std::fabs(vds), f, T);
                const double Swi = m.noia * kB * T /
                                   (p.weff * in.nf * p.leff * std::pow(f, m.ef) * 1.0e10 * in.nstar * in.nstar) *
                                   in.cd * in.cd;
                // The smaller of the two densities dominates: 1 and 9 give 0.9. The test avoids 0
                // / 0 when there is no current.
                flicker = Ssi + Swi > 0.0 ? Ssi * Swi / (Ssi + Swi) : 0.0;
            }
        }
        const bool rev = in.mode < 0.0;
        auto put = [&](Local a, Local b, const char* label, double density) {
            out.push_back(NoiseSrc::pair(n[a], n[b], d.name, label, d.m * density));
        };
        put(LDP, LD, "rd", ctx.thermal(gdpr));
        put(LSP, LS, "rs", ctx.thermal(gspr));
        put(in.rgatemod == 3.0 ? LGM : LGP, LG, "rg", rg);
        put(LBP, LSB, "rbps", body == 5 || body == 3 ? ctx.thermal(in.grbps) : 0.0);
        put(LBP, LDB, "rbpd", body == 5 || body == 3 ? ctx.thermal(in.grbpd) : 0.0);
        put(LBP, LB, "rbpb", body != 0 ? ctx.thermal(in.grbpb) : 0.0);
        put(LB, LSB, "rbsb", body == 5 ? ctx.thermal(in.grbsb) : 0.0);
        put(LB, LDB, "rbdb", body == 5 ? ctx.thermal(in.grbdb) : 0.0);
        put(LDP, LSP, "id", id);
        put(LDP, LSP, "1overf", flicker);
        // Igcs and Igcd belong to the channel ends of the current mode, so a negative mode swaps
        // them between the terminals.
        put(LGP, LSP, "igs", NoiseCtx::shot(in.Igs + (rev ? in.Igcd : in.Igcs)));
        put(LGP, LDP, "igd", NoiseCtx::shot(in.Igd + (rev ? in.Igcs : in.Igcd)));
        put(LGP, LBP, "igb", NoiseCtx::shot(in.Igb));
    }
}

}  // namespace ostrel_sim::devices::bsim4
