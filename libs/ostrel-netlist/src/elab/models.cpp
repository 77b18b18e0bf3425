/*
 * Finds the .model card behind a device's model name and turns it into a circuit::Model with
 * canonical parameter names. A lookup goes through the instance's scopes and asks an index, filled
 * per scope on first use, for cards of the folded name. The card's type, followed through its AKO
 * bases if it has none itself, decides whether the element letter takes it. The chosen card is
 * built once per flat name and stored in the circuit, where later devices find it. The queries and
 * the error report look at the same cards but build nothing.
 */
#include <algorithm>
#include <cctype>

#include "../text.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_netlist/elab/build.hpp"
#include "ostrel_netlist/elab/dialect.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_netlist::elab::build {

using ast::ArgKind;
using ostrel_expr::lexer::fold;

namespace {

// Ends the walk when cards name each other as AKO base, which would otherwise recurse without end.
// The card itself has depth 0 and a base is still followed at depth 20, so a chain may have 21
// links.
constexpr unsigned k_max_ako_depth = 20;

// The model types an element letter accepts; empty means any (so does an
// elaboration handed no card schema).
std::vector<std::string_view> model_types(const Builder& b, char32_t letter) {
    const auto* cards = b.elab_options->cards;
    if (!cards) return {};
    // Folds ASCII letters only: std::tolower is undefined for values that do not fit an unsigned
    // char, and a char32_t may be far larger.
    if (letter < 0x80) letter = static_cast<char32_t>(std::tolower(static_cast<int>(letter)));
    return cards->types_of(letter);
}

// The comparison is exact. Callers pass a kind in which nvdmos and pvdmos have already become
// vdmos.
bool accepts(const std::vector<std::string_view>& types, std::string_view kind) {
    return types.empty() || std::find(types.begin(), types.end(), kind) != types.end();
}

// The first card named `name`, innermost scope first.
const load::ModelCard* find_card(Builder& b, const Inst& inst, std::string_view name) {
    // scopes runs from the top level inwards, so the reverse walk lets a subcircuit's own card
    // hide one of the same name further out. The name must arrive folded, because the index keys
    // are.
    for (auto it = inst.scopes.rbegin(); it != inst.scopes.rend(); ++it) {
        auto found = b.cards(inst, **it, name, false);
        if (!found.empty()) return found.front();
    }
    return nullptr;
}

// The casts matter for bytes above 0x7F: a negative char handed to std::isspace is undefined
// behaviour.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A parameter read from the card that still waits for its canonical name. If num is set the value
// is a number, otherwise text holds it; span is kept for the warning about an unknown name.
struct Entry {
    std::string name;
    std::optional<double> num;
    std::string text;
    Span span;
};

// The vector forms of a cpl card; false when the argument takes the general rules.
bool cpl_vector(const ast::Arg& a, frame::Frame* f, std::vector<Entry>& entries,
                std::optional<std::string>& last, unsigned& index) {
    // An assignment names the vector for the bare values that follow, even when false is returned
    // here. With c=1 2 3 the general rules store c=1, then the two bare values arrive as c#1=2 and
    // c#2=3.
    if (auto as = a.assign()) {
        last = std::string(as->first);
        index = 0;
        const auto* b = as->second->kind.as<ArgKind::Braced>();
        if (!b) return false;
        auto list = text::number_list(b->expr.text);
        if (!list) return false;
        const auto& values = *list;
        // A single braced value is no vector; the general rules evaluate it as an ordinary
        // expression.
        if (values.size() < 2) return false;
        for (size_t i = 0; i < values.size(); ++i)
            entries.push_back({i == 0 ? *last : *last + "#" + std::to_string(i), values[i], {}, a.span});
        // Bare values after the braces count on from here: after l={1 2 3} index is 2, and a
        // following 4 becomes l#3.
        index = static_cast<unsigned>(values.size() - 1);
        return true;
    }
    // A bare value before the first assignment has no vector to belong to.
    if (!last) return false;
    auto w = a.word();
    // A number or a braced expression extends the vector. Another bare word is left to the general
    // rules as a flag; last and index stay as they are, so values after the flag still join the
    // same vector.
    if (!a.kind.is<ArgKind::Braced>() && !(w && ostrel_units::is_number(*w))) return false;
    auto v = f->eval_arg(a);
    if (!v || !v->is_num()) return false;
    // Raised only once the value is known to be a number, so a refused argument leaves no gap in
    // the numbering.
    ++index;
    entries.push_back({*last + "#" + std::to_string(index), v->as_num(), {}, a.span});
    return true;
}

}  // namespace

