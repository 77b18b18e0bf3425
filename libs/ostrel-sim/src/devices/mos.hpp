// The MOSFET device group (Shichman-Hodges channel). Lifecycle: add per M
// element, alloc_unknowns (state slots), alloc_matrix, then load per Newton
// iteration, load_ac from the last DC load, trunc over the charges.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_sim/devices.hpp"

namespace ostrel_sim::devices::mos {

// Drain current and its derivatives in the normal-mode, n-type frame.
struct Channel {
    double ids = 0.0, gm = 0.0, gds = 0.0, gmbs = 0.0;
};

struct Mos1Params {
    double vto = 0.0, kp = 2e-5, gamma = 0.0, phi = 0.6, lambda = 0.0;
};

// Level-1 drain current at vgs, vds >= 0, vbs; beta = kp W / Leff.
Channel mos1_channel(const Mos1Params& p, double beta, double vgs, double vds, double vbs);

// Charge pairs of one device, in state order.
enum Charge : std::size_t { Q_GS = 0, Q_GD, Q_GB, Q_BD, Q_BS, Q_COUNT };

struct Mosfet {
    std::string name;
    std::size_t d = 0, g = 0, s = 0, b = 0;
    double pol = 1.0;  // +1 n-channel, -1 p-channel
    Mos1Params p;
    double beta = 0.0;
    double is_d = 0.0, is_s = 0.0;             // junction saturation currents
    double cbd = 0.0, cbs = 0.0, pb = 0.8, mj = 0.5, fc = 0.5;
    double cgso = 0.0, cgdo = 0.0, cgbo = 0.0;  // overlap capacitances
    bool off = false;
    std::size_t state = 0;
    std::array<std::array<std::size_t, 4>, 2> rows{};  // drain/source rows x d,g,s,b columns
    std::array<std::array<std::size_t, 4>, Q_COUNT> qslots{};
    // Captured at the last load for the small-signal model.
    bool reversed = false;
    Channel ch;
    double gbd = 0.0, gbs = 0.0;
    std::array<double, Q_COUNT> caps{};
};

class MosGroup final : public DeviceGroup {
public:
    std::vector<Mosfet> devs;

    Status add(const Element& element, const Model* model, const SimParams& options);

    std::string_view kind() const override { return "M"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    double trunc(TruncCtx& ctx, Solution x, Solution x_prev) override;
    std::size_t len() const override { return devs.size(); }
};

}  // namespace ostrel_sim::devices::mos
