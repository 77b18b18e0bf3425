/*
 * Converts plot settings between JSON and the in-memory types, in both directions. Reading runs
 * from the document through sections and panes down to single properties, whose value carries a
 * tag naming its kind. The fields_of functions bind JSON field names to the members of one object,
 * and the read overloads run those bindings; a failed check returns its error up through the
 * callers. Writing builds the same shapes through the to_json overloads, so a field added on one
 * side has to be added on the other under the same name.
 */
#include "document.hpp"
#include "ostrel_schematic/plt.hpp"

namespace ostrel_schematic {

namespace jm = ostrel::json_map;

// Declared ahead because read_value_as calls this overload before its definition further down.
Status read(const Json& v, PlotPoint& out);

namespace {

// A position in this list is both the case number in read_value_as and the index of the
// alternative inside PltValue. "axis" stands at 3, so case 3 reads it and to_json writes it when
// index() is 3. Changing the order in one of the three places alone would attach wrong tags to
// values.
const std::vector<std::string_view> KINDS{"int", "ints", "num", "axis", "unitaxis", "traces",
                                          "str", "graphic", "label", "point", "raw"};

Json point_json(const PlotPoint& p) { return Json::array({jm::number(p.x), jm::number(p.y)}); }

// The returned reader keeps a reference to the string, so the string must outlive the Fields
// object that holds the reader.
std::function<Status(const Json&)> line_text(std::string& out) {
    return [&out](const Json& v) { return read_line_text(v, out); };
}

// Both reads look at the same JSON value. The second stores the text again and adds the ban on
// line breaks, which read_char is not relied on to enforce.
std::function<Status(const Json&)> prefix(std::string& out) {
    return [&out](const Json& v) -> Status {
        if (auto s = jm::read_char(v, out); !s) return s;
        return read_line_text(v, out);
    };
}

// Unit names in JSON may be null (no unit) but never hold a line break.
Status read_unit(const Json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // Read into a local first, so that a refused text leaves the caller's unit as it was.
    std::string s;
    if (auto st = read_line_text(v, s); !st) return st;
    out = std::move(s);
    return {};
}

// The bindings refer to the members of the object passed in. The result must therefore be used
// while that object is alive and in the same place.
jm::Fields fields_of(Axis& a) {
    jm::Fields f("struct Axis");
    f.add("prefix", true, prefix(a.prefix)).required("flag", a.flag).required("lo", a.lo).required("step", a.step).required(
        "hi", a.hi);
    return f;
}

jm::Fields fields_of(UnitAxis& a) {
    jm::Fields f("struct UnitAxis");
    f.add("prefix", true, prefix(a.prefix))
        .required("a", a.a)
        .required("b", a.b)
        .required("c", a.c)
        .required("lo", a.lo)
        .required("step", a.step)
        .required("hi", a.hi);
    return f;
}

// The expression goes through line_text, so one that holds a line break is refused.
jm::Fields fields_of(Trace& t) {
    jm::Fields f("struct Trace");
    f.required("id", t.id).required("axis", t.axis).add("expr", true, line_text(t.expr));
    return f;
}

// The raw text is optional because prop_json leaves the key out when there is none.
jm::Fields fields_of(PltProp& p) {
    jm::Fields f("struct PltProp");
    f.add("key", true, line_text(p.key)).required("value", p.value).optional("raw", p.raw);
    return f;
}

jm::Fields fields_of(Pane& p) {
    jm::Fields f("struct Pane");
    f.required("props", p.props).optional("open_raw", p.open_raw).optional("close_raw", p.close_raw);
    return f;
}

// Names here must match those written by to_json for PlotSettings. The three raw texts are
// optional for the same reason as in PltProp.
jm::Fields fields_of(PlotSection& s) {
    jm::Fields f("struct PlotSection");
    f.add("name", true, line_text(s.name))
        .required("props", s.props)
        .required("panes", s.panes)
        .optional("header_raw", s.header_raw)
        .optional("open_raw", s.open_raw)
        .optional("close_raw", s.close_raw);
    return f;
}

// The content objects of unitaxis, graphic and label come only as objects.
Status read_content(const Json& v, const jm::Fields& f, std::string_view name) {
    if (!v.is_object()) return ostrel::unexpected(jm::invalid_type(v, name));
    return f.read_object(v);
}

// Reads v in the form that belongs to kind, a position in KINDS. Each case fills a local and
// assigns it to out only after success, so a failed read leaves the earlier value in place.
Status read_value_as(std::size_t kind, const Json& v, PltValue& out) {
    switch (kind) {
        case 0: {
            PltInt x;
            if (auto s = jm::read(v, x.value); !s) return s;
            out = x;
            return {};
        }
        case 1: {
            PltInts x;
            if (auto s = jm::read(v, x.value); !s) return s;
            out = std::move(x);
            return {};
        }
        case 2: {
            PltNum x;
            if (auto s = jm::read(v, x.value); !s) return s;
            out = x;
            return {};
        }
        case 3: {
            PltAxis x;
            if (auto s = fields_of(x.value).read(v); !s) return s;
            out = std::move(x);
            return {};
        }
        // The unit and the axis sit side by side in a nested object. The two readers capture x by
        // reference, which holds because f is used up before x leaves this block.
        case 4: {
            PltUnitAxis x;
            jm::Fields f("struct variant PltValue::UnitAxis");
            f.add("unit", false, [&x](const Json& j) { return read_unit(j, x.unit); })
                .add("axis", true, [&x](const Json& j) { return fields_of(x.axis).read(j); });
            if (auto s = read_content(v, f, "struct variant PltValue::UnitAxis"); !s) return s;
            out = std::move(x);
            return {};
        }
        case 5: {
            PltTraces x;
            if (auto s = jm::read(v, x.value); !s) return s;
            out = std::move(x);
            return {};
        }
        // Both kinds hold one line of text and share the reader; only the alternative stored
        // differs. Position 6 gives a PltStr and position 10 a PltRaw.
        case 6:
        case 10: {
            std::string text;
            if (auto s = read_line_text(v, text); !s) return s;
            if (kind == 6)
                out = PltStr{std::move(text)};
            else
                out = PltRaw{std::move(text)};
            return {};
        }
        case 7: {
            PltGraphic x;
            jm::Fields f("struct variant PltValue::Graphic");
            f.add("style", true, line_text(x.style)).required("a", x.a).required("b", x.b).required("p1", x.p1).required(
                "p2", x.p2);
            if (auto s = read_content(v, f, "struct variant PltValue::Graphic"); !s) return s;
            out = std::move(x);
            return {};
        }
        case 8: {
            PltLabel x;
            jm::Fields f("struct variant PltValue::Label");
            f.add("style", true, line_text(x.style))
                .required("a", x.a)
                .required("pos", x.pos)
                .add("text", true, line_text(x.text));
            if (auto s = read_content(v, f, "struct variant PltValue::Label"); !s) return s;
            out = std::move(x);
            return {};
        }
        // Takes position 9, "point", the only one without a case of its own. A name added to KINDS
        // without a case here would be read as a point.
        default: {
            PltPoint x;
            if (auto s = read(v, x.value); !s) return s;
            out = x;
            return {};
        }
    }
}

ostrel::Expected<std::size_t, jm::JsonError> read_kind(const Json& v) {
    return jm::read_unit_variant(v, KINDS, "string or map");
}

// The keys must stay equal to those in fields_of(Axis), or the output could not be read back.
Json axis_json(const Axis& a) {
    Json j = Json::object();
    j["prefix"] = a.prefix;
    j["flag"] = a.flag;
    j["lo"] = jm::number(a.lo);
    j["step"] = jm::number(a.step);
    j["hi"] = jm::number(a.hi);
    return j;
}

Json unit_axis_json(const UnitAxis& a) {
    Json j = Json::object();
    j["prefix"] = a.prefix;
    j["a"] = a.a;
    j["b"] = a.b;
    j["c"] = a.c;
    j["lo"] = jm::number(a.lo);
    j["step"] = jm::number(a.step);
    j["hi"] = jm::number(a.hi);
    return j;
}

// put_raw adds the key only when a raw text exists, so a property without one has just two fields.
Json prop_json(const PltProp& p) {
    Json j = Json::object();
    j["key"] = p.key;
    j["value"] = to_json(p.value);
    put_raw(j, "raw", p.raw);
    return j;
}

Json props_json(const std::vector<PltProp>& props) {
    Json a = Json::array();
    for (const auto& p : props) a.push_back(prop_json(p));
    return a;
}

}  // namespace

// Takes an array of exactly two numbers, x then y, with separate errors for a wrong type, too few
// and too many elements. x is stored before y is read, so out may be half changed on failure;
// read_value_as passes a local for that reason.
Status read(const Json& v, PlotPoint& out) {
    if (!v.is_array()) return ostrel::unexpected(jm::invalid_type(v, "a tuple of size 2"));
    if (v.size() < 2) return ostrel::unexpected(jm::invalid_length(v.size(), "a tuple of size 2"));
    if (v.size() > 2) return ostrel::unexpected(jm::too_long(v.size(), 2));
    if (auto s = jm::read(v[0], out.x); !s) return s;
    return jm::read(v[1], out.y);
}

Status read(const Json& v, Trace& out) { return fields_of(out).read(v); }
Status read(const Json& v, PltProp& out) { return fields_of(out).read(v); }
Status read(const Json& v, Pane& out) { return fields_of(out).read(v); }
Status read(const Json& v, PlotSection& out) { return fields_of(out).read(v); }

// A stray line is positional: section count, text, raw. The raw element cannot be left out as a
// named field could, so its absence is written as null, which the Raw reader accepts.
Status read(const Json& v, StrayLine& out) {
    if (!v.is_array()) return ostrel::unexpected(jm::invalid_type(v, "a tuple of size 3"));
    if (v.size() < 3) return ostrel::unexpected(jm::invalid_length(v.size(), "a tuple of size 3"));
    if (v.size() > 3) return ostrel::unexpected(jm::invalid_length(v.size(), "fewer elements in array"));
    if (auto s = jm::read(v[0], out.sections); !s) return s;
    if (auto s = read_line_text(v[1], out.text); !s) return s;
    return read(v[2], out.raw);
}

// Accepts two shapes, ["num", 1.5] and {"kind": "num", "value": 1.5}. Only the object shape is
// written by to_json.
Status read(const Json& v, PltValue& out) {
    if (v.is_array()) {
        if (v.size() < 2) return ostrel::unexpected(jm::invalid_length(v.size(), "adjacently tagged enum PltValue"));
        if (!v[0].is_string()) return ostrel::unexpected(jm::invalid_type(v[0], "variant identifier"));
        auto kind = read_kind(v[0]);
        if (!kind) return ostrel::unexpected(kind.error());
        // The value is read before surplus elements are checked, so an error in the value is
        // reported ahead of one about the length.
        if (auto s = read_value_as(*kind, v[1], out); !s) return s;
        if (v.size() > 2) return ostrel::unexpected(jm::invalid_length(v.size(), "fewer elements in array"));
        return {};
    }
    if (!v.is_object()) return ostrel::unexpected(jm::invalid_type(v, "adjacently tagged enum PltValue"));
    // Only pointers are gathered in the loop, because the value cannot be interpreted until the
    // kind is known and the kind may come second.
    const Json* kind_v = nullptr;
    const Json* value_v = nullptr;
    bool value_first = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        // Only repeats of these two names are refused; other keys are passed over.
        if (auto base = jm::duplicated_key(k); base && (*base == "kind" || *base == "value"))
            return ostrel::unexpected(jm::duplicate_field(*base));
        if (k == "kind") kind_v = &it.value();
        if (k == "value") {
            value_v = &it.value();
            // True when the loop meets the value before the kind, as in {"value": 3, "kind":
            // "int"} when the keys are visited in that order.
            value_first = kind_v == nullptr;
        }
    }
    if (!kind_v) return ostrel::unexpected(jm::missing_field("kind"));
    auto kind = read_kind(*kind_v);
    if (!kind) return ostrel::unexpected(kind.error());
    if (!value_v) return ostrel::unexpected(jm::missing_field("value"));
    if (value_first) {
        // The scope object must live while the value is read, so the call stands inside this
        // block; the return value is computed before held is destroyed.
        jm::BufferedScope held;
        return read_value_as(*kind, *value_v, out);
    }
    return read_value_as(*kind, *value_v, out);
}

