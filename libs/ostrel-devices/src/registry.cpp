/*
 * Routes a netlist element to the device family that will simulate it, and answers questions about
 * element kinds. The descriptor table is built on first use; the kind index and the card index are
 * derived from it once, keep pointers into it and stay constant afterwards. route() checks the
 * nodes and then lets pick() choose by claim, model card or fallback, and family_of() shares that
 * choice. Most other queries ask the family that declares the kind, which need not be the one the
 * element is routed to, and fall back to a fixed answer when there is none.
 */
#include "ostrel_devices/registry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ichold/ichold.hpp"
#include "digital/group.hpp"
#include "ostrel_support/ascii.hpp"
#include "shunt/shunt.hpp"

namespace ostrel_sim::devices {

// Built families define their descriptor in their own folder (family.cpp).
#define OSTREL_FAMILY_DECL(id, stem) const FamilyDescriptor& stem##_family();
// Declares one accessor per entry of the family list. make_registry() calls each of them, so an
// entry without a definition fails at link time.
OSTREL_FAMILIES(OSTREL_FAMILY_DECL)
#undef OSTREL_FAMILY_DECL

namespace {

using K = ElementKind;


// A null model gives an empty type, so callers can look up or print the result without a check of
// their own.
std::string lower_type(const Model* m) {
    return m ? ostrel::ascii::lower(m->kind) : std::string();
}

std::array<FamilyDescriptor, FAMILY_COUNT> make_registry() {
    std::array<FamilyDescriptor, FAMILY_COUNT> r{};
    // The slot comes from the descriptor's id, not from its place in the list, so the table can be
    // indexed by Family. Two descriptors with the same id would overwrite each other.
    auto put = [&](const FamilyDescriptor& d) { r[static_cast<std::size_t>(d.id)] = d; };
#define OSTREL_FAMILY_PUT(id, stem) put(stem##_family());
    OSTREL_FAMILIES(OSTREL_FAMILY_PUT)
#undef OSTREL_FAMILY_PUT
    return r;
}

// Per element kind: the family that declares it, its facts, and the
// families that take it in routing order (those that claim, in group
// order, then the first that takes what they leave).
struct KindIndex {
    // Kinds numbered 64 or above are left out of the index. Lookups for them then act as if no
    // family declared or took them.
    static constexpr std::size_t N = 64;
    std::array<const FamilyDescriptor*, N> declarer{};
    std::array<const KindFacts*, N> facts{};
    // A family that is cards_only and has no claims callback never appears here; it is reachable
    // only through its model card, though it still sets taken.
    std::array<std::vector<const FamilyDescriptor*>, N> takers{};
    std::array<bool, N> has_fallback{};
    std::array<bool, N> taken{};  // some family takes the kind
};

const KindIndex& kind_index() {
    static const KindIndex idx = [] {
        KindIndex k;
        for (const auto& d : registry()) {
            for (const auto& f : d.declares) {
                const auto i = static_cast<std::size_t>(f.kind);
                if (i < KindIndex::N) {
                    // If two families declare one kind, the later one in registry order replaces
                    // the earlier, for the declarer and the facts together. noise_class() relies
                    // on both being set as a pair.
                    k.declarer[i] = &d;
                    k.facts[i] = &f;
                }
            }
            for (K kind : d.takes) {
                const auto i = static_cast<std::size_t>(kind);
                if (i >= KindIndex::N) continue;
                k.taken[i] = true;
                if (d.claims) k.takers[i].push_back(&d);
            }
        }
        // A second pass, so that the fallback lands behind all claiming families whatever their
        // registry order. Only the first candidate is kept; later ones can still be chosen by
        // card.
        for (const auto& d : registry())
            for (K kind : d.takes) {
                const auto i = static_cast<std::size_t>(kind);
                if (i < KindIndex::N && !d.claims && !d.cards_only && !k.has_fallback[i]) {
                    k.takers[i].push_back(&d);
                    k.has_fallback[i] = true;
                }
            }
        return k;
    }();
    return idx;
}

// The schema's cards and, beside them, the family each came from.
struct CardIndex {
    ostrel_netlist::dialect::Schema schema;
    // Runs parallel to schema.cards: entry i is the family of card i. card_family() turns a card
    // pointer into this index, so neither list may be reordered or extended alone.
    std::vector<const FamilyDescriptor*> family;  // per schema card
};

// Built once from the registry. The builder may call kind_facts(), which needs only the kind
// index, but must not reach card_index() again while its static is still being initialised.
const CardIndex& card_index() {
    static const CardIndex idx = [] {
        namespace dl = ostrel_netlist::dialect;
        CardIndex k;
        for (const auto& d : registry())
            for (const auto& c : d.cards) {
                dl::Card card;
                card.letter = c.letter;
                card.types.assign(c.types.begin(), c.types.end());
                card.levels.assign(c.levels.begin(), c.levels.end());
                card.family = d.name;
                card.refusal = c.refusal;
                card.level_note = c.level_note;
                card.max_nodes = c.max_nodes;
                if (!c.list.empty()) {
                    // Cards naming the same list share one parameter list, filled by the first
                    // card that names it from its own family's params. A later card reuses it as
                    // it stands and adds no names.
                    const dl::CardList* have = k.schema.list(c.list);
                    if (!have) {
                        // A parameter belongs to the list when the card's bit is set in its mask:
                        // bit 2 tests for the value 4, so a mask of 5 matches and a mask of 3 does
                        // not.
                        dl::CardList list{c.list, {}, {c.flags.begin(), c.flags.end()}};
                        for (const auto& p : d.params)
                            if (p.lists & (1u << c.bit)) list.params.push_back({p.name, p.synonyms, p.unit, p.what, p.dflt});
                        std::sort(list.params.begin(), list.params.end(),
                                  [](const dl::ParamName& a, const dl::ParamName& b) { return a.name < b.name; });
                        k.schema.lists.push_back(std::move(list));
                        // push_back may move the lists, so the pointer is taken again afterwards.
                        // For the same reason the card stores an index and not the pointer.
                        have = &k.schema.lists.back();
                    }
                    card.list = static_cast<std::size_t>(have - k.schema.lists.data());
                }
                k.schema.cards.push_back(std::move(card));
                k.family.push_back(&d);
            }
        // Instance rows by letter: the declaring families' rows first, so a
        // name's default and unit are those of the letter's own reader.
        auto add_rows = [&](char letter, const FamilyDescriptor& d) {
            // Kinds without a letter have no instance row.
            if (!letter) return;
            auto at = std::find_if(k.schema.instance.begin(), k.schema.instance.end(),
                                   [&](const dl::LetterParams& l) { return l.letter == letter; });
            // insert may move the rows, so the iterator it returns replaces the old one.
            if (at == k.schema.instance.end()) at = k.schema.instance.insert(at, dl::LetterParams{letter, {}});
            for (const auto& p : d.instance) {
                // A name ending in '*' stands for a run of names and is not listed as a parameter
                // itself. Other names are added once per letter, and the first family to add one
                // settles its unit and default.
                const bool run = !p.name.empty() && p.name.back() == '*';
                const bool have = std::any_of(at->params.begin(), at->params.end(),
                                              [&](const dl::ParamName& q) { return q.name == p.name; });
                if (!run && !have) at->params.push_back({p.name, p.synonyms, p.unit, p.what, p.dflt});
            }
        };
        for (const auto& d : registry())
            for (const auto& f : d.declares)
                if (std::find(d.takes.begin(), d.takes.end(), f.kind) != d.takes.end()) add_rows(f.letter, d);
        // Now the rows of each family that takes a kind, under the letter of that kind's declarer.
        // Families already handled above add nothing new, because their names are present.
        for (const auto& d : registry())
            for (K kind : d.takes)
                if (const KindFacts* f = kind_facts(kind)) add_rows(f->letter, d);
        return k;
    }();
    return idx;
}

// The family whose card the model is, when that family takes the kind.
const FamilyDescriptor* card_family(const Element& e, const Model* model) {
    if (!model) return nullptr;
    const auto& idx = card_index();
    // A model without a level passes an empty optional to the lookup, not a default level of 1, so
    // the schema can tell the two apart.
    std::optional<double> level;
    if (auto it = model->params.find("level"); it != model->params.end()) level = it->second;
    const auto found = idx.schema.card_for(lower_type(model), level);
    const auto* const* card = std::get_if<const ostrel_netlist::dialect::Card*>(&found);
    // Any result other than a card yields null here, which sends pick() on to the fallback family.
    if (!card || !*card) return nullptr;
    const FamilyDescriptor* d = idx.family[static_cast<std::size_t>(*card - idx.schema.cards.data())];
    // A card alone is not enough: its family must also take this element's kind, or the model does
    // not decide the routing.
    return std::find(d->takes.begin(), d->takes.end(), e.kind) != d->takes.end() ? d : nullptr;
}

// The first family that claims the element by its expressions, else the
// family of its card, else the first of its kind that claims nothing; null
// when none takes the kind at all.
const FamilyDescriptor* pick(const Element& e, const Model* model, bool& any_takes) {
    const auto i = static_cast<std::size_t>(e.kind);
    if (i >= KindIndex::N) {
        any_takes = false;
        return nullptr;
    }
    const auto& takers = kind_index().takers[i];
    // Set apart from the result so that route() can tell a kind no family takes from one whose
    // model fits no family. A kind taken only by cards_only families gives true here and can still
    // end in null.
    any_takes = kind_index().taken[i];
    // Claims are asked before the card, so a family that claims the element wins even when its
    // model belongs to another family's card.
    for (const FamilyDescriptor* d : takers)
        if (d->claims && d->claims(e, model)) return d;
    if (const FamilyDescriptor* d = card_family(e, model)) return d;
    for (const FamilyDescriptor* d : takers)
        if (!d->claims && !d->cards_only) return d;
    return nullptr;
}

}  // namespace

// Sets only the identity, hooks and kinds. Optional members such as claims, adapt or expand are
// left for the caller to fill in on the returned descriptor.
FamilyDescriptor describe(Family id, std::string_view name, FamilyHooks hooks,
                          std::span<const ElementKind> takes, std::span<const KindFacts> declares) {
    FamilyDescriptor d;
    d.id = id;
    d.name = name;
    d.hooks = hooks;
    d.takes = takes;
    d.declares = declares;
    return d;
}

void first_pair_edge(const Element& e, std::vector<Edge>& out) {
    if (e.nodes.size() > 1) out.emplace_back(e.nodes[0], e.nodes[1]);
}

// Joins each terminal to its counterpart at the other end: nodes {1, 0, 2, 0} give the edges 1-2
// and 0-0. With three nodes only the first edge is added, with fewer none.
void line_edges(const Element& e, std::vector<Edge>& out) {
    const std::size_t n = e.nodes.size();
    if (n > 2) out.emplace_back(e.nodes[0], e.nodes[2]);
    if (n > 3) out.emplace_back(e.nodes[1], e.nodes[3]);
}

// The function-local static is built on the first call, which avoids depending on initialisation
// order across source files. The indexes keep pointers into this array, so it must not be copied
// for them or rebuilt.
const std::array<FamilyDescriptor, FAMILY_COUNT>& registry() {
    static const std::array<FamilyDescriptor, FAMILY_COUNT> r = make_registry();
    return r;
}

const FamilyDescriptor* declarer(ElementKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < KindIndex::N ? kind_index().declarer[i] : nullptr;
}

const KindFacts* kind_facts(ElementKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < KindIndex::N ? kind_index().facts[i] : nullptr;
}

const ostrel_netlist::dialect::Schema& card_schema() { return card_index().schema; }

// Halves round away from zero, so 2.5 becomes 3, and NaN becomes 0. The limits are tested before
// the cast because converting an out-of-range double to long is undefined. The comparison includes
// equality since the largest long may round up when turned into a double.
long rounded_level(const Model* model) {
    const double v = std::round(mp(model, "level", 1.0));
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<long>::max()))
        return std::numeric_limits<long>::max();
    if (v <= static_cast<double>(std::numeric_limits<long>::min()))
        return std::numeric_limits<long>::min();
    return static_cast<long>(v);
}

