/*
 * Opens the same bytes through LazyRaw and RawColumns and, where that succeeds, goes on to read
 * the columns, so that later reads are exercised as well as opening.
 */
#include "fuzz_file.hpp"
#include "ostrel_wave/lazy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzFile file(data, size);
    if (auto l = ostrel_wave::LazyRaw::open(file.path(), std::string_view(reinterpret_cast<const char*>(data), size))) {
        for (std::size_t v = 0; v < l->variables().size(); ++v) {
            l->column(v);
            l->column_complex(v);
        }
    }
    if (auto c = ostrel_wave::RawColumns::open(file.path())) {
        std::vector<std::size_t> all(c->variables().size());
        // Selects all variables by index, so one call per run reads them together.
        for (std::size_t v = 0; v < all.size(); ++v) all[v] = v;
        for (const auto& [from, to] : c->runs()) {
            if (c->is_complex())
                (void)c->read_complex(all, from, to);
            else
                (void)c->read_real(all, from, to);
        }
    }
    return 0;
}
