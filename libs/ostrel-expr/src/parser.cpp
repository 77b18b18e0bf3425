#include "ostrel_expr/parser.hpp"

#include <algorithm>
#include <optional>

namespace ostrel_expr::parser {

using lexer::Lexer;
using lexer::Op;
using lexer::Token;
using lexer::TokKind;

namespace {

constexpr std::string_view TOO_DEEP = "expression is nested too deeply";

// A parsed subtree and its height, so that deep trees are refused while they
// are built instead of overflowing the stack of some later pass.
struct Sub {
    Expr e;
    std::uint32_t h;
};

using Result = ostrel::Expected<Sub, ParseError>;

// Binding levels of the infix operators; 0 for a token that is none.
enum Level : int { None = 0, Logical = 1, Comparison, Additive, Multiplicative, Power };

struct Infix {
    int level;
    BinaryOp op;
};

Infix infix_of(const Token* t, bool caret_power) {
    if (!t || t->tok.kind != TokKind::Op) return {None, BinaryOp::Add};
    switch (t->tok.op) {
        case Op::Pipe: return {Logical, BinaryOp::Or};
        case Op::Amp: return {Logical, BinaryOp::And};
        case Op::Caret: return caret_power ? Infix{Power, BinaryOp::Pow} : Infix{Logical, BinaryOp::Xor};
        case Op::Lt: return {Comparison, BinaryOp::Lt};
        case Op::Le: return {Comparison, BinaryOp::Le};
        case Op::Gt: return {Comparison, BinaryOp::Gt};
        case Op::Ge: return {Comparison, BinaryOp::Ge};
        case Op::EqEq: return {Comparison, BinaryOp::Eq};
        case Op::Ne: return {Comparison, BinaryOp::Ne};
        case Op::Plus: return {Additive, BinaryOp::Add};
        case Op::Minus: return {Additive, BinaryOp::Sub};
        case Op::Star: return {Multiplicative, BinaryOp::Mul};
        case Op::Slash: return {Multiplicative, BinaryOp::Div};
        case Op::Percent: return {Multiplicative, BinaryOp::Mod};
        case Op::StarStar: return {Power, BinaryOp::Pow};
        default: return {None, BinaryOp::Add};
    }
}

class Parser {
public:
    Parser(std::string_view text, bool caret_power, ProfileKind profile)
        : lexer_(text), caret_power_(caret_power), profile_(profile) {}

    Result ternary() {
        Nest nest(*this);
        if (!nest.ok) return too_deep();
        auto cond = binary(Logical);
        if (!cond) return cond;
        const Token* q = peek();
        if (!q || q->tok.kind != TokKind::Question) return cond;
        (void)take_peeked();
        auto a = ternary();
        if (!a) return a;
        if (auto e = expect(TokKind::Colon, "`:` in ternary expression"); !e) {
            return ostrel::unexpected(std::move(e).error());
        }
        auto b = ternary();
        if (!b) return b;
        std::uint32_t h = 1 + std::max({cond->h, a->h, b->h});
        return node(Expr::ternary(std::move(cond->e), std::move(a->e), std::move(b->e)), h);
    }

    ostrel::Expected<std::optional<Token>, ParseError> next() {
        if (cache_pos_ == lexer_.pos && cached_) {
            Token t = std::move(*cached_);
            cached_.reset();
            cache_pos_ = std::string_view::npos;
            lexer_.pos = t.end;
            prev_end_ = t.end;
            return std::optional<Token>(std::move(t));
        }
        auto r = lexer_.next_token();
        if (!r) return ostrel::unexpected(ParseError(std::move(r).error()));
        if (*r) prev_end_ = (*r)->end;
        return std::move(*r);
    }

    std::size_t prev_end() const { return prev_end_; }
    std::string_view text_of(const Token& t) const {
        return lexer_.src.substr(t.start, t.end - t.start);
    }

private:
    // Counts one level of recursion for as long as it lives.
    struct Nest {
        Parser& p;
        bool ok;
        explicit Nest(Parser& p) : p(p), ok(++p.nesting_ <= MAX_NESTING) {}
        ~Nest() { --p.nesting_; }
    };

    Result too_deep() const {
        return ostrel::unexpected(ParseError(std::string(TOO_DEEP), lexer_.pos, 0));
    }

