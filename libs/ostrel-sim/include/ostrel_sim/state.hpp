// Engine state files ("velmora-state" JSON, version 1): a transient saves the
// complete state of its engine (solution, state history, the device groups'
// extra data) and a later transient of the same circuit starts from it
// instead of an operating point.
//
// A state file is outside input: restore checks every count and list against
// the engine before it copies anything. Saving goes through a temporary file
// renamed into place, so a failed save keeps the previous file whole, and a
// state holding a value that is not finite is refused instead of written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_device_api/error.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::engine {
class Engine;
}

namespace ostrel_sim::state {

inline constexpr std::string_view FORMAT = "velmora-state";
inline constexpr std::uint32_t VERSION = 1;

struct StateFile {
    std::string format;
    std::uint32_t version = 0;
    double time = 0.0;
    double step = 0.0;
    std::vector<std::string> unknowns;
    std::vector<double> x;
    std::vector<std::vector<double>> states;
    std::vector<std::pair<std::string, std::vector<double>>> groups;

    bool operator==(const StateFile&) const = default;

    static StateFile capture(const engine::Engine& engine, double time, double step);
    // Loads the state into an engine built from the same circuit; the text
    // says why the file does not fit.
    ostrel::Expected<void, std::string> restore(engine::Engine& engine) const;

    std::string to_json() const;
    // "bad state file: ..." on any fault.
    static ostrel::Expected<StateFile, std::string> from_json(std::string_view text);

    // A regular file of at most MAX_STATE_FILE_BYTES.
    static ostrel::Expected<StateFile, SimError> read(const std::filesystem::path& path);
    static constexpr std::size_t MAX_STATE_FILE_BYTES = std::size_t{256} << 20;
    ostrel::Expected<void, SimError> write(const std::filesystem::path& path) const;

    // True when every number of the state is finite (a state that is not
    // cannot be read back, so it is never written).
    bool finite() const;
};

// The path of a state file. A name (backslashes read as "/") that is
// absolute stands as it is; a relative one is joined onto the folder of
// `base`. Without a name: `base` + ".state". None when a relative name or the
// default name needs a folder and `base` has none: the process's current
// folder is never used.
std::optional<std::filesystem::path> resolve(const std::optional<std::filesystem::path>& base,
                                             const std::optional<std::string>& name);

}  // namespace ostrel_sim::state
