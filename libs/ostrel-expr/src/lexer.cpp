/*
 * Cuts expression text into tokens, one per call, starting at the byte offset pos and moving pos
 * past what it took. next_token skips white space, then picks a rule from the first byte: number,
 * quoted string, operator or punctuation, and last identifier. raw_args is a second way to read
 * from the same pos: it returns call arguments as plain text, for names that the token rules would
 * split. Token offsets refer to the source bytes, while identifier text goes through fold and may
 * differ from them.
 */
#include "ostrel_expr/lexer.hpp"

#include "ostrel_support/encoding.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_support/utf8_case.hpp"
#include "ostrel_units/units.hpp"
#include "text.hpp"

namespace ostrel_expr::lexer {

namespace uni = ostrel_units::unicode;
using detail::is_invalid;

namespace {

// The minus sign, not-equal, less-or-equal and greater-or-equal characters that next_token turns
// into operators. Keeping them out of identifiers lets a≤b split into three tokens.
bool is_operator_char(char32_t c) {
    return c == 0x2212 || c == 0x2260 || c == 0x2264 || c == 0x2265;
}

bool is_ascii_ident_char(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '$' ||
           b == '_';
}

LexError error(std::string text, std::size_t offset, std::size_t len) {
    return LexError{std::move(text), offset, len};
}

LexError invalid_utf8(std::size_t offset, std::size_t len) {
    return error("invalid UTF-8 in expression", offset, len);
}

// Offset of the first byte in [from, to) that is not UTF-8, or npos.
std::size_t first_invalid(std::string_view src, std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to) {
        // ASCII bytes are valid on their own, so the decoder runs just for the rest.
        if (static_cast<unsigned char>(src[i]) < 0x80) {
            ++i;
            continue;
        }
        auto d = uni::decode(src, i);
        if (is_invalid(src, i, d)) return i;
        i += d.len;
    }
    return std::string_view::npos;
}

}  // namespace

bool is_ident_start(char32_t c) {
    // Digits are left out here but accepted by is_ident_continue, so a2 is one identifier while 2a
    // goes to the number rule.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
    if (uni::is_alphabetic(c)) return true;
    return ostrel_units::is_tail_char(c) && !is_operator_char(c);
}

bool is_ident_continue(char32_t c) {
    if (c < 0x80) return is_ascii_ident_char(static_cast<unsigned char>(c));
    if (uni::is_alphabetic(c) || uni::is_numeric(c)) return true;
    return ostrel_units::is_tail_char(c) && !is_operator_char(c);
}

// Brings names to one spelling so that they can be compared byte by byte: Straße becomes strasse.
// Bytes that are not UTF-8 are copied as they are, so folding cannot fail.
std::string fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++i;
            continue;
        }
        auto d = uni::decode(text, i);
        if (is_invalid(text, i, d)) {
            out.append(text.substr(i, d.len));
        } else if (d.ch == 0xB5) {
            // The micro sign becomes the Greek letter mu, so both ways to write it give the same
            // name.
            out += "\xCE\xBC";
        } else if (d.ch == 0xDF) {
            out += "ss";
        } else {
            out += ostrel::utf8::lower(d.ch);
        }
        i += d.len;
    }
    return out;
}

