// The netlist syntax tree: what the statement parser makes of netlist text
// and what elaboration reads. Purely syntactic: numbers stay as the text that
// was written, expressions are kept both as text and (where they parse) as an
// Expr; nothing is evaluated, opened or resolved here.
//
// Names: text called "folded" has gone through ostrel_expr's fold (the one
// case folding of names); "raw" text is exactly as written. Every record owns
// all its parts and copies deeply (an Assign's value included).
//
// Variant types are a struct holding a std::variant `v` of nested payload
// structs named after the variants, in the order other code relies on
// (v.index() is the variant number). `as<T>()` answers a pointer to the
// payload when the variant is T.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_expr/expr.hpp"
#include "ostrel_netlist/diag.hpp"
#include "ostrel_netlist/source.hpp"

namespace ostrel_netlist::ast {

using ostrel_expr::Box;  // deep-copying owner; breaks the Arg -> Assign -> Arg cycle
using ostrel_expr::Expr;
using source::FileId;
using source::SourceMap;
using source::Span;

namespace detail {
template <class T, class V>
struct is_alternative;
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {
};
}  // namespace detail

// Accessors of the variant wrappers below; they stay aggregates, so
// ArgKind{ArgKind::Word{"x"}} builds one. Large, rare payloads are held in a
// Box inside `v` (so that the common ones stay small); as<T>() and is<T>()
// see through the Box, and std::visit sees the Box itself.
#define OSTREL_NETLIST_VARIANT_ACCESS                                                           \
    template <class T>                                                                          \
    const T* as() const {                                                                       \
        if constexpr (detail::is_alternative<T, decltype(v)>::value) {                          \
            return std::get_if<T>(&v);                                                          \
        } else {                                                                                \
            auto* b = std::get_if<Box<T>>(&v);                                                  \
            return b ? &**b : nullptr;                                                          \
        }                                                                                       \
    }                                                                                           \
    template <class T>                                                                          \
    T* as() {                                                                                   \
        return const_cast<T*>(                                                                  \
            static_cast<const std::remove_pointer_t<decltype(this)>*>(this)->template as<T>()); \
    }                                                                                           \
    template <class T>                                                                          \
    bool is() const {                                                                           \
        return as<T>() != nullptr;                                                              \
    }                                                                                           \
    std::size_t index() const {                                                                 \
        return v.index();                                                                       \
    }

// An expression argument: the text as written (without braces or quotes)
// and its tree, absent when the text does not parse.
struct ExprArg {
    std::string text;
    std::optional<Expr> expr;
};

struct Arg;

struct ArgKind {
    OSTREL_NETLIST_VARIANT_ACCESS
    // A bare word: number, node name, keyword (raw).
    struct Word {
        std::string text;
    };
    // An expression in braces or single quotes, or a value after "=" that
    // reads as a complete expression.
    struct Braced {
        ExprArg expr;
    };
    // Text in double quotes, quotes removed.
    struct Quoted {
        std::string text;
    };
    // name=value; the name folded.
    struct Assign {
        std::string name;
        Box<Arg> value;
    };
    // name(args), such as V(out) or I(R1); the name folded.
    struct Call {
        std::string name;
        std::vector<Arg> args;
    };
    // (args) without a name.
    struct Group {
        std::vector<Arg> args;
    };
    // Two or more values: a,b,c after "=", or the numbers after tc= on an R line.
    struct List {
        std::vector<Arg> items;
    };

    std::variant<Word, Box<Braced>, Quoted, Assign, Call, Group, List> v;
};

struct Arg {
    ArgKind kind;
    Span span;  // the whole argument as written

    // Raw text of a Word; none for every other kind.
    std::optional<std::string_view> word() const;
    // word() folded.
    std::optional<std::string> word_folded() const;
    bool is_assign() const { return kind.is<ArgKind::Assign>(); }
    // (name, value) of an Assign; none for every other kind.
    std::optional<std::pair<std::string_view, const Arg*>> assign() const;
};

struct Stmt;

struct ElementStmt {
    std::string name;  // raw
    std::vector<Arg> args;
    char32_t letter = 0;  // folded first character of the name
    Span name_span;
};

struct ParamDef {
    std::string name;  // folded
    Arg value;
    Span span;  // name to end of value
};

struct SubcktDef {
    std::string name;                                // folded
    std::vector<std::pair<std::string, Span>> pins;  // folded
    std::vector<ParamDef> params;
    std::vector<Stmt> body;
    Span span;  // the name in the header
};

struct ModelStmt {
    Arg name;                         // a Word (raw) or a Braced argument
    std::optional<std::string> kind;  // folded model type; absent with only "ako:"
    std::optional<std::string> ako;   // folded base model
    std::vector<Arg> params;
};

struct FuncDef {
    std::string name;                 // folded
    std::vector<std::string> params;  // folded
    std::string body_text;            // without braces or quotes
    std::optional<Expr> body;         // absent when it does not parse
};

enum class SweepScale : std::uint8_t { Lin = 0, Oct = 1, Dec = 2 };

struct StepTarget {
    OSTREL_NETLIST_VARIANT_ACCESS
    struct Param {
        std::string name;
    };
    struct Temp {};
    // A device name, for a source value.
    struct Source {
        std::string name;
    };
    // NPN Q2N2222(BF): model_type npn, model q2n2222, param bf.
    struct ModelParam {
        std::string model_type, model, param;
    };

