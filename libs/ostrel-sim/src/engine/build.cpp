// Engine construction, one flat circuit in and a complete engine or an
// error out: the run's settings are read; element names, current references
// and subcircuit pin probes are resolved; families split the elements they
// expand; every element goes to its family's group, the .digital blocks to
// theirs; families resolve references between elements; the topology is
// checked (or its islands and leaks found); .ic and .nodeset go to the hold
// group; the groups take their unknowns and state slots in group order; and
// the matrix pattern is made (diagonals, leaks, groups) and frozen.
#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <variant>

#include "dispatch.hpp"
#include "ascii.hpp"
#include "pool.hpp"
#include "ostrel_expr/transform.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_sim/simulate.hpp"
#include "ostrel_sim/topology.hpp"
#include "ostrel_support/glob.hpp"

namespace ostrel_sim::engine {

using ascii::lower;

using ostrel_netlist::circuit::FlatCircuit;
using ostrel_netlist::circuit::InitialCondition;
using ostrel_netlist::circuit::IntegrationMethod;
using ostrel_netlist::circuit::option_number;
using Expr = ostrel_expr::Expr;

namespace {

// min with a NaN operand ignored.
double min_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

// Whether the current "Ix(instance:pin)" of a subcircuit pin is kept: with
// no save names only for pins of top-level instances, else when an Ix(...)
// save pattern matches it.
bool keep_pin(const std::string& instance, const std::string& name, const std::vector<std::string>& saves) {
    if (saves.empty()) return instance.find(':') == std::string::npos;
    for (const auto& s : saves)
        if (s.size() >= 3 && lower(s.substr(0, 3)) == "ix(" && ostrel::glob_match(s, name)) return true;
    return false;
}

std::string scope_of(const std::string& name) {
    const auto pos = name.rfind(':');
    return pos == std::string::npos ? std::string() : name.substr(0, pos);
}

// Node diagonal slots, islands, leaks and outputs are laid out once the
// unknowns are known; these are what the earlier phases leave for them.
struct TopologyFacts {
    std::vector<std::size_t> floating;
    std::vector<std::size_t> gfloat_nodes;
    std::vector<std::vector<std::size_t>> island_nodes;
    std::vector<DcLeak> leaks;
};

// A pin current to measure: the pin's elements moved to a new inner node.
struct PinProbe {
    std::size_t outer, inner;
    std::string name;
};

}  // namespace

struct EngineBuilder {
    static std::unique_ptr<Engine> blank() { return std::unique_ptr<Engine>(new Engine()); }
};

namespace {

// One engine's construction, phase by phase; every phase either changes the
// engine under construction or leaves what later phases read here.
class Builder {
public:
    Builder(const FlatCircuit& circuit, const std::array<FamilyHooks, FAMILY_COUNT>& families,
            const SpecialHooks& special, const SimOptions& run, Engine& e)
        : circuit_(circuit),
          families_(families),
          special_(special),
          run_(run),
          e_(e),
          n_circuit_(circuit.node_names.size()),
          first_extra_(std::max<std::size_t>(n_circuit_, 1)),
          next_node_(first_extra_),
          els_(&circuit.elements) {}

    Status build() {
        read_settings();
        use_written_names();
        rewrite_current_reads();
        insert_pin_probes();
        if (auto st = expand_elements(); !st) return st;
        record_origins();
        if (auto st = add_elements(); !st) return st;
        if (auto st = add_pin_probes(); !st) return st;
        if (auto st = add_digital(); !st) return st;
        mark_family_nets();
        if (auto st = finish_families(); !st) return st;
        if (auto st = check_topology(); !st) return st;
        find_shiftable_islands();
        if (auto st = add_initial_conditions(); !st) return st;
        if (auto st = list_groups(); !st) return st;
        if (auto st = number_unknowns(); !st) return st;
        if (auto st = lay_out_matrix(); !st) return st;
        make_solver_and_vectors();
        return {};
    }

private:
    // The engine's own copy of the elements, made only when something in
    // them has to change (expression rewrites, pin nodes, expansions). It
    // takes the written names still pending.
    std::vector<Element>& writable() {
        if (!owned_) {
            owned_ = circuit_.elements;
            els_ = &*owned_;
            for (std::size_t i = 0; i < written_.size(); ++i)
                if (written_[i]) (*owned_)[i].name = *written_[i];
            written_.clear();
        }
        return *owned_;
    }
    const std::vector<Element>& els() const { return *els_; }
    // An element's name as the user wrote it, pending or taken.
    const std::string& written_name(const Element& el) const {
        const std::less<const Element*> before;
        if (written_.empty() || before(&el, els().data()) || !before(&el, els().data() + els().size())) return el.name;
        const std::string* w = written_[static_cast<std::size_t>(&el - els().data())];
        return w ? *w : el.name;
    }
    // The element under its written name: itself, or a copy in tmp.
    const Element& named(const Element& el, std::optional<Element>& tmp) const {
        const std::string& name = written_name(el);
        if (&name == &el.name) return el;
        tmp = el;
        tmp->name = name;
        return *tmp;
    }