Json to_json(const PltValue& value) {
    Json j = Json::object();
    // Relies on KINDS having a name for each alternative, in the same order.
    j["kind"] = std::string(KINDS[value.index()]);
    std::visit(
        [&j](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, PltInt>) {
                j["value"] = v.value;
            } else if constexpr (std::is_same_v<T, PltInts>) {
                j["value"] = v.value;
            } else if constexpr (std::is_same_v<T, PltNum>) {
                j["value"] = jm::number(v.value);
            } else if constexpr (std::is_same_v<T, PltAxis>) {
                j["value"] = axis_json(v.value);
            } else if constexpr (std::is_same_v<T, PltUnitAxis>) {
                Json c = Json::object();
                // A missing unit is written as an explicit null, which read_unit turns back into
                // no unit.
                c["unit"] = v.unit ? Json(*v.unit) : Json(nullptr);
                c["axis"] = unit_axis_json(v.axis);
                j["value"] = std::move(c);
            } else if constexpr (std::is_same_v<T, PltTraces>) {
                Json a = Json::array();
                for (const Trace& t : v.value) {
                    Json tj = Json::object();
                    tj["id"] = t.id;
                    tj["axis"] = t.axis;
                    tj["expr"] = t.expr;
                    a.push_back(std::move(tj));
                }
                j["value"] = std::move(a);
            } else if constexpr (std::is_same_v<T, PltGraphic>) {
                Json c = Json::object();
                c["style"] = v.style;
                c["a"] = v.a;
                c["b"] = v.b;
                c["p1"] = point_json(v.p1);
                c["p2"] = point_json(v.p2);
                j["value"] = std::move(c);
            } else if constexpr (std::is_same_v<T, PltLabel>) {
                Json c = Json::object();
                c["style"] = v.style;
                c["a"] = v.a;
                c["pos"] = point_json(v.pos);
                c["text"] = v.text;
                j["value"] = std::move(c);
            } else if constexpr (std::is_same_v<T, PltPoint>) {
                j["value"] = point_json(v.value);
            } else {
                // Left for PltStr and PltRaw, whose value is plain text; the tag set above tells
                // them apart.
                j["value"] = v.value;
            }
        },
        value);
    return j;
}

