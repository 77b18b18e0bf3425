// Applying one edit operation to a schematic in memory or to netlist text.
// Every check runs before the first change, so a refused operation leaves
// the document exactly as it was.
#include <limits>
#include <unordered_set>

#include "ostrel_schematic/netlist/connectivity.hpp"
#include "ostrel_session/session/ops.hpp"
#include "ostrel_support/debug_quote.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/nearest.hpp"

namespace ostrel_session::ops {

namespace sch = ostrel_schematic;
using Result = ostrel::Expected<OpEffect, OpError>;

namespace {

// The characters with Unicode's White_Space property. The zero-width space U+200B is not among
// them.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Walks decoded characters rather than bytes, so a no-break space (two bytes in UTF-8) is found as
// well as a plain one.
bool has_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto d = ostrel::encoding::utf8_decode(s, i);
        if (is_unicode_space(d.ch)) return true;
        i += d.len;
    }
    return false;
}

// A document is edited in memory; replacing must not grow it without bound.
constexpr std::size_t MAX_TEXT_BYTES = std::size_t{256} << 20;

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Text fields written into one line of the file: a line break would turn
// into further records when the file is read again.
std::optional<OpError> one_line(std::string_view field, std::string_view value) {
    // A lone carriage return counts as a line break too.
    if (!has_line_break(value)) return std::nullopt;
    return OpError::invalid("`" + std::string(field) + "` must not contain a line break");
}

bool iequals(std::string_view a, std::string_view b) { return sch::iequals_ascii(a, b); }

// Why a name can't be an instance name (the window's editor refuses it in
// the same words): the netlist reads a name up to its first blank or "(",
// "=", "{", and ";", "$" or a quote mark there start a comment or a quoted
// text, so the part would be read as another name and stray words.
std::optional<OpError> inst_name_refusal(std::string_view name) {
    constexpr std::string_view BLANKS = " \t\r\n\v\f";
    auto b = name.find_first_not_of(BLANKS);
    if (b == std::string_view::npos) return std::nullopt;
    // Blanks around the name are left out of the judgement; only those inside it would split it.
    name = name.substr(b, name.find_last_not_of(BLANKS) - b + 1);
    std::string shown(name);
    if (shown.size() > 40) {
        // Steps back over UTF-8 continuation bytes so that the cut falls between characters. With
        // a three-byte character in bytes 39 to 41, byte 40 is a continuation and byte 39 a lead
        // byte, so 39 bytes are kept and the character is dropped whole.
        std::size_t cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown = shown.substr(0, cut) + "\u2026";
    }
    const std::string quoted = "\"" + shown + "\" can't be an instance name: the netlist ";
    // The first test that matches gives the message: `R 1;x` is refused for its blank, not for its
    // semicolon.
    if (name.find_first_of(BLANKS) != std::string_view::npos)
        return OpError::invalid(quoted + "ends a name at its first blank and reads the rest as the part's nodes and value.");
    if (auto at = name.find_first_of("(={"); at != std::string_view::npos)
        return OpError::invalid(quoted + "ends a name at \"" + std::string(1, name[at]) + "\".");
    if (auto at = name.find_first_of(";$"); at != std::string_view::npos)
        return OpError::invalid(quoted + "reads \"" + std::string(1, name[at]) + "\" as the start of a comment.");
    if (name.find('"') != std::string_view::npos)
        return OpError::invalid(quoted + "reads a quote mark as the start of a quoted text.");
    return std::nullopt;
}

sch::Point to_point(Pt p) { return {p.x, p.y}; }

// Text as a TEXT item holds it: line ends become the two characters \n.
std::string normalise_text(std::string_view text) {
    // The carriage return of a CR LF pair is dropped and the line feed becomes a backslash and an
    // n. A carriage return on its own is kept, which the one_line check after this call then
    // refuses.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n')
            out += "\\n";
        else
            out += text[i];
    }
    return out;
}

