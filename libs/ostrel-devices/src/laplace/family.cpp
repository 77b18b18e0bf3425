// The Laplace transfer elements as the registry sees them: E, F, G and H
// elements with Laplace=. The kinds' facts belong to the controlled
// sources, which take these elements when they carry no transfer function.
#include "laplace/laplace.hpp"
#include "laplace/laplace_params.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::Vcvs, K::Cccs, K::Vccs, K::Ccvs};

Status add(DeviceGroup& g, const AddArgs& a) {
    return static_cast<laplace::LaplaceGroup&>(g).add(a.element, a.params);
}

}  // namespace

// The instance parameters its readers take from an element line: the
// transfer function, then the bound rows.
constexpr std::array<ParamSpec, 1> LAPLACE_EXPR_ROW = {{{"laplace", "", kUnset, "", "transfer function in s"}}};
constexpr auto LAPLACE_INSTANCE = joined(LAPLACE_EXPR_ROW, laplace::LAPLACE_PARAMS);

const FamilyDescriptor& laplace_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Laplace, "laplace",
                          {"Laplace sources", make_group<laplace::LaplaceGroup>, add}, TAKES);
        d.instance = LAPLACE_INSTANCE;
        d.claims = [](const Element& e, const Model*) { return e.exprs.count("laplace") != 0; };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
