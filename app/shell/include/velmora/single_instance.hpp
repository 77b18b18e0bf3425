// One running program per user: a later start hands its arguments and
// working folder to the running one over a Unix socket in a private folder
// and ends. The running one accepts only connections of its own user.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ostrel_support/expected.hpp"

namespace velmora {

class SingleInstance {
public:
    using OnStart = std::function<void(std::vector<std::string> argv, std::string cwd)>;

    // The private folder: $XDG_RUNTIME_DIR/velmora, else /tmp/velmora-<uid>.
    static std::filesystem::path default_dir();

    // Hands argv and cwd to a running program (true), or makes this one the
    // running one, listening in `dir` (false). Errors name what failed; a
    // folder that is not ours and private (0700) is refused.
    ostrel::Expected<bool, std::string> claim(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                                              const std::string& cwd);

    // Starts serving later starts; on_start runs on the listening thread.
    void serve(OnStart on_start);

    // Stops serving and removes the socket; also done when dropped.
    void stop();

    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

private:
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::filesystem::path socket_;
    std::thread thread_;
};

// A later start's message: {"argv": [...], "cwd": "..."} on one line; a word
// that is not UTF-8 is {"bytes": "<hex>"}.
struct HandOver {
    std::vector<std::string> argv;
    std::string cwd;
};
std::string hand_over_message(const std::vector<std::string>& argv, const std::string& cwd);
std::optional<HandOver> parse_hand_over(std::string_view line);

// The private folder made and checked: a directory of ours, mode 0700.
ostrel::Expected<void, std::string> private_dir(const std::filesystem::path& dir);

}  // namespace velmora