// The first character of a text item tells its kind: `!` a directive, `;` a comment.
bool has_kind_mark(std::string_view t) { return !t.empty() && (t[0] == '!' || t[0] == ';'); }

// Adds in 64 bits, where two 32-bit values can't overflow, and then checks the range. 2147483647
// moved by 1 gives nothing rather than wrapping to a negative coordinate.
std::optional<sch::Point> shifted(sch::Point p, std::int32_t dx, std::int32_t dy) {
    std::int64_t x = std::int64_t{p.x} + dx, y = std::int64_t{p.y} + dy;
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    if (x < lo || x > hi || y < lo || y > hi) return std::nullopt;
    return sch::Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

// An empty search string matches the first text item there is.
bool texts_match(const sch::AscItem& item, std::string_view contains) {
    const auto* t = std::get_if<sch::Text>(&item);
    return t && t->text.find(contains) != std::string::npos;
}

std::optional<sch::library::ResolvedSymbol> resolve(sch::library::SymbolLibrary& lib, std::string_view name,
                                                     const std::optional<std::filesystem::path>& folder) {
    // An entry found without a loaded symbol counts as not found, so callers may use `symbol`
    // without testing it again.
    auto r = lib.resolve(name, folder);
    if (!r || !r->symbol) return std::nullopt;
    return r;
}

// The attribute names the netlister and the window read; with the
// symbol's own, every name an instance can usefully set.
constexpr std::string_view NETLIST_ATTRS[] = {"InstName",   "Prefix",     "SpiceModel",  "Value",
                                              "Value2",     "SpiceLine",  "SpiceLine2",  "SpiceLine3",
                                              "Description", "ModelFile", "Def_Sub",     "Type",
                                              "User1",      "User2",      "User3",       "User4",
                                              "User5"};

// A name nothing reads is kept, as the file format allows, but said: a
// misspelt Value would leave the symbol's default in the netlist.
void warn_unread_attr(OpEffect& fx, std::string_view key, const sch::Symbol* sym) {
    // Both the fixed names and the symbol's own attributes count as read, compared without regard
    // to case. Without a symbol only the fixed names are known.
    std::vector<std::string> known;
    for (auto k : NETLIST_ATTRS) known.emplace_back(k);
    if (sym)
        for (const auto& item : sym->items)
            if (const auto* a = std::get_if<sch::Attr>(&item)) known.push_back(a->key);
    for (const auto& k : known)
        if (iequals(k, key)) return;
    std::string text = "attribute " + std::string(key) + " is read neither by the symbol nor by the netlist";
    auto near = ostrel::nearest::names(key, known, 1);
    text += near.empty() ? "; it is kept but has no effect" : "; did you mean " + near[0] + "?";
    fx.warnings.push_back(std::move(text));
}

// Builds the whole instance aside and appends it last. Before that only `fx` is written, and a
// refused operation doesn't return it.
Result place_symbol(sch::Schematic& s, const op::PlaceSymbol& o, OpEffect fx, sch::library::SymbolLibrary& lib,
                    const std::optional<std::filesystem::path>& folder) {
    if (auto e = one_line("symbol", o.symbol)) return ostrel::unexpected(*e);
    for (const auto& [k, v] : o.attrs) {
        if (auto e = one_line("attrs", k)) return ostrel::unexpected(*e);
        if (auto e = one_line("attrs", v)) return ostrel::unexpected(*e);
    }
    sch::Orientation orient = sch::Orientation::R0;
    // A missing or empty orientation means R0.
    if (o.orientation && !o.orientation->empty()) {
        auto p = sch::parse_orientation(*o.orientation);
        if (!p)
            return ostrel::unexpected(
                OpError::invalid("bad orientation " + ostrel::debug_quote(*o.orientation) + " (R0..R270, M0..M270)"));
        orient = *p;
    }
    auto found = resolve(lib, o.symbol, folder);
    if (!found)
        return ostrel::unexpected(
            OpError::not_found("symbol " + ostrel::debug_quote(o.symbol) + " not found in the symbol library"));
    std::string name;
    // Points into the operation's own attributes; null means that no name was asked for.
    const std::string* given = nullptr;
    // Keys compare without case, and the first InstName counts. Further ones are skipped when the
    // attributes are copied below.
    for (const auto& [k, v] : o.attrs)
        if (iequals(k, "InstName")) {
            given = &v;
            break;
        }
    if (given) {
        if (auto e = inst_name_refusal(*given)) return ostrel::unexpected(*e);
        // Names that differ only in case are the same: `r1` is refused when `R1` is on the sheet.
        for (const auto* inst : s.symbols())
            if (iequals(inst->inst_name(), *given))
                return ostrel::unexpected(OpError::invalid("instance name " + *given + " is already used"));
        name = *given;
    } else {
        // The symbol's own prefix picks the number series; a symbol without one is numbered under
        // X.
        auto prefix = found->symbol->attr("Prefix");
        name = next_inst_name(s, prefix ? *prefix : std::string_view("X"));
    }
    sch::SymbolInstance inst;
    // The record names a library symbol as LTspice writes it, whatever the
    // separators given; one found by its bare name keeps the name as given.
    inst.name = found->kind == sch::library::ResolutionKind::Exact ? sch::library::record_name(found->rel) : o.symbol;
    inst.pos = to_point(o.at);
    inst.orientation = orient;
    // The name goes in first, as settled above, so the loop below leaves out whatever InstName the
    // caller gave.
    inst.attrs.push_back(sch::Attr::make("InstName", name));
    for (const auto& [k, v] : o.attrs)
        if (!iequals(k, "InstName")) {
            inst.attrs.push_back(sch::Attr::make(k, v));
            warn_unread_attr(fx, k, found->symbol.get());
        }
    s.items.emplace_back(std::move(inst));
    // The index is that of the item just appended. Indices reported in `fx` hold only until an
    // item before them is deleted.
    fx.added.push_back(s.items.size() - 1);
    fx.inst_name = name;
    return fx;
}

// Works in two phases: every new position is computed on copies, then the copies are stored.
// Should a wire at the edge of the range fail to move, the symbol hasn't moved either.
Result move(sch::Schematic& s, const op::Move& o, OpEffect fx, sch::library::SymbolLibrary& lib,
            const std::optional<std::filesystem::path>& folder) {
    auto idx = find_target(s.items, o.target);
    if (!idx) return ostrel::unexpected(idx.error());
    // The pin positions are taken before the move, because the wires to be dragged still end
    // there. A symbol that can't be resolved has no known pins and moves without its wires.
    std::vector<sch::Point> pins;
    if (const auto* inst = std::get_if<sch::SymbolInstance>(&s.items[*idx]); inst && o.drag_wires)
        if (auto r = resolve(lib, inst->name, folder)) pins = sch::connectivity::pin_points(*inst, *r->symbol);
    const auto range = OpError::invalid("the move leaves the sheet's coordinate range");
    // Compute every moved point first, so a refusal changes nothing.
    sch::AscItem moved = s.items[*idx];
    // Shifts the copy in place. A wire whose first end moved and whose second left the range is
    // half shifted, but only in the copy, which is then thrown away.
    bool ok = std::visit(
        [&](auto& r) {
            using T = std::decay_t<decltype(r)>;
            auto shift = [&](sch::Point& p) {
                auto n = shifted(p, o.dx, o.dy);
                if (n) p = *n;
                return n.has_value();
            };
            if constexpr (std::is_same_v<T, sch::Wire> || std::is_same_v<T, sch::BusTap>)
                return shift(r.a) && shift(r.b);
            else if constexpr (std::is_same_v<T, sch::Flag> || std::is_same_v<T, sch::DataFlag> ||
                               std::is_same_v<T, sch::SymbolInstance> || std::is_same_v<T, sch::Text>)
                return shift(r.pos);
            else
                return false;
        },
        moved);
    // Tested before `ok`, since these kinds also come back as false and would otherwise be refused
    // with the message about the range.
    if (std::holds_alternative<sch::Shape>(moved) || std::holds_alternative<sch::UnknownLine>(moved))
        return ostrel::unexpected(OpError::invalid("this item cannot be moved"));
    if (!ok) return ostrel::unexpected(range);
    std::vector<std::pair<std::size_t, sch::Wire>> dragged;
    if (!pins.empty()) {
        auto on_pin = [&](sch::Point p) { return std::find(pins.begin(), pins.end(), p) != pins.end(); };
        for (std::size_t i = 0; i < s.items.size(); ++i) {
            const auto* w = std::get_if<sch::Wire>(&s.items[i]);
            if (!w || i == *idx) continue;
            sch::Wire nw = *w;
            bool touched = false;
            // Each end is judged on its own. A wire from (0,0) to (64,0) whose right end is on a
            // pin moved by dx 16 becomes (0,0) to (80,0), while a wire with both ends on pins
            // moves whole. A wire that merely passes over a pin stays.
            for (sch::Point* p : {&nw.a, &nw.b}) {
                if (!on_pin(*p)) continue;
                auto n = shifted(*p, o.dx, o.dy);
                if (!n) return ostrel::unexpected(range);
                *p = *n;
                touched = true;
            }
            if (touched) dragged.emplace_back(i, std::move(nw));
        }
    }
    // Nothing can be refused from here on. The effect lists the moved item first and the dragged
    // wires after it.
    s.items[*idx] = std::move(moved);
    fx.modified.push_back(*idx);
    for (auto& [i, w] : dragged) {
        s.items[i] = std::move(w);
        fx.modified.push_back(i);
    }
    return fx;
}

Result set_attribute(sch::Schematic& s, const op::SetAttribute& o, OpEffect fx, sch::library::SymbolLibrary& lib,
                     const std::optional<std::filesystem::path>& folder) {
    auto idx = find_target(s.items, o.target);
    if (!idx) return ostrel::unexpected(idx.error());
    auto* inst = std::get_if<sch::SymbolInstance>(&s.items[*idx]);
    if (!inst) return ostrel::unexpected(OpError::invalid("attributes belong to symbols"));
    // An empty value means removal, which InstName doesn't allow: the other operations find an
    // instance by it.
    if (iequals(o.key, "InstName") && o.value.empty())
        return ostrel::unexpected(OpError::invalid("InstName cannot be empty"));
    if (iequals(o.key, "InstName"))
        if (auto e = inst_name_refusal(o.value)) return ostrel::unexpected(*e);
    if (auto e = one_line("key", o.key)) return ostrel::unexpected(*e);
    if (auto e = one_line("value", o.value)) return ostrel::unexpected(*e);
    if (o.value.empty()) {
        // Removes every attribute of that key, whatever its case. Removing one that isn't there
        // succeeds and changes nothing.
        std::erase_if(inst->attrs, [&](const sch::Attr& a) { return iequals(a.key, o.key); });
    } else if (auto r = inst->set_attr(o.key, o.value); !r) {
        return ostrel::unexpected(OpError::invalid(r.error().message()));
    }
    if (!o.value.empty()) {
        auto r = resolve(lib, inst->name, folder);
        // The change is already made; this adds at most a warning. A symbol that can't be resolved
        // is passed as null, and the key is then judged by the fixed names alone.
        warn_unread_attr(fx, o.key, r ? r->symbol.get() : nullptr);
    }
    fx.modified.push_back(*idx);
    return fx;
}

}  // namespace

