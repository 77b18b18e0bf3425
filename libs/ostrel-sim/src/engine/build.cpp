// Engine construction: one flat circuit in, a complete engine or an error out.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "dispatch.hpp"
#include "ascii.hpp"
#include "ostrel_expr/transform.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_sim/output.hpp"
#include "ostrel_sim/topology.hpp"

namespace ostrel_sim::engine {

using ascii::lower;

using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::FlatCircuit;
using ostrel_netlist::circuit::InitialCondition;
using ostrel_netlist::circuit::IntegrationMethod;
using Expr = ostrel_expr::Expr;

namespace {

// min with a NaN operand ignored.
double min_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

double opt_f64(const FlatCircuit& c, const std::string& key, double dflt) {
    const auto it = c.options.text.find(key);
    if (it == c.options.text.end()) return dflt;
    std::string_view s = it->second;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (s.empty()) return dflt;
    const std::string t(s);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return dflt;
    // strtod also reads hex and "inf"/"nan" words; a plain decimal does not start with them.
    for (char ch : t)
        if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' ||
              ch == '-'))
            return dflt;
    return v;
}

// Whether the current "Ix(instance:pin)" of a subcircuit pin is kept: with
// no save names only for pins of top-level instances, else when an Ix(...)
// save pattern matches it.
bool keep_pin(const std::string& instance, const std::string& name, const std::vector<std::string>& saves) {
    if (saves.empty()) return instance.find(':') == std::string::npos;
    for (const auto& s : saves)
        if (s.size() >= 3 && lower(s.substr(0, 3)) == "ix(" && output::glob_match(s, name)) return true;
    return false;
}

std::string scope_of(const std::string& name) {
    const auto pos = name.rfind(':');
    return pos == std::string::npos ? std::string() : name.substr(0, pos);
}

template <class F>
void rewrite_all(std::vector<devices::Element>& elements, F&& map) {
    for (auto& e : elements)
        for (auto& [key, ex] : e.exprs) ex = ostrel_expr::transform::rewrite(ex, map);
}

}  // namespace

struct EngineBuilder {
    static std::unique_ptr<Engine> blank() { return std::unique_ptr<Engine>(new Engine()); }
};

ostrel::Expected<std::unique_ptr<Engine>, SimError> Engine::make(const FlatCircuit& circuit, const SimOptions& run) {
    return build_engine(circuit, family_hooks(), special_hooks(), run);
}

