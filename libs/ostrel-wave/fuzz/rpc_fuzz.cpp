// Feeds arbitrary JSON requests to the waveform viewer calls. The first
// byte picks the method; requests for huge transforms or many smoothing
// passes are skipped so that each input stays fast (their limits are
// covered by the unit tests).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_wave/rpc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ostrel_wave::rpc::Json;
    if (size < 1) return 0;
    static constexpr std::string_view kMethods[] = {"wave_windows", "wave_window", "wave_fft", "wave_other"};
    const std::string_view method = kMethods[data[0] % 4];
    Json request = Json::parse(data + 1, data + size, nullptr, false);
    if (request.is_discarded()) return 0;
    if (request.is_object()) {
        for (const char* key : {"n", "smooth"}) {
            auto it = request.find(key);
            if (it != request.end() && it->is_number() && !(it->get<double>() <= 4096.0)) return 0;
        }
    }
    auto reply = ostrel_wave::rpc::call(method, std::move(request));
    if (reply) (void)reply->dump();
    return 0;
}
