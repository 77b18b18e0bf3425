// Elements whose line is a list of nodes followed by a model name: D, Q, J,
// M, Z and also O, S, U, Y. Q and M lines take a varying number of nodes, so
// the model's position is found by asking which argument names a model.
#include <charconv>
#include <cmath>
#include <limits>

#include "devices.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_netlist/elab/dialect.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_netlist::elab::devices {

using ast::Arg;
using ast::ArgKind;
using ostrel_expr::lexer::fold;

namespace {

// Lengths and widths in the bin mismatch message: plain decimals that read
// back as the same number.
std::string plain_decimal(double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return std::to_string(v);
    return std::string(buf, r.ptr);
}

double param_or(const std::map<std::string, double>& params, const char* key, double fallback) {
    auto it = params.find(key);
    return it == params.end() ? fallback : it->second;
}

// Where the model name stands among the positional arguments, if anywhere.
std::optional<std::size_t> model_position(Builder& b, const Inst& inst,
                                          const ast::ElementStmt& stmt, const Split& s,
                                          std::size_t lo, std::size_t last) {
    const std::size_t c = s.positional.size();
    for (std::size_t p = lo; p <= last; ++p) {
        const Arg& a = *s.positional[p];
        auto w = a.word();
        if (a.kind.is<ArgKind::Braced>() || a.kind.is<ArgKind::Quoted>()) return p;
        if (!w || !b.has_model(inst, *w, stmt.letter)) continue;
        // A four-terminal MOSFET whose bulk node happens to name a card: only
        // a VDMOS card (or none that binds) makes this a three-node line.
        if (stmt.letter == U'm' && p == 3 && c >= 5) {
            auto bound = b.model(inst, *w, U'm', a.span);
            if (bound && bound->second != "vdmos") continue;
        }
        return p;
    }
    return std::nullopt;
}

// MOSFET lines carry at most six nodes; a BSIM-SOI card takes a seventh,
// its temperature node.
constexpr std::size_t MOS_NODES = 6;
constexpr std::size_t SOI_NODES = 7;

// Whether a model word of an M line binds a BSIM-SOI card (a binned family
// by its first card).
bool soi_card(Builder& b, const Inst& inst, const Arg& a) {
    auto w = a.word();
    if (!w) return false;
    auto bound = b.model(inst, *w, U'm', a.span);
    if (!bound) {
        for (const auto* card : b.binned(inst, fold(*w) + "."))
            if (auto cn = build::model_name(*card->stmt, *inst.frame)) {
                bound = b.model(inst, *cn, U'm', a.span);
                break;
            }
    }
    if (!bound) return false;
    auto m = b.circuit.models.find(bound->first);
    if (m == b.circuit.models.end()) return false;
    const auto* schema = b.elab_options->cards;
    if (!schema) return false;
    auto level = m->second.params.find("level");
    std::optional<double> lv;
    if (level != m->second.params.end()) lv = level->second;
    auto card = schema->card_for(bound->second, lv);
    const auto* c = std::get_if<const dialect::Card*>(&card);
    return c && *c && (*c)->max_nodes == SOI_NODES;
}

// No argument names a model: the first possible position is reported,
// unless the words say better what the user meant. A card of an unknown type
// or a subcircuit among them is the one meant; when the first possible
// position holds a node, the model is the last word that is no node.
void meant_model(Builder& b, const Inst& inst, const Split& s, std::size_t lo, std::size_t last) {
    // Part names such as 2N3904 read as numbers ("4k7" form); a node number
    // or an area is written without such letters.
    auto plain = [](std::string_view w) {
        return w.find_first_not_of("0123456789.+-eE") == std::string_view::npos;
    };
    const Arg* meant = s.positional[lo];
    const Arg* named = nullptr;
    for (std::size_t p = lo; p <= last && !named; ++p) {
        auto w = s.positional[p]->word();
        if (!w) continue;
        std::string n = fold(*w);
        if (b.unknown_type_card(inst, n) || b.subckt_named(inst, n)) named = s.positional[p];
    }
    if (named) {
        meant = named;
    } else if (b.known_node(inst, *meant->word()) || plain(*meant->word())) {
        for (std::size_t p = last; p > lo; --p) {
            auto w = s.positional[p]->word();
            if (w && !b.known_node(inst, *w) && !plain(*w)) {
                meant = s.positional[p];
                break;
            }
        }
    }
    b.undefined_model(inst, *meant->word(), meant->span);
}

// The area and flag words after the model name; problems leave the element built.
void trailing(Builder& b, const Inst& inst, Element& el, const Split& s, std::size_t from) {
    bool area = false;
    for (std::size_t i = from; i < s.positional.size(); ++i) {
        const Arg& a = *s.positional[i];
        if (auto w = a.word(); w && is_flag_word(fold(*w))) {
            el.flags.push_back(fold(*w));
            continue;
        }
        if (area) {
            b.error(diag::DiagCode::Syntax, "Unknown parameter", a.span);
            continue;
        }
        if (!a.kind.is<ArgKind::Braced>() && !is_number_word(a)) {
            b.error(diag::DiagCode::Syntax, "Unknown parameter", a.span);
            continue;
        }
        area = true;
        auto v = inst.frame->eval_arg(a);
        if (!v) continue;
        if (v->is_text()) {
            b.error(diag::DiagCode::BadValue, "Numeric value expected.", a.span);
            continue;
        }
        el.params.insert_or_assign("area", frame::clamp_value(v->as_num()));
    }
}

// The rules a MOSFET's bound model imposes on its line; false drops it.
bool mosfet_checks(Builder& b, Element& el, const std::string& kind, const Split& s,
                   const ast::ElementStmt& stmt, const Arg& model_arg, Span span) {
    if (kind == "vdmos") {
        if (el.nodes.size() == 4) {
            if (el.nodes[2] != el.nodes[3]) {
                b.error(diag::DiagCode::NodeCount,
                        "The Vertical DMOS FET requires the source and bulk to be the same node.",
                        span);
                return false;
            }
            el.nodes.resize(3);
        }
        return true;
    }
    if (el.nodes.size() == 3) {
        b.error(diag::DiagCode::NodeCount, stmt.name + ": Node or model name expected.",
                model_arg.span);
        return false;
    }
    if (kind != "nmos" && kind != "pmos") return true;
    const auto& models = b.circuit.models.get();
    auto m = models.find(*el.model);
    if (m == models.end()) return true;
    auto level = m->second.params.find("level");
    if (level == m->second.params.end() || level->second != 6.0) return true;
    // The level-6 model has no multiplier of its own; mfactor is the one.
    for (const auto& [name, value] : s.named) {
        if (name == "m") {
            b.error(diag::DiagCode::Syntax, "Unknown parameter", value->span);
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_number_word(const Arg& a) {
    auto w = a.word();
    return w && ostrel_units::parse_number_with(*w, false).has_value();
}

std::optional<std::string> binned_model(Builder& b, const Inst& inst,
                                        const std::map<std::string, double>& params,
                                        std::string_view name, Span span) {
    const std::string n = fold(name);
    const double l = param_or(params, "l", 1e-4);
    const double w = param_or(params, "w", 1e-4);
    std::vector<std::string> names;
    for (const auto* card : b.binned(inst, n + "."))
        if (auto cn = build::model_name(*card->stmt, *inst.frame)) names.push_back(std::move(*cn));
    if (names.empty()) {
        b.undefined_model(inst, n, span);
        return std::nullopt;
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const auto& cand : names) {
        auto bound = b.model(inst, cand, U'm', span);
        if (!bound) {
            // A card of another family under a bin's name has said nothing yet.
            if (!b.has_card(inst, cand, U'm'))
                b.error(diag::DiagCode::UndefinedModel, "Undefined model \"" + cand + "\".", span);
            return std::nullopt;
        }
        const auto& mp = b.circuit.models.at(bound->first).params;
        double lmax = param_or(mp, "lmax", inf), wmax = param_or(mp, "wmax", inf);
        if (lmax == 0.0) lmax = inf;
        if (wmax == 0.0) wmax = inf;
        if (param_or(mp, "lmin", 0.0) <= l && l <= lmax && param_or(mp, "wmin", 0.0) <= w &&
            w <= wmax)
            return bound->first;
    }
    std::string list;
    for (const auto& cand : names) {
        if (!list.empty()) list += " and ";
        list += "\"" + cand + "\"";
    }
    b.error(diag::DiagCode::UndefinedModel,
            "Node or model name expected. Note: Models " + list + " are defined, but length (" +
                plain_decimal(l) + ") and/or width (" + plain_decimal(w) + ") don't match.",
            span);
    return std::nullopt;
}

void semi(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span, ElementKind kind,
          std::size_t lo, std::size_t hi) {
    Split s = split(stmt.args);
    const std::size_t c = s.positional.size();
    const std::size_t last = c == 0 ? 0 : std::min(c - 1, hi);
    if (last < lo) {
        b.error(diag::DiagCode::NodeCount, stmt.name + ": Node or model name expected.",
                stmt.name_span);
        return;
    }
    auto at = model_position(b, inst, stmt, s, lo, last);
    const bool mos = stmt.letter == U'm';
    // Only a BSIM-SOI card takes a seventh node: any other model there reads
    // as it does after six nodes.
    if (mos && at && *at == SOI_NODES && !soi_card(b, inst, *s.positional[*at])) at.reset();
    if (!at) {
        if (mos) {
            // A BSIM-SOI card after more nodes than it takes: say so.
            for (std::size_t p = last + 1; p < c; ++p) {
                auto w = s.positional[p]->word();
                if (!w || !b.has_model(inst, *w, U'm')) continue;
                if (p > SOI_NODES && soi_card(b, inst, *s.positional[p])) {
                    b.error(diag::DiagCode::NodeCount,
                            stmt.name + ": too many nodes (" + std::to_string(p) +
                                "): a BSIM-SOI MOSFET takes at most 7.",
                            span);
                    return;
                }
                break;
            }
        }
        const Arg& first = *s.positional[lo];
        if (first.word())
            meant_model(b, inst, s, lo, mos ? std::min(last, MOS_NODES) : last);
        else
            b.error(diag::DiagCode::NodeCount, stmt.name + ": Node or model name expected.",
                    stmt.name_span);
        return;
    }
    const std::size_t f = *at;
    auto created = b.new_element(inst, stmt, kind);
    Element& el = created.first;
    auto ids = nodes(b, inst, {s.positional.begin(), s.positional.begin() + f});
    if (!ids) return;
    el.nodes = std::move(*ids);
    // Named pairs first: a binned MOSFET card is chosen by the element's L and W.
    for (const auto& [name, value] : s.named) apply_named(b, inst, el, name, *value);

    const Arg& model_arg = *s.positional[f];
    auto text = inst.frame->text(model_arg);
    if (!text) return;
    auto bound = b.model(inst, *text, stmt.letter, model_arg.span);
    std::string model_kind;
    if (bound) {
        el.model = std::move(bound->first);
        model_kind = std::move(bound->second);
    } else if (b.has_card(inst, *text, stmt.letter)) {
        // The card exists but did not build; binding has said why.
        return;
    } else if (stmt.letter == U'm') {
        auto chosen = binned_model(b, inst, el.params, *text, model_arg.span);
        if (!chosen) return;
        model_kind = b.circuit.models.at(*chosen).kind;
        el.model = std::move(*chosen);
    } else {
        b.undefined_model(inst, *text, model_arg.span);
        return;
    }
    if (stmt.letter == U'm' && !mosfet_checks(b, el, model_kind, s, stmt, model_arg, span)) return;
    trailing(b, inst, el, s, f + 1);
    b.push(std::move(el), std::move(created.second), span);
}

}  // namespace ostrel_netlist::elab::devices
