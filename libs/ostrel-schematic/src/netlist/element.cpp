// Element lines, the attribute view, shorts, default models and bus names.
#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "ctx.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_support/utf8_case.hpp"

namespace ostrel_schematic::netlist {

namespace uni = ostrel_units::unicode;
using library::ascii_lower;

namespace {

// Sort key for a pin without a SpiceOrder, so that such pins come after the ordered ones.
constexpr std::int32_t NO_ORDER = std::numeric_limits<std::int32_t>::max();
// Longest single run of missing orders that Ctx::element fills with gap slots. It bounds each jump
// between two neighbouring orders, not their total.
constexpr std::int64_t max_gaps = 4096;
constexpr std::size_t A_NODES = 8;
// Nodes 1 to 5 of an A element are its inputs, 6 and 7 its outputs.
constexpr std::int32_t A_INPUTS = 5;

// Pads to at least two digits and never cuts: 7 with "NC_" gives "NC_07", 123 gives "NC_123".
std::string padded(const char* prefix, std::uint64_t n) {
    std::string d = std::to_string(n);
    if (d.size() < 2) d.insert(0, 1, '0');
    return prefix + d;
}

std::string first_word(std::string_view s) {
    s = trim(s);
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = uni::decode(s, i);
        if (uni::is_whitespace(c.ch)) break;
        i += c.len;
    }
    return std::string(s.substr(0, i));
}

// Strict whole-text parse: blanks around the number are allowed, anything else beside a sign and
// digits gives nothing. The plus is removed by hand because from_chars rejects it.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const bool neg = !s.empty() && s.front() == '-';
    std::string_view digits = neg ? s.substr(1) : s;
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t v = 0;
    // The minus sign stays in the parsed text, so the lowest 64-bit value still fits. A number out
    // of range comes back through ec and gives nothing.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// One node position of an element line. index is the pin's place in sym.pins(), the number
// conn.pin_net is keyed by, and has no meaning for a gap.
struct Slot {
    const Pin* pin;  // null for a gap
    std::size_t index;
};

// The words of a collapsed field: its runs between spaces that no bracket
// or quote holds, as byte ranges.
std::vector<std::pair<std::size_t, std::size_t>> field_words(std::string_view f) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    // The loop runs one step past the end with a made-up space, which closes the last word. Inside
    // an open bracket or quote that space does not count, and the check after the loop adds the
    // rest. "a={x + 1} b=2" gives two words, "a={x + 1}" and "b=2".
    for (std::size_t i = 0; i <= f.size(); ++i) {
        const char c = i < f.size() ? f[i] : ' ';
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ' ' && depth == 0) {
            if (i > start) out.emplace_back(start, i);
            start = i + 1;
        }
    }
    // An unclosed bracket or quote runs to the end.
    if (start < f.size()) out.emplace_back(start, f.size());
    return out;
}

// A letter or underscore first, then also digits and dots. The empty text must fail, since
// assignments passes one when it found no name.
bool is_param_name(std::string_view w) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (w.empty() || !letter(w[0])) return false;
    return std::all_of(w.begin(), w.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.'; });
}

// The position of a word's first "=" outside brackets that is no part of a
// comparison (==, <=, >=, !=).
std::size_t assignment_eq(std::string_view w) {
    // "x=a<=b" gives 1. "a==b" gives npos, because the first sign is followed by "=" and the
    // second is preceded by one.
    int depth = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const char c = w[i];
        if (c == '(' || c == '{' || c == '[') ++depth;
        else if (c == ')' || c == '}' || c == ']') --depth;
        else if (c == '=' && depth == 0) {
            const bool cmp = (i + 1 < w.size() && w[i + 1] == '=') ||
                             (i > 0 && (w[i - 1] == '<' || w[i - 1] == '>' || w[i - 1] == '!' || w[i - 1] == '='));
            if (!cmp) return i;
        }
    }
    return std::string_view::npos;
}

// A name=value of a collapsed field (name = value and name= value too): the
// name in ASCII lower case and the bytes it takes, value included.
struct Assignment {
    std::string name;
    std::size_t begin, end;
};