// Finds the type without building the card and without a diagnostic. The card's own type wins;
// otherwise the base is looked up afresh from the innermost scope. The result is empty when the
// card has neither, when a base is missing or when the chain exceeds the depth limit.
std::optional<std::string> Builder::model_kind(const Inst& inst, const ast::ModelStmt& card,
                                               unsigned depth) {
    if (card.kind) {
        if (*card.kind == "nvdmos" || *card.kind == "pvdmos") return std::string("vdmos");
        return card.kind;
    }
    if (card.ako && depth <= k_max_ako_depth)
        if (const auto* base = find_card(*this, inst, *card.ako))
            return model_kind(inst, *base->stmt, depth + 1);
    return std::nullopt;
}

std::vector<const load::ModelCard*> Builder::cards(const Inst& inst, const load::Scope& scope,
                                                   std::string_view n, bool prefix) {
    // The index is keyed by the scope's address and filled on the first lookup only. A scope must
    // therefore keep its address and its list of models from then on, or the stored positions no
    // longer fit.
    auto [it, fresh] = card_index_.try_emplace(&scope);
    CardIndex& index = it->second;
    if (fresh) {
        for (std::uint32_t i = 0; i < scope.models.size(); ++i) {
            if (auto w = scope.models[i].stmt->name.word()) {
                std::string name = fold(*w);
                index.by_name[name].push_back(i);
                index.sorted.emplace_back(std::move(name), i);
            } else {
                // A name that is not a plain word may come out differently in each instance, so
                // only its position is kept and the name is worked out at every lookup.
                index.computed.push_back(i);
            }
        }
        // Sorting by name brings names with a common prefix together, as the binary search below
        // needs.
        std::sort(index.sorted.begin(), index.sorted.end());
    }
    std::vector<std::uint32_t> hits;
    if (prefix) {
        // The pair (n, 0) sorts no later than any name that begins with n, so the scan starts at
        // the first match and stops at the first name without the prefix. Among nch, nch.1, nch.2
        // and pch, the prefix "nch." gives nch.1 and nch.2.
        for (auto p = std::lower_bound(index.sorted.begin(), index.sorted.end(),
                                       std::pair<std::string, std::uint32_t>(n, 0));
             p != index.sorted.end() && p->first.starts_with(n); ++p)
            hits.push_back(p->second);
    } else if (auto named = index.by_name.find(std::string(n)); named != index.by_name.end()) {
        hits = named->second;
    }
    for (auto i : index.computed) {
        // Evaluated in the frame of the asking instance; a card whose name cannot be worked out
        // there is passed over.
        auto m = model_name(*scope.models[i].stmt, *inst.frame);
        if (m && (prefix ? m->starts_with(n) : *m == n)) hits.push_back(i);
    }
    // Plain and computed names were collected separately. Sorting the positions restores the order
    // of the scope's list, on which callers rely when they take front() as the first card.
    std::sort(hits.begin(), hits.end());
    std::vector<const load::ModelCard*> out;
    out.reserve(hits.size());
    // The pointers reach into scope.models, which keeps ownership of the cards.
    for (auto i : hits) out.push_back(&scope.models[i]);
    return out;
}

namespace {

// Whether a card named n exists whose type the letter accepts; a card whose
// type is unknown counts when unknown_ok.
bool card_named(Builder& b, const Inst& inst, const std::string& n, char32_t letter,
                bool unknown_ok) {
    auto types = model_types(b, letter);
    // Only existence is asked for, so the order of the scopes makes no difference here.
    for (const auto* scope : inst.scopes)
        for (const auto* c : b.cards(inst, *scope, n, false)) {
            auto kind = b.model_kind(inst, *c->stmt, 0);
            if (kind ? accepts(types, *kind) : unknown_ok) return true;
        }
    return false;
}

}  // namespace

namespace {

// Whether some element takes cards of this type.
bool known_kind(const Builder& b, std::string_view kind) {
    const auto* cards = b.elab_options->cards;
    if (!cards) return false;
    for (const auto& c : cards->cards)
        if (std::find(c.types.begin(), c.types.end(), kind) != c.types.end()) return true;
    return false;
}

}  // namespace

// Picks out a card of the folded name n whose type can be found but is listed for no element, so
// that undefined_model can name the type as the cause. A card whose type cannot be found is passed
// over; undefined_model follows its AKO chain instead.
const load::ModelCard* Builder::unknown_type_card(const Inst& inst, const std::string& n) {
    for (const auto* scope : inst.scopes)
        for (const auto* c : cards(inst, *scope, n, false)) {
            auto kind = model_kind(inst, *c->stmt, 0);
            if (kind && !known_kind(*this, *kind)) return c;
        }
    return nullptr;
}

