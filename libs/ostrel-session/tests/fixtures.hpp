// Small result sets written as .raw files in a per-test folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ostrel_testing/temp_dir.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/raw.hpp"

namespace fixtures {

using ostrel_wave::AnalysisKind;
using ostrel_wave::Complex;
using ostrel_wave::Dataset;
using ostrel_wave::Run;
using ostrel_wave::VarKind;

// 2^levels resistors from nested doubling subcircuits: a few lines whose
// expansion takes far longer than a short time limit (2^18 is within the
// memory bound, which refuses 2^20 before expanding).
inline std::string doubling_netlist(int levels = 18) {
    std::string t = "* doubling\n.subckt s0 a b\nR1 a b 1\n.ends\n";
    for (int i = 1; i <= levels; ++i) {
        std::string below = "s" + std::to_string(i - 1);
        t += ".subckt s" + std::to_string(i) + " a b\nX1 a b " + below + "\nX2 a b " + below + "\n.ends\n";
    }
    return t + "V1 1 0 1\nX1 1 0 s" + std::to_string(levels) + "\n.op\n.end\n";
}

using ostrel_testing::TempDir;

inline Run real_run(std::vector<std::vector<double>> cols, std::vector<std::pair<std::string, double>> params = {}) {
    Run r;
    r.params = std::move(params);
    r.columns = ostrel_wave::Columns::Real{std::move(cols)};
    return r;
}

// time, V(out), I(R1) over n points; V(out) is given by f.
template <class F>
Dataset transient(std::size_t n, F f, double t_end = 1.0) {
    Dataset ds;
    ds.title = "amp";
    ds.analysis = AnalysisKind::Transient;
    ds.variables = {{"time", VarKind::Time}, {"V(out)", VarKind::Voltage}, {"I(R1)", VarKind::DeviceCurrent}};
    std::vector<double> t(n), v(n), i(n);
    for (std::size_t k = 0; k < n; ++k) {
        t[k] = n > 1 ? t_end * static_cast<double>(k) / static_cast<double>(n - 1) : 0.0;
        v[k] = f(k, t[k]);
        i[k] = v[k] / 1000.0;
    }
    ds.runs.push_back(real_run({t, v, i}));
    return ds;
}

// frequency, V(out) of a one-pole low-pass at 1 kHz, 1 Hz to 1 MHz.
inline Dataset bode(std::size_t per_decade = 20) {
    Dataset ds;
    ds.title = "bode";
    ds.analysis = AnalysisKind::Ac;
    ds.variables = {{"frequency", VarKind::Frequency}, {"V(out)", VarKind::Voltage}};
    std::vector<Complex> f, v;
    const std::size_t n = 6 * per_decade + 1;
    for (std::size_t k = 0; k < n; ++k) {
        const double hz = std::pow(10.0, static_cast<double>(k) / static_cast<double>(per_decade));
        f.emplace_back(hz, 0.0);
        v.push_back(1.0 / Complex(1.0, hz / 1000.0));
    }
    Run r;
    r.columns = ostrel_wave::Columns::Complex{{f, v}};
    ds.runs.push_back(std::move(r));
    return ds;
}

inline void write_raw(const std::string& path, const Dataset& ds, bool double_precision = false) {
    ostrel_wave::RawWriteOptions opts;
    opts.double_precision = double_precision;
    auto ok = ostrel_wave::write_raw_file(path, ds, opts);
    ASSERT_TRUE(ok) << ok.error().message();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fixtures
