// Measurement speed: statement parsing, and range operations and crossing
// searches on a long transient run.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ostrel_wave/meas/report.hpp"

namespace {

using namespace ostrel_wave;
using namespace ostrel_wave::meas;

// Makes a one-run transient data set of a 1 kHz sine over 10 ms, which is ten periods. The columns
// follow the order of the variables, time first and V(out) second. n must be at least 2, because
// the time step divides by n - 1.
Dataset sine(std::size_t n) {
    Dataset d;
    d.analysis = AnalysisKind::Transient;
    d.variables = {{"time", VarKind::Time}, {"V(out)", VarKind::Voltage}};
    Columns::Real cols;
    cols.cols.resize(2);
    for (std::size_t i = 0; i < n; ++i) {
        double t = 1e-2 * double(i) / double(n - 1);
        cols.cols[0].push_back(t);
        cols.cols[1].push_back(std::sin(2 * M_PI * 1000 * t));
    }
    Run run;
    run.columns = Columns(std::move(cols));
    d.runs.push_back(std::move(run));
    return d;
}

void BM_ParseStatement(benchmark::State& st) {
    for (auto _ : st) {
        auto r = parse_meas(".meas tran t1 TRIG v(in) VAL=0.5 RISE=1 TARG v(out)=0.5 FALL=LAST TD=1u");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ParseStatement);

// Shared body of the benchmarks below. The samples are made and the statement parsed before the
// loop, so only evaluation is timed. The line must parse, since its result is dereferenced at
// once.
void measure(benchmark::State& st, const char* line) {
    const Dataset d = sine(static_cast<std::size_t>(st.range(0)));
    std::vector<MeasStatement> sts{*parse_meas(line)};
    expr::BuiltinParser parser;
    for (auto _ : st) {
        auto r = evaluate_run_with(sts, d, 0, {}, parser);
        benchmark::DoNotOptimize(r);
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_MaxLinear(benchmark::State& st) { measure(st, ".meas tran m MAX v(out)"); }
void BM_RmsLinear(benchmark::State& st) { measure(st, ".meas tran m RMS v(out)"); }
// Between two samples the product of two straight lines is a parabola, unlike v(out) itself. The
// average here is close to 0.5.
void BM_AvgNonlinear(benchmark::State& st) { measure(st, ".meas tran m AVG v(out)*v(out)"); }
// The sine passes 0.5 twice a period, so LAST is the twentieth crossing, the falling one near
// 9.417 ms.
void BM_WhenLinear(benchmark::State& st) { measure(st, ".meas tran w WHEN v(out)=0.5 CROSS=LAST"); }
// With abs there are four crossings a period, and the last moves to about 9.917 ms.
void BM_WhenNonlinear(benchmark::State& st) { measure(st, ".meas tran w WHEN abs(v(out))=0.5 CROSS=LAST"); }
BENCHMARK(BM_MaxLinear)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RmsLinear)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvgNonlinear)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhenLinear)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhenNonlinear)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
