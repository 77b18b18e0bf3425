/*
 * Runs four-valued logic forward in time from one heap of timed events. A process output goes
 * through schedule, which queues a drive; run_until pops all events of one instant as a batch,
 * changes slots, resolves the touched nets and then evaluates their readers, whose writes become
 * later events. The Topo stays outside the kernel and is passed to each run, so it must be the one
 * the kernel was sized from. Generation numbers cancel drives that are still queued, and quiet
 * uses them to tell live drives from dead ones.
 */
#include "digital/kernel.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ostrel_sim::digital {

// The index offered to emplace is the current name count, so a known name gets its old index back
// and a new one the next free index. names, drivers and fanout must grow together, since one net
// index serves all three.
std::uint32_t Topo::net(const std::string& name, std::unordered_map<std::string, std::uint32_t>& map) {
    auto [it, fresh] = map.emplace(name, static_cast<std::uint32_t>(names.size()));
    if (fresh) {
        names.push_back(name);
        drivers.emplace_back();
        fanout.emplace_back();
    }
    return it->second;
}

// Records the slot both ways, net to slots for resolve and slot to net for run_until.
std::uint32_t Topo::driver(std::uint32_t n) {
    const auto slot = static_cast<std::uint32_t>(driver_net.size());
    driver_net.push_back(n);
    drivers[n].push_back(slot);
    return slot;
}

// Non-negative doubles sort like their bit patterns, so the key orders
// events at the full resolution of a double, without a time grid.
std::uint64_t key_time(double t) {
    // The negated test also catches NaN and -0.0. The sign bit of a negative zero would otherwise
    // sort it after every positive time.
    if (!(t > 0.0)) t = 0.0;
    return std::bit_cast<std::uint64_t>(t);
}
double time_of_key(std::uint64_t k) { return std::bit_cast<double>(k); }

// Slots start at X and nets at Z; init resolves the nets from the slots before it evaluates
// anything.
Kernel::Kernel(const Topo& topo, std::vector<Prim> prims)
    : values_(topo.names.size(), Logic::Z),
      driven_(topo.driver_net.size(), Logic::X),
      scheduled_(topo.driver_net.size(), NONE),
      gen_(topo.driver_net.size(), 0),
      prims_(std::move(prims)) {}

void Kernel::push(double t, Ev ev) {
    // The rising sequence number makes events with equal keys come out in the order they were
    // pushed.
    queue_.push_back(Entry{key_time(t), ++seq_, ev});
    std::push_heap(queue_.begin(), queue_.end(), later);
}

Kernel::Entry Kernel::pop() {
    std::pop_heap(queue_.begin(), queue_.end(), later);
    Entry e = queue_.back();
    queue_.pop_back();
    return e;
}

// Neither raises the generation nor fills scheduled_, so posts to one slot do not cancel each
// other. Each takes effect at its own time.
void Kernel::post(std::uint32_t slot, Logic v, double t) {
    push(t, Ev{Ev::Kind::Drive, v, slot, gen_[slot]});
}

void Kernel::wake_all() {
    for (std::uint32_t p = 0; p < prims_.size(); ++p) push(now_, Ev{Ev::Kind::Wake, Logic::X, p, 0});
}

// A slot has at most one live scheduled drive. With 0 driven and a 1 due at 5 ns, writing 0 at 3
// ns raises the generation, which kills the 1, and queues nothing because 0 is already driven. The
// short pulse vanishes.
void Kernel::schedule(std::uint32_t slot, Logic v, double rise, double fall, double t) {
    const Logic cur = driven_[slot];
    const Logic projected = scheduled_[slot] != NONE ? static_cast<Logic>(scheduled_[slot]) : cur;
    // Repeating the value already on its way keeps its original due time; pushing again would
    // delay it at each evaluation.
    if (v == projected) return;
    ++gen_[slot];
    scheduled_[slot] = NONE;
    if (v == cur) return;
    double d = 0.0;
    // Changes to X or Z take the shorter of the two delays.
    if (!initializing_) d = v == Logic::Zero ? fall : v == Logic::One ? rise : std::min(rise, fall);
    push(t + d, Ev{Ev::Kind::Drive, v, slot, gen_[slot]});
    scheduled_[slot] = static_cast<std::uint8_t>(v);
}

