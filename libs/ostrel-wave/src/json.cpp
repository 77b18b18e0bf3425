#include "ostrel_wave/json.hpp"

#include <cmath>
#include <limits>

#include "json_read.hpp"

namespace ostrel_wave {

namespace detail {

namespace {

using Type = JsonValue::Type;

// Our records nest three levels deep; the cap keeps hostile input from
// exhausting the stack when the tree is destroyed.
constexpr std::size_t kMaxDepth = 256;

class Builder {
public:
    using json = nlohmann::json;

    bool null() { return put(JsonValue{}); }
    bool boolean(bool b) {
        JsonValue v;
        v.type = Type::Bool;
        v.b = b;
        return put(std::move(v));
    }
    bool number_integer(json::number_integer_t n) {
        JsonValue v;
        v.type = Type::Int;
        v.i = n;
        return put(std::move(v));
    }
    bool number_unsigned(json::number_unsigned_t n) {
        JsonValue v;
        v.type = Type::Uint;
        v.u = n;
        return put(std::move(v));
    }
    bool number_float(json::number_float_t x, const json::string_t&) {
        JsonValue v;
        v.type = Type::Float;
        v.f = x;
        return put(std::move(v));
    }
    bool string(json::string_t& s) {
        JsonValue v;
        v.type = Type::String;
        v.s = std::move(s);
        return put(std::move(v));
    }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(Type::Object); }
    bool key(json::string_t& k) {
        keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Type::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        std::string_view what = ex.what();
        if (auto p = what.find("] "); what.starts_with("[json.exception") && p != what.npos)
            what.remove_prefix(p + 2);
        return fail(std::string(what));
    }

    JsonValue root;
    std::string error;

private:
    bool fail(std::string e) {
        if (error.empty()) error = std::move(e);
        return false;
    }
    bool open(Type t) {
        if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
        JsonValue v;
        v.type = t;
        stack_.push_back(std::move(v));
        return true;
    }
    bool close() {
        JsonValue v = std::move(stack_.back());
        stack_.pop_back();
        return put(std::move(v));
    }
    bool put(JsonValue v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        JsonValue& parent = stack_.back();
        if (parent.type == Type::Array) {
            parent.items.push_back(std::move(v));
        } else {
            parent.keys.push_back(std::move(keys_.back()));
            parent.items.push_back(std::move(v));
            keys_.pop_back();
        }
        return true;
    }

    std::vector<JsonValue> stack_;
    std::vector<std::string> keys_;
};

std::string type_text(const JsonValue& v) {
    switch (v.type) {
        case Type::Null: return "null";
        case Type::Bool: return v.b ? "boolean `true`" : "boolean `false`";
        case Type::Int: return "integer `" + std::to_string(v.i) + "`";
        case Type::Uint: return "integer `" + std::to_string(v.u) + "`";
        case Type::Float: return "floating point `" + nlohmann::json(v.f).dump() + "`";
        case Type::String: return "string \"" + v.s + "\"";
        case Type::Array: return "sequence";
        case Type::Object: return "map";
    }
    return "value";
}

std::string invalid(const JsonValue& v, std::string_view expected) {
    return "invalid type: " + type_text(v) + ", expected " + std::string(expected);
}

template <class E, std::size_t N>
JsonResult<E> read_enum(const JsonValue& v, const std::array<std::string_view, N>& names) {
    const std::string* name = nullptr;
    if (v.type == Type::String) {
        name = &v.s;
    } else if (v.type == Type::Object && v.items.size() == 1 && v.items[0].type == Type::Null) {
        name = &v.keys[0];
    } else {
        return ostrel::unexpected(invalid(v, "a variant name"));
    }
    for (std::size_t i = 0; i < N; ++i)
        if (*name == names[i]) return static_cast<E>(i);
    std::string msg = "unknown variant `";
    msg += *name;
    msg += "`, expected one of ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i) msg += ", ";
        msg += '`';
        msg.append(names[i]);
        msg += '`';
    }
    return ostrel::unexpected(std::move(msg));
}

template <std::size_t N>
std::array<std::string_view, N> names_of(std::string_view (*name)(VarKind)) {
    std::array<std::string_view, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = name(static_cast<VarKind>(i));
    return out;
}

}  // namespace

JsonResult<JsonValue> parse_json(std::string_view text) {
    Builder b;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json,
                                        true);
    if (!ok) return ostrel::unexpected(b.error.empty() ? std::string("invalid JSON") : b.error);
    return std::move(b.root);
}

