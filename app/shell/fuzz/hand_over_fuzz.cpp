// A later start's hand-over line and the x-path header, as bytes from
// outside the running program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/app.hpp"
#include "velmora/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (auto m = velmora::parse_hand_over(in)) {
        velmora::openable_args(m->argv, m->cwd);
        // What is handed over arrives as it was sent, byte for byte.
        auto again = velmora::parse_hand_over(velmora::hand_over_message(m->argv, m->cwd));
        if (!again || again->argv != m->argv || again->cwd != m->cwd) std::abort();
    }
    (void)velmora::percent_decode(in);
    return 0;
}
