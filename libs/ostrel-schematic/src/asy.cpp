/*
 * Parses the text form of a symbol into a Symbol, answers queries about its pins and attributes,
 * and writes it back as text. parse_line turns one line into one record without looking at its
 * neighbours; Symbol::parse_str then decides from what is already stored whether that record may
 * stand there, or must be kept as an UnknownLine with a diagnostic. Items stay in one vector in
 * the order of the lines, and write_text goes through them in that order. Accepted records keep a
 * Raw of their source line, which write_text parses again to learn whether the record has changed
 * since.
 */
#include "ostrel_schematic/asy.hpp"

#include <algorithm>
#include <limits>

#include "document.hpp"

namespace ostrel_schematic {

namespace {

using Line = std::variant<VersionLine, SymbolType, Shape, Text, Window, Attr, Pin, PinAttr>;

// Keywords are compared exactly, so "pin" is not a PIN record and ends up as an error that
// parse_str turns into an UnknownLine. Records come back with an empty Raw; parse_str attaches the
// real one once it has accepted the record.
Parsed<Line> parse_line(std::string_view line) {
    const auto t = tokens(line);
    if (t.empty()) return ostrel::unexpected(std::string("blank line"));
    const std::string_view kw = t[0];
    auto malformed = [&] { return ostrel::unexpected("unknown or malformed record " + quote(kw)); };
    if (kw == "Version") {
        if (t.size() != 2) return malformed();
        return Line(VersionLine{std::string(t[1]), Raw()});
    }
    if (kw == "SymbolType") {
        if (t.size() != 2) return malformed();
        return Line(SymbolType::parse(t[1]));
    }
    if (shape_kind_from_keyword(kw)) {
        auto s = Shape::parse(t);
        if (!s) return ostrel::unexpected(s.error());
        return Line(std::move(*s));
    }
    if (kw == "WINDOW") {
        auto w = Window::parse(t);
        if (!w) return ostrel::unexpected(w.error());
        return Line(std::move(*w));
    }
    if (kw == "TEXT") {
        auto x = Text::parse(line, t);
        if (!x) return ostrel::unexpected(x.error());
        return Line(std::move(*x));
    }
    if (kw == "SYMATTR") {
        if (t.size() < 2) return ostrel::unexpected(std::string("SYMATTR: missing key"));
        // Only the key is required: a missing value reads as empty. The value is cut from the line
        // and not from the tokens, because it may contain spaces.
        return Line(Attr{std::string(t[1]), decode_attr_value(rest_after(line, 2).value_or("")), Raw()});
    }
    if (kw == "PIN") {
        if (t.size() != 5) return ostrel::unexpected(std::string("PIN: expected 5 fields"));
        // The fields are x, y, justification and offset: "PIN 0 16 LEFT 8" gives pos (0, 16), just
        // Left and offset 8.
        auto xy = parse_ints({t[1], t[2]});
        if (!xy) return ostrel::unexpected(xy.error());
        auto off = parse_int(t[4]);
        if (!off) return ostrel::unexpected(off.error());
        Pin p;
        p.pos = {(*xy)[0], (*xy)[1]};
        p.just = PinJustification::parse(t[3]);
        p.offset = *off;
        return Line(std::move(p));
    }
    if (kw == "PINATTR") {
        // Unlike SYMATTR, a value is required here and is not passed through decode_attr_value, so
        // a value written as two quote characters is stored as those two characters.
        if (t.size() < 3) return ostrel::unexpected(std::string("PINATTR: expected key and value"));
        return Line(PinAttr{std::string(t[1]), std::string(rest_after(line, 2).value_or("")), Raw()});
    }
    return malformed();
}

// Compares records and not text, so a different spelling of the same values still counts as
// unchanged: "PIN 0 0 left +8" equals a pin that to_line would write as "PIN 0 0 LEFT 8". A Raw
// without a line, as on a record built in code, counts as changed.
bool unchanged(const Raw& raw, const Line& now) {
    auto last = raw.line();
    if (!last) return false;
    auto again = parse_line(*last);
    return again && *again == now;
}

}  // namespace

// The two known words match in any case. Any other word is kept as it was spelled, so that as_str
// can give it back.
SymbolType SymbolType::parse(std::string_view word) {
    if (iequals_ascii(word, "CELL")) return {Cell, {}};
    if (iequals_ascii(word, "BLOCK")) return {Block, {}};
    return {Other, std::string(word)};
}

// For Other the view points into this object's own string, so it must not outlive the object or a
// change to other.
std::string_view SymbolType::as_str() const {
    switch (kind) {
        case Cell: return "CELL";
        case Block: return "BLOCK";
        default: return other;
    }
}

std::string PinAttr::to_line() const { return "PINATTR " + key + ' ' + value; }

std::optional<std::string_view> Pin::attr(std::string_view key) const { return last_value(attrs, key); }

// A pin without a PinName gives an empty name, the same as one whose PinName is empty; use attr to
// tell them apart.
std::string_view Pin::name() const { return attr("PinName").value_or(std::string_view()); }

// A missing SpiceOrder and one that is not a 32-bit integer both give nullopt. Spaces around the
// number are trimmed first, since parse_int accepts none.
std::optional<std::int32_t> Pin::order() const {
    auto v = attr("SpiceOrder");
    if (!v) return std::nullopt;
    auto n = parse_int(trim(*v));
    if (!n) return std::nullopt;
    return *n;
}

// Writes the PIN line alone; write_text puts the attributes on their own lines after it.
std::string Pin::to_line() const {
    std::string s = "PIN";
    append_ints(s, {pos.x, pos.y});
    s += ' ';
    s += just.as_str();
    append_ints(s, {offset});
    return s;
}

ostrel::Expected<Symbol, SchematicError> Symbol::read(const std::string& path) { return read_document<Symbol>(path); }

Symbol Symbol::parse(std::string_view bytes) { return parse_document<Symbol>(bytes); }

// Returns the reason why the document is not a symbol. Sheet records have no case in parse_line,
// so they arrive here as UnknownLine items, and the first one found decides. Without any,
// not_a_document decides, told whether a SymbolType was read.
std::optional<std::string> not_a_symbol(const Symbol& s) {
    // A schematic's records a symbol never holds: its text saved as a symbol.
    static constexpr std::string_view SHEET_WORDS[] = {"SHEET", "WIRE", "FLAG", "SYMBOL", "IOPIN", "BUSTAP", "DATAFLAG"};
    for (const auto& item : s.items) {
        const auto* u = std::get_if<UnknownLine>(&item);
        if (!u) continue;
        const auto start = u->line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        // If the word runs to the end of the line, find_first_of gives npos, and npos minus start
        // is still at least the remaining length, so substr takes the rest.
        const std::string_view word = std::string_view(u->line).substr(start, u->line.find_first_of(" \t\r\n", start) - start);
        if (std::find(std::begin(SHEET_WORDS), std::end(SHEET_WORDS), word) == std::end(SHEET_WORDS)) continue;
        // A number of 0 means that no source line is known, and the position is then left out of
        // the message.
        const std::uint64_t line = u->raw.number();
        return "it holds a schematic's records (SHEET, WIRE, SYMBOL)" +
               (line ? " from line " + std::to_string(line) : std::string());
    }
    return not_a_document(s, s.symbol_type.has_value());
}

void Symbol::diag(std::uint64_t line, std::string message) { diagnostics.push_back({line, std::move(message)}); }

void Symbol::unknown(std::string_view line, Raw raw) { items.push_back(UnknownLine{std::string(line), std::move(raw)}); }

// Does not fail: a line that can't be used becomes an UnknownLine at its place among the items
// plus a diagnostic, so no text is lost when the symbol is written.
Symbol Symbol::parse_str(std::string_view text) {
    Symbol s;
    // Stands for text that was not decoded from bytes; parse_document overwrites it with what
    // decode found.
    s.source = SourceInfo{Encoding::Ascii, Newline::Crlf, true};
    bool pin_open = false;
    std::size_t last_pin = 0;
    s.trailing = walk_lines(text, [&](const RawLine& rl, std::uint64_t no, Raw raw) {
        auto parsed = parse_line(rl.text);
        // Moves raw away, so a branch must either refuse the line or store raw in a record, not
        // both. It also closes the open pin, so a PINATTR after a refused line is refused too.
        auto refuse = [&](std::string message) {
            s.diag(no, std::move(message));
            s.unknown(rl.text, std::move(raw));
            pin_open = false;
        };
        if (!parsed) {
            refuse(std::move(parsed.error()));
            return;
        }
        Line& l = *parsed;
        if (auto* v = std::get_if<VersionLine>(&l)) {
            // Version must come before SymbolType and before every item. Refused lines are items
            // as well, so one unknown line at the top makes later header lines refused. The
            // message is the same for a repeated header and a late one.
            if (s.version || s.symbol_type || !s.items.empty()) {
                refuse("duplicate Version/SymbolType");
            } else {
                v->raw = std::move(raw);
                s.version = std::move(*v);
                pin_open = false;
            }
        } else if (auto* t = std::get_if<SymbolType>(&l)) {
            if (s.symbol_type || !s.items.empty()) {
                refuse("duplicate Version/SymbolType");
            } else {
                s.symbol_type = SymbolTypeLine{std::move(*t), std::move(raw)};
                pin_open = false;
            }
        } else if (auto* p = std::get_if<Pin>(&l)) {
            p->raw = std::move(raw);
            s.items.push_back(std::move(*p));
            // An index is kept because a pointer into items would dangle once push_back
            // reallocates.
            last_pin = s.items.size() - 1;
            pin_open = true;
        } else if (auto* pa = std::get_if<PinAttr>(&l)) {
            // Attributes go into the pin and don't lengthen items, so several PINATTR lines in a
            // row all reach the same pin.
            if (pin_open && last_pin + 1 == s.items.size()) {
                pa->raw = std::move(raw);
                std::get<Pin>(s.items[last_pin]).attrs.push_back(std::move(*pa));
            } else {
                refuse("PINATTR not directly after its PIN");
            }
        } else if (auto* w = std::get_if<Window>(&l)) {
            // The window is still accepted; the diagnostic only reports the missing size.
            if (!w->size) s.diag(no, "WINDOW without font size");
            w->raw = std::move(raw);
            s.items.push_back(std::move(*w));
            pin_open = false;
        } else {
            std::visit(
                [&](auto& r) {
                    using T = std::decay_t<decltype(r)>;
                    // The lambda is instantiated for every alternative of Line, including those
                    // handled above, so the test keeps types that are not handled here from being
                    // compiled into push_back.
                    if constexpr (std::is_same_v<T, Shape> || std::is_same_v<T, Text> || std::is_same_v<T, Attr>) {
                        r.raw = std::move(raw);
                        s.items.push_back(std::move(r));
                    }
                },
                l);
            pin_open = false;
        }
    });
    for (const Pin* p : s.pins()) {
        if (!p->order()) {
            s.diag(0, "pin without SpiceOrder");
            break;
        }
    }
    return s;
}

// Searches from the back, so the last of several equal keys wins. Keys match in any case, and the
// view is valid only while that item stays unchanged.
std::optional<std::string_view> Symbol::attr(std::string_view key) const {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (auto* a = std::get_if<Attr>(&*it); a && iequals_ascii(a->key, key)) return std::string_view(a->value);
    return std::nullopt;
}

SymbolType Symbol::kind() const { return symbol_type ? symbol_type->value : SymbolType{}; }

bool Symbol::is_block() const { return kind().kind == SymbolType::Block; }

// The pointers lead into items and become invalid when items are added, removed or the Symbol goes
// away.
std::vector<const Pin*> Symbol::pins() const {
    std::vector<const Pin*> out;
    for (const auto& it : items)
        if (auto* p = std::get_if<Pin>(&it)) out.push_back(p);
    return out;
}

// Pins without a usable order get the largest key and so go last, and the stable sort keeps equal
// keys in item order: orders 2, none, 1 come out as 1, 2, none.
std::vector<const Pin*> Symbol::pins_in_order() const {
    auto pins_ = pins();
    std::vector<std::pair<std::int32_t, const Pin*>> keyed;
    keyed.reserve(pins_.size());
    for (const Pin* p : pins_) keyed.emplace_back(p->order().value_or(std::numeric_limits<std::int32_t>::max()), p);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Pin*> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(k.second);
    return out;
}

// With keep, source lines and newlines are kept where the records are unchanged, and absent
// headers stay absent. Without it the result is a normal form: CRLF, both header lines present,
// every line built from its values and no trailing text.
std::string Symbol::write_text(bool keep) const {
    Writer w(keep ? source.newline : Newline::Crlf);
    auto put = [&](const Raw& raw, const std::string& text, const Line& now) {
        if (keep)
            w.record(raw, text, unchanged(raw, now));
        else
            w.record(Raw(), text, false);
    };
    if (keep) {
        if (version) put(version->raw, "Version " + version->value, Line(VersionLine{version->value, Raw()}));
        if (symbol_type)
            put(symbol_type->raw, "SymbolType " + std::string(symbol_type->value.as_str()), Line(symbol_type->value));
    } else {
        w.record(Raw(), "Version " + (version ? version->value : std::string("4")), false);
        // kind() returns a temporary that as_str may point into, so the view is copied to a string
        // within the same expression.
        w.record(Raw(), "SymbolType " + std::string(kind().as_str()), false);
    }
    for (const auto& item : items) {
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, Pin>) {
                    // A PIN line parses to a pin without attributes, so the comparison needs a
                    // copy without them; otherwise each pin with a PINATTR would look changed.
                    Pin bare{r.pos, r.just, r.offset, {}, Raw()};
                    put(r.raw, r.to_line(), Line(bare));
                    for (const PinAttr& a : r.attrs) put(a.raw, a.to_line(), Line(a));
                } else if constexpr (std::is_same_v<T, UnknownLine>) {
                    // Compared as plain text, since parse_line gives no record for a line it can't
                    // read.
                    auto last = r.raw.line();
                    if (keep)
                        w.record(r.raw, r.line, last && *last == r.line);
                    else
                        w.record(Raw(), r.line, false);
                } else {
                    put(r.raw, r.to_line(), Line(r));
                }
            },
            item);
    }
    if (keep) w.trailing(trailing);
    return w.take();
}

// Each call parses the stored source bytes again, if there are any, to compare the result with
// this Symbol.
std::string Symbol::to_bytes() const { return document_bytes(*this); }

ostrel::Expected<void, SchematicError> Symbol::save(const std::string& path) const {
    return save_file(path, to_bytes());
}

}  // namespace ostrel_schematic
