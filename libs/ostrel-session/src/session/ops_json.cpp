// One field description per record (Record<T>::fields) drives the reader,
// the writer, the published schema and the debug text, so the four cannot
// drift apart.
#include <string>
#include <utility>

#include "ostrel_session/session/ops.hpp"
#include "ostrel_support/debug_quote.hpp"

namespace ostrel_session::ops {

namespace jm = ostrel::json_map;

namespace {

// The value an optional field takes when its key is absent; None marks a
// required field.
enum class Default { None, Null, EmptyObject, True, False };

// The key, default and doc of one field, passed beside the member itself at each f call. Only a
// default other than None makes the field optional, and the doc reaches the schema alone.
struct FieldMeta {
    std::string_view key;
    Default dflt = Default::None;
    std::string_view doc = {};
    bool required() const { return dflt == Default::None; }
};

// The result is used only to publish a default in the schema. read_record passes on nothing but
// required(), so the reader cannot tell True from False. An absent optional field therefore gets
// its value from the struct's own initialiser, and the two have to agree. None shares the null
// result to give every path a return value; schema_record does not call this for required fields.
Json default_json(Default d) {
    switch (d) {
        case Default::Null: return Json(nullptr);
        case Default::EmptyObject: return Json::object();
        case Default::True: return Json(true);
        case Default::False: return Json(false);
        case Default::None: break;
    }
    return Json(nullptr);
}

// Left undefined on purpose of use: a type with no specialization below fails to compile as soon
// as a reader, writer or schema function is instantiated for it.
template <class T>
struct Record;

// Declares the specialization and then opens the definition of fields, so the braces after each
// use are that function's body. S is deduced, which lets one body serve a mutable record when
// reading and a const one when writing or printing. The order of the f calls matters: it is the
// order in which fields are registered for reading, listed as required in the schema and printed
// in the debug text.
#define OSTREL_RECORD(T, TAG, NAME, EXPECTED, DOC) \
    template <>                                   \
    struct Record<T> {                            \
        static constexpr std::string_view tag = TAG;           \
        [[maybe_unused]] static constexpr std::string_view name = NAME; \
        static constexpr std::string_view expected = EXPECTED; \
        static constexpr std::string_view doc = DOC;           \
        template <class S, class F>                            \
        static void fields(S& s, F&& f);                       \
    };                                                         \
    template <class S, class F>                                \
    void Record<T>::fields([[maybe_unused]] S& s, [[maybe_unused]] F&& f)

// The tag is empty because a Pt is not a union alternative. It is read with no tag key and its
// schema is built without one.
OSTREL_RECORD(Pt, "", "Pt", "struct Pt", "A point on the schematic sheet.") {
    f(FieldMeta{"x"}, s.x);
    f(FieldMeta{"y"}, s.y);
}

OSTREL_RECORD(target::Instance, "instance", "Instance", "struct variant Target::Instance",
              "A placed symbol, by instance name (`R1`, `U3`).") {
    f(FieldMeta{"name"}, s.name);
}
OSTREL_RECORD(target::Wire, "wire", "Wire", "struct variant Target::Wire",
              "A wire, by its two endpoints (in either order).") {
    f(FieldMeta{"a"}, s.a);
    f(FieldMeta{"b"}, s.b);
}
OSTREL_RECORD(target::Flag, "flag", "Flag", "struct variant Target::Flag",
              "A net label or ground flag at a point (optionally with a given name).") {
    f(FieldMeta{"at"}, s.at);
    // Being optional, this field is still written when unset, as an explicit null.
    f(FieldMeta{"name", Default::Null}, s.name);
}
OSTREL_RECORD(target::Text, "text", "Text", "struct variant Target::Text",
              "The n-th `TEXT` item (0-based, file order; directives and comments).") {
    f(FieldMeta{"index"}, s.index);
}
OSTREL_RECORD(target::TextMatching, "text_matching", "TextMatching", "struct variant Target::TextMatching",
              "The `TEXT` directive or comment whose text contains this substring.") {
    f(FieldMeta{"contains"}, s.contains);
}
OSTREL_RECORD(target::Item, "item", "Item", "struct variant Target::Item",
              "Raw item index in file order (as reported by the item listing).") {
    f(FieldMeta{"index"}, s.index);
}

OSTREL_RECORD(op::PlaceSymbol, "place_symbol", "PlaceSymbol", "struct variant Operation::PlaceSymbol",
              "Place a symbol. `symbol` is a library name (`res`, `cap`, `voltage`,\n"
              "`OpAmps\\\\opamp2`). `InstName` is assigned automatically unless given in\n"
              "`attrs`.") {
    f(FieldMeta{"symbol"}, s.symbol);
    f(FieldMeta{"at"}, s.at);
    f(FieldMeta{"orientation", Default::Null}, s.orientation);
    // The third argument becomes the description of this property in the schema; fields without
    // one get no description there.
    f(FieldMeta{"attrs", Default::EmptyObject, "Attributes such as `Value`, `Value2`, `SpiceLine`, `InstName`."},
      s.attrs);
}
OSTREL_RECORD(op::AddWire, "add_wire", "AddWire", "struct variant Operation::AddWire",
              "Draw a wire (split into horizontal/vertical segments if needed).") {
    f(FieldMeta{"a"}, s.a);
    f(FieldMeta{"b"}, s.b);
}
OSTREL_RECORD(op::AddFlag, "add_flag", "AddFlag", "struct variant Operation::AddFlag",
              "Place a net label (`name`) or ground (`name` = `0`).") {
    f(FieldMeta{"at"}, s.at);
    f(FieldMeta{"name"}, s.name);
}
OSTREL_RECORD(op::AddText, "add_text", "AddText", "struct variant Operation::AddText",
              "Add text: a SPICE directive (`directive: true`, e.g. `.tran 1m`) or a comment.") {
    f(FieldMeta{"at"}, s.at);
    f(FieldMeta{"text"}, s.text);
    // True here only sets the published default. When the key is absent, the member keeps what
    // op::AddText initialises it to.
    f(FieldMeta{"directive", Default::True}, s.directive);
}
OSTREL_RECORD(op::EditText, "edit_text", "EditText", "struct variant Operation::EditText",
              "Replace the content of a text item (keeps its directive/comment kind\n"
              "unless `text` starts with `!` or `;`).") {
    f(FieldMeta{"target"}, s.target);
    f(FieldMeta{"text"}, s.text);
}
OSTREL_RECORD(op::Move, "move", "Move", "struct variant Operation::Move", "Move an item by an offset.") {
    f(FieldMeta{"target"}, s.target);
    f(FieldMeta{"dx"}, s.dx);
    f(FieldMeta{"dy"}, s.dy);
    f(FieldMeta{"drag_wires", Default::False, "Also move wire endpoints attached to a moved symbol's pins (drag)."},
      s.drag_wires);
}
OSTREL_RECORD(op::Rotate, "rotate", "Rotate", "struct variant Operation::Rotate",
              "Rotate a symbol 90\u00b0 clockwise about its origin.") {
    f(FieldMeta{"target"}, s.target);
}
OSTREL_RECORD(op::Mirror, "mirror", "Mirror", "struct variant Operation::Mirror",
              "Mirror a symbol left-right about its origin.") {
    f(FieldMeta{"target"}, s.target);
}
OSTREL_RECORD(op::SetAttribute, "set_attribute", "SetAttribute", "struct variant Operation::SetAttribute",
              "Set (or, with an empty value, remove) a symbol attribute.") {
    f(FieldMeta{"target"}, s.target);
    f(FieldMeta{"key"}, s.key);
    f(FieldMeta{"value"}, s.value);
}
OSTREL_RECORD(op::Delete, "delete", "Delete", "struct variant Operation::Delete", "Delete an item.") {
    f(FieldMeta{"target"}, s.target);
}
OSTREL_RECORD(op::ReplaceText, "replace_text", "ReplaceText", "struct variant Operation::ReplaceText",
              "Replace text in any document (`count`: replace only the first n\n"
              "occurrences; default all). Fails if `find` does not occur.") {
    f(FieldMeta{"find"}, s.find);
    f(FieldMeta{"replace"}, s.replace);
    f(FieldMeta{"count", Default::Null}, s.count);
}
OSTREL_RECORD(op::SetText, "set_text", "SetText", "struct variant Operation::SetText",
              "Replace the whole document content.") {
    f(FieldMeta{"text"}, s.text);
}

#undef OSTREL_RECORD

// The tagged unions.
template <class V>
struct Union;
// The tag key shares one JSON object with the fields of the chosen alternative. No alternative may
// have a field with the same key, since write_union stores the tag first and write_record would
// then overwrite it.
template <>
struct Union<Target> {
    static constexpr std::string_view name = "Target";
    static constexpr std::string_view tag_key = "kind";
    static constexpr std::string_view expected = "internally tagged enum Target";
    static constexpr std::string_view doc = "What an operation acts on.";
};
template <>
struct Union<Operation> {
    static constexpr std::string_view name = "Operation";
    static constexpr std::string_view tag_key = "op";
    static constexpr std::string_view expected = "internally tagged enum Operation";
    static constexpr std::string_view doc =
        "An edit. Schematic operations apply to `.asc` documents; `replace_text`\n"
        "and `set_text` work on any document.";
};

// ---- values, by field type ----

jm::Status read_value(const Json& v, std::string& out) { return jm::read(v, out); }
jm::Status read_value(const Json& v, bool& out) { return jm::read(v, out); }
jm::Status read_value(const Json& v, std::int32_t& out) { return jm::read(v, out); }
jm::Status read_value(const Json& v, std::uint64_t& out) { return jm::read(v, out); }
jm::Status read_value(const Json& v, std::optional<std::string>& out) { return jm::read(v, out); }
jm::Status read_value(const Json& v, std::optional<std::uint64_t>& out) { return jm::read(v, out); }
// These two are declared ahead of their bodies because each side needs the other: read_record has
// to see the overloads at its own definition, as argument-dependent lookup does not find names in
// an unnamed namespace, while their bodies call read_record or read_union.
jm::Status read_value(const Json& v, Pt& out);
jm::Status read_value(const Json& v, Target& out);
// Collects into a local map and moves it to out only at the end, so a bad value leaves out as it
// was. An empty object gives an empty map.
jm::Status read_value(const Json& v, Attrs& out) {
    if (!v.is_object()) return ostrel::unexpected(jm::invalid_type(v, "a map"));
    Attrs m;
    for (auto it = v.begin(); it != v.end(); ++it) {
        std::string value;
        if (auto s = jm::read(it.value(), value); !s) return s;
        // When duplicated_key returns a base name, the value is stored under that name instead of
        // the raw key. Assigning through operator[] makes the later entry in iteration order
        // replace the earlier one.
        auto base = jm::duplicated_key(it.key());
        m[base ? std::string(*base) : it.key()] = std::move(value);
    }
    out = std::move(m);
    return {};
}

Json write_value(const std::string& s) { return Json(s); }
Json write_value(bool b) { return Json(b); }
Json write_value(std::int32_t i) { return Json(i); }
Json write_value(std::uint64_t i) { return Json(i); }
// An empty optional becomes null instead of a missing key, so a written record has all its keys.
Json write_value(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
Json write_value(const std::optional<std::uint64_t>& s) { return s ? Json(*s) : Json(nullptr); }
Json write_value(const Pt& p) { return to_json(p); }
Json write_value(const Target& t) { return to_json(t); }
Json write_value(const Attrs& a) {
    Json o = Json::object();
    for (const auto& [k, v] : a) o[k] = v;
    return o;
}

// The schema_value overloads look only at the static type of the argument and ignore its value,
// which is why the parameters have no names.
Json schema_value(const std::string&) { return {{"type", "string"}}; }
Json schema_value(bool) { return {{"type", "boolean"}}; }
Json schema_value(std::int32_t) { return {{"type", "integer"}, {"format", "int32"}}; }
Json schema_value(std::uint64_t) { return {{"type", "integer"}, {"format", "uint"}, {"minimum", 0}}; }
Json schema_value(const std::optional<std::string>&) { return {{"type", Json::array({"string", "null"})}}; }
Json schema_value(const std::optional<std::uint64_t>&) {
    return {{"type", Json::array({"integer", "null"})}, {"format", "uint"}, {"minimum", 0}};
}
// The reference resolves only inside the document built by operation_schema, whose $defs entries
// are named from Record<Pt>::name and Union<Target>::name. Renaming either one means changing
// these strings as well.
Json schema_value(const Pt&) { return {{"$ref", "#/$defs/Pt"}}; }
Json schema_value(const Target&) { return {{"$ref", "#/$defs/Target"}}; }
Json schema_value(const Attrs&) { return {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}}; }

// The debug_value overloads cover the field types found in Pt and the Target alternatives. There
// is none for Attrs or Target, so operations holding those cannot be passed to debug_record.
std::string debug_value(const std::string& s) { return ostrel::debug_quote(s); }
std::string debug_value(std::uint64_t i) { return std::to_string(i); }
std::string debug_value(std::int32_t i) { return std::to_string(i); }
std::string debug_value(const std::optional<std::string>& s) {
    return s ? "Some(" + ostrel::debug_quote(*s) + ")" : "None";
}
std::string debug_value(const Pt& p) { return debug_string(p); }

// ---- records ----

template <class A>
jm::Status read_record(const Json& v, A& a, std::string_view taken, std::size_t first) {
    // Registers one entry per described field, then lets the shape of v decide how they are
    // filled. Each entry writes straight into a member of a, so after a failure a may be partly
    // filled; the callers return the error and drop the object.
    jm::Fields fs(Record<A>::expected);
    Record<A>::fields(a, [&fs](const FieldMeta& m, auto& member) {
        // member is captured by reference and stays valid because a outlives fs. The FieldMeta is
        // a temporary, but its key views a string literal and may be kept.
        fs.add(m.key, m.required(), [&member](const Json& x) { return read_value(x, member); });
    });
    // first is the array position of the first field. A union alternative passes 1, leaving
    // element 0 for the tag, and Pt passes 0, so [3, 4] gives x = 3 and y = 4.
    if (v.is_array()) return fs.read_array(v, first);
    if (!v.is_object()) return ostrel::unexpected(jm::invalid_type(v, Record<A>::expected));
    // taken names the tag key that read_union has already dealt with, so that it does not count as
    // an unknown field. It is empty for Pt.
    return fs.read_object(v, taken);
}

template <class A>
void write_record(Json& out, const A& a) {
    // Adds to the object it is given instead of creating one, which lets write_union put the tag
    // in first. Optional fields are written even when they hold their default.
    Record<A>::fields(a, [&out](const FieldMeta& m, const auto& member) { out[std::string(m.key)] = write_value(member); });
}

template <class A>
Json schema_record(std::string_view tag_key) {
    Json props = Json::object();
    Json required = Json::array();
    // An empty tag_key means the record stands alone. Otherwise the tag becomes a required
    // property with a constant value, which is what makes the oneOf branches of a union exclude
    // each other.
    if (!tag_key.empty()) {
        props[std::string(tag_key)] = {{"type", "string"}, {"const", Record<A>::tag}};
        required.push_back(tag_key);
    }
    // Exists only so that the fields can be visited and their types seen; the values never reach
    // the schema. Every record type must therefore be default-constructible.
    A a{};
    Record<A>::fields(a, [&](const FieldMeta& m, const auto& member) {
        Json p = Json::object();
        if (!m.doc.empty()) p["description"] = m.doc;
        Json type = schema_value(member);
        // The type's keys are merged in one by one, because assigning type to p would lose the
        // description. For drag_wires the result holds the description, type boolean and, from the
        // step below, default false.
        for (auto it = type.begin(); it != type.end(); ++it) p[it.key()] = it.value();
        if (m.required())
            required.push_back(m.key);
        else
            p["default"] = default_json(m.dflt);
        props[std::string(m.key)] = std::move(p);
    });
    // A key the record does not have is refused, not skipped: a misspelt
    // field would otherwise leave the edit doing something else.
    return {{"description", Record<A>::doc},
            {"type", "object"},
            {"properties", props},
            {"required", required},
            {"additionalProperties", false}};
}

// Prints the record name and its fields in description order. A flag target at (1, 2) without a
// name gives: Flag { at: Pt { x: 1, y: 2 }, name: None }.
template <class A>
std::string debug_record(const A& a) {
    std::string out(Record<A>::name);
    out += " { ";
    bool first = true;
    Record<A>::fields(a, [&](const FieldMeta& m, const auto& member) {
        if (!first) out += ", ";
        first = false;
        out += m.key;
        out += ": ";
        out += debug_value(member);
    });
    return out + " }";
}

// ---- unions ----

template <class V, std::size_t... I>
std::vector<std::string_view> tags_of(std::index_sequence<I...>) {
    // Expands in the order of the variant's alternatives, so a tag's position in the list equals
    // its variant index. read_alternative depends on that match.
    return {Record<std::variant_alternative_t<I, V>>::tag...};
}
// Built once for each union on first use and returned by reference. The views inside point at
// string literals and stay valid.
template <class V>
const std::vector<std::string_view>& tags() {
    static const auto t = tags_of<V>(std::make_index_sequence<std::variant_size_v<V>>{});
    return t;
}

template <class V, std::size_t I = 0>
ostrel::Expected<V, JsonError> read_alternative(std::size_t idx, const Json& v) {
    if constexpr (I < std::variant_size_v<V>) {
        if (idx != I) return read_alternative<V, I + 1>(idx, v);
        // The braces value-initialise the alternative before reading, so an optional field missing
        // from the input has a defined value.
        std::variant_alternative_t<I, V> a{};
        if (auto s = read_record(v, a, Union<V>::tag_key, 1); !s) return ostrel::unexpected(s.error());
        return V(std::move(a));
    } else {
        return ostrel::unexpected(jm::custom("no such variant"));
    }
}

template <class V>
ostrel::Expected<V, JsonError> read_union(const Json& v) {
    // The tag has to be resolved first, since it decides which fields are legal. A failure here
    // returns before any record is read.
    auto idx = jm::read_tag(v, Union<V>::tag_key, tags<V>(), Union<V>::expected);
    if (!idx) return ostrel::unexpected(idx.error());
    return read_alternative<V>(*idx, v);
}

template <class V>
Json write_union(const V& u) {
    return std::visit(
        [](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            Json out = Json::object();
            // Tag and fields end up side by side in one flat object, the same layout read_union
            // accepts.
            out[std::string(Union<V>::tag_key)] = Record<A>::tag;
            write_record(out, a);
            return out;
        },
        u);
}

template <class V, std::size_t... I>
Json schema_union(std::index_sequence<I...>) {
    // One closed object schema per alternative, in variant order, each carrying its tag under the
    // union's key.
    return Json::array({schema_record<std::variant_alternative_t<I, V>>(Union<V>::tag_key)...});
}

jm::Status read_value(const Json& v, Pt& out) { return read_record(v, out, {}, 0); }
// Reads into a separate value first, so out changes only on success. Operations reach this through
// their target field, which is how a tagged union nests inside another one.
jm::Status read_value(const Json& v, Target& out) {
    auto t = read_union<Target>(v);
    if (!t) return ostrel::unexpected(t.error());
    out = std::move(*t);
    return {};
}

}  // namespace

ostrel::Expected<Pt, JsonError> read_pt(const Json& v) {
    Pt p;
    if (auto s = read_value(v, p); !s) return ostrel::unexpected(s.error());
    return p;
}
ostrel::Expected<Target, JsonError> read_target(const Json& v) { return read_union<Target>(v); }
ostrel::Expected<Operation, JsonError> read_operation(const Json& v) { return read_union<Operation>(v); }

// All or nothing: the first element that fails ends the loop, and the operations read before it
// are discarded. The error is passed on as it came, without the element's index. An empty array
// gives an empty list.
ostrel::Expected<std::vector<Operation>, JsonError> read_operations(const Json& v) {
    if (!v.is_array()) return ostrel::unexpected(jm::invalid_type(v, "a sequence"));
    std::vector<Operation> out;
    out.reserve(v.size());
    for (const Json& e : v) {
        auto op = read_operation(e);
        if (!op) return ostrel::unexpected(op.error());
        out.push_back(std::move(*op));
    }
    return out;
}

Json to_json(const Pt& p) {
    Json out = Json::object();
    write_record(out, p);
    return out;
}
Json to_json(const Target& t) { return write_union(t); }
Json to_json(const Operation& op) { return write_union(op); }

// OpEffect has no Record description, so its keys are listed by hand and a new member has to be
// added here too. Unlike optional record fields, inst_name and warnings are left out entirely when
// empty, while the other four keys are always present.
Json to_json(const OpEffect& e) {
    Json out = Json::object();
    out["description"] = e.description;
    out["added"] = e.added;
    out["modified"] = e.modified;
    out["removed"] = e.removed;
    if (e.inst_name) out["inst_name"] = *e.inst_name;
    if (!e.warnings.empty()) out["warnings"] = e.warnings;
    return out;
}

// Operations go inline under oneOf, while Pt and Target are placed once under $defs and reached by
// reference from the fields that use them.
Json operation_schema() {
    Json root = Json::object();
    root["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    root["title"] = Union<Operation>::name;
    root["description"] = Union<Operation>::doc;
    root["oneOf"] = schema_union<Operation>(std::make_index_sequence<std::variant_size_v<Operation>>{});
    Json target = Json::object();
    target["description"] = Union<Target>::doc;
    target["oneOf"] = schema_union<Target>(std::make_index_sequence<std::variant_size_v<Target>>{});
    // A brace list of pairs that each start with a string becomes a JSON object, not an array. The
    // empty argument to schema_record<Pt> leaves out the tag property.
    root["$defs"] = {{Record<Pt>::name, schema_record<Pt>({})}, {Union<Target>::name, target}};
    return root;
}

std::string debug_string(const Pt& p) { return debug_record(p); }
std::string debug_string(const Target& t) {
    return std::visit([](const auto& a) { return debug_record(a); }, t);
}

// The view points at the record's static tag, not into op, so it may outlive the operation.
std::string_view tag_of(const Operation& op) {
    return std::visit([](const auto& a) { return Record<std::decay_t<decltype(a)>>::tag; }, op);
}

// Builds a short label for people, separate from the Record descriptions. It leaves details out:
// rotate, mirror and delete do not say what they act on. A move with dx = 16 and dy = -32 gives
// "move by (16, -32)".
std::string describe(const Operation& op) {
    auto pt = [](const Pt& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; };
    return std::visit(
        [&](const auto& o) -> std::string {
            using O = std::decay_t<decltype(o)>;
            // The branches are tested at compile time, and the final else stands for SetText. An
            // alternative added to Operation without its own branch would compile and be described
            // as "set content" as well.
            if constexpr (std::is_same_v<O, op::PlaceSymbol>) return "place " + o.symbol + " at " + pt(o.at);
            else if constexpr (std::is_same_v<O, op::AddWire>) return "wire " + pt(o.a) + "-" + pt(o.b);
            else if constexpr (std::is_same_v<O, op::AddFlag>) return "label " + o.name;
            else if constexpr (std::is_same_v<O, op::AddText>) return "text " + o.text;
            else if constexpr (std::is_same_v<O, op::EditText>) return "edit text " + o.text;
            else if constexpr (std::is_same_v<O, op::Move>)
                return "move by (" + std::to_string(o.dx) + ", " + std::to_string(o.dy) + ")";
            else if constexpr (std::is_same_v<O, op::Rotate>) return "rotate";
            else if constexpr (std::is_same_v<O, op::Mirror>) return "mirror";
            else if constexpr (std::is_same_v<O, op::SetAttribute>) return "set " + o.key + "=" + o.value;
            else if constexpr (std::is_same_v<O, op::Delete>) return "delete";
            else if constexpr (std::is_same_v<O, op::ReplaceText>)
                return "replace " + ostrel::debug_quote(o.find) + " with " + ostrel::debug_quote(o.replace);
            else return "set content";
        },
        op);
}

}  // namespace ostrel_session::ops