// Returns the index of the first item that matches, so of two equal wires the one earlier in the
// file is taken.
ostrel::Expected<std::size_t, OpError> find_target(const std::vector<sch::AscItem>& items, const Target& t) {
    std::size_t text_no = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        bool hit = std::visit(
            [&](const auto& tg) {
                using T = std::decay_t<decltype(tg)>;
                if constexpr (std::is_same_v<T, target::Instance>) {
                    const auto* s = std::get_if<sch::SymbolInstance>(&item);
                    // Instance names compare without regard to ASCII case, as they do when one is
                    // placed.
                    return s && iequals(s->inst_name(), tg.name);
                } else if constexpr (std::is_same_v<T, target::Wire>) {
                    const auto* w = std::get_if<sch::Wire>(&item);
                    auto a = to_point(tg.a), b = to_point(tg.b);
                    // A wire has no direction: both orders of its ends match.
                    return w && ((w->a == a && w->b == b) || (w->a == b && w->b == a));
                } else if constexpr (std::is_same_v<T, target::Flag>) {
                    const auto* f = std::get_if<sch::Flag>(&item);
                    // Without a name the position alone decides. With one it must match exactly,
                    // case included, which tells apart flags that share a point.
                    return f && f->pos == to_point(tg.at) && (!tg.name || f->name == *tg.name);
                } else if constexpr (std::is_same_v<T, target::Text>) {
                    if (!std::holds_alternative<sch::Text>(item)) return false;
                    // The index counts text items only, from 0: in wire, text, text, index 1 is
                    // the third item. The counter moves as a side effect of the comparison, so
                    // each text must be visited exactly once and in order.
                    return text_no++ == tg.index;
                } else if constexpr (std::is_same_v<T, target::TextMatching>) {
                    return texts_match(item, tg.contains);
                } else {
                    // Here the index counts items of every kind; one past the end matches nothing
                    // and is reported as not found.
                    return i == tg.index;
                }
            },
            t);
        if (hit) return i;
    }
    return ostrel::unexpected(OpError::not_found("no such item: " + debug_string(t)));
}

