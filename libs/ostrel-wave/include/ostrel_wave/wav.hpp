// .wave export: traces of a transient run rendered at a sample rate and
// written as an uncompressed PCM WAV file, one channel per trace.
//
// The run pipeline calls render() on the last run, then write_wav() with
// the path from resolve_path(). A trace is a dataset variable or a
// measurement expression evaluated over the run (RunEnv).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/meas/expr.hpp"

namespace ostrel_wave::wav {

struct WavError {
    std::string text;
    const std::string& message() const { return text; }
    bool operator==(const WavError&) const = default;
};

template <class T>
using Result = ostrel::Expected<T, WavError>;

using Channels = std::vector<std::vector<double>>;

// Evaluates trace expressions over one run: radians, no run selection,
// step parameters as named constants.
class RunEnv final : public meas::expr::EvalEnv {
public:
    RunEnv(const Dataset& data, const Run& run) : axis_(run.axis()), data_(data), run_(run) {}

    std::span<const double> axis() const override { return axis_; }
    bool complex() const override { return false; }
    std::optional<std::vector<meas::expr::C>> trace(std::string_view name) override;
    std::optional<meas::expr::C> scalar(std::string_view name) override;
    bool trig_degrees() const override { return false; }

private:
    std::vector<double> axis_;
    const Dataset& data_;
    const Run& run_;
};

// The real samples of a variable or an expression over the run's points.
Result<std::vector<double>> trace_values(const Dataset& data, std::size_t run, std::string_view name);

// Piecewise-linear value at t, end values held; 0 without points.
double interp(std::span<const double> x, std::span<const double> y, double t);

// One channel per name, sampled at t_from, t_from + 1/rate, ... up to t_to.
Result<Channels> render(const Dataset& data, std::size_t run, const std::vector<std::string>& names, double t_from,
                        double t_to, double rate);

// The stored bytes of one sample (1 to 4 of them, little-endian).
struct SampleBytes {
    std::array<std::uint8_t, 4> bytes{};
    std::size_t size = 0;
};
SampleBytes quantize(std::uint32_t bits, double x);

// The header's fields must hold the real sizes: a file whose data would
// not fit them is refused rather than written with wrapped sizes.
inline constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

// The variable fields of the 44-byte header.
struct Header {
    std::uint16_t channels = 1;  // at least 1
    std::uint32_t sample_rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;  // clamped to 1 .. 32
    std::uint32_t data_size = 0;
};

// The header of a file of that many channels and frames, or why its
// fields cannot hold them.
Result<Header> header_for(std::uint32_t bits, std::uint32_t rate, std::size_t channels, std::uint64_t frames);

// Header and interleaved frames (as many as the shortest channel has).
Result<std::vector<std::uint8_t>> encode(std::uint32_t bits, std::uint32_t rate, const Channels& channels);

// The file image of one .wave request: the traces of the dataset's last
// run rendered over [t_from, t_to] at `rate`, encoded with `bits` per sample.
Result<std::vector<std::uint8_t>> last_run_image(const Dataset& data, const std::vector<std::string>& names,
                                                 double t_from, double t_to, double rate, std::uint32_t bits);

// Writes the image of encode() under a temporary name in the target's
// folder and renames it into place, so an older file stays whole on failure.
Result<void> write_wav(const std::string& path, std::uint32_t bits, std::uint32_t rate, const Channels& channels);

// A relative name is taken inside the run's output folder.
std::string resolve_path(std::string_view name, std::string_view output_dir);

}  // namespace ostrel_wave::wav
