#include "bsim4/bsim4.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

#include "bsim4/bsim4_setup.hpp"
#include "bsim4/bsim4_temp.hpp"
#include "ostrel_device_api/bsim_common.hpp"
#include "ostrel_device_api/semi.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::bsim4 {

namespace {

// The stress sum of the temperature pass loops once per finger.
constexpr double kMaxFingers = 10000.0;

}  // namespace

// Warning lines of a pass for the run's diagnostics, each text once per
// model card, named by the first device that met it.
void Bsim4Group::keep_warnings(const Dev& d, const std::vector<std::string>& msgs) {
    for (const std::string& s : msgs)
        if (s.rfind("Warning", 0) == 0 && warned_.insert(d.card + '\n' + s).second)
            warnings_.push_back(d.name + ": " + s);
}

Status Bsim4Group::add(const Element& e, const Card* card, const SimParams& params) {
    if (e.nodes.size() < 4) return ostrel::unexpected(SimError::setup(e.name + ": MOSFET needs 4 nodes"));
    auto model = std::make_unique<Model>();
    model->type = card && ostrel::ascii::ieq(card->kind, "pmos") ? -1.0 : 1.0;
    model->given.type = true;
    if (card)
        for (const auto& [name, value] : card->params) {
            if (name == "level" || name == "nmos" || name == "pmos") continue;
            model->set(name, value);
        }
    setup_model(*model, params.tnom + 273.15);

    auto inst = std::make_unique<Inst>();
    for (const auto& [name, value] : e.params) {
        const std::string key = ostrel::ascii::lower(name);
        if (key != "temp" && !accepts(BSIM4_LINE, key)) inst->set(key, value);
    }
    const double m = bound(BSIM4_LINE, e).m;
    double Bsim4Line::*lines[3] = {&Bsim4Line::icvds, &Bsim4Line::icvgs, &Bsim4Line::icvbs};
    double* icf[3] = {&inst->icVDS, &inst->icVGS, &inst->icVBS};
    bool* icg[3] = {&inst->given.icVDS, &inst->given.icVGS, &inst->given.icVBS};
    for (int k = 0; k < 3; ++k)
        if (auto v = element_given(e, BSIM4_LINE, lines[k])) {
            *icf[k] = *v;
            *icg[k] = true;
        }
    if (has_flag(e, "off")) inst->off = 1.0;
    setup_inst(*model, *inst);
    if (!(inst->nf <= kMaxFingers))
        return ostrel::unexpected(SimError::setup(e.name + ": BSIM4: the number of fingers nf = " +
                                                  bsim_common::fmt_g(inst->nf) + " is more than 10000"));

    Dev d;
    d.name = e.name;
    Inst& in = *inst;
    in.node[LD] = e.nodes[0];
    in.node[LG] = e.nodes[1];
    in.node[LS] = e.nodes[2];
    in.node[LB] = e.nodes[3];
    d.new_dp = has_series_node(*model, in, 0);
    d.new_sp = has_series_node(*model, in, 1);
    d.new_gp = in.rgatemod > 0.0;
    d.new_gm = in.rgatemod == 3.0;
    d.new_body = in.rbodymod == 1.0 || in.rbodymod == 2.0;
    d.new_q = in.trnqsmod != 0.0;
    // Until the nodes exist the internal ones stand apart from the external
    // ones only by whether they will be created (the pass reads that).
    in.node[LDP] = d.new_dp ? 1u << 30 : in.node[LD];
    in.node[LSP] = d.new_sp ? 1u << 30 : in.node[LS];

    std::vector<std::string> msgs;
    auto r = temp(*model, in, msgs, params.temp + 273.15);
    if (auto* err = std::get_if<std::string>(&r)) return ostrel::unexpected(SimError::setup(e.name + ": " + *err));
    d.card = card ? card->name : std::string();
    keep_warnings(d, msgs);
    in.von = model->type * in.vth0;
    d.model = std::move(model);
    d.inst = std::move(inst);
    d.size = std::make_unique<SizeDep>(std::get<SizeDep>(std::move(r)));
    load_constants(*d.model, *d.size, *d.inst);
    d.m = m;
    devs.push_back(std::move(d));
    return {};
}

