// Two-port network parameters of `.net` requests, computed inside the AC
// analysis.
//
//  1. The AC analysis builds one NetPlan per request before its frequency
//     loop (NetPlan::make); its variables go after the frequency.
//  2. At each frequency, once the AC system is factored, compute() drives
//     port 1 and then port 2 with unit excitations through two extra solves
//     on that factorization, measures both ports and derives Y, Z, H, S and
//     the terminated immittances. The circuit's own AC sources take no part.
//  3. The plan is dropped with the analysis.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_sim/engine.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_sim/output.hpp"
#include "ostrel_sparse/lu.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim::netparams {

using Cplx = std::complex<double>;
using Mat2 = std::array<std::array<Cplx, 2>, 2>;

// Inverse by the determinant: no pivoting and no test for a zero one, so a
// singular matrix gives infinities or NaN, which the dataset stores as such.
Mat2 inv2(const Mat2& m);
Mat2 mul2(const Mat2& a, const Mat2& b);

// The first element of that name, ignoring ASCII case.
const ostrel_netlist::circuit::Element* elem(const std::vector<ostrel_netlist::circuit::Element>& elements,
                                            std::string_view name);

// Voltage and current of one port; the current flows into the network at
// the port's positive terminal.
struct PortVI {
    Cplx v;
    Cplx i;
};

// Port 1 on a voltage source, measured at its terminals and driven by 1 V
// in its branch equation.
struct VoltagePort {
    std::size_t branch = 0;
    std::size_t pos = 0;
    std::size_t neg = 0;
};
// Port 1 on a current source, driven by 1 A from its positive to its negative node.
struct CurrentPort {
    std::size_t pos = 0;
    std::size_t neg = 0;
};
// Port 2 between two nodes; nothing terminates it in the solves.
struct NodePair {};
// Port 2 across the load element, which stays in the matrix as the termination;
// its current is taken out of the port current.
struct LoadCurrent {
    output::OutPlan current;
};
using OutPort = std::variant<NodePair, LoadCurrent>;

class NetPlan {
public:
    static ostrel::Expected<NetPlan, SimError> make(const ostrel_netlist::circuit::FlatCircuit& circuit,
                                                    const engine::Engine& eng,
                                                    const ostrel_netlist::circuit::NetSpec& spec);

    // "S11(V1)", "Zin(V1)", ... in the order compute() appends the values.
    std::vector<ostrel_wave::Variable> vars() const;
    // Appends the values at omega to row. lu holds the AC system factored at
    // this frequency; scratch is as long as the solution (ground included)
    // and is overwritten.
    void compute(const engine::Engine& eng, ostrel_sparse::LuSolver<Cplx>& lu, std::vector<Cplx>& scratch,
                 double omega, std::vector<Cplx>& row) const;

    PortVI port1(std::span<const Cplx> x, bool driven) const;
    // Only for a plan with port 2; injected is the current compute() drove in.
    PortVI port2(const engine::Engine& eng, std::span<const Cplx> x, double omega, double injected) const;

    std::variant<VoltagePort, CurrentPort> input;
    std::string display;
    std::optional<OutPort> output;
    std::size_t out_pos = 0;
    std::size_t out_neg = 0;
    double rin = 1.0;
    double rout = 1.0;

private:
    // Reused by port2 from point to point; a plan belongs to one analysis on
    // one thread.
    mutable std::vector<Cplx> current_;
};

}  // namespace ostrel_sim::netparams
