/*
 * Builds an expression tree from text by recursive descent with one token of look-ahead. ternary
 * is the entry rule and calls binary, which climbs the operator levels and calls unary and then
 * primary for operands; brackets and call arguments lead back to ternary. The first failure is
 * stored in err_ and a false result carries it up to parse or parse_prefix. Two limits guard the
 * stack: Nest bounds the recursion of the parser itself, and set_height bounds the tree it
 * produces. parse demands that the text ends after the expression, while parse_prefix reports
 * where the expression stopped.
 */
#include "ostrel_expr/parser.hpp"

#include <algorithm>
#include <optional>

namespace ostrel_expr::parser {

using lexer::Lexer;
using lexer::Op;
using lexer::Token;
using lexer::TokKind;

namespace {


// A parsed subtree and its height, so that deep trees are refused while they
// are built instead of overflowing the stack of some later pass.
struct Sub {
    Expr e;
    // Leaves count as 1, the same measure that transform::height uses.
    std::uint32_t h = 1;
};

// Binding levels of the infix operators; 0 for a token that is none.
// Operand binds tighter than any infix level: in the ngspice syntax the
// exponent of a power starts there, so powers chain left to right.
enum Level : int { None = 0, Logical = 1, Comparison, Additive, Multiplicative, Power, Operand };

struct Infix {
    int level;
    BinaryOp op;
};

Infix infix_of(const Token* t, Syntax syntax) {
    // A missing token yields level None, which ends the operator loop in binary. The operator
    // beside None is a filler that binary does not read.
    if (!t || t->tok.kind != TokKind::Op) return {None, BinaryOp::Add};
    switch (t->tok.op) {
        case Op::Pipe:
            return {Logical, BinaryOp::Or};
        case Op::Amp:
            return {Logical, BinaryOp::And};
        case Op::Caret:
            // The syntax decides how tightly a caret binds: a+b^c groups as a+(b^c) when it is a
            // power and as (a+b)^c when it is the exclusive or.
            return syntax != Syntax::CaretXor ? Infix{Power, BinaryOp::Pow} : Infix{Logical, BinaryOp::Xor};
        case Op::Lt:
            return {Comparison, BinaryOp::Lt};
        case Op::Le:
            return {Comparison, BinaryOp::Le};
        case Op::Gt:
            return {Comparison, BinaryOp::Gt};
        case Op::Ge:
            return {Comparison, BinaryOp::Ge};
        case Op::EqEq:
            return {Comparison, BinaryOp::Eq};
        case Op::Ne:
            return {Comparison, BinaryOp::Ne};
        case Op::Plus:
            return {Additive, BinaryOp::Add};
        case Op::Minus:
            return {Additive, BinaryOp::Sub};
        case Op::Star:
            return {Multiplicative, BinaryOp::Mul};
        case Op::Slash:
            return {Multiplicative, BinaryOp::Div};
        case Op::Percent:
            return {Multiplicative, BinaryOp::Mod};
        case Op::StarStar:
            return {Power, BinaryOp::Pow};
        default:
            return {None, BinaryOp::Add};
    }
}

// Each grammar rule writes its subtree into `out` and returns true, or records
// the failure in err_ and returns false; results are built in place instead
// of being moved through a chain of returned values.
class Parser {
public:
    Parser(std::string_view text, Syntax syntax, ProfileKind profile)
        : lexer_(text), syntax_(syntax), profile_(profile) {}

    // Both branches are parsed by this same rule, so a?b:c?d:e groups as a?b:(c?d:e). Without a
    // question mark the result of binary is left in out unchanged.
    bool ternary(Sub& out) {
        Nest nest(*this);
        if (!nest.ok) return too_deep();
        if (!binary(Logical, out)) return false;
        const Token* q = peek();
        if (!q || q->tok.kind != TokKind::Question) return true;
        (void)take_peeked();
        Sub a, b;
        if (!ternary(a)) return false;
        if (!expect(TokKind::Colon, "`:` in ternary expression")) return false;
        if (!ternary(b)) return false;
        std::uint32_t h = 1 + std::max({out.h, a.h, b.h});
        out.e = Expr::ternary(std::move(out.e), std::move(a.e), std::move(b.e));
        return set_height(out, h);
    }

