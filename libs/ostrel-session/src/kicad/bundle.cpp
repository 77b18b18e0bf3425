/*
 * Turns the JSON text of a KiCad hand-off bundle into a Bundle, or into an error that says what is
 * wrong with it. parse_bundle drives the work: it parses the text, folds repeated keys, checks the
 * format tag and version, and then has the `read` overloads fill the structs, with nested types
 * read by overloads of their own. Afterwards it requires a SPICE export and refuses control
 * characters in the fields that control_field tests. The enum name tables serve reading and
 * writing alike, so their order must match the enum declarations.
 */
#include "ostrel_session/kicad/bundle.hpp"

#include <array>
#include <cstdio>

#include "ostrel_session/kicad/names.hpp"
#include "ostrel_support/fs.hpp"

namespace ostrel_session::kicad {

namespace jm = ostrel::json_map;

namespace {

constexpr std::array<std::string_view, 5> STATUS_NAMES{"inferred", "modeled", "unmodeled", "unsupported",
                                                       "excluded"};
constexpr std::array<std::string_view, 3> KIND_NAMES{"ground", "power", "signal"};
constexpr std::array<std::string_view, 5> ROLE_NAMES{"ground", "supply", "input", "output", "bidir"};

// The position of the text in `names` becomes the enum value; `out` is left untouched when the
// text matches none of them. The size is a template parameter so that one reader serves tables of
// different lengths.
template <class E, std::size_t N>
Status read_enum(const Json& v, E& out, const std::array<std::string_view, N>& names) {
    std::vector<std::string_view> list(names.begin(), names.end());
    auto i = jm::read_unit_variant(v, list, "a string");
    if (!i) return ostrel::unexpected(i.error());
    out = static_cast<E>(*i);
    return {};
}

// Kept apart from the full tag so that parse_bundle can tell a foreign format from a hand-off
// bundle of another version and report each in its own words.
constexpr std::string_view HANDOFF_PREFIX = "ostrel.kicad-handoff/";
constexpr std::string_view HANDOFF_TAG = "ostrel.kicad-handoff/1";

// A JSON-style quoted string: quotes, backslashes and control characters escaped.

// C0 controls, DEL and the C1 controls (U+0080..U+009F as UTF-8).
bool has_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // Tab, line feed and carriage return lie below 0x20 and count as control characters too.
        if (c < 0x20 || c == 0x7f) return true;
        // In UTF-8 the C1 controls are the byte C2 followed by 80 to 9F, so U+0085 is C2 85 and is
        // caught. The micro sign U+00B5 is C2 B5 and passes, as a value such as "10µ" must.
        if (c == 0xc2 && i + 1 < s.size()) {
            auto d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0x80 && d <= 0x9f) return true;
        }
    }
    return false;
}

// Texts that end up in a netlist or comment line of the generated files
// must stay on one line: a line feed there would add netlist statements.
std::optional<std::string> control_field(const Bundle& b) {
    std::optional<std::string> bad;
    // Remembers the first failing field only, so the order of the calls below decides which one is
    // reported. An absent optional passes; a plain string is converted to a filled optional.
    auto test = [&bad](const std::string& field, const std::optional<std::string>& s) {
        if (!bad && s && has_control(*s)) bad = field;
    };
    // Builds the path shown to the user: list "parts", index 2 and key "pins[0].net" give
    // "parts[2].pins[0].net".
    auto idx = [](std::string_view list, std::size_t i, std::string_view key) {
        return std::string(list) + "[" + std::to_string(i) + "]." + std::string(key);
    };
    test("id", b.id);
    test("source.project", b.source.project);
    test("source.scope", b.source.scope);
    test("source.scope_label", b.source.scope_label);
    for (std::size_t i = 0; i < b.parts.size(); ++i) {
        const auto& p = b.parts[i];
        test(idx("parts", i, "ref"), p.ref);
        test(idx("parts", i, "value"), p.value);
        test(idx("parts", i, "lib_id"), p.lib_id);
        test(idx("parts", i, "standin"), p.standin);
        for (std::size_t k = 0; k < p.pins.size(); ++k) {
            test(idx("parts", i, "pins[" + std::to_string(k) + "].number"), p.pins[k].number);
            test(idx("parts", i, "pins[" + std::to_string(k) + "].net"), p.pins[k].net);
        }
    }
    for (std::size_t i = 0; i < b.nets.size(); ++i) {
        test(idx("nets", i, "kicad"), b.nets[i].kicad);
        test(idx("nets", i, "spice"), b.nets[i].spice);
    }
    for (std::size_t i = 0; i < b.ports.size(); ++i) {
        const auto& p = b.ports[i];
        test(idx("ports", i, "net"), p.net);
        test(idx("ports", i, "why"), p.why);
        test(idx("ports", i, "drive"), p.drive);
        test(idx("ports", i, "series_r"), p.series_r);
        test(idx("ports", i, "load"), p.load);
    }
    for (std::size_t i = 0; i < b.analyses.size(); ++i) test("analyses[" + std::to_string(i) + "]", b.analyses[i]);
    for (std::size_t i = 0; i < b.directives.size(); ++i)
        test("directives[" + std::to_string(i) + "]", b.directives[i]);
    for (std::size_t i = 0; i < b.probes.size(); ++i) test("probes[" + std::to_string(i) + "]", b.probes[i]);
    return bad;
}

