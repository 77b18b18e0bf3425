// Per-run options shared by every simulation operation: the caller's
// cancellation flag, its progress and streaming callbacks and the two paths
// state files are resolved from. Copies share the callbacks and the flag.
#pragma once

#include <atomic>
#include <complex>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim {

struct Progress {
    double fraction = 0.0;  // completed share of the whole plan, 0 to 1
    double x = 0.0;         // current abscissa of the running analysis
};

// Borrows its data for the duration of the callback.
struct StreamEvent {
    struct Begin {
        ostrel_wave::AnalysisKind analysis;
        std::span<const ostrel_wave::Variable> variables;
        std::span<const std::pair<std::string, double>> step;
    };
    struct Point {
        std::span<const double> values;
    };
    struct ComplexPoint {
        std::span<const std::complex<double>> values;
    };
    // A finished real run at once, one column per variable, all equally
    // long; sent in place of its Point events to streams that take blocks.
    struct Block {
        const std::vector<std::vector<double>>& columns;
    };
    std::variant<Begin, Point, ComplexPoint, Block> v;
};

using ProgressFn = std::function<void(const Progress&)>;
using StreamFn = std::function<void(const StreamEvent&)>;

struct SimOptions {
    std::optional<std::filesystem::path> out_base;
    std::optional<std::filesystem::path> design_dir;
    std::shared_ptr<const ProgressFn> progress;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<const StreamFn> stream;
    // The stream takes Block events for runs that are handed on whole.
    bool stream_blocks = false;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    void report(double fraction, double x) const;
    void stream_begin(ostrel_wave::AnalysisKind analysis,
                      std::span<const ostrel_wave::Variable> variables,
                      std::span<const std::pair<std::string, double>> step) const;
    // Reuses `scratch`: x first, then `values`.
    void stream_point(std::vector<double>& scratch, double x, std::span<const double> values) const;
};

}  // namespace ostrel_sim
