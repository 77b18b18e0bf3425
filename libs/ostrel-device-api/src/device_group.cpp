/*
 * Gives the device group classes neutral method bodies and reads model and element parameters on
 * their behalf. The defaults do nothing, return empty results or, for time limits, return
 * infinity, so a group can leave a step it has no part in to them. The parameter helpers treat a
 * missing model like a missing entry. device_temp() then turns the instance, model and circuit
 * temperatures into one kelvin value.
 */
#include <array>
#include <cmath>
#include <limits>

#include "ostrel_device_api/devices.hpp"

#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

std::optional<double> direct(const Model& model, std::string_view name) {
    const auto it = model.params.find(std::string(name));
    if (it == model.params.end()) return std::nullopt;
    return it->second;
}

}  // namespace

Status DeviceGroup::alloc_unknowns(UnknownAlloc&) { return {}; }
void DeviceGroup::outputs(std::vector<OutVar>&) const {}
void DeviceGroup::eval_outputs(Solution, const States&, std::vector<double>&) {}
void DeviceGroup::eval_outputs_ac(std::span<const std::complex<double>>, double, std::vector<std::complex<double>>&) {}
Status DeviceGroup::set_temp(const SimParams&, double) { return {}; }
std::vector<std::string> DeviceGroup::take_warnings() { return {}; }

Status TransientGroup::check_tran() { return {}; }
void TransientGroup::resolve_tran(double, double) {}
// Infinity is the neutral answer for a time bound: taking the minimum with a finite bound leaves
// that one unchanged.
std::pair<double, double> TransientGroup::time_hints() { return {INF, INF}; }
void TransientGroup::init_uic(Solution, States&) {}
double TransientGroup::trunc(TruncCtx&, Solution, Solution) { return INF; }
void TransientGroup::accept(Solution, States&, double) {}
bool TransientGroup::take_event() { return false; }
bool TransientGroup::take_restart() { return false; }
Status TransientGroup::take_failure() { return {}; }
double TransientGroup::time_limit(const TimeQuery&) { return INF; }

void DcGroup::set_op_report(bool) {}
void DcGroup::dc_point(std::optional<Solution>) {}
bool DcGroup::set_dc_override(std::string_view, std::optional<double>) { return false; }
std::optional<double> DcGroup::dc_value_of(std::string_view) const { return std::nullopt; }
bool DcGroup::suspend_ics(bool) { return false; }
bool DcGroup::op_settle(Solution) { return false; }

void NoiseGroup::noise(const NoiseCtx&, std::vector<NoiseSrc>&) {}

// These three belong together. A group that returns values here also needs its own load_extra,
// since the default drops what it is handed, and its own check_extra, since the default does not
// look at the span.
std::vector<double> StateFileGroup::save_extra() const { return {}; }
Status StateFileGroup::check_extra(std::span<const double>) const { return {}; }
void StateFileGroup::load_extra(std::span<const double>) {}

std::vector<double> LogicGroup::hold_logic(std::optional<Solution>, const States&) { return {}; }
std::vector<ostrel_wave::DigitalTrace> LogicGroup::digital_traces(double) { return {}; }

// Only groups whose grain is nonzero are asked for a range.
void SplitGroup::load_range(LoadCtx&, std::size_t, std::size_t) {}
double SplitGroup::trunc_range(TruncCtx&, Solution, Solution, std::size_t, std::size_t) { return INF; }
void SplitGroup::footprint(std::size_t, std::vector<std::size_t>&, std::vector<std::size_t>&) const {}

std::optional<double> lookup(const Model& model, std::string_view name) { return direct(model, name); }

std::optional<double> mp(const Model* model, std::string_view name) {
    if (!model) return std::nullopt;
    return lookup(*model, name);
}

double mp(const Model* model, std::string_view name, double dflt) { return mp(model, name).value_or(dflt); }

// The order of names is their priority: the first one present wins, even if its value is 0. With
// names a, b and a model holding only b = 2, the result is 2.
double mpa(const Model* model, std::initializer_list<std::string_view> names, double dflt) {
    if (!model) return dflt;
    for (std::string_view n : names)
        if (auto v = lookup(*model, n)) return *v;
    return dflt;
}

// Tests presence, not value: a parameter that is set to 0 still counts as given.
bool mgiven(const Model* model, std::string_view name) { return model && direct(*model, name); }

bool mflag(const Model* model, std::string_view name) {
    if (!model) return false;
    // A number below 0.5 does not settle the answer; the text entries are still searched.
    if (auto v = direct(*model, name); v && *v >= 0.5) return true;
    // A text entry counts by being there; its content is not read.
    return model->text.count(std::string(name)) != 0;
}

std::optional<double> param(const Element& element, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        const auto it = element.params.find(std::string(n));
        if (it != element.params.end()) return it->second;
    }
    return std::nullopt;
}

// Flags are compared through ieq, while param() above finds names only by exact match.
bool has_flag(const Element& element, std::string_view word) {
    for (const auto& f : element.flags)
        if (ostrel::ascii::ieq(f, word)) return true;
    return false;
}

// The element's own temp comes before the model's t_abs. Without either the result is empty and
// the caller has to fall back.
std::optional<double> dev_temp(const Element& element, const Model* model) {
    if (auto t = param(element, {"temp"})) return t;
    return mp(model, "t_abs");
}

double dev_dtemp(const Model* model) {
    if (!model) return 0.0;
    if (auto v = direct(*model, "t_rel_gobal")) return *v;
    if (auto v = direct(*model, "t_rel_global")) return *v;
    return 0.0;
}

std::pair<std::optional<double>, double> model_temp(const Model* model) {
    return {mp(model, "t_abs"), dev_dtemp(model)};
}

// Picks by priority: instance, model, then circuit. The offset is added only to the circuit
// temperature, as the other two replace it outright. In degrees Celsius, a circuit at 27 with
// dtemp 10 gives 310.15, but with t_abs 50 the result is 323.15 and dtemp has no effect.
double device_temp(std::optional<double> inst_temp, std::optional<double> t_abs, double dtemp, double circuit_temp) {
    double c;
    if (inst_temp)
        c = *inst_temp;
    else if (t_abs)
        c = *t_abs;
    else
        c = circuit_temp + dtemp;
    return c + 273.15;
}

}  // namespace ostrel_sim::devices
