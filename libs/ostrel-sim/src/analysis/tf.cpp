// Transfer function: the operating point, the conductance matrix factored
// in the pivot order the operating point left, one solve with a unit
// excitation at the input source for the gain and the input resistance, and
// for a voltage output one more with a unit current into the output for the
// output resistance; the answer is a one-point run.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/ac.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::analysis {

namespace {

namespace circuit = ostrel_netlist::circuit;

// Both kind and name must match, the name without regard to case. The pointer returned points into
// the circuit's own element list.
const circuit::Element* find_element(const FlatCircuit& c, std::string_view name, devices::Independent kind) {
    const std::string want = ostrel::ascii::lower(name);
    for (const auto& e : c.elements)
        if (devices::independent(e) == kind && ostrel::ascii::lower(e.name) == want) return &e;
    return nullptr;
}

// Each value becomes a column of its own with a single entry, so the order of the values is the
// order of the columns.
ostrel_wave::Run one_point_run(const std::vector<double>& values) {
    std::vector<std::vector<double>> cols;
    for (double v : values) cols.push_back({v});
    ostrel_wave::Run run;
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{std::move(cols)});
    return run;
}

}  // namespace

// Gives the source's first and second node, in that order; the signs in tf depend on it.
std::optional<std::pair<std::size_t, std::size_t>> current_input_nodes(const FlatCircuit& c, std::string_view name) {
    const auto* e = find_element(c, name, devices::Independent::Current);
    if (!e || e->nodes.size() < 2) return std::nullopt;
    return std::pair<std::size_t, std::size_t>(e->nodes[0], e->nodes[1]);
}

// solve_op has to run first, since it leaves the matrix values and the pivot order used below.
// Both solves then share one factorization.
DatasetResult tf(const FlatCircuit& circuit, engine::Engine& eng, const Analysis::Tf& statement) {
    auto method = solve_op(eng);
    if (!method) return ostrel::unexpected(std::move(method.error()));
    const std::vector<double> values = eng.system.values;
    const std::size_t n = eng.n_unknowns();
    // The solver's own pivot thresholds, not the .options ones.
    auto lu = ostrel_sparse::LuSolver<double>::with_order(eng.system.pattern, eng.system.lu->order());
    // Slot 0 is ground and not part of the system, so the solver sees the values and vectors from
    // index 1 on.
    if (!lu.factor(std::span<const double>(values).subspan(1))) return ostrel::unexpected(SimError::singular("?"));

    // A source with a branch unknown is driven through that branch; only without one is the name
    // looked up as a current source.
    const auto branch = eng.branch_of(statement.input_source);
    const auto inodes = branch ? std::nullopt : current_input_nodes(circuit, statement.input_source);
    if (!branch && !inodes)
        return ostrel::unexpected(SimError::setup(".tf: unknown input source " + statement.input_source));

    const std::size_t ip = inodes ? inodes->first : 0;
    const std::size_t in = inodes ? inodes->second : 0;
    std::vector<double> x(n, 0.0);
    if (branch) {
        // One volt in the source's branch equation, or one ampere drawn from its first node and
        // pushed into its second.
        x[*branch] = 1.0;
    } else {
        x[ip] -= 1.0;
        x[in] += 1.0;
    }
    // A grounded terminal has written to slot 0; clearing it keeps ground at 0 V when node
    // differences are read.
    x[0] = 0.0;
    lu.solve(std::span<double>(x).subspan(1));
    x[0] = 0.0;

    // With the voltage source at 1 V, a branch current of -1 mA gives 1000 ohms. With 1 A from a
    // current source, the voltage across it is the resistance itself.
    const double rin = branch ? -1.0 / x[*branch] : x[in] - x[ip];
    double transfer = 0.0;
    // This value stays for a current output, which gets no second solve.
    double rout = 1e20;
    std::string out_var;
    if (const auto* v = std::get_if<circuit::OutputVar::Voltage>(&statement.output.v)) {
        transfer = x[v->node] - x[v->reference];
        const auto node_name = [&](std::uint32_t k) {
            return ostrel::ascii::lower(k < circuit.node_names.size() ? circuit.node_names[k] : std::to_string(k));
        };
        out_var = "output_impedance_at_v(" + node_name(v->node) +
                  (v->reference ? "," + node_name(v->reference) : std::string()) + ")";
        // The input's excitation is absent here, so a voltage source acts as a short and a current
        // source as an open circuit. One ampere into the output makes the voltage there read
        // directly in ohms.
        std::vector<double> x2(n, 0.0);
        x2[v->node] += 1.0;
        // For an output against ground this lands in slot 0, which the next line clears.
        x2[v->reference] -= 1.0;
        x2[0] = 0.0;
        lu.solve(std::span<double>(x2).subspan(1));
        x2[0] = 0.0;
        rout = x2[v->node] - x2[v->reference];
    } else {
        const auto& dev = std::get<circuit::OutputVar::Current>(statement.output.v).device;
        // The current is read from a branch unknown, so the output has to name an independent
        // voltage source that has one.
        const auto* e = find_element(circuit, dev, devices::Independent::Voltage);
        const auto b = e ? eng.branch_of(e->name) : std::nullopt;
        if (!b)
            return ostrel::unexpected(SimError::setup(".TF output instance \"" + element_display(circuit, dev) +
                                                      "\" must be a voltage source."));
        transfer = x[*b];
        out_var = element_display(circuit, dev) + "#Output_impedance";
    }

    // The variables, the three values of the run and the tab-separated VarTypes follow the same
    // order: gain, input, output. Change them together.
    std::vector<ostrel_wave::Variable> variables = {
        {"transfer_function", ostrel_wave::VarKind::Other},
        {element_display(circuit, statement.input_source) + "#input_impedance", ostrel_wave::VarKind::Impedance},
        {out_var, ostrel_wave::VarKind::Impedance},
    };
    std::vector<ostrel_wave::Run> runs;
    runs.push_back(one_point_run({transfer, rin, rout}));
    Meta meta = {{"VarTypes", "transfer\timpedance\timpedance"}};
    const auto om = op_meta(*method);
    meta.insert(meta.end(), om.begin(), om.end());
    return dataset(circuit, ostrel_wave::AnalysisKind::TransferFunction, std::move(variables), std::move(runs),
                   std::move(meta));
}

}  // namespace ostrel_sim::analysis