// Within one object a repeated key counts once, with its last value.
void keep_last(Json& v) {
    if (v.is_array()) {
        for (Json& e : v) keep_last(e);
        return;
    }
    if (!v.is_object()) return;
    // Collected first and written back afterwards: ordered_json keeps its members in a vector, so
    // an insertion during the walk would invalidate the iterator.
    std::vector<std::pair<std::string, Json>> repeats;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (auto base = jm::duplicated_key(it.key())) repeats.emplace_back(std::string(*base), it.value());
    // The repeats are in document order, so for a key given as 1, 2 and 3 the value 3 is written
    // last and stays.
    for (auto& [key, value] : repeats) v[key] = std::move(value);
    for (auto it = v.begin(); it != v.end();) {
        // erase returns the iterator to the following member, so the loop advances by itself only
        // when the member is kept.
        if (jm::duplicated_key(it.key())) it = v.erase(it);
        else ++it;
    }
    // Descends last, so that values just moved under their base key are folded as well and the
    // erased ones are not visited.
    for (auto it = v.begin(); it != v.end(); ++it) keep_last(it.value());
}

}  // namespace

std::string_view name(PartStatus s) { return STATUS_NAMES[static_cast<std::size_t>(s)]; }
std::string capitalized(PartStatus s) {
    std::string n(name(s));
    // Relies on the table's names being non-empty and starting with a lower-case ASCII letter:
    // "inferred" becomes "Inferred".
    n[0] = static_cast<char>(n[0] - 'a' + 'A');
    return n;
}
std::string_view name(NetKind k) { return KIND_NAMES[static_cast<std::size_t>(k)]; }
std::string_view name(PortRole r) { return ROLE_NAMES[static_cast<std::size_t>(r)]; }

Status read(const Json& v, PartStatus& out) { return read_enum(v, out, STATUS_NAMES); }
Status read(const Json& v, NetKind& out) { return read_enum(v, out, KIND_NAMES); }
Status read(const Json& v, PortRole& out) { return read_enum(v, out, ROLE_NAMES); }

// `scope` matters beyond labelling: the import compares it with "DESIGN", ignoring case, to decide
// whether an element that belongs to no part is kept.
Status read(const Json& v, BundleSource& o) {
    return jm::Fields("BundleSource")
        .required("tool", o.tool)
        .optional("tool_version", o.tool_version)
        .required("project", o.project)
        .optional("schematic", o.schematic)
        .optional("variant", o.variant)
        .required("scope", o.scope)
        .optional("scope_label", o.scope_label)
        .optional("design_hash", o.design_hash)
        .optional("created", o.created)
        .read(v);
}

// Both `path` and `text` are optional here because either will do; parse_bundle checks afterwards
// that at least one is present. When both are, the import uses `text`.
Status read(const Json& v, BundleSpice& o) {
    return jm::Fields("BundleSpice").required("dialect", o.dialect).optional("path", o.path).optional("text", o.text).read(v);
}

Status read(const Json& v, SimFields& o) {
    return jm::Fields("SimFields")
        .optional("device", o.device)
        .optional("type", o.type)
        .optional("pins", o.pins)
        .optional("params", o.params)
        .optional("library", o.library)
        .optional("name", o.name)
        .read(v);
}

Status read(const Json& v, BundlePin& o) {
    return jm::Fields("BundlePin")
        .required("number", o.number)
        .optional("name", o.name)
        .optional("type", o.type)
        .optional("net", o.net)
        .read(v);
}

// `in_scope` and `status` together decide the part's fate in the import: its element lines are
// kept only if it is in scope and Inferred or Modeled.
Status read(const Json& v, BundlePart& o) {
    return jm::Fields("BundlePart")
        .required("ref", o.ref)
        .optional("uuid", o.uuid)
        .optional("lib_id", o.lib_id)
        .optional("value", o.value)
        .required("in_scope", o.in_scope)
        .required("status", o.status)
        .optional("locked", o.locked)
        .optional("sim", o.sim)
        .required("pins", o.pins)
        .optional("tunable", o.tunable)
        .optional("standin", o.standin)
        .read(v);
}

Status read(const Json& v, Rail& o) {
    return jm::Fields("Rail").optional("voltage", o.voltage).optional("max_current", o.max_current).read(v);
}

