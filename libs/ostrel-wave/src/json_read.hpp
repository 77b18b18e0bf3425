// A small JSON document model and record mapper over nlohmann's SAX parser.
// nlohmann's own DOM silently keeps the last of two equal keys; the records
// here must refuse a doubled key, so objects keep every member in order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_wave::detail {

struct JsonValue {
    enum class Type : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object };
    Type type = Type::Null;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0.0;
    std::string s;
    std::vector<JsonValue> items;   // array elements, or object member values
    std::vector<std::string> keys;  // object member keys, parallel to items
};

template <class T>
using JsonResult = ostrel::Expected<T, std::string>;

// One complete document; only whitespace may follow the value.
JsonResult<JsonValue> parse_json(std::string_view text);

// Maps an object (keys in any order, unknown keys skipped, each key once
// and required) or an array of exactly the field values onto the field
// names; the result points into v in field order.
JsonResult<std::vector<const JsonValue*>> record_fields(const JsonValue& v,
                                                        std::initializer_list<std::string_view> names);

JsonResult<std::string> read_string(const JsonValue& v);
// Numbers of any JSON form; null reads as NaN (non-finite values are
// written as null).
JsonResult<double> read_f64(const JsonValue& v);
JsonResult<std::uint64_t> read_u64(const JsonValue& v);
JsonResult<std::uint32_t> read_u32(const JsonValue& v);

JsonResult<VarKind> read_var_kind(const JsonValue& v);
JsonResult<AnalysisKind> read_analysis_kind(const JsonValue& v);
JsonResult<Variable> read_variable(const JsonValue& v);
JsonResult<LogicWord> read_logic_word(const JsonValue& v);
JsonResult<DigitalTrace> read_digital_trace(const JsonValue& v);

template <class T, class F>
JsonResult<std::vector<T>> read_array(const JsonValue& v, F&& read_item) {
    if (v.type != JsonValue::Type::Array) return ostrel::unexpected(std::string("invalid type: expected a sequence"));
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
        auto r = read_item(item);
        if (!r) return ostrel::unexpected(std::move(r).error());
        out.push_back(std::move(*r));
    }
    return out;
}

}  // namespace ostrel_wave::detail