// There are three outcomes: an error, an empty optional when the element belongs to no group, or
// the family with an optional replacement element.
ostrel::Expected<std::optional<Routed>, SimError> route(const Element& e, const Model* model,
                                                        std::size_t node_count) {
    // Indices run from 0 to node_count - 1: with a count of 3, node 2 passes and node 3 is an
    // error. This comes first, so it also covers kinds that are not grouped.
    for (std::uint32_t n : e.nodes)
        if (n >= node_count)
            return ostrel::unexpected(
                SimError::setup(e.name + ": node index " + std::to_string(n) + " out of range"));
    const KindFacts* facts = kind_facts(e.kind);
    const std::size_t need = facts ? facts->min_nodes : 0;
    if (e.nodes.size() < need)
        return ostrel::unexpected(SimError::setup(e.name + ": expected " + std::to_string(need) +
                                                  " nodes, got " + std::to_string(e.nodes.size())));
    // A kind declared as not grouped is no error; it is left out before any family is asked.
    if (facts && !facts->grouped) return std::optional<Routed>();
    bool any_takes = false;
    const FamilyDescriptor* d = pick(e, model, any_takes);
    if (!d) {
        if (!any_takes) return std::optional<Routed>();
        // '?' stands in for the letter when the kind has no facts or its facts carry none.
        const char letter = facts && facts->letter ? ostrel::ascii::upper(facts->letter) : '?';
        return ostrel::unexpected(SimError::unsupported(e.name + ": " + std::string(1, letter) +
                                                        " element with model type `" +
                                                        lower_type(model) + "`"));
    }
    Routed r{d->id, std::nullopt};
    // changed stays empty unless the family has an adapt callback, which may supply a different
    // element to use.
    if (d->adapt) r.changed = d->adapt(e);
    return std::optional<Routed>(std::move(r));
}

