// A usage report as the page hands it over: any JSON is refused or gives a
// body that holds only the known events' names, numbers and flags.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmora/usage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::Json in = velmora::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (in.is_discarded() || !in.is_object()) return 0;
    if (auto body = velmora::usage::checked_body(in)) {
        // What is sent passes the same check again.
        velmora::Json sent = velmora::Json::parse(*body);
        if (!velmora::usage::checked_body(sent)) __builtin_trap();
    }
    return 0;
}
