// Network parameters of a .net request: the plan finds the port sources
// and their reference resistances (refusing those the square root would
// turn into NaN); at each frequency the port voltages and currents come
// from the solved system (and, for a second port, one more solve with the
// same factors), and become the Z, Y, H and S values the request names.
#include "analysis/netparams.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/ascii.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_sim/analysis.hpp"

namespace ostrel_sim::netparams {

namespace {

namespace circuit = ostrel_netlist::circuit;
using ostrel_wave::VarKind;

// One output column: the stem of its name and the variable kind stored with it. Values are matched
// to these entries by position alone, so a table and the row compute() appends must change
// together.
struct ParamName {
    const char* name;
    VarKind kind;
};

constexpr ParamName ONE_PORT[] = {
    {"S11", VarKind::SParam}, {"Zin", VarKind::Impedance}, {"Yin", VarKind::Admittance}};

// Within each family the order is 11, 21, 12, 22, with the forward term ahead of the reverse one,
// followed by the terminated immittances. That makes twenty entries for the twenty values at the
// end of compute().
constexpr ParamName TWO_PORT[] = {
    {"S11", VarKind::SParam},     {"S21", VarKind::SParam},     {"S12", VarKind::SParam},
    {"S22", VarKind::SParam},     {"Z11", VarKind::Impedance},  {"Z21", VarKind::Impedance},
    {"Z12", VarKind::Impedance},  {"Z22", VarKind::Impedance},  {"Y11", VarKind::Admittance},
    {"Y21", VarKind::Admittance}, {"Y12", VarKind::Admittance}, {"Y22", VarKind::Admittance},
    {"H11", VarKind::Impedance},  {"H21", VarKind::HParam},     {"H12", VarKind::HParam},
    {"H22", VarKind::Admittance}, {"Zout", VarKind::Impedance}, {"Yout", VarKind::Admittance},
    {"Zin", VarKind::Impedance},  {"Yin", VarKind::Admittance}};

// An absent key is distinct from a stored zero, so the caller can apply its own rule to the value
// before falling back to a default.
std::optional<double> numeric(const circuit::Element& e, const char* key) {
    const auto it = e.params.find(key);
    if (it == e.params.end()) return std::nullopt;
    return it->second;
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A zero, negative or NaN reference resistance would turn the scattering
// parameters into NaN through its square root; refuse it up front.
std::optional<SimError> check_reference(const char* which, double r, const std::string& from) {
    // Written as a positive test so that NaN, for which every comparison is false, falls through
    // to the error as zero and negative values do.
    if (r > 0) return std::nullopt;
    std::string text = std::string(".net: ") + which + " must be positive, got " + number(r);
    if (!from.empty()) text += " from " + from;
    return SimError::setup(std::move(text));
}

// Entry 0 is ground and has no row in the factored matrix, so the solver sees the vector from
// entry 1 on. Keeping ground at zero lets callers stamp into it and read it like any other node
// without testing for it.
void solve(ostrel_sparse::LuSolver<Cplx>& lu, std::vector<Cplx>& x) {
    x[0] = 0.0;
    lu.solve(std::span<Cplx>(x).subspan(1));
    x[0] = 0.0;
}

}  // namespace

Mat2 inv2(const Mat2& m) {
    // For example, the diagonal matrix with 2 and 4 has determinant 8 and gives 4/8 = 0.5 and 2/8
    // = 0.25.
    const Cplx det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    return {{{m[1][1] / det, -m[0][1] / det}, {-m[1][0] / det, m[0][0] / det}}};
}

Mat2 mul2(const Mat2& a, const Mat2& b) {
    Mat2 out;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c];
    return out;
}

// The result points into the given vector and is null when no name matches, so it must not outlive
// the elements.
const circuit::Element* elem(const std::vector<circuit::Element>& elements, std::string_view name) {
    for (const auto& e : elements)
        if (ascii::ieq(e.name, name)) return &e;
    return nullptr;
}

ostrel::Expected<NetPlan, SimError> NetPlan::make(const circuit::FlatCircuit& circuit, const engine::Engine& eng,
                                                  const circuit::NetSpec& spec) {
    NetPlan plan;
    const circuit::Element* src = elem(circuit.elements, spec.input);
    if (!src) return ostrel::unexpected(SimError::setup(".net: unknown input source " + spec.input));
    // A terminal the element does not have counts as ground.
    const std::size_t pos = src->nodes.size() > 0 ? src->nodes[0] : 0;
    const std::size_t neg = src->nodes.size() > 1 ? src->nodes[1] : 0;
    plan.display = analysis::element_display(circuit, src->name);

    std::optional<double> source_r;
    if (devices::independent(*src) == devices::Independent::Voltage) {
        const auto branch = eng.branch_of(src->name);
        if (!branch) return ostrel::unexpected(SimError::setup(".net: no branch for " + src->name));
        plan.input = VoltagePort{*branch, pos, neg};
        // Only a positive series resistance becomes the default for Rin; with zero or none the
        // default stays 1.
        if (auto r = numeric(*src, "rser"); r && *r > 0) source_r = *r;
    } else if (devices::independent(*src) == devices::Independent::Current) {
        plan.input = CurrentPort{pos, neg};
    } else {
        return ostrel::unexpected(SimError::setup(".net: " + src->name + " is not an independent source"));
    }

    std::optional<double> load_r;
    std::string load_display;
    if (spec.output) {
        if (const auto* v = std::get_if<circuit::OutputVar::Voltage>(&spec.output->v)) {
            plan.output = NodePair{};
            plan.out_pos = v->node;
            plan.out_neg = v->reference;
        } else {
            const auto& name = std::get<circuit::OutputVar::Current>(spec.output->v).device;
            const circuit::Element* res = elem(circuit.elements, name);
            if (!res || !devices::is_port_load(*res))
                return ostrel::unexpected(SimError::setup(".net: output I(" + name + ") must be a resistor"));
            // A negative load value is kept here on purpose of the later check, which then refuses
            // it and names the load as its origin.
            if (auto r = numeric(*res, "r"); r && *r != 0) load_r = *r;
            load_display = analysis::element_display(circuit, res->name);
            // The load current goes through the ordinary output plan. It must resolve to exactly
            // one variable, because port2() reads just the first value.
            auto current = output::OutPlan::make(eng, {"I(" + load_display + ")"});
            if (current.variables.size() != 1)
                return ostrel::unexpected(SimError::setup(".net: no current for resistor " + load_display));
            plan.output = LoadCurrent{std::move(current)};
            plan.out_pos = res->nodes.size() > 0 ? res->nodes[0] : 0;
            plan.out_neg = res->nodes.size() > 1 ? res->nodes[1] : 0;
        }
    }

    // Elaboration numbers every node it names, so this only guards the
    // solves against a request that does not belong to this circuit.
    const std::size_t n = eng.n_unknowns();
    if (plan.out_pos >= n || plan.out_neg >= n || pos >= n || neg >= n)
        return ostrel::unexpected(SimError::setup(".net: port node outside the circuit"));

    // The request wins, then the value found on the element, then 1. With no Rin in the request
    // and rser = 50, rin is 50.
    plan.rin = spec.rin.value_or(source_r.value_or(1.0));
    plan.rout = spec.rout.value_or(load_r.value_or(1.0));
    if (auto e = check_reference("Rin", plan.rin, "")) return ostrel::unexpected(std::move(*e));
    // An Rout given in the request is checked even without a second port. The load is named in the
    // message only when the value came from it.
    if (plan.output || spec.rout) {
        if (auto e = check_reference("Rout", plan.rout, spec.rout ? std::string() : load_display))
            return ostrel::unexpected(std::move(*e));
    }
    return plan;
}

std::vector<ostrel_wave::Variable> NetPlan::vars() const {
    std::vector<ostrel_wave::Variable> out;
    auto add = [&](const auto& names) {
        for (const auto& p : names) out.push_back({std::string(p.name) + "(" + display + ")", p.kind});
    };
    // compute() branches on the same member, so names and values stay in step.
    if (output) {
        add(TWO_PORT);
    } else {
        add(ONE_PORT);
    }
    return out;
}

PortVI NetPlan::port1(std::span<const Cplx> x, bool driven) const {
    // The branch unknown counts current from the positive terminal through the source, so its
    // negative is what enters the network.
    if (const auto* v = std::get_if<VoltagePort>(&input)) return {x[v->pos] - x[v->neg], -x[v->branch]};
    const auto& c = std::get<CurrentPort>(input);
    // The source pushes its current out at its negative node, so that node is the port's positive
    // side. Undriven, the source is an open circuit and the current is 0.
    return {x[c.neg] - x[c.pos], driven ? 1.0 : 0.0};
}

PortVI NetPlan::port2(const engine::Engine& eng, std::span<const Cplx> x, double omega, double injected) const {
    PortVI out{x[out_pos] - x[out_neg], injected};
    if (const auto* r = std::get_if<LoadCurrent>(&*output)) {
        r->current.values_ac(eng, x, current_, omega);
        // What the load takes never enters the network: with 1 A injected and 0.25 A in the load,
        // the port current is 0.75 A.
        if (!current_.empty()) out.i -= current_.front();
    }
    return out;
}

void NetPlan::compute(const engine::Engine& eng, ostrel_sparse::LuSolver<Cplx>& lu, std::vector<Cplx>& scratch,
                      double omega, std::vector<Cplx>& row) const {
    std::fill(scratch.begin(), scratch.end(), Cplx{});
    if (const auto* v = std::get_if<VoltagePort>(&input)) {
        scratch[v->branch] = 1.0;
    } else {
        const auto& c = std::get<CurrentPort>(input);
        // Adding rather than assigning makes the two stamps cancel when both terminals are the
        // same node.
        scratch[c.pos] -= 1.0;
        scratch[c.neg] += 1.0;
    }
    solve(lu, scratch);
    // Both ports must be read before scratch is cleared for the second excitation.
    const auto [v1a, i1a] = port1(scratch, true);

    if (!output) {
        const Cplx yin = i1a / v1a;
        const Cplx zin = 1.0 / yin;
        // With rin = 50, a yin of 0.02 is a match and gives 0, while a yin of 0 gives 1.
        const Cplx s11 = (1.0 - rin * yin) / (1.0 + rin * yin);
        row.insert(row.end(), {s11, zin, yin});
        return;
    }
    const auto [v2a, i2a] = port2(eng, scratch, omega, 0.0);

    std::fill(scratch.begin(), scratch.end(), Cplx{});
    // The second excitation puts 1 A into port 2. Port 1 gets no drive: a voltage source there
    // holds its branch equation at zero, a current source leaves the port open.
    scratch[out_pos] += 1.0;
    scratch[out_neg] -= 1.0;
    solve(lu, scratch);
    const auto [v1b, i1b] = port1(scratch, false);
    const auto [v2b, i2b] = port2(eng, scratch, omega, 1.0);

    // Each column is one excitation and each row one port. Since I = Y V holds for both columns, Y
    // = I V⁻¹ needs no ideal short or open at either port, and one formula serves both kinds of
    // input.
    const Mat2 V{{{v1a, v1b}, {v2a, v2b}}};
    const Mat2 I{{{i1a, i1b}, {i2a, i2b}}};
    const Mat2 Y = mul2(I, inv2(V));
    const Mat2 Z = inv2(Y);

    const Cplx det_y = Y[0][0] * Y[1][1] - Y[0][1] * Y[1][0];
    const Cplx h11 = 1.0 / Y[0][0];
    const Cplx h12 = -Y[0][1] / Y[0][0];
    const Cplx h21 = Y[1][0] / Y[0][0];
    const Cplx h22 = det_y / Y[0][0];

    const double r[2] = {rin, rout};
    Mat2 minus, plus;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            // Each row is scaled by the reference of its own port, so the two references may
            // differ.
            const Cplx ry = r[i] * Y[i][j];
            const double one = i == j ? 1.0 : 0.0;
            minus[i][j] = one - ry;
            plus[i][j] = one + ry;
        }
    }
    const Mat2 S = mul2(minus, inv2(plus));
    // The matrix product relates voltage waves; the square roots turn them into power waves. With
    // rin = 50 and rout = 200, s21 is scaled by 0.5 and s12 by 2. The diagonal terms need no
    // scaling.
    const Cplx s21 = S[1][0] * std::sqrt(rin) / std::sqrt(rout);
    const Cplx s12 = S[0][1] * std::sqrt(rout) / std::sqrt(rin);

    // Each port is seen with the other closed by its reference resistance. For a 1 ohm series
    // resistor, Y is 1 on the diagonal and -1 off it; with rin = 1, yout = 1 - 1/2 = 0.5, which is
    // the 2 ohms of resistor plus termination.
    const Cplx yout = Y[1][1] - Y[0][1] * Y[1][0] / (Y[0][0] + 1.0 / rin);
    const Cplx yin = Y[0][0] - Y[0][1] * Y[1][0] / (Y[1][1] + 1.0 / rout);

    row.insert(row.end(), {S[0][0], s21,     s12,     S[1][1],     Z[0][0],     Z[1][0],    Z[0][1],
                           Z[1][1], Y[0][0], Y[1][0], Y[0][1],     Y[1][1],     h11,        h21,
                           h12,     h22,     1.0 / yout, yout,     1.0 / yin,   yin});
}

}  // namespace ostrel_sim::netparams
