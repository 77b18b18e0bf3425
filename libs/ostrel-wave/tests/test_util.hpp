#pragma once

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <filesystem>
#include <string>

#include "ostrel_testing/temp_dir.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_wave::test {

// A transient dataset: variable 0 is time from 0 in steps of 1 ns, the
// others V(n1)... with distinct values per run, variable and point.
inline Dataset transient(std::size_t nvars, std::size_t points, std::size_t runs) {
    Dataset ds;
    ds.title = "* test";
    ds.analysis = AnalysisKind::Transient;
    ds.variables.push_back({"time", VarKind::Time});
    for (std::size_t v = 1; v < nvars; ++v) ds.variables.push_back({"V(n" + std::to_string(v) + ")", VarKind::Voltage});
    for (std::size_t r = 0; r < runs; ++r) {
        std::vector<std::vector<double>> cols(nvars, std::vector<double>(points));
        for (std::size_t p = 0; p < points; ++p) {
            cols[0][p] = static_cast<double>(p) * 1e-9;
            for (std::size_t v = 1; v < nvars; ++v)
                cols[v][p] = static_cast<double>(r) * 100 + static_cast<double>(v) + static_cast<double>(p) * 0.125;
        }
        Run run;
        run.columns = Columns(Columns::Real{std::move(cols)});
        ds.runs.push_back(std::move(run));
    }
    return ds;
}

using ostrel_testing::TempDir;

// Caps the file size so writes fail with EFBIG, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

}  // namespace ostrel_wave::test
