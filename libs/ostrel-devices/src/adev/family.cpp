// The special-function A-devices as the registry sees them.
#include "adev/adev.hpp"
#include "adev/adev_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Special};
constexpr KindFacts FACTS[] = {{K::Special, 'a', 8, {}}};

// Whether an element's pin is an A-device output (pins 6 and 7) or an
// input that loads nothing (pins 1-5); every other pin counts as analog.
bool is_adev(const Element& e) { return e.kind == K::Special && e.nodes.size() == 8; }

// Marks the outputs that drive nothing but A-device inputs: their
// transitions need no exact landing.
void classify_nets(DeviceGroup& g, std::span<const Element> elements, std::size_t node_count) {
    std::vector<std::uint32_t> drivers(node_count, 0), analog(node_count, 0);
    auto bump = [&](std::vector<std::uint32_t>& v, std::uint32_t n) {
        if (n < v.size()) ++v[n];
    };
    for (const Element& e : elements) {
        if (is_adev(e)) {
            bump(drivers, e.nodes[5]);
            bump(drivers, e.nodes[6]);
            bump(analog, e.nodes[7]);
        } else {
            for (std::uint32_t n : e.nodes) bump(analog, n);
        }
    }
    static_cast<adev::ADevGroup&>(g).set_logic_nets(drivers, analog, node_count);
}

}  // namespace

const FamilyDescriptor& adev_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::ADev, "adev",
                          {"A-devices", make_group<adev::ADevGroup>, add_element<adev::ADevGroup>}, TAKES,
                          FACTS);
        d.instance = adev::ADEV_PARAMS;
        d.traits.blocks_op_inspection = true;
        d.extras.nets = classify_nets;
        // An OTA or MOTA clocked by "eaclk=".
        d.steady_detector = [](const Element& e) {
            if (!e.model) return false;
            const std::string& m = *e.model;
            if (!(m.starts_with("ota") || m.starts_with("mota"))) return false;
            for (const auto& t : e.texts)
                if (t.starts_with("eaclk=")) return true;
            return false;
        };
        d.dc_edges = [](const Element& e, std::vector<Edge>& out) {
            if (e.nodes.size() < 8) return;
            out.emplace_back(e.nodes[5], e.nodes[7]);
            out.emplace_back(e.nodes[6], e.nodes[7]);
        };
        d.ac_hidden = [](const Element&, const Model*, const std::string& shown, std::vector<std::string>&,
                         std::vector<std::string>& names) {
            names.push_back("I1(" + shown + ")");
            names.push_back("I2(" + shown + ")");
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
