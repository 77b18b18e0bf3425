// Record mapping over nlohmann-json: turns JSON values into our records and
// refuses bad input with the same texts everywhere ("missing field `x`",
// "unknown variant `X`, expected one of ...", "duplicate field `x`",
// "invalid type: ..., expected ...", "invalid length ..., expected ...").
//
// A record reader declares its fields in record order with `Fields`, then
// reads either an object (keys in any order, unknown keys skipped) or the
// array form (values in field order). The first refused value ends reading.
//
// nlohmann's own parser silently keeps the last of two equal keys, so `parse`
// here keeps every later occurrence under a marked name instead; `Fields`
// refuses a marked name that belongs to one of its fields, and skips the
// others like any unknown key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_support/expected.hpp"

namespace ostrel::json_map {

using Json = nlohmann::ordered_json;

class JsonError {
public:
    JsonError() = default;
    explicit JsonError(std::string text) : text_(std::move(text)) {}
    const std::string& message() const { return text_; }
    bool operator==(const JsonError&) const = default;

private:
    std::string text_;
};

using Status = Expected<void, JsonError>;

// Nesting deeper than this is refused while parsing ("recursion limit
// exceeded"), so no reader ever recurses without bound.
inline constexpr std::size_t MAX_DEPTH = 128;

Expected<Json, JsonError> parse(std::string_view text);

// The stored name of a repeated key, and back.
std::string duplicate_marker(std::string_view key);
std::optional<std::string_view> duplicated_key(std::string_view stored);

// What a value is, as the messages name it: string "abc", integer `5`,
// floating point `1.5`, boolean `true`, null, map, sequence.
std::string describe(const Json& v);

JsonError missing_field(std::string_view key);
JsonError duplicate_field(std::string_view key);
JsonError unknown_variant(std::string_view got, const std::vector<std::string_view>& names);
JsonError invalid_type(const Json& found, std::string_view expected);
JsonError invalid_value(const Json& found, std::string_view expected);
JsonError invalid_length(std::size_t n, std::string_view expected);
JsonError custom(std::string text);

// A list of n values where the form takes only `takes`. Normally "invalid
// length n, expected fewer elements in array"; inside a BufferedScope (a
// value held back because it came before the key that says how to read it)
// "invalid length n, expected <takes> elements in sequence".
JsonError too_long(std::size_t n, std::size_t takes);

class BufferedScope {
public:
    BufferedScope();
    ~BufferedScope();
    BufferedScope(const BufferedScope&) = delete;
    BufferedScope& operator=(const BufferedScope&) = delete;

private:
    bool previous_;
};

Status read(const Json& v, std::string& out);
Status read(const Json& v, bool& out);
Status read(const Json& v, std::int32_t& out);
Status read(const Json& v, std::int64_t& out);
Status read(const Json& v, std::uint32_t& out);
Status read(const Json& v, std::uint64_t& out);
// Any JSON number; null is refused (a non-finite number is written as null
// and cannot come back).
Status read(const Json& v, double& out);
// A string of exactly one character, kept as its UTF-8 bytes.
Status read_char(const Json& v, std::string& out);

template <class T>
Status read(const Json& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T value{};
    if (auto s = read(v, value); !s) return s;
    out = std::move(value);
    return {};
}

template <class T>
Status read(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) return ostrel::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> items;
    items.reserve(v.size());
    for (const Json& e : v) {
        T item{};
        if (auto s = read(e, item); !s) return s;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
}

// Calls `read` from outside any class, so that member names cannot hide it.
template <class T>
Status read_any(const Json& v, T& out) {
    return read(v, out);
}

// A data-less enumeration case: its name as a string, or an object whose
// only key is the name with null as its value. `not_string` is the expected
// text for a value of any other type. Gives the index of the name.
Expected<std::size_t, JsonError> read_unit_variant(const Json& v,
                                                   const std::vector<std::string_view>& names,
                                                   std::string_view not_string);

// The fields of one record, declared in record order.
class Fields {
public:
    explicit Fields(std::string_view name) : name_(name) {}

    template <class T>
    Fields& required(std::string_view key, T& out) {
        return add(key, true, [&out](const Json& v) { return read_any(v, out); });
    }
    template <class T>
    Fields& optional(std::string_view key, T& out) {
        return add(key, false, [&out](const Json& v) { return read_any(v, out); });
    }
    Fields& add(std::string_view key, bool required, std::function<Status(const Json&)> read);

    // An object or the array form; anything else is an invalid type naming
    // the record ("struct Window").
    Status read(const Json& v) const;
    // An object, passing over one key that the caller has already taken
    // (the tag of an internally tagged item).
    Status read_object(const Json& v, std::string_view taken = {}) const;
    // The array form from element `first` on.
    Status read_array(const Json& v, std::size_t first = 0) const;

    // "struct Window with 5 elements"
    std::string length_text() const;
    std::size_t size() const { return fields_.size(); }
    // The keys in record order, each with whether it must be given: what a
    // caller in another language checks its own declarations against.
    std::vector<std::pair<std::string_view, bool>> keys() const {
        std::vector<std::pair<std::string_view, bool>> out;
        for (const Field& f : fields_) out.emplace_back(f.key, f.required);
        return out;
    }

private:
    struct Field {
        std::string_view key;
        bool required;
        std::function<Status(const Json&)> read;
    };
    std::string_view name_;
    std::vector<Field> fields_;
};

// Internally tagged items: finds the tag key of an object (a second one is a
// duplicate field, none a missing field) or the first element of the array
// form, and gives the index of its value among `tags`.
Expected<std::size_t, JsonError> read_tag(const Json& v, std::string_view tag_key,
                                          const std::vector<std::string_view>& tags,
                                          std::string_view enum_text);

// A double for writing: null when not finite.
Json number(double x);

}  // namespace ostrel::json_map
