// The points of a step computed ahead of its turn, kept on disk until it is
// handed on: a stepped run then holds the steps being computed, not all
// those waiting for an earlier, slower one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim::detail {

class StepSpill {
public:
    // A file with no name beside `near` (the run's outputs) or in the
    // system's temporary folder; gone with the last handle, so a run that
    // dies leaves nothing behind. Null when neither place takes one.
    static std::shared_ptr<StepSpill> open(const std::optional<std::filesystem::path>& near);
    ~StepSpill();
    StepSpill(const StepSpill&) = delete;
    StepSpill& operator=(const StepSpill&) = delete;

    // Appends points [from, to) of each column, the first at place `at` of
    // run `run`. A failure is kept for restore() to report.
    void write(std::size_t run, const std::vector<std::vector<double>>& columns, std::size_t from, std::size_t to,
               std::size_t at);
    // Gives back to each run that let its columns go (Run::streamed_print)
    // every point written, as it was computed: empty when they all came
    // back, otherwise why not.
    std::string restore(std::vector<ostrel_wave::Run>& runs);

private:
    explicit StepSpill(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::size_t end_ = 0;
    std::string failure_;
};

}  // namespace ostrel_sim::detail
