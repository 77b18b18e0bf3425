/*
 * Opens arbitrary bytes as a results store and reads it whole, then in pieces.
 */
#include "fuzz_file.hpp"
#include "ostrel_wave/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzFile file(data, size);
    auto r = ostrel_wave::StoreReader::open(file.path());
    if (!r) return 0;
    r->to_dataset();
    for (std::size_t run = 0; run < r->runs().size(); ++run)
        for (std::size_t v = 0; v < r->meta().variables.size(); ++v) {
            // The range is fixed, so short runs are asked for points past their end.
            r->read_range(run, v, 3, 4100);
            double re[64], im[64];
            r->read_into(run, v, 5, 64, re, im);
        }
    return 0;
}