    Result node(Expr e, std::uint32_t h) const {
        if (h > MAX_TREE_HEIGHT) return too_deep();
        return Sub{std::move(e), h};
    }

    // The next token without consuming it; null at the end or on a lexing
    // error (which is reported when the token is consumed).
    const Token* peek() {
        if (cache_pos_ != lexer_.pos) {
            Lexer copy = lexer_;
            auto r = copy.next_token();
            cached_ = r ? std::move(*r) : std::nullopt;
            cache_pos_ = lexer_.pos;
        }
        return cached_ ? &*cached_ : nullptr;
    }

    // Consumes the token that peek just returned.
    Token take_peeked() {
        Token t = std::move(*cached_);
        cached_.reset();
        cache_pos_ = std::string_view::npos;
        lexer_.pos = t.end;
        prev_end_ = t.end;
        return t;
    }

    ParseError end_of_text() const {
        return ParseError("unexpected end of expression", lexer_.src.size(), 0);
    }

    // Consumes a token where one is required.
    ostrel::Expected<Token, ParseError> bump() {
        auto r = next();
        if (!r) return ostrel::unexpected(std::move(r).error());
        if (!*r) return ostrel::unexpected(end_of_text());
        return std::move(**r);
    }

    // Consumes a token that must be of the wanted kind (only punctuation is
    // ever expected, so the kind alone decides).
    ostrel::Expected<Token, ParseError> expect(TokKind want, std::string_view desc) {
        auto r = next();
        if (!r) return ostrel::unexpected(std::move(r).error());
        if (!*r) {
            return ostrel::unexpected(
                ParseError("expected " + std::string(desc), lexer_.src.size(), 0));
        }
        Token& t = **r;
        if (t.tok.kind != want) {
            return ostrel::unexpected(ParseError(
                "expected " + std::string(desc) + ", found `" + std::string(text_of(t)) + "`",
                t.start, t.end - t.start));
        }
        return std::move(t);
    }

    Result binary(int min_level) {
        auto left = unary();
        if (!left) return left;
        for (;;) {
            Infix in = infix_of(peek(), caret_power_);
            if (in.level == None || in.level < min_level) return left;
            (void)take_peeked();
            Result right;
            if (in.level == Power) {
                // Right-associative: the exponent is a whole power chain.
                Nest nest(*this);
                if (!nest.ok) return too_deep();
                right = binary(Power);
            } else {
                right = binary(in.level + 1);
            }
            if (!right) return right;
            std::uint32_t h = 1 + std::max(left->h, right->h);
            left = node(bin(in.op, std::move(left->e), std::move(right->e)), h);
            if (!left) return left;
        }
    }

    Result unary() {
        const Token* t = peek();
        if (!t || t->tok.kind != TokKind::Op) return primary();
        UnaryOp op;
        switch (t->tok.op) {
            case Op::Minus: op = UnaryOp::Neg; break;
            case Op::Plus: op = UnaryOp::Plus; break;
            case Op::Bang:
            case Op::Tilde: op = UnaryOp::Not; break;
            default: return primary();
        }
        (void)take_peeked();
        Nest nest(*this);
        if (!nest.ok) return too_deep();
        auto operand = unary();
        if (!operand) return operand;
        if (op == UnaryOp::Neg) {
            if (auto* n = operand->e.as<Expr::Num>()) {
                n->value = -n->value;
                return operand;
            }
        }
        return node(Expr::unary(op, std::move(operand->e)), operand->h + 1);
    }

    Result primary() {
        auto tr = bump();
        if (!tr) return ostrel::unexpected(std::move(tr).error());
        Token t = std::move(*tr);
        switch (t.tok.kind) {
            case TokKind::Num: return Sub{Expr::num(t.tok.num), 1};
            case TokKind::Str: return Sub{Expr::str(std::move(t.tok.text)), 1};
            case TokKind::LParen:
            case TokKind::LBrace: {
                bool paren = t.tok.kind == TokKind::LParen;
                auto inner = ternary();
                if (!inner) return inner;
                auto close = expect(paren ? TokKind::RParen : TokKind::RBrace,
                                    paren ? "`)`" : "`}`");
                if (!close) return ostrel::unexpected(std::move(close).error());
                return inner;
            }
            case TokKind::Ident: return name_or_call(std::move(t));
            default:
                return ostrel::unexpected(
                    ParseError("unexpected `" + std::string(text_of(t)) + "` in expression",
                               t.start, t.end - t.start));
        }
    }

