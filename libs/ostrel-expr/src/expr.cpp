#include "ostrel_expr/expr.hpp"

#include <charconv>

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

std::string_view name_of(BinaryOp op) {
    static constexpr std::string_view NAMES[] = {"Add", "Sub", "Mul", "Div", "Pow",
                                                 "Xor", "Lt",  "Le",  "Gt",  "Ge",
                                                 "Eq",  "Ne",  "And", "Or",  "Mod"};
    auto i = static_cast<std::size_t>(op);
    return i < std::size(NAMES) ? NAMES[i] : "?";
}

namespace {

void quoted(std::string_view s, std::string& out) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

void render(const Expr& e, std::string& out) {
    struct Visitor {
        std::string& out;
        void operator()(const Expr::Num& n) {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, n.value);
            out += "Num(";
            out.append(buf, r.ptr);
            out += ')';
        }
        void operator()(const Expr::Ident& n) {
            out += "Ident(";
            quoted(n.name, out);
            out += ')';
        }
        void operator()(const Expr::Voltage& n) {
            out += "Voltage(";
            quoted(n.node, out);
            if (n.reference) {
                out += ", ";
                quoted(*n.reference, out);
            }
            out += ')';
        }
        void operator()(const Expr::Current& n) {
            out += "Current(";
            quoted(n.function, out);
            out += ", ";
            quoted(n.device, out);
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
            quoted(n.name, out);
            out += ", [";
            for (std::size_t i = 0; i < n.args.size(); ++i) {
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
            quoted(n.text, out);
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
