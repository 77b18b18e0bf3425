// Opens arbitrary bytes as a result file (as .raw, then as .osw) and runs
// the queries on whatever opens.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "ostrel_session/plot.hpp"
#include "ostrel_session/results.hpp"

// Each input is tried under both extensions, and one refused as .raw still gets its turn as .osw.
// Answers are thrown away, since only a crash or a sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once per process; the process id in the name keeps fuzzers running side by side from
    // overwriting each other's files.
    static const std::string dir = [] {
        std::string d = "/tmp/ostrel_results_fuzz_" + std::to_string(::getpid());
        ::mkdir(d.c_str(), 0700);
        return d;
    }();
    using namespace ostrel_session::results;
    for (const char* ext : {".raw", ".osw"}) {
        const std::string path = dir + "/r" + ext;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before open reads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                      static_cast<std::streamsize>(size));
        auto r = Results::open(path);
        if (!r) continue;
        (void)to_json(r->info()).dump();
        (void)r->op_point();
        ReadRequest req;
        req.signals = r->signals();
        // Asks for one name more than the file lists, so the request can hold an unknown or
        // repeated signal.
        req.signals.push_back("x");
        req.max_points = 7;
        req.max_values = -1;
        if (auto ans = r->read(req)) (void)ans->dump();
        // The queries below index signals()[0], which needs at least one signal.
        if (!r->signals().empty()) {
            (void)r->stats(r->signals()[0], 0, std::nullopt, std::nullopt);
            (void)r->csv({}, 0);
            (void)r->value_at(r->signals()[0], 0, 0.5);
            ostrel_session::plot::PlotRequest p;
            p.signals = {r->signals()[0]};
            p.width = 160;
            p.height = 120;
            if (auto whole = r->dataset.whole()) (void)ostrel_session::plot::render_png(**whole, p);
        }
    }
    return 0;
}
