// The element builders: one element line (not an X line) becomes at most one
// flat Element, pushed through the Builder. element dispatches on the letter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_netlist/elab/build.hpp"

namespace ostrel_netlist::elab::devices {

using build::Builder;
using build::Inst;
using circuit::Element;
using circuit::ElementKind;
using ostrel_expr::Expr;
using source::Span;

struct Split {
    std::vector<const ast::Arg*> positional;
    std::vector<std::pair<std::string_view, const ast::Arg*>> named;
};

using Val = std::variant<double, Expr>;

void element(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span);

Split split(const std::vector<ast::Arg>& args);
bool need_nodes(Builder& b, const ast::ElementStmt& stmt, const Split& s, std::size_t n);
std::optional<std::vector<std::uint32_t>> nodes(Builder& b, const Inst& inst,
                                                const std::vector<const ast::Arg*>& args);
bool dynamic_expr(const Expr& e, const std::vector<std::string>& free);
std::optional<Val> value(Builder& b, const Inst& inst, const ast::Arg& arg);
void apply_named(Builder& b, const Inst& inst, Element& el, std::string_view name,
                 const ast::Arg& value);
std::optional<std::pair<double, std::size_t>> parallel_count(std::string_view text);
bool is_flag_word(std::string_view folded);

}  // namespace ostrel_netlist::elab::devices
