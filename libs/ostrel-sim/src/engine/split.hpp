// Device loads and truncation queries split over threads, with results
// equal to the bit to those of one thread.
//  1. The engine makes one Splitter when the run allows more than one thread.
//  2. The first time a group that can be split (nonzero grain) loads or is
//     asked for its step, its devices are cut into fixed pieces of
//     consecutive devices: no fewer than the grain each, no more pieces than
//     threads. For a load every value slot and right-hand-side row gets its
//     owner, the first piece that may add to it (from the devices'
//     footprints). A load is cut finer than its family's grain, down to
//     kTrialGrain devices a piece, and timed: a few loads whole on the
//     engine's thread, then a few in pieces, each way back to back (the
//     workers stay awake through the split ones). Before the split ones the
//     load is cut again into the pieces its whole time is worth (kPieceWork
//     a piece), and the first split ones balance them. The group then loads
//     the faster way, so a split is kept only where it pays on this circuit
//     and machine (which is faster depends on the devices' cost, their count
//     and the cores free, more than a fixed grain can say). The timing is
//     made again when the loads change kind (an operating point's, without
//     the charges, and a transient's) and every few hundred loads, so that a
//     choice made while the machine was busy does not hold for the whole
//     run. A split that won on time but lost on processor time was timed on
//     cold cores (workers asleep through the whole loads run slower for a
//     long while): it is taken on probation for a few dozen loads and timed
//     again warm, which decides; one that fails there waits the full period,
//     unless it was the first trial of its kind of load.
//     While the split holds, the bounds move every kBalance loads towards
//     pieces that take the same time (a piece whose core runs slower, shared
//     or far from the engine's, gets fewer devices): any bounds give the
//     same sums.
//  3. Each load of the group runs its pieces on the pool, each with its own
//     copy of the load context: the owner adds in place, other pieces log.
//     Back on the engine's thread the logs are added piece by piece, the
//     noncon counts summed and the first non-finite device kept. A
//     truncation query takes the smallest answer, first piece first.
//  4. When the pool is busy (another engine) the group runs on the engine's
//     thread as usual.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::engine {

class Splitter {
public:
    enum class Loaded { no, whole, split };
    // Devices a piece at the least where the load's split is chosen by
    // timing it.
    static constexpr std::size_t kTrialGrain = 32;
    // Timed loads each way before the choice, the first of each not counted
    // (it warms the caches and the pool).
    static constexpr int kTrials = 5;
    // Loads between a choice and its timing again.
    static constexpr std::uint32_t kRetime = 512;
    // The same after a choice against a split that was clearly faster.
    static constexpr std::uint32_t kRetimeSoon = 64;
    // Split loads between two balancings of the pieces.
    static constexpr std::uint32_t kBalance = 64;
    // Split loads of a trial after each of which the pieces are balanced.
    static constexpr int kTrialBalances = 3;
    // The least of a whole load a piece is worth: a BSIM3 chain's DC load
    // of 80 us (87 us from one load to the next) pays on four pieces and
    // only just on six.
    static constexpr double kPieceWork = 20e-6;

    // grain: when nonzero, the piece size of every group that can be split
    // in place of the group's own.
    // budget: the threads the whole run may keep busy (0: threads); lent:
    // those of them busy beside the engine for now, which a split leaves
    // out where it would need them.
    Splitter(std::size_t threads, std::size_t n_groups, std::size_t grain, std::size_t budget = 0,
             std::shared_ptr<const std::atomic<std::size_t>> lent = nullptr)
        : threads_(threads), grain_(grain), budget_(budget ? budget : threads), lent_(std::move(lent)),
          load_(n_groups), trunc_(n_groups) {}