// Unlike route(), this checks neither nodes nor grouping, and an unsupported model gives the same
// empty result as a kind nobody takes.
std::optional<Family> family_of(const Element& e, const Model* model) {
    bool any_takes = false;
    const FamilyDescriptor* d = pick(e, model, any_takes);
    if (!d) return std::nullopt;
    return d->id;
}

std::optional<std::uint32_t> noise_class(const Element& e, const Model* model) {
    const KindFacts* f = kind_facts(e.kind);
    if (!f || !f->noise_class) return std::nullopt;
    const FamilyDescriptor* d = declarer(e.kind);
    // The family's callback receives the kind's class as a starting value and may return another.
    // d needs no null check, since facts and declarer are recorded together.
    return d->noise_class ? d->noise_class(e, model, *f->noise_class) : *f->noise_class;
}

// Works from the name alone, using the first letter after the last colon: "x1:r2" is looked up as
// 'r'. An empty part such as in "x1:", or a letter without a noise class, gives 120.
std::uint32_t noise_letter_class(std::string_view name) {
    const auto colon = name.rfind(':');
    const std::string_view part = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (part.empty()) return 120;
    const char c = ostrel::ascii::lower(part.front());
    for (const auto& d : registry())
        for (const auto& f : d.declares)
            if (f.letter && f.letter == c && f.noise_class) return *f.noise_class;
    return 120;
}

