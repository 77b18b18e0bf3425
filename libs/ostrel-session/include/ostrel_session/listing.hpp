// Operations on elaborated circuits before a run: the save list that the
// caller's save defaults stand for, and a flat, readable listing of a design.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_session/config.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_session/error.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_session {

namespace prep {

std::optional<std::vector<std::string>> save_patterns(
    const ostrel_netlist::circuit::FlatCircuit& circuit, const SaveDefaults& defaults);

std::string expanded_listing(const std::vector<ostrel_netlist::circuit::FlatCircuit>& circuits);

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
