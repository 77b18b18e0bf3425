// Engine input from the window: argument records of every shape, a file
// stamp as the page sends it back, the commands that only read their
// arguments (how the results at a path ended among them), the live waveform
// message (and a fill of it) of an arbitrary store file and the lazy header
// and columns of an arbitrary .raw file.
// First byte picks the part, the rest is input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "ostrel_app_engine/args.hpp"
#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/wavebin.hpp"

using namespace ostrel_app_engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0] % 4;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode >= 2) {
        int fd = memfd_create("file", 0);
        if (fd < 0) return 0;
        for (std::size_t done = 0; done < rest.size();) {
            ssize_t n = ::write(fd, rest.data() + done, rest.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (mode == 2) {
            auto have = std::vector<std::uint64_t>{rest.size() % 7, 3};
            (void)wavebin::encode_live(path, have);
            wavebin::LiveSelect select;
            select.columns = std::vector<std::uint64_t>{1, rest.size() % 5};
            select.max_values = rest.size() % 3 == 0 ? 0 : 64;
            (void)wavebin::encode_live_fill(path, have, select, {rest.size() % 11});
        } else if (auto raw = ostrel_wave::LazyRaw::open(path)) {
            (void)wavebin::encode_lazy_header(*raw, rest.size() % 2 == 0);
            const std::uint64_t n = raw->points();
            for (std::uint64_t v = 0; v <= raw->variables().size(); ++v) {
                (void)wavebin::encode_column(*raw, v);
                (void)wavebin::encode_column(*raw, v, n / 3, n - n / 3);
            }
        }
        ::close(fd);
        return 0;
    }
    auto json = ostrel::json_map::parse(rest);
    if (!json) return 0;
    (void)parse<RunArgs>(*json);
    (void)parse<SearchArgs>(*json);
    (void)parse<LiveArgs>(*json);
    (void)parse<ListingArgs>(*json);
    (void)parse<MeasArgs>(*json);
    (void)parse<PauseArgs>(*json);
    (void)parse_or_default<JobArgs>(*json);
    // A stamp read is the stamp written.
    for (const Json* j : {&*json, json->is_object() && json->contains("stamp") ? &(*json)["stamp"] : nullptr})
        if (j)
            if (auto stamp = stamp_from_json(*j))
                if (stamp_from_json(stamp_json(*stamp)) != stamp) std::abort();
    if (mode == 1) {
        for (std::string_view cmd : {"sim_progress", "sim_stop", "sim_pause", "sim_jobs", "library_info",
                                     "library_is_shipped", "wave_window", "wave_", "results_state"})
            (void)call(cmd, *json);
    }
    return 0;
}
