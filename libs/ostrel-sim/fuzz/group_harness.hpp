// One device group on its own, outside an engine: unknowns, matrix pattern,
// states and the vectors a load writes into, for the fuzzers that drive a
// group's operations directly with arbitrary values.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ostrel_device_api/devices.hpp"
#include "ostrel_sparse/pattern.hpp"

namespace fuzz_group {

// The fuzz bytes read as small counts and as numbers, special values
// (zeros, infinities, NaN, huge and tiny) being the most likely.
struct Input {
    const std::uint8_t* p;
    std::size_t n;
    bool empty() const { return n == 0; }
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    double number() {
        static const double special[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-30, 1e30, 700.0,
                                         1e300, -1e300, __builtin_inf(), -__builtin_inf(),
                                         __builtin_nan("")};
        std::uint8_t k = byte();
        if (k < 14 * 16) return special[k % 14];
        double d = 0.0;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A node voltage: mostly ordinary values so that every region is reached.
    double voltage() {
        std::uint8_t k = byte();
        if (k < 200) return (static_cast<int>(k) - 100) * 0.05;
        return number();
    }
};

// A MOSFET element on its own card from the fuzz bytes: up to 23 card or
// element values named from the two lists, maybe "off", three to five
// nodes among `nodes` circuit nodes (ground included).
template <std::size_t NC, std::size_t NI>
void mosfet(Input& in, ostrel_netlist::circuit::Model& card, ostrel_netlist::circuit::Element& e,
            const char* const (&card_names)[NC], const char* const (&inst_names)[NI], std::size_t nodes) {
    card.name = "m";
    e.name = "m1";
    for (std::uint8_t k = in.byte() % 24; k > 0; --k) {
        std::uint8_t which = in.byte();
        if (which & 0x80)
            e.params[inst_names[which % NI]] = in.number();
        else
            card.params[card_names[which % NC]] = in.number();
    }
    if (in.byte() & 1) e.flags.push_back("off");
    const std::size_t n_nodes = 3 + in.byte() % 3;
    for (std::size_t k = 0; k < n_nodes; ++k) e.nodes.push_back(in.byte() % (nodes + 1));
}

struct Harness {
    ostrel_sim::ctx::UnknownAlloc u;
    ostrel_sparse::PatternBuilder pb;
    std::vector<ostrel_sim::ctx::OutVar> vars;
    ostrel_sim::ctx::SimParams params;
    ostrel_sim::ctx::States st;
    std::vector<double> x, values, rhs;

    // Allocates the group's unknowns over `nodes` circuit nodes and its matrix.
    Harness(ostrel_sim::devices::DeviceGroup& g, std::size_t nodes)
        : u(node_names(nodes)), pb(alloc(g, u)), st(u.n_states), x(u.size(), 0.0), values(pb.nnz() + 1),
          rhs(u.size()) {
        std::unordered_map<std::string, std::size_t> node_map;
        std::vector<std::string> outs;
        std::vector<std::size_t> probes;
        ostrel_sim::ctx::MatrixAlloc m{pb, node_map, u.branch_keys, outs, probes};
        (void)g.alloc_matrix(m);
        g.outputs(vars);
        values.assign(pb.nnz() + 1, 0.0);
    }

    // Newton loads at solutions drawn from value(): the first from scratch,
    // DC loads up to first_tran, then transient loads each followed by the
    // time-step query and the acceptance of the point; stops early when
    // more() turns false.
    template <typename Value, typename More>
    void loads(ostrel_sim::devices::DeviceGroup& g, int passes, int first_tran, Value value, More more) {
        namespace ctx = ostrel_sim::ctx;
        for (int pass = 0; pass < passes && more(); ++pass) {
            for (std::size_t k = 1; k < x.size(); ++k) x[k] = value();
            std::optional<ctx::Integ> integ;
            if (pass >= first_tran) integ = ctx::Integ::make(pass == first_tran ? 1 : 2, false, 1e-9, 1e-9);
            ctx::LoadCtx lc{std::nullopt, values, rhs, x, {}, integ, 0.0, 1.0, 0.0, st, params,
                            0, pass == 0 ? ctx::InitMode::FromScratch : ctx::InitMode::Limited};
            g.load(lc);
            auto* tran = dynamic_cast<ostrel_sim::devices::TransientGroup*>(&g);
            if (integ) {
                ctx::TruncCtx tc{1e-15, 0.0, st, params, *integ};
                if (tran) (void)tran->trunc(tc, x, x);
                st.rotate();
                if (tran) {
                    tran->accept(x, st, 0.0);
                    (void)tran->take_event();
                }
            }
        }
    }

