// Laplace transfer elements: E and G elements (and the B elements the
// engine rewrites into them) whose output is H(s) of their control voltage
// u = V(control+) - V(control-). An E element drives V(out+) - V(out-) = H·u
// through a branch; a G element drives the current H·u from out+ through
// itself to out-.
//
// DC sees a gain (the realised states at rest, or H(0)); AC stamps H(jω)
// itself, delays included. A transient integrates the state-space
// realisation, with a delay line for exp(-s·T); a transfer function without
// a rational form is convolved with its sampled step response instead.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "laplace/realize.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::laplace {

struct Lap {
    std::string name;
    bool voltage_out = false;
    std::size_t np = 0, nn = 0, ncp = 0, ncn = 0;
    ostrel_expr::Expr expr;
    double dc_gain = 0.0;
    std::optional<double> window;
    std::optional<std::size_t> nfft;
    ostrel::Expected<Realization, std::string> ss;
    std::optional<Fir> fir;
    double fir_p = 0.0, fir_n = 0.0;
    std::vector<std::pair<double, double>> delay_line;  // (time, input), oldest first
    double restored = 0.0;

    std::size_t branch = 0, first_state = 0, state_slot = 0;
    std::array<std::size_t, 4> o{};
    std::size_t bcp = 0, bcn = 0;
    // Per state i: diagonal, (x_i, x_i+1), (x_last, x_i), and the output pair.
    std::vector<std::size_t> diag, next, last_row;
    std::vector<std::array<std::size_t, 2>> out;
    std::size_t lcp = 0, lcn = 0;

    // Derivative chain of an improper transfer function: per link k the
    // unknown v_k = (1/w)·d(v_(k-1))/dt, v_0 the (delayed) input; its
    // diagonal, its slot on the link before (on the control nodes for the
    // first), and its output pair.
    std::size_t first_deriv = 0, deriv_slot = 0;
    std::vector<std::size_t> ddiag, dprev;
    std::vector<std::array<std::size_t, 2>> dout;
    std::size_t dcp = 0, dcn = 0;

    std::size_t order() const { return ss ? ss->ss.a.size() : 0; }
    std::size_t chain() const { return ss ? ss->deriv.e.size() : 0; }
    double delay() const { return ss ? ss->delay : 0.0; }
    // The input delay() ago, interpolated in the delay line; an empty line
    // first takes (0, u).
    double u_delayed(double t, double u);
    // The slope of that input, from the same line (0 before its start).
    double slope_delayed(double t) const;
};

class LaplaceGroup final : public DeviceGroup, public TransientGroup, public StateFileGroup {
public:
    Status add(const Element& el, const SimParams& params);

    std::string_view kind() const override { return "Laplace"; }
    std::size_t len() const override { return items_.size(); }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& cx) override;
    void load_ac(AcCtx& cx) override;
    void init_uic(Solution x, States& states) override;
    void accept(Solution x, States& states, double t) override;
    double trunc(TruncCtx& cx, Solution x, Solution x_prev) override;
    std::pair<double, double> time_hints() override;
    Status check_tran() override;
    void resolve_tran(double hmax, double tstop) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    std::vector<double> save_extra() const override;
    void load_extra(std::span<const double> data) override;

    const std::vector<Lap>& items() const { return items_; }
    // How many values the last load_extra took.
    std::size_t extra_taken() const { return taken_; }

private:
    void load_fir(Lap& l, LoadCtx& cx, double u);
    void load_ss(Lap& l, LoadCtx& cx, double u);
    void load_chain(Lap& l, LoadCtx& cx, double u, bool delayed);

    std::vector<Lap> items_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    std::size_t taken_ = 0;
};

}  // namespace ostrel_sim::devices::laplace
