#include "dispatch.hpp"
#include "ascii.hpp"
#include "devices/passive/passive_r.hpp"
#include "devices/sources/sources.hpp"
#include "devices/controlled/controlled.hpp"
#include "devices/ammeter/ammeter.hpp"
#include "devices/common/linear_hooks.hpp"
#include "devices/passive/passive_lc.hpp"

#include "devices/behavioral/behavioral.hpp"
#include "devices/switch/switch.hpp"

#include "devices/bjt/bjt.hpp"
#include "devices/diode/diode.hpp"
#include "devices/mos/mos.hpp"

#include <cmath>
#include <limits>

namespace ostrel_sim::engine {

using ascii::lower;

using ostrel_netlist::circuit::ElementKind;

namespace {

// Adapters from the engine's add arguments to a family's own add operation.
template <class G>
std::unique_ptr<DeviceGroup> make_group() {
    return std::make_unique<G>();
}
template <class G>
Status add_e(DeviceGroup& g, const AddArgs& a) {
    return static_cast<G&>(g).add(a.element);
}
template <class G>
Status add_ep(DeviceGroup& g, const AddArgs& a) {
    return static_cast<G&>(g).add(a.element, a.params);
}
template <class G>
Status add_em(DeviceGroup& g, const AddArgs& a) {
    return static_cast<G&>(g).add(a.element, a.model);
}
template <class G>
Status add_emp(DeviceGroup& g, const AddArgs& a) {
    return static_cast<G&>(g).add(a.element, a.model, a.params);
}

}  // namespace

// One row per family in group order; a row without make is a family not
// built yet. Registering a family fills its row (and includes its header).
const std::array<FamilyHooks, FAMILY_COUNT>& family_hooks() {
    static const std::array<FamilyHooks, FAMILY_COUNT> table{{
        {"resistors", make_group<devices::passive::ResistorGroup>, add_emp<devices::passive::ResistorGroup>},
        {"capacitors", make_group<devices::passive::CapacitorGroup>, add_emp<devices::passive::CapacitorGroup>},
        {"inductors", make_group<devices::passive::InductorGroup>, add_ep<devices::passive::InductorGroup>},
        {"voltage sources", make_group<devices::sources::VSourceGroup>, add_e<devices::sources::VSourceGroup>},
        {"current sources", make_group<devices::sources::ISourceGroup>, add_e<devices::sources::ISourceGroup>},
        {"controlled sources", make_group<devices::controlled::ControlledGroup>, add_e<devices::controlled::ControlledGroup>},
        {"behavioural sources", make_group<devices::behavioral::BehavioralGroup>, add_emp<devices::behavioral::BehavioralGroup>},
        {"diodes", make_group<devices::diode::DiodeGroup>, add_emp<devices::diode::DiodeGroup>},
        {"switches", make_group<devices::switches::SwitchGroup>, devices::switches::add_to_group},
        {"bipolar transistors", make_group<devices::bjt::BjtGroup>, add_emp<devices::bjt::BjtGroup>},
        {"JFETs"},
        {"MESFETs"},
        {"IGBTs"},
        {"VBIC transistors"},
        {"Mextram transistors"},
        {"MOSFETs", make_group<devices::mos::MosGroup>, add_emp<devices::mos::MosGroup>},
        {"BSIM3 MOSFETs"},
        {"BSIM1/BSIM2 MOSFETs"},
        {"BSIM-SOI MOSFETs"},
        {"EKV MOSFETs"},
        {"HiSIM-HV MOSFETs"},
        {"BSIM4 MOSFETs"},
        {"VDMOS transistors"},
        {"charge-defined capacitors"},
        {"Laplace sources"},
        {"lossless transmission lines"},
        {"A-devices"},
        {"flux-defined inductors"},
        {"hysteretic-core inductors"},
        {"distributed RC lines"},
        {"lossy transmission lines"},
        {"state machines"},
        {"coupled lines"},
        {"current probes", make_group<devices::ammeter::AmmeterGroup>},
        {"frequency-response analysers"},
    }};
    return table;
}

const SpecialHooks& special_hooks() {
    return devices::linear_special_hooks();
}

namespace {

long rounded_level(const Model* model) {
    const double v = std::round(devices::mp(model, "level", 1.0));
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<long>::max())) return std::numeric_limits<long>::max();
    if (v <= static_cast<double>(std::numeric_limits<long>::min())) return std::numeric_limits<long>::min();
    return static_cast<long>(v);
}

bool is_vbic(const Model* model) {
    if (!model) return false;
    const long l = rounded_level(model);
    return l == 4 || l == 9;
}

bool is_mextram(const Model* model) {
    if (!model) return false;
    const long l = rounded_level(model);
    return l == 2 || l == 504;
}

bool is_chan(const Element& e) {
    return e.params.count("hc") || e.params.count("bs") || e.params.count("br");
}

