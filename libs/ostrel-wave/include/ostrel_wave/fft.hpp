// Frequency-domain post-processing of waveforms: the .four analysis of a
// transient trace and its log text, the windowed FFT view the waveform
// viewer draws, and plain complex transforms of any length.
//
// Everything here is a pure function of its arguments and runs on the
// caller's thread; transforms plan afresh on every call.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_wave/dataset.hpp"

namespace ostrel_wave::fft {

// A data window; `param` is used only by the six kinds that take one.
struct Window {
    enum class Kind : std::uint8_t {
        None,
        Bartlett,
        BartlettHann,
        Blackman,
        BlackmanHarris,
        BlackmanNuttall,
        Bohman,
        Cosine,
        DolphChebyshev,  // side-lobe attenuation in dB
        FlatTop,
        Gaussian,  // sigma
        Hamming,
        Hann,
        HannPoisson,  // alpha
        Kaiser,       // beta
        Lanczos,
        MltSine,
        Nuttall,
        Parzen,
        Poisson,  // alpha
        Tukey,    // alpha
        Welch,
    };

    Kind kind = Kind::None;
    double param = 0.0;

    // The window with that exact identifier ("hann", "kaiser", ...); a
    // parameterised one takes `param` when given, else its default.
    static std::optional<Window> from_id(std::string_view id, std::optional<double> param = std::nullopt);
    std::string_view id() const;
    // The n coefficients, periodic convention (u = i/n).
    std::vector<double> coefficients(std::size_t n) const;

    bool operator==(const Window&) const = default;
};

struct WindowInfo {
    std::string_view id;
    Window::Kind kind;
    std::optional<double> default_param;
};

// Every window in identifier order of the viewer's list.
std::span<const WindowInfo> windows();

struct FftOptions {
    Window window;
    double t0 = 0.0;
    double t1 = 0.0;
    std::size_t n = 0;
    std::size_t smooth = 0;
    bool remove_dc = true;
};

struct FftView {
    std::vector<double> freq;
    std::vector<double> re;
    std::vector<double> im;
};

struct Fourier {
    std::string name;
    // (magnitude, phase in degrees), fundamental first.
    std::vector<std::pair<double, double>> harmonics;
    double fundamental = 0.0;
    double periods = 0.0;
    double dc = 0.0;
    double partial_thd = 0.0;  // percent, harmonics 2 and up
    double total_thd = 0.0;    // percent, everything but the fundamental
    bool whole_run = false;

    // The analysis as it stands in the .four section of the log.
    std::string log_body() const;
};

// Unnormalised forward transform (exponent sign minus).
std::vector<std::complex<double>> fft(std::span<const std::complex<double>> x);
// Inverse transform divided by the length.
std::vector<std::complex<double>> ifft(std::span<const std::complex<double>> x);

// Smoothing passes are capped so that passes times points stays below this.
inline constexpr std::size_t kMaxSmoothWork = std::size_t{1} << 33;

// Resampled onto n points of [t0, t1), smoothed, windowed and transformed;
// bins 0 .. n/2 scaled so that a sine shows its RMS value. Options that
// leave nothing to transform give empty series.
FftView fft_view(std::span<const double> x, std::span<const double> y, const FftOptions& opts);

// Caps that keep a .four request bounded in time and memory: samples per
// analysis, and harmonic lines (never more than half the samples, which
// is all a grid of that many points resolves).
inline constexpr std::size_t kFourierMaxSamples = std::size_t{1} << 22;
inline constexpr std::uint64_t kFourierMaxWork = std::uint64_t{1} << 32;

// The .four analysis of trace y over axis x at fundamental `freq`; none for
// fewer than 2 axis points or a frequency not above 0. Periods absent: one
// period; 0, negative or NaN: the whole run from min(start, first sample).
std::optional<Fourier> fourier_from(std::span<const double> x, std::span<const double> y, std::string name,
                                    double freq, std::uint32_t harmonics, std::optional<double> periods,
                                    double start);

// The .four text of the log for one trace over every real run of a
// dataset: a heading, "step N" before each run's analysis when the run is
// stepped, then the analysis. Empty when the dataset has no such trace or
// no run gives an analysis.
std::string fourier_report(const Dataset& data, std::string_view trace, double freq, std::uint32_t harmonics,
                           std::optional<double> periods, double start);
// The same in two parts, for runs measured as they come: each analysis of
// runs [from, to) with its run's index, and the text of those of every run
// of a data set of `runs` runs.
std::vector<std::pair<std::size_t, std::string>> fourier_bodies(const Dataset& data, std::string_view trace,
                                                                double freq, std::uint32_t harmonics,
                                                                std::optional<double> periods, double start,
                                                                std::size_t from, std::size_t to);
std::string fourier_text(const Dataset& data, std::string_view trace,
                         const std::vector<std::pair<std::size_t, std::string>>& bodies, std::size_t runs);

}  // namespace ostrel_wave::fft
