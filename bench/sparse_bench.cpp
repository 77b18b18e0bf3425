// The sparse solver on circuit-like matrices, side by side with KLU when the
// build found it: an RC ladder, a resistive power-grid mesh and a random MNA
// matrix with voltage-source rows. For each: ordering + first factorization,
// refactorization with every value changed, and one solve. Also the
// refactorization when only the last columns change (ours only: KLU always
// refactors every column).
//
//   cmake -S . -B build-bench -G Ninja -DOSTREL_BENCH=ON -DOSTREL_TESTS=OFF
//   cmake --build build-bench --target sparse_bench && build-bench/bench/sparse_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ostrel_sparse/sparse.hpp"

#ifdef OSTREL_BENCH_KLU
#include <klu.h>
#endif

namespace {

using namespace ostrel_sparse;
using Complex = std::complex<double>;

// One circuit matrix in the engine's form: diagonals reserved first, then the
// stamps; two value sets on the same pattern (a Newton iteration or frequency
// apart); the same matrices in plain compressed columns for KLU.
template <class T>
struct Values {
    std::vector<T> slot[2];  // by slot handle, for ours
    std::vector<T> csc[2];   // by stored position, for KLU
};

struct Case {
    std::string name;
    std::shared_ptr<const Pattern> pattern;
    Values<double> real;
    Values<Complex> complex;
    std::vector<int> ap, ai;
};

template <class T>
const Values<T>& values(const Case& c) {
    if constexpr (std::is_same_v<T, double>)
        return c.real;
    else
        return c.complex;
}

class Stamper {
public:
    explicit Stamper(std::size_t unknowns) : builder_(unknowns) {
        for (Index i = 0; i < unknowns; ++i)
            add(i + 1, i + 1, 0.0, 0.0);
    }
    // Unknown u >= 1 is matrix index u - 1; ground stamps vanish.
    void add(Index r, Index c, double g, double b) {
        if (r == 0 || c == 0)
            return;
        const std::size_t h = builder_.entry(r - 1, c - 1);
        if (h == g_.size()) {
            g_.push_back(0.0);
            b_.push_back(0.0);
        }
        g_[h] += g;
        b_[h] += b;
    }
    // Conductance g with a parallel susceptance b (ωC for the complex values).
    void admittance(Index a, Index k, double g, double b) {
        add(a, a, g, b);
        add(k, k, g, b);
        add(a, k, -g, -b);
        add(k, a, -g, -b);
    }
    void vsource(Index p, Index n, Index branch) {
        add(p, branch, 1.0, 0.0);
        add(n, branch, -1.0, 0.0);
        add(branch, p, 1.0, 0.0);
        add(branch, n, -1.0, 0.0);
    }
    void vccs(Index p, Index n, Index cp, Index cn, double gm) {
        add(p, cp, gm, 0.0);
        add(p, cn, -gm, 0.0);
        add(n, cp, -gm, 0.0);
        add(n, cn, gm, 0.0);
    }

