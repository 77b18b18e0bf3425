// Coupled multiconductor lines (P elements with CPL cards).
//
// The line's per-length matrices are decomposed into modes once, at setup:
// the modal delays, and three-pole rational kernels for the characteristic
// admittance and for the current and voltage propagation, each fitted to a
// polynomial sampled over a scaled frequency variable. In a transient every
// conductor's two branch rows tie each end's current to its own voltages
// through the admittance kernels and to the other end's voltages and
// currents one modal delay back through the propagation kernels; each
// kernel term is a recursive convolution. DC and AC see each conductor as
// its series resistance, uncoupled.
#pragma once

#include <string_view>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_device_api/param_table.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::devices::cpl {


// The card's first matrix entries and the length, bound from the rows
// below; a matrix row's name is the letter of its entries (r, r#1, r#2, ...).
struct CplCard {
    double r, l, g, c, length;
};

inline constexpr BoundParam<CplCard> CPL_ROWS[] = {
    {{"r", "", 1e-4, "ohm/m", "series resistance matrix per length (upper triangle, row by row; at least 1e-4)",
      1e-4, kNoLimit},
     &CplCard::r},
    {{"l", "", 0.0, "H/m", "series inductance matrix per length", kNoLow, kNoLimit}, &CplCard::l},
    {{"g", "", 0.0, "S/m", "shunt conductance matrix per length", kNoLow, kNoLimit}, &CplCard::g},
    {{"c", "", 0.0, "F/m", "shunt capacitance matrix per length", kNoLow, kNoLimit}, &CplCard::c},
    {{"length", "", 0.0, "m", "length of the line (the element's length= or len= wins)", kNoLow, kNoLimit},
     &CplCard::length},
};
inline constexpr auto CPL_PARAMS = param_specs(CPL_ROWS);

inline constexpr std::size_t MAX_N = 8;

// scale * (1 + sum residue_m / (s - pole_m)); residues are stored times
// scale. With `complex`, terms 1 and 2 are the pair (re in [1], im in [2]).
struct Tms {
    double scale = 0;
    std::array<double, 3> c{}, x{};
    bool complex = false;

    double sum_c() const { return complex ? c[0] + 2.0 * c[1] : c[0] + c[1] + c[2]; }
    bool finite() const;
};

struct Kernels {
    std::vector<double> taus;  // picoseconds
    std::vector<std::optional<Tms>> yc, wi, wv;
};

using Mat = std::array<std::array<double, MAX_N>, MAX_N>;

// Per-length matrices as read from a card.
struct LineMatrices {
    std::size_t n = 0;
    Mat r{}, g{}, l{}, c{};
};

// Reads each matrix's entries (upper triangles, row by row) with their
// row's default and lower limit.
LineMatrices read_matrices(const Model& model, std::size_t n);

// The modal setup; an error text without the element's name.
ostrel::Expected<Kernels, std::string> coupled_setup(const LineMatrices& m, double length);

struct Cnv {
    std::array<double, 3> in{}, out{};
};

struct Vi {
    std::vector<double> v_in, v_out, i_in, i_out;
    std::int64_t time = 0;  // picoseconds
};

struct State {
    std::vector<Cnv> cnv_yc, cnv_wi, cnv_wv;
    std::vector<std::array<double, 3>> exps;
    std::vector<double> step_frac;
    std::size_t hist_index = 0;
    bool delayed = false;
};

struct Cpl {
    std::string name;
    std::size_t n = 0;
    std::vector<std::size_t> in_nodes, out_nodes, branch1, branch2;
    std::vector<double> dc_r, taus;
    std::vector<Tms> yc_tms, wi_tms, wv_tms;
    std::vector<double> yc_sum, wi_sum, wv_sum;
    State committed, trial;
    std::deque<Vi> history;
    std::size_t hist_base = 0;
    std::vector<double> sol_v_in, sol_v_out, v_in, v_out, dv_in, dv_out;
    std::optional<Vi> pending;
    bool dc_done = false;
    // n entries each: b1_b1 b2_b2 in_b1 out_b2 in_in out_out out_in in_out
    std::array<std::vector<std::size_t>, 8> slot1;
    // n*n entries each: b1_in b2_out b1_out b2_in b1_b2 b2_b1
    std::array<std::vector<std::size_t>, 6> slot2;
    // Delayed port values of the last load, mode-major (k*n + j):
    // v_in prev/now, i_in prev/now, v_out prev/now, i_out prev/now.
    std::array<std::vector<double>, 8> pvs;
    std::vector<double> ratio;

    static ostrel::Expected<Cpl, std::string> make(const std::string& name, const std::vector<std::size_t>& nodes,
                                                   const Model& model, double length, bool given);

    const Vi& at(std::size_t a) const { return history[a - hist_base]; }
    void dc_setup(std::span<const double> x);
    void commit();
    void trial_from_committed();
    void update_cnv(double dt);
    void update_delayed_cnv(double dt);
    // Fills `pvs` and `ratio`; true when a mode's delayed end lies inside the step.
    bool get_pvs(double t1, double t2);
    // (a, b) of the branch rows; true when extrapolated.
    bool right_consts(double h, double t1, double t2, std::vector<double>& a, std::vector<double>& b);
    double min_tau() const;
    void reset();
};

class CplGroup final : public DeviceGroup, public TransientGroup {
public:
    Status add(const Element& el, const Model* model, const SimParams& env);
    const std::vector<Cpl>& lines() const { return lines_; }

    std::string_view kind() const override { return "P"; }
    std::size_t len() const override { return lines_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& ctx) override;
    void load_ac(ctx::AcCtx& ctx) override;
    void accept(Solution x, ctx::States& states, double t) override;
    std::pair<double, double> time_hints() override;
    void resolve_tran(double hmax, double tstop) override;
    std::vector<std::string> take_warnings() override;

private:
    std::vector<Cpl> lines_;
    std::vector<double> a_, b_, gv_, gi_;
    bool ac_ran_ = false;
};

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct CplLine {
    double length;
};
inline constexpr BoundParam<CplLine> CPL_LINE[] = {
    {{"length", "len", kUnset, "m", "line length (default the card's)"}, &CplLine::length},
};

}  // namespace ostrel_sim::devices::cpl