std::size_t min_nodes(ElementKind k) {
    switch (k) {
        case ElementKind::Resistor:
        case ElementKind::Capacitor:
        case ElementKind::Inductor:
        case ElementKind::VoltageSource:
        case ElementKind::CurrentSource:
        case ElementKind::Vcvs:
        case ElementKind::Cccs:
        case ElementKind::Vccs:
        case ElementKind::Ccvs:
        case ElementKind::Behavioral:
        case ElementKind::Diode:
        case ElementKind::VSwitch:
        case ElementKind::ISwitch:
        case ElementKind::Fra:
            return 2;
        case ElementKind::Bjt:
        case ElementKind::Jfet:
        case ElementKind::Mosfet:
        case ElementKind::Mesfet:
        case ElementKind::Urc:
            return 3;
        case ElementKind::TLine:
        case ElementKind::Ltra:
        case ElementKind::Txl:
        case ElementKind::FraProbe:
            return 4;
        case ElementKind::Special:
            return 8;
        default:
            return 0;
    }
}

Family mos_family(const Model* model) {
    if (model && lower(model->kind) == "vdmos") return Family::Vdmos;
    double level = 1.0;
    if (model)
        if (auto it = model->params.find("level"); it != model->params.end()) level = it->second;
    auto is = [&](std::initializer_list<double> ls) {
        for (double l : ls)
            if (level == l) return true;
        return false;
    };
    if (is({49, 7, 8})) return Family::Bsim3;
    if (is({9})) return Family::BsimSoi;
    if (is({55, 12, 44})) return Family::Ekv;
    if (is({73})) return Family::HisimHv;
    if (is({14, 54})) return Family::Bsim4;
    if (is({4, 5})) return Family::Bsim12;
    return Family::Mos;
}

// A copy of e whose expression parameter `key` holds the expression found
// under `from`.
Element with_expr(const Element& e, const char* key, const ostrel_expr::Expr& expr) {
    Element copy = e;
    copy.exprs[key] = expr;
    return copy;
}

}  // namespace

ostrel::Expected<std::optional<Routed>, SimError> route(const Element& e, const Model* model, std::size_t node_count) {
    for (std::uint32_t n : e.nodes)
        if (n >= node_count)
            return ostrel::unexpected(SimError::setup(e.name + ": node index " + std::to_string(n) + " out of range"));
    const std::size_t need = min_nodes(e.kind);
    if (e.nodes.size() < need)
        return ostrel::unexpected(SimError::setup(e.name + ": expected " + std::to_string(need) + " nodes, got " +
                                                  std::to_string(e.nodes.size())));
    auto expr = [&](const char* key) -> const ostrel_expr::Expr* {
        auto it = e.exprs.find(key);
        return it == e.exprs.end() ? nullptr : &it->second;
    };
    auto to = [](Family f, std::optional<Element> changed = std::nullopt) {
        return std::optional<Routed>(Routed{f, std::move(changed)});
    };
    switch (e.kind) {
        case ElementKind::Resistor:
            if (auto* r = expr("r")) return to(Family::Behavioral, with_expr(e, "r", *r));
            if (auto* v = expr("value")) return to(Family::Behavioral, with_expr(e, "r", *v));
            return to(Family::Resistor);
        case ElementKind::Capacitor:
            return to(expr("q") ? Family::NlCap : Family::Capacitor);
        case ElementKind::Inductor:
            if (expr("flux")) return to(Family::NlInd);
            if (is_chan(e)) return to(Family::Chan);
            return to(Family::Inductor);
        case ElementKind::MutualInductance:
            return to(Family::Inductor);
        case ElementKind::VoltageSource:
            return to(Family::VSource);
        case ElementKind::CurrentSource: {
            const ostrel_expr::Expr* i = expr("table");
            if (!i) i = expr("i");
            if (i) {
                Element copy = with_expr(e, "i", *i);
                copy.kind = ElementKind::Behavioral;
                return to(Family::Behavioral, std::move(copy));
            }
            return to(Family::ISource);
        }
        case ElementKind::Vcvs:
        case ElementKind::Cccs:
        case ElementKind::Vccs:
        case ElementKind::Ccvs:
            if (expr("laplace")) return to(Family::Laplace);
            if (expr("value")) return to(Family::Behavioral);
            return to(Family::Controlled);
        case ElementKind::Behavioral:
            return to(Family::Behavioral);
        case ElementKind::Diode:
            return to(Family::Diode);
        case ElementKind::VSwitch:
        case ElementKind::ISwitch:
            return to(Family::Switch);
        case ElementKind::Bjt:
            if (is_vbic(model)) return to(Family::Vbic);
            if (is_mextram(model)) return to(Family::Mextram);
            return to(Family::Bjt);
        case ElementKind::Jfet:
            return to(Family::Jfet);
        case ElementKind::Mosfet:
            return to(mos_family(model));
        case ElementKind::Mesfet: {
            const std::string type = model ? lower(model->kind) : std::string();
            if (type == "nmf" || type == "pmf") return to(Family::Mesfet);
            if (type == "nigbt" || type == "pigbt") return to(Family::Igbt);
            return ostrel::unexpected(SimError::unsupported(e.name + ": Z element with model type `" + type + "`"));
        }
        case ElementKind::TLine:
            return to(Family::TLine);
        case ElementKind::Ltra:
        case ElementKind::Txl:
            return to(Family::Ltra);
        case ElementKind::Urc:
            return to(Family::Urc);
        case ElementKind::Special:
            return to(Family::ADev);
        case ElementKind::Fra:
            return to(Family::Fra);
        case ElementKind::FraProbe:
            return std::optional<Routed>();
        case ElementKind::Cpl:
            return to(Family::Cpl);
        case ElementKind::Machine:
            return to(Family::Machine);
    }
    return std::optional<Routed>();
}

}  // namespace ostrel_sim::engine