// Searches from the innermost scope outwards. The test k-- > 0 compares before it decrements, so
// the unsigned counter ends after index 0 instead of wrapping round. The scope still owns the
// entry returned.
const load::SubcktEntry* Builder::subckt_named(const Inst& inst, const std::string& n) const {
    for (std::size_t k = inst.scopes.size(); k-- > 0;)
        if (auto it = inst.scopes[k]->subckts.find(n); it != inst.scopes[k]->subckts.end())
            return it->second.get();
    return nullptr;
}

// Reports one error, with the most specific cause first: a card whose type no element takes, then
// a card whose AKO chain breaks off, then a name without such a card. The last message gets a hint
// when a subcircuit bears the name.
void Builder::undefined_model(const Inst& inst, std::string_view name, Span span) {
    std::string n = fold(name);
    if (const auto* card = unknown_type_card(inst, n)) {
        // The card is there: its type is what keeps it from binding.
        auto kind = model_kind(inst, *card->stmt, 0).value_or("");
        diags->push_back(diag::Diagnostic::error(DiagCode::UndefinedModel,
                                                 "Unknown model type `" + kind + "` in .model " +
                                                     n + ": no element takes this type",
                                                 card->span)
                             .note("model " + n + " used here", span));
        return;
    }
    // A card of this name whose AKO chain ends at a missing base: the base
    // is what is undefined.
    for (const auto* scope : inst.scopes)
        for (const auto* c : cards(inst, *scope, n, false)) {
            const ast::ModelStmt* at = c->stmt;
            // The bound also ends the walk on cards that are each other's base. No link is missing
            // in such a loop, so it falls through to the plain message.
            for (unsigned depth = 0; at && at->ako && depth <= k_max_ako_depth; ++depth) {
                const auto* base = find_card(*this, inst, *at->ako);
                if (!base) {
                    diags->push_back(diag::Diagnostic::error(DiagCode::UndefinedModel,
                                                             "Undefined model \"" + *at->ako + "\" in AKO",
                                                             c->span)
                                         .note("model " + n + " used here", span));
                    return;
                }
                at = base->stmt;
            }
        }
    std::string message = "Undefined model \"" + n + "\".";
    if (const auto* sub = subckt_named(inst, n))
        message += " \"" + sub->name + "\" is a subcircuit: it needs an X instance, as in X1 <nodes> " +
                   sub->name + ".";
    error(DiagCode::UndefinedModel, std::move(message), span);
}

// Looser than has_card: a card whose type cannot be found counts, and so does a card whose name
// starts with the name and a dot, as nch.1 does for nch.
bool Builder::has_model(const Inst& inst, std::string_view name, char32_t letter) {
    std::string n = fold(name);
    return card_named(*this, inst, n, letter, true) || !binned(inst, n + ".").empty();
}

// Counts a card only if its type is found and the letter accepts it; names that merely start with
// the name do not count.
bool Builder::has_card(const Inst& inst, std::string_view name, char32_t letter) {
    return card_named(*this, inst, fold(name), letter, false);
}