// Works on words, so a value with blanks in brackets or quotes stays whole. In "W = 2u L=1u" the
// words are W, =, 2u and L=1u: the first assignment takes words 0 to 2, bytes 0 to 6, and the
// second takes word 3. Words that belong to no assignment, such as a model name, are passed over.
std::vector<Assignment> assignments(std::string_view f) {
    const auto words = field_words(f);
    auto word = [&](std::size_t k) { return f.substr(words[k].first, words[k].second - words[k].first); };
    std::vector<Assignment> out;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string_view w = word(k);
        const std::size_t eq = assignment_eq(w);
        std::size_t last = k;
        std::string_view name;
        // A sign at position 0 has no name before it in this word. When the word ends with the
        // sign, the value is the next word, as in "W= 2u".
        if (eq != std::string_view::npos && eq > 0) {
            name = w.substr(0, eq);
            if (eq + 1 == w.size() && k + 1 < words.size()) last = k + 1;
        } else if (eq == std::string_view::npos && k + 1 < words.size() && word(k + 1).front() == '=') {
            name = w;
            last = word(k + 1) == "=" && k + 2 < words.size() ? k + 2 : k + 1;
        }
        if (!is_param_name(name)) continue;
        out.push_back({ascii_lower(name), words[k].first, words[last].second});
        // Continues after the value, so that a value word is not read as the name of another
        // assignment.
        k = last;
    }
    return out;
}

// A value field and whether the instance wrote it (not its symbol).
struct Field {
    std::string text;
    bool from_instance;
};

// A symbol's defaults give way to what the instance sets: each name the
// instance's own fields assign is taken out of the symbol's fields, so the
// line names it once, with the instance's value. Fields left empty go.
void drop_overridden(std::vector<Field>& fields) {
    // Names are compared in lower case, as assignments returns them. The set is gathered from all
    // instance fields first, because an instance's SpiceLine may override a name set in the
    // symbol's Value2.
    std::set<std::string> given;
    for (const auto& f : fields)
        if (f.from_instance)
            for (const auto& a : assignments(f.text)) given.insert(a.name);
    if (given.empty()) return;
    for (auto& f : fields) {
        if (f.from_instance) continue;
        const auto found = assignments(f.text);
        // Erases from the back so that the byte ranges still to be handled stay valid. With "w=5u"
        // from the instance, the symbol's "W=1u L=2u" becomes " L=2u", and collapse then removes
        // the blank left over.
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            if (given.count(it->name)) f.text.erase(it->begin, it->end - it->begin);
        f.text = collapse(f.text);
    }
    fields.erase(std::remove_if(fields.begin(), fields.end(), [](const Field& f) { return f.text.empty(); }),
                 fields.end());
}

}  // namespace

// Whitespace is only remembered and written before the next visible character, so none appears at
// either end: "  a \t b " gives "a b". field_words splits at plain spaces alone and depends on
// this for tabs and line breaks.
std::string collapse(std::string_view s) {
    std::string out;
    bool pending = false;
    for (std::size_t i = 0; i < s.size();) {
        auto c = uni::decode(s, i);
        if (uni::is_whitespace(c.ch)) {
            pending = !out.empty();
        } else {
            if (pending) out += ' ';
            pending = false;
            out.append(s.substr(i, c.len));
        }
        i += c.len;
    }
    return out;
}

// Decodes forward and remembers the end of the last visible character, so multi-byte whitespace is
// handled whole. Inner and leading whitespace stays; an all-blank text gives an empty one.
std::string trim_end_ws(std::string_view s) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto c = uni::decode(s, i);
        i += c.len;
        if (!uni::is_whitespace(c.ch)) end = i;
    }
    return std::string(s.substr(0, end));
}

// Takes a whole UTF-8 character, not one byte.
std::string first_char(std::string_view s) {
    if (s.empty()) return {};
    return std::string(s.substr(0, uni::decode(s, 0).len));
}

// Settles once whether the symbol fixes its own model text. That happens only for the prefix X, in
// two cases: the symbol's Value2 starts with its Value (Value "opamp", Value2 "OPAMP gain=2"), or
// the symbol has both Value2 and SpiceModel and neither side has a ModelFile. In the second case
// SpiceModel is used as the model file.
Attrs::Attrs(const SymbolInstance& i, const Symbol& s) : inst(i), sym(s) {
    std::string_view prefix_text;
    if (auto p = inst.attr("Prefix"))
        prefix_text = *p;
    else if (auto q = sym.attr("Prefix"))
        prefix_text = *q;
    const std::string_view tp = trim(prefix_text);
    const bool x_part = tp == "X" || tp == "x";
    bool value2_match = false;
    if (auto v2 = sym.attr("Value2")) {
        const std::string_view v = trim(sym.attr("Value").value_or(""));
        value2_match = !v.empty() && iequals_ascii(first_word(*v2), v);
    }
    model_as_lib = x_part && sym.attr("Value2") && sym.attr("SpiceModel") &&
                   !sym.attr("ModelFile") && !inst.attr("ModelFile");
    locked = x_part && (value2_match || model_as_lib);
}