ostrel::Expected<std::unique_ptr<Engine>, SimError> build_engine(const FlatCircuit& circuit,
                                                                 const std::array<FamilyHooks, FAMILY_COUNT>& families,
                                                                 const SpecialHooks& special, const SimOptions& run) {
    std::unique_ptr<Engine> eng = EngineBuilder::blank();
    Engine& e = *eng;
    const auto& opt = circuit.options;

    // Temperature and device parameters.
    const double temp = (std::isfinite(circuit.temp) && circuit.temp != 0.0) ? circuit.temp : opt.temp;
    SimParams& p = e.params;
    p.abstol = opt.abstol;
    p.reltol = opt.reltol;
    p.vntol = opt.vntol;
    p.chgtol = opt.chgtol;
    p.trtol = opt.trtol;
    p.gmin = opt.gmin;
    p.gfarad = min_nan(opt.gmin, opt.gfarad);
    p.temp = temp;
    p.tnom = opt.tnom;
    namespace dflt = ostrel_netlist::circuit::option_defaults;
    p.defl = opt_f64(circuit, "defl", dflt::defl);
    p.defw = opt_f64(circuit, "defw", dflt::defw);
    p.defad = opt_f64(circuit, "defad", dflt::defad);
    p.defas = opt_f64(circuit, "defas", dflt::defas);
    p.cshuntintern = opt_f64(circuit, "cshuntintern", opt.cshunt);
    p.thev_induc = opt.thev_induc;
    p.no_transition = run.switches.no_transition;
    p.no_extremum = run.switches.no_extremum;
    p.cancel = run.cancel;

    // Groups, created lazily but kept in group order.
    std::array<std::unique_ptr<DeviceGroup>, FAMILY_COUNT> slots;
    auto group_of = [&](Family f, const Element& el) -> ostrel::Expected<DeviceGroup*, SimError> {
        const auto idx = static_cast<std::size_t>(f);
        const FamilyHooks& h = families[idx];
        if (!h.make || !h.add)
            return ostrel::unexpected(SimError::unsupported(el.name + ": " + std::string(h.what) + " are not simulated yet"));
        if (!slots[idx]) slots[idx] = h.make();
        return slots[idx].get();
    };

    const std::size_t n_circuit = circuit.node_names.size();
    const std::size_t first_extra = std::max<std::size_t>(n_circuit, 1);
    std::size_t next_node = first_extra;
    std::vector<std::string> extra_names;
    std::vector<topology::Edge> extra_edges;

    // The engine's own copy of the elements, made only when something in
    // them has to change (expression rewrites, pin nodes, Laplace splits).
    std::optional<std::vector<Element>> owned;
    const std::vector<Element>* els = &circuit.elements;
    auto writable = [&]() -> std::vector<Element>& {
        if (!owned) {
            owned = circuit.elements;
            els = &*owned;
        }
        return *owned;
    };
    const bool any_exprs = std::any_of(els->begin(), els->end(), [](const Element& el) { return !el.exprs.empty(); });

    // Element names as the netlist writes them, so that outputs, logs and
    // messages show R1 rather than r1; every lookup by name ignores case.
    auto written = [&](const Element& el) -> const std::string* {
        const auto it = circuit.display_names.find(el.name);
        return it != circuit.display_names.end() && it->second != el.name ? &it->second : nullptr;
    };
    if (std::any_of(els->begin(), els->end(), [&](const Element& el) { return written(el) != nullptr; }))
        for (auto& el : writable())
            if (const std::string* name = written(el)) el.name = *name;

    // A plain resistor's current read in an expression becomes V(a,b)/R.
    {
        std::map<std::string, std::tuple<std::string, std::string, double>> table;
        for (const auto& el : *els) {
            if (!any_exprs) break;
            if (el.kind != ElementKind::Resistor || el.nodes.size() < 2 || el.model) continue;
            const auto r = devices::param(el, {"r", "value", "resistance"});
            if (!r) continue;
            auto nname = [&](std::uint32_t n) { return n < n_circuit ? circuit.node_names[n] : std::to_string(n); };
            table[lower(el.name)] = {nname(el.nodes[0]), nname(el.nodes[1]), *r};
        }
        if (!table.empty())
            rewrite_all(writable(), [&](Expr x) -> Expr {
                if (auto* c = x.as<Expr::Current>(); c && (c->function == "I" || c->function == "i")) {
                    auto it = table.find(lower(c->device));
                    if (it != table.end()) {
                        const auto& [a, b, r] = it->second;
                        return ostrel_expr::bin(ostrel_expr::BinaryOp::Div, Expr::voltage(a, b), Expr::num(r));
                    }
                }
                return x;
            });
    }

    // A switch's current read in an expression reads its sense branch.
    std::set<std::string> referenced;
    {
        std::map<std::string, bool> table;
        for (const auto& el : *els)
            if (el.kind == ElementKind::VSwitch || el.kind == ElementKind::ISwitch)
                table[lower(el.name)] = el.kind == ElementKind::ISwitch;
        if (!table.empty() && any_exprs)
            rewrite_all(writable(), [&](Expr x) -> Expr {
                if (auto* c = x.as<Expr::Current>(); c && (c->function == "I" || c->function == "i")) {
                    auto it = table.find(lower(c->device));
                    if (it != table.end()) {
                        referenced.insert(it->first);
                        Expr sensed = Expr::current(c->function, c->device + "#i");
                        if (!it->second) return Expr::unary(ostrel_expr::UnaryOp::Neg, std::move(sensed));
                        return sensed;
                    }
                }
                return x;
            });
    }

    // Pin ammeters: the pin's elements move to a new inner node.
    struct Probe {
        std::size_t outer, inner;
        std::string name;
    };
    std::vector<Probe> ammeters;
    for (const auto& pin : circuit.pins) {
        std::string name = "Ix(" + pin.instance + ":" + pin.pin + ")";
        if (!keep_pin(pin.instance, name, circuit.saves) || pin.terminals.empty()) continue;
        bool conducts = false;
        for (const auto& [ei, pos] : pin.terminals) {
            if (ei >= els->size()) continue;
            const auto& el = (*els)[ei];
            if (!ascii::ieq(scope_of(el.name), pin.instance)) {
                conducts = true;
                break;
            }
            if (devices::carries_pin_current(el, pos)) {
                conducts = true;
                break;
            }
        }
        if (!conducts) continue;
        const auto [e0, p0] = pin.terminals.front();
        if (e0 >= els->size() || p0 >= (*els)[e0].nodes.size()) continue;
        const std::size_t outer = (*els)[e0].nodes[p0];
        const std::size_t inner = next_node++;
        auto& elements = writable();
        for (const auto& [ei, pos] : pin.terminals)
            if (ei < elements.size() && pos < elements[ei].nodes.size())
                elements[ei].nodes[pos] = static_cast<std::uint32_t>(inner);
        extra_names.push_back(pin.instance + ":" + pin.pin);
        extra_edges.emplace_back(outer, inner);
        ammeters.push_back({outer, inner, std::move(name)});
    }

    // Laplace behavioural sources: a hidden source drives a new control node.
    const std::size_t before_split = els->size();
    for (std::size_t i = 0; i < before_split; ++i) {
        if ((*els)[i].kind != ElementKind::Behavioral || !(*els)[i].exprs.count("laplace")) continue;
        auto& elements = writable();
        Element& el = elements[i];
        const char* key = el.exprs.count("v") ? "v" : (el.exprs.count("i") ? "i" : nullptr);
        if (!key)
            return ostrel::unexpected(
                SimError::unsupported(el.name + ": Laplace= needs V= or I=").at(el.name, el.origin));
        if (el.nodes.size() < 2)
            return ostrel::unexpected(
                SimError::setup(el.name + ": expected 2 nodes, got " + std::to_string(el.nodes.size()))
                    .at(el.name, el.origin));
        const std::size_t node = next_node++;
        extra_names.push_back(el.name + "#lap");
        Element drive = el;
        drive.name = el.name + "#lapin";
        drive.nodes = {static_cast<std::uint32_t>(node), 0};
        Expr control = el.exprs.at(key);
        drive.exprs.clear();
        drive.exprs.emplace("v", std::move(control));
        drive.params.clear();
        drive.flags = {"__hidden"};
        Expr lap = el.exprs.at("laplace");
        el.kind = std::string_view(key) == "v" ? ElementKind::Vcvs : ElementKind::Vccs;
        el.exprs.clear();
        el.exprs.emplace("laplace", std::move(lap));
        el.nodes = {el.nodes[0], el.nodes[1], static_cast<std::uint32_t>(node), 0};
        elements.push_back(std::move(drive));
    }

    // Where failures point: every element with its line, and the first
    // element on each node.
    e.element_origins.reserve(els->size());
    e.node_origin.assign(next_node, Engine::NO_ORIGIN);
    for (const auto& el : *els) {
        const auto k = static_cast<std::uint32_t>(e.element_origins.size());
        e.element_origins.push_back({el.name, el.origin});
        for (auto nd : el.nodes)
            if (nd < next_node && e.node_origin[nd] == Engine::NO_ORIGIN) e.node_origin[nd] = k;
    }

    // Dispatch every element to its group. A family that finishes after
    // the last add learns which elements of its kinds other families took.
    std::array<std::vector<std::string>, FAMILY_COUNT> handed_on;
    for (const auto& el : *els) {
        auto failed = [&](SimError err) { return ostrel::unexpected(std::move(err).at(el.name, el.origin)); };
        const devices::Model* model = nullptr;
        if (el.model)
            if (auto it = circuit.models.find(lower(*el.model)); it != circuit.models.end()) model = &it->second;
        auto routed = route(el, model, next_node);
        if (!routed) return failed(std::move(routed).error());
        if (!*routed) continue;
        const Routed& r = **routed;
        if (devices::descriptor(r.family).traits.blocks_op_inspection) e.has_special = true;
        const Element& given = r.changed ? *r.changed : el;
        auto g = group_of(r.family, el);
        if (!g) return failed(std::move(g).error());
        const bool refd = referenced.count(lower(el.name)) != 0;
        Status st = families[static_cast<std::size_t>(r.family)].add(**g, AddArgs{given, model, p, refd});
        if (!st) return failed(std::move(st).error());
        if (const auto* home = devices::declarer(el.kind); home && home->id != r.family) {
            const auto h = static_cast<std::size_t>(home->id);
            if (special.families[h].finish) handed_on[h].push_back(lower(el.name));
        }
    }
    if (!ammeters.empty()) {
        std::size_t f = 0;
        while (f < FAMILY_COUNT && !devices::registry()[f].extras.add_probe) ++f;
        if (f == FAMILY_COUNT || !families[f].make || !special.families[f].add_probe)
            return ostrel::unexpected(SimError::unsupported(ammeters.front().name + ": " +
                                                            std::string(f < FAMILY_COUNT ? families[f].what : "probes") +
                                                            " are not simulated yet"));
        auto& slot = slots[f];
        if (!slot) slot = families[f].make();
        for (auto& a : ammeters) special.families[f].add_probe(*slot, a.outer, a.inner, a.name);
    }

    // Digital part and mixed nets.
    if (!circuit.digital.instances.empty())
        return ostrel::unexpected(
            SimError::unsupported(circuit.digital.instances.front().name + ": .digital blocks are not simulated yet"));

    // Families that resolve references between their elements once all exist.
    for (std::size_t f = 0; f < FAMILY_COUNT; ++f)
        if (slots[f] && special.families[f].finish)
            if (auto st = special.families[f].finish(*slots[f], p, handed_on[f]); !st)
                return ostrel::unexpected(e.located(std::move(st).error()));

    // Topology check, or the islands when the check is off.
    const std::size_t n_total = next_node;
    std::vector<std::size_t> grounded;
    for (const auto& ic : circuit.ics)
        if (auto* nd = std::get_if<InitialCondition::Node>(&ic.v)) grounded.push_back(nd->node);
    std::vector<std::size_t> floating, gfloat_nodes;
    std::vector<std::vector<std::size_t>> island_nodes;
    std::vector<DcLeak> leaks;
    if (opt.topologycheck) {
        std::vector<char> touched(n_total, 0);
        for (const auto& el : *els)
            for (auto n : el.nodes)
                if (n < n_total) touched[n] = 1;
        for (const auto& [a, b] : extra_edges) touched[a] = touched[b] = 1;
        std::set<std::string> digital_nets;
        for (const auto& inst : circuit.digital.instances)
            for (const auto& pin : inst.pins)
                if (auto* nets = std::get_if<ostrel_netlist::circuit::DigitalPin::Nets>(&pin.v))
                    digital_nets.insert(nets->names.begin(), nets->names.end());
        auto name_of = [&](std::size_t v) -> std::string {
            if (v < n_circuit) return circuit.node_names[v];
            if (v >= first_extra && v - first_extra < extra_names.size()) return extra_names[v - first_extra];
            return std::string("#").append(std::to_string(v));
        };
        auto quiet = [&](std::size_t v) {
            return !touched[v] && v < n_circuit && digital_nets.count(circuit.node_names[v]) != 0;
        };
        auto topo = topology::analyze_with(*els, extra_edges, grounded, n_total, name_of, quiet);
        if (!topo) return ostrel::unexpected(std::move(topo).error());
        e.warnings = std::move(topo->warnings);
        floating = std::move(topo->floating);
        gfloat_nodes = std::move(topo->gfloat_nodes);
    } else {
        island_nodes = topology::dc_islands(*els, extra_edges, grounded, n_total);
        for (std::size_t f = 0; f < FAMILY_COUNT; ++f)
            if (slots[f] && special.families[f].dc_leaks) {
                auto more = special.families[f].dc_leaks(*slots[f]);
                leaks.insert(leaks.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
    }

    // Islands usable for the leak shift.
    if (!island_nodes.empty()) {
        bool usable_at_all = true;
        for (const auto& el : *els)
            if (devices::island_role(el) == devices::IslandRole::SpoilsAll || !el.exprs.empty())
                usable_at_all = false;
        if (usable_at_all) {
            constexpr std::size_t NONE = static_cast<std::size_t>(-1);
            std::vector<std::size_t> island_of(n_total, NONE);
            for (std::size_t k = 0; k < island_nodes.size(); ++k)
                for (auto v : island_nodes[k]) island_of[v] = k;
            auto island_at = [&](std::size_t v) { return v < n_total ? island_of[v] : NONE; };
            std::vector<char> usable(island_nodes.size(), 1);
            std::vector<std::vector<std::tuple<std::string, std::size_t, std::size_t>>> sources(island_nodes.size());
            for (const auto& el : *els) {
                std::vector<std::size_t> touched;
                for (auto n : el.nodes)
                    if (island_at(n) != NONE) touched.push_back(island_at(n));
                if (touched.empty()) continue;
                auto spoil = [&] {
                    for (auto k : touched) usable[k] = 0;
                };
                switch (devices::island_role(el)) {
                    case devices::IslandRole::Passive:
                        break;
                    case devices::IslandRole::Source: {
                        const std::size_t ia = island_at(el.nodes[0]), ib = island_at(el.nodes[1]);
                        if (ia != NONE && ia != ib) sources[ia].emplace_back(el.name, el.nodes[0], el.nodes[1]);
                        if (ib != NONE && ib != ia) sources[ib].emplace_back(el.name, el.nodes[0], el.nodes[1]);
                        break;
                    }
                    default:
                        spoil();
                }
            }
            for (std::size_t k = 0; k < island_nodes.size(); ++k) {
                if (!usable[k]) continue;
                Island isl;
                isl.nodes = island_nodes[k];
                for (const auto& [name, a, b, g] : leaks) {
                    if (!(g > 0)) continue;
                    const std::size_t ia = island_at(a), ib = island_at(b);
                    if (ia != NONE && ia == ib) continue;
                    if (ia == k)
                        isl.couplings.emplace_back(a, b, g);
                    else if (ib == k)
                        isl.couplings.emplace_back(b, a, g);
                }
                if (isl.couplings.empty()) continue;
                isl.sources = std::move(sources[k]);
                e.islands.push_back(std::move(isl));
            }
        }
    }

    // Initial conditions into the hold group.
    const bool wants_holds = !circuit.ics.empty() || !circuit.nodesets.empty();
    bool has_holds = false;
    for (const auto& ic : circuit.ics)
        if (!std::holds_alternative<InitialCondition::Branch>(ic.v)) has_holds = true;
    for (const auto& [node, value] : circuit.nodesets)
        if (node != 0) has_holds = true;
    if (special.make_ichold) e.ichold = special.make_ichold();
    if (has_holds && !e.ichold)
        return ostrel::unexpected(SimError::unsupported(".ic/.nodeset: initial-condition holds are not simulated yet"));
    if (wants_holds) {
        for (const auto& ic : circuit.ics) {
            if (auto* nd = std::get_if<InitialCondition::Node>(&ic.v)) {
                if (nd->node != 0) e.ichold->add(nd->node, nd->value);
            } else if (auto* df = std::get_if<InitialCondition::Differential>(&ic.v)) {
                e.ichold->add_diff(df->node, df->reference, df->value);
            }
        }
        for (const auto& ic : circuit.ics) {
            auto* br = std::get_if<InitialCondition::Branch>(&ic.v);
            if (!br) continue;
            bool found = false;
            std::string_view noun;
            for (std::size_t f = 0; f < FAMILY_COUNT && !found; ++f) {
                if (noun.empty()) noun = devices::registry()[f].extras.branch_ic_noun;
                if (slots[f] && special.families[f].set_branch_ic)
                    found = special.families[f].set_branch_ic(*slots[f], br->device, br->value);
            }
            if (!found)
                return ostrel::unexpected(SimError::setup(".ic: unknown " + std::string(noun) + " " + br->device));
        }
        for (const auto& [node, value] : circuit.nodesets)
            if (node != 0) e.ichold->add_nodeset(node, value);
    }

    // Group list: families with devices in group order, then the shunts.
    for (std::size_t f = 0; f < FAMILY_COUNT; ++f)
        if (slots[f] && !slots[f]->is_empty()) {
            e.groups.push_back(std::move(slots[f]));
            e.group_traits.push_back(devices::registry()[f].traits);
        }
    const double cshunt = opt.cshunt;
    const double cshuntintern = opt_f64(circuit, "cshuntintern", cshunt);
    if (cshunt > 0 || cshuntintern > 0) {
        if (!special.make_shunt)
            return ostrel::unexpected(SimError::unsupported("cshunt: shunt capacitances are not simulated yet"));
        e.groups.push_back(special.make_shunt(cshunt, cshuntintern, first_extra, n_total));
        e.group_traits.emplace_back();
    }

    // Unknowns.
    ctx::UnknownAlloc ua(circuit.node_names);
    e.n_nodes = ua.size();
    for (auto& nm : extra_names) ua.internal_node(nm);
    for (auto& g : e.groups)
        if (auto st = g->alloc_unknowns(ua); !st) return ostrel::unexpected(e.located(std::move(st).error()));
    if (e.ichold)
        if (auto st = e.ichold->alloc_unknowns(ua); !st) return ostrel::unexpected(std::move(st).error());
    const std::size_t n = ua.size();

    // Output names.
    std::unordered_map<std::string, std::size_t> node_map;
    for (std::size_t i = 0; i < circuit.node_names.size(); ++i) node_map.emplace(lower(circuit.node_names[i]), i);
    std::vector<std::string> output_names;
    {
        std::vector<ctx::OutVar> outs;
        for (auto& g : e.groups) g->outputs(outs);
        output_names.reserve(outs.size());
        for (auto& o : outs) output_names.push_back(lower(o.name));
    }

    // Matrix pattern: every diagonal first, then leaks, then the groups.
    ostrel_sparse::PatternBuilder pb(n - 1);
    ctx::MatrixAlloc ma{pb, node_map, ua.branch_keys, output_names, e.probes};
    std::vector<std::size_t> diag(n, 0);
    for (std::size_t i = 1; i < n; ++i) {
        diag[i] = ma.entry(i, i);
        if (ua.kinds[i] == UnknownKind::Node) e.node_diag.push_back(diag[i]);
    }
    for (auto v : floating) e.leak_dc.push_back(diag[v]);
    for (auto& isl : e.islands) isl.pin_slot = diag[isl.nodes.front()];
    for (auto v : gfloat_nodes) e.leak_ac.push_back(diag[v]);
    for (auto& g : e.groups)
        if (auto st = g->alloc_matrix(ma); !st) return ostrel::unexpected(e.located(std::move(st).error()));
    if (e.ichold)
        if (auto st = e.ichold->alloc_matrix(ma); !st) return ostrel::unexpected(std::move(st).error());
    e.pattern = std::make_shared<const ostrel_sparse::Pattern>(std::move(pb).build());

    // Solver.
    ostrel_sparse::PivotTolerances tol;
    tol.rel = opt.pivrel;
    tol.abs = opt.pivtol * 1e-17;
    e.lu = std::make_unique<ostrel_sparse::LuSolver<double>>(e.pattern, tol);

    // Vectors and state.
    e.options = opt;
    e.options.gfloat = min_nan(opt.gmin, opt.gfloat);
    e.leak_g = e.options.gfloat;
    e.names = std::move(ua.names);
    e.kinds = std::move(ua.kinds);
    e.values.assign(e.pattern->nnz() + 1, 0.0);
    e.rhs.assign(n, 0.0);
    e.x.assign(n, 0.0);
    e.x_new.assign(n, 0.0);
    e.states = States(ua.n_states);
    e.probe_values.assign(e.probes.size(), 0.0);
    e.gear = opt.method == IntegrationMethod::Gear;
    e.switches = run.switches;
    e.trace_fn = run.trace;
    e.maxstep = opt.maxstep;
    e.itl2 = opt.itl2;
    e.tran_iter_limit = opt.itl4;
    e.pivrel = opt.pivrel;
    e.pivtol = opt.pivtol;
    return eng;
}

}  // namespace ostrel_sim::engine