JsonResult<std::vector<const JsonValue*>> record_fields(const JsonValue& v,
                                                        std::initializer_list<std::string_view> names) {
    std::vector<const JsonValue*> out(names.size(), nullptr);
    if (v.type == Type::Array) {
        if (v.items.size() != names.size())
            return ostrel::unexpected("invalid length " + std::to_string(v.items.size()) + ", expected " +
                                      std::to_string(names.size()) + " elements");
        for (std::size_t i = 0; i < names.size(); ++i) out[i] = &v.items[i];
        return out;
    }
    if (v.type != Type::Object) return ostrel::unexpected(invalid(v, "a record"));
    for (std::size_t m = 0; m < v.keys.size(); ++m) {
        const std::string& key = v.keys[m];
        const JsonValue& value = v.items[m];
        std::size_t i = 0;
        for (auto name : names) {
            if (key == name) {
                if (out[i]) return ostrel::unexpected("duplicate field `" + key + "`");
                out[i] = &value;
                break;
            }
            ++i;
        }
    }
    std::size_t i = 0;
    for (auto name : names) {
        if (!out[i]) return ostrel::unexpected("missing field `" + std::string(name) + "`");
        ++i;
    }
    return out;
}

JsonResult<std::string> read_string(const JsonValue& v) {
    if (v.type != Type::String) return ostrel::unexpected(invalid(v, "a string"));
    return v.s;
}

JsonResult<double> read_f64(const JsonValue& v) {
    switch (v.type) {
        case Type::Int: return static_cast<double>(v.i);
        case Type::Uint: return static_cast<double>(v.u);
        case Type::Float: return v.f;
        case Type::Null: return std::numeric_limits<double>::quiet_NaN();
        default: return ostrel::unexpected(invalid(v, "f64"));
    }
}

JsonResult<std::uint64_t> read_u64(const JsonValue& v) {
    if (v.type == Type::Uint) return v.u;
    if (v.type == Type::Int && v.i >= 0) return static_cast<std::uint64_t>(v.i);
    return ostrel::unexpected(invalid(v, "u64"));
}

JsonResult<std::uint32_t> read_u32(const JsonValue& v) {
    auto r = read_u64(v);
    if (!r || *r > std::numeric_limits<std::uint32_t>::max()) return ostrel::unexpected(invalid(v, "u32"));
    return static_cast<std::uint32_t>(*r);
}

JsonResult<VarKind> read_var_kind(const JsonValue& v) {
    static const auto names = names_of<14>(&var_kind_name);
    return read_enum<VarKind>(v, names);
}

JsonResult<AnalysisKind> read_analysis_kind(const JsonValue& v) {
    static const std::array<std::string_view, 6> names = [] {
        std::array<std::string_view, 6> n;
        for (std::size_t i = 0; i < 6; ++i) n[i] = analysis_kind_name(static_cast<AnalysisKind>(i));
        return n;
    }();
    return read_enum<AnalysisKind>(v, names);
}

JsonResult<Variable> read_variable(const JsonValue& v) {
    auto f = record_fields(v, {"name", "kind"});
    if (!f) return ostrel::unexpected(std::move(f).error());
    auto name = read_string(*(*f)[0]);
    if (!name) return ostrel::unexpected(std::move(name).error());
    auto kind = read_var_kind(*(*f)[1]);
    if (!kind) return ostrel::unexpected(std::move(kind).error());
    return Variable{std::move(*name), *kind};
}

JsonResult<LogicWord> read_logic_word(const JsonValue& v) {
    auto f = record_fields(v, {"aval", "bval"});
    if (!f) return ostrel::unexpected(std::move(f).error());
    auto a = read_u64(*(*f)[0]);
    if (!a) return ostrel::unexpected(std::move(a).error());
    auto b = read_u64(*(*f)[1]);
    if (!b) return ostrel::unexpected(std::move(b).error());
    return LogicWord{*a, *b};
}

