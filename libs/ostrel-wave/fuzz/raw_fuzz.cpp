/*
 * Reads arbitrary bytes as a raw file, writes back what could be read, and gives the same bytes to
 * the step log parser.
 */
#include <string_view>

#include "ostrel_wave/raw.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto f = ostrel_wave::read_raw(bytes);
    if (f) {
        // Whatever was read must write and read back.
        ostrel_wave::RawWriteOptions o;
        o.date = "";
        // Keeps the input's own form, text or binary.
        o.ascii = !f->header.binary;
        auto again = ostrel_wave::read_raw(ostrel_wave::write_raw(f->dataset, o));
        if (!again) __builtin_trap();
    }
    ostrel_wave::parse_log_steps(bytes);
    return 0;
}
