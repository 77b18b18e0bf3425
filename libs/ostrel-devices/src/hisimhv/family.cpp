// The HiSIM-HV MOSFETs as the registry sees them: the M elements whose card
// asks for level 73.
#include "hisimhv/hisimhv.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr int LEVELS[] = {73};
constexpr CardDecl CARDS[] = {{.letter = 'm', .types = MOSFET_TYPES, .levels = LEVELS, .list = "hisimhv"}};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

// The card and the element are set up (so that their errors reach the
// user); a device that asks for what is not built yet is refused rather
// than simulated wrongly.
Status add(DeviceGroup& g, const AddArgs& a) {
    auto& group = static_cast<hisimhv::HisimHvGroup&>(g);
    return group.add(a.element, a.model, a.params);
}

}  // namespace

const FamilyDescriptor& hisimhv_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::HisimHv, "hisimhv",
                          {"HiSIM-HV MOSFETs", make_group<hisimhv::HisimHvGroup>, add}, TAKES);
        // The rows, and the instance names the model's own table reads.
        d.instance = line_rows<hisimhv::HISIMHV_LINE>;
        d.reads_instance = [](const Element&, std::string_view n) {
            return accepts(hisimhv::HISIMHV_LINE, n) || hisimhv::Inst::accepts(n);
        };
        d.params = hisimhv::HSMHV_PARAMS;
        d.cards = CARDS;
        d.traits.extra_stall_round = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
