// The Mextram transistors as the registry sees them: Q elements whose model
// level, rounded, names Mextram. The Q kind itself is declared by the
// Gummel-Poon family.
#include "mextram/mextram.hpp"
#include "mextram/mextram_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr int LEVELS[] = {2, 504};
constexpr CardDecl CARDS[] = {{.letter = 'q', .types = BIPOLAR_TYPES, .levels = LEVELS, .list = "mextram"}};

constexpr ElementKind TAKES[] = {ElementKind::Bjt};

}  // namespace

const FamilyDescriptor& mextram_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Mextram, "mextram",
                          {"Mextram transistors", make_group<mextram::MextramGroup>,
                           add_with_model<mextram::MextramGroup>},
                          TAKES);
        d.instance = line_rows<mextram::MEXTRAM_LINE>;
        d.params = mextram::MEXTRAM_PARAMS;
        d.cards = CARDS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
