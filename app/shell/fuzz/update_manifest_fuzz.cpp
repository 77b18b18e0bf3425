// What an update server sends: any manifest gives an error or an update
// newer than the running version, and any signature text is refused or
// checked without reading past what it holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "velmora/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    namespace up = velmora::updater;
    if (auto u = up::parse_manifest(in, "0.1.1", "linux-x86_64"); u && *u && up::newer((*u)->version, "0.1.1") != true)
        __builtin_trap();
    static const std::filesystem::path package = [] {
        auto p = std::filesystem::temp_directory_path() / ("velmora-fuzz-package-" + std::to_string(::getpid()));
        std::ofstream(p) << "package";
        return p;
    }();
    (void)up::verify(in, in, "0.2.0", package);
    return 0;
}
