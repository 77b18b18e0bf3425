#pragma once

#include <complex>
#include <span>
#include <vector>

namespace ostrel_wave::fft::detail {

// Bins 0 .. n/2 of the forward transform of real samples; half the work of
// the complex transform for even lengths.
std::vector<std::complex<double>> real_fft_bins(std::span<const double> x);

}  // namespace ostrel_wave::fft::detail
