// The one place that strings a whole run together: a design's netlist text
// is prepared, elaborated and checked, the engine runs it with progress,
// pause, cancellation and a time limit, measurements follow, and the output
// set is written beside the design. A run never fails as a whole: problems
// end up in the summary, and the log text always comes back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ostrel_schematic/library/library.hpp"
#include "ostrel_session/config.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_session::pipeline {

RunOutput run(const fs::path& path, const std::optional<std::string>& text,
              const config::SessionConfig& cfg, ostrel_schematic::library::SymbolLibrary& lib,
              const RunOptions& options, const RunControl& control);

// Whether the first analysis of a circuit gets an operating-point file.
bool needs_op_raw(const ostrel_netlist::circuit::FlatCircuit& c);

// A copy of a dataset rounded as a single-precision .raw file holds it.
ostrel_wave::Dataset single_precision(const ostrel_wave::Dataset& ds);
// The same for measurements: only the columns whose variable the statement
// texts can name (by its name or the part inside its parentheses, in any
// case) are copied, the axis always; the others stay empty, so a large
// result is not copied whole. Operating points are copied whole.
ostrel_wave::Dataset single_precision(const ostrel_wave::Dataset& ds, const std::vector<std::string>& texts);

// The final results store: written under a temporary name, then renamed.
bool write_store_atomically(const fs::path& path, const ostrel_wave::Dataset& ds);

}  // namespace ostrel_session::pipeline
