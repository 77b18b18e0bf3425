// The BSIM-SOI MOSFETs as the registry sees them: the M elements whose card
// asks for level 9.
#include "bsimsoi/bsimsoi.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {

namespace {

// A BSIM-SOI transistor takes up to seven nodes (body and temperature).
constexpr int LEVELS[] = {9};
constexpr CardDecl CARDS[] = {{.letter = 'm', .types = MOSFET_TYPES, .levels = LEVELS, .list = "b3soi",
                                .level_note = "the SOI model", .max_nodes = 7}};

constexpr ElementKind TAKES[] = {ElementKind::Mosfet};

}  // namespace

const FamilyDescriptor& bsimsoi_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::BsimSoi, "bsimsoi",
                          {"BSIM-SOI MOSFETs", make_group<bsimsoi::BsimSoiGroup>,
                           add_with_model<bsimsoi::BsimSoiGroup>},
                          TAKES);
        // The rows, and the instance names the model's own table reads.
        d.instance = line_rows<bsimsoi::SOI_LINE>;
        d.reads_instance = [](const Element&, std::string_view n) {
            return accepts(bsimsoi::SOI_LINE, n) || bsimsoi::Inst::accepts(n);
        };
        d.params = bsimsoi::SOI_PARAMS;
        d.cards = CARDS;
        d.traits.extra_stall_round = true;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
