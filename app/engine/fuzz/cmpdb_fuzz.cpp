// Component database files as they come off disk: binary record archives
// and text .model databases (decoded as the reader decodes them). The first
// byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_app_engine/cmpdb.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        (void)ostrel_app_engine::cmpdb::parse_binary(rest, false);
    } else {
        auto base = ostrel_app_engine::cmpdb::parse_text(ostrel_app_engine::cmpdb::decode_text(rest), false, {});
        (void)ostrel_app_engine::cmpdb::parse_text(ostrel_app_engine::cmpdb::decode_text(rest), true, base);
    }
    return 0;
}
