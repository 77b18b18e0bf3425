/*
 * Turns the names on model cards and element lines into writes to the device records, through
 * tables generated from the parameter lists. Storing a value also raises its given flag, which
 * later lets a stated value be told from a default.
 */
#include "bsim4/bsim4_defs.hpp"

#include <cmath>
#include <unordered_map>

namespace ostrel_sim::devices::bsim4 {

namespace {

// How an instance line's value is stored.
enum class Kind : unsigned char { Real, Switch };

template <class Rec>
struct Entry {
    double Rec::*field = nullptr;
    bool Rec::Given::*flag = nullptr;
    Kind kind = Kind::Real;
};

// Built on first use; the keys view string literals, so they stay valid for the whole run.
const std::unordered_map<std::string_view, Entry<Inst>>& inst_names() {
    static const auto table = [] {
        std::unordered_map<std::string_view, Entry<Inst>> t;
#define B4_ENTRY(n, f, tr) t.emplace(#n, Entry<Inst>{&Inst::f, &Inst::Given::f, tr ? Kind::Switch : Kind::Real});
        B4_INST(B4_ENTRY)
#undef B4_ENTRY
        return t;
    }();
    return table;
}

}  // namespace

Model::Model() { bsim_common::card_defaults(*this, B4_PARAMS, B4_BINDS); }

bool Model::set(std::string_view name, double value) {
    // The value is ignored: the name alone picks the polarity.
    if (name == "nmos" || name == "pmos") {
        type = name == "nmos" ? 1.0 : -1.0;
        given.type = true;
        return true;
    }
    return bsim_common::card_set<B4_PARAMS>(*this, B4_BINDS, name, value);
}

bool Inst::accepts(std::string_view name) { return name == "off" || inst_names().count(name) != 0; }

bool Inst::set(std::string_view name, double value) {
    // Has no given flag, so it stays outside the table and accepts must name it too.
    if (name == "off") {
        off = std::trunc(value);
        return true;
    }
    const auto& t = inst_names();
    const auto it = t.find(name);
    if (it == t.end()) return false;
    const Entry<Inst>& e = it->second;
    this->*(e.field) = e.kind == Kind::Switch ? std::trunc(value) : value;
    given.*(e.flag) = true;
    return true;
}

}  // namespace ostrel_sim::devices::bsim4
