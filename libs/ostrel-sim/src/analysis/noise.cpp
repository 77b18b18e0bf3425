// Noise: the operating point; then at each frequency the small-signal
// system is factored, solved once for the gain from the input source to the
// output, and solved transposed for the output's sensitivity to every node,
// which weighs each device's noise sources into the output density. The
// contributors are kept in order of first appearance, sorted by class,
// model and element at the end, and turned into columns beside the output
// and input-referred noise.
#include "analysis/noise.hpp"

#include "ostrel_devices/registry.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel_sim::analysis {

namespace {

namespace circuit = ostrel_netlist::circuit;
using Cplx = std::complex<double>;
using ostrel_wave::VarKind;

constexpr double TWO_PI = 6.283185307179586;
constexpr std::pair<std::uint32_t, std::uint32_t> NO_MODEL{UINT32_MAX, UINT32_MAX};

const circuit::Model* model_of(const FlatCircuit& c, const circuit::Element& e) {
    if (!e.model) return nullptr;
    const auto it = c.models.find(*e.model);
    return it == c.models.end() ? nullptr : &it->second;
}

// Where an element's contributions sort among the others.
struct NoiseRank {
    std::optional<std::uint32_t> class_override;
    std::pair<std::uint32_t, std::uint32_t> model_pos = NO_MODEL;
    std::size_t index = 0;
};

// Display name of each element to its rank; a later element of the same
// display name replaces an earlier one.
std::unordered_map<std::string, NoiseRank> noise_order_map(const FlatCircuit& circuit) {
    std::unordered_map<std::string, NoiseRank> map;
    map.reserve(circuit.elements.size());
    for (std::size_t i = 0; i < circuit.elements.size(); ++i) {
        const auto& e = circuit.elements[i];
        const auto shown = circuit.display_names.find(e.name);
        NoiseRank r;
        r.class_override = devices::noise_class(e, model_of(circuit, e));  // by the family of its kind
        if (e.model) {
            const auto pos = circuit.model_origins.find(*e.model);
            if (pos != circuit.model_origins.end()) r.model_pos = pos->second;
        }
        r.index = i;
        map.insert_or_assign(shown != circuit.display_names.end() ? shown->second : e.name, r);
    }
    return map;
}

// One (element, label) pair of the sweep.
struct Contributor {
    std::string element;
    std::string label;
};

struct PairHash {
    std::size_t operator()(const std::pair<std::string, std::string>& p) const {
        const std::hash<std::string> h;
        return h(p.first) * 31u ^ h(p.second);
    }
};

// The contributor list in order of first appearance with the densities of
// every frequency. Devices report their sources in the same order at every
// frequency, so each position of the source list remembers its
// contributors and the map is only asked when the source there changes.
// Densities are kept row by row (one row per frequency, as long as the list
// was then) and turned into columns once at the end.
class Contributors {
public:
    void start_frequency() { std::fill(acc_.begin(), acc_.end(), 0.0); }

    void add(std::size_t position, const ctx::NoiseSrc& src, double value) {
        if (position >= cache_.size()) cache_.resize(position + 1, {SIZE_MAX, SIZE_MAX});
        auto& [labelled, total] = cache_[position];
        if (!src.label.empty()) {
            if (labelled == SIZE_MAX || list_[labelled].element != src.device || list_[labelled].label != src.label)
                labelled = find_or_add(src.device, src.label);
            acc_[labelled] += value;
        }
        if (total == SIZE_MAX || list_[total].element != src.device || !list_[total].label.empty())
            total = find_or_add(src.device, std::string());
        acc_[total] += value;
    }

    void close_frequency() {
        row_start_.push_back(rows_.size());
        for (const double a : acc_) rows_.push_back(std::sqrt(a));
    }

    const std::vector<Contributor>& list() const { return list_; }

