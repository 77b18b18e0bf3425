// A hand-filled evaluation environment and small data sets for the
// measurement tests.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/meas/expr.hpp"

namespace meas_test {

using ostrel_wave::meas::expr::C;

// The test fills the members directly. Names are matched exactly, case included, and an unknown
// one gives nullopt. axis() is a view into ax, so ax must not be resized while the span is in use.
struct MapEnv : ostrel_wave::meas::expr::EvalEnv {
    std::vector<double> ax;
    std::map<std::string, std::vector<C>> traces;
    std::map<std::string, C> scalars;
    bool cx = false;
    bool degrees = true;

    std::span<const double> axis() const override { return ax; }
    bool complex() const override { return cx; }
    // The key is built as a string because the map has no lookup by view, and the caller gets a
    // copy of the values.
    std::optional<std::vector<C>> trace(std::string_view name) override {
        auto it = traces.find(std::string(name));
        if (it == traces.end()) return std::nullopt;
        return it->second;
    }
    std::optional<C> scalar(std::string_view name) override {
        auto it = scalars.find(std::string(name));
        if (it == scalars.end()) return std::nullopt;
        return it->second;
    }
    bool trig_degrees() const override { return degrees; }
};

// A transient run of n+1 points over [0, t_end] with V(out) = f(t).
template <class F>
ostrel_wave::Run make_run(std::size_t n, double t_end, F f) {
    ostrel_wave::Columns::Real cols;
    cols.cols.resize(2);
    // The bound is inclusive, so both ends are sampled: n = 4 over 1 ms gives 0, 0.25, 0.5, 0.75
    // and 1 ms. n must be at least 1, as 0 would divide zero by zero.
    for (std::size_t i = 0; i <= n; ++i) {
        double t = t_end * double(i) / double(n);
        cols.cols[0].push_back(t);
        cols.cols[1].push_back(f(t));
    }
    ostrel_wave::Run run;
    run.columns = ostrel_wave::Columns(std::move(cols));
    return run;
}

// The two variables stand in the order of the columns of make_run; the runs are added by the
// caller.
inline ostrel_wave::Dataset tran_dataset() {
    ostrel_wave::Dataset d;
    d.analysis = ostrel_wave::AnalysisKind::Transient;
    d.variables = {{"time", ostrel_wave::VarKind::Time}, {"V(out)", ostrel_wave::VarKind::Voltage}};
    return d;
}

// 1 kHz unit sine over 5 ms.
inline ostrel_wave::Dataset sine_dataset(std::size_t points = 5000) {
    // The default puts a sample every microsecond, so the peak at 0.25 ms is sample 250.
    auto d = tran_dataset();
    d.runs.push_back(make_run(points, 5e-3, [](double t) { return std::sin(2 * M_PI * 1000 * t); }));
    return d;
}

}  // namespace meas_test
