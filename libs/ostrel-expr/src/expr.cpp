/*
 * Turns an expression tree into one line of text such as Unary(Not, Num(1)). debug_string starts
 * with an empty string and render walks the tree depth first, appending to that one string, so no
 * partial strings are built and joined. Operator names come from the two name_of overloads, which
 * return views of string literals and so need no owner.
 */
#include "ostrel_expr/expr.hpp"

#include <charconv>

#include "ostrel_support/debug_quote.hpp"

namespace ostrel_expr {

std::string_view name_of(UnaryOp op) {
    switch (op) {
        case UnaryOp::Neg:
            return "Neg";
        case UnaryOp::Plus:
            return "Plus";
        case UnaryOp::Not:
            return "Not";
    }
    return "?";
}

// Indexes the table by the enumerator's value, so NAMES must keep the order of BinaryOp: index 0
// is Add and index 14 is Mod. A value past the end gives "?" instead of a read outside the table.
std::string_view name_of(BinaryOp op) {
    static constexpr std::string_view NAMES[] = {"Add", "Sub", "Mul", "Div", "Pow",
                                                 "Xor", "Lt",  "Le",  "Gt",  "Ge",
                                                 "Eq",  "Ne",  "And", "Or",  "Mod"};
    auto i = static_cast<std::size_t>(op);
    return i < std::size(NAMES) ? NAMES[i] : "?";
}

namespace {

void render(const Expr& e, std::string& out) {
    // One overload per node kind. std::visit does not compile if a kind has none, so a new kind
    // must be added here too.
    struct Visitor {
        std::string& out;
        void operator()(const Expr::Num& n) {
            char buf[32];
            // Writes the shortest digits that read back as the same value, without a terminating
            // zero; r.ptr marks the end. 0.1 comes out as 0.1.
            auto r = std::to_chars(buf, buf + sizeof buf, n.value);
            out += "Num(";
            out.append(buf, r.ptr);
            out += ')';
        }
        void operator()(const Expr::Ident& n) {
            out += "Ident(";
            ostrel::append_debug_quoted(n.name, out);
            out += ')';
        }
        void operator()(const Expr::Voltage& n) {
            out += "Voltage(";
            ostrel::append_debug_quoted(n.node, out);
            if (n.reference) {
                out += ", ";
                ostrel::append_debug_quoted(*n.reference, out);
            }
            out += ')';
        }
        void operator()(const Expr::Current& n) {
            out += "Current(";
            ostrel::append_debug_quoted(n.function, out);
            out += ", ";
            ostrel::append_debug_quoted(n.device, out);
            out += ')';
        }
        void operator()(const Expr::Unary& n) {
            out += "Unary(";
            out += name_of(n.op);
            out += ", ";
            render(*n.operand, out);
            out += ')';
        }
        void operator()(const Expr::Binary& n) {
            out += "Binary(";
            out += name_of(n.op);
            out += ", ";
            render(*n.left, out);
            out += ", ";
            render(*n.right, out);
            out += ')';
        }
        void operator()(const Expr::Call& n) {
            out += "Call(";
            ostrel::append_debug_quoted(n.name, out);
            out += ", [";
            for (std::size_t i = 0; i < n.args.size(); ++i) {
                // The separator goes in front of an argument unless it is the first, so an empty
                // list prints as [].
                if (i) out += ", ";
                render(n.args[i], out);
            }
            out += "])";
        }
        void operator()(const Expr::Ternary& n) {
            out += "Ternary(";
            render(*n.condition, out);
            out += ", ";
            render(*n.then_branch, out);
            out += ", ";
            render(*n.else_branch, out);
            out += ')';
        }
        void operator()(const Expr::Str& n) {
            out += "Str(";
            ostrel::append_debug_quoted(n.text, out);
            out += ')';
        }
    };
    std::visit(Visitor{out}, e.node);
}

}  // namespace

std::string debug_string(const Expr& e) {
    std::string out;
    render(e, out);
    return out;
}

}  // namespace ostrel_expr