    // A load takes as many threads as the run and the pool allow: whether a
    // split pays, and on how much processor time, the trials of the
    // splitter decide (a 400-transistor bipolar array stays whole; a
    // 200-transistor BSIM4 chain runs in 0.35 s on eight threads against
    // 0.42 s on four, for the same processor time).
    std::size_t thread_limit() const { return std::min(ostrel_sim::run_threads(circuit_), Pool::MAX_THREADS); }

    // Everything read once from the options and the run: temperature,
    // tolerances, device defaults, iteration limits, switches.
    void read_settings() {
        const auto& opt = circuit_.options.get();
        SimParams& p = e_.settings.params;
        static_cast<ostrel_netlist::circuit::Options&>(p) = opt;
        if (std::isfinite(circuit_.temp) && circuit_.temp != 0.0) p.temp = circuit_.temp;
        p.gfarad = min_nan(opt.gmin, opt.gfarad);
        p.gfloat = min_nan(opt.gmin, opt.gfloat);
        // Without a value of its own, the internal nodes take cshunt's.
        const double intern = option_number(circuit_, "cshuntintern");
        p.cshuntintern = std::isnan(intern) ? opt.cshunt : intern;
        if (!circuit_.analyses.empty()) {
            using A = ostrel_netlist::circuit::Analysis;
            using F = ctx::SimParams::FirstAnalysis;
            const auto& first = circuit_.analyses.front().v;
            if (std::holds_alternative<A::Ac>(first) || std::holds_alternative<A::Noise>(first))
                p.first_analysis = F::SmallSignal;
            else if (std::holds_alternative<A::Fra>(first))
                p.first_analysis = F::Fra;
            p.charges_unread = std::all_of(circuit_.analyses.begin(), circuit_.analyses.end(),
                                           [](const A& a) { return std::holds_alternative<A::Dc>(a.v); });
        }
        p.no_transition = run_.switches.no_transition;
        p.no_extremum = run_.switches.no_extremum;
        p.cancel = run_.cancel;
        Settings& s = e_.settings;
        s.switches = run_.switches;
        s.threads = run_.serial_loads ? 1 : thread_limit();
        s.run_threads = ostrel_sim::run_threads(circuit_);
        s.lent_threads = run_.lent_threads;
        s.trace_fn = run_.trace;
    }

    // Element names as the netlist writes them, so that outputs, logs and
    // messages show R1 rather than r1; every lookup by name ignores case.
    // The names are only noted here: a copy of every element for its name
    // alone would double the elements' memory while the engine is built.
    void use_written_names() {
        auto written = [&](const Element& el) -> const std::string* {
            const auto it = circuit_.display_names.find(el.name);
            return it != circuit_.display_names.end() && it->second != el.name ? &it->second : nullptr;
        };
        if (std::none_of(els().begin(), els().end(), [&](const Element& el) { return written(el) != nullptr; })) return;
        written_.reserve(els().size());
        for (const auto& el : els()) written_.push_back(written(el));
    }

