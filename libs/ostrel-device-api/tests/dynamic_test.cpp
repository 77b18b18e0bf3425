#include <gtest/gtest.h>

#include <cmath>

#include "ostrel_expr/parser.hpp"
#include "ostrel_device_api/expr.hpp"

namespace {

using ostrel_sim::CompiledExpr;
using ostrel_sim::DepRef;
using ostrel_sim::EvalEnv;
using ostrel_sim::Scratch;

// Compiles an expression of one input named x (and of time).
CompiledExpr of_x(std::string_view text) {
    auto e = ostrel_expr::parser::parse(text, true, ostrel_expr::ProfileKind::Behavioral);
    EXPECT_TRUE(e.has_value()) << text;
    auto c = CompiledExpr::compile(*e, [](const DepRef& r) -> std::optional<std::uint32_t> {
        if (auto* p = std::get_if<DepRef::Param>(&r.v); p && p->name == "x") return 0;
        if (auto* p = std::get_if<DepRef::Param>(&r.v); p && p->name == "r") return 1;
        return std::nullopt;
    });
    EXPECT_TRUE(c.has_value()) << text;
    return *c;
}

EvalEnv at(double t, double h) {
    EvalEnv env;
    env.time = t;
    env.step = h;
    return env;
}

// Drives one expression like a transient analysis: an operating point at
// x(0), then accepted steps of size h with input x(t).
struct Transient {
    explicit Transient(CompiledExpr expr) : c(std::move(expr)) {}

    CompiledExpr c;
    Scratch s;
    double t = 0.0;
    std::vector<double> in = {0.0, 0.0};

