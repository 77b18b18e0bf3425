// Steady-state detection for a transient: the detector element and its
// clock are found once; at each accepted point the detector current is
// integrated between rising clock edges, and once enough cycles are seen
// their averages predict the next one; a prediction within tolerance
// declares steady state, and the run ends after the set number of further
// clock cycles.
#include "ostrel_sim/steady.hpp"

#include "ostrel_devices/registry.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "ostrel_wave/dataset.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::steady {

namespace circuit = ostrel_netlist::circuit;

namespace {

std::string to_lower(std::string_view s) { return ostrel::ascii::lower(s); }

// A value set on the element itself wins over its model's; a model name with no entry in the
// circuit counts as not set.
std::optional<double> device_param(const circuit::FlatCircuit& c, const circuit::Element& e,
                                   const std::string& key) {
    if (auto it = e.params.find(key); it != e.params.end()) return it->second;
    if (e.model) {
        if (auto m = c.models.find(*e.model); m != c.models.end()) {
            if (auto it = m->second.params.find(key); it != m->second.params.end()) return it->second;
        }
    }
    return std::nullopt;
}

// NaN, negative and small values give 0, and halves round away from zero, so 2.5 gives 3.
std::uint64_t round_count(double x) {
    if (std::isnan(x)) return 0;
    double r = std::round(x);
    if (r <= 0) return 0;
    // The literal becomes 2^64 as a double, so whatever is too large for the type is caught here;
    // casting it would be undefined.
    if (r >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

std::string chars(double x, std::chars_format f) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, f);
    return std::string(buf, r.ptr);
}

}  // namespace

bool is_detector(const circuit::Element& e) { return devices::is_steady_detector(e); }

std::optional<SteadySpec> SteadySpec::find(const circuit::FlatCircuit& c) {
    // The first detector in element order is used; later ones are ignored.
    const circuit::Element* det = nullptr;
    for (const auto& e : c.elements) {
        if (is_detector(e)) {
            det = &e;
            break;
        }
    }
    if (!det) return std::nullopt;

    std::string_view clk;
    for (const auto& t : det->texts) {
        if (t.starts_with("eaclk=")) {
            clk = std::string_view(t).substr(6);
            break;
        }
    }
    while (!clk.empty() && clk.front() == '"') clk.remove_prefix(1);
    while (!clk.empty() && clk.back() == '"') clk.remove_suffix(1);
    // Names are compared in lower case. A detector inside a subcircuit looks for its clock beside
    // it: the part of its name up to the last colon goes in front, so x1:u2 with clock A1 looks
    // for x1:a1.
    std::string clock_name = to_lower(clk);
    if (auto colon = det->name.rfind(':'); colon != std::string::npos)
        clock_name = det->name.substr(0, colon) + ":" + clock_name;

    const circuit::Element* clock = nullptr;
    for (const auto& e : c.elements) {
        // Nodes 6 and 7 are read below, so an element with fewer than eight nodes cannot be the
        // clock even if its name matches.
        if (e.nodes.size() >= 8 && ostrel::ascii::ieq(e.name, clock_name)) {
            clock = &e;
            break;
        }
    }
    if (!clock) return std::nullopt;

    SteadySpec s;
    auto dn = c.display_names.find(det->name);
    s.name = dn != c.display_names.end() ? dn->second : det->name;
    s.clock_pos = clock->nodes[6];
    s.clock_neg = clock->nodes[7];

    double iout = 1e-5;
    for (const char* key : {"iout", "isource", "isrc"}) {
        if (auto v = device_param(c, *det, key)) {
            iout = *v;
            break;
        }
    }
    // Without its own value the sink current mirrors the source current, so the two differ by
    // twice iout.
    double isink = device_param(c, *det, "isink").value_or(-iout);
    // A tolerance or delay that is not a number counts as not set.
    auto set_or_default = [&](std::string_view name) {
        const double v = circuit::option_number(c, name);
        return std::isnan(v) ? circuit::option_default(name) : v;
    };
    double sstol = set_or_default("sstol");
    // At least 2 cycles: the tolerance divides by clocks - 1, and a slope needs two averages.
    std::uint64_t clocks = 10;
    if (const double v = circuit::option_number(c, "ststclocks"); !std::isnan(v))
        clocks = std::max<std::uint64_t>(round_count(v), 2);
    double vhigh = device_param(c, *clock, "vhigh").value_or(1.0);
    double vlow = device_param(c, *clock, "vlow").value_or(0.0);
    s.delay = set_or_default("ststdelay");
    s.linear = false;
    for (const auto& w : det->flags)
        if (ostrel::ascii::ieq(w, "linear")) s.linear = true;
    s.clocks = clocks;
    s.threshold = (vhigh + vlow) * 0.5;
    // With iout 1e-5, isink -1e-5, sstol 0.1 and 10 clocks this is 2e-5 * 2 * 0.1 / 9, about
    // 4.4e-7.
    s.tolerance = std::fabs(iout - isink) * 2.0 * sstol / static_cast<double>(clocks - 1);
    return s;
}

