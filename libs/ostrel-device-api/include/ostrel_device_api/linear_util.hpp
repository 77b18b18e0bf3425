// Small helpers shared by the linear element families.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

inline std::string ascii_lower(std::string_view s) { return ostrel::ascii::lower(s); }

// The parallel multiplier "m" (default 1). Zero would divide the element's
// values by nothing, so it is refused with the element's name.
inline ostrel::Expected<double, SimError> multiplier(const Element& el) {
    const double m = param(el, {"m"}).value_or(1.0);
    if (m == 0.0) return ostrel::unexpected(SimError::setup(el.name + ": multiplier m must not be 0"));
    return m;
}

// The slots of a branch current br flowing from p to n: (p,br) (n,br)
// (br,p) (br,n) (br,br).
inline std::array<std::size_t, 5> branch_slots(ctx::MatrixAlloc& m, std::size_t p, std::size_t n, std::size_t br) {
    return {m.entry(p, br), m.entry(n, br), m.entry(br, p), m.entry(br, n), m.entry(br, br)};
}

// The incidence of such a branch: its current leaves p and enters n, and its
// row reads V(p) - V(n). Works for the real and the small-signal context.
template <class Ctx, class Slots>
void stamp_incidence(Ctx& ctx, const Slots& s) {
    ctx.add(s[0], 1.0);
    ctx.add(s[1], -1.0);
    ctx.add(s[2], 1.0);
    ctx.add(s[3], -1.0);
}

// The outputs of an inductor whose flux is its own: "I(name)", "name:flux".
inline void current_and_flux_outputs(std::string_view name, std::vector<ctx::OutVar>& out) {
    out.push_back({"I(" + ctx::dev_display(name) + ")", ostrel_wave::VarKind::DeviceCurrent});
    out.push_back({ctx::dev_display(name) + ":flux", ostrel_wave::VarKind::Voltage});
}

}  // namespace ostrel_sim::devices
