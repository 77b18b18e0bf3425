// Checking a tool call's arguments against the tool's input schema before
// the tool runs: a name the schema does not list, a value of another type
// than it declares, outside its bounds or not among its names, and a member
// it requires that is not there, are refused with a message that names both,
// where a tool that read it as absent would answer a question that was not
// asked.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "ostrel_mcp/protocol.hpp"
#include "ostrel_support/nearest.hpp"

namespace ostrel_mcp {

namespace {

// Schemas nest a few levels; this bounds a schema that refers to itself.
constexpr int MAX_SCHEMA_DEPTH = 32;

bool is_a(const Json& v, std::string_view type) {
    if (type == "string") return v.is_string();
    if (type == "number") return v.is_number();
    // The tools read whole numbers as JSON integers only; 5.0 would be
    // passed over as absent.
    if (type == "integer") return v.is_number_integer();
    if (type == "boolean") return v.is_boolean();
    if (type == "array") return v.is_array();
    if (type == "object") return v.is_object();
    if (type == "null") return v.is_null();
    return true;
}

std::string a_type(std::string_view type) {
    if (type == "null") return "null";
    const bool vowel = !type.empty() && std::string_view("aeiou").find(type[0]) != std::string_view::npos;
    return std::string(vowel ? "an " : "a ") + std::string(type);
}

std::string got(const Json& v) {
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s.size() > 40) s = s.substr(0, 40) + "...";
        return "the string " + Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    if (v.is_boolean()) return std::string("the boolean ") + (v.get<bool>() ? "true" : "false");
    if (v.is_number()) return "the number " + v.dump();
    if (v.is_null()) return "null";
    return v.is_array() ? "an array" : "an object";
}

// " (did you mean rotate?)" for a near miss, else the names there are.
std::string suggestion(const std::string& given, const std::vector<std::string>& names) {
    auto near = ostrel::nearest::names(given, names, 1);
    if (!near.empty()) return " (did you mean " + near[0] + "?)";
    std::string all;
    for (const auto& n : names) all += (all.empty() ? "" : ", ") + n;
    return " (expected one of " + all + ")";
}

std::string number_text(double x) {
    Json j = x;
    if (x == static_cast<double>(static_cast<std::int64_t>(x)) && x > -9.0e15 && x < 9.0e15)
        j = static_cast<std::int64_t>(x);
    return j.dump();
}

// Bounds of a number: "minimum", "maximum", "exclusiveMinimum" and the
// range of a whole number's declared width.
std::optional<std::string> out_of_bounds(const Json& s, const Json& v) {
    const double x = v.get<double>();
    double lo = -HUGE_VAL, hi = HUGE_VAL;
    if (const Json* f = member(s, "format"); f && f->is_string()) {
        const std::string& format = f->get_ref<const std::string&>();
        if (format == "int32") lo = -2147483648.0, hi = 2147483647.0;
        if (format == "uint32") lo = 0, hi = 4294967295.0;
        if (format == "uint" || format == "uint64") lo = 0;
    }
    if (const Json* m = member(s, "minimum"); m && m->is_number()) lo = std::max(lo, m->get<double>());
    if (const Json* m = member(s, "maximum"); m && m->is_number()) hi = std::min(hi, m->get<double>());
    if (x < lo) return " must be at least " + number_text(lo) + " (got " + got(v) + ")";
    if (x > hi) return " must be at most " + number_text(hi) + " (got " + got(v) + ")";
    if (const Json* m = member(s, "exclusiveMinimum"); m && m->is_number() && !(x > m->get<double>()))
        return " must be greater than " + number_text(m->get<double>()) + " (got " + got(v) + ")";
    return std::nullopt;
}

class Checker {
public:
    explicit Checker(const Json& root) : root_(root) {}

