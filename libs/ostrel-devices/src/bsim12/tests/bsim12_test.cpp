/*
 * Checks the BSIM1 and BSIM2 transistors at three depths: the bare equations through eval, one
 * transistor stamped by the engine, and CMOS inverters run from netlist text. The model tests
 * build a B1 or B2 from a parameter card and compare its currents, charges and derivatives with
 * differences, limits and closed formulas. The group tests go through Device, which writes the
 * last-load voltages into the state before each load, so that matrix, right-hand side and output
 * currents all belong to the same unlimited bias. Every test copies a shared base card and changes
 * a few entries, so a changed base value reaches most of them.
 */
#include "bsim12/bsim12.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/circuit.hpp"
#include "common/records.hpp"
#include "common/circuit_run.hpp"

namespace {

using namespace ostrel_sim::devices::bsim12;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::Model;
using ostrel_wave::Dataset;
using family_test::Circuit;
using circuit_test::run;
using circuit_test::var;

using Card = std::map<std::string, double>;

// The shifts dl and dw are in microns while the instance sizes are in metres: with l = 2e-6, dl =
// 0.2 leaves an effective length of 1.8 um. n0 = 1.5 keeps the subthreshold current on; tests that
// need it off set n0 to 200.
const Card kB1 = {{"level", 4},     {"vfb", -0.8},   {"phi", 0.7},    {"k1", 0.9},     {"k2", 0.05},
                  {"eta", 0.01},    {"x2e", -0.002}, {"x3e", 0.001},  {"muz", 600},    {"x2mz", 5},
                  {"mus", 650},     {"x2ms", 5},     {"x3ms", 2},     {"u0", 0.05},    {"x2u0", -0.005},
                  {"u1", 0.05},     {"x3u1", 0.002}, {"tox", 0.02},   {"vdd", 5},      {"dl", 0.2},
                  {"dw", 0.2},      {"n0", 1.5},     {"nb", 0.5},     {"nd", 0.01},    {"cgdo", 3e-10},
                  {"cgso", 3e-10},  {"cgbo", 2e-10}, {"js", 1e-4},    {"cj", 3e-4},    {"cjsw", 3e-10},
                  {"mj", 0.5},      {"mjsw", 0.33},  {"pb", 0.8},     {"pbsw", 0.8}};
// vdd and vbb also bound the voltages the BSIM2 equations see. With vbb = -5 the bulk stops
// counting below -10 V, which Bsim2ClampsTheBulkVoltage relies on.
const Card kB2 = {{"level", 5},     {"vfb", -0.8},   {"phi", 0.7},    {"k1", 0.9},     {"k2", 0.05},
                  {"eta0", 0.01},   {"etab", -0.002}, {"mu0", 500},   {"mu0b", 5},     {"mus0", 600},
                  {"musb", 5},      {"mu20", 1.5},   {"mu30", 10},    {"mu40", 1},     {"ua0", 0.2},
                  {"ub0", 0.01},    {"u10", 0.1},    {"u1d", 0.1},    {"n0", 1.4},     {"nb", 0.5},
                  {"vof0", 1.8},    {"ai0", 0.5},    {"bi0", 5},      {"tox", 0.02},   {"vdd", 5},
                  {"vbb", -5},      {"dl", 0.2},     {"dw", 0.2},     {"cgdo", 3e-10}, {"cgso", 3e-10},
                  {"cgbo", 2e-10},  {"js", 1e-4},    {"cj", 3e-4},    {"cjsw", 3e-10}, {"mj", 0.5},
                  {"mjsw", 0.33},   {"pb", 0.8},     {"pbsw", 0.8}};
// Sizes in metres. The junctions are 10 um by 2 um rectangles: 20e-12 square metres of area and 2
// * (10 + 2) = 24 um of perimeter.
const Card kInst = {{"w", 10e-6}, {"l", 2e-6}, {"ad", 20e-12}, {"as", 20e-12}, {"pd", 24e-6}, {"ps", 24e-6}};

Model card(const std::string& type, const Card& c) {
    return diobjt_test::card(type, c);
}

// A failed set-up is recorded as a test failure with its message, and a default B1 goes back, so
// that the caller never dereferences an empty result.
B1 b1(const Card& c, double l = 2e-6, double w = 10e-6) {
    const Model m = card("nmos", c);
    auto r = B1::make(ModelCard(&m, kBsim1), l, w);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : B1{};
}

B2 b2(const Card& c, double l = 2e-6, double w = 10e-6) {
    const Model m = card("nmos", c);
    auto r = B2::make(ModelCard(&m, kBsim2), l, w);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : B2{};
}

// Bias points (vds, vbs, vgs): saturation, linear, subthreshold, the
// transition region of BSIM2, depletion, accumulation, forward bulk.
// Off vbs = 0, where both models' body term has a kink.
const std::array<double, 3> kBias[] = {{3.0, -0.1, 2.5}, {0.2, -1.0, 3.0}, {1.0, -0.5, 0.35}, {1.5, -0.1, 0.5},
                                       {2.0, -2.0, 0.1}, {0.5, -0.1, -1.5}, {1.0, 0.3, 1.8},  {4.0, -3.0, 4.0}};

// The conductances and capacitances of one evaluation against central
// differences of its current and charges.
template <class M>
void check_derivatives(const M& model, const char* what) {
    // The lanes follow the order of a bias point, vds, vbs, vgs, so the analytic conductances in g
    // have to be listed as gds, gmbs, gm.
    for (const auto& p : kBias) {
        const EvalOut o = model.eval(p[0], p[1], p[2]);
        const double h = 1e-6;
        for (std::size_t lane = 0; lane < 3; ++lane) {
            auto at = [&](double dv) {
                auto q = p;
                q[lane] += dv;
                return model.eval(q[0], q[1], q[2]);
            };
            // Stepping both ways cancels the second-order term of the current, so a 1 uV step is
            // fine enough for the 1e-4 relative tolerance below.
            const EvalOut up = at(h), dn = at(-h);
            auto fd = [&](double EvalOut::*f) { return (up.*f - dn.*f) / (2 * h); };
            const double g[3] = {o.gds, o.gmbs, o.gm};
            // The absolute part decides where the slope is nearly zero. For a slope of 1e-4 S the
            // allowance is 1e-8 + 1e-12; for a slope of 0 it is 1e-12 alone.
            const double tol_i = 1e-4 * std::abs(fd(&EvalOut::ids)) + 1e-12;
            // BSIM2 floors its current and gds above zero.
            if (o.ids > 1e-40) {
                EXPECT_NEAR(g[lane], fd(&EvalOut::ids), tol_i) << what << " lane " << lane << " at " << p[0] << "," << p[1] << "," << p[2];
            }
            // Capacitances: by gate (gs lane) and drain (ds lane).
            if (lane == 2) {
                // The second letter names the charge and the third the terminal that moves: cdgb
                // is the change of qd with the gate voltage. The 1e-19 floor lets a capacitance of
                // exactly zero pass, as the drain has in saturation with xpart = 1.
                EXPECT_NEAR(o.cggb, fd(&EvalOut::qg), 1e-4 * std::abs(o.cggb) + 1e-19) << what;
                EXPECT_NEAR(o.cdgb, fd(&EvalOut::qd), 1e-4 * std::abs(o.cdgb) + 1e-19) << what;
            }
            // Moving vds with vbs and vgs held moves the drain alone, so this lane yields the
            // drain column of the capacitances.
            if (lane == 0) {
                EXPECT_NEAR(o.cgdb, fd(&EvalOut::qg), 1e-4 * std::abs(o.cgdb) + 1e-19) << what;
                EXPECT_NEAR(o.cbdb, fd(&EvalOut::qb), 1e-4 * std::abs(o.cbdb) + 1e-19) << what;
            }
        }
    }
}

// BSIM1 runs a second time with xpart = 1 because the partition changes the drain charge and with
// it cdgb, while the current stays as it was.
TEST(Bsim12Model, DerivativesMatchDifferences) {
    check_derivatives(b1(kB1), "bsim1");
    Card c = kB1;
    c["xpart"] = 1;
    check_derivatives(b1(c), "bsim1 0/100");
    check_derivatives(b2(kB2), "bsim2");
}

// Builds the same card twice, once with every key in capitals, and expects identical models. The
// length term lvfb is added to both because it is looked up under a prefixed name, which has to
// ignore case as well.
TEST(Bsim12Model, NamesMatchedIgnoringCase) {
    Card up;
    for (const auto& [k, v] : kB1) {
        std::string u = k;
        // The cast to unsigned char is needed because toupper is undefined for negative character
        // values.
        for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        up[u] = v;
    }
    up["LVFB"] = 0.2;
    Card low = kB1;
    low["lvfb"] = 0.2;
    const B1 a = b1(up), b = b1(low);
    // k1 has no length or width term on this card, so it must come through set-up exactly as
    // given.
    EXPECT_EQ(a.k1, 0.9);
    EXPECT_EQ(a.vfb, b.vfb);
    EXPECT_NE(a.vfb, -0.8);  // sized by the capitalised length term
    EXPECT_EQ(a.eval(2, -1, 2).ids, b.eval(2, -1, 2).ids);
}

// Set-up pulls values out of range back to a limit instead of failing: phi = 0.05 becomes 0.1, k1
// = -1 becomes 0, and the negative x3ms leaves a slope of 0.
TEST(Bsim12Model, Bsim1SetUpClamps) {
    Card c = kB1;
    c["phi"] = 0.05;
    c["k1"] = -1;
    c["x3ms"] = -3;
    const B1 m = b1(c);
    EXPECT_EQ(m.phi, 0.1);
    EXPECT_EQ(m.k1, 0.0);
    EXPECT_EQ(m.beta_vdd_d, 0.0);
    // With k1 clamped to 0 the square-root body term is gone, so the threshold is vfb + phi - k2 *
    // phi = -0.8 + 0.1 - 0.005 = -0.705 V.
    EXPECT_DOUBLE_EQ(m.vt0, m.vfb + 0.1 - m.k2 * 0.1);
}

// Two models differ in n0 alone. At 200 the subthreshold term is switched off, so current, gm and
// vdsat below threshold have to be exactly 0 and not merely small.
TEST(Bsim12Model, Bsim1SubthresholdCurrent) {
    const B1 with = b1(kB1);
    Card c = kB1;
    c["n0"] = 200;
    const B1 without = b1(c);
    const double vgs = with.vt0 - 0.1;  // below threshold at vbs = 0
    const EvalOut a = with.eval(1.0, 0.0, vgs), b = without.eval(1.0, 0.0, vgs);
    EXPECT_GT(a.ids, 0.0);
    EXPECT_GT(a.gm, 0.0);
    EXPECT_EQ(b.ids, 0.0);
    EXPECT_EQ(b.gm, 0.0);
    EXPECT_EQ(b.vdsat, 0.0);
    // With no voltage from drain to source the subthreshold term must vanish too.
    EXPECT_EQ(with.eval(0.0, 0.0, vgs).ids, 0.0);
    // Above threshold it adds to the strong-inversion current.
    EXPECT_GT(with.eval(1.0, 0.0, 2.0).ids, without.eval(1.0, 0.0, 2.0).ids);
}

// xpart counts after truncation toward zero: 0 and 0.5 select the 40/60 split, while 1, -1 and 2
// give the drain no charge in saturation.
TEST(Bsim12Model, Bsim1XpartSelectsThePartition) {
    Card c = kB1;
    const double vds = 4.0, vgs = 2.0;  // saturation
    for (double xp : {0.0, 0.5, 1.0, -1.0, 2.0}) {
        c["xpart"] = xp;
        const B1 m = b1(c);
        const EvalOut o = m.eval(vds, 0.0, vgs);
        // Total oxide capacitance of the effective area. The 1e-6 turns dl and dw from microns to
        // metres, and the 1e4 turns square metres to the square centimetres of cox: 1.8 um by 9.8
        // um gives 1.764e-7 square centimetres.
        const double wlcox = m.cox * (m.l - 1e-6 * m.dl) * (m.w - 1e-6 * m.dw) * 1e4;
        // The charge equations use their own threshold, without the k2 and eta terms of the
        // current equations, so vt0 would not fit here.
        const double vth0 = m.vfb + m.phi + m.k1 * std::sqrt(m.phi);
        // In saturation the channel holds 2/3 of wlcox times the gate drive, and the drain's 40
        // percent of that is 4/15.
        if (std::trunc(xp) == 0.0)
            EXPECT_NEAR(o.qd, -(4.0 / 15.0) * wlcox * (vgs - vth0), 1e-25) << xp;
        else
            EXPECT_EQ(o.qd, 0.0) << xp;
    }
}

// In BSIM2 xpart = 2 turns the charges off altogether, while xpart = 1 keeps them. The current
// must not notice the difference, hence the exact comparison at the end.
TEST(Bsim12Model, Bsim2XpartGatesTheCharges) {
    Card c = kB2;
    c["xpart"] = 2;
    const EvalOut none = b2(c).eval(1.0, 0.0, 2.0);
    EXPECT_EQ(none.qg, 0.0);
    EXPECT_EQ(none.cggb, 0.0);
    c["xpart"] = 1;
    const EvalOut some = b2(c).eval(1.0, 0.0, 2.0);
    EXPECT_GT(some.qg, 0.0);
    EXPECT_LT(some.qd, 0.0);
    EXPECT_EQ(none.ids, some.ids);
}

TEST(Bsim12Model, Bsim2ClampsTheBulkVoltage) {
    const B2 m = b2(kB2);  // vbb = -5
    // Both bulk voltages end up at the limit of twice vbb, -10 V, so the currents are equal to the
    // last bit. Between -3 and -2.9 V the bulk still has to matter.
    EXPECT_EQ(m.eval(2.0, -12.0, 3.0).ids, m.eval(2.0, -10.0, 3.0).ids);
    EXPECT_NE(m.eval(2.0, -3.0, 3.0).ids, m.eval(2.0, -2.9, 3.0).ids);
    // Past the limit the current no longer depends on vbs, so its derivative has to be 0 as well;
    // a leftover gmbs would mislead the Newton iteration.
    EXPECT_EQ(m.eval(2.0, -12.0, 3.0).gmbs, 0.0);
    // Without vbb on the card the limit is -10 V too, not +10 V.
    Card c = kB2;
    c.erase("vbb");
    const B2 d = b2(c);
    // The sign matters: a limit of +10 V would hold every ordinary bulk voltage at one value, and
    // the two currents below would come out equal.
    EXPECT_EQ(d.vbb2, -10.0);
    EXPECT_NE(d.eval(2.0, -3.0, 3.0).ids, d.eval(2.0, -2.0, 3.0).ids);
    // Gate and drain above their supply limits stop mattering.
    EXPECT_EQ(m.eval(12.0, 0.0, 3.0).ids, m.eval(11.0, 0.0, 3.0).ids);
    // With vdd = 5 both 11 V and 12 V lie beyond the limit, so exact equality is expected.
    EXPECT_EQ(m.eval(2.0, 0.0, 12.0).ids, m.eval(2.0, 0.0, 11.0).ids);
}

TEST(Bsim12Model, Bsim2CurrentIsContinuousAcrossRegions) {
    const B2 m = b2(kB2);
    // Across vghigh of the gate drive (at vglow the two current formulas
    // meet only approximately) and across vdsat.
    const double vgs = m.vghigh + m.eval(1.0, 0.0, 0.0).von;
    // vghigh is a gate drive, measured from von, so von is added to get a terminal voltage. It is
    // read at vgs = 0 and reused at the boundary with the same vds and vbs.
    EXPECT_NEAR(m.eval(1.0, 0.0, vgs - 1e-9).ids, m.eval(1.0, 0.0, vgs + 1e-9).ids, 1e-6 * m.eval(1.0, 0.0, vgs).ids);
    const double vdsat = m.eval(1.0, 0.0, 2.0).vdsat;
    const EvalOut lo = m.eval(vdsat - 1e-9, 0.0, 2.0), hi = m.eval(vdsat + 1e-9, 0.0, 2.0);
    EXPECT_NEAR(lo.ids, hi.ids, 1e-6 * hi.ids);
}

// One transistor on nodes 1 to 4 (drain, gate, source, bulk unless `order`
// says otherwise), each node held by a source, solved by the engine and
// loaded by hand.
struct Device {
    // bench owns the group and gp only points into it; gp stays null when the build fails, so g()
    // and dev() need a successful build.
    Circuit bench;
    Bsim12Group* gp = nullptr;
    explicit Device(const std::string& type, const Card& c, Card inst = kInst,
                    std::vector<std::uint32_t> order = {1, 2, 3, 4}) {
        // The sources come first and in this order so that d, g, s, b become nodes 1 to 4, the
        // numbers that order, load and load_at count on.
        for (const char* n : {"d", "g", "s", "b"}) bench.vsrc(std::string("v") + n, n, "0", 0.0);
        auto e = diobjt_test::elem(ElementKind::Mosfet, "M1", order, std::move(inst));
        bench.add(std::move(e), card(type, c));
        const auto err = bench.build();
        EXPECT_FALSE(err) << *err;
        if (!err) gp = &bench.group<Bsim12Group>();
    }
    Bsim12Group& g() { return *gp; }
    const Dev& dev() const { return gp->devs[0]; }
    // The device's own stretch of the newest state vector, to be indexed with the S_ constants.
    double* state() { return bench.states()[0].data() + dev().state_base; }

