// Small helpers the results queries share.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ostrel_wave/dataset.hpp"

namespace ostrel_session::results::detail {

// Text safe to put in JSON: invalid UTF-8 bytes become U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// A path as JSON text, or null when absent.
nlohmann::ordered_json path_json(const std::optional<std::string>& path);

// The number as shown for a result of the given precision: single
// precision results show the nearest 32-bit float.
inline double shown(double v, bool double_precision) {
    return double_precision ? v : static_cast<double>(static_cast<float>(v));
}

inline double db20(ostrel_wave::Complex z) { return 20.0 * std::log10(std::hypot(z.real(), z.imag())); }
inline double phase_deg(ostrel_wave::Complex z) { return std::atan2(z.imag(), z.real()) * 57.29577951308232; }

// Abscissa of point i of a run (real part in a complex run).
inline double axis_at(const ostrel_wave::Run& run, std::size_t i) {
    if (auto r = run.columns.real_cols()) return (*r)[0][i];
    return (*run.columns.complex_cols())[0][i].real();
}

// Points of a run that both the axis and column var hold: a run whose
// columns break the shape rules is read only as far as it is whole.
inline std::size_t usable_len(const ostrel_wave::Run& run, std::size_t var) {
    const auto& c = run.columns;
    if (var >= c.column_count()) return 0;
    if (auto r = c.real_cols()) return std::min((*r)[0].size(), (*r)[var].size());
    const auto& z = *c.complex_cols();
    return std::min(z[0].size(), z[var].size());
}

// An x window that cannot hold a point: its refusal, else nothing.
inline std::optional<std::string> window_refusal(std::optional<double> lo, std::optional<double> hi) {
    if ((lo && !std::isfinite(*lo)) || (hi && !std::isfinite(*hi)) || (lo && hi && *lo > *hi))
        return std::string("x_min and x_max must be finite with x_min <= x_max");
    return std::nullopt;
}
// How a read's x window (an end left out is the data's) meets the data
// [dlo, dhi] it reads: refused when it holds none of it, and a note naming
// the part read when it reaches past it.
struct WindowUse {
    std::optional<std::string> refusal;
    std::optional<std::string> note;
    double lo = 0, hi = 0;
};
inline WindowUse window_use(ostrel_wave::VarKind axis, std::optional<double> lo, std::optional<double> hi,
                            double dlo, double dhi) {
    const auto fit = ostrel_wave::fit_window(axis, lo, hi, dlo, dhi);
    WindowUse use{fit.outside, std::nullopt, fit.lo, fit.hi};
    if (fit.past) use.note = *fit.past + "; read over " + ostrel_wave::axis_span_text(axis, fit.lo, fit.hi);
    return use;
}
// The refusal of a window that holds no sample.
inline std::string empty_window(std::string_view x_name) {
    return "the x window selected no points (x axis is '" + std::string(x_name) + "')";
}

}  // namespace ostrel_session::results::detail
