#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "analysis/netlist.hpp"

namespace {

ostrel::Expected<ostrel_wave::Dataset, ostrel_sim::SimError> run_op(const std::string& body) {
    auto c = rvi_test::one(body);
    if (c.analyses.empty()) return ostrel::unexpected(ostrel_sim::SimError::no_convergence("test", "no analysis"));
    return ostrel_sim::analysis::run(c, c.analyses.front(), {});
}

// Pseudo-transient alone (the other strategies off) on a node that keeps
// charging through the whole run, so every step up to ptranmax is needed:
// about 99,990 accepted steps at the largest h, a handful of them retried at
// a smaller h while the diode turns on during the ramp. Retries are not steps
// of their own, so the run fits the 100,000-step budget.
TEST(OpChain, PseudoTransientRetriesDoNotUseUpItsSteps) {
    const std::string body =
        "V1 1 0 5\nR1 1 2 1\nD1 2 0 dd\n.model dd D(Is=1e-14)\nI2 0 3 1n\nR3 3 0 1e18\n"
        ".options noopiter gminsteps=0 srcsteps=0 ptrantau=1 itl1=3 ptranmax=";
    auto fits = run_op(body + "999480\n.op\n");
    EXPECT_TRUE(fits) << fits.error().message();
    // Twenty more steps than the budget holds fail with the chain's message.
    auto beyond = run_op(body + "999700\n.op\n");
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message(),
              "operating point: failed to converge (direct Newton, gmin stepping, source stepping and "
              "pseudo-transient all failed)");
}

// A chain of 110 BSIM3 inverters from 1 V, the last output unloaded. The
// second Newton iterate puts every stage at the same high-gain point, so the
// supply's column gathers the gain of the whole chain; the solve must still
// keep the last node its own pivot row.
TEST(OpChain, LongInverterChainSolvesByDirectNewton) {
    std::string body = "VDD vdd 0 2.5\nVIN n0 0 1.0\n";
    for (int k = 0; k < 110; ++k) {
        const std::string in = "n" + std::to_string(k), out = "n" + std::to_string(k + 1);
        body += "MP" + std::to_string(k) + " " + out + " " + in + " vdd vdd mp w=4u l=0.35u ad=4p as=4p pd=10u ps=10u\n";
        body += "MN" + std::to_string(k) + " " + out + " " + in + " 0 0 mn w=2u l=0.35u ad=2p as=2p pd=6u ps=6u\n";
    }
    body +=
    ".model mn nmos level=8 version=3.3 tnom=27 tox=7.6e-9 xj=1.5e-7 nch=1.7e17\n"
    "+ vth0=0.52 k1=0.6 k2=-0.02 k3=10 k3b=2 w0=2.5e-6 nlx=1.7e-7 dvt0w=0.2 dvt1w=5.3e6 dvt2w=-0.032\n"
    "+ dvt0=2.5 dvt1=0.55 dvt2=-0.03 u0=420 ua=2.2e-9 ub=5.8e-19 uc=-4.6e-11 vsat=1.2e5 a0=1.1\n"
    "+ ags=0.2 b0=1e-7 b1=1e-6 keta=-0.04 a1=0.01 a2=0.9 rdsw=350 prwg=0.05 prwb=-0.02 wr=1\n"
    "+ wint=3e-8 lint=2e-8 dwg=-5e-9 dwb=3e-9 voff=-0.09 nfactor=1.2 cit=1e-5 cdsc=2.4e-4 cdscd=1e-4\n"
    "+ cdscb=-1e-4 eta0=0.05 etab=-0.05 dsub=0.5 pclm=1.4 pdiblc1=0.3 pdiblc2=0.004 pdiblcb=-0.1\n"
    "+ drout=0.56 pscbe1=4e8 pscbe2=1e-5 pvag=0.2 delta=0.01 alpha0=1e-7 alpha1=0.5 beta0=25\n"
    "+ ngate=5e19 kt1=-0.11 kt2=0.022 ute=-1.5 ua1=4.3e-9 ub1=-7.6e-18 uc1=-5.6e-11 at=3.3e4\n"
    "+ js=1e-4 jsw=1e-10 cj=9e-4 cjsw=2.8e-10 cjswg=3e-10 mj=0.35 mjsw=0.3 mjswg=0.3 pb=0.8 pbsw=0.8 pbswg=0.8\n"
    "+ lvth0=0.01 wvth0=-0.005 pvth0=0.001 lu0=-5 wk1=0.01\n"
    ".model mp pmos level=8 version=3.3 tnom=27 tox=7.6e-9 xj=1.5e-7 nch=1.7e17\n"
    "+ vth0=-0.55 k1=0.6 k2=-0.02 k3=10 k3b=2 w0=2.5e-6 nlx=1.7e-7 dvt0w=0.2 dvt1w=5.3e6 dvt2w=-0.032\n"
    "+ dvt0=2.5 dvt1=0.55 dvt2=-0.03 u0=120 ua=2.2e-9 ub=5.8e-19 uc=-4.6e-11 vsat=1.2e5 a0=1.1\n"
    "+ ags=0.2 b0=1e-7 b1=1e-6 keta=-0.04 a1=0.01 a2=0.9 rdsw=350 prwg=0.05 prwb=-0.02 wr=1\n"
    "+ wint=3e-8 lint=2e-8 dwg=-5e-9 dwb=3e-9 voff=-0.09 nfactor=1.2 cit=1e-5 cdsc=2.4e-4 cdscd=1e-4\n"
    "+ cdscb=-1e-4 eta0=0.05 etab=-0.05 dsub=0.5 pclm=1.4 pdiblc1=0.3 pdiblc2=0.004 pdiblcb=-0.1\n"
    "+ drout=0.56 pscbe1=4e8 pscbe2=1e-5 pvag=0.2 delta=0.01 alpha0=1e-7 alpha1=0.5 beta0=25\n"
    "+ ngate=5e19 kt1=-0.11 kt2=0.022 ute=-1.5 ua1=4.3e-9 ub1=-7.6e-18 uc1=-5.6e-11 at=3.3e4\n"
    "+ js=1e-4 jsw=1e-10 cj=9e-4 cjsw=2.8e-10 cjswg=3e-10 mj=0.35 mjsw=0.3 mjswg=0.3 pb=0.8 pbsw=0.8 pbswg=0.8\n"
    "+ lvth0=-0.01 wvth0=-0.005 pvth0=0.001 lu0=-5 wk1=0.01\n"
    ".options gminsteps=0 srcsteps=0 ptrantau=0\n.op\n";
    auto ds = run_op(body);
    ASSERT_TRUE(ds) << ds.error().message();
    auto at = [&](const std::string& var) {
        const auto k = ds->var_index(var);
        EXPECT_TRUE(k) << var;
        return k ? ds->runs[0].columns.get(*k, 0).real() : 0.0;
    };
    // ngspice 39 on the same netlist.
    EXPECT_NEAR(at("V(n1)"), 2.225139, 2e-6);
    EXPECT_NEAR(at("V(n2)"), 6.457652e-8, 1e-13);
    EXPECT_NEAR(at("V(n109)"), 2.5, 1e-6);
    EXPECT_NEAR(at("V(n110)"), 2.916042e-9, 1e-14);
    EXPECT_NEAR(at("I(VDD)"), -6.22283e-5, 1e-10);
}

}  // namespace

