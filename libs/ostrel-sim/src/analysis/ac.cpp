#include "analysis/ac.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "analysis/netparams.hpp"
#include "devices/registry.hpp"
#include "engine/ascii.hpp"
#include "ostrel_sim/output.hpp"

namespace ostrel_sim::analysis {

namespace {

namespace circuit = ostrel_netlist::circuit;
using Cplx = std::complex<double>;

constexpr double TWO_PI = 6.283185307179586;

// Device outputs that have no small-signal meaning, as each element's
// family declares them.
output::OutPlan ac_plan(const FlatCircuit& c, const engine::Engine& eng) {
    std::vector<std::string> devices;
    std::vector<std::string> names;
    for (const auto& e : c.elements) {
        const circuit::Model* model = nullptr;
        if (e.model)
            if (const auto it = c.models.find(*e.model); it != c.models.end()) model = &it->second;
        const auto family = devices::family_of(e, model);
        if (!family) continue;
        const auto& d = devices::descriptor(*family);
        if (d.ac_hidden) d.ac_hidden(e, model, element_display(c, e.name), devices, names);
    }
    return output::OutPlan::make(eng, c.saves).without_flux().without_devices(devices).without_names(names);
}

// The plans of the .net requests in request order; the first failure ends
// the analysis before any frequency.
ostrel::Expected<std::vector<netparams::NetPlan>, SimError> net_plans(const FlatCircuit& c,
                                                                       const engine::Engine& eng) {
    std::vector<netparams::NetPlan> out;
    std::vector<circuit::NetSpec> single;
    if (c.nets.empty() && c.net) single.push_back(*c.net);
    for (const auto& spec : c.nets.empty() ? single : c.nets) {
        auto p = netparams::NetPlan::make(c, eng, spec);
        if (!p) return ostrel::unexpected(std::move(p.error()));
        out.push_back(std::move(*p));
    }
    return out;
}

// Frequencies of one sweep are independent once the first one has fixed
// the pivot order: a batch of them is loaded one after another (device
// loads are not made to run at once), then factored and solved on every
// core, each core with its own copy of the solver, and recorded in order.
// A solver copy reuses the first pivot order exactly as the sweep's own
// solver would, so every value is the one a sweep point by point gives.
// At the first point where that reuse fails (a fresh pivot search, a
// singular matrix), the sweep goes on point by point from there, as if
// nothing had been spread.
template <class Record>
ostrel::Expected<void, SimError> sweep_spread(engine::Engine& eng, AcSystem& sys, const std::vector<double>& freqs,
                                              std::size_t& i, const SimOptions& options, Record& record) {
    // Enough work per point to outweigh handing it to another core.
    constexpr std::size_t kMinWork = 2000;
    // The loaded systems of a batch, beside the run's own memory.
    constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
    const auto cores = static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
    if (cores < 2 || !sys.lu.valid() || sys.lu.lu_nnz() < kMinWork || freqs.size() - i < 4 * cores) return {};
    // A sweep on a worker of work already spread over the cores (the steps
    // of a stepped run) keeps to its thread, and to one copy of the solver.
    if (tbb::this_task_arena::current_thread_index() > 0) return {};
    const std::size_t nv = sys.values.size();
    const std::size_t nr = sys.rhs.size();
    const std::size_t batch = std::min(kBatchBytes / (sizeof(Cplx) * (nv + nr)), 8 * cores);
    if (batch < 2 * cores) return {};
    std::vector<Cplx> values(batch * nv);
    std::vector<Cplx> rhs(batch * nr);
    std::vector<char> solved(batch);
    tbb::enumerable_thread_specific<ostrel_sparse::LuSolver<Cplx>> solvers(sys.lu);
    while (i < freqs.size()) {
        const std::size_t m = std::min(batch, freqs.size() - i);
        for (std::size_t k = 0; k < m; ++k) {
            if (options.cancelled()) return ostrel::unexpected(SimError::cancelled());
            eng.load_ac(std::span<Cplx>(values).subspan(k * nv, nv), std::span<Cplx>(rhs).subspan(k * nr, nr),
                        TWO_PI * freqs[i + k]);
        }
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, m), [&](const tbb::blocked_range<std::size_t>& r) {
            auto& lu = solvers.local();
            for (std::size_t k = r.begin(); k != r.end(); ++k) {
                const auto fresh = lu.stats().factor_count;
                const auto st = lu.factor_auto(std::span<const Cplx>(values).subspan(k * nv + 1, nv - 1));
                solved[k] = st && lu.stats().factor_count == fresh;
                if (!solved[k]) continue;
                lu.solve(std::span<Cplx>(rhs).subspan(k * nr + 1, nr - 1));
                rhs[k * nr] = 0.0;
            }
        });
        std::size_t k = 0;
        for (; k < m && solved[k]; ++k) record(i++, std::span<const Cplx>(rhs).subspan(k * nr, nr));
        if (k < m) break;
    }
    return {};
}

}  // namespace

