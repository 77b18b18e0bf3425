// Any text as a Laplace transfer function: evaluated on the imaginary axis
// and just off it, read as a rational form, realised (improper parts too),
// and convolved, with a step response sampled from it, over an input history
// long enough to merge. Must never crash, hang or read out of range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "laplace/realize.hpp"
#include "ostrel_expr/parser.hpp"

using namespace ostrel_sim::devices::laplace;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = ostrel_expr::parser::parse(text, true, ostrel_expr::ProfileKind::Laplace);
    if (!tree) return 0;
    for (double w : {0.0, 1.0, 6.28e3, 6.28e15})
        for (double sigma : {0.0, 1e-9}) (void)eval_c(*tree, Cx(sigma, w));
    if (auto r = rational(*tree)) {
        if (auto ss = realize(*r)) {
            volatile double sink = ss->ss.w0 + ss->ss.d;
            (void)sink;
        }
        if (auto ss = realize_exact(*r)) {
            volatile double sink = ss->deriv.w + static_cast<double>(ss->deriv.e.size());
            (void)sink;
        }
    }
    (void)auto_nfft(*tree, 1e-3);
    // One sampled response per input is slow; only short texts get one.
    if (size > 24) return 0;
    Fir f = Fir::build(*tree, 1e-3, 1e-6);
    f.hist = {{0.0, 0.0}};
    for (int k = 1; k < 400; ++k) {
        f.record(k * 1e-5, std::sin(k));
        (void)f.eval(k * 1e-5 + 5e-6);
    }
    (void)settle_window(f, 1e-3);
    return 0;
}
