/*
 * Turns .asc text into a Schematic and back, either keeping the source text of unedited records or
 * in one canonical form. parse_str walks the lines in order: parse_line judges each line alone,
 * then parse_str attaches windows and attributes to the open symbol and an IOPIN to the flag just
 * before it. A line that fails either step becomes a diagnostic plus an UnknownLine item, so its
 * text is kept. For output, write_item builds each record's line and put asks unchanged whether
 * the raw text still parses to the same values, so an edited field needs no extra marking.
 */
#include "ostrel_schematic/asc.hpp"

#include <algorithm>
#include <array>

#include "document.hpp"

namespace ostrel_schematic {

namespace {

// What one record line says, without raw text. IOPIN carries its own point;
// SYMBOL comes without windows and attributes, FLAG without its IOPIN.
struct IoPinLine {
    Point pos;
    IoPolarity polarity;
    bool operator==(const IoPinLine&) const = default;
};

using Line = std::variant<VersionLine, Sheet, Wire, BusTap, Flag, IoPinLine, DataFlag, SymbolInstance, Window, Attr,
                          Text, Shape>;


// Both counts include the keyword: "WIRE 0 0 16" gives "WIRE: expected 5 fields, found 4".
std::string count_message(std::string_view keyword, std::size_t want, std::size_t got) {
    return std::string(keyword) + ": expected " + std::to_string(want) + " fields, found " + std::to_string(got);
}

// Reads tokens [from, from + N) as integers; the first failure decides.
template <std::size_t N>
Parsed<std::array<std::int32_t, N>> ints_at(const std::vector<std::string_view>& t, std::size_t from) {
    // The tokens are indexed without a bounds check, so callers must have made sure that t holds
    // at least from + N of them.
    std::array<std::int32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto v = parse_int(t[from + i]);
        if (!v) return ostrel::unexpected(std::move(v.error()));
        out[i] = *v;
    }
    return out;
}

// Looks at nothing but the line itself, because unchanged() also runs it on a single stored line.
// Rules that depend on neighbouring lines belong in parse_str. The records come back with an empty
// Raw, which parse_str fills in.
Parsed<Line> parse_line(std::string_view line) {
    // The tokens are views into line, so each text that goes into a record is copied into a
    // std::string.
    const auto t = tokens(line);
    if (t.empty()) return ostrel::unexpected(std::string("blank line"));
    const std::string_view kw = t[0];
    // Gives a message when the count is wrong and nothing when it is right, so a value in m below
    // means failure.
    auto exact = [&](std::size_t n) -> std::optional<std::string> {
        if (t.size() != n) return count_message(kw, n, t.size());
        return std::nullopt;
    };
    if (kw == "Version") {
        if (auto m = exact(2)) return ostrel::unexpected(*m);
        return Line(VersionLine{std::string(t[1]), Raw()});
    }
    if (kw == "SHEET") {
        if (auto m = exact(4)) return ostrel::unexpected(*m);
        auto v = ints_at<3>(t, 1);
        if (!v) return ostrel::unexpected(v.error());
        return Line(Sheet{(*v)[0], (*v)[1], (*v)[2], Raw()});
    }
    if (kw == "WIRE" || kw == "BUSTAP") {
        if (auto m = exact(5)) return ostrel::unexpected(*m);
        auto v = ints_at<4>(t, 1);
        if (!v) return ostrel::unexpected(v.error());
        Point a{(*v)[0], (*v)[1]}, b{(*v)[2], (*v)[3]};
        if (kw == "WIRE") return Line(Wire{a, b, Raw()});
        return Line(BusTap{a, b, Raw()});
    }
    if (kw == "FLAG" || kw == "IOPIN") {
        if (auto m = exact(4)) return ostrel::unexpected(*m);
        auto v = ints_at<2>(t, 1);
        if (!v) return ostrel::unexpected(v.error());
        Point p{(*v)[0], (*v)[1]};
        if (kw == "FLAG") return Line(Flag{p, std::string(t[3]), std::nullopt, Raw()});
        return Line(IoPinLine{p, IoPolarity::parse(t[3])});
    }
    if (kw == "DATAFLAG") {
        auto rest = rest_after(line, 3);
        // The expression may hold spaces, so the token count has only a lower bound and the text
        // is cut from the line itself: DATAFLAG 16 32 "V(a) + 1" has six tokens and yields V(a) +
        // 1. The size test must come before the substr below: a lone quote would pass as both the
        // opening and the closing one, and size() - 2 would wrap around.
        if (!rest || t.size() < 4 || rest->size() < 2 || rest->front() != '"' || line.back() != '"')
            return ostrel::unexpected(std::string("DATAFLAG: expected x y \"expr\""));
        auto v = ints_at<2>(t, 1);
        if (!v) return ostrel::unexpected(v.error());
        return Line(DataFlag{{(*v)[0], (*v)[1]}, std::string(rest->substr(1, rest->size() - 2)), Raw()});
    }
    if (kw == "SYMBOL") {
        // Old files write a space inside a symbol path as backslash-space
        // ("C:\\Program\\ Files\\..."); that space does not end the name.
        const auto et = line.find("\\ ") != std::string_view::npos ? tokens(line, true) : t;
        if (et.size() != 5) return ostrel::unexpected(count_message(kw, 5, et.size()));
        auto v = ints_at<2>(et, 2);
        if (!v) return ostrel::unexpected(v.error());
        auto o = parse_orientation(et[4]);
        if (!o) return ostrel::unexpected("unknown orientation " + quote(et[4]));
        SymbolInstance s;
        s.name = std::string(et[1]);
        s.pos = {(*v)[0], (*v)[1]};
        s.orientation = *o;
        return Line(std::move(s));
    }
    if (kw == "WINDOW") {
        auto w = Window::parse(t);
        if (!w) return ostrel::unexpected(w.error());
        return Line(std::move(*w));
    }
    if (kw == "SYMATTR") {
        // Only the key is required. A SYMATTR line with a key and nothing after it is accepted,
        // and an empty text is decoded as its value.
        if (t.size() < 2) return ostrel::unexpected(std::string("SYMATTR: missing key"));
        return Line(Attr{std::string(t[1]), decode_attr_value(rest_after(line, 2).value_or("")), Raw()});
    }
    if (kw == "TEXT") {
        auto x = Text::parse(line, t);
        if (!x) return ostrel::unexpected(x.error());
        return Line(std::move(*x));
    }
    if (shape_kind_from_keyword(kw)) {
        auto s = Shape::parse(t);
        if (!s) return ostrel::unexpected(s.error());
        return Line(std::move(*s));
    }
    return ostrel::unexpected("unknown record " + std::string(kw));
}

// Decides by parsing the stored line again and comparing values. "WIRE  0 0 16 0" with two spaces
// still equals its untouched Wire and keeps its spacing; once b.x becomes 32 the comparison fails
// and the line is rebuilt. Raw members cannot disturb this, since they always compare equal.
// Records without a raw line count as changed.
bool unchanged(const Raw& raw, const Line& now) {
    auto last = raw.line();
    if (!last) return false;
    auto again = parse_line(*last);
    return again && *again == now;
}

std::string version_line(const VersionLine& v) { return "Version " + v.value; }

std::string sheet_line(const Sheet& s) {
    std::string out = "SHEET";
    append_ints(out, {s.number, s.width, s.height});
    return out;
}

std::string two_points(std::string_view kw, Point a, Point b) {
    std::string out(kw);
    append_ints(out, {a.x, a.y, b.x, b.y});
    return out;
}

// Ends with a space, so that the caller can append the last field directly, as in "FLAG 16 32 "
// followed by the name.
std::string point_line(std::string_view kw, Point p) {
    std::string out(kw);
    append_ints(out, {p.x, p.y});
    out += ' ';
    return out;
}

std::string symbol_line(const SymbolInstance& s) {
    std::string out = "SYMBOL " + s.name;
    append_ints(out, {s.pos.x, s.pos.y});
    out += ' ';
    out += as_str(s.orientation);
    return out;
}

// Copies only what a SYMBOL line itself states. parse_line returns a symbol without windows and
// attributes, so comparing against the full record would report a change for every symbol that has
// some.
SymbolInstance bare(const SymbolInstance& s) {
    SymbolInstance b;
    b.name = s.name;
    b.pos = s.pos;
    b.orientation = s.orientation;
    return b;
}

// Writes one record line, raw text reused when it still reads as `now`.
void put(Writer& w, bool keep, const Raw& raw, const std::string& text, const Line& now) {
    // Canonical output passes an empty Raw, so neither the source spacing nor the blank lines
    // before the record can get through.
    if (!keep) {
        w.record(Raw(), text, false);
        return;
    }
    w.record(raw, text, unchanged(raw, now));
}

void write_item(Writer& w, const AscItem& item, bool keep) {
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, Wire>) {
                put(w, keep, r.raw, two_points("WIRE", r.a, r.b), Line(r));
            } else if constexpr (std::is_same_v<T, BusTap>) {
                put(w, keep, r.raw, two_points("BUSTAP", r.a, r.b), Line(r));
            } else if constexpr (std::is_same_v<T, Flag>) {
                // The flag is compared without its IOPIN, which is a line of its own with its own
                // raw text. Changing the polarity therefore rebuilds the IOPIN line and leaves the
                // FLAG line as it was read.
                Flag f{r.pos, r.name, std::nullopt, Raw()};
                put(w, keep, r.raw, point_line("FLAG", r.pos) + r.name, Line(f));
                if (r.iopin)
                    put(w, keep, r.iopin->raw, point_line("IOPIN", r.pos) + std::string(r.iopin->polarity.as_str()),
                        Line(IoPinLine{r.pos, r.iopin->polarity}));
            } else if constexpr (std::is_same_v<T, DataFlag>) {
                put(w, keep, r.raw, point_line("DATAFLAG", r.pos) + '"' + r.expr + '"', Line(r));
            } else if constexpr (std::is_same_v<T, SymbolInstance>) {
                put(w, keep, r.raw, symbol_line(r), Line(bare(r)));
                // Windows must be written before attributes: parse_str refuses a WINDOW once its
                // symbol has a SYMATTR.
                for (const Window& win : r.windows) put(w, keep, win.raw, win.to_line(), Line(win));
                for (const Attr& a : r.attrs) put(w, keep, a.raw, a.to_line(), Line(a));
            } else if constexpr (std::is_same_v<T, Text>) {
                put(w, keep, r.raw, r.to_line(), Line(r));
            } else if constexpr (std::is_same_v<T, Shape>) {
                put(w, keep, r.raw, r.to_line(), Line(r));
            } else {
                if (!keep) {
                    w.record(Raw(), r.line, false);
                } else {
                    // Unknown lines are compared as text, since unchanged() cannot judge them:
                    // parse_line either fails on them or, for a record that was out of place,
                    // returns a different kind of record.
                    auto last = r.raw.line();
                    w.record(r.raw, r.line, last && *last == r.line);
                }
            }
        },
        item);
}