// Z gives way to any other value, and drivers that disagree give X, which then stays. A net
// without drivers reads Z.
Logic Kernel::resolve(const Topo& topo, std::uint32_t net) const {
    Logic r = Logic::Z;
    for (auto s : topo.drivers[net]) {
        const Logic v = driven_[s];
        if (r == Logic::Z)
            r = v;
        else if (v != Logic::Z && v != r)
            r = Logic::X;
    }
    return r;
}

// A Watched return comes in the middle of a batch: popped events are gone and slots may have
// changed, while the watched net still holds its old value. Budget returns only after a whole
// delta.
std::pair<RunStatus, double> Kernel::run_until(const Topo& topo, const RunOpts& opts, double end) {
    const std::size_t n_procs = prims_.size();
    std::vector<std::uint32_t> touched, to_eval;
    std::vector<char> queued(n_procs, 0);
    std::vector<Logic> ins, outs;
    std::uint64_t total = 0;
    // With a watch list, a process that samples an analog node stops the run before it is
    // evaluated.
    auto analog_stop = [&](std::uint32_t p) { return opts.watch && topo.procs[p].analog.has_value(); };
    auto add_proc = [&](std::uint32_t p) {
        if (!queued[p]) {
            queued[p] = 1;
            to_eval.push_back(p);
        }
    };
    while (!queue_.empty()) {
        const std::uint64_t key = queue_.front().key;
        const double t = time_of_key(key);
        // The end is inclusive; later events stay queued for the next run.
        if (t > end) break;
        now_ = t;
        std::uint32_t deltas = 0;
        while (!queue_.empty() && queue_.front().key == key) {
            // Logic that keeps making events at one instant, such as a loop without delay, would
            // hold time still. The rest of that instant is dropped, so a later run starts at a
            // later time.
            if (deltas == DELTA_LIMIT) {
                while (!queue_.empty() && queue_.front().key == key) pop();
                return {RunStatus::DeltaLimit, t};
            }
            ++deltas;
            touched.clear();
            // The batch: every event at this instant; what it makes at the
            // same instant is the next delta.
            while (!queue_.empty() && queue_.front().key == key) {
                const Entry en = pop();
                ++total;
                ++taken_;
                const Ev& ev = en.ev;
                if (ev.kind == Ev::Kind::Drive) {
                    // A newer schedule call has cancelled this drive. It still counted towards the
                    // budget.
                    if (ev.gen != gen_[ev.target]) continue;
                    scheduled_[ev.target] = NONE;
                    if (ev.value == driven_[ev.target]) continue;
                    driven_[ev.target] = ev.value;
                    touched.push_back(topo.driver_net[ev.target]);
                } else {
                    if (analog_stop(ev.target)) return {RunStatus::Watched, t};
                    if (opts.taken) ++(*opts.taken)[ev.target];
                    add_proc(ev.target);
                }
            }
            // A net with several changed slots is resolved once, after the whole batch has been
            // applied, so no half-updated value is seen.
            std::sort(touched.begin(), touched.end());
            touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
            for (auto n : touched) {
                const Logic v = resolve(topo, n);
                if (v == values_[n]) continue;
                if (opts.watch && (*opts.watch)[n]) return {RunStatus::Watched, t};
                values_[n] = v;
                if (opts.change_log) opts.change_log->emplace_back(n, t, v);
                for (auto p : topo.fanout[n]) {
                    if (analog_stop(p)) return {RunStatus::Watched, t};
                    add_proc(p);
                }
            }
            // All nets of the delta are up to date before the first process runs, and outputs go
            // through the queue even at zero delay. Evaluation order therefore cannot change what
            // a process reads.
            for (auto p : to_eval) {
                queued[p] = 0;
                if (opts.only && !(*opts.only)[p]) continue;
                if (opts.taken) ++(*opts.taken)[p];
                const ProcDef& pd = topo.procs[p];
                ins.resize(pd.inputs.size());
                for (std::size_t i = 0; i < ins.size(); ++i) ins[i] = values_[pd.inputs[i]];
                outs.resize(pd.outputs.size());
                for (std::size_t i = 0; i < outs.size(); ++i) {
                    const auto s = pd.outputs[i];
                    // Outputs are preloaded with their projected values, so a primitive that
                    // leaves one untouched schedules nothing for it.
                    outs[i] = scheduled_[s] != NONE ? static_cast<Logic>(scheduled_[s]) : driven_[s];
                }
                EvalCtx ctx;
                ctx.now = t;
                ctx.initializing = initializing_;
                if (pd.analog) ctx.analog = opts.analog ? opts.analog(*pd.analog, t) : 0.0;
                eval(prims_[p], ins, outs, ctx);
                if (ctx.wake) push(*ctx.wake, Ev{Ev::Kind::Wake, Logic::X, p, 0});
                for (std::size_t i = 0; i < outs.size(); ++i) schedule(pd.outputs[i], outs[i], pd.rise, pd.fall, t);
            }
            to_eval.clear();
            if (opts.budget != 0 && total > opts.budget) return {RunStatus::Budget, t};
        }
    }
    return {RunStatus::Drained, 0.0};
}

