// The charge-defined capacitors and flux-defined inductors as the registry
// sees them: C and L elements with Q= or Flux=. The kinds' facts belong to
// the linear capacitors and inductors.
#include "nonlinear_lc/nonlinear_lc.hpp"
#include "ostrel_devices/registry.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K C_TAKES[] = {K::Capacitor};
constexpr K L_TAKES[] = {K::Inductor};

}  // namespace

// The instance parameters its readers take from an element line.
constexpr std::string_view NL_CAP_INSTANCE[] = {nonlinear_lc::NL_CAP_EXPR};

const FamilyDescriptor& nl_cap_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::NlCap, "nonlinear_lc",
                          {"charge-defined capacitors", make_group<nonlinear_lc::NlCapGroup>,
                           add_element<nonlinear_lc::NlCapGroup>},
                          C_TAKES);
        d.reads_instance = [](const Element&, std::string_view n) {
            return accepts(NL_CAP_INSTANCE, n) ||
                   row_naming(nonlinear_lc::NL_CAP_PARAMS, n) != nullptr;
        };
        d.claims = [](const Element& e, const Model*) {
            return e.exprs.count(std::string(nonlinear_lc::NL_CAP_EXPR)) != 0;
        };
        d.params = nonlinear_lc::NL_CAP_PARAMS;
        return d;
    }();
    return d;
}

// The instance parameters its readers take from an element line.
constexpr std::string_view NL_IND_INSTANCE[] = {nonlinear_lc::NL_IND_EXPR};

const FamilyDescriptor& nl_ind_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::NlInd, "nonlinear_lc",
                          {"flux-defined inductors", make_group<nonlinear_lc::NlIndGroup>,
                           add_element<nonlinear_lc::NlIndGroup>},
                          L_TAKES);
        d.reads_instance = [](const Element&, std::string_view n) {
            return accepts(NL_IND_INSTANCE, n) ||
                   row_naming(nonlinear_lc::NL_IND_PARAMS, n) != nullptr;
        };
        d.claims = [](const Element& e, const Model*) {
            return e.exprs.count(std::string(nonlinear_lc::NL_IND_EXPR)) != 0;
        };
        d.params = nonlinear_lc::NL_IND_PARAMS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