    Case finish(std::string name) && {
        Case c;
        c.name = std::move(name);
        c.pattern = std::make_shared<const Pattern>(std::move(builder_).build());
        const Pattern& p = *c.pattern;
        // The second value set moves every entry a little, as a Newton step
        // or a new frequency does; exact ±1 source entries move too, which
        // only makes the comparison stricter.
        for (int s = 0; s < 2; ++s) {
            const double f = s == 0 ? 1.0 : 1.013;
            const double w = s == 0 ? 1.0 : 1.21;
            c.real.slot[s].resize(g_.size());
            c.complex.slot[s].resize(g_.size());
            for (std::size_t h = 0; h < g_.size(); ++h) {
                c.real.slot[s][h] = g_[h] * f + b_[h] * w;
                c.complex.slot[s][h] = Complex(g_[h] * f, b_[h] * w);
            }
        }
        c.ap.assign(p.col_ptr().begin(), p.col_ptr().end());
        c.ai.assign(p.row_idx().begin(), p.row_idx().end());
        for (int s = 0; s < 2; ++s) {
            for (Index h : p.handle()) {
                c.real.csc[s].push_back(c.real.slot[s][h]);
                c.complex.csc[s].push_back(c.complex.slot[s][h]);
            }
        }
        return c;
    }

private:
    PatternBuilder builder_;
    std::vector<double> g_, b_;
};

// Series resistors with a capacitor per node (as a transient companion
// conductance), driven by a voltage source at node 1.
Case ladder(std::size_t nodes) {
    Stamper s(nodes + 1);
    const Index branch = static_cast<Index>(nodes + 1);
    for (Index i = 1; i <= nodes; ++i) {
        s.admittance(i, i == nodes ? 0 : i + 1, 1e-3, 0.0);
        s.admittance(i, 0, 0.0, 1e-4);
    }
    s.vsource(1, 0, branch);
    return std::move(s).finish("ladder/" + std::to_string(nodes));
}

// k × k power-grid mesh: resistive segments, a load and its decoupling
// capacitance at every node, supply pads as voltage sources on a sparse
// sub-grid.
Case mesh(std::size_t k) {
    std::mt19937 rng(static_cast<unsigned>(k));
    std::uniform_real_distribution<double> u(0.5, 2.0);
    auto node = [k](std::size_t r, std::size_t c) { return static_cast<Index>(1 + r * k + c); };
    std::vector<Index> pads;
    for (std::size_t r = 0; r < k; r += 16)
        for (std::size_t c = 0; c < k; c += 16)
            pads.push_back(node(r, c));
    Stamper s(k * k + pads.size());
    for (std::size_t r = 0; r < k; ++r) {
        for (std::size_t c = 0; c < k; ++c) {
            if (c + 1 < k)
                s.admittance(node(r, c), node(r, c + 1), u(rng), 0.0);
            if (r + 1 < k)
                s.admittance(node(r, c), node(r + 1, c), u(rng), 0.0);
            s.admittance(node(r, c), 0, 1e-3 * u(rng), 1e-2 * u(rng));
        }
    }
    Index branch = static_cast<Index>(k * k + 1);
    for (Index pad : pads)
        s.vsource(pad, 0, branch++);
    return std::move(s).finish("mesh/" + std::to_string(k) + "x" + std::to_string(k));
}

// Random MNA matrix: nodes joined by resistors and capacitors to near
// neighbours, one link in a hundred anywhere (as netlists of blocks joined by
// a few long nets are), transconductances, and one voltage source per ten
// nodes whose branch rows have zero diagonals.
Case random_mna(std::size_t nodes) {
    std::mt19937 rng(static_cast<unsigned>(nodes) * 7 + 1);
    std::uniform_real_distribution<double> u(0.1, 10.0);
    auto near = [&](Index a) {
        const long off = static_cast<long>(rng() % 21) - 10;
        const long b = static_cast<long>(a) + (rng() % 100 == 0 ? static_cast<long>(rng() % nodes) : off);
        return static_cast<Index>(((b % static_cast<long>(nodes)) + static_cast<long>(nodes)) %
                                      static_cast<long>(nodes) + 1);
    };
    const std::size_t sources = nodes / 10;
    Stamper s(nodes + sources);
    for (Index a = 1; a <= nodes; ++a) {
        s.admittance(a, a == 1 ? 0 : near(a), 1e-3 * u(rng), 0.0);
        s.admittance(a, near(a), 1e-3 * u(rng), 1e-4 * u(rng));
        // A leak to ground keeps islands of the random graph solvable.
        s.admittance(a, 0, 1e-6 * u(rng), rng() % 3 == 0 ? 1e-5 * u(rng) : 0.0);
        if (rng() % 4 == 0)
            s.vccs(near(a), rng() % 2 ? 0 : near(a), a, near(a), 1e-4 * u(rng));
    }
    // Distinct nodes, so that no two sources fix the same voltage.
    std::vector<Index> pick(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
        pick[i] = static_cast<Index>(i + 1);
    std::shuffle(pick.begin(), pick.end(), rng);
    for (std::size_t i = 0; i < sources; ++i)
        s.vsource(pick[i], 0, static_cast<Index>(nodes + 1 + i));
    return std::move(s).finish("mna/" + std::to_string(nodes));
}

std::vector<Case>& cases() {
    static std::vector<Case> all = [] {
        std::vector<Case> v;
        for (std::size_t n : {100, 1000, 10000, 100000})
            v.push_back(ladder(n));
        for (std::size_t k : {10, 30, 100, 300})
            v.push_back(mesh(k));
        for (std::size_t n : {100, 500, 5000, 50000})
            v.push_back(random_mna(n));
        return v;
    }();
    return all;
}

// A solver with the minimum-degree order, factored on the first value set,
// as the engine (real) or an AC analysis (complex) holds it.
template <class T>
LuSolver<T> factored(benchmark::State& st, const Case& c) {
    auto lu = LuSolver<T>::with_order(c.pattern, LuSolver<double>(c.pattern).order());
    if (!lu.factor_auto(values<T>(c).slot[0]))
        st.SkipWithError("factor failed");
    return lu;
}

void ours_analyze_factor(benchmark::State& st, const Case* c) {
    for (auto _ : st) {
        LuSolver<double> lu(c->pattern);
        if (!lu.factor(c->real.slot[0]))
            st.SkipWithError("factor failed");
        benchmark::DoNotOptimize(lu);
    }
}

template <class T>
void ours_refactor(benchmark::State& st, const Case* c) {
    auto lu = factored<T>(st, *c);
    int set = 1;
    for (auto _ : st) {
        if (!lu.factor_auto(values<T>(*c).slot[set]))
            st.SkipWithError("refactor failed");
        set ^= 1;
    }
    st.counters["lu_nnz"] = static_cast<double>(lu.lu_nnz());
    st.counters["full"] = static_cast<double>(lu.stats().factor_count);
}

// Only the entries of the last 1% of steps change, as when the nonlinear
// devices of a circuit are ordered last.
void ours_refactor_tail(benchmark::State& st, const Case* c) {
    LuSolver<double> lu(c->pattern);
    std::vector<double> vals[2] = {c->real.slot[0], c->real.slot[0]};
    const auto& order = lu.order();
    const std::size_t n = order.size();
    const Pattern& p = *c->pattern;
    for (std::size_t k = n - std::max<std::size_t>(1, n / 100); k < n; ++k)
        for (Index q = p.col_ptr()[order[k]]; q < p.col_ptr()[order[k] + 1]; ++q)
            vals[1][p.handle()[q]] = c->real.slot[1][p.handle()[q]];
    if (!lu.factor_auto(vals[0]))
        st.SkipWithError("factor failed");
    int set = 1;
    for (auto _ : st) {
        if (!lu.factor_auto(vals[set]))
            st.SkipWithError("refactor failed");
        set ^= 1;
    }
}

template <class T>
void ours_solve(benchmark::State& st, const Case* c) {
    auto lu = factored<T>(st, *c);
    const std::size_t n = c->pattern->n();
    std::vector<T> rhs(n), b(n);
    for (std::size_t i = 0; i < n; ++i)
        rhs[i] = T(1.0 / static_cast<double>(i + 1));
    for (auto _ : st) {
        b = rhs;
        lu.solve(b);
        benchmark::DoNotOptimize(b.data());
    }
}

#ifdef OSTREL_BENCH_KLU
struct Klu {
    klu_common common;
    klu_symbolic* symbolic = nullptr;
    klu_numeric* numeric = nullptr;
    Klu() { klu_defaults(&common); }
    ~Klu() {
        if (numeric)
            klu_free_numeric(&numeric, &common);
        if (symbolic)
            klu_free_symbolic(&symbolic, &common);
    }
    template <class T>
    bool factor(Case& c, const std::vector<T>& ax) {
        const int n = static_cast<int>(c.pattern->n());
        symbolic = klu_analyze(n, c.ap.data(), c.ai.data(), &common);
        if (!symbolic)
            return false;
        double* x = const_cast<double*>(reinterpret_cast<const double*>(ax.data()));
        if constexpr (std::is_same_v<T, double>)
            numeric = klu_factor(c.ap.data(), c.ai.data(), x, symbolic, &common);
        else
            numeric = klu_z_factor(c.ap.data(), c.ai.data(), x, symbolic, &common);
        return numeric != nullptr;
    }
};

void klu_analyze_factor(benchmark::State& st, Case* c) {
    for (auto _ : st) {
        Klu k;
        if (!k.factor(*c, c->real.csc[0]))
            st.SkipWithError("klu factor failed");
    }
}

template <class T>
void klu_refactor_bench(benchmark::State& st, Case* c) {
    Klu k;
    if (!k.factor(*c, values<T>(*c).csc[0]))
        st.SkipWithError("klu factor failed");
    int set = 1;
    for (auto _ : st) {
        double* x = const_cast<double*>(reinterpret_cast<const double*>(values<T>(*c).csc[set].data()));
        int ok;
        if constexpr (std::is_same_v<T, double>)
            ok = klu_refactor(c->ap.data(), c->ai.data(), x, k.symbolic, k.numeric, &k.common);
        else
            ok = klu_z_refactor(c->ap.data(), c->ai.data(), x, k.symbolic, k.numeric, &k.common);
        if (!ok)
            st.SkipWithError("klu refactor failed");
        set ^= 1;
    }
    st.counters["lu_nnz"] = static_cast<double>(k.numeric->lnz + k.numeric->unz - k.numeric->n);
}

template <class T>
void klu_solve_bench(benchmark::State& st, Case* c) {
    Klu k;
    if (!k.factor(*c, values<T>(*c).csc[0]))
        st.SkipWithError("klu factor failed");
    const int n = static_cast<int>(c->pattern->n());
    std::vector<T> rhs(n), b(n);
    for (int i = 0; i < n; ++i)
        rhs[i] = T(1.0 / (i + 1));
    for (auto _ : st) {
        b = rhs;
        double* x = reinterpret_cast<double*>(b.data());
        if constexpr (std::is_same_v<T, double>)
            klu_solve(k.symbolic, k.numeric, n, 1, x, &k.common);
        else
            klu_z_solve(k.symbolic, k.numeric, n, 1, x, &k.common);
        benchmark::DoNotOptimize(b.data());
    }
}
#endif

template <class Fn>
void add(const std::string& name, Fn fn, Case* c) {
    benchmark::RegisterBenchmark(name.c_str(), fn, c)->Unit(benchmark::kMicrosecond);
}

const bool registered = [] {
    for (Case& c : cases()) {
        const std::string& n = c.name;
        add(n + "/analyze_factor/ours", ours_analyze_factor, &c);
        add(n + "/refactor/ours", ours_refactor<double>, &c);
        add(n + "/refactor_tail/ours", ours_refactor_tail, &c);
        add(n + "/solve/ours", ours_solve<double>, &c);
        add(n + "/complex_refactor/ours", ours_refactor<Complex>, &c);
        add(n + "/complex_solve/ours", ours_solve<Complex>, &c);
#ifdef OSTREL_BENCH_KLU
        add(n + "/analyze_factor/klu", klu_analyze_factor, &c);
        add(n + "/refactor/klu", klu_refactor_bench<double>, &c);
        add(n + "/solve/klu", klu_solve_bench<double>, &c);
        add(n + "/complex_refactor/klu", klu_refactor_bench<Complex>, &c);
        add(n + "/complex_solve/klu", klu_solve_bench<Complex>, &c);
#endif
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
