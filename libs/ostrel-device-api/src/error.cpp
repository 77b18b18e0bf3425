/*
 * Builds the simulator's error values and turns them into text. Each factory sets the kind and the
 * fields that belong to it, and at() may then attach the place of origin. A Partial error wraps
 * another error together with a dataset; inner() and message() look through such layers to the
 * underlying failure.
 */
#include "ostrel_device_api/error.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim {

// Raises the precision until the text parses back to the same double, then strips the plus sign
// and leading zeros of the exponent. 1500 fails as 2e+03, passes as 1.5e+03 and is returned as
// 1.5e3.
std::string shortest_exp(double v) {
    // NaN and infinity leave early, since their printed form has no exponent to split off.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    for (int prec = 0; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*e", prec, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string s(buf);
    const auto e = s.find('e');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = false;
    std::size_t k = 0;
    if (k < exp.size() && (exp[k] == '+' || exp[k] == '-')) {
        neg = exp[k] == '-';
        ++k;
    }
    while (k + 1 < exp.size() && exp[k] == '0') ++k;
    // The loop above spares the last digit, so zero comes out as 0e0 and not with an empty
    // exponent.
    return mant + "e" + (neg ? "-" : "") + exp.substr(k);
}

SimError SimError::setup(std::string text) {
    SimError e;
    e.kind_ = Kind::Setup;
    e.text_ = std::move(text);
    return e;
}

SimError SimError::singular(std::string node) {
    SimError e;
    e.kind_ = Kind::Singular;
    e.text_ = std::move(node);
    return e;
}

SimError SimError::no_convergence(std::string what, std::string detail) {
    SimError e;
    e.kind_ = Kind::NoConvergence;
    e.text_ = std::move(what);
    e.detail_ = std::move(detail);
    return e;
}

SimError SimError::timestep_too_small(double t, std::string element) {
    SimError e;
    e.kind_ = Kind::TimestepTooSmall;
    e.time_ = t;
    e.text_ = std::move(element);
    return e;
}

SimError SimError::unsupported(std::string text) {
    SimError e;
    e.kind_ = Kind::Unsupported;
    e.text_ = std::move(text);
    return e;
}

SimError SimError::cancelled() {
    SimError e;
    e.kind_ = Kind::Cancelled;
    return e;
}

SimError SimError::partial(SimError inner, ostrel_wave::Dataset data) {
    SimError e;
    e.kind_ = Kind::Partial;
    // Shared ownership lets copies of the error refer to one inner error and one dataset.
    e.inner_ = std::make_shared<const SimError>(std::move(inner));
    e.data_ = std::make_shared<const ostrel_wave::Dataset>(std::move(data));
    return e;
}

SimError SimError::at(std::string element, ostrel_netlist::source::SourceRef ref) && {
    if (!origin_ || origin_->ref.line == 0) origin_ = Origin{std::move(element), ref};
    return std::move(*this);
}

const SimError& SimError::inner() const {
    const SimError* e = this;
    while (e->kind_ == Kind::Partial && e->inner_) e = e->inner_.get();
    return *e;
}

// The dataset stays owned by the error, so the pointer must not outlive it. Nested Partial layers
// are not searched.
const ostrel_wave::Dataset* SimError::partial_data() const {
    return kind_ == Kind::Partial ? data_.get() : nullptr;
}

std::string SimError::message() const {
    switch (kind_) {
        case Kind::Setup:
            return "setup error: " + text_;
        case Kind::Singular:
            return "singular matrix: check node " + text_;
        case Kind::NoConvergence:
            return text_ + ": failed to converge (" + detail_ + ")";
        case Kind::TimestepTooSmall:
            return "time step too small at t=" + shortest_exp(time_) +
                   (text_.empty() ? std::string() : ": trouble with " + text_);
        case Kind::Unsupported:
            return "unsupported: " + text_;
        case Kind::Cancelled:
            return "simulation cancelled";
        case Kind::Partial:
            return inner().message();
    }
    return {};
}

}  // namespace ostrel_sim
