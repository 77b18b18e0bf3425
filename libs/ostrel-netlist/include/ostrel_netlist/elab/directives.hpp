// The option, analysis and output directives of the top level, read into the
// flat circuit of one step point. The driver runs options first, then the
// analyses (before the elements, so the transient stop time is known), then
// after the elements the outputs, and after pin collapsing check_analyses.
// Values are evaluated in the root parameter frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ostrel_netlist/ast.hpp"
#include "ostrel_netlist/circuit.hpp"
#include "ostrel_netlist/elab/build.hpp"
#include "ostrel_netlist/elab/frame.hpp"

namespace ostrel_netlist::elab::directives {

using Stmts = std::vector<const ast::Stmt*>;

void options(build::Builder& b, frame::Frame& f, const Stmts& stmts);
void analyses(build::Builder& b, frame::Frame& f, const Stmts& stmts);
void outputs(build::Builder& b, frame::Frame& f, const Stmts& stmts);
void check_analyses(build::Builder& b, const Stmts& stmts);

std::optional<circuit::Sweep> sweep(build::Builder& b, frame::Frame& f, const ast::SweepStmt& s,
                                    source::Span span);
// The numbers of the arguments; none at the first one that fails.
std::optional<std::vector<double>> nums(frame::Frame& f, const std::vector<ast::Arg>& args);
void ic_items(build::Builder& b, frame::Frame& f, bool ic, const std::vector<ast::IcItem>& items);
// A top-level node: folded, "gnd" is "0", new names get the next index.
std::uint32_t top_node(build::Builder& b, std::string_view name);

}  // namespace ostrel_netlist::elab::directives
