// Runs the diode bridge rectifier and the bipolar differential pair of
// diobjt_vs_ngspice.sh on the diode and Gummel-Poon groups and prints the
// operating points and the transient waveforms, for comparison with a peer
// simulator. Not part of CI.
//
//   diobjt_compare op-bridge | op-diffpair | tran-bridge | tran-diffpair
#include <cmath>
#include <cstdio>
#include <string>

#include "devices/bjt/bjt.hpp"
#include "devices/diode/diode.hpp"
#include "devices/common/tests/semi_harness.hpp"

namespace {

using namespace ostrel_sim::devices;
using diobjt_test::Circuit;
using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

const Model kDiode{"dmod", "d",
                   {{"is", 2.52e-9}, {"rs", 0.568}, {"n", 1.752}, {"cjo", 4e-12}, {"m", 0.4},
                    {"tt", 20e-9}},
                   {}};
const Model kNpn{"qmod", "npn",
                 {{"is", 1e-14}, {"bf", 200}, {"vaf", 100}, {"rb", 100}, {"rc", 1}, {"re", 0.5},
                  {"cje", 10e-12}, {"cjc", 5e-12}, {"tf", 0.3e-9}, {"ikf", 0.1}, {"ise", 1e-14},
                  {"ne", 1.5}, {"br", 2}, {"tr", 10e-9}},
                 {}};

Element el(const std::string& name, std::vector<std::uint32_t> nodes) {
    Element e;
    e.name = name;
    e.nodes = std::move(nodes);
    return e;
}

std::uint32_t n(Circuit& c, const char* name) { return static_cast<std::uint32_t>(c.node(name)); }

// Bridge: source between a and b, diodes a->p, b->p, m->a, m->b, load p to m
// with m grounded through the load's return: m is node 0 through 1 Ohm.
void bridge(Circuit& c, diode::DiodeGroup& g, bool tran) {
    if (tran) {
        c.vsrc_t("a", "0", [](double t) { return 10.0 * std::sin(2 * M_PI * 1000.0 * t); });
    } else {
        c.vsrc("a", "0", 10.0);
    }
    (void)g.add(el("d1", {n(c, "a"), n(c, "p")}), &kDiode, c.params);
    (void)g.add(el("d2", {0, n(c, "p")}), &kDiode, c.params);
    (void)g.add(el("d3", {n(c, "m"), n(c, "a")}), &kDiode, c.params);
    (void)g.add(el("d4", {n(c, "m"), 0}), &kDiode, c.params);
    c.res("p", "m", 1000.0);
    c.res("m", "0", 1e6);
    c.groups = {&g};
    c.setup();
}

void diffpair(Circuit& c, bjt::BjtGroup& g, bool tran) {
    c.vsrc("vcc", "0", 10.0);
    c.vsrc("vee", "0", -10.0);
    if (tran) {
        c.vsrc_t("in1", "0", [](double t) { return 0.02 * std::sin(2 * M_PI * 1e5 * t); });
    } else {
        c.vsrc("in1", "0", 0.01);
    }
    c.vsrc("in2", "0", 0.0);
    c.res("vcc", "c1", 5000.0);
    c.res("vcc", "c2", 5000.0);
    c.res("e", "vee", 10000.0);
    (void)g.add(el("q1", {n(c, "c1"), n(c, "in1"), n(c, "e")}), &kNpn, c.params);
    (void)g.add(el("q2", {n(c, "c2"), n(c, "in2"), n(c, "e")}), &kNpn, c.params);
    c.groups = {&g};
    c.setup();
}

void print_nodes(Circuit& c, const std::vector<const char*>& names, double t, bool with_t) {
    if (with_t) std::printf("%.9e", t);
    bool first = !with_t;
    for (const char* nm : names) {
        std::printf(first ? "%s=%.12e" : " %s=%.12e", nm, c.x[c.unknown(nm)]);
        first = false;
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "op-bridge";
    Circuit c;
    diode::DiodeGroup dg;
    bjt::BjtGroup bg;
    bool tran = what.rfind("tran", 0) == 0;
    bool is_bridge = what.find("bridge") != std::string::npos;
    const std::vector<const char*> names =
        is_bridge ? std::vector<const char*>{"p", "m"} : std::vector<const char*>{"c1", "c2", "e"};
    if (is_bridge) {
        bridge(c, dg, tran);
    } else {
        diffpair(c, bg, tran);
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