Json to_json(const PlotSettings& p) {
    Json j = Json::object();
    Json sections = Json::array();
    for (const PlotSection& s : p.sections) {
        Json sj = Json::object();
        sj["name"] = s.name;
        sj["props"] = props_json(s.props);
        Json panes = Json::array();
        for (const Pane& pane : s.panes) {
            Json pj = Json::object();
            pj["props"] = props_json(pane.props);
            put_raw(pj, "open_raw", pane.open_raw);
            put_raw(pj, "close_raw", pane.close_raw);
            panes.push_back(std::move(pj));
        }
        sj["panes"] = std::move(panes);
        put_raw(sj, "header_raw", s.header_raw);
        put_raw(sj, "open_raw", s.open_raw);
        put_raw(sj, "close_raw", s.close_raw);
        sections.push_back(std::move(sj));
    }
    j["sections"] = std::move(sections);
    // The key is left out when there are no stray lines, and the reader treats it as optional.
    if (!p.stray.empty()) {
        Json a = Json::array();
        for (const StrayLine& s : p.stray) a.push_back(Json::array({s.sections, s.text, to_json(s.raw)}));
        j["stray"] = std::move(a);
    }
    put_document_tail(j, p.trailing, p.source, p.diagnostics);
    return j;
}

// Fills a local and moves it to out at the end, so a document that fails halfway does not disturb
// the caller's settings. The trailing text has its own reader because all its lines must be blank,
// while the last line of an ordinary raw text may be a record.
Status read(const Json& v, PlotSettings& out) {
    PlotSettings p;
    auto st = jm::Fields("struct PlotSettings")
                  .required("sections", p.sections)
                  .optional("stray", p.stray)
                  .add("trailing", false, [&p](const Json& j) { return read_trailing(j, p.trailing); })
                  .optional("source", p.source)
                  .optional("diagnostics", p.diagnostics)
                  .read(v);
    if (!st) return st;
    out = std::move(p);
    return {};
}

ostrel::Expected<PlotSettings, SchematicError> plot_settings_from_json(const Json& v) { return document_from_json<PlotSettings>(v); }

}  // namespace ostrel_schematic
