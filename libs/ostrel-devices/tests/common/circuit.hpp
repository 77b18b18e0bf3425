// Small flat circuits for the family tests, solved by the real engine: the
// test lays out nodes, sources, resistors and the elements under test, and
// the engine's construction, Newton, time-step query and small-signal load
// do the rest. A family table other than the built-in one (a test group in
// place of a family) goes through `build(families)`.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <array>
#include <string>
#include <vector>

#include "analysis/ac.hpp"
#include "engine/dispatch.hpp"
#include "ostrel_netlist/circuit.hpp"
#include "ostrel_sim/engine.hpp"

namespace family_test {

using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::FlatCircuit;
using ostrel_netlist::circuit::Model;
using ostrel_netlist::circuit::SourceSpec;
namespace engine = ostrel_sim::engine;
namespace ctx = ostrel_sim::ctx;

// A voltage source whose value a test sets between any two solves, the
// transient's included (the built-in source follows its waveform there).
class SetSources : public ostrel_sim::devices::DeviceGroup {
public:
    struct Src {
        std::string name;
        std::size_t p, n;
        double v;
        double ac;
        std::size_t br = 0;
        std::array<std::size_t, 4> s{};
    };
    std::vector<Src> srcs;

    ostrel_sim::devices::Status add(const Element& e) {
        const auto* dc = e.source ? std::get_if<SourceSpec::Dc>(&e.source->v) : nullptr;
        srcs.push_back({e.name, e.nodes[0], e.nodes[1], dc ? dc->value : 0.0, e.ac ? e.ac->mag : 0.0});
        return {};
    }
    std::string_view kind() const override { return "V"; }
    std::size_t len() const override { return srcs.size(); }
    ostrel_sim::devices::Status alloc_unknowns(ctx::UnknownAlloc& u) override {
        for (auto& s : srcs) s.br = u.branch("I(" + s.name + ")", s.name);
        return {};
    }
    ostrel_sim::devices::Status alloc_matrix(ctx::MatrixAlloc& m) override {
        for (auto& s : srcs) s.s = {m.entry(s.p, s.br), m.entry(s.n, s.br), m.entry(s.br, s.p), m.entry(s.br, s.n)};
        return {};
    }
    void load(ctx::LoadCtx& cx) override {
        for (auto& s : srcs) {
            stamp(cx, s);
            cx.rhs[s.br] += s.v * cx.src_factor;
        }
    }
    void load_ac(ctx::AcCtx& cx) override {
        for (auto& s : srcs) {
            stamp(cx, s);
            cx.rhs[s.br] += s.ac;
        }
    }
    void outputs(std::vector<ctx::OutVar>& out) const override {
        for (const auto& s : srcs) out.push_back({"I(" + s.name + ")", ostrel_wave::VarKind::DeviceCurrent});
    }
    void eval_outputs(ostrel_sim::devices::Solution x, const ctx::States&, std::vector<double>& out) override {
        for (const auto& s : srcs) out.push_back(x[s.br]);
    }

private:
    template <class Cx>
    static void stamp(Cx& cx, const Src& s) {
        cx.add(s.s[0], 1.0);
        cx.add(s.s[1], -1.0);
        cx.add(s.s[2], 1.0);
        cx.add(s.s[3], -1.0);
    }
};

// The built-in family table with SetSources in place of the voltage sources.
inline const std::array<engine::FamilyHooks, engine::FAMILY_COUNT>& settable_sources() {
    static const auto table = [] {
        auto t = engine::family_hooks();
        auto& v = t[static_cast<std::size_t>(engine::Family::VSource)];
        v.make = [] { return std::unique_ptr<ostrel_sim::devices::DeviceGroup>(std::make_unique<SetSources>()); };
        v.add = [](ostrel_sim::devices::DeviceGroup& g, const engine::AddArgs& a) {
            return static_cast<SetSources&>(g).add(a.element);
        };
        return t;
    }();
    return table;
}

class Circuit {
public:
    FlatCircuit flat;
    std::unique_ptr<engine::Engine> eng;
    std::string error;  // of the last failed operating point

