// The .meas statement parser: one statement text to a MeasStatement or a
// MeasSyntaxError with a byte offset, and the picking of .meas lines out of
// a netlist (continuation lines joined, reading stopped at .end).
//
// Syntax only: every expression is proved to parse and then kept as text;
// the evaluator parses it again when it measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_wave::meas {

enum class RangeOp : std::uint8_t { Avg, Max, Min, Pp, Rms, Integ };
// AVG, MAX, MIN, PP, RMS, INTEG.
std::string_view keyword_of(RangeOp op);

enum class Direction : std::uint8_t { Rise, Fall, Cross };

// Which crossing counts: the n-th (from 1) or the last.
struct Count {
    enum class Kind : std::uint8_t { Nth, Last } kind = Kind::Nth;
    std::uint32_t n = 1;
    static Count nth(std::uint32_t n) { return {Kind::Nth, n}; }
    static Count last() { return {Kind::Last, 0}; }
    bool operator==(const Count&) const = default;
};

// The condition of WHEN, TRIG or TARG: lhs reaching rhs, or (AT form) a
// fixed abscissa, with the TD delay and the crossing to count.
struct Cond {
    std::string lhs;
    std::string rhs;
    std::optional<std::string> at;
    std::optional<std::string> td;
    Count count;
    Direction edge = Direction::Cross;

    // lhs "=" rhs, e.g. "v(out)=0.5".
    std::string text() const;
    bool operator==(const Cond&) const = default;
};

struct MeasKind {
    // FIND expr (or DERIV expr), with AT, WHEN or neither.
    struct Find {
        bool deriv;  // value-initialised to false with the variant
        std::string expr;
        std::optional<std::string> at;
        std::optional<Cond> when;
        bool operator==(const Find&) const = default;
    };
    struct When {
        Cond cond;
        bool operator==(const When&) const = default;
    };
    struct Param {
        std::string expr;
        bool operator==(const Param&) const = default;
    };
    // An operation over FROM/TO or TRIG/TARG, or a bare TRIG/TARG interval.
    struct Range {
        std::optional<std::pair<RangeOp, std::string>> op;
        std::optional<std::string> from;
        std::optional<std::string> to;
        std::optional<Cond> trig;
        std::optional<Cond> targ;
        bool operator==(const Range&) const = default;
    };
    std::variant<Find, When, Param, Range> v;

    template <class T>
    const T* as() const { return std::get_if<T>(&v); }
    bool operator==(const MeasKind&) const = default;
};

struct MeasStatement {
    std::string name;  // lower-cased
    std::string text;  // trimmed statement, comment included; error offsets count from here
    MeasKind kind;
    std::optional<AnalysisKind> analysis;  // none: applies to every analysis

    // The expression as the log shows it: FIND/PARAM expr, WHEN lhs=rhs,
    // "MAX(v(out))"; none for a bare TRIG/TARG.
    std::optional<std::string> display_expr() const;
    bool operator==(const MeasStatement&) const = default;
};

struct MeasSyntaxError {
    std::optional<std::size_t> offset;  // bytes into the trimmed statement
    std::string message;
    std::string line;                   // the trimmed statement

    // ".meas syntax error: <message>"
    std::string to_string() const;
    bool operator==(const MeasSyntaxError&) const = default;
};

using ParsedMeas = ostrel::Expected<MeasStatement, MeasSyntaxError>;

ParsedMeas parse_meas(std::string_view text);
// One result per .meas/.measure line, in line order.
std::vector<ParsedMeas> parse_netlist_meas(std::string_view netlist);
// Logical lines before the first .end line.
std::vector<std::string> netlist_lines(std::string_view netlist);
// Lines with their "+" continuation lines appended (carriage returns dropped).
std::vector<std::string> join_continuations(std::string_view text);
// Trimmed, one leading "=" removed, trimmed again.
std::string_view strip_eq(std::string_view text);
// Levenshtein distance in Unicode scalar values, case-sensitive.
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace ostrel_wave::meas
