/*
 * Converts schematics and their records to JSON and back. Writing goes through to_json, where
 * put_fields fills an object for each kind of item; reading goes through fields_of, whose table
 * ties each key to a member of the record being filled. Items carry a "type" tag that selects the
 * record type, and both directions rely on the same tag order. Texts that must stay on one line
 * are read through line_text, and raw texts may be absent both ways.
 */
#include "document.hpp"
#include "ostrel_schematic/asc.hpp"

namespace ostrel_schematic {

namespace jm = ostrel::json_map;

namespace {

// The position of a tag is the index of its alternative in AscItem: to_json looks the name up by
// item.index(), and the switch in read maps the position back, so "symbol" is 4 in both. A new
// kind has to be added at the same place in the variant, here and in the switch; a missing case
// would fall to default and be read as an unknown line.
const std::vector<std::string_view> TAGS{"wire", "flag", "dataflag", "bustap", "symbol", "text", "shape", "unknown"};
const std::vector<std::string_view> POLARITIES{"In", "Out", "BiDir", "Other"};

Json polarity_json(const IoPolarity& p) { return open_enum_json(p, POLARITIES); }

jm::Status read_line_field(const Json& v, std::string& out) { return read_line_text(v, out); }

// The returned function keeps a reference to out, so the record must still be alive and in place
// when the fields are read.
template <class T>
std::function<Status(const Json&)> line_text(T& out) {
    return [&out](const Json& v) { return read_line_field(v, out); };
}

}  // namespace

// Not file-local: the shared tagged-item reader finds these by argument type.
jm::Fields fields_of(VersionLine& v) {
    jm::Fields f("struct VersionLine");
    // Uses add with line_text where a plain required() would skip the single-line check. The true
    // marks the key as required.
    f.add("value", true, line_text(v.value)).optional("raw", v.raw);
    return f;
}

jm::Fields fields_of(Sheet& s) {
    jm::Fields f("struct Sheet");
    f.required("number", s.number).required("width", s.width).required("height", s.height).optional("raw", s.raw);
    return f;
}

jm::Fields fields_of(Wire& w) {
    jm::Fields f("struct Wire");
    f.required("a", w.a).required("b", w.b).optional("raw", w.raw);
    return f;
}

jm::Fields fields_of(BusTap& w) {
    jm::Fields f("struct BusTap");
    f.required("a", w.a).required("b", w.b).optional("raw", w.raw);
    return f;
}

// An IoPin has no position of its own; the enclosing flag's pos is used when its IOPIN line is
// written.
jm::Fields fields_of(IoPin& p) {
    jm::Fields f("struct IoPin");
    f.required("polarity", p.polarity).optional("raw", p.raw);
    return f;
}

jm::Fields fields_of(Flag& fl) {
    jm::Fields f("struct Flag");
    // The "iopin" key may be missing, which matches put_fields leaving it out for a flag without
    // one.
    f.required("pos", fl.pos).add("name", true, line_text(fl.name)).optional("iopin", fl.iopin).optional("raw", fl.raw);
    return f;
}

jm::Fields fields_of(DataFlag& d) {
    jm::Fields f("struct DataFlag");
    f.required("pos", d.pos).add("expr", true, line_text(d.expr)).optional("raw", d.raw);
    return f;
}

jm::Fields fields_of(SymbolInstance& s) {
    jm::Fields f("struct SymbolInstance");
    // "windows" and "attrs" may be left out on reading, although put_fields always writes both, as
    // empty arrays if there are none.
    f.add("name", true, line_text(s.name))
        .required("pos", s.pos)
        .required("orientation", s.orientation)
        .optional("windows", s.windows)
        .optional("attrs", s.attrs)
        .optional("raw", s.raw);
    return f;
}

void put_fields(Json& j, const Wire& w) {
    j["a"] = to_json(w.a);
    j["b"] = to_json(w.b);
    // put_raw adds no key for a record built in memory, so "raw" has to stay optional in
    // fields_of.
    put_raw(j, "raw", w.raw);
}

void put_fields(Json& j, const BusTap& w) {
    j["a"] = to_json(w.a);
    j["b"] = to_json(w.b);
    put_raw(j, "raw", w.raw);
}

void put_fields(Json& j, const Flag& f) {
    j["pos"] = to_json(f.pos);
    j["name"] = f.name;
    if (f.iopin) {
        Json io = Json::object();
        io["polarity"] = polarity_json(f.iopin->polarity);
        put_raw(io, "raw", f.iopin->raw);
        j["iopin"] = std::move(io);
    }
    put_raw(j, "raw", f.raw);
}

void put_fields(Json& j, const DataFlag& d) {
    j["pos"] = to_json(d.pos);
    j["expr"] = d.expr;
    put_raw(j, "raw", d.raw);
}

void put_fields(Json& j, const SymbolInstance& s) {
    j["name"] = s.name;
    j["pos"] = to_json(s.pos);
    j["orientation"] = to_json(s.orientation);
    Json windows = Json::array();
    for (const auto& w : s.windows) windows.push_back(to_json_record(w));
    j["windows"] = std::move(windows);
    Json attrs = Json::array();
    for (const auto& a : s.attrs) attrs.push_back(to_json(a));
    j["attrs"] = std::move(attrs);
    put_raw(j, "raw", s.raw);
}



Status read(const Json& v, IoPolarity& out) { return read_open_enum(v, POLARITIES, out); }

// A fresh field table is built for each call and used at once, so its references into out cannot
// outlive the record.
Status read(const Json& v, IoPin& out) { return fields_of(out).read(v); }
Status read(const Json& v, Sheet& out) { return fields_of(out).read(v); }

jm::Fields fields_of(Attr& a) {
    jm::Fields f("struct Attr");
    f.add("key", true, line_text(a.key)).add("value", true, line_text(a.value)).optional("raw", a.raw);
    return f;
}

void put_fields(Json& j, const Attr& a) {
    j["key"] = a.key;
    j["value"] = a.value;
    put_raw(j, "raw", a.raw);
}

Json to_json(const Attr& a) {
    Json j = Json::object();
    put_fields(j, a);
    return j;
}

Json to_json(const VersionLine& v) {
    Json j = Json::object();
    j["value"] = v.value;
    put_raw(j, "raw", v.raw);
    return j;
}

Status read(const Json& v, VersionLine& out) { return fields_of(out).read(v); }
Status read(const Json& v, Attr& out) { return fields_of(out).read(v); }

Json to_json(const AscItem& item) {
    Json j = Json::object();
    // The tag goes into the same object as the record's own fields, so no record may use "type" as
    // a key of its own.
    j["type"] = std::string(TAGS[item.index()]);
    std::visit([&j](const auto& r) { put_fields(j, r); }, item);
    return j;
}

Status read(const Json& v, AscItem& out) {
    auto tag = jm::read_tag(v, "type", TAGS, "internally tagged enum AscItem");
    if (!tag) return ostrel::unexpected(tag.error());
    switch (*tag) {
        case 0: return read_tagged_as<Wire>(v, out);
        case 1: return read_tagged_as<Flag>(v, out);
        case 2: return read_tagged_as<DataFlag>(v, out);
        case 3: return read_tagged_as<BusTap>(v, out);
        case 4: return read_tagged_as<SymbolInstance>(v, out);
        case 5: return read_tagged_as<Text>(v, out);
        case 6: return read_tagged_as<Shape>(v, out);
        // Takes the last tag, "unknown"; an error from read_tag has already been returned above.
        default: return read_tagged_as<UnknownLine>(v, out);
    }
}

Json to_json(const Schematic& s) {
    Json j = Json::object();
    // "version" and "sheet" are always present and hold null when the document has none, unlike
    // "raw", which is left out.
    j["version"] = s.version ? to_json(*s.version) : Json(nullptr);
    if (s.sheet) {
        Json sh = Json::object();
        sh["number"] = s.sheet->number;
        sh["width"] = s.sheet->width;
        sh["height"] = s.sheet->height;
        put_raw(sh, "raw", s.sheet->raw);
        j["sheet"] = std::move(sh);
    } else {
        j["sheet"] = nullptr;
    }
    Json items = Json::array();
    for (const auto& it : s.items) items.push_back(to_json(it));
    j["items"] = std::move(items);
    put_document_tail(j, s.trailing, s.source, s.diagnostics);
    return j;
}

Status read(const Json& v, Schematic& out) {
    // The sheet is passed as a key and a member pointer, which lets the shared document reader
    // fill a member that belongs to Schematic.
    return read_line_document(v, out, "struct Schematic", "sheet", &Schematic::sheet);
}

ostrel::Expected<Schematic, SchematicError> schematic_from_json(const Json& v) { return document_from_json<Schematic>(v); }

}  // namespace ostrel_schematic
