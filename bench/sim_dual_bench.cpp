// The dual-number arithmetic of a transistor evaluation: a Gummel-Poon-like
// chain of exponentials, quotients and a depletion charge per call.
#include <benchmark/benchmark.h>

#include "ostrel_device_api/ad.hpp"
#include "ostrel_device_api/junction.hpp"

namespace {

namespace ad = ostrel_sim::devices::ad;
namespace junction = ostrel_sim::devices::junction;

// N sets only how many derivatives travel with each value; the formula stays the same, so the
// instantiations compare the cost of carrying wider derivatives.
template <std::size_t N>
ad::Dual<N> bjt_like(double vbe, double vbc) {
    using D = ad::Dual<N>;
    const D be = D::var(vbe, 0);
    const D bc = D::var(vbc, 1);
    const double vt = 0.025852;
    const D ibe = 1e-16 * (ad::exp(be / vt) - 1.0);
    const D ibc = 1e-16 * (ad::exp(bc / vt) - 1.0);
    const D q1 = 1.0 / (1.0 - bc / 100.0 - be / 50.0);
    const D q2 = ibe / 0.01 + ibc / 0.01;
    // At vbe = 0.6 and vbc = -2, q1 is 1 / 1.008 = 0.992 and q2 about 1.2e-4, so the root is close
    // to 1 and qb stays close to q1.
    const D qb = q1 * (1.0 + ad::sqrt(1.0 + 4.0 * q2)) / 2.0;
    const D qd = junction::depletion_d(be, 1e-12, 0.75, 0.33, 0.5);
    // Adding a charge to currents has no physical meaning; it makes every term part of the result,
    // so the compiler cannot drop one.
    return (ibe - ibc) / qb + ibe / 100.0 + qd;
}

template <std::size_t N>
void BM_DualChain(benchmark::State& state) {
    double vbe = 0.6;
    for (auto _ : state) {
        auto r = bjt_like<N>(vbe, -2.0);
        benchmark::DoNotOptimize(r);
        // Changes the input on each call so that the result cannot be reused, yet a billion calls
        // move the bias by only 1 mV.
        vbe += 1e-12;
    }
}
BENCHMARK(BM_DualChain<1>);
BENCHMARK(BM_DualChain<4>);
BENCHMARK(BM_DualChain<13>);
BENCHMARK(BM_DualChain<15>);

}  // namespace

// One Kernel<13>::load of a four-terminal device with three controls and
// three charges, outside and inside a transient.
#include "ostrel_device_api/kernel.hpp"

namespace {

namespace kernel = ostrel_sim::devices::kernel;
namespace ctx = ostrel_sim::ctx;

void BM_Kernel13Load(benchmark::State& state) {
    const bool tran = state.range(0) != 0;
    ostrel_sparse::PatternBuilder pb(4);
    std::unordered_map<std::string, std::size_t> nodes{{"c", 1}, {"b", 2}, {"e", 3}, {"s", 4}}, branches;
    std::vector<std::string> outs;
    std::vector<std::size_t> probes;
    ctx::MatrixAlloc m{pb, nodes, branches, outs, probes};
    const std::size_t terms[] = {1, 2, 3, 4};
    // The pairs index into terms and are not node numbers: {1, 2} is base minus emitter. With the
    // x below, the three controls start at 0.7, -4.3 and -5 V.
    const kernel::TermPair ctrl[] = {{1, 2}, {1, 0}, {3, 0}};
    const kernel::TermPair q[] = {{1, 2}, {1, 0}, {3, 0}};
    kernel::Kernel<13> k(terms, ctrl, q);
    // Must come before vals is sized from pb.nnz(), just as alloc_states must come before st is
    // sized from u.n_states.
    k.alloc_matrix(m);
    ctx::UnknownAlloc u({"0", "c", "b", "e", "s"});
    k.alloc_states(u);
    ctx::States st(u.n_states);
    ctx::SimParams p;
    std::vector<double> vals(pb.nnz() + 1), rhs(5), x{0.0, 5.0, 0.7, 0.0, 0.0};
    std::optional<ctx::Integ> integ;
    if (tran) integ = ctx::Integ::make(2, false, 1e-9, 1e-9);
    ctx::LoadCtx cx{.predicted = {}, .values = vals, .rhs = rhs, .x = x, .probe_values = {}, .integ = integ,
                    .states = st, .params = p};
    using D = ad::Dual<13>;
    for (auto _ : state) {
        const auto now = k.controls(x);
        const D vbe = D::var(now[0], 0), vbc = D::var(now[1], 1), vsc = D::var(now[2], 2);
        const D ic = 1e-16 * (ad::exp(vbe / 0.025852) - ad::exp(vbc / 0.025852));
        const D ib = ic / 100.0;
        // One current per terminal, in the order of terms. They sum to zero, and the substrate
        // carries charge only.
        const D cur[] = {ic, ib, -(ic + ib), D::cst(0.0)};
        const D qs[] = {junction::depletion_d(vbe, 1e-12, 0.75, 0.33, 0.5),
                        junction::depletion_d(vbc, 1e-12, 0.75, 0.33, 0.5),
                        junction::depletion_d(vsc, 1e-12, 0.75, 0.33, 0.5)};
        // The controls are passed twice, as found and as evaluated, because no junction limiting
        // changes them here.
        benchmark::DoNotOptimize(k.load(cx, now, now, cur, qs, true));
        x[2] += 1e-15;
    }
}
BENCHMARK(BM_Kernel13Load)->Arg(0)->Arg(1);

}  // namespace
