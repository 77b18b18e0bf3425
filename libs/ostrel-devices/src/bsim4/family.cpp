// The BSIM4 MOSFETs as the registry sees them: the M elements whose card
// asks for level 14 or 54.
#include "bsim4/bsim4.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr int LEVELS[] = {14, 54};
constexpr CardDecl CARDS[] = {{.letter = 'm', .types = MOSFET_TYPES, .levels = LEVELS, .list = "bsim4"}};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

Status add(DeviceGroup& g, const AddArgs& a) {
    return static_cast<bsim4::Bsim4Group&>(g).add(a.element, a.model, a.params);
}

}  // namespace

const FamilyDescriptor& bsim4_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Bsim4, "bsim4", {"BSIM4 MOSFETs", make_group<bsim4::Bsim4Group>, add}, TAKES);
        // The rows, and the instance names the model's own table reads.
        d.instance = line_rows<bsim4::BSIM4_LINE>;
        d.reads_instance = [](const Element&, std::string_view n) {
            return accepts(bsim4::BSIM4_LINE, n) || bsim4::Inst::accepts(n);
        };
        d.params = bsim4::B4_PARAMS;
        d.cards = CARDS;
        d.traits.extra_stall_round = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
