// The lossless transmission lines as the registry sees them.
#include "ostrel_devices/registry.hpp"
#include "tline/tline.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr ElementKind TAKES[] = {ElementKind::TLine};
constexpr KindFacts FACTS[] = {{ElementKind::TLine, 't', 4, {}}};

}  // namespace

const FamilyDescriptor& tline_family() {
    // Built on the first call and returned by reference from then on. The lambda lets instance and
    // dc_edges be filled in before the descriptor becomes const, so every caller sees the same
    // complete object.
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::TLine, "tline",
                          {"lossless transmission lines", make_group<tline::TLineGroup>,
                           add_element<tline::TLineGroup>},
                          TAKES, FACTS);
        d.instance = line_rows<tline::TLINE_LINE>;
        d.dc_edges = line_edges;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
