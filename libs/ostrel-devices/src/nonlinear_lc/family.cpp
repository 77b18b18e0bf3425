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

// The instance parameters its readers take from an element line: the
// expression that makes the element this family's, then the bound rows.
constexpr std::array<ParamSpec, 1> NL_CAP_EXPR_ROW = {
    {{nonlinear_lc::NL_CAP_EXPR, "", kUnset, "C", "charge, an expression of the voltage x"}}};
constexpr auto NL_CAP_INSTANCE = joined(NL_CAP_EXPR_ROW, nonlinear_lc::NL_CAP_PARAMS);

const FamilyDescriptor& nl_cap_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::NlCap, "nonlinear_lc",
                          {"charge-defined capacitors", make_group<nonlinear_lc::NlCapGroup>,
                           add_element<nonlinear_lc::NlCapGroup>},
                          C_TAKES);
        d.instance = NL_CAP_INSTANCE;
        d.claims = [](const Element& e, const Model*) {
            return e.exprs.count(std::string(nonlinear_lc::NL_CAP_EXPR)) != 0;
        };
        d.params = nonlinear_lc::NL_CAP_PARAMS;
        return d;
    }();
    return d;
}

constexpr std::array<ParamSpec, 1> NL_IND_EXPR_ROW = {
    {{nonlinear_lc::NL_IND_EXPR, "", kUnset, "Wb", "flux, an expression of the current x"}}};
constexpr auto NL_IND_INSTANCE = joined(NL_IND_EXPR_ROW, nonlinear_lc::NL_IND_PARAMS);

const FamilyDescriptor& nl_ind_family() {
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::NlInd, "nonlinear_lc",
                          {"flux-defined inductors", make_group<nonlinear_lc::NlIndGroup>,
                           add_element<nonlinear_lc::NlIndGroup>},
                          L_TAKES);
        d.instance = NL_IND_INSTANCE;
        d.claims = [](const Element& e, const Model*) {
            return e.exprs.count(std::string(nonlinear_lc::NL_IND_EXPR)) != 0;
        };
        d.params = nonlinear_lc::NL_IND_PARAMS;
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