// While locked, the instance's text for these three keys is ignored, even where the symbol has
// none. Otherwise the instance wins by having the attribute at all: an empty one hides the
// symbol's value.
std::optional<std::string_view> Attrs::get(std::string_view key) const {
    if (locked && (key == "SpiceModel" || key == "Value2" || key == "Value")) return sym.attr(key);
    if (auto v = inst.attr(key)) return v;
    return sym.attr(key);
}

std::optional<std::string> Attrs::nonempty(std::string_view key) const {
    auto v = get(key);
    if (!v) return std::nullopt;
    std::string_view t = trim(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Must name the same keys as get. If the two differed, drop_overridden would take symbol text for
// the instance's and remove the wrong defaults.
bool Attrs::from_instance(std::string_view key) const {
    if (locked && (key == "SpiceModel" || key == "Value2" || key == "Value")) return false;
    return inst.attr(key).has_value();
}

std::string Attrs::prefix() const {
    return std::string(trim(get("Prefix").value_or("")));
}

// The whole prefix must be J, but for resistors the first letter is enough. The value is compared
// as text, so "0" is a short while "0.0" is not. Ctx::element does not repeat this test and would
// write a line for a short.
bool is_short_element(const SymbolInstance& inst, const Symbol& sym) {
    Attrs a(inst, sym);
    const std::string p = ostrel::ascii::upper(a.prefix());
    if (p == "J") return true;
    if (!p.empty() && p[0] == 'R') {
        auto v = a.get("Value");
        return v && trim(*v) == "0";
    }
    return false;
}

namespace {

// The element name for a line named n, given the SPICE letter.
std::string element_name_for(std::string_view letter, std::string_view n) {
    // A name that already starts with the letter, in either case, stays as it is: R with "R1"
    // gives "R1", R with "Load" gives "R§Load". X always gets the letter and mark, so "X1" becomes
    // "X§X1".
    const bool x = ostrel::ascii::upper(letter) == "X";
    const std::string ln = ostrel::utf8::lower(n), ll = ostrel::utf8::lower(letter);
    if (x || ln.compare(0, ll.size(), ll) != 0) return std::string(letter) + "§" + std::string(n);
    return std::string(n);
}

}  // namespace

// Gives nothing for an instance that has no element line: a short, or a symbol without Prefix that
// is no block. A bus name is kept whole here, while Ctx::element splits it into one name per
// member.
std::optional<std::string> element_name(const SymbolInstance& inst, const Symbol& sym) {
    Attrs a(inst, sym);
    const std::string prefix = a.prefix();
    if (prefix.empty() && !sym.is_block()) return std::nullopt;
    if (is_short_element(inst, sym)) return std::nullopt;
    const std::string letter = prefix.empty() ? "X" : first_char(prefix);
    return element_name_for(letter, inst.inst_name());
}

// Changes only a u directly after a leading number: "4.7u" gives "4.7µ", "10uF" gives "10µF",
// "1e-6u" gives "1e-6µ". Names such as "u1" and signed values pass unchanged.
std::string micro_sign(std::string_view v) {
    std::size_t i = 0;
    bool digit = false;
    while (i < v.size() && ((v[i] >= '0' && v[i] <= '9') || v[i] == '.')) {
        digit = digit || v[i] != '.';
        ++i;
    }
    if (i == 0 || !digit) return std::string(v);
    // An e counts as an exponent only with digits after it. Otherwise i stays on the e and the
    // text is returned as it came.
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < v.size() && (v[j] == '+' || v[j] == '-')) ++j;
        if (j < v.size() && v[j] >= '0' && v[j] <= '9') {
            while (j < v.size() && v[j] >= '0' && v[j] <= '9') ++j;
            if (j == v.size()) return std::string(v);
            i = j;
        }
    }
    if (i < v.size() && (v[i] == 'u' || v[i] == 'U'))
        return std::string(v.substr(0, i)) + "µ" + std::string(v.substr(i + 1));
    return std::string(v);
}

