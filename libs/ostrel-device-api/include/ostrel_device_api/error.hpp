// The one error type of every simulation operation. message() is the text
// users see; the engine, the device groups and the analyses all fail with it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ostrel_netlist/source.hpp"

namespace ostrel_wave {
struct Dataset;
}

namespace ostrel_sim {

class SimError {
public:
    enum class Kind { Setup, Singular, NoConvergence, TimestepTooSmall, Unsupported, Cancelled, Partial };

    // The element a failure concerns, as the netlist writes its name, and
    // the line that wrote it.
    struct Origin {
        std::string element;
        ostrel_netlist::source::SourceRef ref;
        bool operator==(const Origin&) const = default;
    };

    static SimError setup(std::string text);
    static SimError singular(std::string node);
    static SimError no_convergence(std::string what, std::string detail);
    static SimError timestep_too_small(double t, std::string element = {});
    static SimError unsupported(std::string text);
    static SimError cancelled();
    // The data computed before `inner` happened travels with it.
    static SimError partial(SimError inner, ostrel_wave::Dataset data);

    Kind kind() const { return kind_; }
    std::string message() const;

    // Sets the origin unless one with a line is set already: the innermost
    // place that knows the element names it, and a device group that knows
    // only the name leaves the line (line 0) to the engine.
    SimError at(std::string element, ostrel_netlist::source::SourceRef ref) &&;
    const std::optional<Origin>& origin() const { return origin_; }

    // Follows Partial wrappers to the first error that is not one.
    const SimError& inner() const;
    // The dataset of a Partial error; null for the other kinds.
    const ostrel_wave::Dataset* partial_data() const;

    // Payload of the plain kinds: the text (Setup, Unsupported), the node
    // (Singular), the analysis (NoConvergence) or the element (time step).
    const std::string& text() const { return text_; }
    const std::string& detail() const { return detail_; }
    double time() const { return time_; }

private:
    Kind kind_ = Kind::Setup;
    std::string text_;
    std::string detail_;
    double time_ = 0.0;
    std::optional<Origin> origin_;
    std::shared_ptr<const SimError> inner_;
    std::shared_ptr<const ostrel_wave::Dataset> data_;
};

// Shortest exponent form that reads back exactly: 1e-12, 2.5e-07 -> 2.5e-7, 1e0.
std::string shortest_exp(double v);

}  // namespace ostrel_sim
