/*
 * Feeds arbitrary bytes to the number readers, and a parsed value to format_eng; results are
 * discarded and the parity of the size picks strict mode.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_units/units.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = ostrel_units::parse_number_with(text, size % 2 == 0);
    if (v) (void)ostrel_units::format_eng(*v, {4, false, true});
    (void)ostrel_units::parse_number_list(text);
    (void)ostrel_units::scan_number(text, false);
    return 0;
}