    // The densities of contributor k, one per frequency; 0 before it was
    // first reported.
    std::vector<double> column(std::size_t k) const {
        std::vector<double> col(row_start_.size(), 0.0);
        for (std::size_t i = 0; i < row_start_.size(); ++i) {
            const std::size_t end = i + 1 < row_start_.size() ? row_start_[i + 1] : rows_.size();
            if (row_start_[i] + k < end) col[i] = rows_[row_start_[i] + k];
        }
        return col;
    }

private:
    std::size_t find_or_add(const std::string& element, const std::string& label) {
        auto [it, inserted] = index_.try_emplace({element, label}, list_.size());
        if (inserted) {
            list_.push_back({element, label});
            acc_.push_back(0.0);
        }
        return it->second;
    }

    std::vector<Contributor> list_;
    std::vector<double> acc_;
    std::vector<double> rows_;
    std::vector<std::size_t> row_start_;
    std::unordered_map<std::pair<std::string, std::string>, std::size_t, PairHash> index_;
    std::vector<std::pair<std::size_t, std::size_t>> cache_;
};

Cplx transfer(const ctx::NoiseSrc& s, const std::vector<Cplx>& y) {
    const auto at = [&](std::size_t k) { return k < y.size() ? y[k] : Cplx(0.0); };
    switch (s.kind) {
        case ctx::NoiseKind::Single: return at(s.nodes[0]);
        case ctx::NoiseKind::Quad:
            return at(s.nodes[1]) - at(s.nodes[0]) + at(s.nodes[3]) - at(s.nodes[2]);
        case ctx::NoiseKind::Pair:
        default: return at(s.nodes[1]) - at(s.nodes[0]);
    }
}

// Contributor indices sorted by class, model position, element order, and
// the labelled parts of an element ahead of its total.
std::vector<std::size_t> sorted_order(const FlatCircuit& circuit, const std::vector<Contributor>& list) {
    const auto ranks = noise_order_map(circuit);
    using Key = std::tuple<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>, std::size_t, bool>;
    std::vector<Key> keys;
    keys.reserve(list.size());
    for (const auto& c : list) {
        // Groups report the stored (folded) name while the map is keyed by
        // the name as written; try both so capitalised netlists keep their
        // classes and model positions.
        auto it = ranks.find(c.element);
        if (it == ranks.end()) it = ranks.find(element_display(circuit, c.element));
        if (it == ranks.end()) {
            keys.emplace_back(devices::noise_letter_class(c.element), NO_MODEL, SIZE_MAX, c.label.empty());
        } else {
            const NoiseRank& r = it->second;
            keys.emplace_back(r.class_override.value_or(devices::noise_letter_class(c.element)), r.model_pos, r.index,
                              c.label.empty());
        }
    }
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

std::string node_name(const FlatCircuit& c, std::uint32_t k) {
    return k < c.node_names.size() ? c.node_names[k] : std::string();
}

}  // namespace

DatasetResult noise(const FlatCircuit& circuit, engine::Engine& eng, const Analysis::Noise& statement,
                    const SimOptions& options) {
    auto method = solve_op(eng);
    if (!method) return ostrel::unexpected(std::move(method.error()));
    const auto freqs = statement.sweep.points();

    // A branch current makes the input a voltage source even when a current
    // source of the same name exists.
    const auto branch = eng.branch_of(statement.input_source);
    const auto inodes = branch ? std::nullopt : current_input_nodes(circuit, statement.input_source);
    if (!branch && !inodes)
        return ostrel::unexpected(SimError::setup(".noise: unknown input source " + statement.input_source));

    const std::size_t n = eng.n_unknowns();
    const auto [out, ref] = statement.output;
    const auto in_range = [n](std::size_t k) { return k < n ? k : 0; };
    const std::size_t o = in_range(out), r = in_range(ref);

    AcSystem sys(eng);
    std::vector<Cplx>& x = sys.rhs;
    std::vector<Cplx> y(n);
    std::vector<ctx::NoiseSrc> sources;
    Contributors contributors;
    std::vector<double> gains, onoise;
    gains.reserve(freqs.size());
    onoise.reserve(freqs.size());

    for (std::size_t i = 0; i < freqs.size(); ++i) {
        if (options.cancelled()) return ostrel::unexpected(SimError::cancelled());
        const double f = freqs[i];
        if (auto st = sys.factor(eng, TWO_PI * f, "noise"); !st) return ostrel::unexpected(std::move(st.error()));

        std::fill(x.begin(), x.end(), Cplx(0.0));
        if (branch) {
            x[*branch] = 1.0;
        } else {
            x[in_range(inodes->first)] -= 1.0;
            x[in_range(inodes->second)] += 1.0;
        }
        x[0] = 0.0;
        sys.solve(x);
        const double gain = std::abs(x[o] - x[r]);

        std::fill(y.begin(), y.end(), Cplx(0.0));
        y[o] += 1.0;
        y[r] -= 1.0;
        y[0] = 0.0;
        sys.lu.solve_transpose(std::span<Cplx>(y).subspan(1));
        y[0] = 0.0;

        sources.clear();
        eng.noise_sources(f, sources);
        contributors.start_frequency();
        double total = 0.0;
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const double value = std::norm(transfer(sources[k], y)) * sources[k].density;
            contributors.add(k, sources[k], value);
            total += value;
        }
        contributors.close_frequency();
        gains.push_back(gain);
        onoise.push_back(std::sqrt(total));
        options.report(static_cast<double>(i + 1) / static_cast<double>(freqs.size()), f);
    }

