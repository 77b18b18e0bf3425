// Split loads and truncation queries: the groups' devices are cut into
// pieces with owners, each load or query runs the pieces as a pool job, and
// the pieces' logs are replayed in device order so that the sums are those
// of one thread.
#include "split.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "ostrel_sim/options.hpp"
#include "pool.hpp"

namespace ostrel_sim::engine {

void Splitter::load_piece(void* arg, std::size_t k) {
    auto& j = *static_cast<LoadJob*>(arg);
    LoadPiece& piece = j.plan->pieces[k];
    try {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        j.group->load_range(*piece.ctx, j.plan->bounds[k], j.plan->bounds[k + 1]);
        piece.busy += std::chrono::duration<double>(Clock::now() - t0).count();
    } catch (...) {
        piece.error = std::current_exception();
    }
}

void Splitter::trunc_piece(void* arg, std::size_t k) {
    auto& j = *static_cast<TruncJob*>(arg);
    TruncPiece& piece = j.plan->pieces[k];
    try {
        piece.step = j.group->trunc_range(*piece.ctx, j.x, j.x_prev, j.plan->bounds[k], j.plan->bounds[k + 1]);
    } catch (...) {
        piece.error = std::current_exception();
    }
}

namespace {

// A piece that threw fails the whole load on the engine's thread, as the
// same load on one thread would have.
template <class Pieces>
void rethrow_first(Pieces& pieces) {
    std::exception_ptr first;
    for (auto& p : pieces) {
        if (p.error && !first) first = p.error;
        p.error = nullptr;
    }
    if (first) std::rethrow_exception(first);
}

// What a split must save: more than a few wake-ups of a sleeping worker
// on a busy machine. Not much more: a BSIM3 chain's sweep point loads in
// 105 us whole and 63 us in four pieces, a third of the whole run.
constexpr double kMinGain = 30e-6;
bool gains(double whole, double split) { return whole - split > kMinGain; }

// The pieces keep other cores busy, spinning between loads too: they must
// win clearly, at least 40 % of what as many threads could at best, and by
// more than a few wake-ups of a sleeping worker on a busy machine, or the
// processor time spent is several times the time saved (a ring of 200
// MOSFETs, 4 pieces: 40 us a load down to 27, for four times the time).
bool pays(double whole, double split, std::size_t pieces) {
    return split * static_cast<double>(pieces) < 2.5 * whole && gains(whole, split);
}

}  // namespace

Splitter::Choice Splitter::choose(double whole, double split, std::size_t pieces, bool on_probation, bool first) {
    if (pays(whole, split, pieces)) return {true, false, kRetime};
    // A split that wins clearly on time but not on the processor time was
    // most likely timed on cold cores, after a stretch of whole loads (200
    // BSIM4 transistors, 6 pieces: 90-180 us a load where the same pieces
    // take 55-70 us warm, and whole loads all through the run, 2.3 times as
    // long): it splits until it is timed again, soon, warm. Failing that,
    // it waits the full period.
    if (!on_probation && gains(whole, split)) return {true, true, kRetimeSoon};
    // The first trial of a kind of load meets the workers just started or
    // woken and its devices' data on the engine's core: it is made again
    // soon (a BSIM3 chain's first DC trial: 65-69 us split against 94-96
    // whole, then 41 against 87 for the rest of the run).
    if (first) return {false, false, kRetimeSoon};
    return {false, false, kRetime};
}

std::size_t Splitter::width() const {
    return std::min(threads_, unlent(budget_, lent_));
}

namespace {
// n devices in `pieces` pieces of (nearly) the same size.
std::vector<std::size_t> even_bounds(std::size_t n, std::size_t pieces) {
    std::vector<std::size_t> bounds(pieces + 1);
    for (std::size_t k = 0; k <= pieces; ++k) bounds[k] = n * k / pieces;
    return bounds;
}
}  // namespace

std::vector<std::size_t> Splitter::cut(std::size_t n, std::size_t grain) const {
    if (grain == 0) return {};
    if (grain_ != 0) grain = grain_;
    const std::size_t pieces = std::min({n / grain, threads_, Pool::MAX_PIECES});
    if (pieces < 2) return {};
    return even_bounds(n, pieces);
}

void Splitter::plan_load(LoadPlan& p, const devices::DeviceGroup& g, const devices::SplitGroup& s,
                         const ctx::LoadCtx& c) const {
    p.planned = true;
    // A grain set for the run is a test's or a user's: it is kept, untimed.
    const std::size_t family = s.load_grain();
    p.fixed = grain_ != 0 || family == 0;
    p.bounds = cut(g.len(), p.fixed ? family : std::min(family, kTrialGrain));
    if (p.bounds.empty()) return;
    p.most_pieces = p.bounds.size() - 1;
    p.own_values.assign(c.values.size(), ctx::SplitLog::NOBODY);
    p.own_rhs.assign(c.rhs.size(), ctx::SplitLog::NOBODY);
    recut(p, s, p.most_pieces);
}

void Splitter::recut(LoadPlan& p, const devices::SplitGroup& s, std::size_t pieces) const {
    p.bounds = even_bounds(p.bounds.back(), pieces);
    own(p, s);
    p.pieces = std::vector<LoadPiece>(pieces);
    for (std::size_t k = 0; k < pieces; ++k) {
        ctx::SplitLog& log = p.pieces[k].log;
        log.own_values = p.own_values.data();
        log.own_rhs = p.own_rhs.data();
        log.piece = static_cast<std::uint16_t>(k);
    }
    p.since_balance = 0;
}

std::size_t Splitter::pieces_for(double whole, std::size_t most) {
    if (most < 2) return most;
    const double fit = std::floor(whole / kPieceWork);
    if (!(fit >= 2.0)) return 2;
    return fit < static_cast<double>(most) ? static_cast<std::size_t>(fit) : most;
}

void Splitter::own(LoadPlan& p, const devices::SplitGroup& s) const {
    std::fill(p.own_values.begin(), p.own_values.end(), ctx::SplitLog::NOBODY);
    std::fill(p.own_rhs.begin(), p.own_rhs.end(), ctx::SplitLog::NOBODY);
    std::vector<std::size_t> slots, rows;
    // Pieces in order: the first to claim an entry is the lowest that adds
    // to it, so no piece before the owner ever does.
    for (std::size_t k = 0; k + 1 < p.bounds.size(); ++k) {
        const auto piece = static_cast<std::uint16_t>(k);
        for (std::size_t i = p.bounds[k]; i < p.bounds[k + 1]; ++i) {
            slots.clear();
            rows.clear();
            s.footprint(i, slots, rows);
            for (std::size_t s : slots)
                if (s < p.own_values.size() && p.own_values[s] == ctx::SplitLog::NOBODY) p.own_values[s] = piece;
            for (std::size_t r : rows)
                if (r < p.own_rhs.size() && p.own_rhs[r] == ctx::SplitLog::NOBODY) p.own_rhs[r] = piece;
        }
    }
}

std::vector<std::size_t> Splitter::rebalance(const std::vector<std::size_t>& bounds, const std::vector<double>& busy) {
    if (bounds.size() < 2 || busy.size() + 1 != bounds.size()) return bounds;
    const std::size_t pieces = bounds.size() - 1, n = bounds.back();
    std::vector<double> speed(pieces);  // devices a second
    double total = 0.0;
    for (std::size_t k = 0; k < pieces; ++k) {
        if (!(busy[k] > 0.0) || !std::isfinite(busy[k])) return bounds;
        speed[k] = static_cast<double>(bounds[k + 1] - bounds[k]) / busy[k];
        total += speed[k];
    }
    if (!(total > 0.0) || n < pieces) return bounds;
    // Halfway, and not below a quarter share, so that one slow stretch of
    // a core neither swings the bounds nor empties a piece.
    const double least = std::max(1.0, 0.25 * static_cast<double>(n) / static_cast<double>(pieces));
    std::vector<double> size(pieces);
    double sum = 0.0;
    for (std::size_t k = 0; k < pieces; ++k) {
        const double now = static_cast<double>(bounds[k + 1] - bounds[k]);
        size[k] = std::max(least, 0.5 * (now + static_cast<double>(n) * speed[k] / total));
        sum += size[k];
    }
    std::vector<std::size_t> out(pieces + 1, 0);
    double at = 0.0;
    for (std::size_t k = 1; k < pieces; ++k) {
        at += size[k - 1] * static_cast<double>(n) / sum;
        const auto b = static_cast<std::size_t>(std::llround(at));
        out[k] = std::clamp(b, out[k - 1] + 1, n - (pieces - k));
    }
    out[pieces] = n;
    return out;
}

void Splitter::balance(LoadPlan& p, const devices::SplitGroup& s) const {
    std::vector<double> busy(p.pieces.size());
    for (std::size_t k = 0; k < busy.size(); ++k) busy[k] = std::exchange(p.pieces[k].busy, 0.0);
    std::vector<std::size_t> bounds = rebalance(p.bounds, busy);
    if (bounds == p.bounds) return;
    p.bounds = std::move(bounds);
    own(p, s);
}

void Splitter::start_trial(LoadPlan& p, bool tran) {
    // Loads of another kind are judged afresh.
    if (p.trial_tran != tran) p.on_probation = false;
    p.trial_tran = tran;
    p.whole_runs = p.split_runs = 0;
    p.whole_load = std::numeric_limits<double>::infinity();
    p.timing = false;
}

Splitter::Loaded Splitter::load(std::size_t gi, devices::DeviceGroup& g, devices::SplitGroup* s, ctx::LoadCtx& c) {
    if (!s || gi >= load_.size()) return Loaded::no;
    LoadPlan& p = load_[gi];
    if (!p.planned) plan_load(p, g, *s, c);
    if (p.bounds.empty() || p.own_values.size() != c.values.size() || p.own_rhs.size() != c.rhs.size())
        return Loaded::no;
    if (p.fixed) return run_split(p, *s, c) ? Loaded::split : Loaded::no;
    const bool tran = c.is_tran();
    if (p.chosen && (p.chosen_tran != tran || p.until_retime == 0)) {
        p.chosen = false;
        start_trial(p, tran);
    }
    if (p.chosen) {
        --p.until_retime;
        if (!p.split_pays || !run_split(p, *s, c)) return Loaded::no;
        if (++p.since_balance >= kBalance) {
            p.since_balance = 0;
            balance(p, *s);
        }
        return Loaded::split;
    }
    if (p.trial_tran != tran) start_trial(p, tran);
    // A trial times the period from one load of the group to its next, the
    // solve and the rest of the iteration included: what a split costs the
    // engine's thread beyond the load (the hand-over, the workers' wake-ups)
    // counts as well. Both ways give the same sums to the bit, so the trials
    // change nothing but the time.
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    if (p.timing) {
        const double took = std::chrono::duration<double>(now - p.started).count();
        int& runs = p.timing_whole ? p.whole_runs : p.split_runs;
        double& best = p.timing_whole ? p.whole_best : p.split_best;
        // The first of each way is not counted: it warms the caches and wakes the pool.
        if (runs == 1 || (runs > 1 && took < best)) best = took;
        ++runs;
        p.timing = false;
        // The first split loads of a trial balance its pieces: a worker
        // that runs at half speed for the whole run (a core it shares)
        // would otherwise hold up every split load timed.
        if (!p.timing_whole && p.split_runs <= kTrialBalances) balance(p, *s);
    }
    // The whole loads timed, the split is cut to the pieces they are
    // worth: fewer pieces than threads where each would be too small to
    // pay for its hand-over.
    if (p.whole_runs > kTrials && p.split_runs == 0) {
        double& floor = p.kinds[tran].whole_floor;
        if (!(floor <= p.whole_load)) floor = p.whole_load;
        const std::size_t want = pieces_for(floor, p.most_pieces);
        if (want != p.bounds.size() - 1) recut(p, *s, want);
    }
    if (p.split_runs > kTrials) {
        p.chosen = true;
        p.chosen_tran = tran;
        const bool first = p.kinds[tran].trials++ == 0;
        const Choice choice = choose(p.whole_best, p.split_best, p.bounds.size() - 1, p.on_probation, first);
        p.split_pays = choice.split;
        p.on_probation = choice.probation;
        p.until_retime = choice.retime;
        // The trial's pieces were timed too: the split starts balanced.
        if (p.split_pays) {
            p.since_balance = 0;
            balance(p, *s);
        }
        return p.split_pays && run_split(p, *s, c) ? Loaded::split : Loaded::no;
    }
    const bool whole = p.whole_runs <= kTrials;
    if (whole) {
        g.load(c);
        // The load alone, without the rest of the period: what the pieces
        // share.
        const double took = std::chrono::duration<double>(Clock::now() - now).count();
        if (p.whole_runs > 0 && !(p.whole_load <= took)) p.whole_load = took;
    } else if (!run_split(p, *s, c))
        return Loaded::no;  // the pool is busy: this one is not timed
    p.timing = true;
    p.timing_whole = whole;
    p.started = now;
    return whole ? Loaded::whole : Loaded::split;
}

bool Splitter::run_split(LoadPlan& p, devices::SplitGroup& s, ctx::LoadCtx& c) {
    const std::size_t pieces = p.bounds.size() - 1;
    Pool* pool = Pool::try_acquire(std::min(width(), pieces));
    if (!pool) return false;
    for (LoadPiece& piece : p.pieces) {
        piece.log.values.clear();
        piece.log.rhs.clear();
        auto& pc = piece.ctx.emplace(c);
        pc.noncon = 0;
        pc.nonfinite = {};
        pc.split = &piece.log;
    }
    LoadJob job{&s, &p};
    pool->run(pieces, load_piece, &job);
    pool->release();
    rethrow_first(p.pieces);
    for (const LoadPiece& piece : p.pieces) {
        ctx::SplitLog::replay(c.values, piece.log.values);
        ctx::SplitLog::replay(c.rhs, piece.log.rhs);
        c.noncon += piece.ctx->noncon;
        if (c.nonfinite.empty()) c.nonfinite = piece.ctx->nonfinite;
    }
    return true;
}

bool Splitter::trunc(std::size_t gi, const devices::DeviceGroup& g, devices::SplitGroup* s, ctx::TruncCtx& c,
                     devices::Solution x, devices::Solution x_prev, double& step) {
    if (!s || gi >= trunc_.size()) return false;
    TruncPlan& p = trunc_[gi];
    if (!p.planned) {
        p.planned = true;
        p.bounds = cut(g.len(), s->trunc_grain());
        p.pieces = std::vector<TruncPiece>(p.bounds.empty() ? 0 : p.bounds.size() - 1);
    }
    if (p.bounds.empty()) return false;
    const std::size_t pieces = p.bounds.size() - 1;
    Pool* pool = Pool::try_acquire(std::min(width(), pieces));
    if (!pool) return false;
    for (TruncPiece& piece : p.pieces) {
        auto& pc = piece.ctx.emplace(c);
        pc.limited = false;
        pc.landing = false;
    }
    TruncJob job{s, &p, x, x_prev};
    pool->run(pieces, trunc_piece, &job);
    pool->release();
    rethrow_first(p.pieces);
    // As one pass over the devices would: a NaN never wins, and of equal
    // answers the first stays.
    double h = std::numeric_limits<double>::infinity();
    for (const TruncPiece& piece : p.pieces) {
        if (piece.step < h) h = piece.step;
        c.limited = c.limited || piece.ctx->limited;
        c.landing = c.landing || piece.ctx->landing;
    }
    step = h;
    return true;
}

}  // namespace ostrel_sim::engine