    // One load at the present solution, from scratch or limited against the
    // last-load voltages; the dense matrix and right-hand side of nodes 1
    // to 4, and the count of quantities not yet converged.
    std::uint32_t load(bool from_scratch, std::vector<double>& a, std::vector<double>& b) {
        ostrel_sim::engine::NewtonCtl ctl;
        ctl.init = from_scratch;
        // A load from scratch takes the starting guesses and asks for no limiting; any other load
        // limits against the voltages stored in the state.
        const std::uint32_t noncon = bench.eng->load(ctl, !from_scratch);
        const auto& sys = bench.eng->system;
        a.assign(16, 0.0);
        b.assign(4, 0.0);
        // Value 0 belongs to no matrix position, so stored entries begin at 1 while position
        // counts from 0. Rows and columns from 4 on belong to the branch currents of the sources
        // and are left out.
        for (std::size_t h = 1; h < sys.values.size(); ++h) {
            const auto [r, k] = sys.pattern->position(h - 1);
            if (r < 4 && k < 4) a[r * 4 + k] += sys.values[h];
        }
        // The right-hand side still has ground at index 0, so node 1 lands in b[0], in step with
        // the rows of a.
        for (std::size_t i = 0; i < 4; ++i) b[i] = sys.rhs[i + 1];
        return noncon;
    }

