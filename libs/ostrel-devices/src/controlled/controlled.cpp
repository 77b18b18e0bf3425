/*
 * Turns each E, F, G or H element into a Ctl record and stamps its gain into the matrix. add
 * checks the element and fills the record, alloc_unknowns gives E and H a branch current, and
 * alloc_matrix then resolves controlling branches and reserves the slots. They must run in that
 * order, because the slots are built from the branch numbers. load and load_ac share stamp, whose
 * terms follow the slot order set in alloc_matrix, and the output methods read each source's
 * current back from the solution.
 */
#include "controlled/controlled.hpp"

namespace ostrel_sim::devices::controlled {

using ostrel_netlist::circuit::ElementKind;

Status ControlledGroup::add(const Element& el) {
    Ctl c;
    switch (el.kind) {
        case ElementKind::Vcvs: c.kind = CtlKind::E; break;
        case ElementKind::Cccs: c.kind = CtlKind::F; break;
        case ElementKind::Vccs: c.kind = CtlKind::G; break;
        // Every kind other than the three above becomes H, so callers must pass controlled sources
        // only.
        default: c.kind = CtlKind::H; break;
    }
    const auto gain = element_given(el, CONTROLLED_LINE, &ControlledLine::gain);
    if (!gain) return ostrel::unexpected(SimError::setup(el.name + ": missing gain"));
    c.gain = *gain;
    if (c.kind == CtlKind::E || c.kind == CtlKind::G) {
        if (el.nodes.size() < 4) return ostrel::unexpected(SimError::setup(el.name + ": expected 4 nodes"));
        c.ctrl_pos = el.nodes[2];
        c.ctrl_neg = el.nodes[3];
    } else {
        // aux_name wins over the first text. The name is merely stored here and is not checked
        // until alloc_matrix.
        if (el.aux_name)
            c.ctrl = *el.aux_name;
        else if (!el.texts.empty())
            c.ctrl = el.texts.front();
        else
            return ostrel::unexpected(SimError::setup(el.name + ": missing controlling source"));
    }
    c.name = el.name;
    c.out_pos = el.nodes[0];
    c.out_neg = el.nodes[1];
    items_.push_back(std::move(c));
    return {};
}

Status ControlledGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    // E and H fix a voltage, which leaves their current to be solved for; F and G set the current
    // themselves and need no unknown.
    for (auto& c : items_)
        if (c.kind == CtlKind::E || c.kind == CtlKind::H) c.branch = u.branch("I(" + ctx::dev_display(c.name) + ")", c.name);
    return {};
}

Status ControlledGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& c : items_) {
        if (c.kind == CtlKind::F || c.kind == CtlKind::H) {
            const auto b = m.branch_of(c.ctrl);
            if (!b) return ostrel::unexpected(SimError::setup(c.name + ": unknown controlling source " + c.ctrl).at(c.name, {}));
            c.ctrl_branch = *b;
        }
        switch (c.kind) {
            case CtlKind::E:
                c.slots = {m.entry(c.out_pos, c.branch),  m.entry(c.out_neg, c.branch),
                           m.entry(c.branch, c.out_pos),  m.entry(c.branch, c.out_neg),
                           m.entry(c.branch, c.ctrl_pos), m.entry(c.branch, c.ctrl_neg)};
                break;
            case CtlKind::F:
                // The zeros are fillers: stamp adds two terms for F and never reaches them.
                c.slots = {m.entry(c.out_pos, c.ctrl_branch), m.entry(c.out_neg, c.ctrl_branch), 0, 0, 0, 0};
                break;
            case CtlKind::G: {
                const auto v = m.vccs(c.out_pos, c.out_neg, c.ctrl_pos, c.ctrl_neg);
                c.slots = {v[0], v[1], v[2], v[3], 0, 0};
                break;
            }
            case CtlKind::H:
                c.slots = {m.entry(c.out_pos, c.branch), m.entry(c.out_neg, c.branch),
                           m.entry(c.branch, c.out_pos), m.entry(c.branch, c.out_neg),
                           m.entry(c.branch, c.ctrl_branch), 0};
                break;
        }
    }
    return {};
}

template <class Add>
void ControlledGroup::stamp(Add&& add) const {
    for (const auto& c : items_) {
        const auto& s = c.slots;
        const double g = c.gain;
        switch (c.kind) {
            case CtlKind::E:
                // The branch row reads v(out_pos) - v(out_neg) - g (v(ctrl_pos) - v(ctrl_neg)) =
                // 0, so a gain of 10 with 0.2 V of control holds the output at 2 V.
                add(s[0], 1.0), add(s[1], -1.0), add(s[2], 1.0), add(s[3], -1.0), add(s[4], -g), add(s[5], g);
                break;
            case CtlKind::F: add(s[0], g), add(s[1], -g); break;
            case CtlKind::G: add(s[0], g), add(s[1], -g), add(s[2], -g), add(s[3], g); break;
            case CtlKind::H:
                add(s[0], 1.0), add(s[1], -1.0), add(s[2], 1.0), add(s[3], -1.0), add(s[4], -g);
                break;
        }
    }
}

void ControlledGroup::load(ctx::LoadCtx& ctx) {
    stamp([&](std::size_t slot, double v) { ctx.add(slot, v); });
}

void ControlledGroup::load_ac(ctx::AcCtx& ctx) {
    // The gain is real and the same at every frequency, so nothing goes into the imaginary part.
    stamp([&](std::size_t slot, double v) { ctx.add_re(slot, v); });
}

void ControlledGroup::outputs(std::vector<ctx::OutVar>& out) const {
    // Names follow the order of items_, and both eval methods push values in that same order,
    // which is what pairs them up.
    for (const auto& c : items_) out.push_back({"I(" + ctx::dev_display(c.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
}

namespace {

template <class T>
T current(const Ctl& c, std::span<const T> x) {
    switch (c.kind) {
        case CtlKind::E:
        case CtlKind::H: return x[c.branch];
        case CtlKind::F: return c.gain * x[c.ctrl_branch];
        // No branch unknown exists for G, so the current is recomputed: 2e-3 times 1.5 V gives 3
        // mA.
        case CtlKind::G: return c.gain * (x[c.ctrl_pos] - x[c.ctrl_neg]);
    }
    return T{};
}

}  // namespace

void ControlledGroup::eval_outputs(Solution x, const ctx::States&, std::vector<double>& out) {
    for (const auto& c : items_) out.push_back(current<double>(c, x));
}

void ControlledGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double,
                                      std::vector<std::complex<double>>& out) {
    for (const auto& c : items_) out.push_back(current<std::complex<double>>(c, x));
}

}  // namespace ostrel_sim::devices::controlled