ostrel::Expected<void, SchematicError> check_line(std::string_view what, std::string_view s) {
    if (!is_single_line(s)) return ostrel::unexpected(SchematicError(std::string(what) + " must not contain a line break"));
    return {};
}

}  // namespace

// Matching is case-sensitive. A word outside the three known ones is stored as it stands, so
// as_str can return it and the IOPIN line is written with the same word.
IoPolarity IoPolarity::parse(std::string_view word) {
    if (word == "In") return {In, {}};
    if (word == "Out") return {Out, {}};
    if (word == "BiDir") return {BiDir, {}};
    return {Other, std::string(word)};
}

// For Other the view points into this object, so it must not outlive it.
std::string_view IoPolarity::as_str() const {
    switch (kind) {
        case In: return "In";
        case Out: return "Out";
        case BiDir: return "BiDir";
        default: return other;
    }
}

std::string Attr::to_line() const { return "SYMATTR " + key + ' ' + encode_attr_value(value); }

std::optional<std::string_view> SymbolInstance::attr(std::string_view key) const { return last_value(attrs, key); }

// A missing InstName and an empty one both give an empty view; use attr() to tell them apart.
std::string_view SymbolInstance::inst_name() const { return attr("InstName").value_or(std::string_view()); }

// Both texts are checked before anything is touched, so a failed call leaves the attributes as
// they were.
ostrel::Expected<void, SchematicError> SymbolInstance::set_attr(std::string_view key, std::string_view value) {
    if (auto c = check_line("attribute key", key); !c) return c;
    if (auto c = check_line("attribute value", value); !c) return c;
    // Searches from the back, so among duplicate keys the last one is changed and the earlier ones
    // stay. Keys match without regard to ASCII case, and the stored spelling is kept: setting
    // "VALUE" on an existing "Value" changes only its value. The raw text may stay too, because
    // unchanged() will notice the new value when the line is written.
    for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
        if (iequals_ascii(it->key, key)) {
            it->value = std::string(value);
            return {};
        }
    }
    attrs.push_back(Attr::make(std::string(key), std::string(value)));
    return {};
}

