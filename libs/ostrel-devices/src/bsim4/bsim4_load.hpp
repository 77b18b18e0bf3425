// One BSIM4 evaluation at a Newton iterate: voltages and limiting, the
// junctions, the channel current with its derivatives, the leakages, the
// convergence test and the local stamp (70 matrix values, 12 right-hand
// side values), which the group scatters with the multiplier.
#pragma once

#include <array>
#include <cstddef>

#include "bsim4/bsim4_defs.hpp"
#include "ostrel_device_api/ctx.hpp"

namespace ostrel_sim::devices::bsim4 {

inline constexpr std::size_t kEntries = 70;

// The local matrix entries, named row then column.
enum Entry : std::size_t {
    E_dPbP, E_gPbP, E_sPbP, E_bPdP, E_bPgP, E_bPsP, E_bPbP,
    E_dd, E_gPgP, E_ss, E_dPdP, E_sPsP,
    E_ddP, E_gPdP, E_gPsP, E_ssP, E_dPsP, E_dPd, E_dPgP, E_sPgP, E_sPs, E_sPdP,
    E_qq, E_qbP, E_qdP, E_qsP, E_qgP, E_dPq, E_sPq, E_gPq,
    E_gg, E_ggP, E_gPg, E_gdP, E_gsP, E_gbP,
    E_gMdP, E_gMgP, E_gMgM, E_gMg, E_gMsP, E_gMbP, E_dPgM, E_gPgM, E_ggM, E_sPgM, E_bPgM,
    E_dPdb, E_sPsb, E_dbdP, E_dbdb, E_dbbP, E_dbb, E_bPdb, E_bPb, E_bPsb, E_sbsP, E_sbbP, E_sbb, E_sbsb,
    E_bdb, E_bbP, E_bsb, E_bb,
    E_dgP, E_dsP, E_dbP, E_sdP, E_sgP, E_sbP,
};

// When an entry exists: always, with gate resistance, with the body
// network, with the bias-dependent drain and source resistances.
enum class Group : unsigned char { A, R, B, D };

struct EntryDef {
    Local row, col;
    Group group;
};
extern const std::array<EntryDef, kEntries> kEntryTable;

// The ranges of entries a load writes under the device's switches, as
// f(begin, end); the others are never written and stay zero.
template <class F>
void written_entries(const Model& m, const Inst& in, F&& f) {
    static_assert(E_gg - E_qq == 8 && E_dPdb - E_gg == 17 && E_dgP - E_dPdb == 17 && kEntries - E_dgP == 6);
    f(std::size_t{0}, std::size_t{E_qq});
    if (in.trnqsmod != 0.0) f(std::size_t{E_qq}, std::size_t{E_gg});
    if (in.rgatemod != 0.0) f(std::size_t{E_gg}, std::size_t{E_dPdb});
    if (in.rbodymod != 0.0) f(std::size_t{E_dPdb}, std::size_t{E_dgP});
    if (m.rdsmod != 0.0) f(std::size_t{E_dgP}, kEntries);
}

// The small-signal stamp at omega around the last evaluation: the real
// parts start from its DC values `dc`, the imaginary parts are the
// susceptances; with acnqsmod the channel rolls off with taunet.
void acload(const Inst& in, double cgbo, const std::array<double, kEntries>& dc, double omega,
            std::array<double, kEntries>& re, std::array<double, kEntries>& im);

// Sets in.k from the model and size-dependent set of the temperature pass.
void load_constants(const Model& m, const SizeDep& p, Inst& in);

// False when the evaluation is not finite (nothing usable was stamped).
bool load(const Model& m, const SizeDep& p, Inst& in, LoadCtx& ctx, std::array<double, kEntries>& M,
          std::array<double, kLocals>& R);

}  // namespace ostrel_sim::devices::bsim4
