// The expression tree: what the parser builds, the evaluator computes, the
// netlist stores and the engine compiles. Every node owns its children
// outright (no sharing, no parent links); copying an Expr is a deep copy and
// == compares whole trees. Nodes carry no source positions.
//
// Trees built from text are at most MAX_TREE_HEIGHT levels high (the parser
// refuses deeper ones), so the recursive passes over them stay within a few
// hundred kilobytes of stack.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel_expr {

inline constexpr std::uint32_t MAX_TREE_HEIGHT = 1000;

// The context an expression comes from. The parser records it; only the
// evaluator obeys it (division by zero, select, table, xor).
enum class ProfileKind : std::uint8_t { Param = 0, Behavioral = 1, Laplace = 2 };

inline bool profile_is_param(ProfileKind p) {
    return p == ProfileKind::Param;
}

enum class UnaryOp : std::uint8_t { Neg, Plus, Not };

// Declaration order is the code order (not precedence); Mod comes last.
// clang-format off
enum class BinaryOp : std::uint8_t {
    Add, Sub, Mul, Div, Pow, Xor, Lt, Le, Gt, Ge, Eq, Ne, And, Or, Mod,
};
// clang-format on

std::string_view name_of(UnaryOp op);   // "Neg", "Plus", "Not"
std::string_view name_of(BinaryOp op);  // "Add", "Sub", ...

// An owning pointer with value semantics: copies deep-copy the pointee and
// == compares pointees. Never null except after being moved from.
template <class T>
class Box {
public:
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : p_(std::make_unique<T>(*other.p_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) p_ = std::make_unique<T>(*other.p_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    bool operator==(const Box& other) const { return *p_ == *other.p_; }

private:
    std::unique_ptr<T> p_;
};

struct Expr {
    struct Num {
        double value;
        bool operator==(const Num&) const = default;
    };
    // Already folded to lower case by the lexer.
    struct Ident {
        std::string name;
        bool operator==(const Ident&) const = default;
    };
    // V(node) or V(node, reference); both names folded.
    struct Voltage {
        std::string node;
        std::optional<std::string> reference;
        bool operator==(const Voltage&) const = default;
    };
    // I(R1), Ib(Q1): function is one of i ib ic ie id ig is ix ip is1 ibe.
    struct Current {
        std::string function;
        std::string device;
        bool operator==(const Current&) const = default;
    };
    struct Unary {
        UnaryOp op;
        Box<Expr> operand;
        bool operator==(const Unary&) const = default;
    };
    struct Binary {
        BinaryOp op;
        Box<Expr> left;
        Box<Expr> right;
        bool operator==(const Binary&) const = default;
    };
    // A built-in, user (.func) or host function call; args in source order.
    struct Call {
        std::string name;
        std::vector<Expr> args;
        bool operator==(const Call&) const = default;
    };
    struct Ternary {
        Box<Expr> condition;
        Box<Expr> then_branch;
        Box<Expr> else_branch;
        bool operator==(const Ternary&) const = default;
    };
    // A string literal without its quotes.
    struct Str {
        std::string text;
        bool operator==(const Str&) const = default;
    };

    // The alternative index is the node kind's code (Num = 0 ... Str = 8).
    using Node = std::variant<Num, Ident, Voltage, Current, Unary, Binary, Call, Ternary, Str>;
    Node node;

    static Expr num(double v) { return {Num{v}}; }
    static Expr ident(std::string name) { return {Ident{std::move(name)}}; }
    static Expr str(std::string text) { return {Str{std::move(text)}}; }
    static Expr voltage(std::string node, std::optional<std::string> reference = std::nullopt) {
        return {Voltage{std::move(node), std::move(reference)}};
    }
    static Expr current(std::string function, std::string device) {
        return {Current{std::move(function), std::move(device)}};
    }
    static Expr unary(UnaryOp op, Expr operand) { return {Unary{op, std::move(operand)}}; }
    static Expr call(std::string name, std::vector<Expr> args = {}) {
        return {Call{std::move(name), std::move(args)}};
    }
    static Expr ternary(Expr c, Expr a, Expr b) {
        return {Ternary{std::move(c), std::move(a), std::move(b)}};
    }

    // The node as a T (one of the nine structs above), or null.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&node);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&node);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(node);
    }

    // The value of a Num node; none for every other kind.
    std::optional<double> as_num() const {
        if (auto* n = as<Num>()) return n->value;
        return std::nullopt;
    }
    // A deep copy (the same as copying).
    Expr clone() const { return *this; }

    bool operator==(const Expr&) const = default;
};

// Binary(op, left, right): the one constructor of two-operand nodes.
inline Expr bin(BinaryOp op, Expr left, Expr right) {
    return {Expr::Binary{op, std::move(left), std::move(right)}};
}

// A Rust-like rendering for tests and logs:
// Binary(Add, Num(1), Call("f", [Ident("x")])).
std::string debug_string(const Expr& e);

// Lets GoogleTest print trees in failure messages.
inline void PrintTo(const Expr& e, std::ostream* os) {
    *os << debug_string(e);
}

}  // namespace ostrel_expr
