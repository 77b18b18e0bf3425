// The HiSIM-HV MOSFET device group (MOS level 73). Lifecycle:
//  1. add once per element: the card's parameters into the device's own
//     model record, the model setup, the instance parameters and their
//     defaults, the size-dependent values, the MKS conversions and the
//     first temperature preparation.
//  2. alloc_unknowns creates the internal nodes the switches ask for
//     (drain, source, gate, body network, temperature, NQS charges) and
//     the state block; alloc_matrix reserves the 85 entries of the stamp
//     and the list of those the device's unknowns use.
//  3. set_temp repeats the temperature preparation; a self-heating device
//     is prepared again at its own temperature in every load.
// It stamps by hand, not through Kernel<N>: the evaluation already runs on
// dual numbers (Dual<3> of the oriented terminal voltages), and the stamp
// reaches rows the kernel does not write (the NQS charge nodes, the
// temperature node of self-heating) over 85 entries the switches thin out.
// Speed is no reason: on a bank of n-channel devices at one operating
// point, bench/sim_kernel_bench.cpp (BM_BankHand) times this load at 2.1 to
// 2.4 us a device (l=5u), and the level-1 square law on Kernel<3> takes 60
// to 80 ns a device more than by hand, some 3 per cent of this load.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hisimhv/hisimhv_defs.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::hisimhv {

// The stamp's entries, X(row, column), in the order they are reserved.
#define HSMHV_SLOTS(X)                                                                                        \
    X(bp, b) X(bp, bp) X(bp, d) X(bp, db) X(bp, dp) X(bp, gp) X(bp, qb) X(bp, sb) X(bp, sp) X(bp, temp)     \
    X(b, b) X(b, bp) X(db, bp) X(db, d) X(db, db) X(db, temp) X(dp, bp) X(dp, d) X(dp, dp) X(dp, gp)        \
    X(dp, qi) X(dp, s) X(dp, sp) X(dp, sub) X(dp, temp) X(d, bp) X(d, d) X(d, db) X(d, dp) X(d, gp)          \
    X(d, s) X(d, sub) X(d, temp) X(gp, bp) X(gp, d) X(gp, dp) X(gp, g) X(gp, gp) X(gp, qb) X(gp, qi)         \
    X(gp, s) X(gp, sp) X(gp, temp) X(g, g) X(g, gp) X(qb, bp) X(qb, dp) X(qb, gp) X(qb, qb) X(qb, sp)        \
    X(qb, temp) X(qi, bp) X(qi, dp) X(qi, gp) X(qi, qi) X(qi, sp) X(qi, temp) X(sb, bp) X(sb, s) X(sb, sb)  \
    X(sb, temp) X(sp, bp) X(sp, d) X(sp, dp) X(sp, gp) X(sp, qi) X(sp, s) X(sp, sp) X(sp, sub) X(sp, temp)  \
    X(s, bp) X(s, d) X(s, gp) X(s, s) X(s, sb) X(s, sp) X(s, sub) X(s, temp) X(temp, bp) X(temp, d)         \
    X(temp, dp) X(temp, gp) X(temp, s) X(temp, sp) X(temp, temp)

using Card = ostrel_netlist::circuit::Model;

struct MatrixSlots {
#define HSMHV_SLOT(r, c) std::size_t r##_##c = 0;
    HSMHV_SLOTS(HSMHV_SLOT)
#undef HSMHV_SLOT
};

// State slots: 29, or 34 with the NQS rows.
inline constexpr std::size_t kStates = 29;
inline constexpr std::size_t kStatesNqs = 34;

// The terminals the channel's evaluation sees: external drain, internal
// gate, external source, internal body, internal drain and source.
inline constexpr std::size_t kTerms = 6;
// Those and the unknowns the switches add: the external gate and bulk, the
// two junctions' body nodes, the temperature rise and the two relaxing
// channel charges. A switched-off one stands for the terminal it joins.
inline constexpr std::size_t kLocal = 13;
enum Local : std::uint8_t { XD = 0, XG, XS, XB, XDP, XSP, XGE, XBE, XDB, XSB, XT, XQI, XQB };
inline constexpr std::uint8_t kAbsent = 0xff;

// One matrix entry the device stamps: local row, local column, slot.
struct Stamp {
    std::uint8_t r = 0, c = 0;
    std::size_t slot = 0;
};

// The noise coefficients of the last load outside a transient, multiplier
// included: the series resistances' conductances, the channel's thermal
// and flicker coefficients, the induced gate noise and its correlation.
struct NoiseCoef {
    double gd = 0.0, gs = 0.0, thrml = 0.0, flick = 0.0, igate = 0.0, cross = 0.0;
};

struct Dev {
    std::string name;
    std::vector<std::size_t> nodes;
    std::unique_ptr<Model> model;
    std::unique_ptr<ModelMks> model_mks;
    std::unique_ptr<Inst> inst;
    std::unique_ptr<Binning> binning;
    std::unique_ptr<HereMks> here_mks;
    MatrixSlots slots;
    // The node of each local terminal, the terminal each stands for (itself
    // when the switches create it), and the entries the device stamps.
    std::array<std::size_t, kLocal> node{};
    std::array<std::uint8_t, kLocal> rep{};
    std::vector<Stamp> stamps;
    // Whether the switches add unknowns beyond the channel's six terminals.
    bool wide = false;
    // What a run that fails because of this device says of it.
    std::string eval_error;
    // Of the last load, for the threshold the gate limiter steps around.
    double von = 0.0;
    double mode = 1.0;
    // The conductances and capacitances between the local terminals at the
    // last load outside a transient, for the small-signal analyses.
    std::array<double, kLocal * kLocal> g_ac{}, c_ac{};
    NoiseCoef noise;
};

class HisimHvGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    std::vector<Dev> devs;

    Status add(const Element& element, const Card* card, const SimParams& params);

    std::string_view kind() const override { return "M"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    void noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) override;
    double trunc(TruncCtx& ctx, Solution x, Solution x_prev) override;
    Status check_tran() override;
    Status set_temp(const SimParams& env, double temp) override;
    std::vector<std::string> take_warnings() override;
    std::size_t len() const override { return devs.size(); }

private:
    std::vector<std::string> warnings_;
};

}  // namespace ostrel_sim::devices::hisimhv
