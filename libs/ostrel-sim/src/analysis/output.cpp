// The output plan: which node voltages and device outputs a run records,
// from the .save list (terminal currents of kept devices included). Each
// point, the node voltages are read from the solution in place and every
// group with a kept output evaluates its outputs into scratch, from which
// the kept ones are gathered in order.
#include "ostrel_sim/output.hpp"

#include <algorithm>
#include <string>

#include "engine/ascii.hpp"
#include "ostrel_support/glob.hpp"
#include "ostrel_sim/engine.hpp"

namespace ostrel_sim::output {

namespace {

constexpr std::string_view FLUX = ":flux";

bool any_match(const std::vector<std::string>& saves, std::string_view name) {
    for (const auto& p : saves)
        if (ostrel::glob_match(p, name)) return true;
    return false;
}

// Ib(Q1), Ic(Q1), Id(M1), Ie, Ig, Is: the terminal currents of a device.
bool is_terminal_current(std::string_view n) {
    if (n.size() < 5 || (n[0] != 'i' && n[0] != 'I') || n[2] != '(' || n.back() != ')') return false;
    const char c = static_cast<char>(n[1] | 0x20);
    return c == 'b' || c == 'c' || c == 'd' || c == 'e' || c == 'g' || c == 's';
}

std::string_view between_parens(std::string_view n) { return n.substr(3, n.size() - 4); }

}  // namespace

bool keep_pin_current(const std::vector<std::string>& saves, std::string_view instance) {
    if (saves.empty()) return instance.find(':') == std::string_view::npos;
    const std::string name = "Ix(" + std::string(instance) + ")";
    for (const auto& pat : saves)
        if (pat.size() >= 3 && ascii::ieq(std::string_view(pat).substr(0, 3), "ix(") && ostrel::glob_match(pat, name)) return true;
    return false;
}

bool keep_output(std::string_view name, const std::vector<std::string>& saves) {
    if (saves.empty()) {
        std::string_view inner = name;
        const auto open = name.find('(');
        const auto close = name.rfind(')');
        if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
            inner = name.substr(open + 1, close - open - 1);
        } else if (name.ends_with(FLUX)) {
            inner = name.substr(0, name.size() - FLUX.size());
        }
        if (name.starts_with("Ix(")) return std::count(inner.begin(), inner.end(), ':') < 2;
        // Prefixes some device models give the names of their internal pieces.
        if (inner.starts_with("cdg:")) {
            inner.remove_prefix(4);
        } else if (inner.starts_with("m1:")) {
            inner.remove_prefix(3);
        }
        return inner.find(':') == std::string_view::npos;
    }
    if (name.starts_with("Ix(")) return true;
    if (name.ends_with(FLUX))
        return any_match(saves, "I(" + std::string(name.substr(0, name.size() - FLUX.size())) + ")");
    if (is_terminal_current(name))
        return any_match(saves, name) || any_match(saves, "I(" + std::string(between_parens(name)) + ")");
    return any_match(saves, name);
}

OutPlan OutPlan::make(const engine::Engine& eng, const std::vector<std::string>& saves) {
    OutPlan plan;
    // Only the kept outputs are held, each with its place among all: the
    // names of every device's outputs at once would cost a large circuit
    // more than its devices do.
    struct Kept {
        std::size_t at;
        ctx::OutVar var;
    };
    std::vector<Kept> nodes, devices;
    plan.n_nodes = eng.unknowns.n_nodes > 0 ? eng.unknowns.n_nodes - 1 : 0;
    const auto& names = eng.unknowns.names;
    for (std::size_t k = 1; k <= plan.n_nodes; ++k) {
        std::string lower = names[k];
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        ctx::OutVar v{"V(" + lower + ")", ostrel_wave::VarKind::Voltage};
        if (keep_output(v.name, saves)) nodes.push_back({k - 1, std::move(v)});
    }
    std::vector<std::size_t> sizes;
    std::size_t total = plan.n_nodes;
    std::vector<ctx::OutVar> outs;
    for (const auto& g : eng.groups) {
        outs.clear();
        g->outputs(outs);
        for (std::size_t j = 0; j < outs.size(); ++j)
            if (keep_output(outs[j].name, saves)) devices.push_back({total + j, std::move(outs[j])});
        sizes.push_back(outs.size());
        total += outs.size();
    }
    // Names keep their case; the order ignores it.
    auto by_name = [](const Kept& a, const Kept& b) { return ascii::less(a.var.name, b.var.name); };
    std::stable_sort(nodes.begin(), nodes.end(), by_name);
    std::stable_sort(devices.begin(), devices.end(), by_name);
    // The node voltages, then the device outputs, read in place rather than
    // joined: a plan of every output lives as long as the run, and is sized
    // once, where growing by doubling would leave it up to twice the room.
    const std::size_t kept = nodes.size() + devices.size();
    plan.keep.reserve(kept);
    plan.pick_.reserve(kept);
    plan.variables.reserve(kept);
    for (const auto* list : {&nodes, &devices})
        for (const auto& k : *list) plan.keep.push_back(k.at);

    std::size_t start = plan.n_nodes, evaluated = 0;
    for (std::size_t n : sizes) {
        const bool used = std::any_of(plan.keep.begin(), plan.keep.end(),
                                      [&](std::size_t k) { return k >= start && k < start + n; });
        plan.groups.emplace_back(used, n);
        if (used) evaluated += n;
        start += n;
    }
    // Kept places never lie in an unused group; each moves down by the sizes
    // of the unused groups before it.
    for (std::size_t k : plan.keep) {
        std::size_t at = k, begin = plan.n_nodes;
        for (const auto& [used, n] : plan.groups) {
            if (k < begin + n) break;
            if (!used) at -= n;
            begin += n;
        }
        plan.pick_.push_back(at);
    }
    for (auto* list : {&nodes, &devices})
        for (auto& k : *list) plan.variables.push_back({std::move(k.var.name), k.var.kind});
    plan.scratch_.reserve(evaluated);
    return plan;
}

