// DC sweep: the plan checks the sweep sources (and temperature) and their
// points; then for each point of the outer sweeps and each point of the
// first, the sources are set and Newton run warm from the last solution
// (the whole operating-point chain only when that fails), and the outputs
// recorded.
#include "analysis/dc_sweep.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "ostrel_devices/registry.hpp"
#include "ostrel_sim/output.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::analysis {

using ostrel_netlist::circuit::DcSweep;
using ostrel_wave::AnalysisKind;
using ostrel_wave::VarKind;

namespace {

// Asked at every point: no string is made.
bool is_temp(std::string_view name) { return ostrel::ascii::ieq(name, "temp"); }

std::string shown(const FlatCircuit& circuit, std::string_view name) {
    return is_temp(name) ? std::string(name) : element_display(circuit, name);
}

SimError setup(std::string text) { return SimError::setup(std::move(text)); }

}  // namespace

ostrel::Expected<DcPlan, SimError> plan_dc(const FlatCircuit& circuit, const std::vector<DcSweep>& sweeps) {
    if (sweeps.empty()) return ostrel::unexpected(setup(".dc without sweep"));
    DcPlan plan;
    // Counted before anything is stored: three long sweeps would not fit.
    std::size_t first = 0;
    for (std::size_t k = 0; k < sweeps.size(); ++k) {
        const std::size_t n = sweeps[k].sweep.count();
        if (k == 0) {
            first = n;
            continue;
        }
        // A nested sweep without points would leave no run to decode.
        if (n == 0) return ostrel::unexpected(setup("DC sweep of " + shown(circuit, sweeps[k].source) + " has no points"));
        if (plan.outer > MAX_DC_POINTS / n) plan.outer = MAX_DC_POINTS + 1;
        else plan.outer *= n;
    }
    const bool too_many = plan.outer > MAX_DC_POINTS || (first != 0 && plan.outer > MAX_DC_POINTS / first);
    if (too_many)
        return ostrel::unexpected(setup("DC sweep has more than " + std::to_string(MAX_DC_POINTS) + " points"));
    plan.total = std::max<std::size_t>(first * plan.outer, 1);
    plan.points.reserve(sweeps.size());
    for (const auto& s : sweeps) {
        plan.points.push_back(s.sweep.points());
        if (plan.points.size() > 1 && plan.points.back().empty())
            return ostrel::unexpected(setup("DC sweep of " + shown(circuit, s.source) + " has no points"));
    }
    return plan;
}

devices::Status set_sweep_value(engine::Engine& eng, std::string_view name, double value) {
    if (is_temp(name)) return eng.set_temp(value);
    eng.set_dc_override(name, value);
    return {};
}

DatasetResult dc(const FlatCircuit& circuit, engine::Engine& eng, const std::vector<DcSweep>& sweeps,
                 const SimOptions& options) {
    auto planned = plan_dc(circuit, sweeps);
    if (!planned) return ostrel::unexpected(std::move(planned).error());
    const DcPlan& plan = *planned;
    for (const auto& s : sweeps)
        if (!is_temp(s.source) && !eng.dc_value_of(s.source))
            return ostrel::unexpected(setup("DC sweep source " + shown(circuit, s.source) + " must be an independent source"));

    const std::string& axis_name = sweeps.front().source;
    ostrel_wave::Variable axis;
    if (is_temp(axis_name)) {
        axis = {"temperature", VarKind::Temperature};
    } else {
        const std::string key = ostrel::ascii::lower(axis_name);
        const bool current = std::any_of(circuit.elements.begin(), circuit.elements.end(), [&](const auto& el) {
            return devices::independent(el) == devices::Independent::Current && ostrel::ascii::lower(el.name) == key;
        });
        axis = {element_display(circuit, axis_name), current ? VarKind::Current : VarKind::Voltage};
    }
    const auto out_plan = output::OutPlan::make(eng, circuit.saves);
    std::vector<ostrel_wave::Variable> variables;
    variables.reserve(out_plan.variables.size() + 1);
    variables.push_back(std::move(axis));
    variables.insert(variables.end(), out_plan.variables.begin(), out_plan.variables.end());

    std::vector<std::string> step_names;
    for (std::size_t j = 1; j < sweeps.size(); ++j) step_names.push_back(shown(circuit, sweeps[j].source));

    engine::NewtonCtl warm = eng.dc_ctl(false);
    warm.max_iter = std::max<std::uint32_t>(eng.settings.params.itl2, 10);
    warm.init = false;

    const double total = static_cast<double>(plan.total);
    std::size_t done = 0;
    bool have_previous = false;
    std::optional<engine::OpMethod> first_method;
    std::vector<ostrel_wave::Run> runs;
    runs.reserve(plan.outer);
    std::vector<double> values;
    std::vector<double> row;
    for (std::size_t k = 0; k < std::max<std::size_t>(plan.outer, 1); ++k) {
        std::vector<std::pair<std::string, double>> step;
        std::size_t r = k;
        for (std::size_t j = 1; j < sweeps.size(); ++j) {
            const auto& pts = plan.points[j];
            const double v = pts[r % pts.size()];
            r /= pts.size();
            if (auto st = set_sweep_value(eng, sweeps[j].source, v); !st) return ostrel::unexpected(std::move(st).error());
            step.emplace_back(step_names[j - 1], v);
        }
        output::RealCollector collector(variables.size());
        // A sweep goes to a stream that takes blocks as a transient does,
        // and holds as it does; the runs of a nested sweep share the memory budget.
        const bool blocks = options.stream && options.stream_blocks;
        if (blocks) output::stream_blocks(collector, options, variables, true, std::max<std::size_t>(plan.outer, 1));
        collector.expect(plan.points.front().size());
        options.stream_begin(AnalysisKind::DcSweep, variables, step);
        eng.dc_point(false);
        const auto& axis_points = plan.points.front();
        for (std::size_t p = 0; p < axis_points.size(); ++p) {
            const double v = axis_points[p];
            if (options.cancelled()) return ostrel::unexpected(SimError::cancelled());
            if (auto st = set_sweep_value(eng, axis_name, v); !st) return ostrel::unexpected(std::move(st).error());
            bool accepted = false;
            if (have_previous && eng.newton(warm)) accepted = !eng.settle_digital();
            if (!accepted) {
                auto m = eng.op(false);
                if (!m) return ostrel::unexpected(std::move(m).error());
                if (!first_method) first_method = *m;
            }
            // A warm solve whose last update was exactly zero (a linear
            // circuit) loaded the devices at this solution already. Else
            // the final load serves the next point's first iteration too.
            if (!accepted || !eng.loaded_at_solution(warm)) {
                if (p + 1 < axis_points.size() && !is_temp(axis_name))
                    eng.final_load_ahead(warm, axis_name, v, axis_points[p + 1]);
                else
                    eng.final_load(warm);
            }
            eng.dc_point(true);
            out_plan.values(eng, values);
            collector.push(v, values);
            if (!blocks) options.stream_point(row, v, values);
            ++done;
            options.report(static_cast<double>(done) / total, v);
            have_previous = true;
        }
        runs.push_back(std::move(collector).into_run(std::move(step)));
    }

    Meta meta;
    if (first_method == engine::OpMethod::Inspection) {
        auto m = op_meta(engine::OpMethod::Inspection);
        if (!m.empty()) meta.push_back(std::move(m.front()));
    }
    return dataset(circuit, AnalysisKind::DcSweep, std::move(variables), std::move(runs), std::move(meta));
}

}  // namespace ostrel_sim::analysis