JsonResult<DigitalTrace> read_digital_trace(const JsonValue& v) {
    auto f = record_fields(v, {"name", "width", "bits", "changes"});
    if (!f) return ostrel::unexpected(std::move(f).error());
    DigitalTrace t;
    auto name = read_string(*(*f)[0]);
    if (!name) return ostrel::unexpected(std::move(name).error());
    t.name = std::move(*name);
    auto width = read_u32(*(*f)[1]);
    if (!width) return ostrel::unexpected(std::move(width).error());
    t.width = *width;
    auto bits = read_array<std::string>(*(*f)[2], read_string);
    if (!bits) return ostrel::unexpected(std::move(bits).error());
    t.bits = std::move(*bits);
    auto changes = read_array<std::pair<double, LogicWord>>(
        *(*f)[3], [](const JsonValue& c) -> JsonResult<std::pair<double, LogicWord>> {
            if (c.type != Type::Array) return ostrel::unexpected(invalid(c, "a tuple of size 2"));
            if (c.items.size() != 2)
                return ostrel::unexpected("invalid length " + std::to_string(c.items.size()) +
                                          ", expected a tuple of size 2");
            auto time = read_f64(c.items[0]);
            if (!time) return ostrel::unexpected(std::move(time).error());
            auto word = read_logic_word(c.items[1]);
            if (!word) return ostrel::unexpected(std::move(word).error());
            return std::pair{*time, *word};
        });
    if (!changes) return ostrel::unexpected(std::move(changes).error());
    t.changes = std::move(*changes);
    return t;
}

}  // namespace detail

nlohmann::ordered_json to_json(VarKind kind) { return std::string(var_kind_name(kind)); }
nlohmann::ordered_json to_json(AnalysisKind kind) { return std::string(analysis_kind_name(kind)); }

nlohmann::ordered_json to_json(const Variable& var) {
    nlohmann::ordered_json j;
    j["name"] = var.name;
    j["kind"] = to_json(var.kind);
    return j;
}

nlohmann::ordered_json to_json(const LogicWord& word) {
    nlohmann::ordered_json j;
    j["aval"] = word.aval;
    j["bval"] = word.bval;
    return j;
}

nlohmann::ordered_json to_json(const DigitalTrace& trace) {
    nlohmann::ordered_json j;
    j["name"] = trace.name;
    j["width"] = trace.width;
    j["bits"] = trace.bits;
    auto changes = nlohmann::ordered_json::array();
    for (const auto& [time, word] : trace.changes) {
        nlohmann::ordered_json t = std::isfinite(time) ? nlohmann::ordered_json(time) : nlohmann::ordered_json();
        changes.push_back(nlohmann::ordered_json::array({t, to_json(word)}));
    }
    j["changes"] = std::move(changes);
    return j;
}

std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

template <class T, class F>
ostrel::Expected<T, JsonError> read_text(std::string_view text, F&& read) {
    auto doc = detail::parse_json(text);
    if (!doc) return ostrel::unexpected(JsonError{std::move(doc).error()});
    auto r = read(*doc);
    if (!r) return ostrel::unexpected(JsonError{std::move(r).error()});
    return std::move(*r);
}

}  // namespace

template <>
ostrel::Expected<VarKind, JsonError> from_json_text<VarKind>(std::string_view text) {
    return read_text<VarKind>(text, detail::read_var_kind);
}
template <>
ostrel::Expected<AnalysisKind, JsonError> from_json_text<AnalysisKind>(std::string_view text) {
    return read_text<AnalysisKind>(text, detail::read_analysis_kind);
}
template <>
ostrel::Expected<Variable, JsonError> from_json_text<Variable>(std::string_view text) {
    return read_text<Variable>(text, detail::read_variable);
}
template <>
ostrel::Expected<LogicWord, JsonError> from_json_text<LogicWord>(std::string_view text) {
    return read_text<LogicWord>(text, detail::read_logic_word);
}
template <>
ostrel::Expected<DigitalTrace, JsonError> from_json_text<DigitalTrace>(std::string_view text) {
    return read_text<DigitalTrace>(text, detail::read_digital_trace);
}
template <>
ostrel::Expected<std::vector<Variable>, JsonError> from_json_text<std::vector<Variable>>(std::string_view text) {
    return read_text<std::vector<Variable>>(
        text, [](const detail::JsonValue& v) { return detail::read_array<Variable>(v, detail::read_variable); });
}
template <>
ostrel::Expected<std::vector<DigitalTrace>, JsonError> from_json_text<std::vector<DigitalTrace>>(
    std::string_view text) {
    return read_text<std::vector<DigitalTrace>>(text, [](const detail::JsonValue& v) {
        return detail::read_array<DigitalTrace>(v, detail::read_digital_trace);
    });
}

}  // namespace ostrel_wave
