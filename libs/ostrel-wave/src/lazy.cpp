#include "ostrel_wave/lazy.hpp"

#include <cmath>

#include "file_util.hpp"
#include "raw_layout.hpp"

namespace ostrel_wave {

struct LazyRaw::State {
    detail::MappedFile map;
    RawHeader header;
    std::vector<std::string> warnings;
    std::vector<Variable> variables;
    std::vector<std::pair<std::string, std::string>> meta;
    AnalysisKind analysis = AnalysisKind::Transient;
    detail::RawLayout layout;
    std::size_t points = 0;
    std::string_view data;
    std::vector<double> axis;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::vector<StepParams> steps;
};

namespace {

LazyError unsupported(std::string text) { return LazyError{LazyError::Kind::Unsupported, {}, std::move(text)}; }
LazyError raw_error(RawError e) { return LazyError{LazyError::Kind::Raw, std::move(e), {}}; }

}  // namespace

LazyRaw::LazyRaw(std::unique_ptr<State> s) : s_(std::move(s)) {}
LazyRaw::LazyRaw(LazyRaw&&) noexcept = default;
LazyRaw& LazyRaw::operator=(LazyRaw&&) noexcept = default;
LazyRaw::~LazyRaw() = default;

ostrel::Expected<LazyRaw, LazyError> LazyRaw::open(const std::string& path, std::optional<std::string_view> log_text) {
    auto s = std::make_unique<State>();
    auto map = detail::MappedFile::open(path);
    if (!map) return ostrel::unexpected(raw_error(RawError::io(std::move(map).error())));
    s->map = std::move(*map);
    const std::string_view bytes = s->map.bytes();

    auto hr = read_header(bytes);
    if (!hr) return ostrel::unexpected(raw_error(std::move(hr).error()));
    s->header = std::move(hr->header);
    s->variables = std::move(hr->variables);
    s->warnings = std::move(hr->warnings);
    const RawHeader& h = s->header;
    if (!h.binary) return ostrel::unexpected(unsupported("ASCII .raw files are read whole"));

    auto kind = analysis_of(h, s->variables);
    if (!kind) return ostrel::unexpected(raw_error(std::move(kind).error()));
    if (*kind == AnalysisKind::Operating || *kind == AnalysisKind::TransferFunction)
        return ostrel::unexpected(unsupported("operating-point data is read whole"));
    s->analysis = *kind;

    s->layout = detail::raw_layout(h, false);
    s->data = h.data_offset < bytes.size() ? bytes.substr(h.data_offset) : std::string_view{};
    if (s->layout.record == 0 || !detail::data_holds(s->layout, h.n_points, s->data.size()))
        return ostrel::unexpected(unsupported("data size doesn't match the header"));
    s->points = static_cast<std::size_t>(h.n_points);
    s->meta = header_meta(h, s->variables);

    s->axis.resize(s->points);
    detail::read_real_column(s->layout, s->data, s->points, 0, s->axis.data());
    if (s->variables[0].kind == VarKind::Time)
        for (double& t : s->axis) t = std::abs(t) + h.offset;

    std::vector<std::size_t> starts;
    if (h.has_flag("stepped"))
        starts = detail::run_starts(s->axis.data(), s->points);
    else if (s->points > 0)
        starts.push_back(0);
    if (starts.empty()) s->runs.emplace_back(0, 0);
    for (std::size_t r = 0; r < starts.size(); ++r)
        s->runs.emplace_back(starts[r], r + 1 < starts.size() ? starts[r + 1] : s->points);

    if (log_text) {
        auto steps = parse_log_steps(*log_text);
        if (steps.size() == s->runs.size()) s->steps = std::move(steps);
    }
    if (s->steps.empty()) s->steps.resize(s->runs.size());
    return LazyRaw(std::move(s));
}

std::vector<double> LazyRaw::read_real(std::size_t var) const {
    std::vector<double> out(s_->points);
    detail::read_real_column(s_->layout, s_->data, s_->points, var, out.data());
    return out;
}

std::vector<double> LazyRaw::column(std::size_t var) const {
    if (var == 0) return s_->axis;
    return read_real(var);
}

std::pair<std::vector<double>, std::vector<double>> LazyRaw::column_complex(std::size_t var) const {
    std::vector<Complex> z(s_->points);
    std::pair<std::vector<double>, std::vector<double>> out;
    if (!s_->layout.complex) {
        out.first = read_real(var);
        out.second.assign(s_->points, 0.0);
        return out;
    }
    detail::read_complex_column(s_->layout, s_->data, s_->points, var, z.data());
    out.first.resize(z.size());
    out.second.resize(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) {
        out.first[i] = z[i].real();
        out.second[i] = z[i].imag();
    }
    return out;
}

const RawHeader& LazyRaw::header() const { return s_->header; }
const std::vector<std::string>& LazyRaw::warnings() const { return s_->warnings; }
const std::vector<Variable>& LazyRaw::variables() const { return s_->variables; }
const std::vector<std::pair<std::string, std::string>>& LazyRaw::meta() const { return s_->meta; }
AnalysisKind LazyRaw::analysis() const { return s_->analysis; }
bool LazyRaw::is_complex() const { return s_->layout.complex; }
bool LazyRaw::is_fastaccess() const { return s_->layout.fastaccess; }
std::size_t LazyRaw::points() const { return s_->points; }
const std::vector<double>& LazyRaw::axis() const { return s_->axis; }
const std::vector<std::pair<std::size_t, std::size_t>>& LazyRaw::runs() const { return s_->runs; }
const std::vector<StepParams>& LazyRaw::steps() const { return s_->steps; }

}  // namespace ostrel_wave