    // `where` names the value ("'x_min'", "'at.x'"); `lead` opens the message
    // ("operation 0 (place_symbol): ").
    std::optional<std::string> check(const Json& schema, const Json& v, const std::string& where,
                                     const std::string& lead, int depth) const {
        if (depth > MAX_SCHEMA_DEPTH) return std::nullopt;
        const Json* s = resolve(schema);
        if (!s || !s->is_object()) return std::nullopt;
        if (const Json* one = member(*s, "oneOf")) {
            if (const Json* variant = pick(*one, v)) return check(*variant, v, where, lead, depth + 1);
            return no_variant(*one, v, where, lead);
        }
        if (const Json* type = member(*s, "type")) {
            std::vector<std::string> names;
            if (type->is_string()) names.push_back(type->get<std::string>());
            if (type->is_array())
                for (const auto& t : *type)
                    if (t.is_string()) names.push_back(t.get<std::string>());
            bool fits = names.empty();
            for (const auto& n : names) fits = fits || is_a(v, n);
            if (!fits) {
                std::string expected;
                for (std::size_t i = 0; i < names.size(); ++i) expected += (i ? " or " : "") + a_type(names[i]);
                return lead + where + " must be " + expected + " (got " + got(v) + ")";
            }
        }
        if (const Json* names = member(*s, "enum"); names && names->is_array() && !v.is_null()) {
            if (std::find(names->begin(), names->end(), v) == names->end()) {
                std::string listed;
                for (const auto& n : *names) listed += (listed.empty() ? "" : ", ") + (n.is_string() ? n.get<std::string>() : n.dump());
                return lead + where + " must be one of " + listed + " (got " + got(v) + ")";
            }
        }
        if (v.is_number())
            if (auto r = out_of_bounds(*s, v)) return lead + where + *r;
        if (v.is_array())
            if (const Json* items = member(*s, "items")) {
                for (std::size_t i = 0; i < v.size(); ++i)
                    if (auto r = check(*items, v[i], where + " item " + std::to_string(i), lead, depth + 1)) return r;
            }
        if (v.is_object()) return members(*s, v, where, lead, depth);
        return std::nullopt;
    }

    std::optional<std::string> members(const Json& s, const Json& v, const std::string& where,
                                       const std::string& lead, int depth) const {
        const Json* props = member(s, "properties");
        const Json* extra = member(s, "additionalProperties");
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& key = it.key();
            const std::string inner = where.empty() ? "'" + key + "'" : join(where, key);
            if (const Json* p = props ? member(*props, key) : nullptr) {
                if (auto r = check(*p, it.value(), inner, lead, depth + 1)) return r;
            } else if (extra && extra->is_boolean() && !extra->get<bool>()) {
                std::string expected;
                if (props)
                    for (auto p = props->begin(); p != props->end(); ++p)
                        if (!member(p.value(), "const")) expected += (expected.empty() ? "" : ", ") + p.key();
                return lead + "unknown field '" + key + "'" + (where.empty() ? "" : " in " + where) + " (expected " +
                       (expected.empty() ? "none" : expected) + ")";
            } else if (extra && extra->is_object()) {
                if (auto r = check(*extra, it.value(), inner, lead, depth + 1)) return r;
            }
        }
        if (const Json* required = member(s, "required"); required && required->is_array())
            for (const auto& name : *required)
                if (name.is_string() && !v.contains(name.get<std::string>()))
                    return lead + "missing field " + field(where, name.get<std::string>());
        return std::nullopt;
    }

    // The refusal of a value no variant of a tagged union fits: its tag
    // ("op", "kind") missing or naming no variant.
    std::optional<std::string> no_variant(const Json& variants, const Json& v, const std::string& where,
                                          const std::string& lead) const {
        std::string key;
        std::vector<std::string> names;
        if (variants.is_array())
            for (const auto& candidate : variants) {
                const Json* s = resolve(candidate);
                const Json* props = s ? member(*s, "properties") : nullptr;
                if (!props || !props->is_object()) continue;
                for (auto p = props->begin(); p != props->end(); ++p)
                    if (const Json* c = member(p.value(), "const"); c && c->is_string()) {
                        key = p.key();
                        names.push_back(c->get<std::string>());
                    }
            }
        if (key.empty()) return std::nullopt;
        const std::string what = where.empty() ? "" : where + " ";
        if (!v.is_object()) return lead + what + "must be an object (got " + got(v) + ")";
        const Json* given = member(v, key);
        if (!given) return lead + "missing field " + field(where, key);
        if (!given->is_string()) return lead + field(where, key) + " must be a string (got " + got(*given) + ")";
        return lead + "unknown " + key + " '" + given->get<std::string>() + "'" + (where.empty() ? "" : " in " + where) +
               suggestion(given->get<std::string>(), names);
    }

    bool is_union(const Json& schema) const {
        const Json* s = resolve(schema);
        return s && member(*s, "oneOf");
    }

    // The constant that tells which variant of a union the value is
    // ("place_symbol"); empty when the schema is no union or none fits.
    std::string tag(const Json& schema, const Json& v) const {
        const Json* s = resolve(schema);
        const Json* one = s ? member(*s, "oneOf") : nullptr;
        const Json* variant = one ? pick(*one, v) : nullptr;
        const Json* props = variant ? member(*variant, "properties") : nullptr;
        if (props)
            for (auto p = props->begin(); p != props->end(); ++p)
                if (const Json* c = member(p.value(), "const"); c && c->is_string()) return c->get<std::string>();
        return {};
    }

private:
    // 'b.y', or 'y' at the top of an operation.
    static std::string field(const std::string& where, const std::string& key) {
        return where.empty() ? "'" + key + "'" : join(where, key);
    }

