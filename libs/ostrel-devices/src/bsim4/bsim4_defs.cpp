#include "bsim4/bsim4_defs.hpp"

#include <cmath>
#include <unordered_map>

namespace ostrel_sim::devices::bsim4 {

namespace {

enum class Kind : unsigned char { Real, Switch, Tnom, Nmos, Pmos, Version };

template <class Rec>
struct Entry {
    double Rec::*field = nullptr;
    bool Rec::Given::*flag = nullptr;
    Kind kind = Kind::Real;
};

const std::unordered_map<std::string_view, Entry<Model>>& model_names() {
    static const auto table = [] {
        std::unordered_map<std::string_view, Entry<Model>> t;
        using M = Model;
        using G = Model::Given;
        t.emplace("nmos", Entry<M>{&M::type, &G::type, Kind::Nmos});
        t.emplace("pmos", Entry<M>{&M::type, &G::type, Kind::Pmos});
        t.emplace("version", Entry<M>{nullptr, &G::version, Kind::Version});
#define B4_SW(n) t.emplace(#n, Entry<M>{&M::n, &G::n, Kind::Switch});
#define B4_REAL(n) t.emplace(#n, Entry<M>{&M::n, &G::n, Kind::Real});
#define B4_BIN(n)                                                \
    t.emplace(#n, Entry<M>{&M::n, &G::n, Kind::Real});           \
    t.emplace("l" #n, Entry<M>{&M::l##n, &G::l##n, Kind::Real}); \
    t.emplace("w" #n, Entry<M>{&M::w##n, &G::w##n, Kind::Real}); \
    t.emplace("p" #n, Entry<M>{&M::p##n, &G::p##n, Kind::Real});
        B4_SWITCHES(B4_SW)
        B4_REALS(B4_REAL)
        B4_BINNED(B4_BIN)
#undef B4_SW
#undef B4_REAL
#undef B4_BIN
        t["tnom"].kind = Kind::Tnom;
        // Stored as given, unlike the other switches.
        t["wpemod"].kind = Kind::Real;
        t.emplace("vtho", t.at("vth0"));
        t.emplace("lvtho", t.at("lvth0"));
        t.emplace("wvtho", t.at("wvth0"));
        t.emplace("pvtho", t.at("pvth0"));
        return t;
    }();
    return table;
}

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

bool Model::set(std::string_view name, double value) {
    const auto& t = model_names();
    const auto it = t.find(name);
    if (it == t.end()) return false;
    const Entry<Model>& e = it->second;
    switch (e.kind) {
    case Kind::Real: this->*(e.field) = value; break;
    case Kind::Switch: this->*(e.field) = std::trunc(value); break;
    case Kind::Tnom: this->*(e.field) = value + 273.15; break;
    case Kind::Nmos: type = 1.0; break;
    case Kind::Pmos: type = -1.0; break;
    case Kind::Version: break;
    }
    given.*(e.flag) = true;
    return true;
}

bool Inst::accepts(std::string_view name) { return name == "off" || inst_names().count(name) != 0; }

bool Inst::set(std::string_view name, double value) {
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

namespace {

// Every name the card accepts. The defaults are the setup's (many depend
// on the polarity or on other parameters), so the table declares none.
constexpr ParamSpec PARAMS[] = {
    {"version", "", kUnset, "", "model version, accepted and not examined"},
    {"mfg", "", kUnset, "", "accepted and not used by the model"},
    {"ron", "", kUnset, "", "accepted and not used by the model"},
    {"qg", "", kUnset, "", "accepted and not used by the model"},
    {"vds", "", kUnset, "", "accepted and not used by the model"},
    {"rgeomod", "", kUnset, "", "accepted on the card and not used (an element parameter)"},
#define B4_SW(n) {#n, "", kUnset, "", "model switch"},
#define B4_REAL(n) {#n, #n == std::string_view("tnom") ? "tref" : "", kUnset, "", "model parameter"},
#define B4_BIN(n) {#n, #n == std::string_view("vth0") ? "vtho" : "", kUnset, "", "binned model parameter"},
#define B4_L(n) {"l" #n, #n == std::string_view("vth0") ? "lvtho" : "", 0.0, "", "length coefficient of " #n},
#define B4_W(n) {"w" #n, #n == std::string_view("vth0") ? "wvtho" : "", 0.0, "", "width coefficient of " #n},
#define B4_P(n) {"p" #n, #n == std::string_view("vth0") ? "pvtho" : "", 0.0, "", "length-width coefficient of " #n},
    B4_SWITCHES(B4_SW) B4_REALS(B4_REAL) B4_BINNED(B4_BIN) B4_BINNED(B4_L) B4_BINNED(B4_W) B4_BINNED(B4_P)
#undef B4_SW
#undef B4_REAL
#undef B4_BIN
#undef B4_L
#undef B4_W
#undef B4_P
};

}  // namespace

std::span<const ParamSpec> model_params() { return PARAMS; }

}  // namespace ostrel_sim::devices::bsim4
