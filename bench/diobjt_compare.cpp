// Runs the diode bridge rectifier and the bipolar differential pair of
// diobjt_vs_ngspice.sh on the diode and Gummel-Poon groups and prints the
// operating points and the fixed-step transient waveforms, for comparison with a peer
// simulator. Not part of CI.
//
//   diobjt_compare op-bridge | op-diffpair | tran-bridge | tran-diffpair
#include <cmath>
#include <cstdio>
#include <string>

#include "common/circuit.hpp"

namespace {

using family_test::Circuit;
using family_test::SourceSpec;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::ElementKind;
using ostrel_netlist::circuit::Model;

const Model kDiode{"dmod", "d",
                   {{"is", 2.52e-9}, {"rs", 0.568}, {"n", 1.752}, {"cjo", 4e-12}, {"m", 0.4},
                    {"tt", 20e-9}},
                   {},
                   {}};
const Model kNpn{"qmod", "npn",
                 {{"is", 1e-14}, {"bf", 200}, {"vaf", 100}, {"rb", 100}, {"rc", 1}, {"re", 0.5},
                  {"cje", 10e-12}, {"cjc", 5e-12}, {"tf", 0.3e-9}, {"ikf", 0.1}, {"ise", 1e-14},
                  {"ne", 1.5}, {"br", 2}, {"tr", 10e-9}},
                 {},
                 {}};

Element el(ElementKind kind, const std::string& name, std::vector<std::uint32_t> nodes) {
    Element e;
    e.kind = kind;
    e.name = name;
    e.nodes = std::move(nodes);
    return e;
}

SourceSpec sine(double amp, double freq) { return SourceSpec{SourceSpec::Sine{0.0, amp, freq, 0.0, 0.0, 0.0, std::nullopt}}; }

// Bridge: source between a and b, diodes a->p, b->p, m->a, m->b, load p to m
// with m grounded through the load's return: m is node 0 through 1 Ohm.
void bridge(Circuit& c, bool tran) {
    if (tran) {
        c.vsrc("v1", "a", "0", sine(10.0, 1000.0));
    } else {
        c.vsrc("v1", "a", "0", 10.0);
    }
    c.add(el(ElementKind::Diode, "d1", {c.node("a"), c.node("p")}), kDiode);
    c.add(el(ElementKind::Diode, "d2", {0, c.node("p")}), kDiode);
    c.add(el(ElementKind::Diode, "d3", {c.node("m"), c.node("a")}), kDiode);
    c.add(el(ElementKind::Diode, "d4", {c.node("m"), 0}), kDiode);
    c.res("p", "m", 1000.0);
    c.res("m", "0", 1e6);
}

void diffpair(Circuit& c, bool tran) {
    c.vsrc("v1", "vcc", "0", 10.0);
    c.vsrc("v2", "vee", "0", -10.0);
    if (tran) {
        c.vsrc("v3", "in1", "0", sine(0.02, 1e5));
    } else {
        c.vsrc("v3", "in1", "0", 0.01);
    }
    c.vsrc("v4", "in2", "0", 0.0);
    c.res("vcc", "c1", 5000.0);
    c.res("vcc", "c2", 5000.0);
    c.res("e", "vee", 10000.0);
    c.add(el(ElementKind::Bjt, "q1", {c.node("c1"), c.node("in1"), c.node("e")}), kNpn);
    c.add(el(ElementKind::Bjt, "q2", {c.node("c2"), c.node("in2"), c.node("e")}), kNpn);
}

void print_nodes(Circuit& c, const std::vector<const char*>& names, double t, bool with_t) {
    if (with_t) std::printf("%.9e", t);
    bool first = !with_t;
    for (const char* nm : names) {
        std::printf(first ? "%s=%.12e" : " %s=%.12e", nm, c.x()[c.unknown(nm)]);
        first = false;
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "op-bridge";
    Circuit c;
    bool tran = what.rfind("tran", 0) == 0;
    bool is_bridge = what.find("bridge") != std::string::npos;
    const std::vector<const char*> names =
        is_bridge ? std::vector<const char*>{"p", "m"} : std::vector<const char*>{"c1", "c2", "e"};
    if (is_bridge) {
        bridge(c, tran);
    } else {
        diffpair(c, tran);
    }
    if (const auto err = c.build()) {
        std::fprintf(stderr, "%s\n", err->c_str());
        return 1;
    }
    if (!tran) {
        if (!c.op()) return 1;
        print_nodes(c, names, 0.0, false);
        return 0;
    }
    double h = is_bridge ? 1e-7 : 1e-9;
    double stop = is_bridge ? 2e-3 : 2e-5;
    bool ok = c.tran(h, stop, [&](double t) { print_nodes(c, names, t, true); });
    return ok ? 0 : 1;
}
