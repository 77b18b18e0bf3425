// Sample per-level constants shared by the channel tests and the bench: a
// 20 um / 2 um device with a 100 nm oxide, in plain and fully featured forms.
#pragma once

#include <cmath>

#include "mos/mos_eq.hpp"

namespace ostrel_sim::devices::mos::samples {

inline constexpr double kVt = 0.025865;            // thermal voltage near 27 C
inline constexpr double kCox = 3.45314379969e-4;  // tox = 100 nm

inline MosL2Params l2_plain() {
    MosL2Params p;
    p.tphi = 0.7;
    p.gamma = 0.5;
    p.vbp = 0.8 - p.gamma * std::sqrt(p.tphi);
    p.leff = 2e-6;
    p.weff = 20e-6;
    p.cox = kCox;
    p.ucrit = 1e4;
    p.uo = 600.0;
    p.neff = 1.0;
    p.lambda = 0.02;
    p.beta = p.uo * p.cox * 1e-4 * p.weff / p.leff;
    p.tpb = 0.8;
    return p;
}

// Doping-derived depletion width with the short-channel, narrow-channel,
// mobility and subthreshold terms switched on and lambda computed.
inline MosL2Params l2_full() {
    MosL2Params p = l2_plain();
    p.nsub = 1e16;
    p.xd = std::sqrt(2.0 * kEpsSi / (kCharge * p.nsub * 1e6));
    p.xj = 0.3e-6;
    p.nfs = 1e11;
    p.uexp = 0.15;
    p.lambda = 0.0;
    p.delta = 0.5;
    return p;
}

inline MosL2Params l2_vmax() {
    MosL2Params p = l2_full();
    p.vmax = 5e4;
    return p;
}

inline MosL3Params l3_plain() {
    MosL3Params p;
    p.tphi = 0.7;
    p.gamma = 0.5;
    p.vbp = 0.8 - p.gamma * std::sqrt(p.tphi);
    p.xd = std::sqrt(2.0 * kEpsSi / (kCharge * 1e22));
    p.xd2 = p.xd * p.xd;
    p.weff = 20e-6;
    p.leff = 2e-6;
    p.cox = kCox;
    p.uo = 600.0;
    p.kappa = 0.2;
    p.beta = p.uo * p.cox * 1e-4 * p.weff / p.leff;
    return p;
}

inline MosL3Params l3_full() {
    MosL3Params p = l3_plain();
    p.xj = 0.3e-6;
    p.ld = 0.1e-6;
    p.delta_w = 1e-7;
    p.eta = 0.5;
    p.nfs = 1e11;
    p.vmax = 1.5e5;
    return p;
}

inline MosL6Params l6_params() {
    MosL6Params p;
    p.tphi = 0.7;
    p.gamma = 0.4;
    p.vbp = 0.8 - p.gamma * std::sqrt(p.tphi);
    p.gamma1 = 0.05;
    p.kv = 1.5;
    p.nv = 0.8;
    p.kc6 = 5e-5 * 10.0;
    p.nc = 1.3;
    p.lambda0 = 0.02;
    p.lambda1 = 0.01;
    return p;
}

}  // namespace ostrel_sim::devices::mos::samples
