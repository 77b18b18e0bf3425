// The lexer of the expression language, and fold, the one case folding of
// names used across the netlist side.
//
// A Lexer borrows its text and keeps a byte position into it; it is cheap to
// copy (the parser peeks by lexing from a copy). All offsets are bytes into
// the text. Text must be UTF-8: bytes that are not are a LexError ("invalid
// UTF-8 in expression") wherever a token would take them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_support/expected.hpp"

namespace ostrel_expr::lexer {

enum class Op : std::uint8_t {
    Plus,      // +
    Minus,     // - and U+2212
    Star,      // *
    Slash,     // /
    Percent,   // %
    StarStar,  // **
    Caret,     // ^
    Amp,       // & ("&&" is two of these)
    Pipe,      // |
    Bang,      // !
    Tilde,     // ~
    Lt,        // <
    Le,        // <= and U+2264
    Gt,        // >
    Ge,        // >= and U+2265
    EqEq,      // == (a single "=" is an unexpected character)
    Ne,        // != <> and U+2260
};

enum class TokKind : std::uint8_t {
    Num,
    Str,
    Ident,
    Op,
    LParen,
    RParen,
    LBrace,
    RBrace,
    Comma,
    Question,
    Colon
};

// A token's kind and payload: num for Num; text for Str (the bytes between the
// quotes) and Ident (folded); op for Op.
struct Tok {
    TokKind kind = TokKind::Num;
    double num = 0.0;
    Op op = Op::Plus;
    std::string text;
    bool operator==(const Tok&) const = default;
};

struct Token {
    Tok tok;
    std::size_t start = 0;  // first byte
    std::size_t end = 0;    // just past the last byte
};

struct LexError {
    std::string text;
    std::size_t offset = 0;  // where the problem starts
    std::size_t len = 0;     // bytes of offending text
    const std::string& message() const { return text; }
    bool operator==(const LexError&) const = default;
};

// One comma-separated argument of V(...) or I(...): trimmed of white space,
// not folded, with the byte offset where its segment starts.
struct RawArg {
    std::string_view text;
    std::size_t offset;
    bool operator==(const RawArg&) const = default;
};

class Lexer {
public:
    explicit Lexer(std::string_view src, std::size_t pos = 0) : src(src), pos(pos) {}

    // Skips white space and returns the next token, moving pos past it; none
    // at the end of the text. On an error pos stays on the offending character.
    ostrel::Expected<std::optional<Token>, LexError> next_token();

    // Called right after the "(" of V(...) or a current probe: the argument
    // texts up to the matching ")", leaving pos on that ")". Quotes mean
    // nothing here. Fails with "missing `)`".
    ostrel::Expected<std::vector<RawArg>, LexError> raw_args();

    std::string_view src;
    std::size_t pos;
};

// Whether the character can begin an identifier.
bool is_ident_start(char32_t c);
// Whether the character can continue an identifier.
bool is_ident_continue(char32_t c);

// The case folding of names: ASCII to lower case, U+00B5 MICRO SIGN to U+03BC,
// sharp s to "ss", other characters to their full Unicode lower case. Bytes
// that are not valid UTF-8 are copied unchanged.
std::string fold(std::string_view text);

}  // namespace ostrel_expr::lexer