// Node voltages, then every group's outputs; a group none of whose outputs
// is kept only reserves its places, so a plan of one current does not
// evaluate every device. The node voltages are read from x in place:
// scratch holds the groups' outputs only. Appended to dst.
template <class T, class Eval>
void OutPlan::gather(const engine::Engine& eng, std::span<const T> x, std::vector<T>& scratch, std::vector<T>& dst,
                     Eval eval) const {
    scratch.clear();
    const auto& gs = eng.groups;
    const bool compact = gs.size() == groups.size() && pick_.size() == keep.size();
    for (std::size_t i = 0; i < gs.size(); ++i) {
        if (i >= groups.size() || groups[i].first) {
            eval(*gs[i], scratch);
        } else if (!compact) {
            scratch.resize(scratch.size() + groups[i].second, T{});
        }
    }
    // Room taken once and each value written once: a point of every output
    // is thousands of values, which growing the vector would first clear.
    const auto& at = compact ? pick_ : keep;
    dst.reserve(dst.size() + at.size());
    const T* from = scratch.data();
    const std::size_t have = scratch.size();
    for (const std::size_t k : at) {
        if (k < n_nodes) {
            dst.push_back(x[k + 1]);
        } else {
            dst.push_back(k - n_nodes < have ? from[k - n_nodes] : T{});
        }
    }
}

void OutPlan::values(const engine::Engine& eng, std::vector<double>& dst) const {
    const std::span<const double> x = eng.iterate.x;
    dst.clear();
    gather(eng, x, scratch_, dst,
           [&](devices::DeviceGroup& g, std::vector<double>& out) { g.eval_outputs(x, eng.iterate.states, out); });
}

void OutPlan::values_ac(const engine::Engine& eng, std::span<const std::complex<double>> x,
                        std::vector<std::complex<double>>& dst, double omega) const {
    dst.clear();
    append_values_ac(eng, x, dst, omega);
}

void OutPlan::append_values_ac(const engine::Engine& eng, std::span<const std::complex<double>> x,
                               std::vector<std::complex<double>>& dst, double omega) const {
    append_values_ac(eng, x, dst, omega, scratch_ac_);
}

void OutPlan::append_values_ac(const engine::Engine& eng, std::span<const std::complex<double>> x,
                               std::vector<std::complex<double>>& dst, double omega,
                               std::vector<std::complex<double>>& scratch) const {
    gather(eng, x, scratch, dst, [&](devices::DeviceGroup& g, std::vector<std::complex<double>>& out) {
        g.eval_outputs_ac(x, omega, out);
    });
}

bool OutPlan::concurrent_ac(const engine::Engine& eng) const {
    const auto& gs = eng.groups;
    for (std::size_t i = 0; i < gs.size(); ++i)
        if ((i >= groups.size() || groups[i].first) && !gs[i]->outputs_ac_concurrent()) return false;
    return true;
}

template <class Pred>
OutPlan OutPlan::drop_if(Pred pred) && {
    std::size_t w = 0;
    for (std::size_t r = 0; r < variables.size(); ++r) {
        if (pred(variables[r].name)) continue;
        if (w != r) variables[w] = std::move(variables[r]);
        keep[w] = keep[r];
        if (r < pick_.size()) pick_[w] = pick_[r];
        ++w;
    }
    variables.resize(w);
    keep.resize(w);
    if (pick_.size() > w) pick_.resize(w);
    return std::move(*this);
}

OutPlan OutPlan::without_flux() && {
    return std::move(*this).drop_if([](const std::string& n) { return n.ends_with(FLUX); });
}

OutPlan OutPlan::without_names(const std::vector<std::string>& names) && {
    return std::move(*this).drop_if(
        [&](const std::string& n) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& m) { return ascii::ieq(m, n); });
        });
}

OutPlan OutPlan::without_devices(const std::vector<std::string>& devices) && {
    return std::move(*this).drop_if([&](const std::string& n) {
        if (!is_terminal_current(n)) return false;
        const auto dev = between_parens(n);
        return std::any_of(devices.begin(), devices.end(), [&](const std::string& d) { return ascii::ieq(d, dev); });
    });
}

}  // namespace ostrel_sim::output
