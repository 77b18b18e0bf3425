/*
 * Expands a loaded netlist into one flat circuit by walking a scope's elements and descending into
 * each subcircuit call. instantiate and subckt_instance call each other: one runs through a scope,
 * the other checks a call, binds its pins and parameters and builds the child Inst. Elements end
 * up in push, node names in node_id, and both fill the shared circuit and its lookup tables. While
 * building, a subcircuit pin has its own inner node next to the outer one it connects to;
 * collapse_pins merges the two afterwards, so it has to run once the elements, analyses and
 * outputs it renumbers are in place.
 */
#include "ostrel_netlist/elab/build.hpp"

#include <algorithm>
#include <unordered_map>

#include "../text.hpp"
#include "devices.hpp"
#include "machine.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_expr/transform.hpp"
#include "ostrel_netlist/elab/digital.hpp"
#include "util.hpp"

namespace ostrel_netlist::elab::build {

namespace fs = std::filesystem;
using ast::ArgKind;
using ast::StmtKind;
using diag::Diagnostic;
using ostrel_expr::lexer::fold;
namespace tf = ostrel_expr::transform;

namespace {

// Limits nesting both when flat_size estimates and when subckt_instance builds.
constexpr unsigned MAX_DEPTH = 100;

std::string join(std::string_view prefix, std::string_view name) {
    std::string s;
    s.reserve(prefix.size() + 1 + name.size());
    s.append(prefix);
    s += ':';
    s.append(name);
    return s;
}

}  // namespace

// Gives an element or instance name its place in the hierarchy: `r5` under prefix `x1` becomes
// `x1:r5`, and at the top level, where the prefix is empty, it stays `r5`. Only the name is folded
// here, because the prefix was folded when the parent's name went through this same method.
std::string Inst::flat(std::string_view name) const {
    std::string f = fold(name);
    return prefix.empty() ? f : join(prefix, f);
}

Builder::Builder(const ElabOptions& options, const source::SourceMap& sources,
                 frame::Diagnostics& diags)
    : elab_options(&options), source_map(&sources), diags(&diags) {
    // Ground is id 0. node_id numbers each new name by the current length of circuit.node_names,
    // so ids and positions agree only if that list already holds ground as its first entry.
    node_ids.emplace("0", 0);
}

void Builder::warn(DiagCode code, std::string message, Span span) {
    diags->push_back(Diagnostic::warning(code, std::move(message), span));
}

void Builder::error(DiagCode code, std::string message, Span span) {
    diags->push_back(Diagnostic::error(code, std::move(message), span));
}

namespace {

// Elements a scope expands to, X lines followed through subcircuits named by a
// plain word; anything else counts one. Counted in double: forty levels of
// doubling already pass 2^40, and nested fan-outs can pass any integer type,
// while a double stays exact up to 2^53 and beyond that only has to compare
// above the limit. The characters of the flattened names are counted too:
// each level's instance name is repeated in every element below it.
FlatSize flat_size(std::vector<const load::Scope*>& chain,
                   std::unordered_map<const load::Scope*, FlatSize>& memo) {
    const load::Scope* scope = chain.back();
    // A definition called from many places is sized once. Without the memo, forty levels of
    // doubling would mean about 2^40 calls.
    if (auto it = memo.find(scope); it != memo.end()) return it->second;
    memo.emplace(scope, FlatSize{1.0, 0.0});  // a recursive definition counts one
    FlatSize n;
    for (const auto& [stmt, span] : scope->elements) {
        const load::SubcktEntry* entry = nullptr;
        if (stmt->letter == U'x') {
            const ast::Arg* name = nullptr;
            // The subcircuit name is the last argument that is not an assignment and stands before
            // `params:`, the same rule subckt_instance follows.
            for (const auto& a : stmt->args) {
                if (a.word_folded() == std::optional<std::string>("params:")) break;
                if (!a.is_assign()) name = &a;
            }
            auto w = name ? name->word_folded() : std::nullopt;
            // Searches from the innermost scope outward, so a local definition hides an outer one
            // of the same name.
            for (std::size_t k = chain.size(); w && !entry && k-- > 0;)
                if (auto it = chain[k]->subckts.find(*w); it != chain[k]->subckts.end())
                    entry = it->second.get();
        }
        const double own = static_cast<double>(stmt->name.size());
        // Ordinary elements, calls whose definition isn't found and calls nested too deeply all
        // count as a single element with just their own name.
        if (!entry || chain.size() > MAX_DEPTH) {
            n.elements += 1;
            n.name_chars += own;
            continue;
        }
        chain.push_back(&entry->body);
        const FlatSize below = flat_size(chain, memo);
        chain.pop_back();
        n.elements += below.elements;
        // Each element below gets this instance's name plus a colon in front. With a two-letter
        // instance name over 3 elements holding 6 characters, that adds 6 + 3 * (2 + 1) = 15.
        n.name_chars += below.name_chars + below.elements * (own + 1);
    }
    memo[scope] = n;
    return n;
}

}  // namespace

FlatSize flat_size(const load::Scope& top) {
    std::vector<const load::Scope*> chain{&top};
    std::unordered_map<const load::Scope*, FlatSize> memo;
    return flat_size(chain, memo);
}

// Sizes the containers ahead of the build so that a large circuit doesn't keep reallocating them.
void Builder::reserve_for(const load::Scope& top) {
    // The limit is applied while the count is still a double, since converting a double too large
    // for size_t is undefined behaviour.
    auto n = static_cast<std::size_t>(std::min(flat_size(top).elements, static_cast<double>(elab_options->max_flat_elements)));
    circuit.elements.reserve(n);
    element_spans.reserve(n);
    node_ids.reserve(n);
}

// Without a cancel flag in the options this is always false. A relaxed load is enough because the
// flag carries no other data with it.
bool Builder::cancelled() const {
    return elab_options->cancel && elab_options->cancel->load(std::memory_order_relaxed);
}

// Builds everything in the innermost scope of inst. Elements come first, then the body's machines,
// digital blocks and initial conditions. A cancel stops between elements and leaves the circuit
// partly built.
void Builder::instantiate(const Inst& inst) {
    const load::Scope& scope = *inst.scopes.back();
    for (const auto& [stmt, span] : scope.elements) {
        if (cancelled()) return;
        warn_repeated_params(inst, *stmt);
        if (stmt->letter == U'x')
            subckt_instance(inst, *stmt, span);
        else
            devices::element(*this, inst, *stmt, span);
    }
    // The top level's own statements belong to the driver.
    if (inst.depth == 0) return;
    // Machines are numbered from 1 and the count starts again for each instance.
    std::size_t machine_count = 0;
    for (const ast::Stmt* st : scope.stmts) {
        if (st->kind.is<StmtKind::Machine>()) {
            machine::subckt_machine(*this, inst, *st, ++machine_count);
        } else if (auto* d = st->kind.as<StmtKind::Digital>()) {
            digital::block(*this, inst, d->lines, d->spans, st->span);
        } else if (st->kind.is<StmtKind::Ic>()) {
            subckt_init(inst, *st, true);
        } else if (st->kind.is<StmtKind::Nodeset>()) {
            subckt_init(inst, *st, false);
        }
    }
}

// Handles both .ic and .nodeset inside a subcircuit, with ic telling which one stmt is. An item
// whose value can't be evaluated is skipped and the others still count. .ic takes V(a), V(a,b) and
// device currents; .nodeset takes only V(a), and its other forms reach the warning at the end of
// the loop.
void Builder::subckt_init(const Inst& inst, const ast::Stmt& stmt, bool ic) {
    const auto& items =
        ic ? stmt.kind.as<StmtKind::Ic>()->items : stmt.kind.as<StmtKind::Nodeset>()->items;
    for (const auto& item : items) {
        auto v = inst.frame->num(item.value);
        if (!v) continue;
        if (auto* volt = item.target.as<ast::OutputSpec::Voltage>()) {
            // node_id creates the node if no element has named it yet, so a condition may come
            // before the first use of its node.
            std::uint32_t n = node_id(flat_node(inst, volt->node));
            if (!volt->reference) {
                if (ic)
                    circuit.ics.push_back(
                        circuit::InitialCondition::of(circuit::InitialCondition::Node{n, *v}));
                else
                    circuit.nodesets.emplace_back(n, *v);
                continue;
            }
            if (ic) {
                std::uint32_t r = node_id(flat_node(inst, *volt->reference));
                circuit.ics.push_back(circuit::InitialCondition::of(
                    circuit::InitialCondition::Differential{n, r, *v}));
                continue;
            }
        } else if (ic) {
            const auto& cur = *item.target.as<ast::OutputSpec::Current>();
            circuit.ics.push_back(circuit::InitialCondition::of(
                circuit::InitialCondition::Branch{inst.flat(cur.device), *v}));
            continue;
        }
        warn(DiagCode::Unsupported, ".nodeset only accepts V(node)", item.span);
    }
}

// Reads optional pin labels from the raw source text, between the end of the statement and the end
// of its line. Returns an empty list when the span lies outside the known source or the marker is
// absent.
std::vector<std::string> Builder::pin_names(Span span) const {
    if (span.file >= source_map->files.size()) return {};
    std::string_view text = source_map->files[span.file].text;
    if (span.end > text.size()) return {};
    std::string_view rest = text.substr(span.end);
    rest = rest.substr(0, rest.find('\n'));
    constexpr std::string_view MARK = ";\xC2\xA7pnba";
    auto at = rest.find(MARK);
    if (at == std::string_view::npos) return {};
    std::string_view list = text::trim(rest.substr(at + MARK.size()));
    std::vector<std::string> out;
    // Each label ends at a closing parenthesis. `A) B) C` gives a, b, c, while `A)B)` gives a, b
    // and a final empty entry, which subckt_instance ignores.
    for (;;) {
        auto close = list.find(')');
        out.push_back(text::ascii_lower(text::trim(list.substr(0, close))));
        if (close == std::string_view::npos) break;
        list.remove_prefix(close + 1);
    }
    return out;
}

// Expands one subcircuit call. It sorts the arguments, finds the definition, checks pin count and
// recursion, connects the pins, fills a parameter frame and then instantiates the body. The checks
// come before any node is created, so a call they refuse leaves nothing in the circuit.
void Builder::subckt_instance(const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    std::vector<const ast::Arg*> positional;
    std::vector<const ast::Arg*> named;
    bool after_params = false;
    for (const auto& a : stmt.args) {
        // Assignments count as parameters before and after `params:`. A plain argument after it is
        // reported and dropped, but the call goes on.
        if (auto w = a.word_folded(); w && *w == "params:") {
            after_params = true;
        } else if (a.is_assign()) {
            named.push_back(&a);
        } else if (after_params) {
            error(DiagCode::Syntax, "Expected name=value after params:", a.span);
        } else {
            positional.push_back(&a);
        }
    }
    if (positional.empty()) {
        error(DiagCode::Syntax, stmt.name + ": missing subcircuit name", span);
        return;
    }
    // The last positional argument is the subcircuit name and those before it are pins: `a b amp
    // g=2` connects a and b to `amp` and passes g.
    const ast::Arg& name_arg = *positional.back();
    positional.pop_back();
    auto name_text = inst.frame->text(name_arg);
    if (!name_text) return;
    std::string sub = fold(*name_text);

    // After the loop, k is the index of the scope that holds the definition, and it is used again
    // below to cut scopes and frames. When nothing is found k has wrapped around, so it must not
    // be read past the entry check.
    std::size_t k = inst.scopes.size();
    const load::SubcktEntry* entry = nullptr;
    while (k-- > 0) {
        auto it = inst.scopes[k]->subckts.find(sub);
        if (it != inst.scopes[k]->subckts.end()) {
            entry = it->second.get();
            break;
        }
    }
    if (!entry) {
        error(DiagCode::UndefinedSubckt,
              "Unknown subcircuit called in: " + stmt.name + " (`" + *name_text + "`)", name_arg.span);
        return;
    }
    if (positional.size() != entry->pins.size()) {
        diags->push_back(Diagnostic::error(DiagCode::NodeCount,
                                           "Number of nodes (" + std::to_string(positional.size()) +
                                               ") does not match number of pins (" +
                                               std::to_string(entry->pins.size()) +
                                               ") of sub-circuit \"" + entry->name + "\".",
                                           span)
                             .note(".subckt " + entry->name + " defined here", entry->span));
        return;
    }
    // A definition that reaches itself again would expand without end: name
    // the chain at once instead of building a hundred levels first.
    auto self = std::find(inst.chain.begin(), inst.chain.end(), entry);
    if (self != inst.chain.end()) {
        std::string chain;
        for (auto it = self; it != inst.chain.end(); ++it) chain += (*it)->name + " -> ";
        chain += entry->name;
        error(DiagCode::Other,
              "Recursive subcircuit `" + entry->name + "` instantiates itself: " + chain, span);
        return;
    }
    if (inst.depth > MAX_DEPTH) {
        error(DiagCode::Other,
              "Subcircuit nesting too deep (recursive subcircuit `" + entry->name + "`?)", span);
        return;
    }

    Inst child;
    // All names inside the body are built on this prefix, so nested calls give paths such as
    // `x1:x2:r5`.
    child.prefix = inst.flat(circuit::strip_section_sign(stmt.name));
    auto labels = pin_names(span);
    for (std::size_t i = 0; i < entry->pins.size(); ++i) {
        const ast::Arg& a = *positional[i];
        std::optional<std::string> node_text;
        // A plain word is taken literally as the node name, even if a parameter has the same name;
        // other forms are evaluated in the caller's frame.
        if (auto w = a.word())
            node_text = std::string(*w);
        else
            node_text = inst.frame->text(a);
        if (!node_text) return;
        // The outer node is resolved with the caller's pins and prefix, since the argument was
        // written there and not in the body.
        std::string outer_name = flat_node(inst, *node_text);
        std::uint32_t outer = node_id(outer_name);
        std::string pin = fold(entry->pins[i]);
        if (i < labels.size() && !labels[i].empty()) pin_labels[{child.prefix, pin}] = labels[i];
        // When a definition lists the same pin name twice, no second inner node or record is made;
        // the name now leads straight to the later outer node.
        if (auto it = child.pin_nodes.find(pin); it != child.pin_nodes.end()) {
            it->second = outer_name;
            continue;
        }
        // The pin gets a node of its own, such as `x1:in`, and the record ties it to the outer
        // node. Elements in the body attach to the inner node, which lets collapse_pins tell which
        // terminals sit behind which pin.
        std::string inner_name = join(child.prefix, pin);
        std::uint32_t inner = node_id(inner_name);
        pin_records.push_back(PinRecord{child.prefix, pin, outer, inner});
        child.pin_nodes.emplace(std::move(pin), std::move(inner_name));
    }

    // The parent frame is the one where the subcircuit was defined, not the caller's, so the body
    // can't see the caller's local parameters by accident. The frame lives on this stack and child
    // only points to it, which holds because instantiate(child) finishes before this method
    // returns.
    frame::Frame c(inst.frames[k], *diags, inst.frame->seed());
    for (const ast::Arg* a : named) {
        auto [pname, value] = *a->assign();
        // Arguments are evaluated in the caller's frame. `w=w` therefore passes the caller's w and
        // doesn't refer to itself.
        if (auto v = inst.frame->eval_arg(*value))
            c.values.insert_or_assign(std::string(pname), *v);
    }
    for (const ast::ParamDef* d : entry->body.params)
        c.defs.insert_or_assign(d->name, frame::ParamSlot{&d->value, d->span});
    // Inserted after the body's own parameters, so a default on the definition line replaces a
    // body parameter of the same name.
    for (const ast::ParamDef* d : entry->defaults)
        c.defs.insert_or_assign(d->name, frame::ParamSlot{&d->value, d->span});
    user_funcs(c, entry->body.funcs);

    // Cuts the lists back to where the definition was found. If the caller sits in scopes [top, a]
    // and the definition came from top, k is 0 and the child gets [top, body], without a. scopes
    // and frames have to stay equally long because k indexes both.
    child.scopes.assign(inst.scopes.begin(), inst.scopes.begin() + k + 1);
    child.scopes.push_back(&entry->body);
    child.frames.assign(inst.frames.begin(), inst.frames.begin() + k + 1);
    child.frames.push_back(&c);
    child.frame = &c;
    child.depth = inst.depth + 1;
    // The chain is copied whole and not cut at k: recursion follows calls, not the places where
    // definitions stand.
    child.chain = inst.chain;
    child.chain.push_back(entry);
    instantiate(child);
}

// Registers the functions of a scope in its frame. A name already taken by a built-in or host
// function is an error, and an entry without a body is passed over. The first definition of a name
// stays, because emplace doesn't overwrite.
void user_funcs(frame::Frame& frame,
                const std::vector<std::pair<const ast::FuncDef*, Span>>& funcs) {
    for (const auto& [f, span] : funcs) {
        if (ostrel_expr::eval::is_builtin(f->name) ||
            ostrel_expr::eval::is_host_function(f->name)) {
            frame.error(DiagCode::Duplicate,
                        "This is the name of a built-in function and may not be used here.", span);
            continue;
        }
        if (!f->body) continue;
        frame.funcs.emplace(f->name, ostrel_expr::eval::UserFunc{f->name, f->params, *f->body});
    }
}

void Builder::warn_repeated_params(const Inst& inst, const ast::ElementStmt& stmt) {
    // Every reader keeps a name's last value; the user most likely meant
    // one of them, so the line is named with the value that is used.
    struct Given {
        std::size_t times = 0;
        const ast::Arg* last = nullptr;
    };
    // Remembers first appearances so that warnings come out in line order; the map has no order of
    // its own.
    std::vector<std::string_view> order;
    std::unordered_map<std::string_view, Given> given;
    bool repeated = false;
    for (const auto& a : stmt.args) {
        auto p = a.assign();
        if (!p) continue;
        auto [it, fresh] = given.try_emplace(p->first);
        if (fresh) order.push_back(p->first);
        if (++it->second.times == 2) repeated = true;
        it->second.last = p->second;
    }
    if (!repeated) return;
    std::string_view local = circuit::strip_section_sign(stmt.name);
    const std::string display = inst.prefix.empty() ? std::string(local) : join(inst.prefix, local);
    for (std::string_view name : order) {
        const Given& g = given[name];
        if (g.times < 2) continue;
        const Span at = g.last->span;
        // The value is quoted from the source text as the user wrote it. The question mark remains
        // when the span doesn't fit any known source.
        std::string value = "?";
        if (at.file < source_map->files.size()) {
            std::string_view text = source_map->files[at.file].text;
            if (at.start <= at.end && at.end <= text.size()) value = std::string(text.substr(at.start, at.end - at.start));
        }
        const std::string times = g.times == 2 ? "twice" : std::to_string(g.times) + " times";
        warn(DiagCode::Duplicate,
             display + ": `" + std::string(name) + "` is given " + times + "; the last value, " + value + ", is used",
             at);
    }
}

// Returns the element with its folded flat name, used for lookups, together with a display name
// for messages that keeps the local part as the statement has it. The caller completes the element
// and hands both to push.
std::pair<Element, std::string> Builder::new_element(const Inst& inst, const ast::ElementStmt& stmt,
                                                     ElementKind kind) const {
    std::string_view local = circuit::strip_section_sign(stmt.name);
    Element e;
    e.kind = kind;
    e.name = inst.flat(local);
    std::string display = inst.prefix.empty() ? std::string(local) : join(inst.prefix, local);
    return {std::move(e), std::move(display)};
}

// Adds a finished element to the circuit. Flat names are unique: a second element with the same
// name is reported with a note at the first one, and dropped.
void Builder::push(Element element, std::string display, Span span) {
    auto [it, inserted] = element_spans.emplace(element.name, span);
    if (!inserted) {
        diags->push_back(
            Diagnostic::error(DiagCode::Duplicate, "Instance with that name already defined.", span)
                .note("previous definition", it->second));
        return;
    }
    if (const auto& reads = elab_options->reads_instance_param) {
        // The model is looked up at this moment, so models have to be in the circuit before their
        // elements for the check to see them. Without one, the callback gets null.
        const circuit::Model* model = nullptr;
        if (element.model)
            if (auto m = circuit.models.find(*element.model); m != circuit.models.end()) model = &m->second;
        // Each name once: the maps hold one entry per name.
        auto check = [&](const auto& map) {
            for (const auto& entry : map)
                if (!reads(element, model, entry.first))
                    diags->push_back(Diagnostic::warning(
                        DiagCode::Other, "Ignoring unknown instance parameter `" + entry.first + "` on " + display,
                        span));
        };
        check(element.params);
        check(element.exprs);
    }
    // Must come before the element is moved into the list, since its name is the key here.
    circuit.display_names.insert_or_assign(element.name, std::move(display));
    element.origin = origin(span);
    circuit.elements.push_back(std::move(element));
}

source::SourceRef Builder::origin(Span span) const {
    if (span.file >= source_map->files.size()) return {};
    return {span.file, source_map->files[span.file].line_col(span.start).first};
}

// Turns a node name written in a scope into its flat name, and the order of the tests decides the
// meaning. Globals and names starting with `$g_` are never prefixed, and a pin leads to its inner
// node. `gnd` means ground only if it is neither a global nor a pin. What is left is local, so
// `n1` in `x1` becomes `x1:n1`.
std::string Builder::flat_node(const Inst& inst, std::string_view name) const {
    std::string n = fold(name);
    if (n == "0") return n;
    if (globals.count(n)) return n;
    if (n.size() > 2 && n.compare(0, 3, "$g_") == 0) return n;
    if (auto it = inst.pin_nodes.find(n); it != inst.pin_nodes.end()) return it->second;
    if (n == "gnd") return "0";
    return inst.prefix.empty() ? n : join(inst.prefix, n);
}

// Rebuilds the name table that collapse_pins cleared. Methods that read node_ids call this first,
// otherwise existing nodes would look new.
void Builder::refresh_node_ids() {
    if (!node_ids_stale_) return;
    node_ids_stale_ = false;
    for (std::uint32_t i = 0; i < circuit.node_names.size(); ++i)
        node_ids.emplace(circuit.node_names[i], i);
}

// Tells whether a name refers to a node without creating it, unlike node_id. It also looks at the
// element lines of the current scope, so the answer doesn't depend on how many have been built.
bool Builder::known_node(const Inst& inst, std::string_view name) {
    std::string flat = flat_node(inst, name);
    if (flat == "0") return true;
    refresh_node_ids();
    if (node_ids.count(flat) > 0) return true;
    // Lines not built yet: the first two fields of every element line are nodes.
    if (inst.scopes.empty()) return false;
    const load::Scope* scope = inst.scopes.back();
    // The names of a scope are gathered once and kept as written, without a prefix, so instances
    // of the same definition can share them.
    auto [it, fresh] = scope_nodes_.try_emplace(scope);
    if (fresh) {
        for (const auto& [stmt, span] : scope->elements) {
            int taken = 0;
            for (const auto& a : stmt->args) {
                if (taken == 2) break;
                if (a.assign()) continue;
                if (auto w = a.word_folded()) it->second.insert(std::move(*w));
                ++taken;
            }
        }
    }
    return it->second.count(fold(name)) > 0;
}

// Returns the id for a flat name and creates the node on first use. The id is the name's position
// in circuit.node_names, so the table and the list must grow together.
std::uint32_t Builder::node_id(const std::string& flat) {
    refresh_node_ids();
    auto [it, inserted] =
        node_ids.emplace(flat, static_cast<std::uint32_t>(circuit.node_names.size()));
    if (inserted) circuit.node_names.push_back(flat);
    return it->second;
}

// Accepts a plain word, or a braced or quoted argument whose text comes from the frame. Anything
// else is a syntax error. The node is created if it is new.
std::optional<std::uint32_t> Builder::node(const Inst& inst, const ast::Arg& arg) {
    std::optional<std::string> t;
    if (auto w = arg.word()) {
        t = std::string(*w);
    } else if (arg.kind.is<ArgKind::Braced>() || arg.kind.is<ArgKind::Quoted>()) {
        t = inst.frame->text(arg);
        if (!t) return std::nullopt;
    } else {
        error(DiagCode::Syntax, "Expected node name here.", arg.span);
        return std::nullopt;
    }
    return node_id(flat_node(inst, *t));
}

// Finds a data file and returns the first candidate that is a regular file. Backslashes are turned
// into slashes first. An absolute path is tried alone; a relative one is tried beside the source
// file that names it, then in the base path, then in the search directories in order.
std::optional<fs::path> Builder::resolve_data_file(std::string_view name, Span span) {
    std::string f(util::unquote_path(name));
    std::replace(f.begin(), f.end(), '\\', '/');
    std::vector<fs::path> candidates;
    fs::path file(f);
    const auto& base = elab_options->base_path;
    if (!f.empty() && file.is_absolute()) {
        candidates.push_back(file);
    } else if (!f.empty()) {
        if (span.file < source_map->files.size()) {
            fs::path dir = fs::path(source_map->files[span.file].path).parent_path();
            // A relative source directory is taken from the base path: with base `/p`, source
            // `lib/a.cir` and file `d.csv`, the candidate is `/p/lib/d.csv`.
            candidates.push_back(dir.is_relative() && base ? *base / dir / file : dir / file);
        }
        if (base) candidates.push_back(*base / file);
        for (const auto& d : elab_options->search_dirs) candidates.push_back(d / file);
    }
    for (const auto& c : candidates) {
        std::error_code ec;
        // With an error code, a path that can't be examined counts as not found and doesn't throw.
        if (fs::is_regular_file(c, ec)) return c;
    }
    error(DiagCode::FileNotFound, "File not found: `" + std::string(name) + "`", span);
    return std::nullopt;
}

std::optional<std::string> model_name(const ast::ModelStmt& card, frame::Frame& frame) {
    if (auto w = card.name.word()) return fold(*w);
    auto t = frame.text(card.name);
    if (!t) return std::nullopt;
    return fold(*t);
}

// Prepares an expression that is evaluated during simulation: functions inlined, parameters
// replaced by values, nodes and devices given flat names. Names in free, and time, stay symbolic.
// Returns nothing if a step fails.
std::optional<Expr> Builder::behavioral(const Inst& inst, const Expr& e, Span span,
                                        const std::vector<std::string>& free) {
    frame::Frame& f = *inst.frame;
    // Inlining goes first because function bodies can bring in further parameter names, which the
    // substitution then has to replace.
    auto inlined =
        tf::inline_functions(e, [&f](std::string_view name) { return f.find_func(name); });
    if (!inlined) {
        auto [code, message] = frame::describe(inlined.error());
        error(code, std::move(message), span);
        return std::nullopt;
    }
    bool failed = false;
    static constexpr std::string_view CONSTANTS[] = {"pi",     "gmin",   "boltz",
                                                     "planck", "kelvin", "echarge"};
    // Returning nothing leaves a name as it is. Parameters are looked up before the constants, so
    // a user parameter called `pi` wins. An unknown name only sets failed, which lets the other
    // names be checked and reported in the same pass.
    Expr t = tf::substitute(*inlined, [&](std::string_view n) -> std::optional<Expr> {
        if (n == "time" || std::find(free.begin(), free.end(), n) != free.end())
            return std::nullopt;
        if (auto v = f.lookup(n)) {
            if (v->is_num()) return Expr::num(v->as_num());
            return Expr::str(v->as_text());
        }
        if (std::find(std::begin(CONSTANTS), std::end(CONSTANTS), n) != std::end(CONSTANTS))
            return std::nullopt;
        error(DiagCode::UndefinedParam, "No such parameter defined: `" + std::string(n) + "`",
              span);
        failed = true;
        return std::nullopt;
    });
    if (failed) return std::nullopt;
    // User functions have been inlined by now, so a call that remains has to be a built-in or host
    // function.
    for (const auto& name : tf::calls(t)) {
        if (name == "flat" || name == "gauss") {
            error(DiagCode::BadValue, "Function not supported in this context.", span);
            return std::nullopt;
        }
        if (name == "select") {
            error(DiagCode::BadValue, "This function is not supported in this context.", span);
            return std::nullopt;
        }
        if (ostrel_expr::eval::is_builtin(name) || ostrel_expr::eval::is_host_function(name))
            continue;
        error(DiagCode::UndefinedParam, "No such function defined: `" + name + "()`", span);
        return std::nullopt;
    }
    // Folding first turns an argument such as 2*5 into a plain number, which the next step
    // requires.
    t = tf::fold_constants(t, ostrel_expr::ProfileKind::Behavioral);
    // A call of `mc` with only numeric arguments is evaluated here and becomes one fixed number.
    // With other arguments the call stays in the expression.
    t = tf::rewrite(t, [&](Expr node) {
        auto* call = node.as<Expr::Call>();
        if (!call || call->name != "mc") return node;
        for (const auto& a : call->args)
            if (!a.is<Expr::Num>()) return node;
        if (auto v = f.eval_expr(node, span); v && v->is_num()) return Expr::num(v->as_num());
        return node;
    });
    t = tf::map_names(
        t,
        [&](std::string_view n) {
            std::string name(n);
            // A node name in braces is itself a parameter expression. With k = 2, `{k}` is
            // evaluated and the resulting text is used as the node name before it is flattened.
            if (n.size() >= 2 && n.front() == '{' && n.back() == '}') {
                auto parsed = ostrel_expr::parser::parse(n.substr(1, n.size() - 2), false,
                                                         ostrel_expr::ProfileKind::Param);
                std::optional<frame::Value> v;
                if (parsed) v = f.eval_expr(*parsed, span);
                if (v)
                    name = v->to_text();
                else
                    failed = true;
            }
            return flat_node(inst, name);
        },
        [&](std::string_view d) { return inst.flat(d); });
    if (failed) return std::nullopt;
    // Makes sure that nodes mentioned only in an expression exist in the circuit too.
    tf::walk(t, [&](const Expr& node) {
        if (auto* v = node.as<Expr::Voltage>()) {
            node_id(v->node);
            if (v->reference) node_id(*v->reference);
        }
    });
    // Folds again, because numbers put in for `mc` calls can make more of the expression constant.
    return tf::fold_constants(t, ostrel_expr::ProfileKind::Behavioral);
}

// Merges each inner pin node with the outer node it connects to, then renumbers what refers to
// nodes by id and renames what refers to them by name. Say ids 0 to 3 are `0`, `a`, `x1:in` and
// `x1:x2:p`, linked 3 to 2 to 1. Nodes 2 and 3 both become `a`, and only `0` and `a` remain.
// Without pin records there is nothing to merge.
void Builder::collapse_pins() {
    if (pin_records.empty()) return;
    constexpr std::uint32_t NONE = UINT32_MAX;
    std::size_t count = circuit.node_names.size();
    // For an inner pin node this holds the index of its record, for other nodes NONE.
    std::vector<std::uint32_t> link(count, NONE);
    for (std::size_t k = 0; k < pin_records.size(); ++k)
        link[pin_records[k].inner] = static_cast<std::uint32_t>(k);
    // rep: follow pin links outward to a node that is not an inner pin node.
    std::vector<std::uint32_t> rep(count);
    for (std::uint32_t n = 0; n < count; ++n) {
        std::uint32_t r = n;
        // The guard ends the walk even if links were to form a loop.
        for (std::size_t guard = 0; link[r] != NONE && guard <= pin_records.size(); ++guard)
            r = pin_records[link[r]].outer;
        rep[n] = r;
    }
    std::vector<circuit::SubcktPin> pins;
    pins.reserve(pin_records.size());
    for (const auto& r : pin_records) {
        circuit::SubcktPin p;
        p.instance = r.instance;
        p.pin = r.pin;
        if (auto it = pin_labels.find({r.instance, r.pin}); it != pin_labels.end())
            p.label = it->second;
        pins.push_back(std::move(p));
    }
    // Polled every few thousand elements: a large flattening spends seconds
    // here, and the result of a stopped one is not used.
    constexpr std::size_t POLL = 4096;
    for (std::size_t e = 0; e < circuit.elements.size(); ++e) {
        if (e % POLL == 0 && cancelled()) return;
        const auto& nodes = circuit.elements[e].nodes;
        for (std::size_t t = 0; t < nodes.size(); ++t) {
            std::uint32_t n = nodes[t];
            // Walks outward from the terminal and notes it at every pin on the way, so an element
            // two levels down is listed under the inner and the outer instance's pin.
            for (std::size_t guard = 0; link[n] != NONE && guard <= pin_records.size(); ++guard) {
                pins[link[n]].terminals.emplace_back(static_cast<std::uint32_t>(e),
                                                     static_cast<std::uint32_t>(t));
                n = pin_records[link[n]].outer;
            }
        }
    }
    // Expressions hold node names, not ids, so they need this map from old to new name. It must be
    // filled before the next loop moves the names out of circuit.node_names.
    std::unordered_map<std::string, std::string> rename;
    for (std::size_t k = 0; k < pin_records.size(); ++k) {
        if (k % POLL == 0 && cancelled()) return;
        const auto& r = pin_records[k];
        rename.emplace(circuit.node_names[r.inner], circuit.node_names[rep[r.inner]]);
    }
    std::vector<std::uint32_t> new_id(count, NONE);
    std::vector<std::string> names;
    for (std::uint32_t n = 0; n < count; ++n) {
        // Inner pin nodes get no new id. The rest are numbered in their old order without gaps, so
        // ground keeps id 0.
        if (link[n] != NONE) continue;
        new_id[n] = static_cast<std::uint32_t>(names.size());
        names.push_back(std::move(circuit.node_names[n]));
    }
    // An id beyond the table is passed through unchanged.
    auto remap = [&](std::uint32_t n) { return n < count ? new_id[rep[n]] : n; };
    auto rename_node = [&](std::string_view n) {
        auto it = rename.find(std::string(n));
        return it == rename.end() ? std::string(n) : it->second;
    };
    // Device names in expressions stay as they are, since merging nodes doesn't rename devices.
    auto keep = [](std::string_view d) { return std::string(d); };

    for (std::size_t e = 0; e < circuit.elements.size(); ++e) {
        if (e % POLL == 0 && cancelled()) return;
        auto& el = circuit.elements[e];
        for (auto& n : el.nodes) n = remap(n);
        for (auto& [key, e] : el.exprs) e = tf::map_names(e, rename_node, keep);
        if (el.source) {
            if (auto* x = std::get_if<circuit::SourceSpec::Expression>(&el.source->v))
                x->expr = tf::map_names(x->expr, rename_node, keep);
        }
    }
    // From here on, the remaining places in the circuit that store a node are converted. A new
    // field that holds a node id or name needs a step here as well, or it would still use the old
    // numbering.
    for (auto& ic : circuit.ics) {
        if (auto* n = std::get_if<circuit::InitialCondition::Node>(&ic.v)) n->node = remap(n->node);
        if (auto* d = std::get_if<circuit::InitialCondition::Differential>(&ic.v)) {
            d->node = remap(d->node);
            d->reference = remap(d->reference);
        }
    }
    for (auto& [n, v] : circuit.nodesets) n = remap(n);
    auto remap_out = [&](circuit::OutputVar& o) {
        if (auto* v = std::get_if<circuit::OutputVar::Voltage>(&o.v)) {
            v->node = remap(v->node);
            v->reference = remap(v->reference);
        }
    };
    for (auto& a : circuit.analyses) {
        if (auto* nz = std::get_if<circuit::Analysis::Noise>(&a.v)) {
            nz->output.first = remap(nz->output.first);
            nz->output.second = remap(nz->output.second);
        }
        if (auto* t = std::get_if<circuit::Analysis::Tf>(&a.v)) remap_out(t->output);
    }
    if (circuit.net && circuit.net->output) remap_out(*circuit.net->output);
    for (auto& n : circuit.nets)
        if (n.output) remap_out(*n.output);
    // The pin reports the node it ends up on after merging, which for nested calls is the
    // outermost one.
    for (std::size_t k = 0; k < pins.size(); ++k) pins[k].node = remap(pin_records[k].outer);
    // Only a circuit with a digital part has one to rename.
    if (circuit.digital.held())
        for (auto& inst : circuit.digital.make().instances) {
            for (auto& pin : inst.pins) {
                if (auto* a = std::get_if<circuit::DigitalPin::Analog>(&pin.v))
                    a->node = remap(a->node);
                // Digital nets are kept by name, so they go through the rename map and not through
                // the ids.
                if (auto* nets = std::get_if<circuit::DigitalPin::Nets>(&pin.v))
                    for (auto& name : nets->names) name = rename_node(name);
            }
        }
    circuit.node_names = std::move(names);
    // The table is rebuilt on the next node_id call: usually there is none.
    node_ids.clear();
    node_ids_stale_ = true;
    circuit.pins = std::move(pins);
}

}  // namespace ostrel_netlist::elab::build