ostrel::Expected<Schematic, SchematicError> Schematic::read(const std::string& path) { return read_document<Schematic>(path); }

Schematic Schematic::parse(std::string_view bytes) { return parse_document<Schematic>(bytes); }

// The records have no raw text, so to_text builds both lines from the fields: "Version 4" and
// "SHEET 1 880 680".
Schematic Schematic::make_default() {
    Schematic s;
    s.version = VersionLine{"4", Raw()};
    s.sheet = Sheet{1, 880, 680, Raw()};
    return s;
}

namespace {

// Returns an empty view for a line of only spaces and tabs, which symbol_word then rejects.
std::string_view first_word(std::string_view line) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    line.remove_prefix(start);
    return line.substr(0, line.find_first_of(" \t\r\n"));
}

bool symbol_word(std::string_view word) { return word == "SymbolType" || word == "PIN" || word == "PINATTR"; }

}  // namespace

// Symbol records can only be found among the unknown items, because parse_line has no case for
// these words. The result is the line of the first one, or nothing when there is none.
std::optional<std::uint64_t> symbol_record_line(const Schematic& s) {
    const auto first = std::find_if(s.items.begin(), s.items.end(), [](const AscItem& item) {
        const auto* u = std::get_if<UnknownLine>(&item);
        return u && symbol_word(first_word(u->line));
    });
    if (first == s.items.end()) return std::nullopt;
    // Read from a file, the record knows its line.
    if (const std::uint64_t n = std::get<UnknownLine>(*first).raw.number(); n != 0) return n;
    // Made in memory: counted in the text as written, whose newlines are
    // the file's own (LF, CRLF or CR alone).
    const std::string text = s.to_text();
    std::uint64_t number = 1;
    for (std::size_t at = 0; at < text.size(); ++number) {
        // The last line may have no line end; then end is the text size, and the step past it ends
        // the loop.
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        if (symbol_word(first_word(std::string_view(text).substr(at, end - at)))) return number;
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return 1;  // a symbol record is there even if its line could not be told
}

// The symbol test comes first, so that a symbol file gets the specific reason with its line number
// before the general document check is tried.
std::optional<std::string> not_a_schematic(const Schematic& s) {
    if (auto line = symbol_record_line(s))
        return "it holds a symbol's records (SymbolType, PIN) from line " + std::to_string(*line);
    return not_a_document(s, s.sheet.has_value());
}

void Schematic::diag(std::uint64_t line, std::string message) { diagnostics.push_back({line, std::move(message)}); }

void Schematic::unknown(std::string_view line, Raw raw) { items.push_back(UnknownLine{std::string(line), std::move(raw)}); }

Schematic Schematic::parse_str(std::string_view text) {
    Schematic s;
    bool started = false;
    // Item indexes; NONE when no flag or symbol is open.
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    // Indexes are kept instead of pointers because push_back on items may move the elements while
    // a flag or symbol is still open.
    std::size_t last_flag = NONE, current = NONE;
    s.trailing = walk_lines(text, [&](const RawLine& rl, std::uint64_t no, Raw raw) {
        auto parsed = parse_line(rl.text);
        // The first line that is not blank sets started, even when it fails to parse. A Version
        // line is therefore accepted only as the very first record.
        const bool was_started = started;
        started = true;
        // Moves raw away, so each line may call this at most once, and only if raw has not been
        // given to a record already.
        auto refuse = [&](std::string message) {
            s.diag(no, std::move(message));
            s.unknown(rl.text, std::move(raw));
        };
        // A line that does not parse closes the open flag and symbol, so a SYMATTR after it is
        // refused and not attached to the symbol above.
        if (!parsed) {
            refuse(std::move(parsed.error()));
            last_flag = NONE;
            current = NONE;
            return;
        }
        Line& l = *parsed;
        // Both start as NONE, so any record closes the open flag and symbol unless its branch
        // below says otherwise. Blank lines never reach this code and close nothing.
        std::size_t next_flag = NONE, next_current = NONE;
        if (auto* v = std::get_if<VersionLine>(&l)) {
            if (was_started) {
                refuse("Version/SHEET out of place");
            } else {
                v->raw = std::move(raw);
                s.version = std::move(*v);
            }
        } else if (auto* sh = std::get_if<Sheet>(&l)) {
            // Refused lines are items too, so a SHEET is accepted only once and only while no
            // other line, good or bad, has been stored as an item.
            if (s.sheet || !s.items.empty()) {
                refuse("Version/SHEET out of place");
            } else {
                sh->raw = std::move(raw);
                s.sheet = std::move(*sh);
            }
        } else if (auto* f = std::get_if<Flag>(&l)) {
            f->raw = std::move(raw);
            s.items.push_back(std::move(*f));
            next_flag = s.items.size() - 1;
        } else if (auto* io = std::get_if<IoPinLine>(&l)) {
            // last_flag is set only by the record directly before this one. After FLAG 16 32 out,
            // an IOPIN 16 32 In joins that flag, while IOPIN 16 48 In is refused and kept as an
            // unknown line.
            Flag* flag = last_flag != NONE ? std::get_if<Flag>(&s.items[last_flag]) : nullptr;
            if (flag && flag->pos == io->pos && !flag->iopin)
                flag->iopin = IoPin{io->polarity, std::move(raw)};
            else
                refuse("IOPIN not preceded by a FLAG at the same point");
        } else if (auto* sym = std::get_if<SymbolInstance>(&l)) {
            sym->raw = std::move(raw);
            s.items.push_back(std::move(*sym));
            next_current = s.items.size() - 1;
        } else if (auto* w = std::get_if<Window>(&l)) {
            // WINDOW and SYMATTR lines leave the symbol open, so that a run of them all goes to
            // the same owner.
            next_current = current;
            auto* owner = current != NONE ? std::get_if<SymbolInstance>(&s.items[current]) : nullptr;
            if (!owner) {
                refuse("WINDOW outside SYMBOL");
            } else if (!owner->attrs.empty()) {
                refuse("WINDOW after SYMATTR");
            } else {
                w->raw = std::move(raw);
                owner->windows.push_back(std::move(*w));
            }
        } else if (auto* a = std::get_if<Attr>(&l)) {
            next_current = current;
            auto* owner = current != NONE ? std::get_if<SymbolInstance>(&s.items[current]) : nullptr;
            if (!owner) {
                refuse("SYMATTR outside SYMBOL");
            } else {
                a->raw = std::move(raw);
                owner->attrs.push_back(std::move(*a));
            }
        } else {
            // The if constexpr is needed because the visitor is compiled for every alternative of
            // Line, including those without a raw member such as IoPinLine. Those kinds were
            // handled in the branches above.
            std::visit(
                [&](auto& r) {
                    using T = std::decay_t<decltype(r)>;
                    if constexpr (std::is_same_v<T, Wire> || std::is_same_v<T, BusTap> ||
                                  std::is_same_v<T, DataFlag> || std::is_same_v<T, Text> ||
                                  std::is_same_v<T, Shape>) {
                        r.raw = std::move(raw);
                        s.items.push_back(std::move(r));
                    }
                },
                l);
        }
        last_flag = next_flag;
        current = next_current;
    });
    return s;
}

// Returns pointers into items, in document order. They are invalid once items grows or is
// reassigned; the same holds for symbols() and texts().
std::vector<const Flag*> Schematic::flags() const {
    std::vector<const Flag*> out;
    for (const auto& it : items)
        if (auto* f = std::get_if<Flag>(&it)) out.push_back(f);
    return out;
}

std::vector<const SymbolInstance*> Schematic::symbols() const {
    std::vector<const SymbolInstance*> out;
    for (const auto& it : items)
        if (auto* f = std::get_if<SymbolInstance>(&it)) out.push_back(f);
    return out;
}

std::vector<const Text*> Schematic::texts() const {
    std::vector<const Text*> out;
    for (const auto& it : items)
        if (auto* f = std::get_if<Text>(&it)) out.push_back(f);
    return out;
}

// Version and sheet come first whatever the items are, matching the only places where parse_str
// accepts them. Each line is either the stored text or a rebuilt one, as unchanged() decides.
std::string Schematic::to_text() const {
    Writer w(source.newline);
    if (source_bytes) w.reserve(source_bytes->size() + 64);
    if (version) put(w, true, version->raw, version_line(*version), Line(*version));
    if (sheet) put(w, true, sheet->raw, sheet_line(*sheet), Line(*sheet));
    for (const auto& item : items) write_item(w, item, true);
    w.trailing(trailing);
    return w.take();
}

std::string Schematic::to_bytes() const { return document_bytes(*this); }

// Ignores raw texts, the source's newline style and the trailing blank lines, so documents with
// equal values give equal text even if they were spaced differently. A missing version or sheet is
// filled with a default.
std::string Schematic::to_canonical_text() const {
    Writer w(Newline::Lf);
    w.record(Raw(), version_line(version.value_or(VersionLine{"4", Raw()})), false);
    w.record(Raw(), sheet_line(sheet.value_or(Sheet{})), false);
    // Sorting pointers leaves items untouched in this const method. The sort goes by the kind's
    // place in AscItem and must be stable, so that records of one kind keep their order: text,
    // wire A, flag, wire B becomes wire A, wire B, flag, text.
    std::vector<const AscItem*> order;
    order.reserve(items.size());
    for (const auto& it : items) order.push_back(&it);
    std::stable_sort(order.begin(), order.end(),
                     [](const AscItem* a, const AscItem* b) { return a->index() < b->index(); });
    for (const AscItem* it : order) write_item(w, *it, false);
    return w.take();
}

// Falls back to UTF-16 without a byte-order mark when windows-1252 cannot hold the text. The
// source's own encoding plays no part.
std::string Schematic::to_canonical_bytes() const {
    std::string text = to_canonical_text();
    if (auto b = encode_cp1252(text)) return std::move(*b);
    return encode_utf16(text, false);
}

ostrel::Expected<void, SchematicError> Schematic::save(const std::string& path) const {
    return save_file(path, to_bytes());
}

}  // namespace ostrel_schematic