// Gives the prefix with the lowest free number: with R1 and R3 on the sheet the next is R2. The
// prefix compares without case but is written as given.
std::string next_inst_name(const sch::Schematic& s, std::string_view prefix) {
    std::unordered_set<std::uint64_t> used;
    for (const auto* inst : s.symbols()) {
        std::string_view name = inst->inst_name();
        // The length test comes first. It also makes sure that there is a byte right after the
        // prefix for the next check to read.
        if (name.size() <= prefix.size() || !iequals(name.substr(0, prefix.size()), prefix)) continue;
        // A prefix that ends inside a multi-byte character does not match.
        if ((static_cast<unsigned char>(name[prefix.size()]) & 0xC0) == 0x80) continue;
        std::string_view rest = name.substr(prefix.size());
        // One plus sign before the digits is skipped, so `R+2` takes up the number 2.
        if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
        if (rest.empty()) continue;
        std::uint64_t v = 0;
        bool number = true;
        for (char c : rest) {
            // Only a rest made of digits alone takes up a number: `R1a` leaves 1 free, while `R01`
            // counts as 1.
            if (c < '0' || c > '9') {
                number = false;
                break;
            }
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
            // Stopping above the 32-bit range keeps the 64-bit value from overflowing on a long
            // row of digits. Such a name takes up no number.
            if (v > std::numeric_limits<std::uint32_t>::max()) {
                number = false;
                break;
            }
        }
        if (number) used.insert(v);
    }
    // Ends because `used` is finite; gaps are filled before the series grows.
    std::uint64_t n = 1;
    while (used.count(n)) ++n;
    return std::string(prefix) + std::to_string(n);
}

