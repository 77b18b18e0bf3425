// The first sections of the bias evaluation: every derivative they carry
// against central differences, over cards that switch their branches on,
// and the values the equations fix at the edges.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>

#include "common/records.hpp"
#include "hisimhv/hisimhv.hpp"
#include "hisimhv/hisimhv_eval.hpp"
#include "hisimhv/hisimhv_leak.hpp"

namespace {

using namespace ostrel_sim::devices::hisimhv;
using namespace ostrel_sim::devices::hisimhv::eval;
using ostrel_netlist::circuit::ElementKind;

struct Device {
    HisimHvGroup g;
    explicit Device(std::map<std::string, double> card) {
        card.emplace("level", 73.0);
        ostrel_sim::ctx::SimParams p;
        const auto c = diobjt_test::card("nmos", std::move(card));
        const auto e = diobjt_test::elem(ElementKind::Mosfet, "M1", {1, 2, 3, 4}, {{"l", 3e-6}, {"w", 4e-6}});
        EXPECT_TRUE(g.add(e, &c, p));
    }
    const Dev& d() const { return g.devs.at(0); }
    mutable int passes = -1;  // Newton updates of the last source- and drain-end solves
    mutable int drain_passes = -1;
    mutable double qdrat = -1.0;

    // The outputs of the sections at the given internal biases.
    std::map<std::string, D> at(double vbs, double vds, double vgs) const {
        const Model& m = *d().model;
        const Binning& b = *d().binning;
        const Inst& in = *d().inst;
        const TempQ t = TempQ::of(in);
        const Biases v = Biases::at(vbs, vds, vgs);
        const Conditioned c = condition(m, b, in, t, v);
        const Threshold th = threshold(m, b, in, t, v, c);
        std::map<std::string, D> r{{"vbscl", c.vbscl}, {"vzadd", c.vzadd}, {"fdl", c.fdl},
                                   {"cox", c.cox},     {"fac1", c.fac1},   {"pb20b", th.pb20b},
                                   {"pbsum", th.pbsum}, {"dvth", th.dvth}, {"dppg", th.dppg},
                                   {"vgp", th.vgp}};
        const Accumulation a = accumulation(t, c, th);
        r["ps0_acc"] = a.ps0;
        r["qbu_acc"] = a.qbu;
        if (!in_accumulation(c, th)) {
            const SourceEnd s = source_end(t, v, c, th);
            r["ps0"] = s.ps0;
            r["qn0"] = s.qn0;
            r["qb0"] = s.qb0;
            r["xi0p32"] = s.xi0p32;
            r["blend"] = s.zone_blend;
            r["residual"] = th.vgp - s.ps0 - c.fac1 * s.fs02;
            passes = s.passes;
            if (!s.noqi) {
                const DrainEnd de = drain_end(in, t, v, c, th, s);
                r["vdsat"] = de.vdsat;
                r["vdseff"] = de.vdseff;
                r["psl"] = de.psl;
                r["pds"] = de.pds;
                r["xilp32"] = de.xilp32;
                r["residual_l"] = th.vgp - de.psl - c.fac1 * de.fs02;
                drain_passes = de.passes;
                const Channel ch = channel(b, in, t, v, c, th, s, de);
                r["idd"] = ch.idd;
                r["qbu"] = ch.qbu;
                r["qiu"] = ch.qiu;
                r["lred"] = ch.lred;
                qdrat = ch.qdrat.v;  // a ratio of tiny charges in weak inversion: differences cannot check it
                const Current cu = current(m, b, in, t, v, External{vds, vgs, vbs}, s, de, ch);
                r["mu"] = cu.mu;
                r["ids0"] = cu.ids0;
                // The drift resistance's drain-bias term travels apart.
                D ids = cu.ids;
                ids.d[LD] += cu.dids_drdrift * cu.drdrift_dvdse;
                ids.d[LG] += cu.dids_drdrift * cu.drdrift_dvgse;
                ids.d[LB] += cu.dids_drdrift * cu.drdrift_dvbse;
                r["ids"] = ids;
            }
        }
        return r;
    }
};

TEST(HisimHvEval, SectionDerivativesMatchDifferences) {
    const std::map<std::string, double> cards[] = {
        {},
        {{"qme1", 4e-11}, {"qme2", 3.0}, {"qme3", 1e-10}, {"pthrou", 0.3}, {"lp", 5e-8}, {"pgd1", 0.05},
         {"pgd2", 1.0}, {"pgd3", 0.6}, {"wfc", 1e-15}, {"scp22", 1e-3}, {"scp21", 0.5}, {"bb", 1.5},
         {"rd20", 0.5}, {"rd23", 0.1}, {"rd24", 0.2}, {"rd21", 0.8}},
        {{"corsrd", 1.0}, {"bb", 1.0}, {"clm2", 0.0}, {"clm3", 0.0}},
    };
    const std::array<std::array<double, 3>, 7> biases = {{{-1.0, 2.0, 1.5},
                                                          {0.6, 0.3, 0.8},
                                                          {-0.5, 0.0, -1.0},
                                                          {0.2, 5.0, 3.0},
                                                          {0.0, 0.1, 0.3},
                                                          {-2.0, 10.0, 0.9},
                                                          {0.0, 1.0, 12.0}}};
    for (const auto& card : cards) {
        Device dev(card);
        for (const auto& p : biases) {
            const auto r = dev.at(p[0], p[1], p[2]);
            for (std::size_t lane : {LB, LD, LG}) {
                auto shifted = [&](double h) {
                    auto q = p;
                    q[lane] += h;
                    return dev.at(q[0], q[1], q[2]);
                };
                const double h = 1e-6;
                const auto up = shifted(h), down = shifted(-h);
                for (const auto& [name, val] : r) {
                    if (!up.count(name) || !down.count(name)) continue;
                    SCOPED_TRACE(name + " lane " + std::to_string(lane) + " at vbs " + std::to_string(p[0]) +
                                 " vds " + std::to_string(p[1]) + " vgs " + std::to_string(p[2]));
                    const double fd = (up.at(name).v - down.at(name).v) / (2.0 * h);
                    EXPECT_NEAR(val.d[lane], fd, 1e-5 * std::max(1.0, std::fabs(fd)));
                }
            }
        }
    }
}

TEST(HisimHvEval, SourceEndSolvesItsEquation) {
    Device dev({});
    for (double vgs : {0.2, 0.6, 1.0, 3.0, 10.0}) {
        const auto r = dev.at(0.0, 1.0, vgs);
        ASSERT_TRUE(r.count("ps0")) << vgs;
        EXPECT_NEAR(r.at("residual").v, 0.0, 1e-8) << vgs;
        EXPECT_GT(r.at("qn0").v, 0.0);
        EXPECT_LT(dev.passes, 21);
        EXPECT_NEAR(r.at("residual_l").v, 0.0, 1e-8) << vgs;
        EXPECT_LT(dev.drain_passes, 41);
        EXPECT_GE(r.at("pds").v, 0.0);
        EXPECT_LE(r.at("pds").v, 1.0);
        EXPECT_GE(dev.qdrat, 0.4);
        EXPECT_LE(dev.qdrat, 0.5);
        EXPECT_GT(r.at("ids").v, 0.0);
    }
}

TEST(HisimHvEval, NoDrainBiasNoPotentialDrop) {
    Device dev({});
    const auto r = dev.at(0.0, 0.0, 2.0);
    EXPECT_EQ(r.at("vdseff").v, 0.0);
    EXPECT_EQ(r.at("pds").v, 0.0);
    EXPECT_EQ(r.at("psl").v, r.at("ps0").v);
    EXPECT_EQ(dev.drain_passes, 0);
}

// Drain currents of ngspice's HiSIM-HV (level 73, 1.2.4) for the same card
// with the series resistances off, at vbs = 0: the sections up to the drain
// current reproduce them to its printed digits. (Its defaults of a few
// parameters differ from ours, so the card gives them.)
TEST(HisimHvEval, DrainCurrentMatchesThePeer) {
    Device dev({{"corsrd", 0.0}, {"ddltmax", 1.0}, {"ddltslp", 0.0}, {"ddltict", 10.0}, {"vover", 0.3},
                {"voverp", 0.3}, {"clm5", 1.0}, {"clm6", 0.0}});
    struct Case {
        double vds, vgs, ids;
    };
    const Case cases[] = {{1.0, 1.0, 3.929305e-10}, {1.0, 2.0, 1.076695e-05}, {1.0, 3.0, 7.045141e-05},
                          {1.0, 4.0, 1.586718e-04}, {0.1, 2.0, 4.956914e-06}, {0.1, 3.0, 1.511731e-05},
                          {0.1, 4.0, 2.554372e-05}, {5.0, 3.0, 7.225347e-05}, {5.0, 4.0, 1.895835e-04}};
    for (const auto& c : cases) {
        const auto r = dev.at(0.0, c.vds, c.vgs);
        ASSERT_TRUE(r.count("ids")) << c.vgs;
        EXPECT_NEAR(r.at("ids").v, c.ids, 1e-6 * c.ids) << "vds " << c.vds << " vgs " << c.vgs;
    }
}

TEST(HisimHvEval, JunctionCurrents) {
    Device dev({{"js0", 1e-4}, {"cisb", 0.1}, {"cvb", 0.5}, {"cisbk", 1e-14}, {"cvbk", 0.3}, {"divx", 1e-3}});
    const Model& m = *dev.d().model;
    const Binning& b = *dev.d().binning;
    Inst in = *dev.d().inst;
    in.ad = 1e-11;
    in.as = 2e-11;
    in.m = 2.0;
    // Saturation currents for the areas as the preparation forms them.
    in.isbd = in.isbd2 = 1e-15;
    in.isbs = in.isbs2 = 2e-15;
    in.vbdt = in.vbst = 0.5;
    in.jd_expcd = in.jd_expcs = std::exp(0.5 * in.jd_nvtm_inv);
    for (Side side : {Side::Drain, Side::Source})
        for (double v : {-3.0, -0.2, 0.0, 0.3, 0.5, 0.8}) {
            const auto r = junction_current(m, b, in, side, v);
            const double h = 1e-7;
            const double fd =
                (junction_current(m, b, in, side, v + h).i - junction_current(m, b, in, side, v - h).i) / (2 * h);
            EXPECT_NEAR(r.g, fd, 1e-6 * std::max(std::fabs(fd), 1e-12)) << v;
            if (v == 0.0) {
                EXPECT_EQ(r.i, 0.0);
            }
        }
    // Continuous at the break voltage.
    const double below = junction_current(m, b, in, Side::Drain, 0.5 - 1e-12).i;
    const double at = junction_current(m, b, in, Side::Drain, 0.5).i;
    EXPECT_NEAR(below, at, 1e-9 * std::fabs(at));
    // On the source side a strong forward bias leaves the reverse-bias
    // terms constant: only the tangent and the linear term conduct.
    EXPECT_NEAR(junction_current(m, b, in, Side::Source, 60.0).g,
                2.0 * (in.isbs * in.jd_nvtm_inv * in.jd_expcs + in.isbs2 * m.divx), 1e-20);
}

TEST(HisimHvEval, Edges) {
    Device dev({});
    const auto r0 = dev.at(-1.0, 0.0, 1.0);
    // At zero drain bias the offset is vzadd0 and the body bias is passed on.
    EXPECT_DOUBLE_EQ(r0.at("vzadd").v, 0.01);
    EXPECT_EQ(r0.at("vbscl").v, -1.0);
    EXPECT_EQ(r0.at("vbscl").d[LB], 1.0);
    // No punch-through, pocket or poly depletion on the default card.
    EXPECT_EQ(r0.at("pb20b").v, dev.d().inst->pb20);
    EXPECT_EQ(r0.at("dppg").v, 0.0);
    // Far above the bound the body bias approaches its ceiling.
    Device lim({});
    const auto big = lim.at(50.0, 0.0, 1.0);
    const Model& m = *lim.d().model;
    const Inst& in = *lim.d().inst;
    const double vbs_max = std::min({in.pb2 - m.vzadd0, 0.8, in.pb20 - m.vzadd0, in.pb2c - m.vzadd0});
    EXPECT_NEAR(big.at("vbscl").v, vbs_max, 1e-3);
}

// The Fowler-Nordheim part of the gate-bulk current stays finite and
// bounded as its field approaches 0 from below, where its exponential would
// grow without bound, and keeps its constant below the minimum.
TEST(HisimHvEval, FowlerNordheimBounded) {
    Device dev({{"coiigs", 1.0}, {"glkb1", 0.0}});
    const Dev& d = dev.d();
    using T = ostrel_sim::devices::ad::Dual<1>;
    auto igb = [&](double vgsz) {
        leak::In<T> v;
        v.vgsz = T::var(vgsz, 0);
        v.vgsi = T::cst(0.0);
        return leak::currents(*d.model, *d.model_mks, *d.binning, *d.inst, *d.here_mks, v).igb;
    };
    const double tox = d.model->tox;
    const double a = d.binning->fn2 * std::sqrt(d.inst->eg) * d.inst->eg;
    const double floor = d.binning->fn1 * leak::C_QE * d.inst->weff_nf * d.inst->lgate / std::sqrt(d.inst->eg) *
                         a * a / 4.0 * 7.38905609893065;
    // Along the exponential's tangent above 34 the term stays below
    // floor e^34 / e^2.
    for (double f : {-0.4, -1e-3, -1e-6, -1e-9, -1e-12}) {
        const T i = igb(f * a * tox);
        EXPECT_TRUE(std::isfinite(i.v) && std::isfinite(i.d[0])) << f;
        EXPECT_LE(std::fabs(i.v), floor * std::exp(32.0)) << f;
    }
    EXPECT_NEAR(igb(-0.6 * a * tox).v, -floor, 1e-12 * floor);
    EXPECT_EQ(igb(-0.6 * a * tox).d[0], 0.0);
}

}  // namespace