    double op(double x) {
        in[0] = x;
        return c.forward(in, EvalEnv{}, s);
    }
    double step(double h, double x) {
        in[0] = x;
        return c.forward(in, at(t + h, h), s);
    }
    double accept_step(double h, double x) {
        const double v = step(h, x);
        t += h;
        c.accept(s, t);
        return v;
    }
};

TEST(Dynamic, OperatingPointValues) {
    std::vector<double> in = {3.0, 0.0}, g(2);
    Scratch s;
    EXPECT_EQ(of_x("ddt(x)").eval_grad(in, EvalEnv{}, s, g), 0.0);
    EXPECT_EQ(of_x("idt(x)").eval_value(in, 0), 0.0);
    EXPECT_EQ(of_x("idt(x, 5)").eval_value(in, 0), 5.0);
    Scratch d;
    EXPECT_EQ(of_x("delay(x, 1e-3)").eval_grad(in, EvalEnv{}, d, g), 3.0);
    EXPECT_EQ(g[0], 1.0);
}

TEST(Dynamic, FirstStepStartsFromOperatingPoint) {
    Transient i{of_x("idt(x)")};
    i.op(2.0);
    EXPECT_DOUBLE_EQ(i.accept_step(1e-6, 2.0), 2e-6);
    Transient d{of_x("ddt(x)")};
    d.op(2.0);
    EXPECT_DOUBLE_EQ(d.accept_step(1e-6, 2.0), 0.0);
    EXPECT_DOUBLE_EQ(d.accept_step(1e-6, 3.0), 1e6);
}

TEST(Dynamic, ResetIntegralHoldsThenContinues) {
    Transient r{of_x("idt(x, 1, r)")};
    r.op(1.0);
    r.in[1] = 1.0;
    EXPECT_DOUBLE_EQ(r.accept_step(0.5, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(r.accept_step(0.5, 1.0), 1.0);
    r.in[1] = 0.0;
    EXPECT_DOUBLE_EQ(r.accept_step(0.5, 1.0), 1.5);
}

TEST(Dynamic, IdtmodWrapsTheIntegral) {
    struct Case {
        const char* text;
        double expected;
    };
    // x = 1.125 over two steps of 1 s from an operating point at 1.125: 2.25.
    const Case cases[] = {
        {"idtmod(x, 0, 1)", 0.25},
        {"idtmod(x, 0, 1, -0.5)", -0.25},
        {"idtmod(x, 0, 0)", 2.25},
        {"idtmod(x, 0, -1)", 2.25},
    };
    for (const auto& tc : cases) {
        Transient r{of_x(tc.text)};
        r.op(1.125);
        r.accept_step(1.0, 1.125);
        EXPECT_DOUBLE_EQ(r.accept_step(1.0, 1.125), tc.expected) << tc.text;
    }
}

TEST(Dynamic, DelayBeforeItsTimeAndWithinOneStep) {
    Transient r{of_x("delay(x, 1)")};
    r.op(5.0);
    EXPECT_EQ(r.accept_step(0.25, 5.0), 0.0);
    // A delay shorter than the step interpolates between the accepted and
    // the current input.
    Transient s{of_x("delay(x, 0.25)")};
    s.op(0.0);
    std::vector<double> g(2);
    s.in[0] = 4.0;
    EXPECT_DOUBLE_EQ(s.c.eval_grad(s.in, at(1.0, 1.0), s.s, g), 3.0);
    EXPECT_DOUBLE_EQ(g[0], 0.75);
    // A negative delay acts as none.
    Transient n{of_x("delay(x, -1)")};
    n.op(1.0);
    EXPECT_DOUBLE_EQ(n.accept_step(0.5, 2.0), 2.0);
}

TEST(Dynamic, DelayReadsItsHistory) {
    Transient r{of_x("delay(x, 1)")};
    r.op(0.0);
    for (int k = 1; k <= 40; ++k) r.accept_step(0.1, 10.0 * k * 0.1);  // x = 10 t
    // At t = 4.05, x(3.05) = 30.5 interpolated between accepted points.
    EXPECT_NEAR(r.step(0.05, 40.5), 30.5, 1e-9);
    const auto& h = r.s.slots[0].history;
    EXPECT_GE(h.size(), 2u);
    EXPECT_GE(h[1].first, r.t - 1.5 - 1e-9);
    EXPECT_LE(h[0].first, r.t - 1.5 + 1e-9);
}

TEST(Dynamic, HistoryKeepsTwoEntries) {
    Transient r{of_x("delay(x, 0)")};
    r.op(1.0);
    for (int k = 0; k < 20; ++k) r.accept_step(1.0, k);
    EXPECT_EQ(r.s.slots[0].history.size(), 2u);
}

// A step tried, rejected and retried smaller gives what the smaller step
// alone gives, also on the first step after the operating point.
TEST(Dynamic, RejectedStepLeavesNoTrace) {
    for (const char* text : {"idt(x)", "delay(x, 0.3)", "ddt(x)", "idtmod(x, 0, 0.7)"}) {
        for (int warm : {0, 3}) {
            Transient a{of_x(text)}, b{of_x(text)};
            a.op(1.0);
            b.op(1.0);
            for (int k = 0; k < warm; ++k) {
                a.accept_step(0.2, 1.0 + k);
                b.accept_step(0.2, 1.0 + k);
            }
            a.step(0.5, 9.0);  // rejected
            a.step(0.5, 7.0);  // its other Newton iterations
            const double va = a.accept_step(0.1, 2.5);
            const double vb = b.accept_step(0.1, 2.5);
            EXPECT_DOUBLE_EQ(va, vb) << text << " after " << warm;
            EXPECT_DOUBLE_EQ(a.accept_step(0.4, 3.0), b.accept_step(0.4, 3.0)) << text;
        }
    }
}

TEST(Dynamic, TwoScratchesKeepTwoHistories) {
    auto c = of_x("idt(x)");
    Transient a{c}, b{c};
    a.op(1.0);
    b.op(2.0);
    EXPECT_DOUBLE_EQ(a.accept_step(1.0, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(b.accept_step(1.0, 2.0), 2.0);
}

}  // namespace