Status Bsim4Group::alloc_unknowns(UnknownAlloc& u) {
    for (Dev& d : devs) {
        Inst& in = *d.inst;
        auto& n = in.node;
        auto node = [&](const char* suffix) { return u.internal_node(d.name + suffix); };
        n[LDP] = d.new_dp ? node("#drain") : n[LD];
        n[LSP] = d.new_sp ? node("#source") : n[LS];
        n[LGP] = d.new_gp ? node("#gate") : n[LG];
        n[LGM] = d.new_gm ? node("#midgate") : n[LG];
        if (d.new_body) {
            n[LDB] = node("#dbody");
            n[LBP] = node("#body");
            n[LSB] = node("#sbody");
        } else {
            n[LDB] = n[LBP] = n[LSB] = n[LB];
        }
        n[LQ] = d.new_q ? node("#charge") : 0;
        in.states = u.states(kStates);
    }
    trunc_slots_.clear();
    for (const Dev& d : devs) {
        const Inst& in = *d.inst;
        for (std::size_t k : {S_qb, S_qg, S_qd}) trunc_slots_.push_back(in.states + k);
        if (in.trnqsmod != 0.0) trunc_slots_.push_back(in.states + S_qcdump);
        if (in.rbodymod != 0.0)
            for (std::size_t k : {S_qbs, S_qbd}) trunc_slots_.push_back(in.states + k);
        if (in.rgatemod == 3.0) trunc_slots_.push_back(in.states + S_qgmid);
    }
    return {};
}

Status Bsim4Group::alloc_matrix(MatrixAlloc& a) {
    for (Dev& d : devs) {
        const Inst& in = *d.inst;
        for (std::size_t i = 0; i < kEntries; ++i) {
            const EntryDef& e = kEntryTable[i];
            bool on = true;
            switch (e.group) {
            case Group::A: break;
            case Group::R: on = in.rgatemod != 0.0; break;
            case Group::B: on = in.rbodymod == 1.0 || in.rbodymod == 2.0; break;
            case Group::D: on = d.model->rdsmod != 0.0; break;
            }
            d.slots[i] = on ? a.entry(in.node[e.row], in.node[e.col]) : 0;
        }
        d.live.clear();
        for (std::size_t i = 0; i < kEntries; ++i)
            if (d.slots[i] != 0) d.live.push_back(static_cast<unsigned char>(i));
        for (std::size_t k = 0; k < kLocals; ++k) d.term[k] = static_cast<signed char>(d.terminal_of(k));
        // A product left out is an exact zero, which adds nothing to a sum
        // begun at +0 (the stamp is finite wherever outputs are read): its
        // column is ground, or the load never stamps the entry under the
        // device's switches.
        auto stamped = [&](const EntryDef& e) {
            if (e.row == LQ || e.col == LQ) return in.trnqsmod != 0.0;
            switch (e.group) {
            case Group::A: return true;
            case Group::R: return in.rgatemod != 0.0;
            case Group::B: return in.rbodymod != 0.0;
            case Group::D: return d.model->rdsmod != 0.0;
            }
            return true;
        };
        d.term_entries.clear();
        for (int t = 0; t < 4; ++t) {
            d.term_begin[t] = static_cast<unsigned char>(d.term_entries.size());
            for (std::size_t i = 0; t < 3 && i < kEntries; ++i) {
                const EntryDef& e = kEntryTable[i];
                if (d.term[e.row] == t && in.node[e.col] != 0 && stamped(e))
                    d.term_entries.push_back({static_cast<unsigned char>(i), static_cast<unsigned char>(e.col)});
            }
        }
        d.term_begin[4] = static_cast<unsigned char>(d.term_entries.size());
    }
    return {};
}

// A BSIM4 load costs a few microseconds: 200 transistors in two or three
// pieces load about 1.4 times as fast, in eight pieces no faster than on
// one thread (the hand-over and the moving of data between cores).
std::size_t Bsim4Group::load_grain() const { return 64; }

void Bsim4Group::load(LoadCtx& ctx) { load_devs<false>(ctx, 0, devs.size()); }

void Bsim4Group::load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) { load_devs<true>(ctx, begin, end); }

void Bsim4Group::footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const {
    const Dev& d = devs[i];
    slots.insert(slots.end(), d.slots.begin(), d.slots.end());
    rows.insert(rows.end(), d.inst->node.begin(), d.inst->node.end());
}

template <bool Split>
void Bsim4Group::load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end) {
    for (std::size_t di = begin; di < end; ++di) {
        Dev& d = devs[di];
        // Entries of switches the device lacks hold the zeros they started with.
        written_entries(*d.model, *d.inst, [&](std::size_t from, std::size_t to) {
            std::fill(d.values.begin() + from, d.values.begin() + to, 0.0);
        });
        d.rhs.fill(0.0);
        const auto& n = d.inst->node;
        for (std::size_t k = 0; k < kLocals; ++k) d.volts[k] = ctx.x[n[k]];
        if (!bsim4::load(*d.model, *d.size, *d.inst, ctx, d.values, d.rhs)) {
            d.values.fill(0.0);
            d.rhs.fill(0.0);
            ctx.reject_nonfinite(d.name);
            continue;
        }
        // Times 1 is the value itself: the usual device skips the products.
        if (d.m == 1.0) {
            for (unsigned char i : d.live) ctx.template put<Split>(d.slots[i], d.values[i]);
            for (std::size_t k = 0; k < kLocals; ++k) ctx.template put_rhs<Split>(n[k], d.rhs[k]);
            continue;
        }
        for (unsigned char i : d.live) ctx.template put<Split>(d.slots[i], d.m * d.values[i]);
        for (std::size_t k = 0; k < kLocals; ++k) ctx.template put_rhs<Split>(n[k], d.m * d.rhs[k]);
    }
}

