// Model and subcircuit library files as they come off disk, decoded as the
// scanner decodes them and read line by line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_app_engine/cmpdb.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)ostrel_app_engine::cmpdb::scan_text(ostrel_app_engine::cmpdb::decode_text(bytes));
    return 0;
}