    const auto& list = contributors.list();
    const bool voltage_input = branch.has_value();
    std::vector<ostrel_wave::Variable> variables;
    std::vector<std::vector<double>> cols;
    variables.reserve(list.size() + 4);
    cols.reserve(list.size() + 4);
    std::vector<double> inoise(onoise.size());
    std::size_t no_gain = 0;
    const std::size_t points = onoise.size();
    for (std::size_t k = 0; k < onoise.size(); ++k) {
        inoise[k] = gains[k] > 0.0 ? onoise[k] / gains[k] : std::numeric_limits<double>::infinity();
        if (!std::isfinite(inoise[k])) ++no_gain;
    }

    variables.push_back({"frequency", VarKind::Frequency});
    cols.push_back(freqs);
    variables.push_back({"gain", voltage_input ? VarKind::Gain : VarKind::Impedance});
    cols.push_back(std::move(gains));
    for (const std::size_t k : sorted_order(circuit, list)) {
        const auto& c = list[k];
        variables.push_back(
            {c.label.empty() ? "v(" + c.element + ")" : "v(" + c.element + "." + c.label + ")", VarKind::Voltage});
        cols.push_back(contributors.column(k));
    }
    variables.push_back({"v(onoise)", VarKind::Voltage});
    cols.push_back(std::move(onoise));
    if (voltage_input)
        variables.push_back({"v(inoise)", VarKind::Voltage});
    else
        variables.push_back({"i(inoise)", VarKind::Current});
    cols.push_back(std::move(inoise));

    ostrel_wave::Run run;
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{std::move(cols)});
    std::vector<ostrel_wave::Run> runs;
    runs.push_back(std::move(run));
    Meta meta = with_spacing(op_meta(*method), statement.sweep);
    // No path from the input to the output (an input source connected to
    // nothing, say) leaves the input-referred noise without meaning.
    if (no_gain > 0)
        meta.emplace_back("Warning", "The input-referred noise is not finite at " + std::to_string(no_gain) +
                                         " of " + std::to_string(points) +
                                         " frequencies: the gain from " + element_display(circuit, statement.input_source) +
                                         " to the output is 0 or not a number. Is " +
                                         element_display(circuit, statement.input_source) + " connected?");
    if (out != 0) meta.emplace_back("Output", node_name(circuit, out));
    if (ref != 0) meta.emplace_back("Output Reference", node_name(circuit, ref));
    return dataset(circuit, ostrel_wave::AnalysisKind::Noise, std::move(variables), std::move(runs),
                   std::move(meta));
}

}  // namespace ostrel_sim::analysis