// The admittance at the operating point, from the conductances of the last
// load (made there without integration) and its capacitances.
void Bsim4Group::load_ac(AcCtx& ctx) {
    for (Dev& d : devs) {
        acload(*d.inst, d.size->cgbo, d.values, ctx.omega, d.ac_real, d.ac_imag);
        d.ac_omega = ctx.omega;
        for (std::size_t i = 0; i < kEntries; ++i)
            ctx.values[d.slots[i]] += d.m * std::complex<double>(d.ac_real[i], d.ac_imag[i]);
    }
}

void Bsim4Group::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                 std::vector<std::complex<double>>& out) {
    using C = std::complex<double>;
    for (const Dev& d : devs) {
        const double r = d.ac_omega != 0.0 ? omega / d.ac_omega : 0.0;
        C sum[4] = {};  // drain, gate, bulk, source
        for (std::size_t i = 0; i < kEntries; ++i) {
            const int t = d.term[kEntryTable[i].row];
            if (t < 0) continue;
            sum[t] += C(d.ac_real[i], r * d.ac_imag[i]) * x[d.inst->node[kEntryTable[i].col]];
        }
        for (const C& c : sum) out.push_back(d.m * c);
    }
}

// The charges that limit the step: bulk, gate and drain, with the
// switches' own charges; estimated two side by side.
double Bsim4Group::trunc(TruncCtx& ctx, Solution, Solution) {
    if (ctx.plan)
        return TruncCtx::at_order(ctx.plan->order, [&](auto o) {
            return ctx.min_charge_step_at<decltype(o)::value>(*ctx.plan, trunc_slots_, 1.0);
        });
    double h = semi::kInf;
    for (std::size_t slot : trunc_slots_) {
        const double s = ctx.charge_step_k(slot, 1.0);
        if (s < h) h = s;  // NaN never wins
    }
    return h;
}

void Bsim4Group::outputs(std::vector<OutVar>& out) const {
    for (const Dev& d : devs) semi::push_currents(out, {"Id", "Ig", "Ib", "Is"}, d.name);
}

int Dev::terminal_of(std::size_t k) const {
    const auto& n = inst->node;
    switch (k) {
    case LD: return 0;
    case LG: return 1;
    case LB: return 2;
    case LS: return 3;
    case LDP: return n[LDP] == n[LD] ? 0 : -1;
    case LGP:
    case LGM: return n[k] == n[LG] ? 1 : -1;
    case LSP: return n[LSP] == n[LS] ? 3 : -1;
    case LBP:
    case LDB:
    case LSB: return n[k] == n[LB] ? 2 : -1;
    default: return -1;
    }
}

std::array<double, 4> Dev::terminal_currents() const {
    double sum[3];  // drain, gate, bulk; the source takes the rest
    for (int t = 0; t < 3; ++t) {
        double s = 0.0;
        for (std::size_t k = term_begin[t]; k < term_begin[t + 1]; ++k)
            s += values[term_entries[k].entry] * volts[term_entries[k].col];
        sum[t] = s;
    }
    for (std::size_t k = 0; k < kLocals; ++k) {
        const int t = term[k];
        if (t >= 0 && t != 3) sum[t] -= rhs[k];
    }
    return {m * sum[0], m * sum[1], m * sum[2], -m * (sum[0] + sum[1] + sum[2])};
}

void Bsim4Group::eval_outputs(Solution, const States&, std::vector<double>& out) {
    for (const Dev& d : devs) {
        const auto c = d.terminal_currents();
        out.insert(out.end(), c.begin(), c.end());
    }
}

// A device whose checks fail at the new temperature fails the analysis
// rather than running on with the records of another temperature.
Status Bsim4Group::set_temp(const SimParams&, double temp) {
    for (Dev& d : devs) {
        std::vector<std::string> msgs;
        auto r = bsim4::temp(*d.model, *d.inst, msgs, temp + 273.15);
        if (auto* err = std::get_if<std::string>(&r)) return ostrel::unexpected(SimError::setup(d.name + ": " + *err));
        keep_warnings(d, msgs);
        *d.size = std::get<SizeDep>(std::move(r));
        load_constants(*d.model, *d.size, *d.inst);
    }
    return {};
}

std::vector<std::string> Bsim4Group::take_warnings() { return std::exchange(warnings_, {}); }

}  // namespace ostrel_sim::devices::bsim4
