// Independent sources: a V or I line becomes one VoltageSource or
// CurrentSource element carrying its SourceSpec (DC, waveform, PWL points or
// a circuit-dependent expression). The waveform is only recorded here; the
// engine evaluates it.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "devices.hpp"

namespace ostrel_netlist::elab::sources {

using build::Builder;
using build::Inst;
using circuit::Element;
using circuit::ElementKind;
using circuit::SourceSpec;
using ostrel_expr::Expr;
using source::Span;

void source(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span);

// A braced value or a word that is an engineering number.
bool is_value(const ast::Arg& arg);
// An argument that continues a PWL specification.
bool pwl_token(const ast::Arg& arg);

void flatten(const std::vector<const ast::Arg*>& args, std::vector<const ast::Arg*>& out);
std::optional<SourceSpec> pwl(Builder& b, const Inst& inst,
                              const std::vector<const ast::Arg*>& tokens, Span span);
std::optional<std::vector<std::pair<double, double>>> pwl_seq(
    Builder& b, const Inst& inst, const std::vector<const ast::Arg*>& tokens, Span span);

}  // namespace ostrel_netlist::elab::sources
