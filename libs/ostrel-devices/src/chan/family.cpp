// The hysteretic-core inductors as the registry sees them: L elements with
// core material parameters and no Flux= law. The kind's facts belong to
// the linear inductors.
#include "chan/chan.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

constexpr ElementKind TAKES[] = {ElementKind::Inductor};

}  // namespace

const FamilyDescriptor& chan_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Chan, "chan",
                          {"hysteretic-core inductors", make_group<chan::ChanGroup>, add_element<chan::ChanGroup>},
                          TAKES);
        d.instance = chan::CHAN_PARAMS;
        d.claims = [](const Element& e, const Model*) { return chan::is_chan(e); };
        d.params = chan::CHAN_PARAMS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