Meta with_spacing(Meta meta, const circuit::Sweep& sweep) {
    if (std::holds_alternative<circuit::Sweep::Lin>(sweep.v)) {
        meta.emplace_back("Flags", "linear");
    } else if (!std::holds_alternative<circuit::Sweep::List>(sweep.v)) {
        meta.emplace_back("Flags", "log");
    }
    return meta;
}

// The .options pivot thresholds as given: the real solver scales pivtol
// down for the operating point, the small-signal solvers do not.
AcSystem::AcSystem(const engine::Engine& eng)
    : lu(ostrel_sparse::LuSolver<Cplx>::with_order(eng.system.pattern, eng.system.lu->order(), {eng.settings.pivrel, eng.settings.pivtol})),
      values(eng.system.pattern->nnz() + 1),
      rhs(eng.n_unknowns()) {}

ostrel::Expected<void, SimError> AcSystem::factor(engine::Engine& eng, double omega, std::string_view what) {
    eng.load_ac(values, rhs, omega);
    auto st = lu.factor_auto(std::span<const Cplx>(values).subspan(1));
    if (st) return {};
    const auto& err = st.error();
    if (err.kind() == ostrel_sparse::LuError::Kind::Singular)
        return ostrel::unexpected(eng.singular_error(err.column() + 1));
    return ostrel::unexpected(SimError::no_convergence(std::string(what), err.message()));
}

void AcSystem::solve(std::vector<Cplx>& b) {
    lu.solve(std::span<Cplx>(b).subspan(1));
    b[0] = 0.0;
}

DatasetResult ac(const FlatCircuit& circuit, engine::Engine& eng, const Analysis::Ac& statement,
                 const SimOptions& options) {
    auto method = solve_op(eng);
    if (!method) return ostrel::unexpected(std::move(method.error()));
    const auto freqs = statement.sweep.points();
    const auto plan = ac_plan(circuit, eng);
    auto nets = net_plans(circuit, eng);
    if (!nets) return ostrel::unexpected(std::move(nets.error()));

    std::vector<ostrel_wave::Variable> variables;
    variables.push_back({"frequency", ostrel_wave::VarKind::Frequency});
    for (const auto& n : *nets) {
        const auto vars = n.vars();
        variables.insert(variables.end(), vars.begin(), vars.end());
    }
    variables.insert(variables.end(), plan.variables.begin(), plan.variables.end());

    AcSystem sys(eng);
    std::vector<std::vector<Cplx>> cols(variables.size());
    for (auto& c : cols) c.reserve(freqs.size());
    options.stream_begin(ostrel_wave::AnalysisKind::Ac, variables, {});

    std::vector<Cplx> scratch(sys.rhs.size());
    std::vector<Cplx> outs;
    std::vector<Cplx> row;
    const bool streaming = options.stream && *options.stream;
    // One solved frequency into the columns, the stream and the progress.
    auto record = [&](std::size_t i, std::span<const Cplx> x) {
        const double f = freqs[i];
        const double omega = TWO_PI * f;
        row.clear();
        row.emplace_back(f, 0.0);
        for (const auto& n : *nets) n.compute(eng, sys.lu, scratch, omega, row);
        plan.values_ac(eng, x, outs, omega);
        row.insert(row.end(), outs.begin(), outs.end());
        for (std::size_t k = 0; k < row.size() && k < cols.size(); ++k) cols[k].push_back(row[k]);
        if (streaming) (*options.stream)(StreamEvent{StreamEvent::ComplexPoint{row}});
        options.report(static_cast<double>(i + 1) / static_cast<double>(freqs.size()), f);
    };
    std::size_t i = 0;
    auto one = [&]() -> ostrel::Expected<void, SimError> {
        if (options.cancelled()) return ostrel::unexpected(SimError::cancelled());
        if (auto st = sys.factor(eng, TWO_PI * freqs[i]); !st) return ostrel::unexpected(std::move(st.error()));
        sys.solve(sys.rhs);
        record(i++, sys.rhs);
        return {};
    };
    if (!freqs.empty())
        if (auto st = one(); !st) return ostrel::unexpected(std::move(st.error()));
    if (nets->empty()) {
        auto st = sweep_spread(eng, sys, freqs, i, options, record);
        if (!st) return ostrel::unexpected(std::move(st.error()));
    }
    while (i < freqs.size())
        if (auto st = one(); !st) return ostrel::unexpected(std::move(st.error()));

    ostrel_wave::Run run;
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Complex{std::move(cols)});
    std::vector<ostrel_wave::Run> runs;
    runs.push_back(std::move(run));
    return dataset(circuit, ostrel_wave::AnalysisKind::Ac, std::move(variables), std::move(runs),
                   with_spacing(op_meta(*method), statement.sweep));
}

}  // namespace ostrel_sim::analysis
