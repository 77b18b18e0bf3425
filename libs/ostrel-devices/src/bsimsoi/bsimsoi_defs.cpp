/*
 * Stores named values from a model card or an element line into the records and reports whether
 * the name was known. Model::set finds the name in the family's parameter table, and the row's
 * index there also selects its binding. Inst uses its own table, built and sorted on first use so
 * that find can search it by halves. An unknown name returns false and changes nothing.
 */
#include "bsimsoi/bsimsoi_defs.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ostrel_sim::devices::bsimsoi {

namespace {

template <class R>
struct Entry {
    std::string_view name;
    double R::*value;
    bool R::Given::*given;
};

template <class R>
std::vector<Entry<R>> sorted(std::vector<Entry<R>> v) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return v;
}

const std::vector<Entry<Inst>>& inst_names() {
    static const auto t = [] {
        std::vector<Entry<Inst>> v;
#define SOI_ROW(n, d) v.push_back({#n, &Inst::n, &Inst::Given::n});
        SOI_INST(SOI_ROW)
#undef SOI_ROW
        return sorted(std::move(v));
    }();
    return t;
}

template <class R>
const Entry<R>* find(const std::vector<Entry<R>>& t, std::string_view name) {
    // lower_bound gives the first entry not below name, so the next line must still test for
    // equality.
    auto it = std::lower_bound(t.begin(), t.end(), name, [](const auto& e, std::string_view n) { return e.name < n; });
    return it != t.end() && it->name == name ? &*it : nullptr;
}

bool one_of(std::string_view n, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

}  // namespace

Model::Model() { bsim_common::card_defaults(*this, SOI_PARAMS, SOI_BINDS); }

bool Model::set(std::string_view name, double value) {
    const std::size_t i = bsim_common::card_index<SOI_PARAMS>(name);
    if (i == SOI_PARAMS.size() || !SOI_BINDS[i].field) return false;
    const auto field = SOI_BINDS[i].field;
    // For example, 1.7e23 is stored as 1.7e17; values up to 1e20 are kept.
    if (field == &Model::nch && value > 1e20) value *= 1e-6;  // given in m^-3
    if (field == &Model::ngate && value > 1e23) value *= 1e-6;
    // Degrees Celsius become kelvin: 27 is stored as 300.15.
    if (field == &Model::tnom) value += 273.15;
    bsim_common::card_store(*this, SOI_BINDS[i], value);
    return true;
}

bool Inst::accepts(std::string_view name) { return find(inst_names(), name) != nullptr; }

bool Inst::set(std::string_view name, double value) {
    const auto* e = find(inst_names(), name);
    if (!e) return false;
    // These are switches, so a fraction is dropped towards zero: 1.9 becomes 1.
    if (one_of(name, {"off", "bjtoff", "debug", "tnodeout", "rgatemod", "soimod"})) value = std::trunc(value);
    this->*(e->value) = value;
    given.*(e->given) = true;
    return true;
}

}  // namespace ostrel_sim::devices::bsimsoi