    // The next token, consumed; none at the end of the text.
    bool next(std::optional<Token>& tok) {
        // The cached token counts only while the lexer still stands where it was lexed. An empty
        // cache is not trusted here: lexing again tells the end of the text from an error that
        // peek kept quiet.
        if (cache_pos_ == lexer_.pos && cached_) {
            tok = std::move(cached_);
            cached_.reset();
            cache_pos_ = std::string_view::npos;
            lexer_.pos = tok->end;
            prev_end_ = tok->end;
            return true;
        }
        auto r = lexer_.next_token();
        if (!r) return fail(ParseError(std::move(r).error()));
        tok = std::move(*r);
        if (tok) prev_end_ = tok->end;
        return true;
    }

    bool fail(ParseError e) {
        err_ = std::move(e);
        return false;
    }
    ParseError take_error() { return std::move(err_); }
    std::size_t prev_end() const { return prev_end_; }
    std::string_view text_of(const Token& t) const {
        return lexer_.src.substr(t.start, t.end - t.start);
    }

private:
    // Counts one level of recursion for as long as it lives.
    struct Nest {
        Parser& p;
        bool ok;
        // The count goes up even when the limit is passed, and the destructor takes it down in
        // both cases, so it stays balanced on failure too.
        explicit Nest(Parser& p) : p(p), ok(++p.nesting_ <= MAX_NESTING) {}
        ~Nest() { --p.nesting_; }
    };

    bool too_deep() { return fail(ParseError(std::string(TOO_DEEP), lexer_.pos, 0)); }

    // Needed beside Nest because a long chain such as a+a+a is read in a loop: it hardly recurses,
    // yet each further term makes the tree one level higher.
    bool set_height(Sub& s, std::uint32_t h) {
        s.h = h;
        return h <= MAX_TREE_HEIGHT || too_deep();
    }

    // The next token without consuming it; null at the end or on a lexing
    // error (which is reported when the token is consumed).
    const Token* peek() {
        if (cache_pos_ != lexer_.pos) {
            // Lexes on a copy, so the real position moves only when the token is consumed. The
            // pointer returned refers to cached_ and is no longer usable once the token is taken.
            Lexer copy = lexer_;
            auto r = copy.next_token();
            if (r) {
                cached_ = std::move(*r);
            } else {
                cached_.reset();
            }
            // Recorded after a failure as well, so repeated peeks at the same place do not lex
            // again.
            cache_pos_ = lexer_.pos;
        }
        return cached_ ? &*cached_ : nullptr;
    }

    // Consumes the token that peek just returned.
    Token take_peeked() {
        // Requires that peek returned a token; on an empty cache this would dereference an empty
        // optional.
        Token t = std::move(*cached_);
        cached_.reset();
        cache_pos_ = std::string_view::npos;
        lexer_.pos = t.end;
        prev_end_ = t.end;
        return t;
    }

    // Consumes a token where one is required.
    bool bump(std::optional<Token>& tok) {
        if (!next(tok)) return false;
        if (!tok) return fail(ParseError("unexpected end of expression", lexer_.src.size(), 0));
        return true;
    }

    // Consumes a token that must be of the wanted kind (only punctuation is
    // ever expected, so the kind alone decides).
    bool expect(TokKind want, std::string_view desc) {
        std::optional<Token> t;
        if (!next(t)) return false;
        if (!t) return fail(ParseError("expected " + std::string(desc), lexer_.src.size(), 0));
        if (t->tok.kind != want) {
            return fail(ParseError(
                "expected " + std::string(desc) + ", found `" + std::string(text_of(*t)) + "`",
                t->start, t->end - t->start));
        }
        return true;
    }

