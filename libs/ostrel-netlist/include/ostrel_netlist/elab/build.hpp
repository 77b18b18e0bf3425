// The flattening builder: turns the loaded scopes of one step point into one
// FlatCircuit.
//
// 1. The driver makes one Builder per step point, sets its globals and the
//    stepped source and model values, and calls instantiate with the top Inst.
// 2. instantiate walks the element lines of a scope in order: X lines expand
//    the subcircuit depth first at their place (a child Inst with its own
//    parameter frame); every other line goes to devices::element, which adds
//    at most one Element through new_element and push. Then the body's own
//    .ic, .nodeset and .digital statements are read.
// 3. The driver adds the top-level blocks and outputs, then collapse_pins
//    merges every inner pin node into the node it reaches outside and
//    renumbers the nodes; the circuit is then moved out.
//
// Every problem is a Diagnostic in the one list of the elaboration; the line,
// pin or parameter at fault is skipped and building goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ostrel_netlist/ast.hpp"
#include "ostrel_netlist/circuit.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/elab/frame.hpp"
#include "ostrel_netlist/elab/load.hpp"

namespace ostrel_netlist::elab::build {

using circuit::Element;
using circuit::ElementKind;
using diag::DiagCode;
using ostrel_expr::Expr;
using source::Span;

// One instance being expanded; the top level is an Inst too.
struct Inst {
    std::string prefix;                                      // instance path: "", "x1", "x1:x7"
    std::vector<const load::Scope*> scopes;                  // lexical chain, outermost first
    std::vector<frame::Frame*> frames;                       // one per scope
    std::unordered_map<std::string, std::string> pin_nodes;  // folded pin -> flat node
    frame::Frame* frame = nullptr;                           // frames.back()
    unsigned depth = 0;
    // The subcircuit definitions being expanded, outermost first.
    std::vector<const load::SubcktEntry*> chain;

    // prefix:fold(name), or fold(name) at the top level.
    std::string flat(std::string_view name) const;
};

struct PinRecord {
    std::string instance;
    std::string pin;  // folded
    std::uint32_t outer = 0;
    std::uint32_t inner = 0;
};

// The number of elements the top scope expands to (see reserve_for) and the
// characters of their flattened names; doubles, so that no nesting can
// overflow them.
struct FlatSize {
    double elements = 0;
    double name_chars = 0;
};
FlatSize flat_size(const load::Scope& top);

class Builder {
public:
    Builder(const ElabOptions& options, const source::SourceMap& sources,
            frame::Diagnostics& diags);

    circuit::FlatCircuit circuit;
    const ElabOptions* elab_options;
    const source::SourceMap* source_map;
    frame::Diagnostics* diags;
    std::unordered_set<std::string> globals;
    std::unordered_map<std::string, std::uint32_t> node_ids;
    std::unordered_map<std::string, Span> element_spans;
    std::unordered_set<std::string> built_models;
    std::unordered_map<std::string, double> source_values;
    std::vector<std::tuple<std::string, std::string, double>> model_overrides;
    std::optional<double> tran_stop;
    std::vector<PinRecord> pin_records;
    std::map<std::pair<std::string, std::string>, std::string> pin_labels;
    bool allow_ambiguous_models = false;