// "D[3:0]" gives the base "D" and the indices 3, 2, 1, 0, in the written direction. "D[3]" has no
// colon and is no bus; "D[2:2]" is a bus of one member.
std::optional<Bus> parse_bus(std::string_view name) {
    const auto open = name.find('[');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view after = name.substr(open + 1);
    if (after.empty() || after.back() != ']') return std::nullopt;
    std::string_view inner = after.substr(0, after.size() - 1);
    const auto colon = inner.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto a = parse_i64(inner.substr(0, colon)), b = parse_i64(inner.substr(colon + 1));
    if (!a || !b) return std::nullopt;
    // Refuse ranges too large to expand rather than spend memory on them.
    const unsigned __int128 span =
        *a <= *b ? static_cast<unsigned __int128>(static_cast<__int128>(*b) - *a)
                 : static_cast<unsigned __int128>(static_cast<__int128>(*a) - *b);
    // span is the distance between the ends, so the bus has span + 1 members and equality is
    // already one too many. The distance is taken in 128 bits because two 64-bit ends can lie
    // further apart than 64 bits can hold.
    if (span >= max_bus_members) return std::nullopt;
    Bus bus{std::string(name.substr(0, open)), {}};
    // Tests for the end after adding, which includes both ends and keeps k from stepping past the
    // last index, where it could overflow.
    for (std::int64_t k = *a;; k += (*a <= *b ? 1 : -1)) {
        bus.indices.push_back(k);
        if (k == *b) break;
    }
    return bus;
}

// Matches by index number, not by position: member 2 on "D[3:0]" gives "D[2]". On "D[7:4]", or on
// a plain net, the name comes back whole and the instance's members share it.
std::string bus_member(std::string_view name, std::optional<std::int64_t> index) {
    if (index) {
        if (auto bus = parse_bus(name))
            if (std::find(bus->indices.begin(), bus->indices.end(), *index) != bus->indices.end())
                return bus->base + "[" + std::to_string(*index) + "]";
    }
    return std::string(name);
}

