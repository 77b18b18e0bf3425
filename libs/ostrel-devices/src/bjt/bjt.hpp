// The Gummel-Poon device group. Lifecycle:
//  1. add once per Q element of this family: reads the card, builds the
//     record and its stamping kernel (nine terminal slots, 13 controls,
//     seven charge branches) and runs the first temperature update.
//  2. alloc_unknowns creates the internal nodes behind the series
//     resistances and reserves 28 state slots per transistor (the kernel's
//     27 and the excess-phase history); alloc_matrix the kernel slots and the
//     four excess-phase slots.
//  3. load limits vbe, vbc and vbn, evaluates the model in the NPN frame and
//     hands the currents and charges to the kernel; load_ac adds the
//     excess-phase rotation to the kernel's small-signal matrices.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bjt/bjt_model.hpp"
#include "ostrel_device_api/kernel.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::bjt {

// Entries of the stamp, a control's column pair in a terminal's row, in the
// order the kernel visits them (rows in slot order, controls in control
// order). Only the entries a transistor without the parasitic can have.
enum Ent : std::size_t {
    C_RC, C_SO, C_BCX,
    B_BX, B_RB, B_SO, B_BCX,
    E_RE,
    S_SR, S_SO,
    CP_BC, CP_BN, CP_RC,
    BP_BE, BP_BC, BP_SR, BP_BN, BP_RB,
    EP_BE, EP_BC, EP_RE,
    CI_BE, CI_BC, CI_BX, CI_SR, CI_BN,
    NENT
};

// The compact load of a transistor without the parasitic: the kernel's
// load (same convergence test, integration, right-hand side and matrix
// entries in the same order) on the hand-derived evaluation, visiting only
// the entries above. It keeps what the kernel would keep between loads.
// What a load reads comes first, then what it writes, on as few cache
// lines as they fit.
struct Compact {
    // Plain: no substrate, epitaxial region or outer base-collector charge;
    // Bare: plain, without series resistances, the internal nodes on the
    // terminals.
    enum class Shape : std::uint8_t { Full, Plain, Bare };
    bool on = false;
    bool evaluated = false;
    Shape shape = Shape::Full;
    // A plain record on the lean evaluation (hand::lean_record): its
    // polarity, else 0.
    std::int8_t lean = 0;
    std::uint8_t charges = 0;  // charges that can be nonzero
    std::uint16_t stamps = 0;  // live controls whose two nodes differ
    std::uint32_t entries = 0;  // entries whose control stamps
    std::size_t q0 = 0;  // the kernel's first charge slot, q_slot(0)
    std::array<std::array<std::size_t, 2>, NCTL> cnodes{};  // the two nodes of each control
    std::array<double, NCTL> prev_ctrl{};
    std::array<double, NSLOTS> prev_i{};
    std::array<double, NSLOTS> totals{};
    std::array<double, NENT> prev_d{};  // current slopes of the last load
    std::array<std::array<std::size_t, 2>, NENT> put_slots{};  // slots, or the sink where the entry does not stamp
    std::array<std::size_t, NSLOTS> rows{};  // the node of each slot
    std::array<std::array<std::size_t, 2>, NENT> slots{};  // (row, p), (row, n)
    std::size_t q_slot(std::size_t j) const { return q0 + 2 * j; }
    BjtHand small{};              // the evaluation of the last load outside a transient
    bool small_pending = false;   // the kernel's small-signal matrices are not yet formed from it
};

struct Bjt {
    BjtCore core;
    kernel::Kernel<NCTL> kernel;
    // (Ci,B'), (Ci,E'), (E',B'), (E',E'); 0 when a ground row or column.
    std::array<std::size_t, 4> xslots{};
    // Device currents of the last load in circuit orientation, before the
    // charge currents: the noise sources are built from them (from
    // fast.prev_i on the compact load).
    std::array<double, NSLOTS> dc_currents{};
    double cso = 0.0;  // outer substrate capacitance of a lateral-by-subs device
    // Read or written by every load, beside the compact load's fields.
    std::size_t excess_state = 0;
    double gx = 0.0;
    double gm = 0.0;
    Compact fast{};

    std::size_t node(Slot s) const { return kernel.node(s); }
};

class BjtGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup, public SplitGroup {
public:
    std::vector<Bjt> bjts;
    bool cshuntintern = false;

    Status add(const Element& element, const Model* model, const SimParams& options);

    std::string_view kind() const override { return "Q"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    void noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) override;
    double trunc(TruncCtx& ctx, Solution x, Solution x_prev) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    Status set_temp(const SimParams& env, double temp) override;
    std::size_t len() const override { return bjts.size(); }
    // Every load writes each transistor's controls, charges with their
    // currents and excess-phase state; it reads the last load's controls
    // through States::previous().
    bool writes_all_states() const override { return true; }
    std::size_t load_grain() const override;
    std::size_t trunc_grain() const override { return load_grain(); }
    void load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) override;
    double trunc_range(TruncCtx& ctx, Solution x, Solution x_prev, std::size_t begin, std::size_t end) override;
    void footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const override;

private:
    template <bool Split>
    void load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end);
    // The charges trunc estimates, found whenever the records' charges are
    // set: the live ones as state slots, device after device, device i's
    // from trunc_from_[i]; and, as a charge that is zero whatever the bias
    // allows the same step wherever it sits, the first device from i with
    // one (next_zero_[i], the count when none) and that charge's slot.
    void plan_trunc();
    double trunc_each(TruncCtx& ctx, std::size_t begin, std::size_t end) const;
    std::vector<std::size_t> trunc_slots_;
    std::vector<std::size_t> trunc_from_;
    std::vector<std::size_t> next_zero_;
    std::vector<std::size_t> zero_slot_;
    // The card part of the records (BjtCore::from_card) for the last card
    // and nominal temperature added: a card's transistors read it once.
    std::optional<Model> card_seen_;
    double tnom_seen_ = 0.0;
    BjtCore card_core_;
};

}  // namespace ostrel_sim::devices::bjt
