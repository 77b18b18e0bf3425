// State files are outside input: the reader must refuse anything malformed
// with a message, and what it accepts must write back and read the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_sim/state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto f = ostrel_sim::state::StateFile::from_json(text);
    if (!f) {
        if (f.error().rfind("bad state file: ", 0) != 0) __builtin_trap();
        return 0;
    }
    auto again = ostrel_sim::state::StateFile::from_json(f->to_json());
    if (f->finite() && (!again || !(*again == *f))) __builtin_trap();
    return 0;
}
