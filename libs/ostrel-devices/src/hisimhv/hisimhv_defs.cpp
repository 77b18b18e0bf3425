/*
 * Stores parameters by name into a model card and an instance, then completes the instance from
 * the card. Model::set goes through the shared card helpers, while Inst::set uses a name table
 * built once from HSMHV_INST. The given flags record which names arrived, and inst_defaults relies
 * on them to tell a given value from an untouched one, so it has to run after the last set call.
 */
#include "hisimhv/hisimhv_defs.hpp"

#include <cmath>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace ostrel_sim::devices::hisimhv {

namespace {

enum class Kind { Real, Integer };

template <class Rec>
struct Entry {
    double Rec::*field = nullptr;
    bool Rec::Given::*flag = nullptr;
    Kind kind = Kind::Real;
};

template <class Rec>
bool store(const std::unordered_map<std::string_view, Entry<Rec>>& table, Rec& r, std::string_view name,
           double value) {
    const auto it = table.find(name);
    if (it == table.end()) return false;
    const Entry<Rec>& e = it->second;
    // A real value is stored as it is, an integer one truncated toward zero: 2.7 becomes 2 and
    // -2.7 becomes -2.
    if (e.field) r.*(e.field) = e.kind == Kind::Integer ? std::trunc(value) : value;
    r.given.*(e.flag) = true;
    return true;
}

const std::unordered_map<std::string_view, Entry<Inst>>& inst_names() {
    static const auto table = [] {
        std::unordered_map<std::string_view, Entry<Inst>> t;
#define HSMHV_ENTRY(n, i) t.emplace(#n, Entry<Inst>{&Inst::n, &Inst::Given::n, i ? Kind::Integer : Kind::Real});
        HSMHV_INST(HSMHV_ENTRY)
#undef HSMHV_ENTRY
        return t;
    }();
    return table;
}

}  // namespace

Model::Model() { bsim_common::card_defaults(*this, HSMHV_PARAMS, HSMHV_BINDS); }

bool Model::set(std::string_view name, double value) {
    if (name == "nmos" || name == "pmos") {
        // Either name only marks the type as given; the value is not read and type keeps what it
        // had.
        given.type = true;
        return true;
    }
    return bsim_common::card_set<HSMHV_PARAMS>(*this, HSMHV_BINDS, name, value);
}

bool Inst::set(std::string_view name, double value) { return store(inst_names(), *this, name, value); }
bool Inst::accepts(std::string_view name) { return inst_names().count(name) != 0; }

void inst_defaults(Inst& in, const Model& m) {
    auto& g = in.given;
    auto dflt = [](double& v, bool given, double d) {
        if (!given) v = d;
    };
    dflt(in.coselfheat, g.coselfheat, m.coselfheat);
    dflt(in.cosubnode, g.cosubnode, m.cosubnode);
    dflt(in.l, g.l, 2e-6);
    dflt(in.w, g.w, 5e-6);
    dflt(in.ad, g.ad, 0.0);
    dflt(in.as, g.as, 0.0);
    dflt(in.pd, g.pd, 0.0);
    dflt(in.ps, g.ps, 0.0);
    dflt(in.nrd, g.nrd, 1.0);
    dflt(in.nrs, g.nrs, 1.0);
    dflt(in.ngcon, g.ngcon, 1.0);
    dflt(in.xgw, g.xgw, 0.0);
    dflt(in.xgl, g.xgl, 0.0);
    dflt(in.nf, g.nf, 1.0);
    dflt(in.sa, g.sa, 0.0);
    dflt(in.sb, g.sb, 0.0);
    dflt(in.sd, g.sd, 0.0);
    dflt(in.dtemp, g.dtemp, 0.0);
    dflt(in.icvbs, g.icvbs, 0.0);
    dflt(in.icvds, g.icvds, 0.0);
    dflt(in.icvgs, g.icvgs, 0.0);
    auto binary = [](double v) { return v == 0.0 || v == 1.0; };
    // A given switch other than 0 or 1 falls back to the card as well: 2 is replaced by m.corbnet.
    if (!g.corbnet || !binary(in.corbnet)) in.corbnet = m.corbnet;
    dflt(in.rbdb, g.rbdb, m.rbdb);
    dflt(in.rbsb, g.rbsb, m.rbsb);
    dflt(in.rbpb, g.rbpb, m.rbpb);
    dflt(in.rbps, g.rbps, m.rbps);
    dflt(in.rbpd, g.rbpd, m.rbpd);
    if (!g.corg || !binary(in.corg)) in.corg = m.corg;
    dflt(in.m, g.m, 1.0);
    dflt(in.subld1, g.subld1, m.subld1);
    dflt(in.subld2, g.subld2, m.subld2);
    dflt(in.lovers, g.lovers, m.lovers);
    // A given lover overrides lovers, so this has to follow the line that fills lovers.
    if (g.lover) in.lovers = in.lover;
    dflt(in.loverld, g.loverld, m.loverld);
    dflt(in.ldrift1, g.ldrift1, m.ldrift1);
    dflt(in.ldrift2, g.ldrift2, m.ldrift2);
    dflt(in.ldrift1s, g.ldrift1s, m.ldrift1s);
    dflt(in.ldrift2s, g.ldrift2s, m.ldrift2s);
    // With cosym set, loverld, ldrift1 and ldrift2 stand in for lovers, ldrift1s and ldrift2s
    // where neither element nor card gave those. Their own defaults must be in place before this
    // point.
    if (m.cosym != 0.0) {
        if (!g.lovers && !m.given.lovers) in.lovers = in.loverld;
        in.lover = in.lovers;
        if (!g.ldrift1s && !m.given.ldrift1s) in.ldrift1s = in.ldrift1;
        if (!g.ldrift2s && !m.given.ldrift2s) in.ldrift2s = in.ldrift2;
    }
}

}  // namespace ostrel_sim::devices::hisimhv
