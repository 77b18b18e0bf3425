/*
 * Fixes the exact texts of the simulation errors, the way partial results are attached to an
 * error, and the cancel flag and point callback of the options.
 */
#include <gtest/gtest.h>

#include "ostrel_device_api/error.hpp"
#include "ostrel_sim/options.hpp"
#include "ostrel_wave/dataset.hpp"

using ostrel_sim::SimError;

TEST(SimError, Texts) {
    struct Case {
        SimError e;
        const char* text;
    };
    // Times are written in their shortest exponent form, so 1.0 becomes 1e0. The device is
    // appended only when one is given.
    const Case cases[] = {
        {SimError::setup("V1: bad"), "setup error: V1: bad"},
        {SimError::singular("n1"), "singular matrix: check node n1"},
        {SimError::no_convergence("ac", "detail here"), "ac: failed to converge (detail here)"},
        {SimError::timestep_too_small(2.5e-7), "time step too small at t=2.5e-7"},
        {SimError::timestep_too_small(2.5e-7, "Q1"), "time step too small at t=2.5e-7: trouble with Q1"},
        {SimError::timestep_too_small(1.0), "time step too small at t=1e0"},
        {SimError::timestep_too_small(1e-12), "time step too small at t=1e-12"},
        {SimError::unsupported("D1"), "unsupported: D1"},
        {SimError::cancelled(), "simulation cancelled"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.message(), c.text);
}

TEST(SimError, PartialWrapsInnermost) {
    ostrel_wave::Dataset d;
    d.title = "t";
    const SimError inner = SimError::timestep_too_small(1e-9, "C1");
    // Wrapping twice must not nest: message and inner still lead to the original time step error,
    // and the original itself gains no data.
    const SimError outer = SimError::partial(SimError::partial(inner, d), d);
    EXPECT_EQ(outer.message(), inner.message());
    EXPECT_EQ(outer.inner().kind(), SimError::Kind::TimestepTooSmall);
    ASSERT_NE(outer.partial_data(), nullptr);
    EXPECT_EQ(outer.partial_data()->title, "t");
    EXPECT_EQ(inner.partial_data(), nullptr);
}

TEST(SimOptions, CallbacksAndCancel) {
    ostrel_sim::SimOptions o;
    EXPECT_FALSE(o.cancelled());
    o.cancel = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(o.cancelled());
    std::vector<double> seen;
    // Copies the values out during the call, so the test does not depend on how long the event's
    // view of them lasts.
    o.stream = std::make_shared<const ostrel_sim::StreamFn>([&](const ostrel_sim::StreamEvent& ev) {
        if (auto* p = std::get_if<ostrel_sim::StreamEvent::Point>(&ev.v)) seen.assign(p->values.begin(), p->values.end());
    });
    // Starts longer than the point and filled with other numbers. The event must hold just the
    // time followed by the two values, with no 9 left over.
    std::vector<double> scratch{9, 9, 9, 9};
    const double vals[] = {2.0, 3.0};
    o.stream_point(scratch, 1.0, vals);
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 3}));
}
