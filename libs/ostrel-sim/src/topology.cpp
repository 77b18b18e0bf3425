// The circuit graph's DC checks, in order: a loop of elements that fix a
// voltage ends the build with an error; then the nodes are joined along
// every DC path, and a group cut off from ground is floating unless all of
// it is dangling (peeled away end by end from nodes of one connection); a
// current source into a cut-off group not named yet names it; last, the
// charge paths (capacitors) join too, and the groups still without a path to
// ground get gfloat. Each warning names an element on its node, so that it
// can be placed on a line of the netlist. Families declare which elements conduct, fix a voltage
// or carry charge; this file names none.
#include "ostrel_sim/topology.hpp"

#include "ostrel_devices/registry.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace ostrel_sim::topology {

Dsu::Dsu(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
}

std::size_t Dsu::find(std::size_t x) {
    while (parent_[x] != x) {
        parent_[x] = parent_[parent_[x]];
        x = parent_[x];
    }
    return x;
}

bool Dsu::unite(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a), rb = find(b);
    if (ra == rb) return false;
    if (ra < rb)
        parent_[rb] = ra;
    else
        parent_[ra] = rb;
    return true;
}

// Which elements conduct at DC between which nodes is each family's own
// declaration.
bool is_current_like(const Element& e) { return devices::is_current_like(e); }

std::vector<Edge> dc_edges(const Element& e) { return devices::dc_edges(e); }