// Each branch answers for its own operation and makes its checks before it touches the schematic.
// An operation with no branch here falls through to the last one, which works on the schematic's
// text.
Result apply_schematic(sch::Schematic& s, const Operation& operation, sch::library::SymbolLibrary& lib,
                       const std::optional<std::filesystem::path>& folder) {
    OpEffect fx;
    fx.description = describe(operation);
    return std::visit(
        [&](const auto& o) -> Result {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, op::PlaceSymbol>) {
                return place_symbol(s, o, std::move(fx), lib, folder);
            } else if constexpr (std::is_same_v<O, op::AddWire>) {
                if (o.a == o.b) return ostrel::unexpected(OpError::invalid("zero-length wire"));
                auto push = [&](Pt a, Pt b) {
                    s.items.emplace_back(sch::Wire{to_point(a), to_point(b), sch::Raw()});
                    fx.added.push_back(s.items.size() - 1);
                };
                // Ends that share neither x nor y are joined by two wires, the horizontal one
                // first: (0,0) to (64,32) runs through the corner (64,0). The shared corner keeps
                // them connected, and both are reported as added.
                if (o.a.x != o.b.x && o.a.y != o.b.y) {
                    Pt corner{o.b.x, o.a.y};
                    push(o.a, corner);
                    push(corner, o.b);
                } else {
                    push(o.a, o.b);
                }
                return fx;
            } else if constexpr (std::is_same_v<O, op::AddFlag>) {
                // The flag's name must stay one word when the file is read again, so Unicode
                // blanks inside it are refused as well as ASCII ones.
                if (sch::trim(o.name).empty() || has_space(o.name))
                    return ostrel::unexpected(OpError::invalid("bad net name " + ostrel::debug_quote(o.name)));
                sch::Flag f;
                f.pos = to_point(o.at);
                f.name = o.name;
                s.items.emplace_back(std::move(f));
                fx.added.push_back(s.items.size() - 1);
                return fx;
            } else if constexpr (std::is_same_v<O, op::AddText>) {
                std::string t = normalise_text(o.text);
                // The text is normalised first, so ordinary line ends pass as a written-out `\n`;
                // only a stray carriage return is still refused.
                if (auto e = one_line("text", t)) return ostrel::unexpected(*e);
                // A mark already in the text wins over the `directive` flag. Otherwise `.tran 1m`
                // as a directive is stored as `!.tran 1m`, and as a comment with a semicolon in
                // front.
                if (!has_kind_mark(t)) t.insert(0, o.directive ? "!" : ";");
                sch::Text item;
                item.pos = to_point(o.at);
                item.just.kind = sch::Justification::Left;
                item.size = 2;
                item.text = std::move(t);
                s.items.emplace_back(std::move(item));
                fx.added.push_back(s.items.size() - 1);
                return fx;
            } else if constexpr (std::is_same_v<O, op::EditText>) {
                auto idx = find_target(s.items, o.target);
                if (!idx) return ostrel::unexpected(idx.error());
                auto* item = std::get_if<sch::Text>(&s.items[*idx]);
                if (!item) return ostrel::unexpected(OpError::invalid("target is not a text item"));
                std::string t = normalise_text(o.text);
                if (auto e = one_line("text", t)) return ostrel::unexpected(*e);
                // New text without a mark takes over the old one, so editing a directive's words
                // doesn't turn it into something else. A mark given in the new text changes the
                // kind.
                if (!has_kind_mark(t) && has_kind_mark(item->text)) t.insert(0, 1, item->text[0]);
                item->text = std::move(t);
                fx.modified.push_back(*idx);
                return fx;
            } else if constexpr (std::is_same_v<O, op::Move>) {
                return move(s, o, std::move(fx), lib, folder);
            } else if constexpr (std::is_same_v<O, op::Rotate> || std::is_same_v<O, op::Mirror>) {
                auto idx = find_target(s.items, o.target);
                if (!idx) return ostrel::unexpected(idx.error());
                auto* inst = std::get_if<sch::SymbolInstance>(&s.items[*idx]);
                if (!inst) return ostrel::unexpected(OpError::invalid("only symbols can be rotated or mirrored"));
                // Only the orientation changes. The position stays, and so do wires that ended on
                // the symbol's pins.
                inst->orientation = std::is_same_v<O, op::Rotate> ? sch::rotated_cw(inst->orientation)
                                                                   : sch::mirrored(inst->orientation);
                fx.modified.push_back(*idx);
                return fx;
            } else if constexpr (std::is_same_v<O, op::SetAttribute>) {
                return set_attribute(s, o, std::move(fx), lib, folder);
            } else if constexpr (std::is_same_v<O, op::Delete>) {
                auto idx = find_target(s.items, o.target);
                if (!idx) return ostrel::unexpected(idx.error());
                // Every later item moves down by one, so an item index noted before a delete may
                // name another item after it: with item 2 gone, the former item 3 is item 2.
                s.items.erase(s.items.begin() + static_cast<std::ptrdiff_t>(*idx));
                fx.removed = 1;
                return fx;
            } else {
                // Text operations run on the schematic written out as text, and the result is
                // parsed again. The present schematic is replaced only after the new one has
                // passed its check, so a replacement that breaks the format is refused with
                // nothing lost.
                auto r = apply_text(s.to_text(), operation);
                if (!r) return ostrel::unexpected(r.error());
                auto fresh = sch::Schematic::parse_str(r->first);
                if (auto refusal = schematic_text_refusal(fresh, r->first)) return ostrel::unexpected(*refusal);
                // The file keeps its encoding and line ends.
                fresh.source.encoding = s.source.encoding;
                fresh.source.newline = s.source.newline;
                // All items are replaced at once; pointers into the former list no longer hold.
                s = std::move(fresh);
                return std::move(r->second);
            }
        },
        operation);
}

