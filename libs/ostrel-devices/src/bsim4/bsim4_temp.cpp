/*
 * Works out the constants that depend on temperature and geometry before a device is evaluated.
 * temp() runs as one long pass: it completes the model, builds a SizeDep for the instance's
 * length, width and finger count, then derives the instance's own values and ends with the checks.
 * Later steps read what earlier ones wrote, so their order must be kept. It expects records
 * completed by setup_model and setup_inst, changes both in place, and returns either the SizeDep
 * or an error message. The layout helpers share one finger count, so areas, perimeters and
 * diffusion resistances describe the same layout.
 */
#include "bsim4/bsim4_temp.hpp"

#include <algorithm>
#include <cmath>

#include "ostrel_device_api/bsim_common.hpp"

namespace ostrel_sim::devices::bsim4 {

namespace {

constexpr double EPS0 = 8.85418e-12;
constexpr double EPSSI = 1.03594e-10;
// Step 10 of the per-device part uses a charge with slightly different digits. Merging the two
// would shift the results.
constexpr double Charge_q = 1.60219e-19;
constexpr double KboQ = 8.617087e-5;

// Clamping comes before the cast because converting a double outside the range of int is
// undefined. NaN gives 0, 1.9 gives 1, and minus infinity gives -1000000000.
int to_int(double v) { return std::isnan(v) ? 0 : static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))); }

// The short-channel factor of a length ratio, limited for large ratios.
double theta(double x) {
    // At x = 0 the first part of the denominator is 0, and the MIN_EXP term is what prevents a
    // division by zero. For large x the quotient approaches 1 / (e - 2), which is the form of the
    // constant returned beyond the threshold.
    if (x < EXP_THRESHOLD) {
        const double e = std::exp(x);
        return e / ((e - 1.0) * (e - 1.0) + 2.0 * e * MIN_EXP);
    }
    return 1.0 / (MAX_EXP - 2.0);
}

// An exponential that cannot overflow: above the threshold it goes on as a straight line of slope
// MAX_EXP, and far below zero it stops at MIN_EXP instead of reaching 0.
double dexp(double x) {
    if (x > EXP_THRESHOLD) return MAX_EXP * (1.0 + x - EXP_THRESHOLD);
    if (x < -EXP_THRESHOLD) return MIN_EXP;
    return std::exp(x);
}

// Diffusion counts for the drain and the source: end regions at the outside of the device, and
// interior ones between gates. An interior region counts once for each gate edge it touches, so it
// adds 2.
struct Fingers {
    double nuIntD = 0, nuEndD = 0, nuIntS = 0, nuEndS = 0;
};

// For whole nf from 1 up, end plus interior counts equal nf on each side. With nf = 3 each side
// has 1 end and 2 interior. With nf = 4 and minSD = 1 the drain has 2 and 2 and the source 0 and
// 4; any other minSD swaps the sides.
Fingers num_finger_diff(double nf, int minSD) {
    Fingers f;
    // Parity on doubles: a card's nf of -inf or -1e300 has no long.
    if (std::fmod(std::trunc(nf), 2.0) != 0.0) {
        f.nuEndD = f.nuEndS = 1.0;
        f.nuIntD = f.nuIntS = 2.0 * std::max((nf - 1.0) / 2.0, 0.0);
    } else if (minSD == 1) {
        f.nuEndD = 2.0;
        f.nuIntD = 2.0 * std::max(nf / 2.0 - 1.0, 0.0);
        f.nuEndS = 0.0;
        f.nuIntS = nf;
    } else {
        f.nuEndD = 0.0;
        f.nuIntD = nf;
        f.nuEndS = 2.0;
        f.nuIntS = 2.0 * std::max(nf / 2.0 - 1.0, 0.0);
    }
    return f;
}

// The resistance of the end diffusions, with side 1 for the source and 0 for the drain. rgeo picks
// the contact form per side: 2 means the first form at the source and the second at the drain. An
// rgeo outside the lists gives 0, as does a side without end diffusions, which must return early
// because both forms divide by nuEnd.
double rds_end(bool iso, double weffcj, double rsh, double dmcg, double dmci, double nuEnd, int rgeo, int side) {
    if (nuEnd == 0.0) return 0.0;
    const bool first = side == 1 ? (rgeo == 1 || rgeo == 2 || rgeo == 5) : (rgeo == 1 || rgeo == 3 || rgeo == 7);
    const bool second = side == 1 ? (rgeo == 3 || rgeo == 4 || rgeo == 6) : (rgeo == 2 || rgeo == 4 || rgeo == 8);
    if (first) return rsh * dmcg / (weffcj * nuEnd);
    if (second)
        return iso ? rsh * weffcj / (3.0 * nuEnd * (dmcg + dmci)) : rsh * weffcj / (6.0 * nuEnd * dmcg);
    return 0.0;
}

// The forward limit voltage of a junction's linear continuation.
double dio_ijth_vjm(double nvtm, double ijth, double isb, double x) {
    // With T = exp(v / nvtm), the diode law ijth / isb = T - x / T + x - 1 becomes a quadratic in
    // T, and this is its positive root. For x = 0 and ijth = 9 isb, T is 10 and the voltage is
    // nvtm * ln(10).
    const double tb = 1.0 + ijth / isb - x;
    return nvtm * std::log(0.5 * (tb + std::sqrt(tb * tb + 4.0 * x)));
}

}  // namespace

