// Minimal resistor, voltage-source and current-source groups for engine
// tests, plus a group whose devices never converge. Test-only: the real
// families live in their own files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ascii.hpp"
#include "dispatch.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_sim/engine.hpp"

namespace core_test {

using namespace ostrel_sim;
using devices::Status;

// Picks the DC value in two steps. A Dc source spec wins outright, and an element with any other
// spec, or with no spec, falls back to its "dc" parameter and then to 0. A source whose spec is
// not Dc but which has dc=2 therefore loads 2.
inline double source_value(const devices::Element& e) {
    if (e.source)
        if (auto* dc = std::get_if<ostrel_netlist::circuit::SourceSpec::Dc>(&e.source->v)) return dc->value;
    return devices::param(e, {"dc"}).value_or(0.0);
}

struct TestR : devices::DeviceGroup {
    struct Dev {
        std::string name;
        std::size_t a, b;
        double g;
        std::array<std::size_t, 4> s{};
    };
    std::vector<Dev> devs;
    Status add(const devices::Element& e, const devices::Model*, const ctx::SimParams&) {
        // Stores the conductance rather than the resistance, so 1k becomes 1e-3 and the load
        // methods need no division. An element with neither parameter counts as 1 ohm.
        devs.push_back({e.name, e.nodes[0], e.nodes[1], 1.0 / devices::param(e, {"r", "value"}).value_or(1.0)});
        return {};
    }
    std::string_view kind() const override { return "R"; }
    Status alloc_matrix(ctx::MatrixAlloc& m) override {
        // The slots kept here are what load and load_ac write through, so this has to run before
        // either of them.
        for (auto& d : devs) d.s = m.conductance(d.a, d.b);
        return {};
    }
    void load(ctx::LoadCtx& c) override {
        for (auto& d : devs) c.stamp_g(d.s, d.g);
    }
    void load_ac(ctx::AcCtx& c) override {
        for (auto& d : devs) c.stamp_g(d.s, d.g);
    }
    void outputs(std::vector<ctx::OutVar>& out) const override {
        for (auto& d : devs) out.push_back({"I(" + d.name + ")", ostrel_wave::VarKind::DeviceCurrent});
    }
    // Pushes one value per device in the order outputs() named them. Nothing but the position ties
    // a value to its name, so both loops must walk devs the same way. The current counts as
    // positive from a to b: 2 V across 1k gives 2e-3.
    void eval_outputs(devices::Solution x, const ctx::States&, std::vector<double>& out) override {
        for (auto& d : devs) out.push_back((x[d.a] - x[d.b]) * d.g);
    }
    std::size_t len() const override { return devs.size(); }
};

// A voltage source has no conductance to stamp, so each device gets an extra unknown for its
// branch current. alloc_unknowns must run before alloc_matrix, because the matrix entries are
// addressed by the br it assigns.
struct TestV : devices::DeviceGroup, public devices::DcGroup {
    struct Dev {
        std::string name;
        std::size_t p, n, br = 0;
        double v;
        std::array<std::size_t, 4> s{};
    };
    std::vector<Dev> devs;
    Status add(const devices::Element& e) {
        devs.push_back({e.name, e.nodes[0], e.nodes[1], 0, source_value(e)});
        return {};
    }
    std::string_view kind() const override { return "V"; }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override {
        for (auto& d : devs) d.br = u.branch("I(" + d.name + ")", d.name);
        return {};
    }
    Status alloc_matrix(ctx::MatrixAlloc& m) override {
        // The first two slots put the branch current into the node equations of p and n. The last
        // two form the branch row V(p) - V(n). load writes +1, -1, +1, -1 by index, so this order
        // must not change.
        for (auto& d : devs) d.s = {m.entry(d.p, d.br), m.entry(d.n, d.br), m.entry(d.br, d.p), m.entry(d.br, d.n)};
        return {};
    }
    void load(ctx::LoadCtx& c) override {
        for (auto& d : devs) {
            c.add(d.s[0], 1);
            c.add(d.s[1], -1);
            c.add(d.s[2], 1);
            c.add(d.s[3], -1);
            // Completes the branch row as V(p) - V(n) = v * src_factor. With a factor of 0.5 a 5 V
            // source is held at 2.5 V, while the stored v stays untouched.
            c.rhs[d.br] += d.v * c.src_factor;
        }
    }
    void load_ac(ctx::AcCtx&) override {}
    // Returns the stored value without src_factor. The first device whose name matches wins, and
    // an unknown name gives nullopt, which keeps it distinct from a source of 0 V.
    std::optional<double> dc_value_of(std::string_view name) const override {
        for (auto& d : devs)
            if (ascii::ieq(d.name, name)) return d.v;
        return std::nullopt;
    }
    std::size_t len() const override { return devs.size(); }
};

// Unlike TestV this needs neither a branch unknown nor matrix slots, since a fixed current enters
// the equations through stamp_i alone. That is why alloc_matrix has nothing to do.
struct TestI : devices::DeviceGroup, public devices::DcGroup {
    struct Dev {
        std::string name;
        std::size_t a, b;
        double i;
    };
    std::vector<Dev> devs;
    Status add(const devices::Element& e) {
        devs.push_back({e.name, e.nodes[0], e.nodes[1], source_value(e)});
        return {};
    }
    std::string_view kind() const override { return "I"; }
    Status alloc_matrix(ctx::MatrixAlloc&) override { return {}; }
    void load(ctx::LoadCtx& c) override {
        for (auto& d : devs) c.stamp_i(d.a, d.b, d.i * c.src_factor);
    }
    void load_ac(ctx::AcCtx&) override {}
    std::optional<double> dc_value_of(std::string_view name) const override {
        for (auto& d : devs)
            if (ascii::ieq(d.name, name)) return d.i;
        return std::nullopt;
    }
    std::size_t len() const override { return devs.size(); }
};

// A conductance whose devices always report a non-converged current.
struct Stubborn : TestR {
    std::string_view kind() const override { return "D"; }
    // Stamps the normal conductance first, so the equations stay solvable, and then raises noncon
    // by the number of devices on every load. Three devices add 3 each time. A group without
    // devices adds 0 and so does not hold up convergence.
    void load(ctx::LoadCtx& c) override {
        TestR::load(c);
        c.noncon += static_cast<std::uint32_t>(devs.size());
    }
};

// Open at DC; reports a leak conductance for the island search.
struct TestC : devices::DeviceGroup {
    struct Dev {
        std::string name;
        std::size_t a, b;
        // Never stamped by load. It is read by the dc_leaks hook in test_special, and a missing
        // "leak" parameter leaves it at 0.
        double leak;
    };
    std::vector<Dev> devs;
    Status add(const devices::Element& e, const devices::Model*, const ctx::SimParams&) {
        devs.push_back({e.name, e.nodes[0], e.nodes[1], devices::param(e, {"leak"}).value_or(0.0)});
        return {};
    }
    std::string_view kind() const override { return "C"; }
    Status alloc_matrix(ctx::MatrixAlloc&) override { return {}; }
    void load(ctx::LoadCtx&) override {}
    void load_ac(ctx::AcCtx&) override {}
    std::size_t len() const override { return devs.size(); }
};

// Holds of node voltages: V(a) - V(b) - R·I = value on a branch of their own.
struct TestHolds : devices::HoldGroup {
    struct Hold {
        std::size_t a, b;
        double value;
        bool nodeset;
        std::size_t br = 0;
        // Slot order used by load: (a, br), (br, a), (br, br), (b, br), (br, b). load_ac_diag also
        // depends on index 2 being the branch diagonal.
        std::array<std::size_t, 5> s{};
    };
    std::vector<Hold> holds;
    // All off at the start, so a new hold has no effect on its node until set_ic_on or
    // set_nodeset_on is called.
    bool ic_on = false, nodeset_on = false, ideal = false;
    double nodeset_r = 0.0;
    // Ground cannot be held, so node 0 is dropped. A node that already has a hold keeps that one
    // entry, which takes the new value and becomes a firm hold: a nodeset of 1 V followed by add
    // with 2 V leaves a single hold at 2 V that obeys ic_on.
    void add(std::size_t node, double value) override {
        if (node == 0) return;
        for (auto& h : holds)
            if (h.a == node) {
                h.value = value;
                h.nodeset = false;
                return;
            }
        holds.push_back({node, 0, value, false});
    }
    void add_diff(std::size_t a, std::size_t b, double value) override { holds.push_back({a, b, value, false}); }
    // The weaker request gives way. If the node already has a hold of either kind, the new value
    // is ignored, so the first nodeset for a node stays.
    void add_nodeset(std::size_t node, double value) override {
        for (auto& h : holds)
            if (h.a == node) return;
        holds.push_back({node, 0, value, true});
    }
    std::size_t len() const override { return holds.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override {
        for (auto& h : holds) h.br = u.branch("ic#" + std::to_string(h.a));
        return {};
    }
    Status alloc_matrix(ctx::MatrixAlloc& m) override {
        for (auto& h : holds)
            h.s = {m.entry(h.a, h.br), m.entry(h.br, h.a), m.entry(h.br, h.br), m.entry(h.b, h.br), m.entry(h.br, h.b)};
        return {};
    }
    void load(ctx::LoadCtx& c) override {
        for (auto& h : holds) {
            // Each hold follows the switch of its own kind, so initial conditions and nodesets can
            // be turned on and off separately.
            const bool on = h.nodeset ? nodeset_on : ic_on;
            // A hold that is off, and every hold while c.integ is set, reduces its branch row to 1
            // * I = 0. The node equations get no entry, so the node is free, yet the row is not
            // empty. An empty row would make the matrix singular.
            if (!on || c.integ) {
                c.add(h.s[2], 1.0);
                continue;
            }
            c.add(h.s[0], 1);
            c.add(h.s[1], 1);
            c.add(h.s[3], -1);
            c.add(h.s[4], -1);
            // A nodeset uses nodeset_r but never less than 0.002 ohm: 10 stays 10 and 0 becomes
            // 0.002. A firm hold uses 0.002, or exactly 0 when ideal is set and the other node is
            // ground. At 0.002 ohm a branch current of 1 A moves the held voltage by 2 mV.
            const double r = h.nodeset ? std::max(nodeset_r, 0.002) : ((ideal && h.b == 0) ? 0.0 : 0.002);
            c.add(h.s[2], -r);
            c.rhs[h.br] += h.value;
        }
    }
    // Forces I = 0 on each hold branch whatever the switches say, so that holds do not pin nodes
    // in the small-signal solve.
    void load_ac_diag(std::span<std::complex<double>> values) override {
        for (auto& h : holds) values[h.s[2]] += 1.0;
    }
    std::vector<std::pair<std::size_t, double>> ic_values() const override { return {}; }
    // Can turn false again, because add() converts an existing nodeset into a firm hold.
    bool has_nodesets() const override {
        for (auto& h : holds)
            if (h.nodeset) return true;
        return false;
    }
    void set_ic_on(bool on) override { ic_on = on; }
    void set_nodeset_on(bool on) override { nodeset_on = on; }
    void set_ideal_ic(bool on) override { ideal = on; }
    void set_nodeset_r(double ohms) override { nodeset_r = ohms; }
};

inline engine::SpecialHooks test_special() {
    engine::SpecialHooks h;
    // The cast is valid only if the Capacitor family creates TestC, as test_families() arranges,
    // so these hooks belong with that table. Devices with a leak of 0 are reported too.
    h.families[static_cast<std::size_t>(engine::Family::Capacitor)].dc_leaks = [](const devices::DeviceGroup& g) {
        std::vector<engine::DcLeak> out;
        for (auto& d : static_cast<const TestC&>(g).devs) out.emplace_back(d.name, d.a, d.b, d.leak);
        return out;
    };
    h.make_ichold = []() -> std::unique_ptr<devices::HoldGroup> { return std::make_unique<TestHolds>(); };
    return h;
}

template <class G>
std::unique_ptr<devices::DeviceGroup> make() {
    return std::make_unique<G>();
}

// Starts from the engine's own hooks and replaces five families; the others keep what
// family_hooks() gave them. The table is built once on first use, and the returned reference stays
// valid until the program ends.
inline const std::array<engine::FamilyHooks, engine::FAMILY_COUNT>& test_families() {
    static const auto table = [] {
        auto t = engine::family_hooks();
        auto at = [&](engine::Family f) -> engine::FamilyHooks& { return t[static_cast<std::size_t>(f)]; };
        at(engine::Family::Resistor).make = make<TestR>;
        // The unchecked cast relies on the make entry of the same family. Each pair must name the
        // same type, or add would write into an object of another class.
        at(engine::Family::Resistor).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) {
            return static_cast<TestR&>(g).add(a.element, a.model, a.params);
        };
        at(engine::Family::VSource).make = make<TestV>;
        at(engine::Family::VSource).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) {
            return static_cast<TestV&>(g).add(a.element);
        };
        at(engine::Family::ISource).make = make<TestI>;
        at(engine::Family::ISource).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) {
            return static_cast<TestI&>(g).add(a.element);
        };
        at(engine::Family::Capacitor).make = make<TestC>;
        at(engine::Family::Capacitor).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) {
            return static_cast<TestC&>(g).add(a.element, a.model, a.params);
        };
        // Maps diodes to Stubborn, so a diode in a test circuit acts as a plain resistor that
        // blocks convergence. Its add comes from TestR and reads the resistance parameters.
        at(engine::Family::Diode).make = make<Stubborn>;
        at(engine::Family::Diode).add = [](devices::DeviceGroup& g, const engine::AddArgs& a) {
            return static_cast<Stubborn&>(g).add(a.element, a.model, a.params);
        };
        return t;
    }();
    return table;
}

}  // namespace core_test
