/*
 * Gives typed access to an Arg: each method answers for one kind of argument and returns nothing
 * for the rest. The views and the pointer handed out must not outlive the Arg.
 */
#include "ostrel_netlist/ast.hpp"

#include "ostrel_expr/lexer.hpp"

namespace ostrel_netlist::ast {

std::optional<std::string_view> Arg::word() const {
    if (auto w = kind.as<ArgKind::Word>()) return std::string_view(w->text);
    return std::nullopt;
}

std::optional<std::string> Arg::word_folded() const {
    if (auto w = kind.as<ArgKind::Word>()) return ostrel_expr::lexer::fold(w->text);
    return std::nullopt;
}

std::optional<std::pair<std::string_view, const Arg*>> Arg::assign() const {
    if (auto a = kind.as<ArgKind::Assign>())
        return std::pair<std::string_view, const Arg*>(a->name, &*a->value);
    return std::nullopt;
}

}  // namespace ostrel_netlist::ast
