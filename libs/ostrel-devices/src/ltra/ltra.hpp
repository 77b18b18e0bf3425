// Single-conductor lossy transmission lines: O elements (LTRA cards) and
// Y elements (TXL cards), one group for both.
//
// DC and AC use the exact two-port of a uniform line. In a transient an O
// line convolves its accepted port history with the ramp responses of three
// kernels (characteristic admittance, propagation, and their product): the
// RLC case tabulates two of them once per analysis from their Bessel-function
// impulse responses, the RC and LC cases have closed forms, and an RG line
// stays the static two-port. A Y line hands each transient load to its
// recursive-convolution kernel (txl.hpp).
#pragma once

#include <string_view>

#include <array>
#include <cstdint>
#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_device_api/line_ports.hpp"
#include "ostrel_device_api/param_table.hpp"
#include "ltra/txl.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::ltra {

inline constexpr std::uint8_t LTRA_ONLY = 1, TXL_ONLY = 2;

// The card as the line reads it, bound from the rows below.
struct LtraCard {
    double r, l, g, c, len, compactrel, compactabs;
};

// A row as another list declares it: the same parameter under other
// synonyms.
constexpr ParamSpec as_listed(ParamSpec row, std::string_view synonyms, std::uint8_t lists) {
    row.synonyms = synonyms;
    row.lists = lists;
    return row;
}

// The line's length; the TXL list also takes `length` for it.
inline constexpr ParamSpec LEN_ROW = {
    "len", "", 0.0, "m", "length of the line (the element's len= or length= wins)", kNoLow, kNoLimit, LTRA_ONLY};

inline constexpr BoundParam<LtraCard> LTRA_ROWS[] = {
    {{"r", "", 0.0, "ohm/m", "series resistance per length", kNoLow, kNoLimit}, &LtraCard::r},
    {{"l", "", 0.0, "H/m", "series inductance per length", kNoLow, kNoLimit}, &LtraCard::l},
    {{"g", "", 0.0, "S/m", "shunt conductance per length", kNoLow, kNoLimit}, &LtraCard::g},
    {{"c", "", 0.0, "F/m", "shunt capacitance per length", kNoLow, kNoLimit}, &LtraCard::c},
    {LEN_ROW, &LtraCard::len},
    {as_listed(LEN_ROW, "length", TXL_ONLY)},
    {{"compactrel", "", kUnset, "", "relative tolerance of history compaction (default reltol)", kNoLow, kNoLimit,
      LTRA_ONLY},
     &LtraCard::compactrel},
    {{"compactabs", "", kUnset, "", "absolute tolerance of history compaction (default abstol)", kNoLow, kNoLimit,
      LTRA_ONLY},
     &LtraCard::compactabs},
    {{"rel", "", kUnset, "", "accepted, not used", kNoLow, kNoLimit, LTRA_ONLY}},
    {{"abs", "", kUnset, "", "accepted, not used", kNoLow, kNoLimit, LTRA_ONLY}},
    {{"nl", "", kUnset, "", "accepted, not used", kNoLow, kNoLimit, LTRA_ONLY}},
};
inline constexpr auto LTRA_PARAMS = param_specs(LTRA_ROWS);

// The transient model of an O line, by which of R, L, G, C are zero.
enum class Kind : std::uint8_t { Rlc = 0, Rc = 1, Lc = 2, Rg = 3 };

// A kernel's ramp response at ascending times, with its derivative (the
// step response), evaluated by cubic Hermite interpolation.
struct Table {
    std::vector<double> x, y, d;

    template <class F>
    void build(double t0, double tend, F f, double d0, double b);
    double eval(double a) const;
};

struct Kernels {
    Table prop, cross;
    double y0 = 0, beta = 0, delay = 0, rc_len = 0, rc_y = 0;
    Kind kind = Kind::Rlc;

    double ramp_y(double a) const;
    double ramp_e(double a) const;
    double ramp_ye(double a) const;
    double dc() const { return kind == Kind::Lc ? y0 : 0.0; }
};

// (t, v1, i1, v2, i2)
using Sample = std::array<double, 5>;

struct Ltra {
    std::optional<txl::Ktxl> txl;
    std::string name;
    std::vector<Sample> history;
    std::optional<Kernels> kernels;
    std::array<std::size_t, 4> nodes{};  // L+ L- R+ R-
    double r = 0, l = 0, g = 0, c = 0, len = 0;
    double compact_rel = 0, compact_abs = 0;
    LinePorts ports;
    double prepared_at = 0;
    // h_y1 h_y2 h_x1 h_x2 h_p1 h_p2 gq gr gs
    std::array<double, 9> prepared{};
    bool no_step_limit = false;
    bool is_txl = false;
    Kind kind = Kind::Rlc;

    double delay() const;
    // (v1, i1, v2, i2)
    std::array<double, 4> port(Solution x) const;
    void build_kernels(double tstop);
    std::array<double, 9> prepare(double t) const;
    void compact_tail();
    // (A, B, C) of the two-port at angular frequency omega; D = A.
    std::array<std::complex<double>, 3> abcd(double omega) const;
};

// (I0(|x|) e^-|x|, I1(|x|) e^-|x|)
std::pair<double, double> bessel_i01e(double x);
double erfc(double x);

class LtraGroup final : public DeviceGroup, public TransientGroup {
public:
    Status add(const Element& el, const Model* model, const SimParams& env);
    const std::vector<Ltra>& lines() const { return lines_; }

    std::string_view kind() const override { return "O"; }
    std::size_t len() const override { return lines_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& ctx) override;
    void load_ac(ctx::AcCtx& ctx) override;
    void accept(Solution x, ctx::States& states, double t) override;
    std::pair<double, double> time_hints() override;
    void resolve_tran(double hmax, double tstop) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;

private:
    std::vector<Ltra> lines_;
};

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct LtraLine {
    double len;
};
inline constexpr BoundParam<LtraLine> LTRA_LINE[] = {
    {{"len", "length", kUnset, "m", "line length (default the card's len)"}, &LtraLine::len},
};

}  // namespace ostrel_sim::devices::ltra