    Result name_or_call(Token t) {
        std::string name = std::move(t.tok.text);
        const Token* p = peek();
        if (!p || p->tok.kind != TokKind::LParen) return Sub{Expr::ident(std::move(name)), 1};
        (void)take_peeked();

        if (name == "v") {
            auto raw = lexer_.raw_args();
            if (!raw) return ostrel::unexpected(ParseError(std::move(raw).error()));
            if (auto c = expect(TokKind::RParen, "`)`"); !c) {
                return ostrel::unexpected(std::move(c).error());
            }
            const auto& a = *raw;
            if (a.size() == 2 && !a[0].text.empty() && !a[1].text.empty()) {
                return Sub{Expr::voltage(lexer::fold(a[0].text), lexer::fold(a[1].text)), 1};
            }
            if (a.size() == 1 && !a[0].text.empty()) {
                return Sub{Expr::voltage(lexer::fold(a[0].text)), 1};
            }
            return ostrel::unexpected(
                ParseError("V() takes one or two node names", t.start, prev_end_ - t.start));
        }

        if (is_current_func(name)) {
            std::size_t saved = lexer_.pos;
            auto raw = lexer_.raw_args();
            if (!raw) return ostrel::unexpected(ParseError(std::move(raw).error()));
            if (raw->size() == 1 && !(*raw)[0].text.empty()) {
                std::string device = lexer::fold((*raw)[0].text);
                if (auto c = expect(TokKind::RParen, "`)`"); !c) {
                    return ostrel::unexpected(std::move(c).error());
                }
                return Sub{Expr::current(std::move(name), std::move(device)), 1};
            }
            lexer_.pos = saved;
        }

        std::vector<Expr> args;
        std::uint32_t h = 0;
        const Token* close = peek();
        if (close && close->tok.kind == TokKind::RParen) {
            (void)take_peeked();
            return Sub{Expr::call(std::move(name), std::move(args)), 1};
        }
        for (;;) {
            auto arg = ternary();
            if (!arg) return arg;
            h = std::max(h, arg->h);
            args.push_back(std::move(arg->e));
            auto sep = bump();
            if (!sep) return ostrel::unexpected(std::move(sep).error());
            if (sep->tok.kind == TokKind::Comma) continue;
            if (sep->tok.kind == TokKind::RParen) break;
            return ostrel::unexpected(ParseError("expected `,` or `)` in call to " + name +
                                                     "(), found `" +
                                                     std::string(text_of(*sep)) + "`",
                                                 sep->start, sep->end - sep->start));
        }
        return node(Expr::call(std::move(name), std::move(args)), h + 1);
    }

    Lexer lexer_;
    std::size_t prev_end_ = 0;
    bool caret_power_;
    [[maybe_unused]] ProfileKind profile_;  // recorded for the evaluator, read by no rule
    unsigned nesting_ = 0;
    // One token of look-ahead, lexed at cache_pos_.
    std::size_t cache_pos_ = std::string_view::npos;
    std::optional<Token> cached_;
};

}  // namespace

ostrel::Expected<Expr, ParseError> parse(std::string_view text, bool caret_power,
                                         ProfileKind profile) {
    Parser p(text, caret_power, profile);
    auto r = p.ternary();
    if (!r) return ostrel::unexpected(std::move(r).error());
    auto after = p.next();
    if (!after) return ostrel::unexpected(std::move(after).error());
    if (*after) {
        const Token& t = **after;
        return ostrel::unexpected(
            ParseError("unexpected `" + std::string(p.text_of(t)) + "` after expression", t.start,
                       t.end - t.start));
    }
    return std::move(r->e);
}

ostrel::Expected<Prefix, ParseError> parse_prefix(std::string_view text, bool caret_power,
                                                  ProfileKind profile) {
    Parser p(text, caret_power, profile);
    auto r = p.ternary();
    if (!r) return ostrel::unexpected(std::move(r).error());
    return Prefix{std::move(r->e), p.prev_end()};
}

bool is_current_func(std::string_view name) {
    static constexpr std::string_view NAMES[] = {"i",  "ib", "ic", "ie", "id", "ig",
                                                 "is", "ix", "ip", "is1", "ibe"};
    for (auto n : NAMES) {
        if (n == name) return true;
    }
    return false;
}

}  // namespace ostrel_expr::parser