namespace {

// "\"* x\" on line 1": a line as a message shows it, cut short.
std::string quoted_line(std::string_view text, std::uint64_t number) {
    // Lines count from 1. A number past the end of the text gives an empty line rather than an
    // error.
    std::string_view line = text;
    for (std::uint64_t n = 1; n < number; ++n) {
        auto end = line.find('\n');
        line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
    }
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The cut is made by bytes and may split a character; to_valid_utf8 below mends the torn end
    // before the line is quoted.
    std::string shown(line.substr(0, 60));
    if (line.size() > 60) shown += "...";
    return ostrel::debug_quote(ostrel::encoding::to_valid_utf8(shown)) + " on line " + std::to_string(number);
}

// Tells a text with at least one understood record, or a sheet, from one whose lines were all kept
// as unknown.
bool has_records(const sch::Schematic& s) {
    if (s.sheet) return true;
    for (const auto& item : s.items)
        if (!std::holds_alternative<sch::UnknownLine>(item)) return true;
    return false;
}

std::optional<OpError> symbol_text_refusal(const sch::Schematic& parsed, std::string_view text, std::string_view kind) {
    // No such line means that no records of a symbol were found, and the caller goes on with its
    // own checks.
    auto line = sch::symbol_record_line(parsed);
    if (!line) return std::nullopt;
    return OpError::invalid("not a " + std::string(kind) + ": expected " +
                            (kind == "netlist" ? "SPICE netlist text" : ".asc records") +
                            ", got the records of a symbol (" + quoted_line(text, *line) +
                            "); a symbol belongs in a .asy file of its own");
}

}  // namespace