    std::variant<Param, Temp, Source, ModelParam> v;
};

struct SweepStmt {
    OSTREL_NETLIST_VARIANT_ACCESS
    // The frequency form "dec 10 1 1Meg".
    struct Points {
        SweepScale scale;
        Arg count, start, stop;
    };
    // The DC form "V1 0 5 0.1", and a .step range; for Oct and Dec, step is
    // the number of points per octave or decade.
    struct Range {
        SweepScale scale;
        Arg start, stop, step;
    };
    struct List {
        std::vector<Arg> values;
    };
    struct File {
        std::string path;
    };

    std::variant<Points, Range, List, File> v;
};

// The same Range, List and File records as a sweep.
struct StepValues {
    OSTREL_NETLIST_VARIANT_ACCESS
    using Range = SweepStmt::Range;
    using List = SweepStmt::List;
    using File = SweepStmt::File;

    std::variant<Range, List, File> v;
};

struct StepStmt {
    StepTarget target;
    StepValues values;
};

// V(node[,reference]) or I(device); all names folded.
struct OutputSpec {
    OSTREL_NETLIST_VARIANT_ACCESS
    struct Voltage {
        std::string node;
        std::optional<std::string> reference;
    };
    struct Current {
        std::string device;
    };

    std::variant<Voltage, Current> v;
};

using IcTarget = OutputSpec;

struct IcItem {
    IcTarget target;
    Arg value;
    Span span;  // from the V or I to the end of the value
};

struct AnalysisStmt {
    OSTREL_NETLIST_VARIANT_ACCESS
    struct OperatingPoint {};
    struct Tran {
        std::vector<Arg> values;
        std::vector<std::string> flags;                    // folded non-number words ("uic")
        std::vector<std::pair<std::string, Arg>> options;  // name=value, name folded
    };
    struct Ac {
        SweepStmt sweep;
    };
    // Outermost sweep first; source names folded.
    struct Dc {
        std::vector<std::pair<std::string, SweepStmt>> sweeps;
    };
    struct Noise {
        OutputSpec output;
        std::string source;
        SweepStmt sweep;
    };
    struct Tf {
        OutputSpec output;
        std::string source;
    };
    struct Fra {
        std::vector<Arg> args;
    };

    std::variant<OperatingPoint, Tran, Ac, Dc, Noise, Tf, Fra> v;
};

struct MeasStmt {
    std::string name;                     // folded
    std::optional<std::string> analysis;  // "ac", "dc", "op", "tf", "tran" or "noise"
    std::string text;                     // the rest of the line, trimmed, raw
};

struct StmtKind {
    OSTREL_NETLIST_VARIANT_ACCESS
    using Element = ElementStmt;
    // Built when the block closes.
    using Subckt = SubcktDef;
    using Model = ModelStmt;
    struct Param {
        std::vector<ParamDef> defs;
    };
    using Func = FuncDef;
    // .include, .inc, .loadbias; span is the path's.
    struct Include {
        std::string path;
        Span span;
    };
    // .lib naming a library file; section folded.
    struct Lib {
        std::string path;
        std::optional<std::string> section;
        Span span;
    };
    // .lib section ... .endl inside a library file; name folded.
    struct LibSection {
        std::string name;
        std::vector<Stmt> body;
    };
    using Step = StepStmt;
    struct Temp {
        std::vector<Arg> args;
    };
    // (folded name, value); a bare flag has no value.
    struct Options {
        std::vector<std::pair<std::string, std::optional<Arg>>> items;
    };
    using Analysis = AnalysisStmt;
    struct Ic {
        std::vector<IcItem> items;
    };
    struct Nodeset {
        std::vector<IcItem> items;
    };
    // Trace names as written.
    struct Save {
        std::vector<std::string> traces;
    };
    using Meas = MeasStmt;
    struct Four {
        std::vector<Arg> args;
    };
    struct Global {
        std::vector<std::string> names;
    };  // folded
    // Raw line texts of the block body.
    struct Machine {
        std::vector<std::string> lines;
    };
    struct Digital {
        std::vector<std::string> lines;
        std::vector<Span> spans;  // one per line, for messages about it
    };
    // Every other accepted dot command, and an unrecognised one after its
    // error; name folded, without the dot.
    struct Directive {
        std::string name;
        std::vector<Arg> args;
    };
    struct End {};

    std::variant<Element, Box<Subckt>, Box<Model>, Param, Box<Func>, Include, Box<Lib>, LibSection,
                 Box<Step>, Temp, Options, Box<Analysis>, Ic, Nodeset, Save, Box<Meas>, Four,
                 Global, Machine, Digital, Directive, End>
        v;
};

// One logical line, or one block.
struct Stmt {
    std::string text;  // the line (for a block, the line that opened it)
    StmtKind kind;
    Span span;  // the whole logical line (for a block, the opening line)
};

// The parse of one main text; the main text is file 0 of sources.
struct Netlist {
    SourceMap sources;
    std::string title;  // empty when there is none
    std::vector<Stmt> stmts;
    std::vector<diag::Diagnostic> diagnostics;
    FileId main = 0;
};

#undef OSTREL_NETLIST_VARIANT_ACCESS

}  // namespace ostrel_netlist::ast
