// Random patterns and values through ordering, factorization,
// refactorization and both solves. Any outcome is fine except a crash, a
// hang or a sanitizer report.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ostrel_sparse/sparse.hpp"

namespace {

using namespace ostrel_sparse;

// Hands out the input byte by byte and does not own it. Once it is used up every byte reads as 0,
// so decoding can go on and value() returns 0.0.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    // Mostly ordinary magnitudes, sometimes zeros, tiny, huge or non-finite
    // values, so that every pivot and refactorization branch is reached.
    double value() {
        // Of the 256 kinds, 0 to 7 take eight raw bytes as they are, NaN and infinity included, 8
        // to 23 give zero, 24 to 39 tiny values and the rest ordinary ones.
        const std::uint8_t kind = byte();
        if (kind < 8) {
            double v;
            std::uint8_t raw[8];
            for (auto& r : raw)
                r = byte();
            std::memcpy(&v, raw, sizeof v);
            return v;
        }
        if (kind < 24)
            return 0.0;
        // Runs from -8 to 7.9375. Tiny values thus stay within 8e-14, below the default absolute
        // pivot tolerance of 1e-13.
        const double mantissa = (static_cast<int>(byte()) - 128) / 16.0;
        const int exponent = static_cast<int>(byte() % 64) - 40;
        return kind < 40 ? mantissa * 1e-14 : mantissa * std::ldexp(1.0, exponent);
    }
};

template <class T>
T make(Reader& in) {
    if constexpr (std::is_same_v<T, double>)
        return in.value();
    else {
        const double re = in.value();
        return {re, in.value()};
    }
}

template <class T>
void exercise(LuSolver<T>& lu, const Pattern& p, Reader& in) {
    std::vector<T> vals(p.nnz());
    std::vector<T> b(p.n() + 1);
    for (int round = 0; round < 4 && in.size > 0; ++round) {
        // Change a tail of the values (or none) between rounds.
        const std::size_t from = p.nnz() == 0 ? 0 : in.byte() % (p.nnz() + 1);
        // Round 0 fills every slot. Later, with 10 slots, from = 7 changes slots 7 to 9 and from =
        // 10 changes none.
        for (std::size_t h = round == 0 ? 0 : from; h < vals.size(); ++h)
            vals[h] = make<T>(in);
        // Solving needs valid factors. After a failure the next round tries the same solver again.
        if (!lu.factor_auto(vals))
            continue;
        for (auto& v : b)
            v = make<T>(in);
        // The solution overwrites b and then serves as the right-hand side of the transpose solve.
        lu.solve(b);
        if constexpr (!std::is_same_v<T, double>)
            lu.solve_transpose(b);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const std::size_t n = in.byte() % 24;
    // With n = 0 there are no entries, which also keeps the % n below from dividing by zero.
    const std::size_t entries = n == 0 ? 0 : in.byte() % (4 * n + 1);
    PatternBuilder builder(n);
    const bool with_diagonal = in.byte() & 1;
    if (with_diagonal)
        for (Index i = 0; i < n; ++i)
            builder.entry(i, i);
    for (std::size_t e = 0; e < entries; ++e) {
        // Read in its own statement, because the order in which call arguments are evaluated is
        // unspecified.
        const Index r = static_cast<Index>(in.byte() % n);
        builder.entry(r, static_cast<Index>(in.byte() % n));
    }
    auto pattern = std::make_shared<const Pattern>(std::move(builder).build());

    LuSolver<double> real(pattern);
    exercise(real, *pattern, in);
    auto complex = LuSolver<std::complex<double>>::with_order(pattern, real.order());
    // Gets only the bytes the real solver left; with none, its loop does not run.
    exercise(complex, *pattern, in);

    std::vector<double> vals(pattern->nnz(), 1.0);
    std::vector<double> x(n, 1.0);
    std::vector<double> y(n);
    pattern->matvec(vals, x, y);
    return 0;
}