std::vector<Edge> dc_edges(const Element& e) {
    std::vector<Edge> out;
    if (const FamilyDescriptor* d = declarer(e.kind); d && d->dc_edges) d->dc_edges(e, out);
    return out;
}

// Without a callback each pin is taken to carry current.
bool carries_pin_current(const Element& e, std::size_t pos) {
    const FamilyDescriptor* d = declarer(e.kind);
    return !d || !d->pin_current || d->pin_current(e, pos);
}

IslandRole island_role(const Element& e) {
    const FamilyDescriptor* d = declarer(e.kind);
    return d && d->island_role ? d->island_role(e) : IslandRole::Spoils;
}

// Answers true when in doubt: for an element with no family, and for a family that lists no
// instance parameters. A reads_instance callback overrides the list.
bool reads_instance_param(const Element& e, const Model* model, std::string_view name) {
    const auto f = family_of(e, model);
    if (!f) return true;
    const FamilyDescriptor& d = descriptor(*f);
    if (d.reads_instance) return d.reads_instance(e, name);
    return d.instance.empty() || accepts(d.instance, name);
}

bool is_steady_detector(const Element& e) {
    const FamilyDescriptor* d = declarer(e.kind);
    return d && d->steady_detector && d->steady_detector(e);
}

namespace {

// A fact of the element's kind; `absent` for kinds no family declares.
template <class T>
T fact(const Element& e, T KindFacts::*member, T absent) {
    const KindFacts* f = kind_facts(e.kind);
    return f ? f->*member : absent;
}

}  // namespace