// Gathers matches from all scopes, top level first, without hiding outer cards and without
// checking types. The prefix must already be folded.
std::vector<const load::ModelCard*> Builder::binned(const Inst& inst, std::string_view prefix) {
    std::vector<const load::ModelCard*> out;
    for (const auto* scope : inst.scopes) {
        auto found = cards(inst, *scope, prefix, true);
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

// Resolves a model name to the flat name and type of a built model, building it on first use. An
// empty result means either that no fitting card was found, which is not reported here, or that
// the card was ambiguous or failed to build.
std::optional<std::pair<std::string, std::string>> Builder::model(const Inst& inst,
                                                                  std::string_view name,
                                                                  char32_t letter, Span span) {
    std::string n = fold(name);
    auto types = model_types(*this, letter);
    std::vector<const load::ModelCard*> candidates;
    size_t scope = 0;
    for (size_t i = inst.scopes.size(); i-- > 0 && candidates.empty();) {
        for (const auto* c : cards(inst, *inst.scopes[i], n, false)) {
            auto kind = model_kind(inst, *c->stmt, 0);
            // A card of the right name but a type the letter refuses is no candidate, so it does
            // not hide a fitting card further out.
            if (kind && (types.empty() || accepts(types, *kind))) candidates.push_back(c);
        }
        // The loop stops after the first scope that yields a candidate, so this ends up as the
        // position of that scope, with 0 for the top level.
        scope = i;
    }
    if (candidates.empty()) return std::nullopt;
    // Repeated cards are a conflict only if their normalized forms differ; equal copies are
    // harmless and the first is used. ALLOW_AMBIGUOUS_MODELS also settles for the first.
    bool differ = std::any_of(candidates.begin(), candidates.end(), [&](const auto* c) {
        return c->normalized != candidates.front()->normalized;
    });
    if (differ && !allow_ambiguous_models) {
        auto d = diag::Diagnostic::error(
            DiagCode::Duplicate,
            "This model has multiple definitions. (Note: If you wish to allow this, add "
            "\".OPTIONS ALLOW_AMBIGUOUS_MODELS\" to your netlist.)",
            span);
        for (const auto* c : candidates) d = std::move(d).note("defined here", c->span);
        diags->push_back(std::move(d));
        return std::nullopt;
    }
    const load::ModelCard& card = *candidates.front();
    // A card inside a subcircuit can take values from the instance's parameters, so it gets a name
    // per instance: nch under the prefix x1 becomes x1:nch. A top-level card keeps its bare name
    // and is shared.
    std::string flat = scope > 0 && !inst.prefix.empty() ? inst.prefix + ":" + n : n;
    if (!types.empty()) {
        // The flat name may already belong to a model of a type this letter refuses. If nch is
        // stored as nmos and a Q element asks for its own nch, that one is stored as nch#q.
        auto it = circuit.models.find(flat);
        if (it != circuit.models.end() && !accepts(types, it->second.kind)) {
            flat += '#';
            flat += static_cast<char>(std::tolower(static_cast<int>(letter)));
        }
    }
    // The name is marked before the build, so a card that fails is not built and reported again;
    // later uses find nothing in circuit.models and return empty.
    if (built_models.insert(flat).second) {
        // Null stands for the top level: build_model then climbs to the outermost frame, so a
        // top-level card does not see the parameters of the subcircuit that uses it.
        frame::Frame* f = scope > 0 ? inst.frames[scope] : nullptr;
        if (auto m = build_model(inst, *card.stmt, card.span, flat, f, 0)) {
            m->origin = origin(card.span);
            circuit.models.make()[flat] = std::move(*m);
            circuit.model_origins.make()[flat] = {card.span.file, card.span.start};
        }
    }
    auto it = circuit.models.find(flat);
    if (it == circuit.models.end()) return std::nullopt;
    return std::pair{flat, it->second.kind};
}

// Builds the AKO base first and starts from its type and parameters, then evaluates the card's own
// arguments, and lastly stores them under canonical names over the inherited ones. An empty result
// comes after a reported error. An argument that is merely unknown costs a warning and is left
// out.
std::optional<circuit::Model> Builder::build_model(const Inst& inst, const ast::ModelStmt& card,
                                                   Span span, const std::string& name,
                                                   frame::Frame* frame, unsigned depth) {
    frame::Frame* f = frame;
    if (!f) {
        f = inst.frame;
        while (f->parent()) f = f->parent();
    }
    circuit::Model model;
    model.name = name;
    std::string kind = card.kind.value_or("");
    if (kind == "nvdmos") kind = "vdmos";
    if (kind == "pvdmos") {
        kind = "vdmos";
        model.params["pchan"] = 1;
    }
    if (card.ako) {
        if (depth > k_max_ako_depth) {
            error(DiagCode::Other, "AKO model chain too deep", span);
            return std::nullopt;
        }
        const auto* base_card = find_card(*this, inst, *card.ako);
        if (!base_card) {
            error(DiagCode::UndefinedModel, "Undefined model \"" + *card.ako + "\" in AKO", span);
            return std::nullopt;
        }
        // The base is evaluated in this card's frame and its errors point at this card. It is
        // built under its own name, so model_overrides for that name take effect before this
        // card's values go on top; the base itself is not stored in the circuit.
        auto base = build_model(inst, *base_card->stmt, span, *card.ako, f, depth + 1);
        if (!base) return std::nullopt;
        if (card.kind && *card.kind != base->kind)
            error(DiagCode::BadValue,
                  "AKO model type `" + *card.kind + "` does not match `" + base->kind + "` of `" +
                      *card.ako + "`",
                  span);
        model.kind = base->kind;
        model.params = std::move(base->params);
        model.text = std::move(base->text);
    }
    // Without a type of its own the card keeps the one inherited from its base.
    if (card.kind) model.kind = kind;

    // Held back until the level is known, because the level picks the list of valid names. Entries
    // keep the card's order, so when a number is given twice the later one wins.
    std::vector<Entry> entries;
    // Decides between text and number. A quoted string is text, and so is a lone name that is no
    // known parameter: mfg=acme stores the text acme, but where a parameter acme exists its value
    // is used. Everything else is evaluated.
    auto push_value = [&](std::string n, const ast::Arg& value, Span at) {
        if (auto w = value.word(); w && !ostrel_units::is_number(*w) && !f->lookup(fold(*w))) {
            entries.push_back({std::move(n), std::nullopt, std::string(*w), at});
            return;
        }
        if (const auto* q = value.kind.as<ArgKind::Quoted>()) {
            entries.push_back({std::move(n), std::nullopt, q->text, at});
            return;
        }
        if (const auto* b = value.kind.as<ArgKind::Braced>(); b && b->expr.expr) {
            const auto* id = b->expr.expr->as<ostrel_expr::Expr::Ident>();
            if (id && !f->lookup(id->name)) {
                entries.push_back({std::move(n), std::nullopt, std::string(trim_blanks(b->expr.text)), at});
                return;
            }
        }
        auto v = f->eval_arg(value);
        // A value that cannot be evaluated is left out instead of being stored as zero.
        if (!v) return;
        if (v->is_num()) entries.push_back({std::move(n), v->as_num(), {}, at});
        else entries.push_back({std::move(n), std::nullopt, v->as_text(), at});
    };
    // cpl cards give matrices as vectors: l={1 2 3} or c=1 2 3 become c, c#1, c#2.
    bool cpl = text::iequals_ascii(card.kind.value_or(""), "cpl");
    // These carry the current vector from one argument to the next, so they must live outside the
    // loop.
    std::optional<std::string> last;
    unsigned index = 0;
    for (const auto& a : card.params) {
        if (cpl && cpl_vector(a, f, entries, last, index)) continue;
        if (auto as = a.assign()) {
            push_value(std::string(as->first), *as->second, a.span);
        } else if (auto w = a.word_folded()) {
            // A bare word is a flag and counts as 1.
            entries.push_back({*w, 1.0, {}, a.span});
        } else {
            warn(DiagCode::Syntax, "Unexpected token in .model card (ignored)", a.span);
        }
    }

    // The last numeric level on the card wins; without one the level inherited from the AKO base
    // applies, and without either it stays unset.
    std::optional<double> level;
    for (const auto& e : entries)
        if (e.name == "level" && e.num) level = e.num;
    if (!level)
        if (auto it = model.params.find("level"); it != model.params.end()) level = it->second;

    const dialect::CardList* names = nullptr;
    if (const auto* schema = elab_options->cards) {
        auto found = schema->card_for(fold(model.kind), level);
        if (auto* err = std::get_if<std::string>(&found)) {
            error(DiagCode::BadValue, *err, span);
            return std::nullopt;
        }
        // When names stays null, parameters are stored under the names the card uses, without a
        // check.
        if (const auto* c = std::get<const dialect::Card*>(found)) names = schema->list_of(*c);
        // Only the outermost call warns; otherwise each base in an AKO chain could repeat the
        // warning.
        if (!names && depth == 0 && !schema->has_names(fold(model.kind)))
            warn(DiagCode::Other, "Unknown model type `" + model.kind + "`", span);
    }

    bool jfet = model.kind == "njf" || model.kind == "pjf";
    for (auto& e : entries) {
        // The vector index is set aside while the name is checked and put back afterwards: c#2 is
        // looked up as c and then stored as the canonical name plus #2.
        auto hash = e.name.find('#');
        std::string base = e.name.substr(0, hash);
        std::string suffix = hash == std::string::npos ? "" : e.name.substr(hash);
        if (names) {
            auto c = dialect::canonical(*names, base);
            if (!c) {
                warn(DiagCode::Other,
                     "Ignoring unknown model parameter `" + e.name +
                         "`. This may or may not be a problem.",
                     e.span);
                continue;
            }
            base = std::string(*c);
        }
        std::string stored = base + suffix;
        if (e.num) {
            model.params[stored] = *e.num;
            if (jfet && stored == "b") model.params["betatce"] = *e.num;
        } else {
            model.text[stored] = std::move(e.text);
        }
    }
    // Overrides go last so that they win over both card and base. They apply where the name equals
    // the one this model is built under. A parameter the list does not know is stored as given,
    // without a warning.
    for (const auto& [m, p, v] : model_overrides) {
        if (m != name) continue;
        auto c = names ? dialect::canonical(*names, p) : std::nullopt;
        model.params[c ? std::string(*c) : p] = v;
    }
    return model;
}

}  // namespace ostrel_netlist::elab::build