// A stop ends the operating point inside its strategies: here the
// pseudo-transient's hundred thousand steps, and the direct Newton,
// gmin and source stepping of a circuit that never converges.
TEST(OpChain, CancellationEndsTheStrategies) {
    std::string never;
    for (int k = 0; k < 2000; ++k)
        never += "B" + std::to_string(k) + " o" + std::to_string(k) + " 0 V=if(V(o" + std::to_string(k) +
                 ")>0.5,0,1)\nR" + std::to_string(k) + " o" + std::to_string(k) + " o" + std::to_string(k + 1) +
                 " 1k\n";
    // The stop comes before the solve (the pseudo-transient takes a few
    // tens of milliseconds), or while it runs.
    const std::pair<std::string, int> cases[] = {
        {"V1 1 0 5\nR1 1 2 1\nD1 2 0 dd\n.model dd D(Is=1e-14)\nI2 0 3 1n\nR3 3 0 1e18\n"
         ".options noopiter gminsteps=0 srcsteps=0 ptrantau=1 itl1=3 ptranmax=999480\n.op\n",
         0},
        {never + "R2000 o2000 0 1k\n.options itl1=100000\n.op\n", 50},
    };
    for (const auto& [body, after_ms] : cases) {
        auto c = rvi_test::one(body);
        ostrel_sim::SimOptions options;
        options.cancel = std::make_shared<std::atomic<bool>>(after_ms == 0);
        std::thread stopper([&, wait = after_ms] {
            if (wait == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            options.cancel->store(true);
        });
        auto d = ostrel_sim::analysis::run(c, c.analyses.front(), options);
        stopper.join();
        ASSERT_FALSE(d) << body.substr(0, 40);
        EXPECT_EQ(d.error().message(), "simulation cancelled");
    }
}
