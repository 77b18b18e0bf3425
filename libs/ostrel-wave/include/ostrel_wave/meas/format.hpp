// The .meas section of a run's .log, and the two options that shape it
// (.options measdgt and meascplxfmt). Every line ends in CR LF; numbers are
// printed like C's %g with the option's significant digits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_wave/meas/eval.hpp"
#include "ostrel_wave/meas/parse.hpp"

namespace ostrel_wave::meas {

enum class ComplexFormat : std::uint8_t { Bode, Polar, Cartesian };

// "bode", "polar", "cartesian" in any case, blanks around; none otherwise.
std::optional<ComplexFormat> complex_format_from_option(std::string_view text);

struct MeasOptions {
    std::uint32_t digits = 12;
    ComplexFormat complex = ComplexFormat::Bode;

    // Later pairs override earlier ones; unknown keys and unreadable values
    // are ignored.
    static MeasOptions from_options(std::span<const std::pair<std::string, std::string>> pairs);

    // x with `digits` significant digits (%g).
    std::string num(double x) const;
    // The value text of a result: empty, complex form, or the real part.
    std::string value(const MeasResult& r) const;
    // "(<dB>dB,<deg>°)", "(<mag>,<deg>°)" or "(<re>,<im>)".
    std::string complex_text(double re, double im) const;

    bool operator==(const MeasOptions&) const = default;
};

// One log line, without its line end.
std::string result_line(const MeasStatement& st, const MeasResult& r, const MeasOptions& o);
std::string log_block(std::span<const MeasStatement> statements, std::span<const MeasResult> results,
                      const MeasOptions& o);
std::string stepped_header(const MeasStatement& st);
std::string stepped_row(const MeasStatement& st, std::size_t step, const MeasResult& r, const MeasOptions& o);
std::string stepped_log_block(std::span<const MeasStatement> statements,
                              std::span<const std::vector<MeasResult>> runs, const MeasOptions& o);
// Stepped block for two or more runs, plain block for one, empty for none.
std::string meas_log(std::span<const MeasStatement> statements, std::span<const std::vector<MeasResult>> runs,
                     const MeasOptions& o);

}  // namespace ostrel_wave::meas
