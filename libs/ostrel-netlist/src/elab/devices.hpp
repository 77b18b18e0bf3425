// The element builders: one element line (not an X line) becomes at most one
// flat Element, pushed through the Builder. element dispatches on the letter.
#pragma once

#include <map>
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

// Elements of nodes and a model name (D Q J M Z O S U Y), with lo to hi nodes.
void semi(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span, ElementKind kind,
          std::size_t lo, std::size_t hi);
// The flat name of the card of a binned MOSFET family (name.1, name.2, ...)
// whose L and W ranges hold the element's; none after a diagnostic.
std::optional<std::string> binned_model(Builder& b, const Inst& inst,
                                        const std::map<std::string, double>& params,
                                        std::string_view name, Span span);
// A Word that reads as an engineering number.
bool is_number_word(const ast::Arg& a);

// Controlled (E F G H) and behavioural (B) sources.
void vc_source(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span);
void cc_source(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span);
void behavioral_source(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span);
// Current-controlled switch (W), coupled lossy line (P), analyser injection (@).
void cswitch(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span);
void cpl(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span);
void fra_device(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span);
// The numbers of a data file (parentheses read as blanks when asked); none
// after a diagnostic naming the file.
std::optional<std::vector<double>> data_numbers(Builder& b, const std::filesystem::path& path,
                                                Span span, bool drop_parens);
// The arguments of an E, F, G or H line in their canonical shapes.
std::vector<ast::Arg> normalize_controlled(const std::vector<ast::Arg>& args);
// POLY coefficients; words such as 1-2 hold several numbers.
std::optional<std::vector<double>> poly_coeffs(frame::Frame& f,
                                               const std::vector<const ast::Arg*>& args);
// The SPICE POLY polynomial of the quantities with the coefficients.
Expr poly_expr(const std::vector<Expr>& xs, const std::vector<double>& coeffs);
// x1, y1, x2, y2, ... of a table= value: a group or a data file.
std::optional<std::vector<double>> table_pairs(Builder& b, frame::Frame& f, const ast::Arg& value,
                                               Span span);

}  // namespace ostrel_netlist::elab::devices
