/*
 * Turns MOSFET elements and their cards into HiSIM-HV device records and wires them into the
 * matrix, without evaluating a bias point. add() fills the model, instance, binning and
 * temperature records of one device; alloc_unknowns() then settles its node indexes, which
 * alloc_matrix() reads to reserve the entries. set_temp() recomputes the instance's temperature
 * records from those stored at add(). The helpers at the top decide whether a device gets inner
 * drain and source nodes.
 */
#include "devices/hisimhv/hisimhv.hpp"

#include <cmath>
#include <utility>

#include "devices/common/bsim_common.hpp"
#include "devices/common/semi.hpp"
#include "devices/hisimhv/hisimhv_setup.hpp"
#include "engine/ascii.hpp"

namespace ostrel_sim::devices::hisimhv {

namespace {

// The drain's series resistance the switches ask for, from the card and
// the instance: its drift and contact parts, then the diffusion sheet.
double rdrain(const Model& m, const Inst& in) {
    return (m.rdvd + m.rd) * (in.ldrift1 * m.rdslp1 * 1e6 + m.rdict1) * (in.ldrift2 * m.rdslp2 * 1e6 + m.rdict2) +
           m.rsh * in.nrd * in.nf;
}

// Shares the slope and intercept parameters with the drain, but has no counterpart of rdvd. The
// result serves here as a yes or no: above zero, the source gets an inner node.
double rsource(const Model& m, const Inst& in) {
    return m.rs * (in.ldrift1s * m.rdslp1 * 1e6 + m.rdict1) * (in.ldrift2s * m.rdslp2 * 1e6 + m.rdict2) +
           m.rsh * in.nrs * in.nf;
}

bool series_on(const Model& m) { return m.corsrd == 1.0 || m.corsrd == 3.0; }

}  // namespace

Status HisimHvGroup::add(const Element& e, const Card* card, const SimParams& params) {
    if (e.nodes.size() < 4) return ostrel::unexpected(SimError::setup(e.name + ": MOSFET needs 4 nodes"));
    auto model = std::make_unique<Model>();
    model->type = card && ascii::ieq(card->kind, "pmos") ? -1.0 : 1.0;
    model->given.type = true;
    if (card)
        for (const auto& [name, value] : card->params) {
            // These names select the model or its polarity and are not parameters of the
            // equations; the polarity was already taken from the card's kind.
            if (name == "level" || name == "nmos" || name == "pmos") continue;
            model->set(name == "t_measured" ? std::string_view("tnom") : std::string_view(name), value);
        }
    // Has to follow the card loop, which may set tnom, and precede setup_model(), which works on
    // the finished card.
    if (!model->given.tnom) model->tnom = params.tnom;
    setup_model(*model);

    auto inst = std::make_unique<Inst>();
    for (const auto& [name, value] : e.params) {
        const std::string key = ascii::lower(name);
        if (key == "m") {
            inst->m = value;
            inst->given.m = true;
        } else {
            inst->set(key, value);
        }
    }
    if (has_flag(e, "off")) inst->off = 1.0;
    inst_defaults(*inst, *model);
    // Fewer than one finger (or none that is a number) is one finger.
    if (!(inst->nf >= 1.0)) {
        warnings_.push_back(e.name + ": the number of fingers nf = " + bsim_common::fmt_g(inst->nf) +
                            " is less than 1; 1 is used");
        inst->nf = 1.0;
    }
    // The drain resistance can come from rdvd or the sheet term while rd itself is zero. The tiny
    // value makes rd nonzero without a noticeable change in the sum.
    if (series_on(*model) && model->rd == 0.0 && rdrain(*model, *inst) > 0.0) model->rd = 1e-50;
    inst->name = e.name;

    auto mks = std::make_unique<ModelMks>();
    auto bin = std::make_unique<Binning>();
    auto here = std::make_unique<HereMks>();
    setup_binning(*model, *inst, *bin, *here);
    setup_mks(*model, *mks);
    temp_model(*model);
    // Takes kelvin, so 27 degC is passed as 300.15. It comes after the calls that fill the binning
    // and model records it is given, and before the device is stored, so a refused element leaves
    // nothing in `devs`.
    if (auto err = temp_inst(*model, *mks, *inst, *bin, *here, params.temp + 273.15))
        return ostrel::unexpected(SimError::setup(e.name + ": " + *err));

    Dev d;
    d.name = e.name;
    d.nodes.assign(e.nodes.begin(), e.nodes.end());
    d.model = std::move(model);
    d.model_mks = std::move(mks);
    d.inst = std::move(inst);
    d.binning = std::move(bin);
    d.here_mks = std::move(here);
    devs.push_back(std::move(d));
    return {};
}

Status HisimHvGroup::alloc_unknowns(UnknownAlloc& u) {
    for (Dev& d : devs) {
        Model& m = *d.model;
        Inst& in = *d.inst;
        in.d_node = d.nodes[0];
        in.g_node = d.nodes[1];
        in.s_node = d.nodes[2];
        in.b_node = d.nodes[3];
        in.sub_node = d.nodes.size() > 4 ? d.nodes[4] : 0;
        in.temp_node = d.nodes.size() > 5 ? d.nodes[5] : 0;
        auto node = [&](const char* suffix) { return u.internal_node(d.name + suffix); };
        in.dp_node = in.d_node;
        if (series_on(m) && rdrain(m, in) > 0.0) {
            if (m.rd == 0.0) m.rd = 1e-50;
            in.dp_node = node("#drain");
        }
        in.sp_node = series_on(m) && rsource(m, in) > 0.0 ? node("#source") : in.s_node;
        in.gp_node = in.corg == 1.0 && m.rshg > 0.0 ? node("#gate") : in.g_node;
        if (in.corbnet == 1.0) {
            in.db_node = node("#dbody");
            in.bp_node = node("#body");
            in.sb_node = node("#sbody");
        } else {
            in.db_node = in.bp_node = in.sb_node = in.b_node;
        }
        // With cosubnode 0, a fifth node without a sixth is the temperature node, not the
        // substrate: nodes 1 2 3 4 7 end with temp_node = 7 and sub_node = 0.
        if (in.cosubnode == 0.0 && in.sub_node != 0 && in.temp_node == 0) {
            in.temp_node = in.sub_node;
            in.sub_node = 0;
        }
        if (in.coselfheat > 0.0 && in.temp_node == 0) in.temp_node = node("#temp");
        // Without self-heating the temperature is tied to node 0, even if the element names a node
        // for it. This has to come after the fifth node is reassigned above.
        if (!(in.coselfheat > 0.0)) in.temp_node = 0;
        if (m.conqs != 0.0) {
            in.qi_node = node("#qi_nqs");
            in.qb_node = node("#qb_nqs");
        }
        in.n_states = m.conqs != 0.0 ? kStatesNqs : kStates;
        in.state_base = u.states(in.n_states);
    }
    return {};
}

Status HisimHvGroup::alloc_matrix(MatrixAlloc& a) {
    for (Dev& d : devs) {
        const Inst& in = *d.inst;
// Pastes each pair of HSMHV_SLOTS into a slot name and two node fields: a pair (dp, gp) would
// become d.slots.dp_gp = a.entry(in.dp_node, in.gp_node). The node fields must therefore be final,
// so alloc_unknowns() runs first.
#define HSMHV_RESERVE(r, c) d.slots.r##_##c = a.entry(in.r##_node, in.c##_node);
        HSMHV_SLOTS(HSMHV_RESERVE)
#undef HSMHV_RESERVE
    }
    return {};
}

// The bias-point evaluation is not built: a circuit never gets this far
// (the family refuses the element), and a load that did would stamp
// nothing rather than a wrong device.
void HisimHvGroup::load(LoadCtx& ctx) {
    for (const Dev& d : devs) ctx.reject_nonfinite(d.name);
}

void HisimHvGroup::load_ac(AcCtx&) {}

double HisimHvGroup::trunc(TruncCtx& ctx, Solution, Solution) {
    // With no devices the result stays infinite and this group does not limit the step.
    double h = semi::kInf;
    for (const Dev& d : devs)
        for (std::size_t k : {13u, 15u, 17u}) {
            const double s = ctx.charge_step_k(d.inst->state_base + k, 1.0);
            if (s < h) h = s;  // NaN never wins
        }
    return h;
}

// A device whose geometry leaves no channel at this temperature fails the
// analysis rather than running on with the records of another.
Status HisimHvGroup::set_temp(const SimParams&, double temp) {
    for (Dev& d : devs)
        if (auto err = temp_inst(*d.model, *d.model_mks, *d.inst, *d.binning, *d.here_mks, temp + 273.15))
            return ostrel::unexpected(SimError::setup(d.name + ": " + *err));
    return {};
}

// Hands the warnings over and leaves the list empty, so a second call does not repeat them.
std::vector<std::string> HisimHvGroup::take_warnings() { return std::exchange(warnings_, {}); }

}  // namespace ostrel_sim::devices::hisimhv
