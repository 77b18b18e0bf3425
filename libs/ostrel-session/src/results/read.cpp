// Reading signal data: window, min/max thinning, size cap, JSON answer.

#include <cmath>
#include <limits>

#include "ostrel_session/results.hpp"
#include "results/common.hpp"

namespace ostrel_session::results {

using ostrel_wave::Complex;
using ostrel_wave::Dataset;
using ostrel_wave::Run;

std::string_view complex_format_name(ComplexFormat f) { return f == ComplexFormat::Polar ? "polar" : "cartesian"; }

ostrel::Expected<ComplexFormat, ostrel::json_map::JsonError> complex_format_from_json(const Json& v) {
    auto idx = ostrel::json_map::read_unit_variant(v, {"cartesian", "polar"}, "enum ComplexFormat");
    if (!idx) return ostrel::unexpected(idx.error());
    return *idx == 1 ? ComplexFormat::Polar : ComplexFormat::Cartesian;
}

namespace {

// The series compared when thinning: the value, or the magnitude of a
// complex value.
struct Series {
    const std::vector<double>* re = nullptr;
    const std::vector<Complex>* cx = nullptr;
    double at(std::size_t i) const {
        if (re) return (*re)[i];
        const Complex& z = (*cx)[i];
        return std::hypot(z.real(), z.imag());
    }
};

// Indices of a window: either the contiguous range [0, n) of a run read
// without bounds, or an explicit ascending list.
struct Window {
    const std::vector<std::size_t>* list = nullptr;
    std::size_t n = 0;
    std::size_t size() const { return list ? list->size() : n; }
    std::size_t operator[](std::size_t k) const { return list ? (*list)[k] : k; }
};

// The run's own column form decides whether magnitudes are compared.
std::vector<std::size_t> decimate(const Run& run, Window window, const std::vector<std::size_t>& signals,
                                  std::size_t budget) {
    const std::size_t n = window.size();
    std::vector<std::size_t> out;
    if (n == 0) return out;
    const std::size_t s = signals.empty() ? 1 : signals.size();
    std::size_t buckets = (budget - std::min<std::size_t>(budget, 2)) / (2 * s);
    if (buckets < 1) buckets = 1;

    const std::size_t first = window[0], last = window[n - 1];
    const double x0 = detail::axis_at(run, first);
    const double span = detail::axis_at(run, last) - x0;

    std::vector<Series> series;
    for (std::size_t v : signals) {
        Series ser;
        if (run.columns.is_complex()) ser.cx = &(*run.columns.complex_cols())[v];
        else ser.re = &(*run.columns.real_cols())[v];
        series.push_back(ser);
    }

    out.reserve(2 + buckets * 2 * s);
    out.push_back(first);
    out.push_back(last);
    std::size_t k = 0;
    for (std::size_t b = 1; b <= buckets && k < n; ++b) {
        double edge = std::numeric_limits<double>::infinity();
        if (b < buckets && span > 0) edge = x0 + (static_cast<double>(b) * span) / static_cast<double>(buckets);
        const std::size_t start = k;
        while (k < n && (b == buckets || detail::axis_at(run, window[k]) < edge)) ++k;
        if (k == start) continue;
        if (series.empty()) {
            out.push_back(window[start]);
            continue;
        }
        for (const Series& ser : series) {
            std::size_t imin = window[start], imax = imin;
            double vmin = ser.at(imin), vmax = vmin;
            for (std::size_t j = start + 1; j < k; ++j) {
                std::size_t i = window[j];
                double v = ser.at(i);
                if (v < vmin) {
                    vmin = v;
                    imin = i;
                }
                if (v > vmax) {
                    vmax = v;
                    imax = i;
                }
            }
            out.push_back(imin);
            out.push_back(imax);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Json list_json(const std::vector<double>& v) {
    Json arr = Json::array();
    for (double x : v) arr.push_back(ostrel::json_map::number(x));
    return arr;
}

}  // namespace

std::vector<std::size_t> decimate_indices(const Run& run, const std::vector<std::size_t>& window,
                                          const std::vector<std::size_t>& signals, std::size_t budget,
                                          bool /*complex: the run's column form tells*/) {
    return decimate(run, Window{&window, 0}, signals, std::max<std::size_t>(budget, 2));
}

ostrel::Expected<Json, std::string> Results::read(const ReadRequest& req) const {
    if (req.signals.empty()) return ostrel::unexpected(std::string("'signals' must be a non-empty array of signal names"));
    if (req.x_min && req.x_max &&
        (!std::isfinite(*req.x_min) || !std::isfinite(*req.x_max) || *req.x_min > *req.x_max))
        return ostrel::unexpected(std::string("x_min and x_max must be finite with x_min <= x_max"));

    std::vector<std::size_t> resolved;
    std::vector<std::string> unknown;
    bool axis_asked = false;
    for (const std::string& name : req.signals) {
        auto v = var(name);
        if (!v) unknown.push_back(name);
        else if (*v == 0) axis_asked = true;
        else if (std::find(resolved.begin(), resolved.end(), *v) == resolved.end()) resolved.push_back(*v);
    }
    if (resolved.empty() && !axis_asked) {
        std::string avail;
        for (const std::string& s : signals()) avail += (avail.empty() ? "" : ", ") + s;
        return ostrel::unexpected("none of the requested signals exist; available: " + avail);
    }
    auto steps = step_list(req.steps);
    if (!steps) return ostrel::unexpected(steps.error());

    const Dataset& ds = dataset.shape();
    const bool complex = ds.is_complex();
    const std::size_t n_series = 1 + resolved.size() * (complex ? 2 : 1);
    const bool bounded = req.x_min || req.x_max;

    struct Chosen {
        std::size_t step;
        RunSamples samples;
        std::vector<std::size_t> indices;
        bool all = false;  // every point of the run, indices left empty
        std::size_t count = 0;
    };
    std::vector<Chosen> chosen;
    std::size_t total = 0;
    for (std::size_t s : *steps) {
        auto samples = dataset.samples(s, resolved);
        if (!samples) return ostrel::unexpected(std::move(samples).error());
        const Run& run = samples->run();
        // A run whose column form differs from the first run's breaks the
        // shape rules and reads as empty.
        std::size_t len = run.columns.is_complex() == complex ? detail::usable_len(run, 0) : 0;
        for (std::size_t v : resolved) len = std::min(len, detail::usable_len(run, v));
        Chosen c{s, std::move(*samples), {}, false, 0};
        if (len > 0) {
            if (bounded) {
                for (std::size_t i = 0; i < len; ++i) {
                    const double x = detail::axis_at(run, i);
                    if ((req.x_min && !(x >= *req.x_min)) || (req.x_max && !(x <= *req.x_max))) continue;
                    c.indices.push_back(i);
                }
            } else {
                c.all = true;
            }
            std::size_t n = c.all ? len : c.indices.size();
            if (req.max_points) {
                std::size_t budget = std::max<std::size_t>(*req.max_points, 2);
                if (n > budget) {
                    Window w = c.all ? Window{nullptr, len} : Window{&c.indices, 0};
                    c.indices = decimate(run, w, resolved, budget);
                    c.all = false;
                }
            }
            c.count = c.all ? len : c.indices.size();
        }
        total += c.count;
        chosen.push_back(std::move(c));
    }
    if (total == 0 && bounded)
        return ostrel::unexpected("the x window selected no points (x axis is '" + x_name() + "')");

    const std::size_t required = total * n_series;
    const std::int64_t cap = req.max_values.value_or(10000);
    if (cap >= 0 && required > static_cast<std::uint64_t>(cap))
        return ostrel::unexpected("the read needs " + std::to_string(required) + " values (" + std::to_string(total) +
                                  " points x " + std::to_string(n_series) + " series) but max_values is " +
                                  std::to_string(cap) +
                                  "; request fewer signals, fewer steps, a narrower x window, a 'max_points' "
                                  "budget, or raise 'max_values'");

    Json ans;
    ans["path"] = detail::path_json(path);
    ans["analysis"] = std::string(ostrel_wave::plotname(ds.analysis));
    ans["complex"] = complex;
    ans["x_name"] = detail::lossy_utf8(x_name());
    ans["stepped"] = ds.is_stepped();
    ans["n_steps"] = ds.runs.size();
    ans["n_points"] = dataset.total_points();
    ans["n_points_returned"] = total;
    ans["n_series"] = n_series;
    ans["values_required"] = required;
    ans["max_values"] = cap;
    ans["precision"] = double_precision ? "double" : "single";
    ans["unknown_signals"] = Json::array();
    for (const auto& u : unknown) ans["unknown_signals"].push_back(detail::lossy_utf8(u));
    if (complex) ans["complex_format"] = std::string(complex_format_name(req.complex_format));
    if (req.x_min) ans["x_min"] = ostrel::json_map::number(*req.x_min);
    if (req.x_max) ans["x_max"] = ostrel::json_map::number(*req.x_max);

    auto data_of = [&](const Chosen& c) {
        const Run& run = c.samples.run();
        auto point = [&](std::size_t k) { return c.all ? k : c.indices[k]; };
        Json data;
        std::vector<double> xs(c.count);
        for (std::size_t k = 0; k < c.count; ++k) xs[k] = detail::axis_at(run, point(k));
        data["x"] = list_json(xs);
        for (std::size_t v : resolved) {
            const std::string key = detail::lossy_utf8(ds.variables[v].name);
            if (!complex) {
                const auto& col = (*run.columns.real_cols())[v];
                Json arr = Json::array();
                for (std::size_t k = 0; k < c.count; ++k)
                    arr.push_back(ostrel::json_map::number(detail::shown(col[point(k)], double_precision)));
                data[key] = std::move(arr);
                continue;
            }
            const auto& col = (*run.columns.complex_cols())[v];
            Json a = Json::array(), b = Json::array();
            for (std::size_t k = 0; k < c.count; ++k) {
                Complex z = col[point(k)];
                double p = z.real(), q = z.imag();
                if (req.complex_format == ComplexFormat::Polar) {
                    p = detail::db20(z);
                    q = detail::phase_deg(z);
                }
                a.push_back(ostrel::json_map::number(detail::shown(p, double_precision)));
                b.push_back(ostrel::json_map::number(detail::shown(q, double_precision)));
            }
            if (req.complex_format == ComplexFormat::Polar)
                data[key] = Json{{"mag_db20", std::move(a)}, {"phase_deg", std::move(b)}};
            else
                data[key] = Json{{"real", std::move(a)}, {"imag", std::move(b)}};
        }
        return data;
    };

    if (ds.is_stepped()) {
        Json arr = Json::array();
        for (const Chosen& c : chosen) {
            Json params = Json::object();
            for (const auto& [name, value] : ds.runs[c.step].params)
                params[detail::lossy_utf8(name)] = ostrel::json_map::number(value);
            arr.push_back(Json{{"index", c.step}, {"params", std::move(params)}, {"n_points", c.count},
                               {"data", data_of(c)}});
        }
        ans["steps"] = std::move(arr);
    } else if (!chosen.empty()) {
        ans["data"] = data_of(chosen.front());
    }
    return ans;
}

}  // namespace ostrel_session::results
