// How a run lets its points go as they reach the disk, and takes them back
// when it needs them whole after all: the steps of a stepped transient
// measured and let go as they finish, the signals of a long run nothing
// reads after it, the netlists of the steps that have run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_session/live.hpp"
#include "ostrel_session/measure.hpp"
#include "ostrel_sim/options.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/meas/expr.hpp"
#include "ostrel_wave/meas/report.hpp"

namespace ostrel_session::pipeline {

namespace circ = ostrel_netlist::circuit;
namespace ow = ostrel_wave;

// What a stepped run keeps of the steps it measured as they finished: their
// measurements and Fourier analyses, run by run, and the fingerprints of the
// runs let go (a prefix of the data set's runs, left with their axis only),
// for telling that the live store holds them.
struct StepsTaken {
    ow::meas::Reading reading = ow::meas::Reading::Exact;
    double tstart = 0;
    std::vector<ow::meas::MeasParams> circuit_params;
    ow::meas::expr::BuiltinParser parser;
    std::size_t runs = 0;  // measured (a prefix)
    std::vector<std::vector<ow::meas::MeasResult>> meas;
    std::vector<ow::meas::MeasParams> step_params;
    std::vector<std::vector<std::pair<std::size_t, std::string>>> four;  // per .four trace
    std::vector<std::uint64_t> prints;                                     // of the runs let go

    // Measures runs [runs, end) and adds their Fourier analyses.
    void take(const std::vector<ow::meas::MeasStatement>& statements, const ow::Dataset& measured,
              const ow::Dataset& data, std::size_t end, ow::meas::Reading how, const circ::FlatCircuit& circuit,
              const std::atomic<bool>* stop);
};

// A stepped transient whose points reach the .raw and the store as they
// come is measured step by step, and each step but the last then goes, its
// axis aside: memory holds a few steps, whatever their number.
bool lets_steps_go(const circ::StepPlan& circuits, bool measured, const LiveStore* store);

// A transient, AC or DC sweep (nested too) of one step whose points reach
// the .raw and the store as they come holds, beyond a few megabytes of
// points, only the signals read after the run: its memory stays flat
// however long it runs.
constexpr std::size_t kMemoryBudget = std::size_t{8} << 20;
bool lets_points_go(const circ::StepPlan& circuits, bool measured, const LiveStore* store);

// The signals a run of `c` that lets its points go keeps in memory.
std::shared_ptr<const std::function<bool(const ow::Variable&)>> held_signals(const circ::FlatCircuit& c,
                                                                          const measure::MeasPlan& plan);

// Measures each step as it is handed on, into a fresh `taken`, and lets
// it go when the live store tells it apart.
std::shared_ptr<const ostrel_sim::StepFn> step_taker(std::unique_ptr<StepsTaken>& taken,
                                                     const circ::StepPlan& circuits,
                                                     const measure::MeasPlan& plan,
                                                     const LiveRun& live);

// The runs and signals let go (the steps `taken` let go, the signals runs
// let go as streamed), read back from the store at `base`.osw; false when
// it does not hold them as they were.
bool take_back(StepsTaken* taken, const fs::path& base, ow::Dataset& ds);

bool let_signals_go(const ow::Dataset& ds);
std::vector<std::uint64_t> streamed_prints(const ow::Dataset& ds);

std::shared_ptr<const std::function<void(std::size_t)>> netlist_letting_go(
    circ::StepPlan& circuits);

}  // namespace ostrel_session::pipeline
