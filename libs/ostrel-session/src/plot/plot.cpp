// Plot layout: traces, ranges, ticks, labels and the legend on a Canvas.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ostrel_session/plot.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_session/results.hpp"
#include "results/common.hpp"

namespace ostrel_session::plot {

namespace {

using ostrel_wave::Complex;
using ostrel_wave::Dataset;

constexpr Rgb GRID{225, 225, 225};
// Indexed by trace position modulo 10 for both the curve and its legend entry, so the two match;
// the eleventh trace takes the first colour again.
constexpr Rgb PALETTE[10] = {{31, 119, 180}, {255, 127, 14}, {44, 160, 44},  {214, 39, 40},  {148, 103, 189},
                             {140, 86, 75},  {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}};

// One curve: one signal in one run. xs and ys are filled in pairs and have equal length.
struct Trace {
    std::string label;
    std::vector<double> xs, ys;
    std::string unit;
};

// Prints 1.5 as "1.5", 2 as "2" and -0.0001 as "-0", which si turns into "0". The buffer holds the
// longest finite double in this format, about 315 characters.
std::string fixed3_trimmed(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// For non-finite values only: a finite one would come out as "inf", so callers test first.
std::string plain(double v) {
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-inf" : "inf";
}

// Power of a thousand at or below |v|: 4700 gives 3, 0.02 gives -3. The clamp keeps the result
// inside the ten-entry prefix tables of si and eng. v must not be zero, whose logarithm is
// infinite and cannot be cast to int.
int exponent3(double v) {
    int e = 3 * static_cast<int>(std::floor(std::log10(std::fabs(v)) / 3));
    return std::clamp(e, -15, 12);
}

// Half away from zero, saturating, NaN as 0.
std::int32_t to_px(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    // The limits are compared as doubles, because casting a value outside the int32 range is
    // undefined.
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(r);
}

// Db of a zero sample is -inf, which render_png later leaves out of the y range and draws as a
// gap. Phase is in degrees.
double part_of(Complex z, ComplexPart p) {
    switch (p) {
        case ComplexPart::Db: return 20.0 * std::log10(std::hypot(z.real(), z.imag()));
        case ComplexPart::Mag: return std::hypot(z.real(), z.imag());
        case ComplexPart::Phase: return std::atan2(z.imag(), z.real()) * 57.29577951308232;
        case ComplexPart::Real: return z.real();
        case ComplexPart::Imag: return z.imag();
    }
    return z.real();
}

int chars(std::string_view s) { return text_width(s) / 8; }

}  // namespace

// Rounds a raw spacing to 1, 2, 5 or 10 times a power of ten: 0.037 splits into 0.01 and 3.7 and
// becomes 0.05. Zero, negative or non-finite input gives 1, so ticks never divides by such a step.
double nice_step(double raw) {
    if (!std::isfinite(raw) || !(raw > 0)) return 1.0;
    const double m = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / m;
    if (r < 1.5) return m;
    if (r < 3.5) return m * 2;
    if (r < 7.5) return m * 5;
    return m * 10;
}

// The target sets the spacing, not an exact count: 5 over 0 to 10 gives step 2 and the six ticks
// 0, 2, 4, 6, 8, 10.
std::vector<double> ticks(unsigned target, double lo, double hi) {
    std::vector<double> out;
    const double step = nice_step((hi - lo) / static_cast<double>(target));
    double t = std::ceil(lo / step) * step;
    // Repeated addition drifts, so a tiny slack keeps a last tick that lands just past hi.
    const double end = hi + step * 1e-9;
    // The cap also ends the loop when step is too small next to t to change it.
    while (t <= end && out.size() < 50) {
        // A sum that should be zero may come out as a tiny remainder, which si would label with a
        // femto prefix; it is snapped to 0.
        out.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
        t += step;
    }
    return out;
}

// Picks a prefix so that 0.0047 with unit "V" reads "4.7mV". Decibels and degrees take no prefix,
// and zero must leave before exponent3.
std::string si(double value, std::string_view unit) {
    if (!std::isfinite(value)) return plain(value);
    if (value == 0 || unit == "dB" || unit == "\u00B0" || unit == "\u00B0C") {
        std::string s = fixed3_trimmed(value);
        if (s == "-0") s = "0";
        return s + std::string(unit);
    }
    const int e = exponent3(value);
    std::string s = fixed3_trimmed(value / std::pow(10.0, e));
    if (s == "-0") s = "0";
    static const char* const prefixes[] = {"f", "p", "n", "\u00B5", "m", "", "k", "M", "G", "T"};
    // Maps exponents -15 to 12 onto indexes 0 to 9; exponent 0 gives index 5, the empty prefix.
    return s + prefixes[(e + 15) / 3] + std::string(unit);
}

// Like si but without a unit and with SPICE-style suffixes, where M is milli and MEG is mega:
// 0.002 gives "2M", 4.7e6 gives "4.7MEG".
std::string eng(double value) {
    if (value == 0) return "0";
    if (!std::isfinite(value)) return plain(value);
    const int e = exponent3(value);
    static const char* const suffixes[] = {"F", "P", "N", "U", "M", "", "K", "MEG", "G", "T"};
    return fixed3_trimmed(value / std::pow(10.0, e)) + suffixes[(e + 15) / 3];
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    return ostrel::encoding::base64(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ostrel::Expected<ComplexPart, ostrel::json_map::JsonError> complex_part_from_json(const nlohmann::ordered_json& v) {
    auto idx = ostrel::json_map::read_unit_variant(v, {"db", "mag", "phase", "real", "imag"}, "enum ComplexPart");
    if (!idx) return ostrel::unexpected(idx.error());
    // The position in the name list becomes the enum value, so the list must keep the order of
    // ComplexPart.
    return static_cast<ComplexPart>(*idx);
}

ostrel::Expected<PlotRequest, ostrel::json_map::JsonError> plot_request_from_json(const nlohmann::ordered_json& v) {
    PlotRequest r;
    ostrel::json_map::Fields f("struct PlotRequest");
    f.optional("signals", r.signals)
        .add("steps", false,
             [&r](const nlohmann::ordered_json& j) -> ostrel::json_map::Status {
                 // An explicit null clears the list, which render_png takes as a request for every
                 // run.
                 if (j.is_null()) {
                     r.steps.reset();
                     return {};
                 }
                 std::vector<std::size_t> steps;
                 if (auto s = ostrel::json_map::read(j, steps); !s) return s;
                 r.steps = std::move(steps);
                 return {};
             })
        .optional("x_min", r.x_min)
        .optional("x_max", r.x_max)
        .optional("width", r.width)
        .optional("height", r.height)
        .optional("title", r.title)
        .add("complex_part", false,
             [&r](const nlohmann::ordered_json& j) -> ostrel::json_map::Status {
                 auto p = complex_part_from_json(j);
                 if (!p) return ostrel::unexpected(p.error());
                 r.complex_part = *p;
                 return {};
             })
        .optional("log_x", r.log_x);
    if (auto s = f.read(v); !s) return ostrel::unexpected(s.error());
    return r;
}

std::string missing_signals(const Dataset& ds, const std::vector<std::string>& names) {
    std::vector<std::string> known;
    // Starts at 1 because variable 0 is the x axis, not a signal to plot.
    for (std::size_t i = 1; i < ds.variables.size(); ++i) known.push_back(ds.variables[i].name);
    return results::no_signal_message(names, known);
}

// Works in stages: collect traces, find the ranges, lay out the margins, then draw. Each refusal
// comes before the canvas is made.
ostrel::Expected<std::vector<std::uint8_t>, std::string> render_png(const Dataset& ds, const PlotRequest& req) {
    if (req.signals.empty()) return ostrel::unexpected(std::string("'signals' must name at least one signal"));
    if (auto refusal = results::detail::window_refusal(req.x_min, req.x_max)) return ostrel::unexpected(*refusal);
    // Clamped while still unsigned, so a huge width becomes 4096 instead of turning negative in
    // the cast.
    const std::int32_t W = static_cast<std::int32_t>(std::clamp<std::uint32_t>(req.width, 160, 4096));
    const std::int32_t H = static_cast<std::int32_t>(std::clamp<std::uint32_t>(req.height, 120, 4096));

    std::vector<std::size_t> steps;
    if (req.steps && !req.steps->empty()) steps = *req.steps;
    else
        for (std::size_t i = 0; i < ds.runs.size(); ++i) steps.push_back(i);
    const bool complex = ds.is_complex();

    std::vector<Trace> traces;
    std::vector<std::string> missing;
    for (const std::string& name : req.signals) {
        auto v = ds.var_index(name);
        // Lets a bare node name work: "out" also finds "V(out)".
        if (!v) v = ds.var_index("V(" + name + ")");
        if (!v) {
            // Collected rather than returned at once, so the refusal names every missing signal
            // together.
            missing.push_back(name);
            continue;
        }
        for (std::size_t s : steps) {
            if (s >= ds.runs.size())
                return ostrel::unexpected("step " + std::to_string(s) + " out of range (" +
                                          std::to_string(ds.runs.size()) + " steps)");
            const auto& run = ds.runs[s];
            Trace t;
            const std::size_t n = results::detail::usable_len(run, *v);
            for (std::size_t i = 0; i < n; ++i) {
                const Complex xz = run.columns.get(0, i);
                const double x = xz.real();
                // The comparisons are negated so that a NaN x, for which both are false, is
                // dropped whenever a bound is set.
                if ((req.x_min && !(*req.x_min <= x)) || (req.x_max && !(x <= *req.x_max))) continue;
                const Complex z = run.columns.get(*v, i);
                t.xs.push_back(x);
                t.ys.push_back(complex ? part_of(z, req.complex_part) : z.real());
            }
            t.label = ds.variables[*v].name;
            // With several runs the label must tell them apart: "V(out) rload=4.7K" from the run's
            // parameters, or "V(out) #2" when it has none.
            if (steps.size() != 1) {
                if (!run.params.empty()) {
                    for (const auto& [pn, pv] : run.params) t.label += " " + pn + "=" + eng(pv);
                } else {
                    t.label += " #" + std::to_string(s);
                }
            }
            t.unit = std::string(ostrel_wave::unit_of(ds.variables[*v].kind));
            // A run with no points in the window still adds its trace, so it keeps its legend
            // entry and colour.
            traces.push_back(std::move(t));
        }
    }
    // A picture of fewer signals than were asked would pass for the whole
    // answer.
    if (!missing.empty()) return ostrel::unexpected(missing_signals(ds, missing));

    constexpr double INF = std::numeric_limits<double>::infinity();
    // Inverted limits: if nothing finite is found they stay infinite, which the check below
    // detects.
    double XL = INF, XH = -INF, YL = INF, YH = -INF;
    for (const Trace& t : traces) {
        for (double x : t.xs)
            if (std::isfinite(x)) XL = std::min(XL, x), XH = std::max(XH, x);
        for (double y : t.ys)
            if (std::isfinite(y)) YL = std::min(YL, y), YH = std::max(YH, y);
    }
    // Past this point traces holds at least one entry, which traces[0] further down relies on.
    if (!std::isfinite(XL) || !std::isfinite(YL)) return ostrel::unexpected(std::string("no finite data points in range"));

    bool log_x = false;
    // An explicit choice wins, but a log axis still needs positive x. Otherwise AC and noise data
    // go logarithmic above a 50:1 span: 1 to 1000 does, 100 to 2000 does not.
    if (req.log_x) log_x = *req.log_x && XL > 0;
    else
        log_x = (ds.analysis == ostrel_wave::AnalysisKind::Ac || ds.analysis == ostrel_wave::AnalysisKind::Noise) &&
                XL > 0 && XH / XL > 50;
    if (XH <= XL) {
        const double c = XL;
        XL = c - 1;
        XH = c + 1;
    }
    double pad;
    // A flat curve has no span to scale by, so it is padded by its own size: constant 5 is drawn
    // over 4.5 to 5.5, constant 0 over -1 to 1. Other data gets 5% at each end.
    if (std::max(std::fabs(YH), 1e-300) * 1e-12 >= YH - YL) pad = YL == 0 ? 1.0 : std::fabs(YL) * 0.1;
    else pad = 0.05 * (YH - YL);
    YL -= pad;
    YH += pad;
    const double LXL = log_x ? std::log10(XL) : XL, LXH = log_x ? std::log10(XH) : XH;

    const std::int32_t left = 8 * 10 + 10;  // room for "-000.000mV"
    const std::int32_t right = W - 16;
    // Lays legend entries left to right and wraps at the right edge. It runs twice, first to count
    // rows for the top margin and then to draw, so both passes break at the same places. At width
    // 800 a six-character label takes 88 pixels and seven fit in a row.
    auto flow_rows = [&](auto&& on_entry) {
        std::int64_t pen = left;
        int rows = 1;
        for (std::size_t i = 0; i < traces.size(); ++i) {
            const std::int64_t w = std::int64_t{8} * chars(traces[i].label) + 40;
            // The pen > left test keeps an entry wider than a full row from wrapping forever onto
            // empty rows.
            if (pen + w > right && pen > left) {
                ++rows;
                pen = left;
            }
            on_entry(i, pen, rows);
            pen += w;
        }
        return rows;
    };
    const int legend_rows = flow_rows([](std::size_t, std::int64_t, int) {});
    // Must agree with legend_y below: a title and two rows put the legend at 26 to 58 and the
    // frame at 62.
    const std::int32_t top = 16 * legend_rows + (req.title ? 26 : 8) + 4;
    const std::int32_t bottom = H - 46;
    const std::int32_t PH = bottom - top, PW = right - left;
    // PW is W - 106, so a width under 166 ends here; so does height 120 with a title, where PH is
    // 28.
    if (PH < 40 || PW < 60) return ostrel::unexpected(std::string("plot area too small; increase width/height"));

    Canvas cv = Canvas::make(W, H);
    auto map_x = [&](double x) {
        const double v = log_x ? std::log10(std::max(x, 1e-300)) : x;
        return to_px((v - LXL) / (LXH - LXL) * PW + left);
    };
    // Pixel rows grow downwards, so YL lands on bottom and YH on top.
    auto map_y = [&](double y) { return to_px(bottom - (y - YL) / (YH - YL) * PH); };

    std::string x_unit = ds.variables.empty() ? "" : std::string(ostrel_wave::unit_of(ds.variables[0].kind));
    std::string y_unit = traces[0].unit;
    // Signals of different units share one axis, so its tick labels then carry no unit.
    for (const Trace& t : traces)
        if (t.unit != y_unit) y_unit.clear();
    // Set after the mixed-unit test, because dB and degrees hold for all traces whatever their own
    // units.
    if (complex && req.complex_part == ComplexPart::Db) y_unit = "dB";
    if (complex && req.complex_part == ComplexPart::Phase) y_unit = "\u00B0";

    for (double t : ticks(static_cast<unsigned>(std::max(PH / 60, 2)), YL, YH)) {
        const std::int32_t py = map_y(t);
        if (py < H)
            for (std::int32_t x = left; x <= right; ++x) cv.set(x, py, GRID);
        const std::string text = si(t, y_unit);
        // Right-aligned to end at x 84, short of the frame at 90. The INT32_MIN case is the
        // saturated result of to_px, where subtracting 5 would overflow.
        cv.label(84 - 8 * chars(text), py == INT32_MIN ? py : py - 5, text);
    }
    std::vector<double> xt;
    if (log_x) {
        // One tick per decade, with 0.01% tolerance so rounding does not lose a decade at either
        // end: 20 to 20000 gives 100, 1000 and 10000.
        for (double d = std::pow(10.0, std::floor(std::log10(XL))); d <= 1.0001 * XH; d *= 10)
            if (d >= 0.9999 * XL) xt.push_back(d);
        // One decade line says too little about the scale: 11 to 900 holds only 100, so it gets
        // 200, 400, 600 and 800 instead.
        if (xt.size() < 2) xt = ticks(5, XL, XH);
    } else {
        xt = ticks(static_cast<unsigned>(std::max(PW / 110, 2)), XL, XH);
    }
    for (double t : xt) {
        const std::int32_t px = map_x(t);
        if (px < W)
            for (std::int32_t y = top; y <= bottom; ++y) cv.set(px, y, GRID);
        const std::string text = si(t, x_unit);
        const std::int64_t w = 8 * chars(text);
        // Centred on its grid line, then pushed back inside the canvas; 64-bit because px may be
        // saturated.
        std::int64_t lx = std::int64_t{px} - w / 2;
        if (lx < 0) lx = 0;
        if (lx > std::max<std::int64_t>(W - w, 0)) lx = std::max<std::int64_t>(W - w, 0);
        cv.label(static_cast<std::int32_t>(lx), H - 40, text);
    }
    cv.hline(left, right, top);
    cv.hline(left, right, bottom);
    cv.vline(left, top, bottom);
    cv.vline(right, top, bottom);

    const std::string x_name = ds.variables.empty() ? "" : ds.variables[0].name;
    cv.text((left + right) / 2 - text_width(x_name) / 2, H - 16, x_name);
    std::int32_t legend_y = 8;
    if (req.title) {
        cv.text(left, 8, *req.title);
        legend_y = 26;
    }
    flow_rows([&](std::size_t i, std::int64_t pen, int row) {
        // Tested before the narrowing cast, with room left for the offsets added to x.
        if (pen > INT32_MAX - 64) return;
        const std::int32_t x = static_cast<std::int32_t>(pen), y = legend_y + 16 * (row - 1);
        const Rgb c = PALETTE[i % 10];
        for (std::int32_t k = 0; k <= 18; ++k) {
            cv.set(x + k, y + 5, c);
            cv.set(x + k, y + 6, c);
        }
        cv.text(x + 24, y, traces[i].label);
    });

    for (std::size_t i = 0; i < traces.size(); ++i) {
        const Trace& t = traces[i];
        const Rgb c = PALETTE[i % 10];
        // True while the previous point was drawable. A non-finite point lifts the pen, so the
        // curve shows a gap instead of bridging it.
        bool down = false;
        std::int32_t qx = 0, qy = 0;
        for (std::size_t k = 0; k < t.xs.size(); ++k) {
            if (!std::isfinite(t.xs[k]) || !std::isfinite(t.ys[k])) {
                down = false;
                continue;
            }
            const std::int32_t px = map_x(t.xs[k]), py = map_y(t.ys[k]);
            if (down) {
                // Dense data often maps neighbouring points to one pixel, which is already drawn.
                if (px != qx || py != qy) cv.thick_line(qx, qy, px, py, c);
            } else {
                // Marks the start of a stretch, so a point with gaps on both sides still shows.
                cv.set(px, py, c);
            }
            down = true;
            qx = px;
            qy = py;
        }
    }
    return cv.png();
}

}  // namespace ostrel_session::plot
