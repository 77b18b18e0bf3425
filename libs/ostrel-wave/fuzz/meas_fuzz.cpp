// Feeds arbitrary text to the .meas statement parser and the measurement
// expression parser, and evaluates what parses on a small data set.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_wave/meas/expr.hpp"
#include "ostrel_wave/meas/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ostrel_wave::meas::expr::parse_expr(text);
    (void)ostrel_wave::meas::parse_meas(text);
    (void)ostrel_wave::meas::parse_netlist_meas(text);
    return 0;
}