    // Loads at node voltages v with the last-load voltages equal, so that
    // nothing is limited; the outputs Id, Ig, Ib, Is in node order d, g, s, b.
    std::array<double, 4> load_at(const std::array<double, 5>& v, std::vector<double>& a, std::vector<double>& b) {
        for (std::size_t i = 1; i < 5; ++i) bench.x()[i] = v[i];
        const Dev& d = dev();
        double* st = state();
        // The state holds voltages as an n-channel device would see them. For a pmos with its bulk
        // at 5 V and its source at 4 V, vbs is stored as -1.
        st[S_VBS] = d.sign * (v[d.b] - v[d.s]);
        st[S_VDS] = d.sign * (v[d.d] - v[d.s]);
        st[S_VBD] = st[S_VBS] - st[S_VDS];
        st[S_VGS] = d.sign * (v[d.g] - v[d.s]);
        // A count of 0 shows that no voltage was limited; otherwise the stamps would belong to a
        // bias other than v.
        EXPECT_EQ(load(false, a, b), 0u);
        std::vector<double> out;
        g().eval_outputs(bench.x(), bench.states(), out);
        // The group reports Id, Ig, Ib, Is, so the last two change places to match the node order
        // d, g, s, b.
        return {out[0], out[1], out[3], out[2]};
    }
    std::array<double, 4> currents_at(const std::array<double, 5>& v) {
        std::vector<double> a, b;
        return load_at(v, a, b);
    }
};

// Node voltages d, g, s, b (index 0 is ground).
const std::array<double, 5> kNodes[] = {
    {0, 3.0, 2.5, 0.0, -0.1}, {0, 0.2, 3.0, 0.0, -1.0}, {0, 1.0, 0.3, 0.0, -0.5}, {0, 0.1, 2.0, 1.5, -0.1},
    {0, 2.0, 1.0, 0.0, -0.2}, {0, 0.0, 1.0, 2.0, -1.0}, {0, 1.0, 1.5, 0.0, 0.2},
};

// Checks each stamp in two ways at every bias, level and polarity: matrix times voltages minus
// right-hand side must give the reported terminal currents, and each matrix column must match the
// change of those currents with one node voltage.
TEST(Bsim12Group, JacobianMatchesDifferences) {
    for (const Card* c : {&kB1, &kB2})
        for (const char* type : {"nmos", "pmos"}) {
            Device dev(type, *c);
            const double sg = dev.dev().sign;
            for (auto v : kNodes) {
                // Flipping every node gives the pmos the same internal bias as the nmos, so one
                // table of voltages serves both.
                for (double& x : v) x *= sg;
                std::vector<double> a, b;
                const auto i0 = dev.load_at(v, a, b);
                for (std::size_t r = 0; r < 4; ++r) {
                    double ax = 0.0;
                    for (std::size_t k = 0; k < 4; ++k) ax += a[r * 4 + k] * v[k + 1];
                    // The junctions' equivalent currents leave gmin in their
                    // stamp, as the peers do: a few gmin times volts.
                    EXPECT_NEAR(ax - b[r], i0[r], 1e-9 * std::abs(i0[r]) + 1e-11) << type << " row " << r;
                }
                for (std::size_t k = 0; k < 4; ++k) {
                    const double h = 1e-6;
                    auto vp = v, vm = v;
                    vp[k + 1] += h;
                    vm[k + 1] -= h;
                    const auto ip = dev.currents_at(vp), im = dev.currents_at(vm);
                    for (std::size_t r = 0; r < 4; ++r) {
                        const double fd = (ip[r] - im[r]) / (2 * h);
                        // Row r is the terminal whose current is watched and column k the node
                        // that moves. The absolute part covers entries near zero, such as those of
                        // the gate, which carries no direct current.
                        EXPECT_NEAR(a[r * 4 + k], fd, 1e-4 * std::abs(fd) + 1e-11)
                            << (*c).at("level") << " " << type << " bias " << v[1] << " " << v[2] << " " << v[3]
                            << " " << v[4] << " G(" << r << "," << k << ")";
                    }
                }
            }
        }
}

// The second device has drain and source wired the other way round, so what enters its source must
// equal what enters the first one's drain, and gate and bulk stay equal.
TEST(Bsim12Group, ReverseModeSwapsRoles) {
    for (const Card* c : {&kB1, &kB2}) {
        Device fwd("nmos", *c);
        Device swp("nmos", *c, kInst, {3, 2, 1, 4});
        for (const auto& v : kNodes) {
            const auto a = fwd.currents_at(v), b = swp.currents_at(v);
            auto near = [](double x, double y) { return std::abs(x - y) <= 1e-9 * std::abs(x) + 1e-18; };
            EXPECT_PRED2(near, a[0], b[2]) << v[1] << " " << v[3];
            EXPECT_PRED2(near, a[2], b[0]);
            EXPECT_PRED2(near, a[3], b[3]);
            // The mode is set by the last load: with the drain at 0.1 V and the source at 1.5 V it
            // has to be -1.
            EXPECT_EQ(fwd.dev().mode, v[1] >= v[3] ? 1.0 : -1.0);
        }
    }
}

TEST(Bsim12Group, FirstLoadStartingPoints) {
    // "ic1" only: the first iteration takes vds = 1, not the default guess.
    Card inst = kInst;
    inst["ic1"] = 1.0;
    Device d("nmos", kB1, inst);
    std::vector<double> a, b;
    d.load(true, a, b);
    const double* st = d.state();
    EXPECT_EQ(st[S_VDS], 1.0);
    // One given starting voltage is enough to replace the default guess; those not given then
    // count as 0.
    EXPECT_EQ(st[S_VGS], 0.0);
    Device g("pmos", kB2);
    g.load(true, a, b);
    const double* sg = g.state();
    // Without starting voltages the guess is vbs = -1 and vgs at the threshold. A pmos stores the
    // same values as an nmos, since the state is already free of polarity.
    EXPECT_EQ(sg[S_VBS], -1.0);
    EXPECT_EQ(sg[S_VGS], g.dev().eq.vt0());
}

// With 10 ohm per square the drain's 2 squares make 20 ohm, or 0.05 S. nrs is not given and counts
// as 1 square, so the source gets 0.1 S.
TEST(Bsim12Group, SeriesResistancesMakeInternalNodes) {
    Card c = kB1;
    c["rsh"] = 10;
    Card inst = kInst;
    inst["nrd"] = 2;
    Device d("nmos", c, inst);
    EXPECT_DOUBLE_EQ(d.dev().gd, 0.05);
    EXPECT_DOUBLE_EQ(d.dev().gs, 0.1);
    EXPECT_NE(d.bench.unknown("M1#drain"), 0u);
    EXPECT_NE(d.bench.unknown("M1#source"), 0u);
    Device n("nmos", kB1);
    // Without sheet resistance the inner drain is the outer node itself and no unknown is added.
    EXPECT_EQ(n.dev().dp, n.dev().d);
}

TEST(Bsim12Group, SetUpErrors) {
    struct Case {
        Card card;
        Card inst;
        std::size_t nodes;
        const char* text;
    };
    // The card comes in by value, so the calls can be nested and the shared base card stays
    // untouched.
    auto with = [](Card c, const char* k, double v) {
        c[k] = v;
        return c;
    };
    const ostrel_sim::ctx::SimParams params;
    // With l = 2 um a dl of 2 leaves exactly 0, which already counts as an error. The case with
    // both dl and dw fixes the order of the checks: length is reported before width.
    const Case cases[] = {
        {kB1, kInst, 3, "M1: MOSFET needs 4 nodes"},
        {with(kB1, "dl", 2), kInst, 4, "M1: BSIM1: effective channel length <= 0"},
        {with(kB1, "dw", 20), kInst, 4, "M1: BSIM1: effective channel width <= 0"},
        {with(with(kB1, "dw", 20), "dl", 2), kInst, 4, "M1: BSIM1: effective channel length <= 0"},
        {with(kB2, "dl", 2), kInst, 4, "M1: BSIM2: effective channel length <= 0"},
        {with(kB2, "dw", 20), kInst, 4, "M1: BSIM2: effective channel width <= 0"},
        {with(kB1, "tox", 0), kInst, 4, "M1: BSIM1: TOX must not be zero"},
        {with(kB1, "vdd", 0), kInst, 4, "M1: BSIM1: VDD must not be zero"},
    };
    for (const auto& cs : cases) {
        Card card = cs.card;
        const Model m = diobjt_test::card("nmos", card);
        std::vector<std::uint32_t> nodes = {1, 2, 3, 4};
        nodes.resize(cs.nodes);
        Bsim12Group g;
        const auto r = g.add(diobjt_test::elem(ElementKind::Mosfet, "M1", nodes, cs.inst), &m, params);
        // The assertion ends the test on an unexpected success, because the next line reads the
        // error, which exists only on failure.
        ASSERT_FALSE(r) << cs.text;
        EXPECT_EQ(r.error().text(), cs.text);
        // A rejected transistor must leave nothing behind in the group.
        EXPECT_EQ(g.len(), 0u);
    }
    // BSIM2 defaults every parameter, tox included.
    Bsim12Group g;
    const Model m = diobjt_test::card("nmos", {{"level", 5}});
    EXPECT_TRUE(g.add(diobjt_test::elem(ElementKind::Mosfet, "M1", {1, 2, 3, 4}, {}), &m, params));
}

std::string inverter(int level) {
    const std::string common =
        " phi=0.7 k1=0.9 k2=0.05 tox=0.02 vdd=5 dl=0.2 dw=0.2 nb=0.5 cgdo=3e-10 cgso=3e-10 cgbo=2e-10"
        " js=1e-4 cj=3e-4 cjsw=3e-10 mj=0.5 mjsw=0.33 pb=0.8 pbsw=0.8";
    const std::string mob = level == 4 ? " muz=600 mus=650 u0=0.05 u1=0.05 eta=0.01"
                                       : " mu0=500 mus0=600 ua0=0.2 u10=0.1 eta0=0.01 ai0=0.5 bi0=5 n0=1.4";
    // BSIM1's subthreshold term jumps by twice its limit current where vds
    // changes sign, which leaves a strongly-on load transistor a millivolt
    // off its rail (the peers do the same); these sweeps check the rest.
    const std::string lv = " level=" + std::to_string(level) + (level == 4 ? " n0=200" : "");
    // Both transistors share one gate and one output. The p-channel device is 2.5 times as wide as
    // the n-channel one, 10 um against 4 um, and CL gives the transient something to charge.
    return "VDD vdd 0 5\nCL out 0 50f\n"
           "M1 out in 0 0 nch w=4u l=2u ad=8p as=8p pd=12u ps=12u\n"
           "M2 out in vdd vdd pch w=10u l=2u ad=20p as=20p pd=24u ps=24u\n"
           ".model nch nmos" + lv + " vfb=-0.8" + common + mob + "\n"
           ".model pch pmos" + lv + " vfb=-0.3" + common + mob + "\n";
}

// Sweeps the input from rail to rail and checks the end points, that the output never rises, and
// that both transistors carry the same current.
TEST(Bsim12Circuit, InverterDcSweep) {
    for (int level : {4, 5}) {
        auto ds = run(inverter(level) + "VIN in 0 0\n.dc VIN 0 5 0.05\n");
        ASSERT_TRUE(ds) << ds.error().message();
        const auto& cols = ds->runs[0].columns;
        const std::size_t out = var(*ds, "V(out)"), id1 = var(*ds, "Id(M1)"), id2 = var(*ds, "Id(M2)");
        // From 0 to 5 V in steps of 0.05 V makes 100 steps and so 101 points.
        ASSERT_EQ(cols.len(), 101u) << level;
        EXPECT_NEAR(cols.get(out, 0).real(), 5.0, 1e-3) << level;
        EXPECT_NEAR(cols.get(out, cols.len() - 1).real(), 0.0, 1e-3) << level;
        for (std::size_t i = 1; i < cols.len(); ++i) {
            EXPECT_LE(cols.get(out, i).real(), cols.get(out, i - 1).real() + 1e-6) << level;
            // Within the Newton tolerance, apart from the junctions' leakage.
            EXPECT_NEAR(cols.get(id1, i).real(), -cols.get(id2, i).real(),
                        1e-3 * std::abs(cols.get(id1, i).real()) + 1e-9);
        }
    }
}

// The input is high from 1.2 ns to 6.2 ns and low from 6.4 ns until the next rise at 11 ns. The
// output is therefore read between 4 and 6 ns for its low level and between 9 and 11 ns for its
// high level.
TEST(Bsim12Circuit, InverterTransient) {
    for (int level : {4, 5}) {
        auto ds = run(inverter(level) + "VIN in 0 PULSE(0 5 1n 0.2n 0.2n 5n 10n)\n.tran 0.02n 20n\n");
        ASSERT_TRUE(ds) << ds.error().message();
        const auto& cols = ds->runs[0].columns;
        const std::size_t t = var(*ds, "time"), out = var(*ds, "V(out)");
        // The starting values lie on the failing side of both limits, so a window without a single
        // time point fails the test.
        double lo = 10.0, hi = -10.0;
        for (std::size_t i = 0; i < cols.len(); ++i) {
            const double tt = cols.get(t, i).real(), v = cols.get(out, i).real();
            if (tt > 4e-9 && tt < 6e-9) lo = std::min(lo, v);
            if (tt > 9e-9 && tt < 11e-9) hi = std::max(hi, v);
        }
        EXPECT_LT(lo, 0.05) << level;
        EXPECT_GT(hi, 4.95) << level;
    }
}

}  // namespace
