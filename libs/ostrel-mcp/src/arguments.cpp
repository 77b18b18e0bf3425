// Checking a tool call's arguments against the tool's input schema before
// the tool runs: a name the schema does not list, or a value of another
// type than it declares, is refused with a message that names both, where a
// tool that read it as absent would answer a question that was not asked.
#include <string>

#include "ostrel_mcp/protocol.hpp"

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
            const Json* variant = pick(*one, v);
            return variant ? check(*variant, v, where, lead, depth + 1) : std::nullopt;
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
        return std::nullopt;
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
    if (auto unknown = unknown_argument(t, arguments)) return unknown;
    const Json* props = member(t.input_schema, "properties");
    if (!arguments.is_object() || !props || !props->is_object()) return std::nullopt;
    Checker checker(t.input_schema);
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const Json* p = member(*props, it.key());
        // A null stands for an argument left out.
        if (!p || it.value().is_null()) continue;
        const std::string where = "'" + it.key() + "'";
        const Json* items = member(*p, "items");
        // A list of texts may be given as its one text.
        if (it.value().is_string() && items && member(*items, "type") && (*items)["type"] == "string") continue;
        if (it.value().is_array() && items) {
            // An element of a list of tagged edits is named by its place and
            // kind: "operation 0 (place_symbol): ".
            std::string noun = it.key();
            if (noun.size() > 1 && noun.back() == 's') noun.pop_back();
            for (std::size_t i = 0; i < it.value().size(); ++i) {
                const Json& e = it.value()[i];
                const std::string tag = checker.tag(*items, e);
                const std::string lead = tag.empty() ? "" : noun + " " + std::to_string(i) + " (" + tag + "): ";
                if (auto r = checker.check(*items, e, tag.empty() ? where + " item " + std::to_string(i) : "", lead, 1))
                    return r;
            }
            continue;
        }
        if (auto r = checker.check(*p, it.value(), where, {}, 0)) return r;
    }
    return std::nullopt;
}

}  // namespace ostrel_mcp
