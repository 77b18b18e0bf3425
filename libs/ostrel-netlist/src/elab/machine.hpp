// State machines: one .machine block, inside one instance, becomes one
// Machine element: its states, rules guarded by conditions, and outputs that
// drive node pairs, with every expression ready for the engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_netlist/elab/build.hpp"

namespace ostrel_netlist::elab::machine {

using build::Builder;
using build::Inst;
using circuit::Element;
using source::Span;

// The element and its display text of block number n; none after a diagnostic.
std::optional<std::pair<Element, std::string>> machine(Builder& b, const Inst& inst,
                                                       std::string_view header,
                                                       const std::vector<std::string>& lines,
                                                       Span span, std::size_t n);
// Builds and pushes every .machine block among the statements, numbered from 1.
void machines(Builder& b, const Inst& inst, const std::vector<const ast::Stmt*>& stmts);
// Builds and pushes one .machine block of a subcircuit body.
void subckt_machine(Builder& b, const Inst& inst, const ast::Stmt& stmt, std::size_t n);

// (first word, rest from the whitespace after it).
std::pair<std::string_view, std::string_view> word(std::string_view text);
// The node names in "(a, b) rest" and the rest after ")".
std::optional<std::pair<std::vector<std::string>, std::string_view>> output_nodes(
    std::string_view text);

}  // namespace ostrel_netlist::elab::machine