// Zero delays keep all settling at now_, so running up to now_ is enough; wakes asked for later
// times stay queued for the runs that follow.
std::pair<RunStatus, double> Kernel::init(const Topo& topo, const RunOpts& opts) {
    for (std::uint32_t n = 0; n < values_.size(); ++n) values_[n] = resolve(topo, n);
    initializing_ = true;
    wake_all();
    auto r = run_until(topo, opts, now_);
    initializing_ = false;
    return r;
}

// Grows the settled sets from nothing until a pass adds none. A feedback loop does not settle by
// leaning on itself, and stopping after 64 passes only leaves more marked as unsettled.
std::pair<std::vector<char>, std::vector<char>> Kernel::quiet(const Topo& topo) const {
    const std::size_t n_nets = values_.size(), n_procs = prims_.size();
    std::vector<char> live_drive(driven_.size(), 0), woken(n_procs, 0);
    for (const auto& e : queue_) {
        if (e.ev.kind == Ev::Kind::Wake)
            woken[e.ev.target] = 1;
        else if (e.ev.gen == gen_[e.ev.target])
            live_drive[e.ev.target] = 1;
    }
    // A slot that no process owns is settled as long as no live drive for it is queued.
    constexpr std::uint32_t NO_OWNER = 0xffffffffu;
    std::vector<std::uint32_t> owner(driven_.size(), NO_OWNER);
    for (std::uint32_t p = 0; p < n_procs; ++p)
        for (auto s : topo.procs[p].outputs) owner[s] = p;
    std::vector<char> net_ok(n_nets, 0), proc_ok(n_procs, 0);
    std::vector<Logic> ins;
    for (int pass = 0; pass < 64; ++pass) {
        bool progress = false;
        for (std::uint32_t p = 0; p < n_procs; ++p) {
            const ProcDef& pd = topo.procs[p];
            if (proc_ok[p] || woken[p] || pd.analog) continue;
            bool all = true;
            for (auto n : pd.inputs) all = all && net_ok[n];
            if (!all) {
                ins.resize(pd.inputs.size());
                for (std::size_t i = 0; i < ins.size(); ++i) ins[i] = values_[pd.inputs[i]];
                // Some inputs may still move, yet the output can be fixed, as for an AND with a
                // settled 0.
                all = frozen(prims_[p], ins, [&](std::size_t i) { return net_ok[pd.inputs[i]] != 0; });
            }
            if (all) proc_ok[p] = progress = true;
        }
        for (std::uint32_t n = 0; n < n_nets; ++n) {
            if (net_ok[n]) continue;
            bool ok = true;
            for (auto s : topo.drivers[n])
                ok = ok && !live_drive[s] && (owner[s] == NO_OWNER || proc_ok[owner[s]]);
            if (ok) net_ok[n] = progress = true;
        }
        if (!progress) break;
    }
    return {std::move(net_ok), std::move(proc_ok)};
}

}  // namespace ostrel_sim::digital
