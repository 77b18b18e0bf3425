// From a design to checked, elaborated circuits: reading netlist files,
// netlisting schematics, lowering KiCad exports, elaborating with the
// built-in-model recovery, and checking a design without simulating it.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/kicad.hpp"
#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/library/library.hpp"
#include "ostrel_schematic/netlist/netlist.hpp"
#include "ostrel_session/config.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_session/error.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_session::pipeline {

namespace fs = std::filesystem;

struct Elaborated {
    std::vector<diag::Diagnostic> diagnostics;
    std::optional<ostrel_netlist::elab::ElabResult> result;
};

struct NetlistText {
    std::string text;
    std::vector<diag::Diagnostic> diagnostics;
    // For a schematic: the sheet record each line of text comes from, by
    // 1-based line number.
    std::map<std::size_t, ostrel_schematic::netlist::Origin> origins;
    // The stop flag ended a schematic's netlisting: text is not its netlist.
    bool stopped = false;
    // A KiCad or ngspice deck, lowered: read in the ngspice dialect
    // (expressions as ngspice means them, included files lowered too).
    bool ngspice = false;
};

ostrel::Expected<std::string, SessionError> read_netlist_text(const fs::path& path);

// A set stop flag ends a schematic's netlisting (NetlistText::stopped).
ostrel::Expected<NetlistText, SessionError> netlist_for_dialect(
    const fs::path& path, const std::optional<std::string>& text,
    ostrel_schematic::library::SymbolLibrary& lib, ostrel_netlist::kicad::Dialect dialect,
    const std::atomic<bool>* stop = nullptr);

ostrel::Expected<NetlistText, SessionError> netlist_schematic_text(
    const fs::path& path, const std::optional<std::string>& text,
    ostrel_schematic::library::SymbolLibrary& lib, const std::atomic<bool>* stop = nullptr);

NetlistText netlist_from_schematic(const ostrel_schematic::Schematic& sch, const fs::path& path,
                                   ostrel_schematic::library::SymbolLibrary& lib,
                                   const std::atomic<bool>* stop = nullptr);

std::vector<diag::Diagnostic> lowering_diagnostics(
    const std::vector<ostrel_netlist::kicad::LowerNote>& notes, const fs::path& path,
    std::string_view before);

// A set cancel flag stops the elaboration with an error. ngspice: the text
// is a lowered deck (NetlistText::ngspice).
Elaborated elaborate_once(std::string_view text, const fs::path& path,
                          const config::SessionConfig& cfg,
                          std::shared_ptr<const std::atomic<bool>> cancel = nullptr, bool ngspice = false);
Elaborated elaborate_text(std::string_view text, const fs::path& path,
                          const config::SessionConfig& cfg,
                          std::shared_ptr<const std::atomic<bool>> cancel = nullptr, bool ngspice = false);

// Names of undefined subcircuits in the order first reported (ASCII case
// ignored when telling repeats apart).
std::vector<std::string> undefined_subckts(const std::vector<diag::Diagnostic>& diags);
std::string insert_before_end(std::string_view text, std::string_view lines);

// Diagnostics of a schematic's generated netlist (file netlist_path) are
// charged to what the user has: the sheet and line of the instance or text
// a netlist line comes from, the instance named as the sheet writes it.
// What a schematic's Problems panel says of its wiring: a wire end that
// touches nothing, a label on a net without a pin, a labelled net that
// reaches one pin, a sheet without ground.
// Once `stop` is set, the rules stop with what they found.
std::vector<diag::Diagnostic> sheet_problems(const ostrel_schematic::Schematic& sheet, const fs::path& path,
                                             ostrel_schematic::library::SymbolLibrary& library,
                                             const std::atomic<bool>* stop = nullptr);

void charge_to_sheet(diag::Diagnostic& d, const NetlistText& net, const fs::path& netlist_path);
void charge_to_sheets(std::vector<diag::Diagnostic>& diags, const NetlistText& net,
                      const fs::path& netlist_path);

// How long a check may elaborate before it stops with an error: a check
// answers while an agent or an editor waits.
inline constexpr double CHECK_TIME_LIMIT = 60.0;

// elaborate_text stopped by its time limit: timed_out set, the result
// that of a stopped elaboration. An error only when the limit cannot be
// kept (no watchdog thread).
struct LimitedElaboration {
    Elaborated elaborated;
    bool timed_out = false;
};
ostrel::Expected<LimitedElaboration, SessionError> elaborate_within(std::string_view text, const fs::path& path,
                                                                    const config::SessionConfig& cfg, double limit);
// "stopped after 60 s: the design takes too long to elaborate" (work
// "elaborate"), for the message of what the limit stopped.
std::string stopped_after(double limit, std::string_view work);

ostrel::Expected<std::vector<diag::Diagnostic>, SessionError> check(
    const fs::path& path, const std::optional<std::string>& text,
    const config::SessionConfig& cfg, ostrel_schematic::library::SymbolLibrary& lib,
    double limit = CHECK_TIME_LIMIT);

// One error diagnostic for an engine failure: the element it concerns and
// the line that wrote it, when the failure knows them. With the circuit, a
// refused element also names its model card and the card's line.
diag::Diagnostic sim_error_diagnostic(const ostrel_sim::SimError& error,
                                      const ostrel_netlist::source::SourceMap& sources,
                                      const ostrel_netlist::circuit::FlatCircuit* circuit = nullptr);

// The engine's warnings (the "Warning" entries of a data set's metadata, or
// an engine's construction warnings) as warning diagnostics with code
// "engine", each once, naming the first element a message names and its
// line. At most diag::kMaxPerFile, then one entry counting the rest.
std::vector<diag::Diagnostic> engine_warnings(const std::vector<std::string>& texts,
                                              const ostrel_netlist::source::SourceMap& sources,
                                              const ostrel_netlist::circuit::FlatCircuit* circuit);
std::vector<std::string> meta_warnings(const std::vector<std::pair<std::string, std::string>>& meta);

}  // namespace ostrel_session::pipeline