    // A current read in an expression becomes what the element's family
    // says; the families learn which of their elements are read.
    void rewrite_current_reads() {
        if (std::none_of(els().begin(), els().end(), [](const Element& el) { return !el.exprs.empty(); })) return;
        std::map<std::string, std::size_t> table;
        for (std::size_t i = 0; i < els().size(); ++i)
            if (devices::reads_current(els()[i])) table[lower(written_name(els()[i]))] = i;
        if (table.empty()) return;
        const devices::NodeNameFn node_name = [&](std::uint32_t n) {
            return n < n_circuit_ ? circuit_.node_names[n] : std::to_string(n);
        };
        auto& elements = writable();
        auto map = [&](Expr x) -> Expr {
            if (auto* c = x.as<Expr::Current>(); c && (c->function == "I" || c->function == "i")) {
                auto it = table.find(lower(c->device));
                if (it != table.end())
                    if (auto read = devices::current_read(elements[it->second], *c, node_name)) {
                        if (read->referenced) referenced_.insert(it->first);
                        return std::move(read->expr);
                    }
            }
            return x;
        };
        for (auto& el : elements)
            for (auto& [key, ex] : el.exprs) ex = ostrel_expr::transform::rewrite(ex, map);
    }

    // Pin currents of subcircuit instances: the pin's elements move to a
    // new inner node, and a probe between the two carries the current.
    void insert_pin_probes() {
        for (const auto& pin : circuit_.pins) {
            std::string name = "Ix(" + pin.instance + ":" + pin.pin + ")";
            if (!keep_pin(pin.instance, name, circuit_.saves) || pin.terminals.empty()) continue;
            bool conducts = false;
            for (const auto& [ei, pos] : pin.terminals) {
                if (ei >= els().size()) continue;
                const auto& el = els()[ei];
                if (!ascii::ieq(scope_of(written_name(el)), pin.instance) || devices::carries_pin_current(el, pos)) {
                    conducts = true;
                    break;
                }
            }
            if (!conducts) continue;
            const auto [e0, p0] = pin.terminals.front();
            if (e0 >= els().size() || p0 >= els()[e0].nodes.size()) continue;
            const std::size_t outer = els()[e0].nodes[p0];
            const std::size_t inner = next_node_++;
            auto& elements = writable();
            for (const auto& [ei, pos] : pin.terminals)
                if (ei < elements.size() && pos < elements[ei].nodes.size())
                    elements[ei].nodes[pos] = static_cast<std::uint32_t>(inner);
            extra_names_.push_back(pin.instance + ":" + pin.pin);
            extra_edges_.emplace_back(outer, inner);
            pin_probes_.push_back({outer, inner, std::move(name)});
        }
    }

    // Elements their family splits into several, with new internal nodes.
    Status expand_elements() {
        const std::size_t before = els().size();
        const devices::NewNodeFn new_node = [&](std::string name) {
            extra_names_.push_back(std::move(name));
            return static_cast<std::uint32_t>(next_node_++);
        };
        for (std::size_t i = 0; i < before; ++i) {
            if (!devices::expands(els()[i])) continue;
            if (!written_.empty()) writable();  // an expansion names its parts after the element
            auto done = devices::expand(els()[i], new_node);
            if (!done) return ostrel::unexpected(std::move(done).error().at(els()[i].name, els()[i].origin));
            if (!*done) continue;
            auto& elements = writable();
            elements[i] = std::move((*done)->element);
            for (auto& more : (*done)->added) elements.push_back(std::move(more));
        }
        return {};
    }

    // Where failures point: every element with its line, and the first
    // element on each node.
    void record_origins() {
        auto& o = e_.origins;
        o.elements.reserve(els().size());
        o.nodes.assign(next_node_, Origins::NONE);
        for (const auto& el : els()) {
            const auto k = static_cast<std::uint32_t>(o.elements.size());
            o.elements.push_back({written_name(el), el.origin});
            for (auto nd : el.nodes)
                if (nd < next_node_ && o.nodes[nd] == Origins::NONE) o.nodes[nd] = k;
        }
    }

    // The group of a family, made on first use.
    ostrel::Expected<DeviceGroup*, SimError> group_of(Family f, const Element& el) {
        const auto idx = static_cast<std::size_t>(f);
        const FamilyHooks& h = families_[idx];
        if (!h.make || !h.add)
            return ostrel::unexpected(SimError::unsupported(el.name + ": " + std::string(h.what) + " are not simulated yet"));
        if (!slots_[idx]) {
            slots_[idx] = h.make();
            slots_[idx]->reserve(declared_[idx]);
        }
        return slots_[idx].get();
    }