bool fixes_voltage(const Element& e) { return fact(e, &KindFacts::fixes_voltage, false); }
bool charge_path(const Element& e) { return fact(e, &KindFacts::charge_path, false); }
// Unlike the other flags here, this one defaults to true for undeclared kinds, so their
// connections still count.
bool counts_for_dangling(const Element& e) { return fact(e, &KindFacts::counts_for_dangling, true); }
Independent independent(const Element& e) { return fact(e, &KindFacts::independent, Independent::None); }
bool is_port_load(const Element& e) { return fact(e, &KindFacts::port_load, false); }

// Tests only that the family can read currents at all; the particular read is settled by
// current_read().
bool reads_current(const Element& e) {
    const FamilyDescriptor* d = declarer(e.kind);
    return d && d->current_read;
}

std::optional<CurrentRead> current_read(const Element& e, const ostrel_expr::Expr::Current& read,
                                        const NodeNameFn& node_name) {
    const FamilyDescriptor* d = declarer(e.kind);
    if (!d || !d->current_read) return std::nullopt;
    return d->current_read(e, read, node_name);
}

bool expands(const Element& e) {
    const FamilyDescriptor* d = declarer(e.kind);
    return d && d->expand;
}

// An empty optional means the element stays as it is, matching expands() returning false. Errors
// come only from the family's own callback.
ostrel::Expected<std::optional<Expansion>, SimError> expand(const Element& e, const NewNodeFn& new_node) {
    const FamilyDescriptor* d = declarer(e.kind);
    if (!d || !d->expand) return std::optional<Expansion>();
    return d->expand(e, new_node);
}

bool is_current_like(const Element& e) {
    const FamilyDescriptor* d = declarer(e.kind);
    return d && d->current_like && d->current_like(e);
}

std::unique_ptr<DeviceGroup> make_shunt_group(double cshunt, double cshuntintern, std::size_t first_extra,
                                              std::size_t n_nodes) {
    return std::make_unique<shunt::ShuntGroup>(cshunt, cshuntintern, first_extra, n_nodes);
}

std::unique_ptr<HoldGroup> make_ichold_group() { return std::make_unique<ichold::IcHoldGroup>(); }

ostrel::Expected<DigitalPart, SimError> make_digital_group(const ostrel_netlist::circuit::DigitalNetlist& netlist) {
    auto g = digital::DigitalGroup::make(netlist);
    if (!g) return ostrel::unexpected(std::move(g).error());
    DigitalPart part;
    // The driven nodes must be read before the group is moved into the part, because the move
    // leaves g without it.
    part.driven_nodes = (*g)->driven_nodes();
    part.group = std::move(*g);
    return part;
}

}  // namespace ostrel_sim::devices
