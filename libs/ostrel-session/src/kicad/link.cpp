/*
 * Converts KiCad link records and import results to JSON and reads link files back. Small to_json
 * overloads build one record each, and those for LinkFile and ImportResult assemble them into
 * documents. link_text runs a LinkFile through to_json and pretty, and read_link is the reverse,
 * using the read overloads and read_map. The two directions share key names and rules on which
 * keys may be missing, so a field changed on one side has to change on the other. Failure is
 * reported by return value: an empty optional for whole documents, a Status for single records.
 */
#include "ostrel_session/kicad/link.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "ostrel_support/encoding.hpp"
#include "ostrel_support/version.hpp"

namespace ostrel_session::kicad {

namespace jm = ostrel::json_map;

namespace {


// A file system path can hold bytes that are not valid UTF-8, which a JSON string cannot carry.
// Such a path gives nullopt, and the callers then give up on the whole document instead of writing
// an altered path.
std::optional<std::string> path_json(const fs::path& p) {
    std::string s = p.string();
    if (!ostrel::encoding::is_valid_utf8(s)) return std::nullopt;
    return s;
}

// An empty optional leaves the key out altogether instead of writing null; the matching read
// overloads declare these keys optional.
void opt(Json& j, const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
}

// Starting from Json::array() makes an empty vector come out as [] and not null. The to_json
// overload is picked by element type when the template is instantiated.
template <class T>
Json list(const std::vector<T>& items) {
    Json a = Json::array();
    for (const auto& i : items) a.push_back(to_json(i));
    return a;
}

// The shortest form that reads back: fixed notation with ".0" for whole
// values in the usual range, an exponent without padding outside it.
std::string number_text(double x) {
    // JSON has no notation for infinity or NaN, so both become null.
    if (!std::isfinite(x)) return "null";
    char buf[64];
    double a = std::fabs(x);
    // Zero is excluded explicitly because it is below 1e-5 yet should print as 0.0. The bounds
    // also keep the fixed form short enough for buf: at most about 24 characters here, while a
    // value like 1e300 would need 301.
    if (a != 0 && (a < 1e-5 || a >= 1e16)) {
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        auto e = s.find('e');
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        bool neg = exp[0] == '-';
        // to_chars writes a signed exponent of at least two digits. For 2.5e-7 it gives "2.5e-07":
        // the sign is remembered in neg, the leading zero dropped, and the result is "2.5e-7". For
        // 1e16, "1e+16" becomes "1e16".
        if (exp[0] == '-' || exp[0] == '+') exp.erase(0, 1);
        while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
        return mant + "e" + (neg ? "-" : "") + exp;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    // Without the suffix 3.0 would be written as "3" and read back as an integer instead of a
    // float.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// Appends j to out, two spaces per level. The opening bracket goes wherever out currently ends, so
// the caller must already have written the indentation or the key; only inner lines and the
// closing bracket are padded here.
void write_pretty(const Json& j, int indent, std::string& out) {
    std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    std::string inner(static_cast<std::size_t>(indent + 1) * 2, ' ');
    if (j.is_object()) {
        if (j.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        // Object iterators give no position, so i counts along to leave the comma off the last
        // member.
        std::size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            // Dumping the key as a JSON string supplies the quotes and escapes.
            out += inner + Json(it.key()).dump() + ": ";
            write_pretty(it.value(), indent + 1, out);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += pad + "}";
    } else if (j.is_array()) {
        if (j.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < j.size(); ++i) {
            out += inner;
            write_pretty(j[i], indent + 1, out);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else if (j.is_number_float()) {
        // Only floats take this route; integers, strings, booleans and null use dump below, so an
        // integer 3 stays "3".
        out += number_text(j.get<double>());
    } else {
        out += j.dump();
    }
}

// Goes through a temporary string, so out keeps its old value when v cannot be read as a string.
jm::Status read(const Json& v, fs::path& out) {
    std::string s;
    if (auto st = jm::read(v, s); !st) return st;
    out = s;
    return {};
}


}  // namespace

// The last four keys may be absent because to_json drops them when they are empty.
jm::Status read(const Json& v, PortOut& o) {
    return jm::Fields("PortOut")
        .required("net", o.net)
        .required("kicad", o.kicad)
        .required("role", o.role)
        .required("pin", o.pin)
        .required("origin", o.origin)
        .required("why", o.why)
        .optional("drive", o.drive)
        .optional("series_r", o.series_r)
        .optional("load", o.load)
        .optional("vector", o.vector)
        .read(v);
}

// locked is registered as not required, since to_json writes it only when true.
jm::Status read(const Json& v, Tunable& o) {
    return jm::Fields("Tunable")
        .required("param", o.param)
        .required("ref", o.ref)
        .required("element", o.element)
        .required("original", o.original)
        .required("spice_value", o.spice_value)
        .required("value", o.value)
        .required("field", o.field)
        .add("locked", false, [&o](const Json& j) { return jm::read(j, o.locked); })
        .read(v);
}

jm::Status read(const Json& v, LinkPart& o) {
    return jm::Fields("LinkPart")
        .required("ref", o.ref)
        .optional("uuid", o.uuid)
        .optional("tunable", o.tunable)
        .optional("original", o.original)
        .optional("param", o.param)
        .optional("standin", o.standin)
        .read(v);
}

// An object of name to record; a repeated key keeps its last value.
template <class T>
jm::Status read_map(const Json& v, std::map<std::string, T>& out) {
    // out is not cleared first, and entries stored before a bad record stay in it when the error
    // is returned. read_link discards the whole LinkFile in that case.
    if (!v.is_object()) return ostrel::unexpected(jm::invalid_type(v, "a map"));
    for (auto it = v.begin(); it != v.end(); ++it) {
        T item{};
        if (auto s = jm::read_any(it.value(), item); !s) return s;
        std::string key = it.key();
        // A repeated key can arrive under a marked name; duplicated_key yields the name it
        // repeats, and the assignment below then overwrites the earlier record.
        if (auto base = jm::duplicated_key(key)) key = std::string(*base);
        out[key] = std::move(item);
    }
    return {};
}

std::string_view name(ImportStatus s) {
    switch (s) {
        case ImportStatus::Ok: return "ok";
        case ImportStatus::Invalid: return "invalid";
        case ImportStatus::Unsupported: return "unsupported";
    }
    // Reached only if s holds a value outside the enumerators.
    return "invalid";
}

// Unsupported outranks Invalid wherever it appears: a plain error followed by an error whose code
// contains "unsupported" gives Unsupported. Diagnostics that are not errors are skipped even if
// their code contains that word, and an empty list gives Ok.
ImportStatus status_of(const std::vector<diag::Diagnostic>& diags) {
    bool error = false;
    for (const auto& d : diags) {
        if (!d.is_error()) continue;
        if (d.code.find("unsupported") != std::string::npos) return ImportStatus::Unsupported;
        error = true;
    }
    return error ? ImportStatus::Invalid : ImportStatus::Ok;
}

// The values are matched to the members of Formats by position, so this list must follow their
// declaration order. The second entry is deliberately empty braces, holding its place.
Formats formats() {
    return {{"ostrel.kicad-handoff/1"}, {}, {"ostrel.kicad-link/1"}, {"ostrel.kicad-import/1"},
            {"led", "ldo", "opamp", "ferrite", "remove", "stub"}, ostrel::VERSION};
}

Json to_json(const PortOut& p) {
    Json j = Json::object();
    j["net"] = p.net;
    j["kicad"] = p.kicad;
    j["role"] = to_json(p.role);
    j["pin"] = p.pin;
    j["origin"] = p.origin;
    j["why"] = p.why;
    opt(j, "drive", p.drive);
    opt(j, "series_r", p.series_r);
    opt(j, "load", p.load);
    opt(j, "vector", p.vector);
    return j;
}

Json to_json(const Tunable& t) {
    Json j = Json::object();
    j["param"] = t.param;
    j["ref"] = t.ref;
    j["element"] = t.element;
    j["original"] = t.original;
    j["spice_value"] = t.spice_value;
    j["value"] = jm::number(t.value);
    j["field"] = t.field;
    if (t.locked) j["locked"] = true;
    return j;
}

Json to_json(const LinkPart& p) {
    Json j = Json::object();
    j["ref"] = p.ref;
    opt(j, "uuid", p.uuid);
    opt(j, "tunable", p.tunable);
    opt(j, "original", p.original);
    opt(j, "param", p.param);
    opt(j, "standin", p.standin);
    return j;
}

Json to_json(const StandinUse& s) {
    return Json{{"ref", s.ref}, {"standin", s.standin}, {"note", s.note}, {"elements", s.elements}};
}

Json to_json(const Stub& s) { return Json{{"ref", s.ref}, {"reason", s.reason}}; }

Json to_json(const NetMap& n) {
    Json j = Json::object();
    j["kicad"] = n.kicad;
    j["spice"] = n.spice;
    opt(j, "vector", n.vector);
    return j;
}

Json to_json(const Formats& f) {
    return Json{{"handoff", f.handoff},   {"backanno", Json(f.backanno)}, {"link", f.link},
                {"import_result", f.import_result}, {"standins", f.standins}, {"version", f.version}};
}

// All three paths are checked before anything is built, so one that is not UTF-8 yields nullopt
// and never a partial document.
std::optional<Json> to_json(const LinkFile& l) {
    auto bundle = path_json(l.bundle), dut = path_json(l.dut), tb = path_json(l.testbench);
    if (!bundle || !dut || !tb) return std::nullopt;
    Json j = Json::object();
    j["format"] = l.format;
    j["handoff_id"] = l.handoff_id;
    j["bundle"] = *bundle;
    j["dut"] = *dut;
    j["testbench"] = *tb;
    j["source"] = to_json(l.source);
    j["subckt"] = l.subckt;
    j["instance"] = l.instance;
    j["ports"] = list(l.ports);
    // parts and nets are objects keyed by name, the shape read_map expects; starting from
    // Json::object() writes an empty map as {}, which read_map accepts, whereas null would be
    // refused.
    Json parts = Json::object();
    for (const auto& [k, v] : l.parts) parts[k] = to_json(v);
    j["parts"] = parts;
    j["tunables"] = list(l.tunables);
    Json nets = Json::object();
    for (const auto& [k, v] : l.nets) nets[k] = v;
    j["nets"] = nets;
    return j;
}

// Here nets is an array of NetMap records, unlike the keyed object in a link file. ok and status
// are copied independently, so whoever fills the result has to keep them in agreement.
std::optional<Json> to_json(const ImportResult& r) {
    auto dut = path_json(r.dut), tb = path_json(r.testbench), link = path_json(r.link);
    if (!dut || !tb || !link) return std::nullopt;
    Json j = Json::object();
    j["format"] = r.format;
    j["ok"] = r.ok;
    j["status"] = std::string(name(r.status));
    j["handoff_id"] = r.handoff_id;
    j["dut"] = *dut;
    j["testbench"] = *tb;
    j["link"] = *link;
    j["testbench_written"] = r.testbench_written;
    j["subckt"] = r.subckt;
    j["instance"] = r.instance;
    j["ports"] = list(r.ports);
    j["standins"] = list(r.standins);
    j["stubbed"] = list(r.stubbed);
    j["tunables"] = list(r.tunables);
    j["nets"] = list(r.nets);
    j["analyses"] = r.analyses;
    Json ds = Json::array();
    for (const auto& d : r.diagnostics) ds.push_back(diag::to_json(d));
    j["diagnostics"] = ds;
    return j;
}

// The text ends at the closing bracket, with no newline after it.
std::string pretty(const Json& j) {
    std::string out;
    write_pretty(j, 0, out);
    return out;
}

std::optional<std::string> link_text(const LinkFile& l) {
    auto j = to_json(l);
    if (!j) return std::nullopt;
    // Strings other than paths come from the bundle, which was read as UTF-8.
    return pretty(*j);
}

// Bad encoding, a parse failure, a root that is not an object and a missing or malformed field all
// give the same nullopt, without the reason. The format string is returned as read, not compared
// with the one in formats().
std::optional<LinkFile> read_link(std::string_view text) {
    if (!ostrel::encoding::is_valid_utf8(text)) return std::nullopt;
    auto doc = jm::parse(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    LinkFile l;
    // These lambdas write into l by reference, which works because read_object runs them before l
    // is returned.
    auto parts = [&l](const Json& v) { return read_map(v, l.parts); };
    auto nets = [&l](const Json& v) { return read_map(v, l.nets); };
    auto st = jm::Fields("LinkFile")
                  .required("format", l.format)
                  .required("handoff_id", l.handoff_id)
                  .add("bundle", true, [&l](const Json& v) { return read(v, l.bundle); })
                  .add("dut", true, [&l](const Json& v) { return read(v, l.dut); })
                  .add("testbench", true, [&l](const Json& v) { return read(v, l.testbench); })
                  .add("source", true, [&l](const Json& v) { return kicad::read(v, l.source); })
                  .required("subckt", l.subckt)
                  .required("instance", l.instance)
                  .add("ports", true, [&l](const Json& v) { return jm::read_any(v, l.ports); })
                  .add("parts", true, parts)
                  .add("tunables", true, [&l](const Json& v) { return jm::read_any(v, l.tunables); })
                  .add("nets", true, nets)
                  .read_object(*doc);
    if (!st) return std::nullopt;
    return l;
}

}  // namespace ostrel_session::kicad