    // Every element to its family's group. A family that finishes after
    // the last add learns which elements of its kinds other families took.
    Status add_elements() {
        // A group grown one device at a time holds up to twice the room
        // its devices take, megabytes in a wide circuit: each is told at
        // once how many elements its family declares.
        declared_.fill(0);
        for (const auto& el : els())
            if (const auto* home = devices::declarer(el.kind)) ++declared_[static_cast<std::size_t>(home->id)];
        std::optional<Element> renamed;
        for (const auto& listed : els()) {
            const Element& el = named(listed, renamed);
            auto failed = [&](SimError err) { return ostrel::unexpected(std::move(err).at(el.name, el.origin)); };
            const devices::Model* model = nullptr;
            if (el.model)
                if (auto it = circuit_.models.find(lower(*el.model)); it != circuit_.models.end()) model = &it->second;
            auto routed = route(el, model, next_node_);
            if (!routed) return failed(std::move(routed).error());
            if (!*routed) continue;
            const Routed& r = **routed;
            if (devices::descriptor(r.family).traits.blocks_op_inspection) e_.settings.no_inspection = true;
            const Element& given = r.changed ? *r.changed : el;
            auto g = group_of(r.family, el);
            if (!g) return failed(std::move(g).error());
            const bool refd = referenced_.count(lower(el.name)) != 0;
            Status st = families_[static_cast<std::size_t>(r.family)].add(**g, AddArgs{given, model, e_.settings.params, refd});
            if (!st) return failed(std::move(st).error());
            if (const auto* home = devices::declarer(el.kind); home && home->id != r.family) {
                const auto h = static_cast<std::size_t>(home->id);
                if (special_.families[h].finish) handed_on_[h].push_back(lower(el.name));
            }
        }
        return {};
    }

    // The pin probes go to the family that carries them.
    Status add_pin_probes() {
        if (pin_probes_.empty()) return {};
        std::size_t f = 0;
        while (f < FAMILY_COUNT && !devices::registry()[f].extras.add_probe) ++f;
        if (f == FAMILY_COUNT || !families_[f].make || !special_.families[f].add_probe)
            return ostrel::unexpected(SimError::unsupported(pin_probes_.front().name + ": " +
                                                            std::string(f < FAMILY_COUNT ? families_[f].what : "probes") +
                                                            " are not simulated yet"));
        auto& slot = slots_[f];
        if (!slot) slot = families_[f].make();
        for (auto& a : pin_probes_) special_.families[f].add_probe(*slot, a.outer, a.inner, a.name);
        return {};
    }

    // The .digital blocks: one group beside the families, the nodes its
    // transmitters drive tied to ground for the topology, and a warning for
    // every analog node that only shares its name with a logic net.
    Status add_digital() {
        const auto& nl = circuit_.digital.get();
        if (nl.instances.empty()) return {};
        if (!special_.make_digital)
            return ostrel::unexpected(
                SimError::unsupported(nl.instances.front().name + ": .digital blocks are not simulated yet"));
        auto part = special_.make_digital(nl);
        if (!part) return ostrel::unexpected(std::move(part).error());
        digital_ = std::move(part->group);
        for (auto n : part->driven_nodes) extra_edges_.emplace_back(n, 0);
        std::set<std::size_t> digital_nodes;
        std::set<std::string> digital_names;
        for (const auto& inst : nl.instances)
            for (const auto& pin : inst.pins) {
                if (auto* a = std::get_if<ostrel_netlist::circuit::DigitalPin::Analog>(&pin.v))
                    digital_nodes.insert(a->node);
                else if (auto* nets = std::get_if<ostrel_netlist::circuit::DigitalPin::Nets>(&pin.v))
                    digital_names.insert(nets->names.begin(), nets->names.end());
            }
        std::map<std::size_t, std::vector<std::string>> mixed;
        for (const auto& el : els())
            for (auto n : el.nodes) {
                if (n == 0 || n >= n_circuit_ || digital_nodes.count(n) ||
                    !digital_names.count(circuit_.node_names[n]))
                    continue;
                auto& names = mixed[n];
                if (std::find(names.begin(), names.end(), written_name(el)) == names.end()) names.push_back(written_name(el));
            }
        for (const auto& [n, names] : mixed) {
            std::string list;
            for (const auto& nm : names) list += (list.empty() ? "" : ", ") + nm;
            const std::string& node = circuit_.node_names[n];
            mixed_warnings_.push_back(list + " on node " + node +
                                      ", which is also a .digital net: logic nets and analog nodes are separate, so " +
                                      (names.size() == 1 ? "it is" : "they are") +
                                      " not connected to the logic signal D(" + node +
                                      "); connect through an a2d or d2a bridge.");
        }
        return {};
    }

