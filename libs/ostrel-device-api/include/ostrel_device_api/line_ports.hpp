// The two branch rows of a two-port line (T, O and Y elements): each port's
// current is an unknown, entering the line at the port's positive node.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "ostrel_device_api/ctx.hpp"

namespace ostrel_sim::devices {

struct LinePorts {
    std::size_t br1 = 0, br2 = 0;
    std::array<std::size_t, 6> row1{};  // row br1: a+ a- br1 b+ b- br2
    std::array<std::size_t, 6> row2{};  // row br2: same columns
    std::array<std::size_t, 4> kcl{};   // (a+,br1) (a-,br1) (b+,br2) (b-,br2)

    void alloc_unknowns(ctx::UnknownAlloc& u, const std::string& name) {
        br1 = u.branch(name + "#i1");
        br2 = u.branch(name + "#i2");
    }
    void alloc_matrix(ctx::MatrixAlloc& m, const std::array<std::size_t, 4>& n) {
        const std::array<std::size_t, 6> cols{n[0], n[1], br1, n[2], n[3], br2};
        for (std::size_t k = 0; k < 6; ++k) row1[k] = m.entry(br1, cols[k]);
        for (std::size_t k = 0; k < 6; ++k) row2[k] = m.entry(br2, cols[k]);
        kcl = {m.entry(n[0], br1), m.entry(n[1], br1), m.entry(n[2], br2), m.entry(n[3], br2)};
    }
    // The port currents enter the KCL of their nodes.
    template <class Cx>
    void stamp_kcl(Cx& ctx) const {
        ctx.add(kcl[0], 1.0);
        ctx.add(kcl[1], -1.0);
        ctx.add(kcl[2], 1.0);
        ctx.add(kcl[3], -1.0);
    }
    // Ia, Ib: into the line at a+ and b+; Ic, Id: at a- and b-.
    static void outputs(const std::string& name, std::vector<ctx::OutVar>& out) {
        for (const char* p : {"Ia", "Ib", "Ic", "Id"})
            out.push_back({std::string(p) + "(" + ctx::dev_display(name) + ")", ostrel_wave::VarKind::DeviceCurrent});
    }
    template <class X, class Out>
    void values(const X& x, Out& out) const {
        out.insert(out.end(), {x[br1], x[br2], -x[br1], -x[br2]});
    }
};

}  // namespace ostrel_sim::devices