    // Sizes the element and node tables for the top scope's expansion.
    void reserve_for(const load::Scope& top);
    void instantiate(const Inst& inst);
    // Whether the elaboration's cancel flag is set.
    bool cancelled() const;
    // A fresh element with its flat name, and its display name.
    std::pair<Element, std::string> new_element(const Inst& inst, const ast::ElementStmt& stmt,
                                                ElementKind kind) const;
    void push(Element element, std::string display, Span span);
    // The file and line a span starts on.
    source::SourceRef origin(Span span) const;
    std::optional<std::uint32_t> node(const Inst& inst, const ast::Arg& arg);
    std::string flat_node(const Inst& inst, std::string_view name) const;
    std::uint32_t node_id(const std::string& flat);
    std::optional<std::filesystem::path> resolve_data_file(std::string_view name, Span span);
    // The flat model name and type of the card a model word names.
    std::optional<std::pair<std::string, std::string>> model(const Inst& inst,
                                                             std::string_view name, char32_t letter,
                                                             Span span);
    // Whether a name denotes a model usable by an element of that letter, or
    // begins the names of a binned family (name.1, name.2, ...).
    bool has_model(const Inst& inst, std::string_view name, char32_t letter);
    // Whether a card of that name and of a type the letter accepts exists, so
    // that an absent binding has been reported already.
    bool has_card(const Inst& inst, std::string_view name, char32_t letter);
    // The cards of every scope, outermost first, whose name begins with the
    // folded prefix.
    std::vector<const load::ModelCard*> binned(const Inst& inst, std::string_view prefix);
    // The cards of one scope named n (folded), or whose name begins with n
    // when prefix is set, in the scope's order.
    std::vector<const load::ModelCard*> cards(const Inst& inst, const load::Scope& scope,
                                              std::string_view n, bool prefix);
    // Reports that a model word binds to nothing, in the terms the user can
    // act on: a card of an unknown type is named at its own line, a
    // subcircuit of that name is said to need an X instance.
    void undefined_model(const Inst& inst, std::string_view name, Span span);
    // The card named n (folded) whose type no element accepts, if any.
    const load::ModelCard* unknown_type_card(const Inst& inst, const std::string& n);
    // The subcircuit visible from inst named n (folded), if any.
    const load::SubcktEntry* subckt_named(const Inst& inst, const std::string& n) const;
    // Whether a word names ground or a node some element has used already.
    bool known_node(const Inst& inst, std::string_view name);
    // The type of a card, following AKO bases.
    std::optional<std::string> model_kind(const Inst& inst, const ast::ModelStmt& card,
                                          unsigned depth);
    std::optional<circuit::Model> build_model(const Inst& inst, const ast::ModelStmt& card,
                                              Span span, const std::string& name,
                                              frame::Frame* frame, unsigned depth);
    // The expression made self-contained for the engine: user functions
    // inlined, parameters substituted, names flattened, nodes registered.
    std::optional<Expr> behavioral(const Inst& inst, const Expr& e, Span span,
                                   const std::vector<std::string>& free);
    void collapse_pins();

    void warn(DiagCode code, std::string message, Span span);
    void error(DiagCode code, std::string message, Span span);

private:
    // Warns of each instance parameter an element line names more than once.
    void warn_repeated_params(const Inst& inst, const ast::ElementStmt& stmt);
    void subckt_instance(const Inst& inst, const ast::ElementStmt& stmt, Span span);
    void subckt_init(const Inst& inst, const ast::Stmt& stmt, bool ic);
    std::vector<std::string> pin_names(Span span) const;

    bool node_ids_stale_ = false;
    void refresh_node_ids();
    // Per scope, the words in the first two fields of its element lines.
    std::unordered_map<const load::Scope*, std::unordered_set<std::string>> scope_nodes_;

    // Model cards by name, so that binding does not scan a whole library for
    // every element. Cards named by an expression are evaluated per lookup.
    struct CardIndex {
        std::unordered_map<std::string, std::vector<std::uint32_t>> by_name;
        std::vector<std::pair<std::string, std::uint32_t>> sorted;
        std::vector<std::uint32_t> computed;
    };
    std::unordered_map<const load::Scope*, CardIndex> card_index_;
};

// The folded name of a .model card; none after a diagnostic.
std::optional<std::string> model_name(const ast::ModelStmt& card, frame::Frame& frame);

// The user functions of a scope's .func lines, stored in `frame`; names of
// built-in and host functions are refused.
void user_funcs(frame::Frame& frame,
                const std::vector<std::pair<const ast::FuncDef*, Span>>& funcs);

}  // namespace ostrel_netlist::elab::build
