// The conductance law of the S and W switches, apart from the group so that
// it can be tested (and reused) as a plain function of the control value and
// the switch voltage.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace ostrel_sim::devices::switches {

struct Law {
    double vt = 0.0;    // threshold (V for S, A for W)
    double vh = 0.0;    // >= 0: half-width of the hysteresis band; < 0: smooth law
    double gon = 1.0;
    double goff = 1e-12;
    double ilimit = std::numeric_limits<double>::infinity();
    double vser = 0.0;
    double epsilon = 0.0;
    double gshunt = 0.0;
    std::uint32_t level = 1;
    bool oneway = false;

    struct Conductance {
        double g = 0.0;
        double dg = 0.0;  // dg / dvc
    };
    struct Current {
        double i = 0.0;   // from n1 through the switch to n2
        double g = 0.0;   // di / dv
        double gc = 0.0;  // di / dvc
    };

    // Fully on or fully off, decided by thresholds.
    bool hard() const { return vh >= 0.0 && level != 2; }
    // The conductance of a law that is not hard at control value vc.
    Conductance smooth_g(double vc) const;
    // The current at switch voltage v for conductance g (dg its slope in vc).
    // vref, when present, is the voltage at which a limited current is
    // linearised as a conductance through the origin.
    Current current(std::optional<double> vref, double g, double dg, double v) const;
};

}  // namespace ostrel_sim::devices::switches
