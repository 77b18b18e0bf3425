// Feeds the MOS channel equations and charges model constants from the
// ranges real cards produce and arbitrary biases: every result must be
// finite, since a non-finite current or charge stalls Newton for good.
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mos/mos_charge.hpp"
#include "mos/mos_eq.hpp"

namespace {

using namespace ostrel_sim::devices::mos;

// Reads the next value in [lo, hi] from the input (lo when it runs out).
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    double next(double lo, double hi) {
        // With fewer than two bytes left, raw stays 0 and the position does not move, so an odd
        // last byte is never used.
        std::uint16_t raw = 0;
        if (size >= 2) {
            std::memcpy(&raw, data, 2);
            data += 2;
            size -= 2;
        }
        // Dividing by 65535 makes both ends reachable: for [-10, 10], raw 0 gives -10 and raw
        // 65535 gives 10.
        return lo + (hi - lo) * (raw / 65535.0);
    }
    // Either 0 or a value in [lo, hi], so zero-valued switches get exercised.
    double maybe(double lo, double hi) { return next(0.0, 1.0) < 0.25 ? 0.0 : next(lo, hi); }
};

// Seventeen significant digits identify a double exactly, so the printed bias can be replayed. The
// abort is what the fuzzer records as a crash.
[[noreturn]] void fail(const char* what, double vgs, double vds, double vbs) {
    std::fprintf(stderr, "non-finite %s at vgs=%.17g vds=%.17g vbs=%.17g\n", what, vgs, vds, vbs);
    std::abort();
}

// Derivatives, von and vdsat are tested as strictly as the current. The values are printed here
// first because fail does not return.
void check(const ChanOut& c, const char* what, double vgs, double vds, double vbs) {
    if (!std::isfinite(c.cdrain) || !std::isfinite(c.gm) || !std::isfinite(c.gds) ||
        !std::isfinite(c.gmbs) || !std::isfinite(c.von) || !std::isfinite(c.vdsat)) {
        std::fprintf(stderr, "cdrain=%g gm=%g gds=%g gmbs=%g von=%g vdsat=%g\n", c.cdrain, c.gm, c.gds,
                     c.gmbs, c.von, c.vdsat);
        fail(what, vgs, vds, vbs);
    }
}