// Makes one line per member of a bus instance, else a single one. The result is empty when there
// is neither a Prefix nor a block to use, or when the block nests too deep. index must be the
// instance's number in conn.pin_net, and current must already be set, since open pins copy it.
// counter is advanced for the caller, so made-up node names continue from element to element.
std::vector<std::string> Ctx::element(const SymbolInstance& inst, std::size_t index,
                                      const library::ResolvedSymbol& rs,
                                      const connectivity::Connectivity& conn,
                                      const std::optional<fs::path>& folder, std::uint64_t& counter,
                                      std::string_view inst_name, bool as_block) {
    const Symbol& sym = *rs.symbol;
    Attrs a(inst, sym);
    const std::string prefix = a.prefix();
    if (prefix.empty() && !as_block) return {};
    const std::string letter = prefix.empty() ? "X" : first_char(prefix);
    const std::string upper = ostrel::ascii::upper(letter);
    const bool a_elem = upper == "A";
    // These flags only collect; default_models reads them, so it has to run after the last
    // element.
    if (upper == "D") uses_d = true;
    if (upper == "Q") uses_q = true;
    if (upper == "J") uses_j = true;
    if (upper == "M") uses_m = true;

    std::vector<std::string> fields;
    std::optional<std::string> model_file;
    if (!prefix.empty()) {
        if (a.model_as_lib) model_file = a.nonempty("SpiceModel");
        std::vector<Field> values;
        // The order of the keys is the order of the fields on the line.
        for (std::string_view key : {"SpiceModel", "Value", "Value2", "SpiceLine", "SpiceLine2"}) {
            if (key == "SpiceModel" && a.model_as_lib) continue;
            // A locked part leaves Value out and takes its text from Value2.
            if (key == "Value" && a.locked) continue;
            auto v = a.nonempty(key);
            if (!v) continue;
            std::string c = collapse(*v);
            if (key == "Value") c = micro_sign(c);
            values.push_back({std::move(c), a.from_instance(key)});
        }
        drop_overridden(values);
        for (auto& f : values) fields.push_back(std::move(f.text));
    } else {
        // Without a Prefix the line calls a block, and block supplies the name to call. SpiceModel
        // is not read in this branch.
        auto name = block(library::normalize_name(inst.name), rs, folder);
        if (!name) return {};
        fields.push_back(std::move(*name));
        std::vector<Field> params;
        for (std::string_view key : {"Value", "Value2", "SpiceLine", "SpiceLine2"})
            if (auto v = a.nonempty(key)) params.push_back({collapse(*v), a.from_instance(key)});
        drop_overridden(params);
        // The word is written only if a parameter is left, since the symbol's fields may be empty
        // or wholly overridden.
        if (!params.empty()) {
            std::string p = "params:";
            for (const auto& f : params) p += " " + f.text;
            fields.push_back(std::move(p));
        }
    }
    // Cannot clash with the file taken from SpiceModel above, because model_as_lib requires that
    // neither side has a ModelFile.
    if (auto mf = a.nonempty("ModelFile")) model_file = std::move(mf);

    const auto pins = sym.pins();
    std::vector<Slot> sorted;
    for (std::size_t k = 0; k < pins.size(); ++k) sorted.push_back({pins[k], k});
    // Pins without an order go last, and equal orders keep the symbol's own pin sequence.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Slot& x, const Slot& y) {
        const auto ox = x.pin->order().value_or(NO_ORDER), oy = y.pin->order().value_or(NO_ORDER);
        return ox != oy ? ox < oy : x.index < y.index;
    });
    // Nodes are read by position, so missing orders need placeholders: orders 1, 2, 5 give pin,
    // pin, gap, gap, pin. A repeated order makes missing negative and adds none. Unordered pins
    // are appended and leave expected alone.
    std::vector<Slot> slots;
    std::int64_t expected = 1;
    for (const auto& s : sorted) {
        if (auto n = s.pin->order()) {
            // A SpiceOrder far beyond the pin count would ask for billions
            // of gaps; such a symbol gets none rather than exhausting memory.
            const std::int64_t missing = std::int64_t{*n} - expected;
            if (missing > 0 && missing <= max_gaps)
                for (std::int64_t g = 0; g < missing; ++g) slots.push_back({nullptr, 0});
            expected = std::int64_t{*n} + 1;
        }
        slots.push_back(s);
    }

    // "R1[0:2]" makes three lines, each with its index k to pick the matching net member. A plain
    // name carries no index, so bus nets keep their full name.
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> names;
    if (auto bus = parse_bus(inst_name)) {
        for (auto k : bus->indices)
            names.emplace_back(bus->base + "[" + std::to_string(k) + "]", k);
    } else {
        names.emplace_back(std::string(inst_name), std::nullopt);
    }

    // Gives nothing for a pin that is in no net, in an unconnected one or in one without a name.
    // The callers then choose a substitute.
    auto node_of = [&](std::size_t pin_index,
                       std::optional<std::int64_t> k) -> std::optional<std::string> {
        auto it = conn.pin_net.find({index, pin_index});
        if (it == conn.pin_net.end()) return std::nullopt;
        const auto& net = conn.nets[it->second];
        if (net.kind == connectivity::NetKind::Unconnected || net.name.empty()) return std::nullopt;
        return bus_member(net.name, k);
    };

    std::vector<std::string> out;
    for (const auto& [line_name, k] : names) {
        const std::string ename = element_name_for(letter, line_name);
        std::string fill;
        if (a_elem) {
            // The common node is the net of the pin with order 8, or "0" if that pin is missing or
            // open. It is found anew for each line, since a bus member can select another net.
            fill = "0";
            for (const auto& s : sorted)
                if (s.pin->order() == 8) {
                    if (auto n = node_of(s.index, k)) fill = *n;
                    break;
                }
        }
        std::vector<std::string> nodes;
        auto open_node = [&]() {
            ++counter;
            return padded("NC_", counter);
        };
        for (const auto& s : slots) {
            if (!s.pin) {
                // Gaps and open pins draw on the same counter, so no number serves both: starting
                // from 0, a gap and then an open pin give MP_01 and NC_02. A gap of an A element
                // uses up a number too, although it writes the fill node.
                ++counter;
                nodes.push_back(a_elem ? fill : padded("MP_", counter));
            } else if (auto n = node_of(s.index, k)) {
                nodes.push_back(*n);
            } else {
                // An A element's open pin reads its common node: harmless for
                // an output or the common pin itself, a constant for an input.
                const auto order = s.pin->order();
                // Every open pin of other elements is recorded, but for an A element only its
                // inputs. The copy of current gets the line's name, so a message can tell bus
                // members apart.
                if (!a_elem || (order && *order >= 1 && *order <= A_INPUTS)) {
                    Origin at = current;
                    at.instance = line_name;
                    open_pins.push_back({std::string(s.pin->name()), std::move(at)});
                }
                nodes.push_back(a_elem ? fill : open_node());
            }
        }
        // An A element always takes eight nodes; a gate symbol without
        // pins up to the common one (8) leaves the rest open.
        if (a_elem && nodes.size() < A_NODES) nodes.resize(A_NODES, fill);
        // A three-pin transistor gets "0" as its fourth node. With four nodes the last one is put
        // in brackets.
        if (upper == "Q") {
            if (pins.size() == 3)
                nodes.push_back("0");
            else if (nodes.size() == 4)
                nodes[3] = "[" + nodes[3] + "]";
        } else if (upper == "M" && pins.size() == 3) {
            // The fourth node repeats the third pin's net. It is taken from sorted, not slots,
            // because a gap would shift the positions.
            const auto& s = sorted[2];
            auto n = node_of(s.index, k);
            nodes.push_back(n ? *n : open_node());
        }
        if (model_file) {
            // Keeps one entry per file in order of first use and adds a user for every line, so
            // each bus member is listed.
            auto it = std::find_if(model_files.begin(), model_files.end(),
                                   [&](const ModelFileUse& u) { return u.file == *model_file; });
            if (it == model_files.end()) {
                model_files.push_back({*model_file, {}});
                // push_back may move the vector's storage, so the iterator has to be taken again.
                it = model_files.end() - 1;
            }
            it->users.emplace_back(ename, symbol_display(rs));
        }
        std::string line = ename;
        for (const auto& n : nodes) line += " " + n;
        for (const auto& f : fields) line += " " + f;
        // Everything after the semicolon is a comment to SPICE. It lists the pin names by node
        // position, divided by ")": IN, OUT, a gap and GND give "IN)OUT))GND". A name that holds a
        // parenthesis would break the division, so its place stays empty.
        if (upper == "X" && !prefix.empty()) {
            line += " ;§pnba ";
            bool first = true;
            for (const auto& s : slots) {
                if (!first) line += ')';
                first = false;
                if (!s.pin) continue;
                std::string_view pn = s.pin->name();
                if (pn.find('(') == std::string_view::npos &&
                    pn.find(')') == std::string_view::npos)
                    line += pn;
            }
        }
        out.push_back(std::move(line));
    }
    return out;
}