// The tests go from the most telling to the most general: a symbol's records, a header with
// nothing under it, then text that is no schematic at all. Each has its own message, so moving a
// general one forward would hide the better explanation.
std::optional<OpError> schematic_text_refusal(const sch::Schematic& parsed, std::string_view text, bool may_be_empty) {
    constexpr std::string_view HINT = "; a netlist belongs in a file of its own (create_design with .cir)";
    if (auto refusal = symbol_text_refusal(parsed, text, "schematic")) return refusal;
    // A text of its header alone would leave an empty sheet in place of the document.
    if (!may_be_empty && parsed.version && parsed.items.empty())
        return OpError::invalid(std::string("not a schematic: expected .asc records after the \"Version\" line, got ") +
                                (parsed.sheet ? "its SHEET line alone" : "none") +
                                "; a schematic's text holds its wires, flags, symbols and texts (delete items with "
                                "edit_schematic to remove them)");
    // The same test `fmt` makes of a file; the words here are an agent's.
    if (!sch::not_a_document(parsed, parsed.sheet.has_value())) return std::nullopt;
    // Without a version line the first line is the evidence shown, unless the text is blank
    // throughout, in which case there is no line worth quoting.
    if (!parsed.version) {
        const bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
        return OpError::invalid(std::string("not a schematic: expected .asc text beginning with a \"Version\" line, got ") +
                                (blank ? std::string("an empty text") : quoted_line(text, 1)) + std::string(HINT));
    }
    std::uint64_t line = parsed.diagnostics.empty() ? 2 : parsed.diagnostics.front().line;
    return OpError::invalid("not a schematic: expected .asc records after the \"Version\" line, got none (" +
                            quoted_line(text, line) + " is no record)" + std::string(HINT));
}