    // The operations after the loads: AC, noise, both kinds of outputs (whose
    // counts must match the declarations), then a temperature change.
    void finish(ostrel_sim::devices::DeviceGroup& g, double temp) {
        std::vector<std::complex<double>> cv(values.size()), crhs(u.size()), cx(u.size(), 1.0);
        ostrel_sim::ctx::AcCtx ac{cv, crhs, x, st, params, 1e6};
        g.load_ac(ac);
        std::vector<ostrel_sim::ctx::NoiseSrc> noise;
        if (auto* n = dynamic_cast<ostrel_sim::devices::NoiseGroup*>(&g))
            n->noise(ostrel_sim::ctx::NoiseCtx{x, st, params, 1e3}, noise);
        std::vector<double> out;
        g.eval_outputs(x, st, out);
        std::vector<std::complex<double>> cout;
        g.eval_outputs_ac(cx, 1e6, cout);
        if (out.size() != vars.size() || cout.size() != vars.size()) __builtin_trap();
        if (!g.set_temp(params, temp)) return;  // a refused temperature is a clean answer
    }

    // Loads of g on states whose working vector a transient step leaves
    // uncopied (States::partial, nothing carried) and of ref, the same
    // devices, on fully copied ones, at solutions around v (one value per
    // circuit node, swung by up to 30 % so that the junction limits act):
    // from scratch, DC, then transient steps, every third
    // rejected. The number of loads whose matrix, right-hand side or
    // working states differ from ref's in any bit; a group that writes all
    // its states (TransientGroup::writes_all_states) has none.
    static int partial_mismatches(ostrel_sim::devices::DeviceGroup& g, ostrel_sim::devices::DeviceGroup& ref,
                                  const std::vector<double>& v) {
        namespace ctx = ostrel_sim::ctx;
        Harness hg(g, v.size()), hr(ref, v.size());
        hg.st.partial = true;
        int mismatches = 0;
        auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
            return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
        };
        for (int pass = 0; pass < 16; ++pass) {
            std::vector<double> x(hg.x.size(), 0.0);
            for (std::size_t k = 0; k < v.size(); ++k) x[k + 1] = v[k] * (1.0 + 0.3 * __builtin_sin(pass));
            hg.x = x;
            hr.x = x;
            std::optional<ctx::Integ> integ;
            if (pass >= 2) integ = ctx::Integ::make(pass == 2 ? 1 : 2, pass % 3 == 0, 1e-9, 1.5e-9);
            const auto mode = pass == 0 ? ctx::InitMode::FromScratch : ctx::InitMode::Limited;
            ctx::LoadCtx lg{std::nullopt, hg.values, hg.rhs, hg.x, {}, integ, 0.0, 1.0, 0.0, hg.st, hg.params, 0, mode};
            ctx::LoadCtx lr{std::nullopt, hr.values, hr.rhs, hr.x, {}, integ, 0.0, 1.0, 0.0, hr.st, hr.params, 0, mode};
            for (Harness* h : {&hg, &hr}) {
                std::fill(h->values.begin(), h->values.end(), 0.0);
                std::fill(h->rhs.begin(), h->rhs.end(), 0.0);
            }
            g.load(lg);
            ref.load(lr);
            hg.st.fresh = false;  // as the engine's load
            mismatches += lg.noncon != lr.noncon || !same(hg.values, hr.values) || !same(hg.rhs, hr.rhs) ||
                          !same(hg.st[0], hr.st[0]);
            if (!integ) continue;
            for (Harness* h : {&hg, &hr}) {
                if (pass % 3 == 1)
                    h->st.restore();
                else
                    h->st.rotate();
            }
        }
        return mismatches;
    }

private:
    static std::vector<std::string> node_names(std::size_t nodes) {
        std::vector<std::string> names{"0"};
        for (std::size_t k = 1; k <= nodes; ++k) names.push_back("n" + std::to_string(k));
        return names;
    }
    static std::size_t alloc(ostrel_sim::devices::DeviceGroup& g, ostrel_sim::ctx::UnknownAlloc& u) {
        (void)g.alloc_unknowns(u);
        return u.size() - 1;
    }
};

}  // namespace fuzz_group