// The folder above the symbol folder. A path with no parent, or a root that is its own parent,
// stands for itself.
std::optional<fs::path> Ctx::lib_root() const {
    if (!lib.config.ltspice_sym) return std::nullopt;
    const fs::path& s = *lib.config.ltspice_sym;
    fs::path parent = s.parent_path();
    if (parent.empty() || parent == s) return s;
    return parent;
}

// Follows the style of the given library text: one backslash in it selects backslashes for all
// joined paths.
std::string Ctx::sep() const {
    return opts.lib_dir_text && opts.lib_dir_text->find('\\') != std::string::npos ? "\\" : "/";
}

// The given text comes first, then the folder beside the symbols, and at last a bare relative
// name.
std::string Ctx::cmp_dir() const {
    if (opts.lib_dir_text) return *opts.lib_dir_text + sep() + "cmp";
    if (auto root = lib_root()) return display(*root / "cmp");
    return "cmp";
}

// Covers only the device letters seen so far, and gives an empty text if there were none. With
// uses_q and both options set, it writes the NPN and PNP model cards and then one .lib line for
// standard.bjt.
std::string Ctx::default_models() const {
    struct Row {
        bool used;
        std::vector<std::string_view> models;
        std::string_view file;
    };
    const Row rows[] = {{uses_d, {"D"}, "standard.dio"},
                        {uses_q, {"NPN", "PNP"}, "standard.bjt"},
                        {uses_j, {"NJF", "PJF"}, "standard.jft"},
                        {uses_m, {"NMOS", "PMOS"}, "standard.mos"}};
    const std::string d = cmp_dir(), s = sep();
    std::string out;
    for (const auto& row : rows) {
        if (!row.used) continue;
        if (opts.model_cards)
            for (auto m : row.models)
                out += ".model " + std::string(m) + " " + std::string(m) + "\n";
        if (opts.model_libs) out += ".lib " + d + s + std::string(row.file) + "\n";
    }
    return out;
}

std::string Ctx::symbol_display(const library::ResolvedSymbol& rs) const {
    // Only symbols from the configured LTspice root are shown under the given library text, with
    // their slashes changed to its separator. Others show their real path.
    if (opts.lib_dir_text && lib.config.ltspice_sym && rs.root == *lib.config.ltspice_sym) {
        const std::string s = sep();
        std::string rel;
        for (char c : rs.rel) {
            if (c == '/')
                rel += s;
            else
                rel += c;
        }
        return *opts.lib_dir_text + s + "sym" + s + rel;
    }
    return display(rs.path);
}

}  // namespace ostrel_schematic::netlist
