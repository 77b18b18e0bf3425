// The parser of the one expression language: parameter values, .param and
// .func bodies, behavioural expressions, braced arguments, state-machine
// conditions. Callers differ only in the caret flag (true: "^" is power;
// false: "^" is exclusive-or), the profile they record, and whether text may
// follow the expression (parse against parse_prefix).
//
// Precedence, loosest first: c ? a : b; | & ^ (one shared level); < <= > >= ==
// != (chaining left to right); + -; * / %; ** (right-associative); prefix - + !
// ~ (binding tighter than **, so -2**2 is 4). A minus in front of a number
// literal is folded into it.
//
// The ngspice syntax reads expressions as ngspice does: "^" and "**" are the
// same power, chained left to right (2^3^2 is 64), and a prefix operator
// takes the whole power after it (-2^2 is -4, 2^-1^2 is 0.5).
//
// Nesting deeper than MAX_NESTING (parentheses, prefix operators, ternaries,
// powers) or trees higher than MAX_TREE_HEIGHT fail with "expression is
// nested too deeply", never with a stack overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ostrel_expr/expr.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_expr::parser {

inline constexpr unsigned MAX_NESTING = 256;

enum class Syntax : std::uint8_t {
    CaretXor,    // "^" is exclusive-or
    CaretPower,  // "^" is power
    Ngspice,     // ngspice's precedence and power (above)
};
// The message of the failure for text nested deeper than MAX_NESTING.
inline constexpr std::string_view TOO_DEEP = "expression is nested too deeply";

// A failure with a message and a byte span into the parsed text (len 0 for
// problems at the end of the text).
struct ParseError {
    std::string text;
    std::size_t offset = 0;
    std::size_t len = 0;
    const std::string& message() const { return text; }
    bool operator==(const ParseError&) const = default;

    ParseError() = default;
    ParseError(std::string text, std::size_t offset, std::size_t len)
        : text(std::move(text)), offset(offset), len(len) {}
    ParseError(lexer::LexError e) : text(std::move(e.text)), offset(e.offset), len(e.len) {}
};

// The whole text must be one expression (white space may follow it).
ostrel::Expected<Expr, ParseError> parse(std::string_view text, Syntax syntax, ProfileKind profile);
inline ostrel::Expected<Expr, ParseError> parse(std::string_view text, bool caret_power,
                                                ProfileKind profile) {
    return parse(text, caret_power ? Syntax::CaretPower : Syntax::CaretXor, profile);
}

struct Prefix {
    Expr expr;
    std::size_t end;  // byte offset just past the expression's last token
};

// The longest expression at the start of the text; what follows is not read.
ostrel::Expected<Prefix, ParseError> parse_prefix(std::string_view text, Syntax syntax,
                                                  ProfileKind profile);
inline ostrel::Expected<Prefix, ParseError> parse_prefix(std::string_view text, bool caret_power,
                                                         ProfileKind profile) {
    return parse_prefix(text, caret_power ? Syntax::CaretPower : Syntax::CaretXor, profile);
}

// True for the folded names that read a device current when written with one
// raw argument: i ib ic ie id ig is ix ip is1 ibe.
bool is_current_func(std::string_view name);

}  // namespace ostrel_expr::parser