// `spice` is the name the import looks nets up by, ignoring case; `kicad` is the name it reports
// and puts in the link file.
Status read(const Json& v, BundleNet& o) {
    return jm::Fields("BundleNet")
        .required("kicad", o.kicad)
        .required("spice", o.spice)
        .required("kind", o.kind)
        .optional("cut", o.cut)
        .optional("rail", o.rail)
        .read(v);
}

Status read(const Json& v, BundlePort& o) {
    return jm::Fields("BundlePort")
        .required("net", o.net)
        .required("role", o.role)
        .optional("why", o.why)
        .optional("drive", o.drive)
        .optional("series_r", o.series_r)
        .optional("load", o.load)
        .read(v);
}

Status read(const Json& v, Bundle& o) {
    // Lists with a default: absent is empty, present must be a list.
    auto list = [](std::vector<std::string>& out) {
        // The capture refers to the vector inside `o`, not to the parameter of `list`, so the
        // reader is still valid when the chain runs it after `list` has returned.
        return [&out](const Json& j) { return jm::read_any(j, out); };
    };
    return jm::Fields("Bundle")
        .required("format", o.format)
        .required("id", o.id)
        .required("source", o.source)
        .required("spice", o.spice)
        .required("parts", o.parts)
        .required("nets", o.nets)
        .required("ports", o.ports)
        .add("analyses", false, list(o.analyses))
        .add("directives", false, list(o.directives))
        .add("probes", false, list(o.probes))
        .read(v);
}

Json to_json(const BundleSource& s) {
    Json j = Json::object();
    // An absent value leaves its key out instead of writing null.
    auto opt = [&j](const char* key, const std::optional<std::string>& v) {
        if (v) j[key] = *v;
    };
    j["tool"] = s.tool;
    opt("tool_version", s.tool_version);
    j["project"] = s.project;
    opt("schematic", s.schematic);
    opt("variant", s.variant);
    j["scope"] = s.scope;
    opt("scope_label", s.scope_label);
    opt("design_hash", s.design_hash);
    opt("created", s.created);
    return j;
}

Json to_json(PortRole r) { return std::string(name(r)); }

std::string ImportError::message() const {
    // Bundle errors carry their own text and no path; the other kind names the file and spells out
    // the system error number.
    if (kind_ == Kind::Bundle) return "invalid bundle: " + detail_;
    return path_.string() + ": " + ostrel::fs::os_error_text(ec_.value());
}

ostrel::Expected<Bundle, ImportError> parse_bundle(std::string_view text) {
    const std::string expected = "expected a JSON object whose \"format\" is \"" + std::string(HANDOFF_TAG) + "\"";
    // Tested before parsing, so a file that is empty or all white space gets a message of its own
    // instead of a syntax error.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return ostrel::unexpected(ImportError::bundle("the file is empty: " + expected));
    auto doc = jm::parse(text);
    if (!doc) return ostrel::unexpected(ImportError::bundle("the file is not JSON (" + doc.error().message() + "): " + expected));
    Json& v = *doc;
    // Must run before `format` is looked up and the fields are read, so that both see the last
    // value of a repeated key.
    keep_last(v);
    // Stays empty when the document is not an object or when `format` is missing or not a string;
    // all of these then fail the prefix test below.
    std::string format;
    if (v.is_object()) {
        auto it = v.find("format");
        if (it != v.end() && it->is_string()) format = it->get<std::string>();
    }
    if (format.size() < HANDOFF_PREFIX.size() || format.compare(0, HANDOFF_PREFIX.size(), HANDOFF_PREFIX) != 0)
        return ostrel::unexpected(ImportError::bundle("format is " + quoted_text(format) + ", expected \"" +
                                                      std::string(HANDOFF_TAG) + "\""));
    std::string version = format.substr(HANDOFF_PREFIX.size());
    // Only the part before the first dot counts: "1.4" is cut to "1" and accepted. Without a dot
    // the whole text is compared, so "12" is refused rather than read as version 1.
    if (version.substr(0, version.find('.')) != "1")
        return ostrel::unexpected(ImportError::bundle("unsupported bundle version " + quoted_text(version) +
                                                      ": this build reads \"" + std::string(HANDOFF_TAG) + "\""));
    Bundle b;
    if (auto s = read(v, b); !s) return ostrel::unexpected(ImportError::bundle(s.error().message()));
    if (!b.spice.path && !b.spice.text)
        return ostrel::unexpected(ImportError::bundle("spice needs `path` or `text` (KiCad's SPICE export)"));
    // Runs last because it needs the filled structs; a bundle that fails here is not returned even
    // though it was read completely.
    if (auto field = control_field(b))
        return ostrel::unexpected(ImportError::bundle(
            *field + " holds a control character; texts that reach netlist or comment lines must be one line "
                     "without control characters"));
    return b;
}

}  // namespace ostrel_session::kicad
