// The netlist statement parser.
//
// 1. parse_str (a whole netlist in memory, first line the title) and
//    parse_source (one file already in a SourceMap; includes have no title)
//    cut the text into logical lines (lines.hpp).
// 2. StmtParser::parse_lines takes the lines in order: lines starting with "."
//    go to StmtParser::directive, the others are element lines read by the
//    Cursor. Block commands (.subckt/.ends, .lib section/.endl) come back as
//    signals and are assembled through a stack of frames; .machine and
//    .digital collect their raw lines; .end stops the file.
// 3. Arguments are read by the Cursor, which knows what one argument is, how
//    far a value without braces reaches and which expression flags apply.
//    The readers of dot commands with more shape (.param, .model, .subckt,
//    .func, .ic, .step) and the sweep and output readers build on it.
//
// Nothing here fails: every problem is appended to a diagnostics list and
// parsing goes on with the next line.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_expr/expr.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_netlist/ast.hpp"
#include "ostrel_netlist/diag.hpp"
#include "ostrel_netlist/lines.hpp"
#include "ostrel_netlist/source.hpp"

namespace ostrel_netlist::parser {

// Every dot command the reader accepts, aliases included, folded and without
// the dot; any other is the unknown-command error.
extern const std::array<std::string_view, 56> DOT_COMMANDS;
bool is_dot_command(std::string_view folded);

// The first letters (folded) of the element lines the reader accepts.
inline constexpr std::string_view ELEMENT_LETTERS = "abcdefghijklmopqrstuvwxyz@&";

using namespace ast;
using diag::Diagnostic;
using lines::LogicalLine;
using ostrel_expr::ProfileKind;
using Diagnostics = std::vector<Diagnostic>;

struct ParsedSource {
    std::string title;  // empty when no title was asked for
    std::vector<Stmt> stmts;
    Diagnostics diagnostics;
};

// A netlist text held in memory; its first line is the title. The text is
// taken as UTF-8 (invalid sequences become U+FFFD). A set cancel flag stops
// the parse early with no statements (a run's time limit). With ngspice set
// expressions are read as ngspice reads them (a lowered KiCad or ngspice
// deck, kicad.hpp).
Netlist parse_str(std::string_view text, std::string_view path,
                  const std::atomic<bool>* cancel = nullptr, bool ngspice = false);
// A file already in the map (the caller has just added it).
ParsedSource parse_source(SourceMap& map, FileId file, bool title,
                          const std::atomic<bool>* cancel = nullptr, bool ngspice = false);

// What one dot-command line gives the driver: a finished statement or a
// block signal. tag() numbers them 0-21 after StmtKind, then 22-28.
struct DirectiveResult {
    struct SubcktHeader {
        SubcktDef def;
    };  // body still empty
    struct Ends {
        std::optional<std::string> name;
    };  // raw
    struct LibSectionStart {
        std::string name;
    };  // folded
    struct Endl {};
    struct MachineStart {};
    struct DigitalStart {};
    struct Nothing {};  // the line's problem is already reported

    std::variant<StmtKind, SubcktHeader, Ends, LibSectionStart, Endl, MachineStart, DigitalStart,
                 Nothing>
        v;

    std::size_t tag() const;
};

// A run of text read by read_name or read_word, with its byte range.
struct Name {
    std::string_view text;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// Reads the arguments of one logical line. The mode character of the
// reading operations is the folded element letter of the line, 'x' for
// .subckt headers or '.' for dot commands. A cursor is cheap to copy; copies
// report into the same diagnostics list.
class Cursor {
public:
    Cursor(const LogicalLine& line, std::uint32_t pos, Diagnostics& diags);

    const LogicalLine& line() const { return *line_; }
    std::string_view text() const { return text_; }
    std::uint32_t pos() const { return pos_; }
    void set_pos(std::uint32_t pos) { pos_ = pos; }
    bool at_end() const { return pos_ >= text_.size(); }
    Span span(std::uint32_t start, std::uint32_t end) const { return line_->span(start, end); }

