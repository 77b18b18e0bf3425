/*
 * Converts a Symbol and its parts to JSON and back. For writing, to_json makes an object and
 * put_fields fills it; an item also gets a "type" tag, chosen by its position in the AsyItem
 * variant. For reading, that tag selects the type, and fields_of binds the JSON keys to the
 * members of the object being filled. Both directions depend on the same key names and on the same
 * order of tags and alternatives.
 */
#include "document.hpp"
#include "ostrel_schematic/asy.hpp"

namespace ostrel_schematic {

namespace jm = ostrel::json_map;

namespace {

// The position carries the meaning: item.index() picks the tag when writing, and the switch in
// read picks the type when reading. A new or moved alternative of AsyItem must be matched here and
// in that switch.
const std::vector<std::string_view> TAGS{"shape", "text", "window", "attr", "pin", "unknown"};
const std::vector<std::string_view> TYPE_NAMES{"Cell", "Block", "Other"};

}  // namespace

// Not file-local: the shared tagged-item reader finds these by argument type.
jm::Fields fields_of(SymbolTypeLine& t) {
    jm::Fields f("struct SymbolTypeLine");
    f.required("value", t.value).optional("raw", t.raw);
    return f;
}

// The returned Fields refer to members of a, so a must outlive them. key and value end up inside
// one PINATTR line, hence read_line_text for both.
jm::Fields fields_of(PinAttr& a) {
    jm::Fields f("struct PinAttr");
    f.add("key", true, [&a](const Json& v) { return read_line_text(v, a.key); })
        .add("value", true, [&a](const Json& v) { return read_line_text(v, a.value); })
        .optional("raw", a.raw);
    return f;
}

// attrs may be missing on input, although put_fields writes it even when it is empty.
jm::Fields fields_of(Pin& p) {
    jm::Fields f("struct Pin");
    f.required("pos", p.pos).required("just", p.just).required("offset", p.offset).optional("attrs", p.attrs).optional(
        "raw", p.raw);
    return f;
}

void put_fields(Json& j, const PinAttr& a) {
    j["key"] = a.key;
    j["value"] = a.value;
    put_raw(j, "raw", a.raw);
}

void put_fields(Json& j, const Pin& p) {
    j["pos"] = to_json(p.pos);
    j["just"] = to_json(p.just);
    j["offset"] = p.offset;
    Json attrs = Json::array();
    for (const auto& a : p.attrs) attrs.push_back(to_json(a));
    j["attrs"] = std::move(attrs);
    put_raw(j, "raw", p.raw);
}



Json to_json(const SymbolType& t) { return open_enum_json(t, TYPE_NAMES); }

Json to_json(const PinAttr& a) {
    Json j = Json::object();
    put_fields(j, a);
    return j;
}

Json to_json(const Pin& p) {
    Json j = Json::object();
    put_fields(j, p);
    return j;
}

// The tag shares one object with the record's own fields, so no record may have a field called
// "type". Each alternative of AsyItem needs a put_fields overload for the visit to compile.
Json to_json(const AsyItem& item) {
    Json j = Json::object();
    j["type"] = std::string(TAGS[item.index()]);
    std::visit([&j](const auto& r) { put_fields(j, r); }, item);
    return j;
}

// An absent version or symbol type is written as null, so both keys are present in the output.
Json to_json(const Symbol& s) {
    Json j = Json::object();
    j["version"] = s.version ? to_json(*s.version) : Json(nullptr);
    if (s.symbol_type) {
        Json t = Json::object();
        t["value"] = to_json(s.symbol_type->value);
        put_raw(t, "raw", s.symbol_type->raw);
        j["symbol_type"] = std::move(t);
    } else {
        j["symbol_type"] = nullptr;
    }
    Json items = Json::array();
    for (const auto& it : s.items) items.push_back(to_json(it));
    j["items"] = std::move(items);
    put_document_tail(j, s.trailing, s.source, s.diagnostics);
    return j;
}

Status read(const Json& v, SymbolType& out) { return read_open_enum(v, TYPE_NAMES, out); }
Status read(const Json& v, SymbolTypeLine& out) { return fields_of(out).read(v); }
Status read(const Json& v, PinAttr& out) { return fields_of(out).read(v); }

// The tag arrives as an index into TAGS, so default is index 5, "unknown", the last of the six.
Status read(const Json& v, AsyItem& out) {
    auto tag = jm::read_tag(v, "type", TAGS, "internally tagged enum AsyItem");
    if (!tag) return ostrel::unexpected(tag.error());
    switch (*tag) {
        case 0: return read_tagged_as<Shape>(v, out);
        case 1: return read_tagged_as<Text>(v, out);
        case 2: return read_tagged_as<Window>(v, out);
        case 3: return read_tagged_as<Attr>(v, out);
        case 4: return read_tagged_as<Pin>(v, out);
        default: return read_tagged_as<UnknownLine>(v, out);
    }
}

// out is replaced only after the whole object has been read, so on failure it keeps its old value.
// The new Symbol has no source bytes, so to_bytes builds its output from the items.
Status read(const Json& v, Symbol& out) {
    return read_line_document(v, out, "struct Symbol", "symbol_type", &Symbol::symbol_type);
}

ostrel::Expected<Symbol, SchematicError> symbol_from_json(const Json& v) { return document_from_json<Symbol>(v); }

}  // namespace ostrel_schematic