    std::uint32_t node(const std::string& name) {
        for (std::size_t i = 0; i < flat.node_names.size(); ++i)
            if (flat.node_names[i] == name) return static_cast<std::uint32_t>(i);
        flat.node_names.push_back(name);
        return static_cast<std::uint32_t>(flat.node_names.size() - 1);
    }

    // A voltage source from p to n; its branch current is I(name).
    void vsrc(const std::string& name, const std::string& p, const std::string& n, SourceSpec wave,
              double ac = 0.0) {
        Element e;
        e.kind = ElementKind::VoltageSource;
        e.name = name;
        e.nodes = {node(p), node(n)};
        e.source = std::move(wave);
        if (ac != 0.0) e.ac = ostrel_netlist::circuit::AcSpec{ac, 0.0};
        add(std::move(e));
    }
    void vsrc(const std::string& name, const std::string& p, const std::string& n, double dc, double ac = 0.0) {
        vsrc(name, p, n, SourceSpec{SourceSpec::Dc{dc}}, ac);
    }
    void res(const std::string& a, const std::string& b, double r) {
        Element e;
        e.kind = ElementKind::Resistor;
        e.name = "rfix" + std::to_string(++resistors_);
        e.nodes = {node(a), node(b)};
        e.params["r"] = r;
        add(std::move(e));
    }
    void add(Element e) { flat.elements.push_back(std::move(e)); }
    // Where the operating point's first solve holds a node.
    void nodeset(const std::string& name, double value) { flat.nodesets.emplace_back(node(name), value); }
    // An element on its own model card, stored under the card's name.
    void add(Element e, Model m) {
        e.model = m.name;
        flat.models.make()[m.name] = std::move(m);
        add(std::move(e));
    }

    // The engine over the built-in family table, or another; the error text
    // of a failed construction.
    std::optional<std::string> build() { return build(engine::family_hooks()); }
    std::optional<std::string> build(const std::array<engine::FamilyHooks, engine::FAMILY_COUNT>& families) {
        auto e = engine::build_engine(flat, families, engine::special_hooks());
        if (!e) return e.error().message();
        eng = std::move(*e);
        x_prev_ = eng->iterate.x;
        return std::nullopt;
    }

    // The first group of type G.
    template <class G>
    G& group() {
        for (auto& g : eng->groups)
            if (auto* p = dynamic_cast<G*>(g.get())) return *p;
        throw std::logic_error("no such group");
    }

    std::vector<double>& x() { return eng->iterate.x; }
    ctx::States& states() { return eng->iterate.states; }
    const ctx::SimParams& params() const { return eng->settings.params; }
    std::size_t unknown(const std::string& name) const {
        for (std::size_t i = 0; i < eng->n_unknowns(); ++i)
            if (eng->unknown_name(i) == name) return i;
        return 0;
    }
    // Every group's outputs at the present solution, in group order.
    std::vector<double> outputs() {
        std::vector<double> out;
        eng->eval_outputs(eng->iterate.x, out);
        return out;
    }
    double branch(const std::string& element) const { return eng->iterate.x[*eng->branch_of(element)]; }
    // The value of a voltage source for the next solves: any solve with
    // SetSources, the DC ones with the built-in sources.
    void set(const std::string& source, double value) {
        for (auto& g : eng->groups)
            if (auto* s = dynamic_cast<SetSources*>(g.get()))
                for (auto& src : s->srcs)
                    if (src.name == source) {
                        src.v = value;
                        return;
                    }
        eng->set_dc_override(source, value);
    }

    // Operating point, then the state history filled for a transient.
    bool op() {
        time_ = 0.0;
        t_acc_ = 0.0;
        auto solved = eng->op(false);
        const bool ok = solved.has_value();
        error = ok ? std::string() : solved.error().message();
        // As the analyses do: the device records match the solution.
        if (ok) eng->final_load(eng->dc_ctl(false));
        eng->iterate.states.fill_history();
        x_prev_ = eng->iterate.x;
        return ok;
    }

