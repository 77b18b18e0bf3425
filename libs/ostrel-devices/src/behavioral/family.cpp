// The behavioural sources as the registry sees them: B elements, and the
// R, I, E, F, G, H elements whose value is an expression.
#include "behavioral/behavioral.hpp"
#include "laplace/laplace_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Behavioral, K::Resistor, K::CurrentSource, K::Vcvs,
                       K::Cccs,       K::Vccs,     K::Ccvs};
constexpr KindFacts FACTS[] = {{K::Behavioral, 'b', 2, 0}};

const ostrel_expr::Expr* expr(const Element& e, const char* key) {
    auto it = e.exprs.find(key);
    return it == e.exprs.end() ? nullptr : &it->second;
}

bool has_any(const Element& e, const char* key) {
    return e.exprs.count(key) != 0 || e.params.count(key) != 0;
}

bool current_like(const Element& e) {
    return e.kind == K::Behavioral && has_any(e, "i") && !has_any(e, "v") && !has_any(e, "r") &&
           !has_any(e, "p") && !has_any(e, "rpar");
}

bool claims(const Element& e, const Model*) {
    switch (e.kind) {
        case K::Behavioral:
            return true;
        case K::Resistor:
            return expr(e, "r") || expr(e, "value");
        case K::CurrentSource:
            return expr(e, "table") || expr(e, "i");
        default:  // E, F, G, H: a Laplace transfer belongs to the Laplace family
            return expr(e, "value") && !expr(e, "laplace");
    }
}

// A resistor's expression moves under "r"; a current source becomes a B
// element with its table or expression under "i".
std::optional<Element> adapt(const Element& e) {
    if (e.kind == K::Resistor) {
        const ostrel_expr::Expr* r = expr(e, "r");
        if (!r) r = expr(e, "value");
        Element copy = e;
        copy.exprs["r"] = *r;
        return copy;
    }
    if (e.kind == K::CurrentSource) {
        const ostrel_expr::Expr* i = expr(e, "table");
        if (!i) i = expr(e, "i");
        Element copy = e;
        copy.exprs["i"] = *i;
        copy.kind = K::Behavioral;
        return copy;
    }
    return std::nullopt;
}

// A Laplace transfer: a hidden source drives a new control node with the
// V= or I= expression, and the element becomes a controlled source of that
// node carrying the transfer.
ostrel::Expected<std::optional<Expansion>, SimError> split_laplace(const Element& e, const NewNodeFn& new_node) {
    if (!e.exprs.count("laplace")) return std::optional<Expansion>();
    const char* key = e.exprs.count("v") ? "v" : (e.exprs.count("i") ? "i" : nullptr);
    if (!key) return ostrel::unexpected(SimError::unsupported(e.name + ": Laplace= needs V= or I="));
    if (e.nodes.size() < 2)
        return ostrel::unexpected(
            SimError::setup(e.name + ": expected 2 nodes, got " + std::to_string(e.nodes.size())));
    const std::uint32_t node = new_node(e.name + "#lap");
    Expansion out{e, {}};
    Element& el = out.element;
    Element drive = el;
    drive.name = el.name + "#lapin";
    drive.nodes = {node, 0};
    ostrel_expr::Expr control = el.exprs.at(key);
    drive.exprs.clear();
    drive.exprs.emplace("v", std::move(control));
    drive.params.clear();
    drive.flags = {"__hidden"};
    ostrel_expr::Expr lap = el.exprs.at("laplace");
    el.kind = std::string_view(key) == "v" ? K::Vcvs : K::Vccs;
    el.exprs.clear();
    el.exprs.emplace("laplace", std::move(lap));
    el.nodes = {el.nodes[0], el.nodes[1], node, 0};
    out.added.push_back(std::move(drive));
    return std::optional<Expansion>(std::move(out));
}

}  // namespace

// The instance parameters its readers take: its own, and those of the
// transfer function it hands on.
constexpr auto BEHAVIORAL_INSTANCE = joined(line_rows<behavioral::BEHAVIORAL_LINE>, laplace::LAPLACE_PARAMS);

const FamilyDescriptor& behavioral_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Behavioral, "behavioral",
                          {"behavioural sources", make_group<behavioral::BehavioralGroup>,
                           add_with_model<behavioral::BehavioralGroup>},
                          TAKES, FACTS);
        d.instance = BEHAVIORAL_INSTANCE;
        d.claims = claims;
        d.adapt = adapt;
        d.expand = split_laplace;
        d.current_like = current_like;
        d.island_role = [](const Element&) { return IslandRole::SpoilsAll; };
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            if (!current_like(e) && e.nodes.size() > 1) out.emplace_back(e.nodes[0], e.nodes[1]);
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