// Returns source perimeter, drain perimeter, source area and drain area, in that order; temp()
// picks them by index. A geo outside 0 to 10 gives four zeros.
std::array<double, 4> pa_eff_geo(int geo, int minSD, double nf, double weffcj, double dmcg, double dmci,
                                 double dmdg) {
    Fingers f;
    if (geo < 9) f = num_finger_diff(nf, minSD);
    const double Piso = 2.0 * (dmcg + dmci) + weffcj, Psha = 2.0 * dmcg, Pmer = 2.0 * dmdg;
    const double Aiso = (dmcg + dmci) * weffcj, Asha = dmcg * weffcj, Amer = dmdg * weffcj;
    enum K { Iso, Sha, Mer };
    // Only the end regions change with the kind; interior regions use the shared dimensions in
    // every case.
    auto side = [&](K k, double nuEnd, double nuInt, double& P, double& A) {
        switch (k) {
        case Iso: P = nuEnd * Piso + nuInt * Psha, A = nuEnd * Aiso + nuInt * Asha; break;
        case Sha: P = (nuEnd + nuInt) * Psha, A = (nuEnd + nuInt) * Asha; break;
        case Mer: P = nuEnd * Pmer + nuInt * Psha, A = nuEnd * Amer + nuInt * Asha; break;
        }
    };
    // Indexed by geo, source kind first and drain kind second: geo 4 is an isolated source with a
    // merged drain. The switch in rds_eff_geo() follows the same assignment.
    static constexpr K kinds[9][2] = {{Iso, Iso}, {Iso, Sha}, {Sha, Iso}, {Sha, Sha}, {Iso, Mer},
                                      {Sha, Mer}, {Mer, Iso}, {Mer, Sha}, {Mer, Mer}};
    double Ps = 0, Pd = 0, As = 0, Ad = 0;
    if (geo >= 0 && geo < 9) {
        side(kinds[geo][0], f.nuEndS, f.nuIntS, Ps, As);
        side(kinds[geo][1], f.nuEndD, f.nuIntD, Pd, Ad);
    } else if (geo == 9) {
        // Layouts 9 and 10 bypass the finger count and are mirror images. For geo 9 and nf = 4 the
        // source has one isolated and three shared perimeters, the drain four shared.
        Ps = Piso + (nf - 1.0) * Psha, As = Aiso + (nf - 1.0) * Asha;
        Pd = nf * Psha, Ad = nf * Asha;
    } else if (geo == 10) {
        Ps = nf * Psha, As = nf * Asha;
        Pd = Piso + (nf - 1.0) * Psha, Ad = Aiso + (nf - 1.0) * Asha;
    }
    return {Ps, Pd, As, Ad};
}

// Combines the interior and end diffusions of one side as parallel resistances. The side argument
// is 1 for the source; other values mean the drain.
double rds_eff_geo(int geo, int rgeo, int minSD, int side, double nf, double weffcj, double rsh, double dmcg,
                   double dmci, double dmdg) {
    Fingers f;
    double Rint = 0.0, Rend = 0.0;
    if (geo < 9) {
        f = num_finger_diff(nf, minSD);
        const double nuInt = side == 1 ? f.nuIntS : f.nuIntD;
        Rint = nuInt == 0.0 ? 0.0 : rsh * dmcg / (weffcj * nuInt);
    }
    const double nuEnd = side == 1 ? f.nuEndS : f.nuEndD;
    auto iso = [&] { return rds_end(true, weffcj, rsh, dmcg, dmci, nuEnd, rgeo, side); };
    auto sha = [&] { return rds_end(false, weffcj, rsh, dmcg, dmci, nuEnd, rgeo, side); };
    const bool src = side == 1;
    switch (geo) {
    case 0: Rend = iso(); break;
    case 1: Rend = src ? iso() : sha(); break;
    case 2: Rend = src ? sha() : iso(); break;
    case 3: Rend = sha(); break;
    case 4: Rend = src ? iso() : rsh * dmdg / weffcj; break;
    case 5: Rend = src ? sha() : rsh * dmdg / (weffcj * f.nuEndD); break;
    case 6: Rend = src ? rsh * dmdg / weffcj : iso(); break;
    case 7: Rend = src ? rsh * dmdg / (weffcj * f.nuEndS) : sha(); break;
    case 8: Rend = rsh * dmdg / weffcj; break;
    case 9:
        if (src) {
            Rend = 0.5 * rsh * dmcg / weffcj;
            // With two fingers there is no interior region left, and nf - 2 would be a zero
            // divisor.
            Rint = nf == 2.0 ? 0.0 : rsh * dmcg / (weffcj * (nf - 2.0));
        } else {
            Rend = 0.0;
            Rint = rsh * dmcg / (weffcj * nf);
        }
        break;
    case 10:
        if (src) {
            Rend = 0.0;
            Rint = rsh * dmcg / (weffcj * nf);
        } else {
            Rend = 0.5 * rsh * dmcg / weffcj;
            Rint = nf == 2.0 ? 0.0 : rsh * dmcg / (weffcj * (nf - 2.0));
        }
        break;
    default: Rend = 0.0, Rint = 0.0; break;
    }
    // A zero here means an absent path, not a short circuit, so the other path is returned alone.
    // Interior 6 and end 3 give 2, interior 0 and end 3 give 3, and two zeros give 0.
    if (Rint <= 0.0) return Rend;
    if (Rend <= 0.0) return Rint;
    return Rint * Rend / (Rint + Rend);
}

// Tells whether a terminal needs an internal node behind a series resistance, with side 0 for the
// drain and 1 for the source. It takes in.w where temp() uses weffCJ, which does not exist until
// the sizes are computed; only the sign of the result matters here.
bool has_series_node(const Model& m, const Inst& in, int side) {
    if (m.rdsmod != 0.0 || m.tnoimod != 0.0) return true;
    if (!(m.rsh > 0.0)) return false;
    const bool given = side == 0 ? in.given.nrd : in.given.nrs;
    const double nr = side == 0 ? in.nrd : in.nrs;
    if (given) return nr > 0.0;
    if (in.rgeomod == 0.0) return false;
    return rds_eff_geo(to_int(in.geomod), to_int(in.rgeomod), to_int(in.min), side, in.nf, in.w, m.rsh,
                       m.dmcg - m.dmcgt, m.dmci, m.dmdg - m.dmcgt) > 0.0;
}

