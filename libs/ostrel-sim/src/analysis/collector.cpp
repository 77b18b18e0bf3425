#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_sim/output.hpp"

namespace ostrel_sim::output {

RealCollector::RealCollector(std::size_t width) : columns(width), width(width) {
    const std::size_t per = width == 0 ? 1048576 : 1048576 / width;
    block = std::clamp<std::size_t>(per, 64, 4096);
}

void RealCollector::push(std::optional<double> axis, std::span<const double> values) {
    if (width == 0) return;
    if (buf.capacity() == 0) buf.reserve(width * block);
    const std::size_t start = buf.size();
    if (axis) buf.push_back(*axis);
    buf.insert(buf.end(), values.begin(), values.end());
    buf.resize(start + width, 0.0);
    if (buf.size() >= width * block) flush(false);
}

void RealCollector::expect(std::size_t points) {
    // Beyond this, room is taken as the points come.
    constexpr std::size_t kMaxBytes = std::size_t{1} << 30;
    if (width == 0 || points == 0 || points > kMaxBytes / 8 / width) return;
    const std::size_t room = points + points / 16 + block;
    for (auto& col : columns)
        if (col.capacity() < room) col.reserve(room);
}

void RealCollector::flush(bool last) {
    if (width == 0 || buf.empty()) return;
    const std::size_t points = buf.size() / width;
    for (std::size_t c = 0; c < width; ++c) {
        auto& col = columns[c];
        // Room grows geometrically: an exact reserve per flush would copy
        // every column once per block, quadratic in the number of points.
        // Half again keeps the unused room, which counts in the peak
        // memory of a large result, at a third of the data at most.
        // The last flush takes no room for points that will not come: at
        // the end of a run every column grows at once, and the peak with it.
        if (col.capacity() < col.size() + points)
            col.reserve(last ? col.size() + points
                             : std::max(col.size() + points, col.capacity() + col.capacity() / 2));
        for (std::size_t k = c; k < buf.size(); k += width) col.push_back(buf[k]);
    }
    buf.clear();
}

RealCollector& RealCollector::cols() {
    flush(false);
    return *this;
}

ostrel_wave::Run RealCollector::into_run(std::vector<std::pair<std::string, double>> params) && {
    flush(true);
    ostrel_wave::Run run;
    run.params = std::move(params);
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Real{std::move(columns)});
    return run;
}

}  // namespace ostrel_sim::output