    // One load at the present solution, from scratch or limited, with
    // `integ` for a transient step; `a` (row-major) and `b` receive the
    // dense system over every unknown but ground. The count of quantities
    // not yet converged.
    std::uint32_t load(std::optional<ctx::Integ> integ, bool from_scratch, std::vector<double>& a,
                       std::vector<double>& b) {
        engine::NewtonCtl ctl;
        ctl.integ = integ;
        ctl.time = time_;
        ctl.init = from_scratch;
        const std::uint32_t noncon = eng->load(ctl, !from_scratch);
        const std::size_t n = eng->n_unknowns() - 1;
        a.assign(n * n, 0.0);
        b.assign(n, 0.0);
        const auto& sys = eng->system;
        for (std::size_t h = 1; h < sys.values.size(); ++h) {
            const auto [r, c] = sys.pattern->position(h - 1);
            a[r * n + c] += sys.values[h];
        }
        for (std::size_t i = 0; i < n; ++i) b[i] = sys.rhs[i + 1];
        return noncon;
    }

    // One DC Newton from the present solution, outside the operating
    // point's strategy chain (which sets the groups' own switches).
    bool dc_newton() {
        auto ctl = eng->dc_ctl(false);
        ctl.init = false;
        return eng->newton(ctl).has_value();
    }

    // One step of h from the last accepted point, not yet accepted:
    // backward Euler, or trapezoidal with order 2.
    bool try_step(double h, std::uint32_t order = 1) {
        eng->iterate.states.restore();
        eng->iterate.x = x_prev_;
        integ_ = ctx::Integ::make(order, false, h, h);
        time_ = t_acc_ + h;
        engine::NewtonCtl ctl;
        ctl.integ = integ_;
        ctl.time = time_;
        ctl.init = false;
        ctl.max_iter = 200;
        return eng->newton(ctl).has_value();
    }
    // The step limit of every group after a trial step; `landing` and
    // `strict` as the groups set them.
    double trunc(double min_step, bool* landing = nullptr, bool* strict = nullptr) {
        ctx::TruncCtx tc{.min_step = min_step, .time = t_acc_, .states = eng->iterate.states,
                         .params = eng->settings.params, .integ = *integ_, .landing = false, .limited = false};
        double r = std::numeric_limits<double>::infinity();
        double strict_min = r;
        bool any_strict = false;
        for (auto& c : eng->caps) {
            if (!c.tran) continue;
            tc.limited = false;
            const double h = c.tran->trunc(tc, eng->iterate.x, x_prev_);
            r = std::min(r, h);
            if (tc.limited) {
                any_strict = true;
                strict_min = std::min(strict_min, h);
            }
        }
        if (landing) *landing = tc.landing;
        if (strict) *strict = any_strict;
        return any_strict ? strict_min : r;
    }
    void accept() {
        eng->iterate.states.rotate();
        for (auto& c : eng->caps)
            if (c.tran) c.tran->accept(eng->iterate.x, eng->iterate.states, time_);
        t_acc_ = time_;
        x_prev_ = eng->iterate.x;
    }
    double time() const { return time_; }

    // Operating point, then fixed steps of h to tstop, backward Euler first
    // and trapezoidal after; `each(t)` after every accepted point.
    template <class F>
    bool tran(double h, double tstop, F each) {
        if (!op()) return false;
        for (int k = 0; t_acc_ < tstop - 1e-15; ++k) {
            if (!try_step(h, k == 0 ? 1 : 2)) return false;
            accept();
            each(time_);
        }
        return true;
    }

    // The small-signal solution at angular frequency omega around the
    // present operating point.
    std::vector<std::complex<double>> ac(double omega) {
        eng->set_load_mode(true, false);
        eng->final_load(eng->dc_ctl(false));
        ostrel_sim::analysis::AcSystem sys(*eng);
        std::vector<std::complex<double>> b(eng->n_unknowns());
        if (sys.factor(*eng, omega)) {
            b = sys.rhs;
            sys.solve(b);
        }
        eng->set_load_mode(false, false);
        return b;
    }

private:
    std::vector<double> x_prev_;
    std::optional<ctx::Integ> integ_;
    double time_ = 0.0;
    double t_acc_ = 0.0;
    int resistors_ = 0;
};

}  // namespace family_test