    // Reads an operand, then folds in operators of at least min_level from left to right. The
    // right side is read one level higher, so in a-b-c it stops before the second minus and the
    // result is (a-b)-c. Operators of one level have no order among themselves: a|b&c gives
    // (a|b)&c.
    bool binary(int min_level, Sub& out) {
        if (!unary(out)) return false;
        for (;;) {
            Infix in = infix_of(peek(), syntax_);
            if (in.level == None || in.level < min_level) return true;
            (void)take_peeked();
            Sub right;
            if (in.level == Power) {
                // Right-associative: the exponent is a whole power chain
                // (ngspice: only the next operand, with its prefixes).
                Nest nest(*this);
                // This path needs a guard of its own because a power chain recurses once per
                // operator, whereas the other operators climb through a fixed number of levels
                // before reaching an operand.
                if (!nest.ok) return too_deep();
                // With Power as the minimum, a**b**c groups as a**(b**c). With Operand, which no
                // infix operator reaches, the inner call returns after b and the loop continues,
                // giving (a**b)**c.
                if (!binary(syntax_ == Syntax::Ngspice ? Operand : Power, right)) return false;
            } else if (!binary(in.level + 1, right)) {
                return false;
            }
            // Taken before the subtrees are moved into the new node; out.h still describes the
            // left side here.
            std::uint32_t h = 1 + std::max(out.h, right.h);
            out.e = bin(in.op, std::move(out.e), std::move(right.e));
            if (!set_height(out, h)) return false;
        }
    }

    bool unary(Sub& out) {
        const Token* t = peek();
        if (!t || t->tok.kind != TokKind::Op) return primary(out);
        UnaryOp op;
        // The operator is copied into op before the token is taken, since t points into the cache
        // that take_peeked empties.
        switch (t->tok.op) {
            case Op::Minus:
                op = UnaryOp::Neg;
                break;
            case Op::Plus:
                op = UnaryOp::Plus;
                break;
            case Op::Bang:
            case Op::Tilde:
                op = UnaryOp::Not;
                break;
            default:
                return primary(out);
        }
        (void)take_peeked();
        Nest nest(*this);
        if (!nest.ok) return too_deep();
        // ngspice: the operand is the whole power that follows.
        if (!(syntax_ == Syntax::Ngspice ? binary(Power, out) : unary(out))) return false;
        if (op == UnaryOp::Neg) {
            // A negated number stays a plain Num with its height unchanged, so -5 is Num(-5) and
            // --5 is Num(5). The test looks at the node, so a number in brackets is treated alike.
            if (auto* n = out.e.as<Expr::Num>()) {
                n->value = -n->value;
                return true;
            }
        }
        out.e = Expr::unary(op, std::move(out.e));
        return set_height(out, out.h + 1);
    }

    bool primary(Sub& out) {
        std::optional<Token> t;
        if (!bump(t)) return false;
        switch (t->tok.kind) {
            case TokKind::Num:
                out = Sub{Expr::num(t->tok.num), 1};
                return true;
            case TokKind::Str:
                out = Sub{Expr::str(std::move(t->tok.text)), 1};
                return true;
            case TokKind::LParen:
                // Brackets leave no node and add no height; they only cost nesting, which ternary
                // counts.
                return ternary(out) && expect(TokKind::RParen, "`)`");
            case TokKind::LBrace:
                return ternary(out) && expect(TokKind::RBrace, "`}`");
            case TokKind::Ident:
                return name_or_call(*t, out);
            default:
                return fail(
                    ParseError("unexpected `" + std::string(text_of(*t)) + "` in expression",
                               t->start, t->end - t->start));
        }
    }