TempResult temp(Model& m, Inst& in, std::vector<std::string>& msgs, double T) {
    const auto& g = m.given;
    // Cleared before anything else, so that a pass ending early with an error also leaves it
    // invalid.
    in.body.valid = false;
    // 1. Junction potentials.
    for (double* pb : {&m.pbs, &m.pbsws, &m.pbswgs, &m.pbd, &m.pbswd, &m.pbswgd})
        if (*pb < 0.1) *pb = 0.1;
    // 2. Oxide.
    if (m.mtrlmod == 0.0 && !(g.toxe && g.toxp && g.dtox)) {
        // When just one thickness is given, dtox supplies the other: toxe 3e-9 and dtox 0.5e-9
        // give toxp 2.5e-9. The capacitances below need the result.
        if (g.toxe && !g.toxp)
            m.toxp = m.toxe - m.dtox;
        else if (g.toxp && !g.toxe)
            m.toxe = m.toxp + m.dtox;
    }
    const bool mtrl = m.mtrlmod != 0.0;
    const double epsrox = mtrl ? 3.9 : m.epsrox;
    const double toxe = mtrl ? m.eot : m.toxe;
    const double epssub = mtrl ? m.epsrsub * EPS0 : EPSSI;
    m.coxe = epsrox * EPS0 / toxe;
    if (!mtrl) m.coxp = m.epsrox * EPS0 / m.toxp;
    // 3. Overlap capacitance defaults.
    if (!g.cgdo) m.cgdo = g.dlc && m.dlc > 0.0 ? m.dlc * m.coxe - m.cgdl : 0.6 * m.xj * m.coxe;
    // The default is the overlap over dlc less the bias-dependent part cgsl, or an estimate from
    // the junction depth when dlc is not given or not positive.
    if (!g.cgso) m.cgso = g.dlc && m.dlc > 0.0 ? m.dlc * m.coxe - m.cgsl : 0.6 * m.xj * m.coxe;
    if (!g.cgbo) m.cgbo = 2.0 * m.dwc * m.coxe;
    // 4. Thermal and band-gap quantities.
    const double Tnom = m.tnom;
    const double TRatio = T / Tnom, delTemp = T - Tnom;
    m.vcrit = 0.7302681040314963;
    m.factor1 = std::sqrt(epssub / (epsrox * EPS0) * toxe);
    // vtm0, Eg0 and ni belong to Tnom, while vtm and Eg belong to T. Step 16 builds phi and vbi
    // from the Tnom set, so those two do not move with the device temperature.
    m.vtm0 = KboQ * Tnom;
    m.vtm = KboQ * T;
    double Eg, ni;
    if (!mtrl) {
        m.Eg0 = 1.16 - 7.02e-4 * Tnom * Tnom / (Tnom + 1108.0);
        Eg = 1.16 - 7.02e-4 * T * T / (T + 1108.0);
        ni = 1.45e10 * (Tnom / 300.15) * std::sqrt(Tnom / 300.15) * std::exp(21.5565981 - m.Eg0 / (2.0 * m.vtm0));
    } else {
        m.Eg0 = m.bg0sub - m.tbgasub * Tnom * Tnom / (Tnom + m.tbgbsub);
        Eg = m.bg0sub - m.tbgasub * T * T / (T + m.tbgbsub);
        const double Eg300 = m.bg0sub - m.tbgasub * 90090.0225 / (300.15 + m.tbgbsub);
        ni = m.ni0sub * (Tnom / 300.15) * std::sqrt(Tnom / 300.15) * std::exp((Eg300 - m.Eg0) / (2.0 * m.vtm0));
    }
    // 5. Saturation current densities.
    double fs = 1.0, fd = 1.0;
    // At equal temperatures the exponent would be 0, so both factors simply stay 1.
    if (T != Tnom) {
        const double G = m.Eg0 / m.vtm0 - Eg / m.vtm, lt = std::log(TRatio);
        fs = std::exp((G + m.xtis * lt) / m.njs);
        fd = std::exp((G + m.xtid * lt) / m.njd);
    }
    auto nonneg = [](double v) { return v < 0.0 ? 0.0 : v; };
    m.SjctTempSatCurDensity = nonneg(m.jss * fs);
    m.SjctSidewallTempSatCurDensity = nonneg(m.jsws * fs);
    m.SjctGateSidewallTempSatCurDensity = nonneg(m.jswgs * fs);
    m.DjctTempSatCurDensity = nonneg(m.jsd * fd);
    m.DjctSidewallTempSatCurDensity = nonneg(m.jswd * fd);
    m.DjctGateSidewallTempSatCurDensity = nonneg(m.jswgd * fd);
    // 6. Junction capacitances.
    auto capt = [&](double tc, double cs, double cd, double& S, double& D) {
        // A strongly negative coefficient can drive the linear factor below zero. A positive
        // capacitance is then set to 0 rather than turning negative; a coefficient of 1e-3 over
        // 100 degrees gives the ordinary factor 1.1.
        const double f = 1.0 + tc * delTemp;
        if (f >= 0.0) {
            S = cs * f;
            D = cd * f;
        } else {
            if (cs > 0.0) S = 0.0;
            if (cd > 0.0) D = 0.0;
        }
    };
    capt(m.tcj, m.cjs, m.cjd, m.SunitAreaTempJctCap, m.DunitAreaTempJctCap);
    capt(m.tcjsw, m.cjsws, m.cjswd, m.SunitLengthSidewallTempJctCap, m.DunitLengthSidewallTempJctCap);
    capt(m.tcjswg, m.cjswgs, m.cjswgd, m.SunitLengthGateSidewallTempJctCap, m.DunitLengthGateSidewallTempJctCap);
    // 7. Junction potentials at T.
    m.PhiBS = std::max(0.01, m.pbs - m.tpb * delTemp);
    m.PhiBD = std::max(0.01, m.pbd - m.tpb * delTemp);
    m.PhiBSWS = std::max(0.01, m.pbsws - m.tpbsw * delTemp);
    m.PhiBSWD = std::max(0.01, m.pbswd - m.tpbsw * delTemp);
    m.PhiBSWGS = std::max(0.01, m.pbswgs - m.tpbswg * delTemp);
    m.PhiBSWGD = std::max(0.01, m.pbswgd - m.tpbswg * delTemp);
    // 8. Diode parameter clamps.
    for (double* v : {&m.ijthdfwd, &m.ijthsfwd, &m.ijthdrev, &m.ijthsrev})
        if (*v <= 0.0) *v = 0.1;
    // diomod 2 needs a strictly positive value because the diode limits later divide by it inside
    // a logarithm. diomod 0 only multiplies by it, so 0 is accepted there.
    for (double* v : {&m.xjbvd, &m.xjbvs})
        if ((*v <= 0.0 && m.diomod == 2.0) || (*v < 0.0 && m.diomod == 0.0)) *v = 1.0;
    if (m.bvd <= 0.0) m.bvd = 10.0;
    if (m.bvs <= 0.0) m.bvs = 10.0;

    // 9. Effective sizes.
    SizeDep p;
    p.W = in.w;
    p.L = in.l;
    p.NF = in.nf;
    // Widths from here on are per finger: w = 4e-6 with nf = 4 starts from 1e-6 before xw is
    // added.
    const double Lnew = in.l + m.xl, Wnew = in.w / in.nf + m.xw;
    {
        const double T0 = std::pow(Lnew, m.lln), T1 = std::pow(Wnew, m.lwn);
        const double T2 = std::pow(Lnew, m.wln), T3 = std::pow(Wnew, m.wwn);
        // These are offsets for one edge, which is why the effective sizes below subtract them
        // twice.
        p.dl = m.lint + m.ll / T0 + m.lw / T1 + m.lwl / (T0 * T1);
        p.dlc = m.dlc + m.llc / T0 + m.lwc / T1 + m.lwlc / (T0 * T1);
        p.dw = m.wint + m.wl / T2 + m.ww / T3 + m.wwl / (T2 * T3);
        const double D = m.wlc / T2 + m.wwc / T3 + m.wwlc / (T2 * T3);
        p.dwc = m.dwc + D;
        p.dwj = m.dwj + D;
    }
    p.leff = Lnew - 2.0 * p.dl;
    // Returning on each size that is not positive protects the divisions, logarithms and
    // fractional powers in the later steps.
    if (p.leff <= 0.0) return std::string("BSIM4: Effective channel length <= 0.0");
    p.weff = Wnew - 2.0 * p.dw;
    if (p.weff <= 0.0) return std::string("BSIM4: Effective channel width <= 0.0");
    p.leffCV = Lnew - 2.0 * p.dlc;
    if (p.leffCV <= 0.0) return std::string("BSIM4: Effective channel length for C-V <= 0.0");
    p.weffCV = Wnew - 2.0 * p.dwc;
    if (p.weffCV <= 0.0) return std::string("BSIM4: Effective channel width for C-V <= 0.0");
    p.weffCJ = Wnew - 2.0 * p.dwj;
    if (p.weffCJ <= 0.0) return std::string("BSIM4: Effective channel width for S/D junctions <= 0.0");

    // 10. Binning.
    const double s = m.binunit == 1.0 ? 1e-6 : 1.0;
    // With binunit 1 the coefficients are per micrometre: leff = 1e-7 gives InvL = 10, where any
    // other binunit gives 1e7.
    const double InvL = s / p.leff, InvW = s / p.weff, InvLW = s * s / (p.leff * p.weff);
// The macro pastes l, w and p before a name, so a binned parameter needs all three members. A base
// of 0.7 with a length coefficient of 0.01 and InvL = 10 becomes 0.8. Steps after this one should
// read the binned value in p, not the one in m.
#define B4_BIN(n, ...) p.n = m.n + m.l##n * InvL + m.w##n * InvW + m.p##n * InvLW;
    BSIM_EACH_BINNED(B4_CARD, B4_BIN)
    B4_BIN(kvth0we)
    B4_BIN(k2we)
    B4_BIN(ku0we)
#undef B4_BIN
    // 11.
    p.abulkCVfactor = 1.0 + std::pow(p.clc / p.leffCV, p.cle);
    // 12. Temperature dependence of mobility, velocity and resistance.
    const double PowWeffWr = std::pow(1e6 * p.weffCJ, p.wr) * in.nf;
    double Rd, Rdmin, Rs, Rsmin;
    // tempmod decides what the same coefficients mean. At T = 330 and Tnom = 300, tempmod 0 adds
    // ua1 * 0.1, while the others multiply by 1 + ua1 * 30.
    if (m.tempmod == 0.0) {
        const double T0 = TRatio - 1.0;
        p.ua += p.ua1 * T0;
        p.ub += p.ub1 * T0;
        p.uc += p.uc1 * T0;
        p.ud += p.ud1 * T0;
        p.vsattemp = p.vsat - p.at * T0;
        const double P = p.prt * T0;
        // PowWeffWr already contains nf, so the factor nf cancels it and leaves a value per
        // finger. The separate drain and source resistances below omit that factor and are for the
        // whole device.
        p.rds0 = (p.rdsw + P) * in.nf / PowWeffWr;
        p.rdswmin = (m.rdswmin + P) * in.nf / PowWeffWr;
        Rd = p.rdw + P, Rdmin = m.rdwmin + P, Rs = p.rsw + P, Rsmin = m.rswmin + P;
    } else {
        p.ua *= 1.0 + p.ua1 * delTemp;
        p.ub *= 1.0 + p.ub1 * delTemp;
        p.uc *= 1.0 + p.uc1 * delTemp;
        p.ud *= 1.0 + p.ud1 * delTemp;
        p.vsattemp = p.vsat * (1.0 - p.at * delTemp);
        const double P = 1.0 + p.prt * delTemp;
        p.rds0 = p.rdsw * P * in.nf / PowWeffWr;
        p.rdswmin = m.rdswmin * P * in.nf / PowWeffWr;
        Rd = p.rdw * P, Rdmin = m.rdwmin * P, Rs = p.rsw * P, Rsmin = m.rswmin * P;
    }
    if (m.rdsmod == 0.0) Rd = Rdmin = Rs = Rsmin = 0.0;
    Rd = std::max(Rd, 0.0), Rdmin = std::max(Rdmin, 0.0), Rs = std::max(Rs, 0.0), Rsmin = std::max(Rsmin, 0.0);
    p.rd0 = Rd / PowWeffWr;
    p.rdwmin = Rdmin / PowWeffWr;
    p.rs0 = Rs / PowWeffWr;
    p.rswmin = Rsmin / PowWeffWr;
    // 13. Mobility.
    if (p.u0 > 1.0) p.u0 /= 1e4;
    // u0 is in square metres here, a card value such as 670 having just become 0.067.
    p.u0temp = p.u0 * (1.0 - p.up * std::exp(-p.leff / p.lp)) * std::pow(TRatio, p.ute);
    if (p.eu < 0.0) p.eu = 0.0;
    p.vfbsdoff *= 1.0 + p.tvfbsdoff * delTemp;
    p.voff *= 1.0 + p.tvoff * delTemp;
    // 14. Source-end velocity limit.
    if (g.vtl && m.vtl > 0.0) {
        // Example: leff = 1e-7, xn = 3 and lc = 1e-7 give T0 = 0.25 and tfactor = 0.6.
        p.lc = std::max(0.0, m.lc);
        const double T0 = p.leff / (p.xn * p.leff + p.lc);
        p.tfactor = (1.0 - T0) / (1.0 + T0);
    }
    // 15. Overlap capacitances.
    p.cgdo = (m.cgdo + p.cf) * p.weffCV;
    p.cgso = (m.cgso + p.cf) * p.weffCV;
    // cgbo covers all fingers, whereas cgso and cgdo above are for one finger, since weffCV is a
    // width per finger.
    p.cgbo = m.cgbo * p.leffCV * in.nf;
    // 16. Doping and potentials.
    if (g.gamma1 && !g.ndep) p.ndep = 3.01248e22 * (p.gamma1 * m.coxe) * (p.gamma1 * m.coxe);
    // ndep must be final by now, because phi feeds the depletion width, the body effect and the
    // threshold. The factor 1e6 in the lines below turns densities per cubic centimetre into cubic
    // metres.
    p.phi = m.vtm0 * std::log(p.ndep / ni) + p.phin + 0.4;
    p.sqrtPhi = std::sqrt(p.phi);
    p.phis3 = p.sqrtPhi * p.phi;
    p.Xdep0 = std::sqrt(2.0 * epssub / (Charge_q * p.ndep * 1e6)) * p.sqrtPhi;
    p.sqrtXdep0 = std::sqrt(p.Xdep0);
    p.litl = !mtrl ? std::sqrt(3.0 * p.xj * toxe) : std::sqrt(m.epsrsub / 3.9 * p.xj * toxe);
    p.vbi = m.vtm0 * std::log(p.nsd * p.ndep / (ni * ni));
    if (!mtrl)
        p.vfbsd = p.ngate > 0.0 ? m.vtm0 * std::log(p.ngate / p.nsd) : 0.0;
    else
        p.vfbsd = m.phig - (0.5 * m.Eg0 + m.easub - m.type * std::min(0.5 * m.Eg0, m.vtm0 * std::log(p.nsd / ni)));
    p.cdep0 = std::sqrt(Charge_q * epssub * p.ndep * 1e6 * 0.5 / p.phi);
    // 17. Gate tunnelling and subthreshold constants.
    const bool nmos = m.type == 1.0;
    const double A = nmos ? 4.97232e-7 : 3.42537e-7, B = nmos ? 7.45669e11 : 1.16645e12;
    p.ToxRatio = std::exp(p.ntox * std::log(m.toxref / toxe)) / (toxe * toxe);
    p.Aechvb = A * p.leff * p.weff * p.ToxRatio;
    p.Bechvb = -B * toxe;
    // The edge terms repeat the channel formula with toxe * poxedge as the thickness, so poxedge =
    // 1 gives the same ratio as above.
    p.ToxRatioEdge = std::exp(p.ntox * std::log(m.toxref / (toxe * p.poxedge))) / (toxe * toxe) /
                     (p.poxedge * p.poxedge);
    p.AechvbEdgeS = A * p.weff * m.dlcig * p.ToxRatioEdge;
    p.AechvbEdgeD = A * p.weff * m.dlcigd * p.ToxRatioEdge;
    p.BechvbEdge = -B * toxe * p.poxedge;
    // The arctangent keeps the result between 0 and 1 for any minv: 0 gives 0.5 and 1 gives 0.75.
    p.mstar = 0.5 + std::atan(p.minv) / 3.141592654;
    p.mstarcv = 0.5 + std::atan(p.minvcv) / 3.141592654;
    p.voffcbn = p.voff + m.voffl / p.leff;
    p.voffcbncv = p.voffcv + m.voffcvl / p.leff;
    p.ldeb = std::sqrt(epssub * m.vtm0 / (Charge_q * p.ndep * 1e6)) / 3.0;
    p.acde *= std::pow(p.ndep / 2.0e16, -0.25);
    // 18. Body-effect coefficients.
    bsim_common::body_effect(p, g, p.ndep, p.sqrtPhi, m.coxe);
    // 19. Threshold and flat band.
    if (g.vfb) {
        // vfb and vth0 are tied by one equation, and the missing one is solved from the other; if
        // both are given, both stand. With neither, type 1, vfb = -1, phi = 0.8 and k1 = 0.5 give
        // a vth0 of about 0.247.
        if (!g.vth0) p.vth0 = m.type * (p.vfb + p.phi + p.k1 * p.sqrtPhi);
    } else if (!g.vth0) {
        p.vfb = mtrl && g.phig && g.nsub
                    ? m.phig - (m.type * std::min(0.5 * m.Eg0, m.vtm0 * std::log(p.nsub / ni)) + 0.5 * m.Eg0 + m.easub)
                    : -1.0;
        p.vth0 = m.type * (p.vfb + p.phi + p.k1 * p.sqrtPhi);
    } else {
        p.vfb = m.type * p.vth0 - p.phi - p.k1 * p.sqrtPhi;
    }
    // 20. Short-channel constants.
    p.k1ox = p.k1 * toxe / m.toxm;
    {
        const double lt0 = std::sqrt(m.factor1 * m.factor1 * p.Xdep0);
        p.theta0vb0 = theta(p.dsub * p.leff / lt0);
        p.thetaRout = p.pdiblc1 * theta(p.drout * p.leff / lt0) + p.pdiblc2;
        const double lt1 = m.factor1 * p.sqrtXdep0, V0 = p.vbi - p.phi;
        const double Tk = m.tempmod < 2.0 ? (p.kt1 + p.kt1l / p.leff) * (TRatio - 1.0) : -p.kt1 * (TRatio - 1.0);
        // This gathers the zero-bias flat band without the threshold. Stress, well proximity and
        // delvto can change the threshold per instance, so m.type * in.vth0 is added later, when
        // in.vfbzb is set.
        p.vfbzbfactor = -p.dvt0w * theta(p.dvt1w * p.weff * p.leff / lt1) * V0 -
                        p.dvt0 * theta(p.dvt1 * p.leff / lt1) * V0 + p.k3 * toxe * p.phi / (p.weff + p.w0) +
                        p.k1ox * (std::sqrt(1.0 + p.lpe0 / p.leff) - 1.0) * p.sqrtPhi + Tk - p.phi -
                        p.k1 * p.sqrtPhi;
    }
    // 21. Stress reference quantities.
    {
        const double Wlod = Wnew + std::max(0.0, m.wlod);
        const double Lu = std::pow(Lnew, m.llodku0), Wu = std::pow(Wlod, m.wlodku0);
        p.ku0 = 1.0 + m.lku0 / Lu + m.wku0 / Wu + m.pku0 / (Lu * Wu);
        const double Lv = std::pow(Lnew, m.llodvth), Wv = std::pow(Wlod, m.wlodvth);
        const double K = 1.0 + m.lkvth0 / Lv + m.wkvth0 / Wv + m.pkvth0 / (Lv * Wv);
        // The small term keeps kvth0 above zero, as it is later a divisor and the base of powers.
        p.kvth0 = std::sqrt(K * K + 1e-9);
        p.ku0temp = p.ku0 * (1.0 + m.tku0 * (TRatio - 1.0)) + 1e-9;
        p.inv_od_ref = 1.0 / (m.saref + 0.5 * in.l) + 1.0 / (m.sbref + 0.5 * in.l);
        p.rho_ref = m.ku0 / p.ku0temp * p.inv_od_ref;
    }

    // Per-device quantities. 1. Layout-dependent stress.
    if (in.sa > 0.0 && in.sb > 0.0 && (in.nf == 1.0 || (in.nf > 1.0 && in.sd > 0.0))) {
        double Inv_odeff = 0.0;
        // Averages the inverse distance to the diffusion edges over the fingers, each lying sd + l
        // further from the first. One finger with sa = saref and sb = sbref reproduces inv_od_ref,
        // so dod is 0 and the corrections below cancel out.
        for (double i = 0; i < in.nf; i += 1.0)
            Inv_odeff += (1.0 / in.nf) * (1.0 / (in.sa + 0.5 * in.l + i * (in.sd + in.l)) +
                                          1.0 / (in.sb + 0.5 * in.l + i * (in.sd + in.l)));
        const double kvsat = std::clamp(m.kvsat, -1.0, 1.0);
        const double rho = m.ku0 / p.ku0temp * Inv_odeff;
        const double dod = Inv_odeff - p.inv_od_ref;
        in.u0temp = p.u0temp * (1.0 + rho) / (1.0 + p.rho_ref);
        in.vsattemp = p.vsattemp * (1.0 + kvsat * rho) / (1.0 + kvsat * p.rho_ref);
        in.vth0 = p.vth0 + m.kvth0 / p.kvth0 * dod;
        in.k2 = p.k2 + m.stk2 / std::pow(p.kvth0, m.lodk2) * dod;
        in.eta0 = p.eta0 + m.steta0 / std::pow(p.kvth0, m.lodeta0) * dod;
    } else {
        // Both branches assign fresh values from p. The additions in the next two steps therefore
        // start from a clean base when temp() runs again, instead of piling up.
        in.u0temp = p.u0temp;
        in.vsattemp = p.vsattemp;
        in.vth0 = p.vth0;
        in.k2 = p.k2;
        in.eta0 = p.eta0;
    }
    // 2. Well proximity.
    const double Wdrn = in.w / in.nf;
    if (m.wpemod != 0.0) {
        // sca, scb and scc are derived from sc only if none of them was given. Their flags stay
        // unset, so a later pass derives them again.
        if (!in.given.sca && !in.given.scb && !in.given.scc && in.given.sc && in.sc > 0.0) {
            const double S = in.sc + Wdrn, r = m.scref;
            in.sca = r * r / (in.sc * S);
            in.scb = ((0.1 * in.sc + 0.01 * r) * std::exp(-10.0 * in.sc / r) -
                      (0.1 * S + 0.01 * r) * std::exp(-10.0 * S / r)) /
                     Wdrn;
            in.scc = ((0.05 * in.sc + 0.0025 * r) * std::exp(-20.0 * in.sc / r) -
                      (0.05 * S + 0.0025 * r) * std::exp(-20.0 * S / r)) /
                     Wdrn;
        }
        const double sceff = in.sca + m.web * in.scb + m.wec * in.scc;
        in.vth0 += p.kvth0we * sceff;
        in.k2 += p.k2we * sceff;
        in.u0temp *= std::max(0.0, 1.0 + p.ku0we * sceff);
    }
    // 3. Threshold quantities.
    in.vth0 += in.delvto;
    // delvto moves vfb along with vth0, so for type 1 or -1 it cancels in T3 and leaves the two
    // vtfbphi values unchanged.
    in.vfb = p.vfb + m.type * in.delvto;
    {
        const double T3 = m.type * in.vth0 - in.vfb - p.phi;
        in.vtfbphi1 = std::max(0.0, (nmos ? 2.0 : 2.5) * T3);
        in.vtfbphi2 = std::max(0.0, 4.0 * T3);
    }
    // A negative k2 limits the usable body bias. With k1 = 0.5, k2 = -0.05 and phi = 0.8, r is -5
    // and vbsc is 0.9 * (0.8 - 25) = -21.78, inside the allowed -30 to -3.
    if (in.k2 < 0.0) {
        const double r = 0.5 * p.k1 / in.k2;
        in.vbsc = std::clamp(0.9 * (p.phi - r * r), -30.0, -3.0);
    } else {
        in.vbsc = -30.0;
    }
    if (in.vbsc > p.vbm) in.vbsc = p.vbm;
    in.k2ox = in.k2 * toxe / m.toxm;
    in.vfbzb = p.vfbzbfactor + m.type * in.vth0;
    in.cgso = p.cgso;
    in.cgdo = p.cgdo;
    // 4. Body resistance network.
    if (in.rbodymod == 2.0) {
        const double lnl = std::log(p.leff * 1e6), lnw = std::log(p.weff * 1e6), lnnf = std::log(in.nf);
        // A power law computed through logarithms, with sizes in micrometres: p0 = 50, pl = 1 and
        // leff = 2e-6 give 100 when the other exponents are 0. The base value must be positive.
        auto X = [&](double p0, double pl, double pw, double pnf) {
            return std::exp(std::log(p0) + pl * lnl + pw * lnw + pnf * lnnf);
        };
        auto par = [](double x, double y) { return x * y / (x + y); };
        // Five resistors need both rbps0 and rbpd0 plus an x or y value on each outer side;
        // without the pair only rbpb is scaled. noise() repeats this choice.
        const int bodymode = g.rbps0 && g.rbpd0 ? ((g.rbsbx0 || g.rbsby0) && (g.rbdbx0 || g.rbdby0) ? 5 : 3) : 1;
        if (bodymode == 5) {
            in.rbsb = par(X(m.rbsbx0, m.rbsdbxl, m.rbsdbxw, m.rbsdbxnf), X(m.rbsby0, m.rbsdbyl, m.rbsdbyw, m.rbsdbynf));
            in.rbdb = par(X(m.rbdbx0, m.rbsdbxl, m.rbsdbxw, m.rbsdbxnf), X(m.rbdby0, m.rbsdbyl, m.rbsdbyw, m.rbsdbynf));
        }
        if (bodymode == 3 || bodymode == 5) {
            in.rbps = X(m.rbps0, m.rbpsl, m.rbpsw, m.rbpsnf);
            in.rbpd = X(m.rbpd0, m.rbpdl, m.rbpdw, m.rbpdnf);
        }
        in.rbpb = par(X(m.rbpbx0, m.rbpbxl, m.rbpbxw, m.rbpbxnf), X(m.rbpby0, m.rbpbyl, m.rbpbyw, m.rbpbynf));
        // A resistance under 1e-3, including 0, becomes a conductance of 1e3 so that nothing
        // divides by zero.
        auto gr = [&](double R) { return R < 1e-3 ? 1e3 : m.gbmin + 1.0 / R; };
        if (bodymode == 5) {
            in.grbsb = gr(in.rbsb), in.grbdb = gr(in.rbdb), in.grbpb = gr(in.rbpb), in.grbps = gr(in.rbps),
            in.grbpd = gr(in.rbpd);
        } else if (bodymode == 3) {
            in.grbsb = in.grbdb = m.gbmin;
            in.grbpb = gr(in.rbpb), in.grbps = gr(in.rbps), in.grbpd = gr(in.rbpd);
        } else {
            in.grbsb = in.grbdb = m.gbmin;
            // The two inner body nodes are tied firmly to the central one, and the outer links get
            // only gbmin, which leaves rbpb as the one real resistor.
            in.grbps = in.grbpd = 1e3;
            in.grbpb = gr(in.rbpb);
        }
    } else if (in.rbodymod == 1.0) {
        auto gr = [&](double R) { return R < 1e-3 ? 1e3 : m.gbmin + 1.0 / R; };
        in.grbsb = gr(in.rbsb), in.grbdb = gr(in.rbdb), in.grbpb = gr(in.rbpb), in.grbps = gr(in.rbps),
        in.grbpd = gr(in.rbpd);
    }
    // 5. Gate electrode.
    {
        const double R = m.rshg * (in.xgw + p.weffCJ / 3.0 / in.ngcon) / (in.ngcon * in.nf * (Lnew - m.xgl));
        in.grgeltd = R > 0.0 ? 1.0 / R : 1e3;
    }
    // 6. Perimeters and areas.
    const int geo = to_int(in.geomod), rgeo = to_int(in.rgeomod), minSD = to_int(in.min);
    const double DMCGeff = m.dmcg - m.dmcgt, DMCIeff = m.dmci, DMDGeff = m.dmdg - m.dmcgt;
    {
        const auto pa = pa_eff_geo(geo, minSD, in.nf, p.weffCJ, DMCGeff, DMCIeff, DMDGeff);
        // With permod on, a given perimeter includes the gate edge, which is taken off here: 10e-6
        // with weffCJ = 1e-6 and nf = 2 leaves 8e-6. A perimeter from the layout already excludes
        // it.
        in.Pseff = in.given.ps ? (m.permod != 0.0 ? in.ps - p.weffCJ * in.nf : in.ps) : pa[0];
        in.Pdeff = in.given.pd ? (m.permod != 0.0 ? in.pd - p.weffCJ * in.nf : in.pd) : pa[1];
        in.Aseff = in.given.as_ ? in.as_ : pa[2];
        in.Adeff = in.given.ad ? in.ad : pa[3];
    }
    // 7. Series conductances.
    auto series = [&](int side, bool given, double nr) {
        double R;
        if (given)
            R = m.rsh * nr;
        else if (rgeo > 0)
            R = rds_eff_geo(geo, rgeo, minSD, side, in.nf, p.weffCJ, m.rsh, DMCGeff, DMCIeff, DMDGeff);
        else
            return 1e3;
        return R > 0.0 ? 1.0 / R : 1e3;
    };
    // Equal node numbers mean there is no series branch, so the conductance stays 0. The nodes
    // must therefore be assigned before this pass.
    in.sourceConductance = in.node[LSP] != in.node[LS] ? series(1, in.given.nrs, in.nrs) : 0.0;
    in.drainConductance = in.node[LDP] != in.node[LD] ? series(0, in.given.nrd, in.nrd) : 0.0;
    // 8. Junction diode limits.
    auto limits = [&](double Aeff, double Peff, double jb, double jsw, double jswg, double nj, double ijfwd,
                      double ijrev, double xjbv, double bv, double& vjmFwd, double& vjmRev, double& XExpBV,
                      double& slpFwd, double& slpRev, double& IVjmFwd, double& IVjmRev) {
        double Isb = Aeff * jb + Peff * jsw + p.weffCJ * in.nf * jswg;
        if (Aeff <= 0.0 && Peff <= 0.0) Isb = 1e-14;
        // Written this way the test also stops on NaN, and it protects the divisions by Isb.
        if (!(Isb > 0.0)) return;
        const double Nvtm = nj * m.vtm;
        const double E = bv / Nvtm > EXP_THRESHOLD ? MIN_EXP : std::exp(-bv / Nvtm);
        if (m.diomod == 0.0) {
            XExpBV = xjbv * E;
        } else if (m.diomod == 1.0) {
            vjmFwd = dio_ijth_vjm(Nvtm, ijfwd, Isb, 0.0);
            IVjmFwd = Isb * std::exp(vjmFwd / Nvtm);
        } else {
            XExpBV = xjbv * E;
            vjmFwd = dio_ijth_vjm(Nvtm, ijfwd, Isb, XExpBV);
            const double T0 = std::exp(vjmFwd / Nvtm);
            // The same diode law that dio_ijth_vjm() inverts, so the current at vjmFwd comes back
            // as ijfwd. slpFwd is its derivative there, which lets a straight line join without a
            // kink.
            IVjmFwd = Isb * (T0 - XExpBV / T0 + XExpBV - 1.0);
            slpFwd = Isb * (T0 + XExpBV / T0) / Nvtm;
            double T2 = ijrev / Isb;
            // A ratio below 1 would give the logarithm a negative argument. For a ratio of 11 and
            // xjbv = 1, T1 is 10 and IVjmRev is 11 * Isb, which is ijrev again.
            if (T2 < 1.0) T2 = 10.0;
            vjmRev = -bv - Nvtm * std::log((T2 - 1.0) / xjbv);
            const double T1 = xjbv * std::exp(-(bv + vjmRev) / Nvtm);
            IVjmRev = Isb * (1.0 + T1);
            slpRev = -Isb * T1 / Nvtm;
        }
    };
    limits(in.Aseff, in.Pseff, m.SjctTempSatCurDensity, m.SjctSidewallTempSatCurDensity,
           m.SjctGateSidewallTempSatCurDensity, m.njs, m.ijthsfwd, m.ijthsrev, m.xjbvs, m.bvs, in.vjsmFwd,
           in.vjsmRev, in.XExpBVS, in.SslpFwd, in.SslpRev, in.IVjsmFwd, in.IVjsmRev);
    limits(in.Adeff, in.Pdeff, m.DjctTempSatCurDensity, m.DjctSidewallTempSatCurDensity,
           m.DjctGateSidewallTempSatCurDensity, m.njd, m.ijthdfwd, m.ijthdrev, m.xjbvd, m.bvd, in.vjdmFwd,
           in.vjdmRev, in.XExpBVD, in.DslpFwd, in.DslpRev, in.IVjdmFwd, in.IVjdmRev);
    // 9. Trap-assisted tunnelling.
    m.njtsstemp = m.njts * (1.0 + m.tnjts * (TRatio - 1.0));
    m.njtsswstemp = m.njtssw * (1.0 + m.tnjtssw * (TRatio - 1.0));
    m.njtsswgstemp = m.njtsswg * (1.0 + m.tnjtsswg * (TRatio - 1.0));
    m.njtsdtemp = m.njtsd * (1.0 + m.tnjtsd * (TRatio - 1.0));
    m.njtsswdtemp = m.njtsswd * (1.0 + m.tnjtsswd * (TRatio - 1.0));
    m.njtsswgdtemp = m.njtsswgd * (1.0 + m.tnjtsswgd * (TRatio - 1.0));
    {
        // At T = Tnom this is 0 and the currents are the plain densities times area, perimeter or
        // gate width. dexp() keeps large temperature steps from overflowing.
        const double T7 = m.Eg0 / m.vtm * (TRatio - 1.0);
        in.SjctTempRevSatCur = m.jtss * dexp(m.xtss * T7) * in.Aseff;
        in.DjctTempRevSatCur = m.jtsd * dexp(m.xtsd * T7) * in.Adeff;
        in.SswTempRevSatCur = m.jtssws * dexp(m.xtssws * T7) * in.Pseff;
        in.DswTempRevSatCur = m.jtsswd * dexp(m.xtsswd * T7) * in.Pdeff;
        in.SswgTempRevSatCur = m.jtsswgs * dexp(m.xtsswgs * T7) * p.weffCJ * in.nf;
        in.DswgTempRevSatCur = m.jtsswgd * dexp(m.xtsswgd * T7) * p.weffCJ * in.nf;
    }
    // 10. Physical oxide thickness of the material model.
    if (mtrl) {
        double Vgs = m.type * m.vddeot;
        const double epsgate = m.epsrgate * EPS0;
        if (p.ngate > 1e18 && p.ngate < 1e25 && Vgs > in.vfb + p.phi && epsgate != 0.0) {
            const double T1 = 1.0e6 * 1.6021918e-19 * epsgate * p.ngate / (m.coxe * m.coxe);
            const double T8 = Vgs - (in.vfb + p.phi);
            const double T4 = std::sqrt(1.0 + 2.0 * T8 / T1);
            // Equal to T1 * (T4 - 1), but free of cancellation when T4 is close to 1: T8 = 4 and
            // T1 = 1 give 2 either way.
            const double T2 = 2.0 * T8 / (T4 + 1.0);
            const double T3 = 0.5 * T2 * T2 / T1;
            const double T7 = 1.12 - T3 - 0.05;
            const double T6 = std::sqrt(T7 * T7 + 0.224);
            // A smooth cap on the voltage lost in the gate: T3 = 0 removes nothing, and a large T3
            // removes at most 1.12.
            Vgs -= 1.12 - 0.5 * (T7 + T6);
        }
        const double V0 = p.vbi - p.phi, lt1 = m.factor1 * p.sqrtXdep0;
        const double Th0 = theta(p.dvt1 * p.leff / lt1), Thw = theta(p.dvt1w * p.weff * p.leff / lt1);
        double Vth = m.type * in.vth0 + (p.k1ox - p.k1) * p.sqrtPhi * std::sqrt(1.0 + p.lpeb / p.leff) -
                     p.dvt0 * Th0 * V0 - p.dvt0w * Thw * V0 + p.k3 * toxe * p.phi / (p.weff + p.w0) +
                     p.k1ox * (std::sqrt(1.0 + p.lpe0 / p.leff) - 1.0) * p.sqrtPhi +
                     (p.kt1 + p.kt1l / p.leff) * (TRatio - 1.0);
        if (p.dvtp0 > 0.0) {
            const double t = (p.cdsc * Th0 + p.nfactor * epssub / p.Xdep0 + p.cit) / m.coxe;
            // The second form keeps n positive for strongly negative t and meets the first at t =
            // -0.5, where both give 0.5.
            const double n = t >= -0.5 ? 1.0 + t : (1.0 + 3.0 * t) / (3.0 + 8.0 * t);
            const double V = m.tempmod < 2.0 ? m.vtm : m.vtm0;
            Vth -= n * V * std::log(p.leff / (p.leff + 2.0 * p.dvtp0));
        }
        double x = toxe;
        // The thickness appears on both sides of its equation, so it is iterated from toxe. After
        // five rounds the last value is taken, whether or not the change has dropped to 1e-12.
        for (int k = 0; k < 5; ++k) {
            const double nx = toxe - 3.9 / m.epsrsub * m.ados * 1.9e-9 /
                                         (1.0 + std::pow((Vgs - Vth + in.vtfbphi2) / (2e8 * x), 0.7 * m.bdos));
            const bool done = std::fabs(nx - x) <= 1e-12;
            x = nx;
            if (done) break;
        }
        m.toxp = x;
        m.coxp = 3.9 * EPS0 / m.toxp;
    }

    // Checks.
    if (check(m, in, p, msgs)) return bsim_common::fatal_message(msgs, "BSIM4.6.1");
    return p;
}

}  // namespace ostrel_sim::devices::bsim4
