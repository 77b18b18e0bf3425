#include "fuzz_file.hpp"
#include "ostrel_wave/lazy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzFile file(data, size);
    auto l = ostrel_wave::LazyRaw::open(file.path(), std::string_view(reinterpret_cast<const char*>(data), size));
    if (!l) return 0;
    for (std::size_t v = 0; v < l->variables().size(); ++v) {
        l->column(v);
        l->column_complex(v);
    }
    return 0;
}
