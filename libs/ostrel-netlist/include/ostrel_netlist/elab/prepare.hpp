// Text-to-text preparations of a netlist before it is parsed and elaborated:
// wrong .step increment signs, the caller's default lines, and the choice of
// one analysis. TextOptions says which the caller wants; prepare_text does them
// in order. None of them fails; every line they do not change keeps its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel_netlist::elab {

namespace prep {

struct StepFix {
    std::uint32_t line = 0;     // physical line, from 1
    std::uint32_t col = 0;      // first character of the old increment, from 1
    std::uint32_t end_col = 0;  // one past its last character
    bool operator==(const StepFix&) const = default;
};

struct AnalysisDirective {
    std::string text;
    std::size_t first_line = 0;
    std::size_t end_line = 0;
    bool operator==(const AnalysisDirective&) const = default;
};

std::pair<std::string, std::vector<StepFix>> fix_step_signs(std::string_view text);
std::optional<double> spice_number(std::string_view token);
std::string apply_default_lines(std::string_view text, const std::vector<std::string>& lines);
std::set<std::string> netlist_option_names(std::string_view text);
std::vector<AnalysisDirective> analysis_directives(std::string_view text);
std::vector<std::string> analysis_lines(const std::vector<AnalysisDirective>& ds);
std::string norm(std::string_view text);
std::optional<std::size_t> find_analysis(const std::vector<std::string>& analyses,
                                         std::string_view wanted);
std::string keep_only_analysis(std::string_view text, std::size_t keep);
// Byte offset of the first top-level ".end" line, the one the analysis scan
// stops at (the title line and subcircuit bodies do not count).
std::optional<std::size_t> first_top_level_end(std::string_view text);

}  // namespace prep

// What the caller asks of the text before elaboration.
struct TextOptions {
    // Lines placed before the top-level ".end": ".options" names the netlist
    // already sets and ".save" when it has its own are left out.
    std::vector<std::string> default_lines;
    // The one analysis to keep (a directive's text or its command word);
    // the others are commented out. Unset or blank keeps them all.
    std::optional<std::string> analysis;
};

struct PreparedText {
    std::string text;
    std::vector<prep::StepFix> step_fixes;  // in the text as given
    std::vector<std::string> analyses;      // of the text as given, in order
    std::optional<std::string> selected_analysis;
    // The chosen analysis, trimmed, when the netlist has no such analysis.
    std::optional<std::string> missing_analysis;
};

PreparedText prepare_text(std::string_view text, const TextOptions& options);

}  // namespace ostrel_netlist::elab