    static std::string join(const std::string& where, const std::string& key) {
        // 'at' and x give 'at.x'.
        if (where.size() >= 2 && where.front() == '\'' && where.back() == '\'')
            return where.substr(0, where.size() - 1) + "." + key + "'";
        return where + " '" + key + "'";
    }

    const Json* resolve(const Json& schema) const {
        const Json* ref = member(schema, "$ref");
        if (!ref || !ref->is_string()) return &schema;
        const std::string& r = ref->get_ref<const std::string&>();
        constexpr std::string_view PREFIX = "#/$defs/";
        if (r.rfind(PREFIX, 0) != 0) return nullptr;
        const Json* defs = member(root_, "$defs");
        return defs ? member(*defs, std::string_view(r).substr(PREFIX.size())) : nullptr;
    }

    // The variant whose constant members the value carries; none when the
    // tag is missing or unknown, which the tool's own reader then names.
    const Json* pick(const Json& variants, const Json& v) const {
        if (!variants.is_array() || !v.is_object()) return nullptr;
        for (const auto& candidate : variants) {
            const Json* s = resolve(candidate);
            const Json* props = s ? member(*s, "properties") : nullptr;
            if (!props || !props->is_object()) continue;
            bool tagged = false, all = true;
            for (auto p = props->begin(); p != props->end(); ++p)
                if (const Json* c = member(p.value(), "const")) {
                    tagged = true;
                    const Json* given = member(v, p.key());
                    all = all && given && *given == *c;
                }
            if (tagged && all) return s;
        }
        return nullptr;
    }

    const Json& root_;
};

}  // namespace

std::optional<std::string> unknown_argument(const ToolDef& t, const Json& arguments) {
    // A schema that lists no names says nothing of which are accepted.
    const Json* props = member(t.input_schema, "properties");
    if (!arguments.is_object() || !props || !props->is_object()) return std::nullopt;
    for (const auto& [name, value] : arguments.items()) {
        (void)value;
        if (name == "_meta" || props->contains(name)) continue;
        std::string accepted;
        for (const auto& [p, v] : props->items()) {
            (void)v;
            accepted += (accepted.empty() ? "" : ", ") + p;
        }
        return "unknown argument '" + name + "' (accepted: " + (accepted.empty() ? "none" : accepted) + ")";
    }
    return std::nullopt;
}

std::optional<std::string> argument_refusal(const ToolDef& t, const Json& arguments) {
    const Json* props = member(t.input_schema, "properties");
    // A schema that lists no names says nothing of the arguments' form.
    if (!props || !props->is_object()) return std::nullopt;
    // Absent arguments are an empty object; any other value is no object.
    if (!arguments.is_object() && !arguments.is_null())
        return "the arguments must be an object (got " + got(arguments) + ")";
    if (auto unknown = unknown_argument(t, arguments)) return unknown;
    const Json empty = Json::object();
    const Json& given = arguments.is_object() ? arguments : empty;
    Checker checker(t.input_schema);
    for (auto it = given.begin(); it != given.end(); ++it) {
        const Json* p = member(*props, it.key());
        // A null stands for an argument left out.
        if (!p || it.value().is_null()) continue;
        const std::string where = "'" + it.key() + "'";
        const Json* items = member(*p, "items");
        if (it.value().is_array() && items && checker.is_union(*items)) {
            // An element of a list of tagged edits is named by its place and
            // kind: "operation 0 (place_symbol): ", or "operation 0: " when
            // its kind is the fault.
            std::string noun = it.key();
            if (noun.size() > 1 && noun.back() == 's') noun.pop_back();
            for (std::size_t i = 0; i < it.value().size(); ++i) {
                const Json& e = it.value()[i];
                const std::string tag = checker.tag(*items, e);
                const std::string lead = noun + " " + std::to_string(i) + (tag.empty() ? "" : " (" + tag + ")") + ": ";
                if (auto r = checker.check(*items, e, "", lead, 1)) return r;
            }
            continue;
        }
        if (auto r = checker.check(*p, it.value(), where, {}, 0)) return r;
    }
    if (const Json* required = member(t.input_schema, "required"); required && required->is_array())
        for (const auto& name : *required) {
            if (!name.is_string()) continue;
            const Json* v = member(given, name.get<std::string>());
            if (!v || v->is_null()) return "missing argument '" + name.get<std::string>() + "'";
        }
    return std::nullopt;
}

}  // namespace ostrel_mcp