// Least-squares line through the pairs, read at x: (1,2) and (3,4) have means 2 and 3 and slope 1,
// so x = 4 gives 5. The pairs must not be empty, as their count divides.
double predict(const std::vector<std::pair<double, double>>& pairs, double x) {
    double n = static_cast<double>(pairs.size());
    double sx = 0, sy = 0;
    for (const auto& [px, py] : pairs) {
        sx += px;
        sy += py;
    }
    double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const auto& [px, py] : pairs) {
        sxx += (px - mx) * (px - mx);
        sxy += (px - mx) * (py - my);
    }
    // With no spread in x there is no slope, and the mean is the answer.
    if (!(sxx > 0)) return my;
    return my + (sxy / sxx) * (x - mx);
}

// Call it once per accepted point, in time order: each call works on the interval since the one
// before. An edge is dated at the first point above the threshold, not interpolated.
Answer SteadyState::point(double t, double i, double v) {
    bool high = v > spec.threshold;
    auto prev = previous;
    previous = Previous{t, i, high};
    if (!prev) return Answer::None;
    // Trapezoidal area, gathered only once a starting edge is known. The interval that crosses an
    // edge belongs to the cycle that ends there.
    if (last_edge) integral += (t - prev->t) * (i + prev->i) * 0.5;
    if (!(high && !prev->high)) return Answer::None;
    // After detection only edges are counted; the edge that declared steady state is not among
    // them.
    if (detected) {
        ++cycles_after;
        return cycles_after >= spec.clocks ? Answer::Finished : Answer::None;
    }
    auto te = last_edge;
    last_edge = t;
    // The first edge opens a cycle and closes none. Before the delay it is dropped again, so
    // integration stays off until an edge at or after it.
    if (!te) {
        if (t < spec.delay) last_edge.reset();
        last_check = t;
        integral = 0.0;
        return Answer::None;
    }
    if (t > *te) cycles.emplace_back((t + *te) * 0.5, integral / (t - *te));
    integral = 0.0;
    if (cycles.size() < spec.clocks) return Answer::None;
    // The line is read a quarter of the window past this edge: ten cycles of 1 us are extrapolated
    // by 2.5 us. Clearing the cycles gives the next check a window of its own.
    double p = predict(cycles, t + 0.25 * (t - last_check));
    cycles.clear();
    last_check = t;
    // A linear detector never declares, so its run is not ended from here. A NaN prediction fails
    // the comparison too.
    if (!spec.linear && std::fabs(p) < spec.tolerance) {
        detected = t;
        cycles_after = 0;
        return Answer::Declared;
    }
    return Answer::None;
}

std::string repr(double x) {
    if (x == 0.0) return std::signbit(x) ? "-0" : "0";
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    double a = std::fabs(x);
    // Plain notation in this range, with ".0" added to whole numbers: 100 gives 100.0, while 1e16
    // gives 1e+16.
    if (a >= 1e-4 && a < 1e16) {
        std::string s = chars(x, std::chars_format::fixed);
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    return chars(x, std::chars_format::scientific);
}

}  // namespace ostrel_sim::steady
