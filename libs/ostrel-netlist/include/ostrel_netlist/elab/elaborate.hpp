// Elaboration: a parsed Netlist becomes one FlatCircuit per point of its
// `.step` plan. elaborate is the one entry point; it reads include and library
// files, checks duplicate definitions, expands the step plan and, for each
// point, runs the options, the temperature, the analyses, the flattening
// builder, the top-level .machine and .digital blocks, the outputs, pin
// collapsing and the analysis check, in that order. The points after the
// first build on several threads (as many as `.options threads` allows),
// with what building them one after another would give.
//
// Nothing is thrown and nothing is kept between calls: every problem is a
// Diagnostic, and the call answers ElabError when any of them is an error.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_netlist/elab/dialect.hpp"
#include "ostrel_netlist/ast.hpp"
#include "ostrel_netlist/circuit.hpp"
#include "ostrel_netlist/diag.hpp"
#include "ostrel_netlist/source.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_netlist::elab {

struct ElabOptions {
    // Searched for .include and .lib files and model files, in order.
    std::vector<std::filesystem::path> search_dirs;
    // Library folders: searched by .lib both as written and by last component,
    // by .include only as written.
    std::vector<std::filesystem::path> lib_dirs;
    // Library files offered for undefined models and subcircuits.
    std::vector<std::filesystem::path> lib_files;
    // The folder of the design file, when known.
    std::optional<std::filesystem::path> base_path;
    std::size_t max_step_points = 100000;
    // Elements one flattened circuit may have; checked before expanding, so
    // a few lines of nested subcircuits cannot exhaust memory.
    std::size_t max_flat_elements = 10'000'000;
    // Memory the flattened circuits of all step points may take, estimated
    // from their element count before expanding.
    std::uint64_t max_flat_bytes = std::uint64_t{2} << 30;
    // Set from another thread to stop elaborating (time limit, user); the
    // result is then an error with the message in kCancelled.
    std::shared_ptr<const std::atomic<bool>> cancel;
    std::uint64_t seed = 1;
    // Whether a step point after the first keeps only what differs from the
    // first (`circuit::share_with_first`); the simulator makes each whole
    // for its run.
    bool share_steps = false;
    // Whether the simulator reads an element's instance parameter (the
    // element's model card given when it has one); a name it does not read
    // is warned once per element. Empty: names are not checked.
    std::function<bool(const circuit::Element&, const circuit::Model*, std::string_view)> reads_instance_param;
    // The model cards the simulator takes (set by the session to the device
    // families' schema): the types each letter takes, the levels, the
    // parameter names and their canonical spelling. Null: any card type is
    // taken and its names are kept as written.
    const dialect::Schema* cards = nullptr;
    // A deck read in the ngspice (KiCad) dialect: every file it includes is
    // lowered as the deck was (kicad::lower) and read as ngspice reads
    // expressions.
    bool ngspice = false;

    // Appends dir/cmp and dir/sub to the search directories.
    ElabOptions with_ltspice_lib(const std::filesystem::path& dir) &&;
};

// The message of the error an elaboration stopped through its cancel flag
// ends with.
inline constexpr std::string_view kCancelled = "elaboration stopped";

struct StepDimension {
    std::string name;  // "temp", a parameter or source name, or "model(param)"
    ast::StepTarget target;
    std::vector<double> values;
};

struct ElabResult {
    circuit::StepPlan circuits;
    std::vector<StepDimension> steps;
    std::vector<diag::Diagnostic> diagnostics;
    source::SourceMap sources;
};

struct ElabError {
    std::vector<diag::Diagnostic> diagnostics;
    source::SourceMap sources;

    // The first error's message.
    std::string message() const;
};

ostrel::Expected<ElabResult, ElabError> elaborate(const ast::Netlist& netlist,
                                                  const ElabOptions& options);
// The same; the netlist's source files move into the result instead of
// being copied, which for a large design is a copy of its whole text.
ostrel::Expected<ElabResult, ElabError> elaborate(ast::Netlist&& netlist, const ElabOptions& options);

// Keeps, in order, the first diagnostic of each (message, span) pair.
void dedupe(std::vector<diag::Diagnostic>& diags);

}  // namespace ostrel_netlist::elab
