/*
 * Turns parsed element statements into Element records: `element` picks a handler by the
 * statement's letter, and the handlers defined here split the arguments, resolve nodes, fill the
 * record and hand it to the Builder. Positional arguments are consumed first and named ones after,
 * so a later write to the same key replaces the earlier one. Plain numbers land in `params`,
 * circuit-dependent expressions in `exprs`, and words or strings in `flags` and `texts`. The
 * record stays local until the final `b.push`, so an early return in a handler drops the element,
 * while a failure inside `apply_named` loses one setting.
 */
#include "devices.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "../text.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_expr/transform.hpp"
#include "ostrel_netlist/elab/letters.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_units/units.hpp"
#include "sources.hpp"
#include "util.hpp"

namespace ostrel_netlist::elab::devices {

using ast::Arg;
using ast::ArgKind;
using ostrel_expr::lexer::fold;
namespace tf = ostrel_expr::transform;

namespace {

// Entries are lower case and compared exactly, so input has to be folded before the lookup. A word
// listed here is accepted bare on a passive, and written as `word=value` it becomes a threshold
// test in `apply_named` instead of a stored parameter.
constexpr std::string_view FLAG_WORDS[] = {"on",        "off",    "load",     "asym",
                                           "noiseless", "linear", "pchan",    "nchan",
                                           "oneway",    "zm",     "halfsine", "noctrl"};

bool is_m_key(std::string_view n) {
    return n == "m" || n == "mfact" || n == "mfactor";
}

// Kinds for which `mfact` and `mfactor` are stored under `m`; other kinds keep the key as written.
bool is_m_alias_kind(ElementKind k) {
    return k == ElementKind::Resistor || k == ElementKind::Capacitor ||
           k == ElementKind::Inductor || k == ElementKind::Diode;
}

bool reads_as_number(std::string_view t) {
    return ostrel_units::parse_number_with(t, false).has_value();
}

// Argument forms that may stand for a node. A group that `split` left whole is not among them, so
// it makes `need_nodes` fail.
bool node_like(const Arg& a) {
    return a.kind.is<ArgKind::Word>() || a.kind.is<ArgKind::Braced>() ||
           a.kind.is<ArgKind::Quoted>();
}

// The empty test is needed because `all_of` is true for an empty range.
bool all_digits(std::string_view t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string as_written(const Builder& b, const Arg& a) {
    return std::string(b.source_map->snippet(a.span));
}

// Handles elements made of `n` nodes, an optional mandatory-by-flag type word and free-form
// extras. With `type_word` set, the argument right after the nodes must be a word and becomes the
// folded model name; without it, that argument is treated as an extra.
void simple(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span, ElementKind kind,
            std::size_t n, bool type_word) {
    Split s = split(stmt.args);
    if (!need_nodes(b, stmt, s, n)) return;
    auto created = b.new_element(inst, stmt, kind);
    Element& el = created.first;
    std::string& display = created.second;
    // Taking `n` iterators from the start stays in range because `need_nodes` has already checked
    // the count.
    std::vector<const Arg*> node_args(s.positional.begin(), s.positional.begin() + n);
    auto ids = nodes(b, inst, node_args);
    if (!ids) return;
    el.nodes = std::move(*ids);
    std::size_t next = n;
    if (type_word) {
        if (next >= s.positional.size() || !s.positional[next]->kind.is<ArgKind::Word>()) {
            b.error(diag::DiagCode::Syntax, stmt.name + ": missing device type", stmt.name_span);
            return;
        }
        el.model = fold(*s.positional[next]->word());
        ++next;
    }
    // Leftover words all become flags here, without a check against FLAG_WORDS; other forms are
    // kept as their source text.
    for (; next < s.positional.size(); ++next) {
        const Arg& a = *s.positional[next];
        if (auto w = a.word())
            el.flags.push_back(fold(*w));
        else
            el.texts.push_back(as_written(b, a));
    }
    // `eaclk` skips `apply_named` so that its argument is stored as folded text and never
    // evaluated.
    for (const auto& [name, value] : s.named) {
        if (kind == ElementKind::Special && name == "eaclk")
            el.texts.push_back("eaclk=" + fold(parser::arg_text(*value)));
        else
            apply_named(b, inst, el, name, *value);
    }
    b.push(std::move(el), std::move(display), span);
}

struct PassiveKeys {
    std::string_view value;
    std::string_view expr;  // "" for a resistor
};

// Builds a resistor, capacitor or inductor in the order nodes, optional model, optional value,
// flags or x-count, then named arguments. For `R1 a b rmod 1k`, `rmod` is bound as the model,
// `next` moves to 3 and `1k` is read as the value.
void passive(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    ElementKind kind = stmt.letter == U'r'   ? ElementKind::Resistor
                       : stmt.letter == U'c' ? ElementKind::Capacitor
                                             : ElementKind::Inductor;
    PassiveKeys keys = kind == ElementKind::Resistor    ? PassiveKeys{"r", ""}
                       : kind == ElementKind::Capacitor ? PassiveKeys{"c", "q"}
                                                        : PassiveKeys{"l", "flux"};
    // Only the charge and flux laws may use `x` as a free variable; `read_value` passes an empty
    // list.
    const std::vector<std::string> x_free{"x"};
    Split s = split(stmt.args);
    if (!need_nodes(b, stmt, s, 2)) return;
    auto created = b.new_element(inst, stmt, kind);
    Element& el = created.first;
    std::string& display = created.second;
    auto ids = nodes(b, inst, {s.positional[0], s.positional[1]});
    if (!ids) return;
    el.nodes = std::move(*ids);
    std::size_t next = 2;
    if (s.positional.size() > 2) {
        const Arg& m = *s.positional[2];
        // A third argument counts as a model name only if it is a word that is not a number and
        // does not start with a digit, sign or dot. Something like `1k` or a malformed `-5zz`
        // therefore goes to `read_value`, whereas a bare identifier with no matching model drops
        // the element.
        if (auto w = m.word(); w && !w->empty() && !ostrel_units::is_number(*w)) {
            char c = (*w)[0];
            if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
                auto bound = b.model(inst, *w, stmt.letter, m.span);
                if (!bound) {
                    b.undefined_model(inst, *w, m.span);
                    return;
                }
                el.model = bound->first;
                next = 3;
            }
        }
    }
    bool has_value = false;
    std::string vkey(keys.value);
    // Reads one value into params or exprs; false drops the element.
    auto read_value = [&](const Arg& a) {
        auto* br = a.kind.as<ArgKind::Braced>();
        // Braces alone do not make a value behavioral: an expression with no circuit or `time`
        // dependence is reduced to a number below.
        if (br && br->expr.expr && dynamic_expr(*br->expr.expr, {})) {
            auto t = b.behavioral(inst, *br->expr.expr, a.span, {});
            if (!t) return false;
            // Erasing from the other map keeps the value in just one of `params` and `exprs`, even
            // when `r=` follows a positional value of the other sort.
            el.params.erase(vkey);
            el.exprs.insert_or_assign(vkey, std::move(*t));
        } else {
            auto v = inst.frame->num(a);
            if (!v) return false;
            el.exprs.erase(vkey);
            el.params.insert_or_assign(vkey, *v);
        }
        has_value = true;
        return true;
    };
    if (next < s.positional.size()) {
        if (!read_value(*s.positional[next])) return;
        ++next;
    }
    std::optional<double> count;
    std::uint32_t count_start = 0;
    // An unknown word is reported without leaving the loop, so one pass can report several.
    for (; next < s.positional.size(); ++next) {
        const Arg& a = *s.positional[next];
        auto w = a.word();
        if (w && is_flag_word(fold(*w))) {
            el.flags.push_back(fold(*w));
            continue;
        }
        if (w && kind == ElementKind::Capacitor) {
            if (auto pc = parallel_count(*w)) {
                count = pc->first;
                count_start = a.span.start;
                // For `x4k` the count is 4 and two characters are consumed, so the error span
                // starts at the `k`. The count itself is still used.
                if (pc->second < w->size()) {
                    Span rest = a.span;
                    rest.start += static_cast<std::uint32_t>(pc->second);
                    b.error(diag::DiagCode::Syntax, "Unknown parameter", rest);
                }
                continue;
            }
        }
        b.error(diag::DiagCode::Syntax, "Unknown parameter", a.span);
    }
    // Between an x-count and the m keys, the one written last wins.
    bool count_wins = false;
    if (count) {
        // Source positions decide, since `split` has separated the count from the named arguments.
        // `m=2 x4` gives m = 4; in `x4 m=2` the key starts later, so the count is not stored and
        // the loop below sets 2.
        count_wins = std::none_of(s.named.begin(), s.named.end(), [&](const auto& p) {
            return is_m_key(p.first) && p.second->span.start > count_start;
        });
        if (count_wins) el.params.insert_or_assign("m", *count);
    }
    for (const auto& [name, value] : s.named) {
        // Skips m keys written before the count. Without this, `m=2 x4` would have its 4
        // overwritten by 2.
        if (count && is_m_key(name) && value->span.start < count_start) continue;
        // The element's own key always replaces an earlier value, so `R1 a b 1k r=2k` ends with
        // 2000. `value=` is an alias only while no value has been read; after that it is passed to
        // `apply_named` like other names.
        if (name == keys.value || (name == "value" && !has_value)) {
            if (!read_value(*value)) return;
        } else if (!keys.expr.empty() && name == keys.expr) {
            // A bare number after "=" reads as an expression too, but it is no
            // charge or flux law.
            auto* br = value->kind.as<ArgKind::Braced>();
            if (!br || (br->expr.expr && br->expr.expr->is<Expr::Num>())) {
                b.error(diag::DiagCode::BadValue,
                        "Expected an expression for " + std::string(keys.expr) + "=", value->span);
                return;
            }
            if (!br->expr.expr) return;
            auto t = b.behavioral(inst, *br->expr.expr, value->span, x_free);
            if (!t) return;
            el.exprs.insert_or_assign(std::string(keys.expr), std::move(*t));
            has_value = true;
        } else {
            apply_named(b, inst, el, name, *value);
        }
    }
    // A model can stand in for a value. So can `hc=` on an inductor, which is looked up in the raw
    // arguments.
    if (!has_value && !el.model) {
        bool hysteretic = kind == ElementKind::Inductor &&
                          std::any_of(stmt.args.begin(), stmt.args.end(), [](const Arg& a) {
                              auto p = a.assign();
                              return p && p->first == "hc";
                          });
        if (!hysteretic) {
            b.error(diag::DiagCode::BadValue, stmt.name + ": missing value", stmt.name_span);
            return;
        }
    }
    if (kind == ElementKind::Resistor) {
        // Only a numeric resistance is tested; one held in `exprs` has no entry in `params`.
        if (auto it = el.params.find("r"); it != el.params.end() && it->second == 0.0) {
            b.error(diag::DiagCode::BadValue, stmt.name + ": Resistance must not be zero.", span);
            return;
        }
    }
    b.push(std::move(el), std::move(display), span);
}

// The last positional argument is the coefficient and all before it are inductor names: `K1 L1 L2
// 0.9` stores two names in `texts` and 0.9 as `k`. More than two inductors are accepted.
void coupling(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    Split s = split(stmt.args);
    if (s.positional.size() < 3) {
        b.error(diag::DiagCode::NodeCount,
                stmt.name + ": expected at least two inductor names and a coupling coefficient",
                stmt.name_span);
        return;
    }
    auto created = b.new_element(inst, stmt, ElementKind::MutualInductance);
    Element& el = created.first;
    std::string& display = created.second;
    for (std::size_t i = 0; i + 1 < s.positional.size(); ++i) {
        auto w = s.positional[i]->word();
        if (!w) {
            b.error(diag::DiagCode::Syntax, "Expected inductor name here.", s.positional[i]->span);
            return;
        }
        el.texts.push_back(inst.flat(*w));
    }
    const Arg& coef = *s.positional.back();
    auto k = inst.frame->num(coef);
    if (!k) return;
    // A coefficient that is no number has no sensible value to clamp to.
    if (std::isnan(*k)) {
        b.error(diag::DiagCode::BadValue, stmt.name + ": coupling coefficient is not a number",
                coef.span);
        return;
    }
    double clamped = std::clamp(*k, -1.0, 1.0);
    // Out-of-range input is a warning, not an error. A coefficient of 1.2 is stored as 1, and the
    // message shows both numbers.
    if (!(*k >= -1.0 && *k <= 1.0)) {
        b.warn(diag::DiagCode::BadValue,
               stmt.name + ": coupling coefficient " + util::shortest(*k) +
                   " is outside [-1, 1]; using " + util::shortest(clamped),
               coef.span);
    }
    el.params.insert_or_assign("k", clamped);
    for (const auto& [name, value] : s.named) apply_named(b, inst, el, name, *value);
    b.push(std::move(el), std::move(display), span);
}

}  // namespace

bool is_flag_word(std::string_view folded) {
    return std::find(std::begin(FLAG_WORDS), std::end(FLAG_WORDS), folded) != std::end(FLAG_WORDS);
}

// Separates `name=value` arguments from the rest, keeping source order in both lists. The
// positional entries point into `args`, so that vector must outlive the returned Split.
Split split(const std::vector<Arg>& args) {
    Split s;
    for (const auto& a : args) {
        if (auto p = a.assign()) {
            s.named.emplace_back(p->first, p->second);
            continue;
        }
        auto* g = a.kind.as<ArgKind::Group>();
        // Flattens a parenthesized node list, so `(a b)` counts as two positional arguments.
        // Unsigned integers qualify because they can be node names, but `(0 1.5)` stays one
        // argument. The limit of 4 is tested before a group is expanded, so expansion itself may
        // go past it.
        if (g && s.positional.size() < 4 && !g->args.empty() &&
            std::all_of(g->args.begin(), g->args.end(), [](const Arg& item) {
                auto w = item.word();
                return w && (!reads_as_number(*w) || all_digits(*w));
            })) {
            for (const auto& item : g->args) s.positional.push_back(&item);
            continue;
        }
        s.positional.push_back(&a);
    }
    return s;
}

// Callers index the first `n` positional arguments without further checks, so this has to succeed
// first. It reports one error for both too few arguments and a wrong form.
bool need_nodes(Builder& b, const ast::ElementStmt& stmt, const Split& s, std::size_t n) {
    bool ok =
        s.positional.size() >= n && std::all_of(s.positional.begin(), s.positional.begin() + n,
                                                [](const Arg* a) { return node_like(*a); });
    if (!ok)
        b.error(diag::DiagCode::NodeCount,
                stmt.name + ": Expected " + std::to_string(n) + " node names here.",
                stmt.name_span);
    return ok;
}

// Ids come back in argument order. The first node that cannot be resolved ends the loop, and no
// partial list is returned.
std::optional<std::vector<std::uint32_t>> nodes(Builder& b, const Inst& inst,
                                                const std::vector<const Arg*>& args) {
    std::vector<std::uint32_t> out;
    out.reserve(args.size());
    for (const Arg* a : args) {
        auto id = b.node(inst, *a);
        if (!id) return std::nullopt;
        out.push_back(*id);
    }
    return out;
}

// Tells whether an expression must be kept for simulation instead of being reduced to a number
// now. `time` counts as dynamic everywhere, along with the names in `free`, which are matched
// exactly.
bool dynamic_expr(const Expr& e, const std::vector<std::string>& free) {
    return tf::depends_on_circuit(e, [&](std::string_view n) {
        return n == "time" || std::find(free.begin(), free.end(), n) != free.end();
    });
}

// Yields either a behavioral expression or a number, by the same test `passive` applies to its
// value. An empty result means the argument could not be read.
std::optional<Val> value(Builder& b, const Inst& inst, const Arg& arg) {
    auto* br = arg.kind.as<ArgKind::Braced>();
    if (br && br->expr.expr && dynamic_expr(*br->expr.expr, {})) {
        auto t = b.behavioral(inst, *br->expr.expr, arg.span, {});
        if (!t) return std::nullopt;
        return Val(std::move(*t));
    }
    auto v = inst.frame->num(arg);
    if (!v) return std::nullopt;
    return Val(*v);
}

// Stores one named argument according to its form and, for a bare word, by whether it can be
// evaluated. Nothing is returned, so the caller carries on and pushes the element even when this
// setting was rejected.
void apply_named(Builder& b, const Inst& inst, Element& el, std::string_view name,
                 const Arg& value) {
    frame::Frame& f = *inst.frame;
    std::string key(name);
    if (is_flag_word(name)) {
        auto v = f.eval_arg(value);
        if (!v) return;
        if (v->is_text()) {
            f.error(diag::DiagCode::BadValue, "Numeric value expected.", value.span);
            return;
        }
        // A flag given a value is switched on from 0.5 upward: `off=1` adds `off`, while `off=0`
        // adds nothing.
        if (frame::clamp_value(v->as_num()) >= 0.5) el.flags.push_back(key);
        return;
    }
    bool evaluate = false;
    if (auto w = value.word()) {
        // A word is evaluated if it is a number or a name the frame knows; otherwise it is kept
        // literally as `key=word`, with its original case.
        if (reads_as_number(*w) || f.lookup(fold(*w))) {
            evaluate = true;
        } else {
            el.texts.push_back(key + "=" + std::string(*w));
            return;
        }
    } else if (auto* br = value.kind.as<ArgKind::Braced>()) {
        std::vector<std::string> free;
        // `freq` is free only for this kind, so expressions using it are kept there as behavioral
        // ones.
        if (el.kind == ElementKind::Special) free.push_back("freq");
        if (br->expr.expr && dynamic_expr(*br->expr.expr, free)) {
            if (auto t = b.behavioral(inst, *br->expr.expr, value.span, free))
                el.exprs.insert_or_assign(key, std::move(*t));
            return;
        }
        auto* id = br->expr.expr ? br->expr.expr->as<Expr::Ident>() : nullptr;
        // For these descriptive keys a lone identifier unknown to the frame is taken as text, not
        // as a parameter reference, and so is never evaluated.
        if (id && (name == "pn" || name == "type" || name == "mfg") && !f.lookup(id->name)) {
            el.texts.push_back(key + "=" + std::string(text::trim(br->expr.text)));
            return;
        }
        evaluate = true;
    } else if (auto* q = value.kind.as<ArgKind::Quoted>()) {
        el.texts.push_back(key + "=" + q->text);
        return;
    } else if (auto* l = value.kind.as<ArgKind::List>()) {
        // List items get numbered keys starting at 1, so `ic=0.5,1` stores `ic1` and `ic2`. A bad
        // item is skipped without renumbering: if the second of three fails, the keys ending in 1
        // and 3 remain.
        for (std::size_t k = 0; k < l->items.size(); ++k) {
            auto v = f.eval_arg(l->items[k]);
            if (!v) continue;
            if (v->is_text()) {
                f.error(diag::DiagCode::BadValue, "Numeric value expected.", l->items[k].span);
                continue;
            }
            el.params.insert_or_assign(key + std::to_string(k + 1),
                                       frame::clamp_value(v->as_num()));
        }
        return;
    } else if (value.kind.is<ArgKind::Call>() || value.kind.is<ArgKind::Group>()) {
        b.warn(diag::DiagCode::Syntax, "Unexpected value for `" + key + "` (ignored)", value.span);
        return;
    } else {
        evaluate = true;
    }
    if (!evaluate) return;
    auto v = f.eval_arg(value);
    if (!v) return;
    if (v->is_text()) {
        el.texts.push_back(key + "=" + v->as_text());
        return;
    }
    std::string store = key;
    // On a resistor `mfactor=3` is stored as `m`, the same key the x-count in `passive` uses.
    if (is_m_key(name) && name != "m" && is_m_alias_kind(el.kind)) store = "m";
    // A single `tc` goes to the key that the first item of a `tc` list gets, so both spellings
    // agree.
    if (name == "tc") store = "tc1";
    el.params.insert_or_assign(store, v->as_num());
}

// Reads an `x` followed by digits and returns the count with the number of characters used,
// leaving any tail to the caller: `x12` gives 12 and 3. A lone `x`, or one followed by a
// non-digit, gives no result.
std::optional<std::pair<double, std::size_t>> parallel_count(std::string_view t) {
    if (t.size() < 2 || (t[0] != 'x' && t[0] != 'X')) return std::nullopt;
    std::size_t i = 1;
    double n = 0.0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') n = n * 10.0 + (t[i++] - '0');
    if (i == 1) return std::nullopt;
    return std::make_pair(n, i);
}

// Letters are matched in lower case. Those in the table go to `semi` with their node limits, and
// the rest go through the switch.
void element(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    static constexpr std::pair<char32_t, ElementKind> MODEL_LETTERS[] = {
        {U'd', ElementKind::Diode},  {U'q', ElementKind::Bjt},     {U'j', ElementKind::Jfet},
        {U'm', ElementKind::Mosfet}, {U'z', ElementKind::Mesfet},  {U'o', ElementKind::Ltra},
        {U's', ElementKind::VSwitch}, {U'u', ElementKind::Urc},    {U'y', ElementKind::Txl},
    };
    // `facts` is dereferenced for the table letters and for `t`, `a` and `&`, so each of these
    // needs an entry in `letter_facts`. A new letter handled the same way needs one too.
    const LetterFacts* facts = letter_facts(stmt.letter);
    for (const auto& [letter, kind] : MODEL_LETTERS)
        if (letter == stmt.letter) return semi(b, inst, stmt, span, kind, facts->min_nodes, facts->max_nodes);
    switch (stmt.letter) {
        case U'r':
        case U'c':
        case U'l':
            passive(b, inst, stmt, span);
            return;
        case U'k':
            coupling(b, inst, stmt, span);
            return;
        case U't':
            simple(b, inst, stmt, span, ElementKind::TLine, facts->min_nodes, false);
            return;
        case U'a':
            simple(b, inst, stmt, span, ElementKind::Special, facts->min_nodes, true);
            return;
        case U'&':
            simple(b, inst, stmt, span, ElementKind::FraProbe, facts->min_nodes, false);
            return;
        case U'e':
        case U'g':
            vc_source(b, inst, stmt, span);
            return;
        case U'f':
        case U'h':
            cc_source(b, inst, stmt, span);
            return;
        case U'b':
            behavioral_source(b, inst, stmt, span);
            return;
        case U'w':
            cswitch(b, inst, stmt, span);
            return;
        case U'p':
            cpl(b, inst, stmt, span);
            return;
        case U'@':
            fra_device(b, inst, stmt, span);
            return;
        case U'v':
        case U'i':
            sources::source(b, inst, stmt, span);
            return;
        default:
            break;
    }
    b.error(diag::DiagCode::UnknownElement, "Unsupported element `" + stmt.name + "`",
            stmt.name_span);
}

}  // namespace ostrel_netlist::elab::devices
