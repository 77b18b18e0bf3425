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

const std::vector<Entry<Model>>& model_names() {
    static const auto t = [] {
        std::vector<Entry<Model>> v;
#define SOI_ROW(n, d) v.push_back({#n, &Model::n, &Model::Given::n});
#define SOI_ROW4(n, d)                                       \
    v.push_back({#n, &Model::n, &Model::Given::n});          \
    v.push_back({"l" #n, &Model::l##n, &Model::Given::l##n}); \
    v.push_back({"w" #n, &Model::w##n, &Model::Given::w##n}); \
    v.push_back({"p" #n, &Model::p##n, &Model::Given::p##n});
        SOI_PLAIN(SOI_ROW)
        SOI_BINNED(SOI_ROW4)
#undef SOI_ROW
#undef SOI_ROW4
        v.push_back({"vtho", &Model::vth0, &Model::Given::vth0});
        v.push_back({"igmod", &Model::igbmod, &Model::Given::igbmod});
        return sorted(std::move(v));
    }();
    return t;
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
    auto it = std::lower_bound(t.begin(), t.end(), name, [](const auto& e, std::string_view n) { return e.name < n; });
    return it != t.end() && it->name == name ? &*it : nullptr;
}

bool one_of(std::string_view n, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

}  // namespace

bool Model::set(std::string_view name, double value) {
    const auto* e = find(model_names(), name);
    if (!e) return false;
    if (name == "nch" && value > 1e20) value *= 1e-6;  // given in m^-3
    if (name == "ngate" && value > 1e23) value *= 1e-6;
    if (name == "tnom") value += 273.15;
    if (one_of(name, {"mobmod", "capmod", "shmod", "soimod", "igbmod", "igmod", "igcmod", "rgatemod", "fnoimod",
                      "tnoimod", "paramchk", "binunit"}))
        value = std::trunc(value);
    this->*(e->value) = value;
    given.*(e->given) = true;
    return true;
}

bool Inst::accepts(std::string_view name) { return find(inst_names(), name) != nullptr; }

bool Inst::set(std::string_view name, double value) {
    const auto* e = find(inst_names(), name);
    if (!e) return false;
    if (one_of(name, {"off", "bjtoff", "debug", "tnodeout", "rgatemod", "soimod"})) value = std::trunc(value);
    this->*(e->value) = value;
    given.*(e->given) = true;
    return true;
}

std::span<const ParamSpec> model_params() {
    static const std::vector<ParamSpec> table = [] {
        std::vector<ParamSpec> t;
        auto what = [](std::string_view n) -> std::string_view {
            if (n == "tnom") return "parameter measurement temperature";
            if (n == "tox") return "gate oxide thickness";
            if (n == "tsi") return "silicon film thickness";
            if (n == "tbox") return "buried oxide thickness";
            if (n == "soimod") return "body model: 0 partially, 1 unified, 2 ideal fully depleted, 3 chosen";
            if (n == "shmod") return "self-heating on (1) or off";
            if (n == "capmod") return "charge model (2 or 3)";
            if (n == "rgatemod") return "gate resistance model";
            return "BSIM-SOI model parameter";
        };
#define SOI_ROW(n, d) t.push_back(ParamSpec{#n, "", d, "", what(#n)});
#define SOI_ROW4(n, d)                                                                   \
    t.push_back(ParamSpec{#n, "", d, "", what(#n)});                                     \
    t.push_back(ParamSpec{"l" #n, "", 0.0, "", "length dependence of a binned parameter"}); \
    t.push_back(ParamSpec{"w" #n, "", 0.0, "", "width dependence of a binned parameter"});  \
    t.push_back(ParamSpec{"p" #n, "", 0.0, "", "length-width product dependence of a binned parameter"});
        SOI_PLAIN(SOI_ROW)
        SOI_BINNED(SOI_ROW4)
#undef SOI_ROW
#undef SOI_ROW4
        for (ParamSpec& p : t) {
            if (p.name == "igbmod") {
                p.name = "igmod";
                p.synonyms = "igbmod";
                p.what = "gate-to-body tunnelling current on (non-zero)";
            }
            if (p.name == "tnom") p.synonyms = "tref", p.unit = "degC";
            if (p.name == "vth0") p.synonyms = "vtho", p.unit = "V", p.what = "long-channel threshold at zero body bias";
        }
        for (std::string_view n : {"lmin", "lmax", "wmin", "wmax", "ddmod"})
            t.push_back(ParamSpec{n, "", 0.0, "", "accepted on the card and not used"});
        return t;
    }();
    return table;
}

}  // namespace ostrel_sim::devices::bsimsoi
