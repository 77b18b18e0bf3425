// The main data set of a result, whole in memory or read from its .raw file
// column by column.

#include <algorithm>
#include <mutex>

#include "ostrel_session/results.hpp"
#include "ostrel_wave/raw.hpp"

namespace ostrel_session::results {

using ostrel_wave::Columns;
using ostrel_wave::Dataset;
using ostrel_wave::Run;

struct ResultData::Lazy {
    Lazy(ostrel_wave::RawColumns f, std::string p) : file(std::move(f)), path(std::move(p)) {}

    ostrel_wave::RawColumns file;
    std::string path;
    std::once_flag once;
    Dataset whole;
    std::string error;

    std::string message(const ostrel_wave::RawError& e) const { return path + ": " + e.message(); }

    // Fills the run's columns vars (the others stay empty).
    ostrel::Expected<void, std::string> fill(Run& run, std::size_t step, const std::vector<std::size_t>& vars,
                                             std::size_t n_vars) const {
        const auto [from, to] = file.runs()[step];
        if (file.is_complex()) {
            auto cols = file.read_complex(vars, from, to);
            if (!cols) return ostrel::unexpected(message(cols.error()));
            std::vector<std::vector<ostrel_wave::Complex>> all(n_vars);
            for (std::size_t j = 0; j < vars.size(); ++j) all[vars[j]] = std::move((*cols)[j]);
            run.columns = Columns(Columns::Complex{std::move(all)});
        } else {
            auto cols = file.read_real(vars, from, to);
            if (!cols) return ostrel::unexpected(message(cols.error()));
            std::vector<std::vector<double>> all(n_vars);
            for (std::size_t j = 0; j < vars.size(); ++j) all[vars[j]] = std::move((*cols)[j]);
            run.columns = Columns(Columns::Real{std::move(all)});
        }
        return {};
    }
};

ResultData::ResultData(Dataset whole) : shape_(std::move(whole)) {}

ResultData::ResultData(ostrel_wave::RawColumns file, std::string path, const std::optional<std::string>& log) {
    const auto& h = file.header();
    shape_.title = h.title;
    shape_.analysis = file.analysis();
    shape_.variables = file.variables();
    shape_.meta = ostrel_wave::header_meta(h, shape_.variables);
    const std::size_t n_vars = shape_.variables.size();
    for (std::size_t i = 0; i < file.runs().size(); ++i) {
        Run run;
        if (file.is_complex())
            run.columns = Columns(Columns::Complex{std::vector<std::vector<ostrel_wave::Complex>>(n_vars)});
        else
            run.columns = Columns(Columns::Real{std::vector<std::vector<double>>(n_vars)});
        shape_.runs.push_back(std::move(run));
    }
    if (log) ostrel_wave::apply_log_steps(shape_, *log);
    lazy_ = std::make_shared<Lazy>(std::move(file), std::move(path));
}

ResultData& ResultData::operator=(const ResultData& o) {
    shape_ = o.shape_;
    lazy_ = o.lazy_;
    return *this;
}

ResultData& ResultData::operator=(ResultData&& o) noexcept {
    shape_ = std::move(o.shape_);
    lazy_ = std::move(o.lazy_);
    return *this;
}

ResultData::~ResultData() = default;

std::size_t ResultData::run_len(std::size_t step) const {
    if (!lazy_) return shape_.runs[step].len();
    const auto [from, to] = lazy_->file.runs()[step];
    return to - from;
}

std::size_t ResultData::total_points() const { return lazy_ ? lazy_->file.points() : shape_.total_points(); }

ostrel::Expected<RunSamples, std::string> ResultData::samples(std::size_t step,
                                                              const std::vector<std::size_t>& vars) const {
    RunSamples out;
    if (!lazy_) {
        out.run_ = &shape_.runs[step];
        return out;
    }
    std::vector<std::size_t> wanted{0};
    for (std::size_t v : vars)
        if (std::find(wanted.begin(), wanted.end(), v) == wanted.end()) wanted.push_back(v);
    out.own_ = std::make_unique<Run>();
    out.own_->params = shape_.runs[step].params;
    if (auto r = lazy_->fill(*out.own_, step, wanted, shape_.variables.size()); !r)
        return ostrel::unexpected(std::move(r).error());
    out.run_ = out.own_.get();
    return out;
}

ostrel::Expected<const Dataset*, std::string> ResultData::whole() const {
    if (!lazy_) return &shape_;
    Lazy& l = *lazy_;
    std::call_once(l.once, [&] {
        Dataset ds = shape_;
        std::vector<std::size_t> all(ds.variables.size());
        for (std::size_t v = 0; v < all.size(); ++v) all[v] = v;
        for (std::size_t s = 0; s < ds.runs.size(); ++s) {
            if (auto r = l.fill(ds.runs[s], s, all, all.size()); !r) {
                l.error = std::move(r).error();
                return;
            }
        }
        l.whole = std::move(ds);
    });
    if (!l.error.empty()) return ostrel::unexpected(l.error);
    return &l.whole;
}

ResultData::operator const Dataset&() const {
    auto w = whole();
    return w ? **w : shape_;
}

}  // namespace ostrel_session::results