namespace {

Dsu connect(const std::vector<Element>& elements, const std::vector<Edge>& extra,
            const std::vector<std::size_t>& grounded, std::size_t n) {
    Dsu d(n);
    for (std::size_t k : grounded) d.unite(0, k);
    for (const auto& [a, b] : extra) d.unite(a, b);
    for (const auto& e : elements)
        for (const auto& [a, b] : dc_edges(e)) d.unite(a, b);
    return d;
}

struct VEdge {
    std::size_t a, b;
    const std::string* name;
};

std::optional<std::string> loop_partner(const std::vector<VEdge>& edges, std::size_t a, std::size_t b) {
    std::vector<std::pair<std::size_t, const std::string*>> stack{{a, nullptr}};
    std::vector<std::size_t> visited{a};
    while (!stack.empty()) {
        const auto [node, name] = stack.back();
        stack.pop_back();
        if (node == b) return name ? std::optional<std::string>(*name) : std::nullopt;
        for (const auto& e : edges) {
            std::size_t other;
            if (e.a == node)
                other = e.b;
            else if (e.b == node)
                other = e.a;
            else
                continue;
            if (std::find(visited.begin(), visited.end(), other) != visited.end()) continue;
            visited.push_back(other);
            stack.emplace_back(other, name ? name : e.name);
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::vector<std::size_t>> dc_islands(const std::vector<Element>& elements, const std::vector<Edge>& extra,
                                                 const std::vector<std::size_t>& grounded, std::size_t n) {
    std::vector<std::vector<std::size_t>> islands;
    if (n <= 1) return islands;
    Dsu d = connect(elements, extra, grounded, n);
    const std::size_t r0 = d.find(0);
    std::map<std::size_t, std::size_t> index_of_root;
    for (std::size_t l = 1; l < n; ++l) {
        const std::size_t r = d.find(l);
        if (r == r0) continue;
        auto [it, fresh] = index_of_root.try_emplace(r, islands.size());
        if (fresh) islands.emplace_back();
        islands[it->second].push_back(l);
    }
    return islands;
}

ostrel::Expected<Topology, SimError> analyze_with(const std::vector<Element>& elements,
                                                  const std::vector<Edge>& extra,
                                                  const std::vector<std::size_t>& grounded, std::size_t n,
                                                  const std::function<std::string(std::size_t)>& name_of,
                                                  const std::function<bool(std::size_t)>& is_quiet,
                                                  const std::function<const std::string&(const Element&)>& element_name) {
    auto named = [&](const Element& e) -> const std::string& { return element_name ? element_name(e) : e.name; };
    Topology topo;
    if (n == 0) return topo;

    // Stage 0: loops of elements that fix a voltage.
    {
        Dsu d(n);
        std::vector<VEdge> recorded;
        for (const auto& e : elements) {
            if (!devices::fixes_voltage(e) || e.nodes.size() < 2) continue;
            const std::size_t a = e.nodes[0], b = e.nodes[1];
            if (a == b) continue;
            if (d.unite(a, b)) {
                recorded.push_back({a, b, &named(e)});
                continue;
            }
            const std::string partner = loop_partner(recorded, a, b).value_or("?");
            return ostrel::unexpected(
                SimError::setup("Voltage source " + named(e) + " and voltage source " + partner +
                                " are paralleled making an over-defined circuit matrix. You will need to "
                                "correct the circuit or add some series resistance.")
                    .at(named(e), e.origin));
        }
    }

    // Stage 1: DC connectivity and dangling nodes.
    Dsu d = connect(elements, extra, grounded, n);
    const std::size_t r0 = d.find(0);
    constexpr std::size_t GROUNDED = static_cast<std::size_t>(-1);
    std::vector<std::size_t> group(n, GROUNDED);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = d.find(i);
        if (r != r0) group[i] = r;
    }

    std::vector<std::vector<std::size_t>> incid;
    for (const auto& e : elements) {
        if (!devices::counts_for_dangling(e)) continue;
        std::vector<std::size_t> list(e.nodes.begin(), e.nodes.end());
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        incid.push_back(std::move(list));
    }
    for (const auto& [a, b] : extra) incid.push_back(a == b ? std::vector<std::size_t>{a} : std::vector<std::size_t>{a, b});
    std::vector<std::vector<std::size_t>> lists_of(n);
    for (std::size_t k = 0; k < incid.size(); ++k)
        for (std::size_t v : incid[k])
            if (v < n) lists_of[v].push_back(k);
    std::vector<std::size_t> degree(n);
    for (std::size_t v = 0; v < n; ++v) degree[v] = lists_of[v].size();
    std::vector<char> alive(incid.size(), 1), removed(n, 0);
    std::vector<std::size_t> stack;
    for (std::size_t v = 1; v < n; ++v)
        if (degree[v] == 1) stack.push_back(v);
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        if (removed[i] || degree[i] != 1) continue;
        removed[i] = 1;
        for (std::size_t k : lists_of[i]) {
            if (!alive[k]) continue;
            alive[k] = 0;
            for (std::size_t m : incid[k]) {
                if (m == i || m == 0 || m >= n) continue;
                --degree[m];
                if (degree[m] == 1) stack.push_back(m);
            }
        }
        degree[i] = 0;
    }

    // A circuit that nowhere touches node 0 has every node floating; that is
    // said once, not node by node.
    bool grounded_anywhere = !grounded.empty();
    for (const auto& [a, b] : extra) grounded_anywhere = grounded_anywhere || a == 0 || b == 0;
    for (const auto& e : elements)
        for (std::size_t v : e.nodes) grounded_anywhere = grounded_anywhere || v == 0;
    if (!grounded_anywhere && n > 1) topo.warnings.push_back("the circuit has no ground (node 0)");
    // An element on each node, so that a warning about the node points at a
    // line of the netlist.
    std::vector<const Element*> first_on(n, nullptr);
    for (const auto& e : elements)
        for (std::size_t v : e.nodes)
            if (v < n && !first_on[v]) first_on[v] = &e;
    auto on = [&](std::size_t v) {
        return first_on[v] ? " (" + named(*first_on[v]) + " connects to it)" : std::string();
    };

    std::map<std::size_t, std::size_t> floating_groups;
    for (std::size_t i = 1; i < n; ++i)
        if (group[i] != GROUNDED && !removed[i] && degree[i] != 0) floating_groups[group[i]] = i;
    for (const auto& [root, v] : floating_groups) {
        topo.floating.push_back(v);
        if (grounded_anywhere)
            topo.warnings.push_back("Node " + name_of(v) + " is floating: it has no DC path to ground" + on(v) + ".");
    }

    // Stage 2: current sources into floating groups.
    for (const auto& e : elements) {
        if (!is_current_like(e)) continue;
        for (std::size_t pos = 0; pos < 2 && pos < e.nodes.size(); ++pos) {
            const std::size_t m = e.nodes[pos];
            if (m == 0 || m >= n || group[m] == GROUNDED || floating_groups.count(group[m])) continue;
            floating_groups[group[m]] = m;
            topo.floating.push_back(m);
            topo.warnings.push_back("Node " + name_of(m) + " is floating and connected to current source " + named(e));
        }
    }

    // Stage 3: no path to ground even through charge paths.
    for (const auto& e : elements)
        if (devices::charge_path(e) && e.nodes.size() >= 2) d.unite(e.nodes[0], e.nodes[1]);
    for (std::size_t v : topo.floating) d.unite(0, v);
    const std::size_t g0 = d.find(0);
    std::map<std::size_t, std::size_t> unreached;
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t r = d.find(i);
        if (r != g0) unreached[r] = i;
    }
    for (const auto& [root, v] : unreached) {
        if (grounded_anywhere && !is_quiet(v))
            topo.warnings.push_back("Node " + name_of(v) + " has no path to ground, not even through a capacitor" +
                                    on(v) + "; gfloat is added to ground.");
        topo.floating.push_back(v);
        topo.gfloat_nodes.push_back(v);
    }
    std::sort(topo.floating.begin(), topo.floating.end());
    topo.floating.erase(std::unique(topo.floating.begin(), topo.floating.end()), topo.floating.end());
    return topo;
}

}  // namespace ostrel_sim::topology