// An empty optional means the end of the text, not a failure. On an error pos stays at the first
// byte of the offending token, behind the skipped white space.
ostrel::Expected<std::optional<Token>, LexError> Lexer::next_token() {
    pos = detail::skip_space(src, pos);
    if (pos >= src.size()) return std::optional<Token>{};
    const std::size_t start = pos;
    const auto b = static_cast<unsigned char>(src[start]);

    auto make = [&](TokKind kind, std::size_t len) {
        pos = start + len;
        Token t;
        t.tok.kind = kind;
        t.start = start;
        t.end = pos;
        return std::optional<Token>(std::move(t));
    };
    auto op = [&](Op o, std::size_t len) {
        auto t = make(TokKind::Op, len);
        t->tok.op = o;
        return t;
    };
    // False at the last byte, so a trailing < or * is read as the one-character operator.
    auto next_is = [&](char c) { return start + 1 < src.size() && src[start + 1] == c; };

    if ((b >= '0' && b <= '9') || b == '.') {
        auto scan = ostrel_units::scan_number(src.substr(start), false);
        if (auto* n = std::get_if<ostrel_units::NumberScan::Number>(&scan.kind)) {
            std::size_t end = start + n->tail_end;
            // scan_number got a substring, so its offsets count from start. Just the bytes between
            // the end of the number and the end of its tail are checked here; the token covers
            // both.
            if (std::size_t bad = first_invalid(src, start + n->end, end);
                bad != std::string_view::npos) {
                return ostrel::unexpected(invalid_utf8(bad, 1));
            }
            auto t = make(TokKind::Num, n->tail_end);
            t->tok.num = n->value;
            return t;
        }
        if (auto* e = std::get_if<ostrel_units::UnitsError>(&scan.kind)) {
            return ostrel::unexpected(error(e->message(), start, 1));
        }
        return ostrel::unexpected(
            error("unexpected character `" + std::string(1, static_cast<char>(b)) + "`", start, 1));
    }

    if (b == '"') {
        // The string ends at the next quote, since there is no escape character. For "Ab" at
        // offset 0, close is 3, the token is 4 bytes long and its text is Ab, with its case kept.
        std::size_t close = src.find('"', start + 1);
        if (close == std::string_view::npos) {
            return ostrel::unexpected(error("unterminated string", start, src.size() - start));
        }
        if (std::size_t bad = first_invalid(src, start + 1, close); bad != std::string_view::npos) {
            return ostrel::unexpected(invalid_utf8(bad, 1));
        }
        auto t = make(TokKind::Str, close + 1 - start);
        t->tok.text.assign(src.substr(start + 1, close - start - 1));
        return t;
    }

    switch (b) {
        case '*':
            return next_is('*') ? op(Op::StarStar, 2) : op(Op::Star, 1);
        case '<':
            // The two-character forms are tried first; otherwise <= would give Lt and then a stray
            // equals sign.
            if (next_is('=')) return op(Op::Le, 2);
            if (next_is('>')) return op(Op::Ne, 2);
            return op(Op::Lt, 1);
        case '>':
            return next_is('=') ? op(Op::Ge, 2) : op(Op::Gt, 1);
        case '!':
            return next_is('=') ? op(Op::Ne, 2) : op(Op::Bang, 1);
        case '=':
            if (next_is('=')) return op(Op::EqEq, 2);
            // A single equals sign is no operator and starts no identifier, so it ends up in the
            // error at the bottom.
            break;
        case '+':
            return op(Op::Plus, 1);
        case '-':
            return op(Op::Minus, 1);
        case '/':
            return op(Op::Slash, 1);
        case '%':
            return op(Op::Percent, 1);
        case '^':
            return op(Op::Caret, 1);
        case '&':
            return op(Op::Amp, 1);
        case '|':
            return op(Op::Pipe, 1);
        case '~':
            return op(Op::Tilde, 1);
        case '(':
            return make(TokKind::LParen, 1);
        case ')':
            return make(TokKind::RParen, 1);
        case '{':
            return make(TokKind::LBrace, 1);
        case '}':
            return make(TokKind::RBrace, 1);
        case ',':
            return make(TokKind::Comma, 1);
        case '?':
            return make(TokKind::Question, 1);
        case ':':
            return make(TokKind::Colon, 1);
        default:
            break;
    }

    char32_t c = b;
    std::size_t clen = 1;
    if (b >= 0x80) {
        auto d = uni::decode(src, start);
        // The error spans the bytes the decoder consumed, not just the first one.
        if (is_invalid(src, start, d)) return ostrel::unexpected(invalid_utf8(start, d.len));
        c = d.ch;
        clen = d.len;
        switch (c) {
            case 0x2212:
                return op(Op::Minus, clen);
            case 0x2260:
                return op(Op::Ne, clen);
            case 0x2264:
                return op(Op::Le, clen);
            case 0x2265:
                return op(Op::Ge, clen);
            default:
                break;
        }
    }

    if (is_ident_start(c)) {
        std::size_t end = start + clen;
        while (end < src.size()) {
            auto e = static_cast<unsigned char>(src[end]);
            if (e < 0x80) {
                if (!is_ascii_ident_char(e)) break;
                ++end;
                continue;
            }
            auto d = uni::decode(src, end);
            // A bad byte ends the identifier without failing it; the next call starts on that byte
            // and reports it at its own offset.
            if (is_invalid(src, end, d) || !is_ident_continue(d.ch)) break;
            end += d.len;
        }
        auto t = make(TokKind::Ident, end - start);
        t->tok.text = fold(src.substr(start, end - start));
        return t;
    }

    // Quotes the whole character, clen bytes, so the message does not cut a multi-byte character
    // in half.
    return ostrel::unexpected(
        error("unexpected character `" + std::string(src.substr(start, clen)) + "`", start, clen));
}

// Expects pos just behind the opening parenthesis and leaves it on the matching closing one, which
// the caller must consume. Commas split only outside nested brackets: a,f(b,c)) gives a and
// f(b,c), with pos at 8. An empty list gives one argument with empty text, not zero arguments, and
// the stored offset is that of the segment before trimming.
ostrel::Expected<std::vector<RawArg>, LexError> Lexer::raw_args() {
    const std::size_t begin = pos;
    std::vector<RawArg> out;
    long depth = 0;
    std::size_t seg = pos;
    for (std::size_t i = pos; i < src.size(); ++i) {
        char ch = src[i];
        if (ch == '(' || ch == '{') {
            ++depth;
        } else if (ch == '}') {
            --depth;
        } else if (ch == ')') {
            if (depth <= 0) {
                // One check over the whole list covers the arguments and the commas between them.
                if (std::size_t bad = first_invalid(src, begin, i); bad != std::string_view::npos) {
                    return ostrel::unexpected(invalid_utf8(bad, 1));
                }
                out.push_back({detail::trim_space(src.substr(seg, i - seg)), seg});
                pos = i;
                return out;
            }
            --depth;
        } else if (ch == ',' && depth == 0) {
            out.push_back({detail::trim_space(src.substr(seg, i - seg)), seg});
            seg = i + 1;
        }
    }
    // pos has not moved at this point; the error covers everything from the first argument to the
    // end of the text.
    return ostrel::unexpected(error("missing `)`", begin, src.size() - begin));
}

}  // namespace ostrel_expr::lexer