    // Loads group gi in pieces (split), or whole while timing it (whole), or
    // does nothing (no: not worth it, or no threads free).
    Loaded load(std::size_t gi, devices::DeviceGroup& g, devices::SplitGroup* s, ctx::LoadCtx& c);
    // What a trial decides from its fastest whole and split loads: whether
    // to split, whether on probation, and the loads until the next timing.
    struct Choice {
        bool split = false;
        bool probation = false;
        std::uint32_t retime = 0;
    };
    // first: the first trial on this kind of load.
    static Choice choose(double whole, double split, std::size_t pieces, bool on_probation, bool first);
    // The pieces a load that takes `whole` seconds on one thread is cut into:
    // one per kPieceWork, at least two, at most `most`.
    static std::size_t pieces_for(double whole, std::size_t most);
    // The bounds of pieces (piece k is [bounds[k], bounds[k + 1])) moved
    // halfway towards equal times, from the seconds each took (busy); none
    // is asked to shrink below a quarter of an even share. The same bounds
    // when a time is missing.
    static std::vector<std::size_t> rebalance(const std::vector<std::size_t>& bounds, const std::vector<double>& busy);
    // The same for a truncation query; the group's answer goes to step.
    bool trunc(std::size_t gi, const devices::DeviceGroup& g, devices::SplitGroup* s, ctx::TruncCtx& c, devices::Solution x,
               devices::Solution x_prev, double& step);

private:
    // What one piece writes while it runs, on cache lines of its own (the
    // pieces count into their contexts on every device).
    struct alignas(64) LoadPiece {
        std::optional<ctx::LoadCtx> ctx;
        ctx::SplitLog log;
        std::exception_ptr error;
        // Seconds its loads took since the pieces were last balanced.
        double busy = 0.0;
    };
    struct alignas(64) TruncPiece {
        std::optional<ctx::TruncCtx> ctx;
        double step = 0.0;
        std::exception_ptr error;
    };
    struct LoadPlan {
        bool planned = false;
        std::vector<std::size_t> bounds;  // piece k is [bounds[k], bounds[k + 1])
        std::vector<std::uint16_t> own_values;
        std::vector<std::uint16_t> own_rhs;
        std::vector<LoadPiece> pieces;
        // A grain set for the run: always split, untimed.
        bool fixed = false;
        // The standing choice: whether it holds, splits, the kind of load
        // it was timed on and the loads left until it is timed again.
        bool chosen = false, split_pays = false, chosen_tran = false;
        std::uint32_t until_retime = 0;
        // The split holds only until its next timing: it won on time but
        // not on processor time, against workers that had been asleep.
        bool on_probation = false;
        // The running trial (seconds, the fastest of each way), on loads
        // of one kind: how many of each have run, and the period being
        // timed (from the start of the last load, made whole or not).
        bool trial_tran = false;
        int whole_runs = 0, split_runs = 0;
        double whole_best = 0.0, split_best = 0.0;
        // The fastest whole load of the trial, the load alone.
        double whole_load = std::numeric_limits<double>::infinity();
        bool timing = false, timing_whole = false;
        std::chrono::steady_clock::time_point started{};
        std::uint32_t since_balance = 0;
        // The pieces of the first cut, the most the load is cut into.
        std::size_t most_pieces = 0;
        // Of operating-point loads (0) and transient ones (1): the fastest
        // whole load timed, their own cost, which sets the pieces, and the
        // trials made.
        struct Kind {
            double whole_floor = std::numeric_limits<double>::infinity();
            std::uint32_t trials = 0;
        } kinds[2];
    };
    struct TruncPlan {
        bool planned = false;
        std::vector<std::size_t> bounds;
        std::vector<TruncPiece> pieces;
    };
    struct LoadJob {
        devices::SplitGroup* group;
        LoadPlan* plan;
    };
    struct TruncJob {
        devices::SplitGroup* group;
        TruncPlan* plan;
        devices::Solution x, x_prev;
    };
    static void load_piece(void* job, std::size_t k);
    static void trunc_piece(void* job, std::size_t k);
    std::vector<std::size_t> cut(std::size_t n, std::size_t grain) const;
    void plan_load(LoadPlan& p, const devices::DeviceGroup& g, const devices::SplitGroup& s, const ctx::LoadCtx& c) const;
    // Gives every entry its owner from the pieces' bounds.
    void own(LoadPlan& p, const devices::SplitGroup& s) const;
    // Cuts the devices evenly into `pieces`, with their owners and logs.
    void recut(LoadPlan& p, const devices::SplitGroup& s, std::size_t pieces) const;
    // Moves the bounds by rebalance, from the times of the pieces since
    // the last call.
    void balance(LoadPlan& p, const devices::SplitGroup& s) const;
    // Starts timing the loads afresh, on loads of kind tran.
    static void start_trial(LoadPlan& p, bool tran);
    bool run_split(LoadPlan& p, devices::SplitGroup& s, ctx::LoadCtx& c);

    // The threads a split may take now: threads_, within the budget less
    // those lent.
    std::size_t width() const;

    std::size_t threads_;
    std::size_t grain_;
    std::size_t budget_;
    std::shared_ptr<const std::atomic<std::size_t>> lent_;
    std::vector<LoadPlan> load_;
    std::vector<TruncPlan> trunc_;
};

}  // namespace ostrel_sim::engine
