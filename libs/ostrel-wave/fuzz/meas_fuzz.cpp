// Feeds arbitrary text to the measurement expression parser and the .meas
// statement parser, then measures whatever parses on a small data set with
// an analog and a digital trace, and formats the report.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_wave/meas/report.hpp"

namespace {

ostrel_wave::Dataset make_data() {
    using namespace ostrel_wave;
    Dataset d;
    d.analysis = AnalysisKind::Transient;
    d.variables = {{"time", VarKind::Time}, {"V(out)", VarKind::Voltage}};
    Columns::Real cols;
    cols.cols.resize(2);
    for (int i = 0; i <= 20; ++i) {
        cols.cols[0].push_back(i * 1e-4);
        cols.cols[1].push_back(std::sin(i * 0.7));
    }
    Run run;
    run.columns = Columns(std::move(cols));
    run.digital.push_back({"D(q)", 4, {}, {{0, {1, 0}}, {5e-4, {3, 4}}, {1e-3, {9, 0}}}});
    d.runs.push_back(std::move(run));
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ostrel_wave::Dataset dataset = make_data();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ostrel_wave::meas::expr::parse_expr(text);
    auto report = ostrel_wave::meas::measure_netlist(text, dataset, {{"p", 2.0}});
    (void)report.log_text();
    return 0;
}
