#include "analysis/ac.hpp"

#include <string>
#include <utility>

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
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        if (options.cancelled()) return ostrel::unexpected(SimError::cancelled());
        const double f = freqs[i];
        const double omega = TWO_PI * f;
        if (auto st = sys.factor(eng, omega); !st) return ostrel::unexpected(std::move(st.error()));
        sys.solve(sys.rhs);
        row.clear();
        row.emplace_back(f, 0.0);
        for (const auto& n : *nets) n.compute(eng, sys.lu, scratch, omega, row);
        plan.values_ac(eng, sys.rhs, outs, omega);
        row.insert(row.end(), outs.begin(), outs.end());
        for (std::size_t k = 0; k < row.size() && k < cols.size(); ++k) cols[k].push_back(row[k]);
        if (streaming) (*options.stream)(StreamEvent{StreamEvent::ComplexPoint{row}});
        options.report(static_cast<double>(i + 1) / static_cast<double>(freqs.size()), f);
    }

    ostrel_wave::Run run;
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Complex{std::move(cols)});
    std::vector<ostrel_wave::Run> runs;
    runs.push_back(std::move(run));
    return dataset(circuit, ostrel_wave::AnalysisKind::Ac, std::move(variables), std::move(runs),
                   with_spacing(op_meta(*method), statement.sweep));
}

}  // namespace ostrel_sim::analysis
