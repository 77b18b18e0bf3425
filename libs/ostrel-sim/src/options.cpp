// The run's outlets: progress reports and the stream of points, each a
// no-op when the caller gave none. A point is the axis value then the
// recorded values, built in the caller's scratch so that the points after
// the first reuse its room.
#include "ostrel_sim/options.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ostrel_sim {

void SimOptions::report(double fraction, double x) const {
    if (progress && *progress) (*progress)(Progress{fraction, x});
}

void SimOptions::stream_begin(ostrel_wave::AnalysisKind analysis, std::span<const ostrel_wave::Variable> variables,
                              std::span<const std::pair<std::string, double>> step) const {
    if (stream && *stream) (*stream)(StreamEvent{StreamEvent::Begin{analysis, variables, step}});
}

void SimOptions::stream_point(std::vector<double>& scratch, double x, std::span<const double> values) const {
    if (!(stream && *stream)) return;
    scratch.clear();
    scratch.push_back(x);
    scratch.insert(scratch.end(), values.begin(), values.end());
    (*stream)(StreamEvent{StreamEvent::Point{scratch}});
}

}  // namespace ostrel_sim