    // Families whose devices depend on what else touches their nodes.
    void mark_family_nets() {
        for (std::size_t f = 0; f < FAMILY_COUNT; ++f)
            if (slots_[f] && special_.families[f].nets) special_.families[f].nets(*slots_[f], els(), next_node_);
    }

    // Families that resolve references between their elements once all exist.
    Status finish_families() {
        for (std::size_t f = 0; f < FAMILY_COUNT; ++f)
            if (slots_[f] && special_.families[f].finish)
                if (auto st = special_.families[f].finish(*slots_[f], e_.settings.params, handed_on_[f]); !st)
                    return ostrel::unexpected(e_.located(std::move(st).error()));
        return {};
    }

    // The topology check, or the islands and their leaks when it is off.
    Status check_topology() {
        const std::size_t n_total = next_node_;
        std::vector<std::size_t> grounded;
        for (const auto& ic : circuit_.ics)
            if (auto* nd = std::get_if<InitialCondition::Node>(&ic.v)) grounded.push_back(nd->node);
        if (!e_.settings.params.topologycheck) {
            e_.warnings.insert(e_.warnings.end(), mixed_warnings_.begin(), mixed_warnings_.end());
            topo_.island_nodes = topology::dc_islands(els(), extra_edges_, grounded, n_total);
            for (std::size_t f = 0; f < FAMILY_COUNT; ++f)
                if (slots_[f] && special_.families[f].dc_leaks) {
                    auto more = special_.families[f].dc_leaks(*slots_[f]);
                    topo_.leaks.insert(topo_.leaks.end(), std::make_move_iterator(more.begin()),
                                       std::make_move_iterator(more.end()));
                }
            return {};
        }
        std::vector<char> touched(n_total, 0);
        for (const auto& el : els())
            for (auto n : el.nodes)
                if (n < n_total) touched[n] = 1;
        for (const auto& [a, b] : extra_edges_) touched[a] = touched[b] = 1;
        std::set<std::string> digital_nets;
        for (const auto& inst : circuit_.digital->instances)
            for (const auto& pin : inst.pins)
                if (auto* nets = std::get_if<ostrel_netlist::circuit::DigitalPin::Nets>(&pin.v))
                    digital_nets.insert(nets->names.begin(), nets->names.end());
        auto name_of = [&](std::size_t v) -> std::string {
            if (v < n_circuit_) return circuit_.node_names[v];
            if (v >= first_extra_ && v - first_extra_ < extra_names_.size()) return extra_names_[v - first_extra_];
            return std::string("#").append(std::to_string(v));
        };
        auto quiet = [&](std::size_t v) {
            return !touched[v] && v < n_circuit_ && digital_nets.count(circuit_.node_names[v]) != 0;
        };
        auto topo = topology::analyze_with(els(), extra_edges_, grounded, n_total, name_of, quiet,
                                           [&](const Element& el) -> const std::string& { return written_name(el); });
        if (!topo) return ostrel::unexpected(std::move(topo).error());
        e_.warnings = std::move(topo->warnings);
        e_.warnings.insert(e_.warnings.end(), mixed_warnings_.begin(), mixed_warnings_.end());
        topo_.floating = std::move(topo->floating);
        topo_.gfloat_nodes = std::move(topo->gfloat_nodes);
        return {};
    }