    bool name_or_call(Token& t, Sub& out) {
        std::string& name = t.tok.text;
        const Token* p = peek();
        // Without an opening parenthesis even v or i is an ordinary identifier.
        if (!p || p->tok.kind != TokKind::LParen) {
            out = Sub{Expr::ident(std::move(name)), 1};
            return true;
        }
        (void)take_peeked();

        if (name == "v") {
            // Node names are taken as raw text, so a name like out-1 stays whole instead of
            // becoming a subtraction. The parenthesis was just consumed, which puts the lexer
            // where raw_args must start. V(Out, 0) gives the nodes out and 0.
            auto raw = lexer_.raw_args();
            if (!raw) return fail(ParseError(std::move(raw).error()));
            if (!expect(TokKind::RParen, "`)`")) return false;
            const auto& a = *raw;
            if (a.size() == 2 && !a[0].text.empty() && !a[1].text.empty()) {
                out = Sub{Expr::voltage(lexer::fold(a[0].text), lexer::fold(a[1].text)), 1};
                return true;
            }
            if (a.size() == 1 && !a[0].text.empty()) {
                out = Sub{Expr::voltage(lexer::fold(a[0].text)), 1};
                return true;
            }
            return fail(
                ParseError("V() takes one or two node names", t.start, prev_end_ - t.start));
        }

        if (is_current_func(name)) {
            std::size_t saved = lexer_.pos;
            auto raw = lexer_.raw_args();
            if (!raw) return fail(ParseError(std::move(raw).error()));
            // One non-empty argument makes this a current, with the raw text as the device name.
            // Other argument lists, such as id(a, b), fall through to an ordinary call.
            if (raw->size() == 1 && !(*raw)[0].text.empty()) {
                std::string device = lexer::fold((*raw)[0].text);
                if (!expect(TokKind::RParen, "`)`")) return false;
                out = Sub{Expr::current(std::move(name), std::move(device)), 1};
                return true;
            }
            // raw_args has moved to the closing parenthesis, so the arguments must be read again
            // from their start as expressions.
            lexer_.pos = saved;
        }

        std::vector<Expr> args;
        const Token* close = peek();
        // Handles the empty list up front. After a comma the loop requires another expression, so
        // f(a,) fails in primary.
        if (close && close->tok.kind == TokKind::RParen) {
            (void)take_peeked();
            out = Sub{Expr::call(std::move(name), std::move(args)), 1};
            return true;
        }
        std::uint32_t h = 0;
        for (;;) {
            Sub arg;
            if (!ternary(arg)) return false;
            // The call node sits one level above its highest argument, not above their sum.
            h = std::max(h, arg.h);
            args.push_back(std::move(arg.e));
            std::optional<Token> sep;
            if (!bump(sep)) return false;
            if (sep->tok.kind == TokKind::Comma) continue;
            if (sep->tok.kind == TokKind::RParen) break;
            return fail(ParseError("expected `,` or `)` in call to " + name + "(), found `" +
                                       std::string(text_of(*sep)) + "`",
                                   sep->start, sep->end - sep->start));
        }
        out.e = Expr::call(std::move(name), std::move(args));
        return set_height(out, h + 1);
    }

    Lexer lexer_;
    // End of the last consumed token, without the white space or looked-at token behind it.
    std::size_t prev_end_ = 0;
    Syntax syntax_;
    [[maybe_unused]] ProfileKind profile_;  // recorded for the evaluator, read by no rule
    unsigned nesting_ = 0;
    ParseError err_;
    // One token of look-ahead, lexed at cache_pos_.
    std::size_t cache_pos_ = std::string_view::npos;
    // Empty while cache_pos_ equals the lexer position means that nothing could be read there: end
    // of text or a lexing error.
    std::optional<Token> cached_;
};

}  // namespace

ostrel::Expected<Expr, ParseError> parse(std::string_view text, Syntax syntax, ProfileKind profile) {
    Parser p(text, syntax, profile);
    Sub r;
    if (!p.ternary(r)) return ostrel::unexpected(p.take_error());
    std::optional<Token> after;
    // Consumes instead of peeking, so a lexing error behind the expression is reported here.
    if (!p.next(after)) return ostrel::unexpected(p.take_error());
    if (after) {
        return ostrel::unexpected(
            ParseError("unexpected `" + std::string(p.text_of(*after)) + "` after expression",
                       after->start, after->end - after->start));
    }
    return std::move(r.e);
}

// Does not look at what follows: for "a + b c" the end is 5. A character that cannot be lexed also
// just ends the expression, so "a @" succeeds with end 1, whereas parse fails on it.
ostrel::Expected<Prefix, ParseError> parse_prefix(std::string_view text, Syntax syntax,
                                                  ProfileKind profile) {
    Parser p(text, syntax, profile);
    Sub r;
    if (!p.ternary(r)) return ostrel::unexpected(p.take_error());
    return Prefix{std::move(r.e), p.prev_end()};
}

// Compares exactly, so the name must already be folded to lower case, as identifier tokens are.
bool is_current_func(std::string_view name) {
    static constexpr std::string_view NAMES[] = {"i",  "ib", "ic", "ie",  "id", "ig",
                                                 "is", "ix", "ip", "is1", "ibe"};
    for (auto n : NAMES) {
        if (n == name) return true;
    }
    return false;
}

}  // namespace ostrel_expr::parser
