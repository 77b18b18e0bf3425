// Operations around elaboration before a run: the warning for a corrected
// .step increment, the save list that the caller's save defaults stand for,
// and a flat, readable listing of a design.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_netlist/elab/prepare.hpp"
#include "ostrel_session/config.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_session/error.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_session {

namespace prep {

// The warning shown for one corrected .step increment of `netlist`.
diag::Diagnostic step_fix_diagnostic(std::string_view file,
                                     const ostrel_netlist::elab::prep::StepFix& fix,
                                     std::string_view netlist);

std::optional<std::vector<std::string>> save_patterns(
    const ostrel_netlist::circuit::FlatCircuit& circuit, const SaveDefaults& defaults);

std::string expanded_listing(const ostrel_netlist::circuit::StepPlan& circuits);

}  // namespace prep

namespace pipeline {

struct Listing {
    std::string text;
    std::vector<diag::Diagnostic> diagnostics;
};

ostrel::Expected<Listing, SessionError> expanded_listing(
    const fs::path& path, const std::optional<std::string>& text,
    const config::SessionConfig& cfg, ostrel_schematic::library::SymbolLibrary& lib);

}  // namespace pipeline

}  // namespace ostrel_session
