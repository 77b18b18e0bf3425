// The event-driven logic kernel: four-valued nets resolved from driver
// slots, processes (one primitive each) that read nets and write slots with
// inertial delays, and one queue of timed events processed in delta cycles.
// It knows no analog node: a process that samples one names it, and the
// caller's reader answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "digital/prims.hpp"

namespace ostrel_sim::digital {

struct ProcDef {
    std::optional<std::uint32_t> analog;  // analog node read, for a clocked converter
    std::string name;
    std::vector<std::uint32_t> inputs;   // net indices, repetitions kept
    std::vector<std::uint32_t> outputs;  // driver slots
    double rise = 0.0, fall = 0.0;
};

struct Topo {
    std::vector<std::string> names;
    std::vector<std::vector<std::uint32_t>> drivers;  // per net: its slots
    std::vector<std::vector<std::uint32_t>> fanout;   // per net: processes reading it, each once
    std::vector<std::uint32_t> driver_net;            // per slot
    std::vector<ProcDef> procs;

    std::uint32_t net(const std::string& name, std::unordered_map<std::string, std::uint32_t>& map);
    std::uint32_t driver(std::uint32_t net);
};

struct Ev {
    enum class Kind : std::uint8_t { Drive, Wake };
    Kind kind = Kind::Drive;
    Logic value = Logic::X;
    std::uint32_t target = 0;  // slot of a Drive, process of a Wake
    std::uint32_t gen = 0;
};

// Status of a run.
enum class RunStatus : std::uint8_t { Drained = 0, Watched = 1, Budget = 2, DeltaLimit = 3 };

struct RunOpts {
    using Analog = std::function<double(std::uint32_t, double)>;
    // Value of an analog node at a time; empty reads 0.
    Analog analog;
    std::vector<std::tuple<std::uint32_t, double, Logic>>* change_log = nullptr;
    const std::vector<char>* watch = nullptr;  // per net
    std::uint64_t budget = 0;                  // 0: none
    const std::vector<char>* only = nullptr;   // per process
    // Per process: its own wakes plus its evaluations in this run; counted
    // when present, to name the process that runs away.
    std::vector<std::uint64_t>* taken = nullptr;
};

constexpr std::uint32_t DELTA_LIMIT = 10000;

std::uint64_t key_time(double t);
double time_of_key(std::uint64_t k);

class Kernel {
public:
    Kernel(const Topo& topo, std::vector<Prim> prims);

    void push(double t, Ev ev);
    // A live drive of a slot that no process schedules (a receiver's).
    void post(std::uint32_t slot, Logic v, double t);
    // Sets what a slot drives; net values follow at the next init.
    void force(std::uint32_t slot, Logic v) { driven_[slot] = v; }
    void wake_all();
    // The inertial-delay write of one process output.
    void schedule(std::uint32_t slot, Logic v, double rise, double fall, double t);
    std::pair<RunStatus, double> run_until(const Topo& topo, const RunOpts& opts, double end);
    // Settles the logic at now with all delays 0.
    std::pair<RunStatus, double> init(const Topo& topo, const RunOpts& opts);
    // (settled nets, settled processes): what cannot change without outside help.
    std::pair<std::vector<char>, std::vector<char>> quiet(const Topo& topo) const;

    const std::vector<Logic>& values() const { return values_; }
    Logic value(std::uint32_t net) const { return values_[net]; }
    Logic driven(std::uint32_t slot) const { return driven_[slot]; }
    double now() const { return now_; }
    bool empty() const { return queue_.empty(); }
    const std::vector<Prim>& prims() const { return prims_; }
    // Events taken from the queue over the kernel's life.
    std::uint64_t events_taken() const { return taken_; }

private:
    struct Entry {
        std::uint64_t key, seq;
        Ev ev;
    };
    static bool later(const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key > b.key : a.seq > b.seq;
    }
    Logic resolve(const Topo& topo, std::uint32_t net) const;
    Entry pop();

    static constexpr std::uint8_t NONE = 0xff;

    std::vector<Logic> values_;
    std::vector<Logic> driven_;
    std::vector<std::uint8_t> scheduled_;  // a Logic, or NONE
    std::vector<std::uint32_t> gen_;
    std::vector<Prim> prims_;
    std::vector<Entry> queue_;  // a binary heap, earliest on top
    std::uint64_t seq_ = 0;
    std::uint64_t taken_ = 0;
    double now_ = 0.0;
    bool initializing_ = false;
};

}  // namespace ostrel_sim::digital