std::optional<OpError> netlist_text_refusal(std::string_view text) {
    // A netlist's first line is its title, whatever it says; only a text
    // that carries schematic records after a "Version" line is refused.
    if (text.rfind("Version", 0) != 0) return std::nullopt;
    auto parsed = sch::Schematic::parse_str(text);
    if (auto refusal = symbol_text_refusal(parsed, text, "netlist")) return refusal;
    // A title may well begin with the word: `Version 2 of the amplifier` above plain netlist lines
    // yields no schematic records and is accepted.
    if (!parsed.version || !has_records(parsed)) return std::nullopt;
    return OpError::invalid("not a netlist: expected SPICE netlist text, got the records of a schematic (" +
                            quoted_line(text, 1) + "); a schematic belongs in a .asc file of its own");
}

// Returns the new text and leaves the given one alone, so the caller decides whether to take it.
// It serves netlists directly and schematics through their written form; operations on schematic
// items are refused here.
ostrel::Expected<std::pair<std::string, OpEffect>, OpError> apply_text(std::string_view text, const Operation& operation) {
    OpEffect fx;
    fx.description = describe(operation);
    // The whole text is taken as given. Whether it is a fitting document is for the caller to
    // check.
    if (const auto* st = std::get_if<op::SetText>(&operation)) return std::make_pair(st->text, std::move(fx));
    const auto* rt = std::get_if<op::ReplaceText>(&operation);
    if (!rt) return ostrel::unexpected(OpError::invalid("'" + fx.description + "' applies to schematics only"));
    if (rt->find.empty()) return ostrel::unexpected(OpError::invalid("'find' must not be empty"));
    // A search that finds nothing is an error, so the caller doesn't take an unchanged text for a
    // successful edit.
    if (text.find(rt->find) == std::string_view::npos)
        return ostrel::unexpected(OpError::not_found("text not found: " + ostrel::debug_quote(rt->find)));
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    std::uint64_t done = 0;
    // Without a count every match is replaced. A count above the number of matches replaces those
    // there are, and a count of 0 returns the text unchanged.
    while (!rt->count || done < *rt->count) {
        auto at = text.find(rt->find, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos));
        // Checked before each append, so that a short pattern with a long replacement is stopped
        // before it takes up the memory.
        if (out.size() + rt->replace.size() > MAX_TEXT_BYTES)
            return ostrel::unexpected(OpError::invalid("the text would grow beyond " +
                                                       std::to_string(MAX_TEXT_BYTES >> 20) + " MiB"));
        out += rt->replace;
        // The search goes on in the source text behind the match, so a replacement isn't searched
        // again: `a` to `aa` turns `aba` into `aabaa` and ends. Matches don't overlap either: `aa`
        // is found once in `aaa`.
        pos = at + rt->find.size();
        ++done;
    }
    // Whatever follows the last match is copied unchanged.
    out.append(text.substr(pos));
    return std::make_pair(std::move(out), std::move(fx));
}

}  // namespace ostrel_session::ops