    std::optional<char32_t> peek() const;
    std::optional<char32_t> bump();
    void skip_ws();
    // Blanks and commas.
    void skip_sep();
    // The text ahead, blanks skipped, begins with "=" but not "==".
    bool at_assign() const;
    // Up to the first blank, or "(", "=" or "{" after the first character.
    Name read_name();
    // A run of word characters; may be empty.
    Name read_word();
    // The rest of the line, trimmed, quotes at either end stripped; the span
    // covers the text before stripping.
    std::pair<std::string, Span> rest_path();
    std::pair<std::string, Span> quoted_path();
    Arg quoted();
    Arg braced(bool caret, ProfileKind profile);
    std::optional<Expr> parse_expr_text(std::string_view text, std::uint32_t start, bool caret,
                                        ProfileKind profile);
    static std::pair<bool, ProfileKind> profile_for(char32_t mode, std::string_view name);
    Arg single_value(char32_t mode, std::string_view name);
    Arg value(char32_t mode, std::string_view name);
    std::optional<Arg> arg(char32_t mode);
    std::vector<Arg> args(char32_t mode);
    std::vector<Arg> group_args(char32_t mode, std::uint32_t start);
    static bool never_call(std::string_view word);

    // Readers of dot commands with more shape than a plain argument list.
    std::vector<ParamDef> param_defs();
    std::optional<ModelStmt> model();
    std::optional<SubcktDef> subckt_header();
    std::optional<FuncDef> func_def();
    std::vector<IcItem> ic_items();
    std::optional<StepStmt> step(Span command);

    void error(diag::DiagCode code, std::string message, Span span);
    void warning(diag::DiagCode code, std::string message, Span span);

    // Expressions read as ngspice reads them (a deck in its dialect), whatever
    // the caret flag of the place asks.
    void set_ngspice(bool on) { ngspice_ = on; }
    ostrel_expr::parser::Syntax syntax(bool caret) const {
        using ostrel_expr::parser::Syntax;
        return ngspice_ ? Syntax::Ngspice : caret ? Syntax::CaretPower : Syntax::CaretXor;
    }

private:
    Arg word_arg(char32_t mode);
    std::optional<Arg> prefix_value(std::uint32_t start, bool caret, ProfileKind profile,
                                    bool allow_empty, bool reject_str);
    Arg group_value(char32_t mode, std::uint32_t start);
    void accept_cpl_vectors(const ModelStmt& m, std::size_t diags_before);

    const LogicalLine* line_;
    std::string_view text_;
    std::uint32_t pos_;
    Diagnostics* diags_;
    int depth_ = 0;  // open groups, against runaway nesting
    bool too_deep_ = false;
    bool ngspice_ = false;
};

// The plain text of a Word, Quoted or Braced argument; "" for the others.
std::string_view arg_text(const Arg& arg);
// A Word that is a number, or a Braced argument.
bool is_value_arg(const Arg& arg);

// The frequency sweep of .ac and .noise from args[first]; with the index
// after the sweep.
std::optional<std::pair<SweepStmt, std::size_t>> freq_sweep(const std::vector<Arg>& args,
                                                            std::size_t first, Span command,
                                                            Diagnostics& diags);
// The nested sweeps of .dc, outermost first.
std::optional<std::vector<std::pair<std::string, SweepStmt>>> dc_sweeps(
    const std::vector<Arg>& args, Span command, Diagnostics& diags);
// V(node[,ref]) or I(device); none for anything else.
std::optional<OutputSpec> output_spec(const Arg& arg);
// The .save trace list; blanks and commas inside parentheses stay.
std::vector<std::string> split_traces(std::string_view text);

// The parsing state of one file.
class StmtParser {
public:
    StmtParser(std::string_view text, bool library_flag)
        : text_(text), library_flag_(library_flag) {}

    Diagnostics diagnostics;
    // When set and raised, parse_lines stops and gives no statements.
    const std::atomic<bool>* cancel = nullptr;
    // Expressions are read as ngspice reads them.
    bool ngspice = false;

    // Takes the lines over: their texts move into the statements.
    std::vector<Stmt> parse_lines(std::vector<LogicalLine> lines);
    DirectiveResult parse_line(const LogicalLine& line);
    DirectiveResult directive(const LogicalLine& line);
    // May append one warning about a ";" that cut a data= list.
    void semicolon_list(const LogicalLine& line);

private:
    std::string_view text_;  // the whole file, to look past cut-off comments
    bool library_flag_;
};

}  // namespace ostrel_netlist::parser