// Covers the gate, drain and bulk charges and the derivative of each by the three voltages.
void check(const mos_charge::QOut& q, double vgs, double vds, double vbs) {
    const double v[] = {q.qg, q.qd, q.qb, q.dqg_dvgs, q.dqg_dvds, q.dqg_dvbs,
                        q.dqd_dvgs, q.dqd_dvds, q.dqd_dvbs, q.dqb_dvgs, q.dqb_dvds, q.dqb_dvbs};
    for (double x : v) {
        if (!std::isfinite(x)) fail("charges", vgs, vds, vbs);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    // Each draw takes the next two bytes, so adding or moving one changes what existing inputs
    // mean from that point on.
    const double vgs = r.next(-10.0, 10.0);
    const double vds = r.next(0.0, 10.0);
    const double vbs = r.next(-10.0, 2.0);
    const double vt = r.next(0.015, 0.05);
    const double phi = r.next(0.1, 1.5);
    const double gamma = r.maybe(0.01, 2.0);
    const double vbp = r.next(-2.0, 2.0);
    // Sizes spanning decades are drawn evenly in their logarithm: a middle draw gives about 3.2e-6
    // here, where a linear one would give 5e-5 and hardly reach short channels.
    const double leff = std::exp(r.next(std::log(1e-7), std::log(1e-4)));
    const double weff = std::exp(r.next(std::log(1e-7), std::log(1e-3)));
    const double cox = std::exp(r.next(std::log(1e-4), std::log(1e-2)));
    const double beta = std::exp(r.next(std::log(1e-7), std::log(1e-1)));
    // Zero takes one draw, other dopings two. Exhausted input draws 0.0, which is below 0.3 and so
    // gives zero.
    const double nsub = r.next(0.0, 1.0) < 0.3 ? 0.0 : std::exp(r.next(std::log(1e14), std::log(1e18)));
    // The factor 1e6 turns a doping per cubic centimetre into one per cubic metre. Zero doping is
    // kept out of the division, which would make xd infinite.
    const double xd = nsub > 0.0 ? std::sqrt(2.0 * kEpsSi / (kCharge * nsub * 1e6)) : 0.0;

    // Only one draw sits inside this call, so the unspecified order of argument evaluation cannot
    // change which bytes it gets.
    check(mos_eq::moseq1(beta, gamma, r.next(0.0, 0.5), phi, vbp, vgs, vds, vbs), "level 1", vgs, vds, vbs);

    MosL2Params p2;
    p2.tphi = phi;
    p2.vbp = vbp;
    p2.gamma = gamma;
    p2.nsub = nsub;
    p2.xd = xd;
    p2.xj = r.maybe(1e-8, 1e-6);
    p2.nfs = r.maybe(1e9, 1e12);
    p2.leff = leff;
    p2.weff = weff;
    p2.cox = cox;
    p2.ucrit = r.maybe(1e3, 1e5);
    p2.uexp = r.maybe(0.01, 0.5);
    p2.uo = r.next(50.0, 1500.0);
    p2.vmax = r.maybe(1e4, 1e6);
    p2.neff = r.next(0.1, 10.0);
    p2.lambda = r.maybe(0.001, 0.5);
    p2.beta = beta;
    p2.tpb = r.next(0.3, 1.0);
    p2.delta = r.maybe(0.01, 2.0);
    check(mos_eq::moseq2(p2, vgs, vds, vbs, vt), "level 2", vgs, vds, vbs);

    MosL3Params p3;
    p3.tphi = phi;
    p3.vbp = vbp;
    p3.gamma = gamma;
    // xj, nfs, uo and vmax are reused from level 2 rather than drawn again, so both levels see the
    // same process values.
    p3.xj = p2.xj;
    p3.xd = xd;
    // Must stay the square of xd, as the two describe one quantity.
    p3.xd2 = xd * xd;
    // The upper bound follows the length. Even the shortest, 1e-7, gives 3e-8, so the range never
    // turns upside down; the width below works alike.
    p3.ld = r.maybe(1e-9, 0.3 * leff);
    p3.delta_w = r.maybe(1e-9, 0.3 * weff);
    p3.weff = weff;
    p3.leff = leff;
    p3.eta = r.maybe(0.01, 2.0);
    p3.cox = cox;
    p3.nfs = p2.nfs;
    p3.theta = r.maybe(0.001, 0.5);
    p3.uo = p2.uo;
    p3.vmax = p2.vmax;
    p3.kappa = r.next(0.0, 2.0);
    p3.beta = beta;
    check(mos_eq::moseq3(p3, vgs, vds, vbs, vt), "level 3", vgs, vds, vbs);

    MosL6Params p6;
    p6.tphi = phi;
    p6.vbp = vbp;
    p6.gamma = gamma;
    p6.gamma1 = r.maybe(0.001, 1.0);
    p6.kv = r.next(0.1, 5.0);
    p6.nv = r.next(0.1, 2.0);
    p6.kc6 = beta;
    p6.nc = r.next(0.5, 2.5);
    p6.lambda0 = r.maybe(0.001, 0.5);
    p6.lambda1 = r.maybe(0.001, 0.1);
    check(mos_eq::moseq6(p6, vgs, vds, vbs), "level 6", vgs, vds, vbs);

    mos_charge::QIn in;
    // Capacitance per area times the gate area, so the charges are those of the whole gate.
    in.cox = cox * weff * leff;
    in.vfbphi = vbp;
    in.phi = phi;
    in.k1 = r.next(0.0, 2.0);
    // Exhausted input draws 0.0, which turns the clamp on.
    in.clamp = r.next(0.0, 1.0) < 0.5;
    check(mos_charge::charges(in, vgs, vds, vbs), vgs, vds, vbs);
    return 0;
}