    // Islands the operating point can shift by their leaks.
    void find_shiftable_islands() {
        const auto& island_nodes = topo_.island_nodes;
        if (island_nodes.empty()) return;
        for (const auto& el : els())
            if (devices::island_role(el) == devices::IslandRole::SpoilsAll || !el.exprs.empty()) return;
        const std::size_t n_total = next_node_;
        constexpr std::size_t NONE = static_cast<std::size_t>(-1);
        std::vector<std::size_t> island_of(n_total, NONE);
        for (std::size_t k = 0; k < island_nodes.size(); ++k)
            for (auto v : island_nodes[k]) island_of[v] = k;
        auto island_at = [&](std::size_t v) { return v < n_total ? island_of[v] : NONE; };
        std::vector<char> usable(island_nodes.size(), 1);
        std::vector<std::vector<std::tuple<std::string, std::size_t, std::size_t>>> sources(island_nodes.size());
        for (const auto& el : els()) {
            std::vector<std::size_t> touched;
            for (auto n : el.nodes)
                if (island_at(n) != NONE) touched.push_back(island_at(n));
            if (touched.empty()) continue;
            switch (devices::island_role(el)) {
                case devices::IslandRole::Passive:
                    break;
                case devices::IslandRole::Source: {
                    const std::size_t ia = island_at(el.nodes[0]), ib = island_at(el.nodes[1]);
                    if (ia != NONE && ia != ib) sources[ia].emplace_back(written_name(el), el.nodes[0], el.nodes[1]);
                    if (ib != NONE && ib != ia) sources[ib].emplace_back(written_name(el), el.nodes[0], el.nodes[1]);
                    break;
                }
                default:
                    for (auto k : touched) usable[k] = 0;
            }
        }
        for (std::size_t k = 0; k < island_nodes.size(); ++k) {
            if (!usable[k]) continue;
            Island isl;
            isl.nodes = island_nodes[k];
            for (const auto& [name, a, b, g] : topo_.leaks) {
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
            e_.system.islands.push_back(std::move(isl));
        }
    }

    // .ic and .nodeset into the hold group; branch .ic to the families.
    Status add_initial_conditions() {
        const bool wants_holds = !circuit_.ics.empty() || !circuit_.nodesets.empty();
        bool has_holds = false;
        for (const auto& ic : circuit_.ics)
            if (!std::holds_alternative<InitialCondition::Branch>(ic.v)) has_holds = true;
        for (const auto& [node, value] : circuit_.nodesets)
            if (node != 0) has_holds = true;
        if (special_.make_ichold) e_.ichold = special_.make_ichold();
        if (has_holds && !e_.ichold)
            return ostrel::unexpected(SimError::unsupported(".ic/.nodeset: initial-condition holds are not simulated yet"));
        if (!wants_holds) return {};
        for (const auto& ic : circuit_.ics) {
            if (auto* nd = std::get_if<InitialCondition::Node>(&ic.v)) {
                if (nd->node != 0) e_.ichold->add(nd->node, nd->value);
            } else if (auto* df = std::get_if<InitialCondition::Differential>(&ic.v)) {
                e_.ichold->add_diff(df->node, df->reference, df->value);
            }
        }
        for (const auto& ic : circuit_.ics) {
            auto* br = std::get_if<InitialCondition::Branch>(&ic.v);
            if (!br) continue;
            bool found = false;
            std::string_view noun;
            for (std::size_t f = 0; f < FAMILY_COUNT && !found; ++f) {
                if (noun.empty()) noun = devices::registry()[f].extras.branch_ic_noun;
                if (slots_[f] && special_.families[f].set_branch_ic)
                    found = special_.families[f].set_branch_ic(*slots_[f], br->device, br->value);
            }
            if (!found) return ostrel::unexpected(SimError::setup(".ic: unknown " + std::string(noun) + " " + br->device));
        }
        for (const auto& [node, value] : circuit_.nodesets)
            if (node != 0) e_.ichold->add_nodeset(node, value);
        return {};
    }

    // Families with devices in group order, then the shunts.
    Status list_groups() {
        for (std::size_t f = 0; f < FAMILY_COUNT; ++f)
            if (slots_[f] && !slots_[f]->is_empty()) {
                e_.groups.push_back(std::move(slots_[f]));
                e_.group_traits.push_back(devices::registry()[f].traits);
            }
        if (digital_) {
            e_.groups.push_back(std::move(digital_));
            e_.group_traits.emplace_back();
        }
        const double cshunt = e_.settings.params.cshunt;
        const double cshuntintern = e_.settings.params.cshuntintern;
        if (cshunt > 0 || cshuntintern > 0) {
            if (!special_.make_shunt)
                return ostrel::unexpected(SimError::unsupported("cshunt: shunt capacitances are not simulated yet"));
            e_.groups.push_back(special_.make_shunt(cshunt, cshuntintern, first_extra_, next_node_));
            e_.group_traits.emplace_back();
        }
        return {};
    }

    Status number_unknowns() {
        e_.caps.clear();
        for (auto& g : e_.groups) e_.caps.push_back(GroupCaps::of(*g));
        e_.unknowns.n_nodes = alloc_.size();
        for (auto& nm : extra_names_) alloc_.internal_node(nm);
        for (std::size_t gi = 0; gi < e_.groups.size(); ++gi) {
            const std::size_t first = alloc_.n_states;
            if (auto st = e_.groups[gi]->alloc_unknowns(alloc_); !st)
                return ostrel::unexpected(e_.located(std::move(st).error()));
            if (const auto* t = e_.caps[gi].tran; t && t->writes_all_states()) skipped_ += alloc_.n_states - first;
            else carry(first, alloc_.n_states);
        }
        const std::size_t first = alloc_.n_states;
        if (e_.ichold)
            if (auto st = e_.ichold->alloc_unknowns(alloc_); !st) return ostrel::unexpected(std::move(st).error());
        carry(first, alloc_.n_states);
        return {};
    }

    // The state slots [first, last) are copied after each transient step.
    void carry(std::size_t first, std::size_t last) {
        if (first == last) return;
        if (!carried_.empty() && carried_.back().second == first)
            carried_.back().second = last;
        else
            carried_.emplace_back(first, last);
    }

    // Every diagonal first, then leaks, then the groups; the pattern freezes.
    Status lay_out_matrix() {
        const std::size_t n = alloc_.size();
        std::unordered_map<std::string, std::size_t> node_map;
        for (std::size_t i = 0; i < circuit_.node_names.size(); ++i) node_map.emplace(lower(circuit_.node_names[i]), i);
        std::vector<std::string> output_names;
        {
            std::vector<ctx::OutVar> outs;
            for (auto& g : e_.groups) g->outputs(outs);
            output_names.reserve(outs.size());
            for (auto& o : outs) output_names.push_back(lower(o.name));
        }
        MatrixSystem& sys = e_.system;
        ostrel_sparse::PatternBuilder pb(n - 1);
        ctx::MatrixAlloc ma{pb, node_map, alloc_.branch_keys, output_names, sys.probes};
        std::vector<std::size_t> diag(n, 0);
        for (std::size_t i = 1; i < n; ++i) {
            diag[i] = ma.entry(i, i);
            if (alloc_.kinds[i] == UnknownKind::Node) sys.node_diag.push_back(diag[i]);
        }
        for (auto v : topo_.floating) sys.leak_dc.push_back(diag[v]);
        for (auto& isl : sys.islands) isl.pin_slot = diag[isl.nodes.front()];
        for (auto v : topo_.gfloat_nodes) sys.leak_ac.push_back(diag[v]);
        // The last group stamping each slot (the hold counts as one past the groups).
        std::vector<std::size_t> handed;
        ma.handed = &handed;
        std::vector<std::uint32_t>& owner = sys.slot_group;
        owner.assign(pb.nnz() + 1, MatrixSystem::NO_GROUP);
        auto note = [&](std::size_t gi) {
            if (owner.size() < pb.nnz() + 1) owner.resize(pb.nnz() + 1, MatrixSystem::NO_GROUP);
            for (std::size_t h : handed) owner[h] = static_cast<std::uint32_t>(gi);
            handed.clear();
        };
        for (std::size_t gi = 0; gi < e_.groups.size(); ++gi) {
            if (auto st = e_.groups[gi]->alloc_matrix(ma); !st) return ostrel::unexpected(e_.located(std::move(st).error()));
            note(gi);
        }
        if (e_.ichold) {
            if (auto st = e_.ichold->alloc_matrix(ma); !st) return ostrel::unexpected(std::move(st).error());
            note(e_.groups.size());
        }
        ma.handed = nullptr;
        sys.pattern = std::make_shared<const ostrel_sparse::Pattern>(std::move(pb).build());
        return {};
    }

    void make_solver_and_vectors() {
        const auto& opt = e_.settings.params;
        const std::size_t n = alloc_.size();
        // The names grew from the nodes' by the branches: the run keeps them
        // at their size, not at the capacity the last branch doubled them to.
        e_.unknowns.names = std::move(alloc_.names);
        e_.unknowns.names.shrink_to_fit();
        e_.unknowns.kinds = std::move(alloc_.kinds);
        MatrixSystem& sys = e_.system;
        ostrel_sparse::PivotTolerances tol;
        tol.rel = opt.pivrel;
        tol.abs = opt.pivtol * 1e-17;
        sys.lu = std::make_unique<ostrel_sparse::LuSolver<double>>(sys.pattern, tol);

        sys.leak_g = e_.settings.params.gfloat;
        sys.values.assign(sys.pattern->nnz() + 1, 0.0);
        sys.rhs.assign(n, 0.0);
        Iterate& it = e_.iterate;
        it.x.assign(n, 0.0);
        it.x_new.assign(n, 0.0);
        it.states = States(alloc_.n_states);
        if (skipped_ > 0) {
            it.states.carried = std::move(carried_);
            it.states.partial = true;
        }
        it.probe_values.assign(sys.probes.size(), 0.0);
    }

    const FlatCircuit& circuit_;
    const std::array<FamilyHooks, FAMILY_COUNT>& families_;
    const SpecialHooks& special_;
    const SimOptions& run_;
    Engine& e_;
    const std::size_t n_circuit_;
    const std::size_t first_extra_;  // the first node past the circuit's own
    std::size_t next_node_;
    std::vector<std::string> extra_names_;
    // The state ranges a transient step copies, and the count of slots it
    // need not copy.
    std::vector<std::pair<std::size_t, std::size_t>> carried_;
    std::size_t skipped_ = 0;
    std::vector<topology::Edge> extra_edges_;
    std::unique_ptr<DeviceGroup> digital_;
    std::vector<std::string> mixed_warnings_;
    std::optional<std::vector<Element>> owned_;
    const std::vector<Element>* els_;
    // Per element, its written name where it differs; empty once the
    // engine's own copy has taken them (or when none differs).
    std::vector<const std::string*> written_;
    std::set<std::string> referenced_;
    std::vector<PinProbe> pin_probes_;
    std::array<std::unique_ptr<DeviceGroup>, FAMILY_COUNT> slots_;
    std::array<std::size_t, FAMILY_COUNT> declared_{};  // the elements of each family's kinds
    std::array<std::vector<std::string>, FAMILY_COUNT> handed_on_;
    TopologyFacts topo_;
    ctx::UnknownAlloc alloc_{circuit_.node_names};
};

}  // namespace

ostrel::Expected<std::unique_ptr<Engine>, SimError> Engine::make(const FlatCircuit& circuit, const SimOptions& run) {
    return build_engine(circuit, family_hooks(), special_hooks(), run);
}

ostrel::Expected<std::unique_ptr<Engine>, SimError> build_engine(const FlatCircuit& circuit,
                                                                 const std::array<FamilyHooks, FAMILY_COUNT>& families,
                                                                 const SpecialHooks& special, const SimOptions& run) {
    std::unique_ptr<Engine> eng = EngineBuilder::blank();
    if (auto st = Builder(circuit, families, special, run, *eng).build(); !st) return ostrel::unexpected(std::move(st).error());
    return eng;
}

}  // namespace ostrel_sim::engine

namespace ostrel_sim {

std::size_t run_threads(const FlatCircuit& c) {
    // Asked once: each asking reads a file, and a stepped run asks per step.
    static const unsigned hw = std::thread::hardware_concurrency();
    const std::size_t cores = hw == 0 ? 1 : hw;
    const double t = ostrel_netlist::circuit::option_number(c, "threads");
    return t >= 1.0 && t < static_cast<double>(cores) ? static_cast<std::size_t>(t) : cores;
}

}  // namespace ostrel_sim
