/*
 * Converts variables, logic words, digital traces and their kinds to and from JSON. Reading parses
 * the text into a document and then fills a value field by field, stopping at the first error.
 * Writing either builds an ordered document with to_json, whose keys keep their insertion order,
 * or appends text piece by piece through JsonWriter, which places the commas itself.
 */
#include "ostrel_wave/json.hpp"

#include <cmath>
#include <limits>

#include "json_read.hpp"

namespace ostrel_wave {

namespace jm = ostrel::json_map;

namespace detail {

namespace {

// Tells a wrong type from a wrong length, so that the error names the actual problem.
Status tuple_of_two(const Json& v) {
    if (!v.is_array()) return ostrel::unexpected(jm::invalid_type(v, "a tuple of size 2"));
    if (v.size() != 2) return ostrel::unexpected(jm::invalid_length(v.size(), "a tuple of size 2"));
    return {};
}

// A change is written as [time, word]. The time goes through read_f64, so null is accepted there.
Status read_change(const Json& v, std::pair<double, LogicWord>& out) {
    if (auto s = tuple_of_two(v); !s) return s;
    if (auto s = read_f64(v[0], out.first); !s) return s;
    return read(v[1], out.second);
}

// The enumerators must run from 0 to N - 1 without gaps, because the position of a name in the
// list becomes the enumerator's value.
template <class E, std::size_t N>
Status read_enum(const Json& v, std::string_view (*name)(E), E& out) {
    // Built on the first call and kept for the life of the program, so the views returned by name
    // must refer to text that lives as long.
    static const std::vector<std::string_view> names = [name] {
        std::vector<std::string_view> n(N);
        for (std::size_t i = 0; i < N; ++i) n[i] = name(static_cast<E>(i));
        return n;
    }();
    auto i = jm::read_unit_variant(v, names, "a variant name");
    if (!i) return ostrel::unexpected(std::move(i).error());
    out = static_cast<E>(*i);
    return {};
}

}  // namespace

// An array must have exactly as many elements as there are fields; other values go straight to the
// field reader.
Status read_record(const Json& v, const jm::Fields& fields) {
    if (v.is_array() && v.size() != fields.size())
        return ostrel::unexpected(jm::invalid_length(v.size(), std::to_string(fields.size()) + " elements"));
    return fields.read(v);
}

Status read_pair(const Json& v, std::pair<std::string, std::string>& out) {
    if (auto s = tuple_of_two(v); !s) return s;
    if (auto s = jm::read(v[0], out.first); !s) return s;
    return jm::read(v[1], out.second);
}

// Null stands for a number that JSON can't express, the counterpart of what to_json writes for the
// time of a change.
Status read_f64(const Json& v, double& out) {
    if (v.is_null()) {
        out = std::numeric_limits<double>::quiet_NaN();
        return {};
    }
    return jm::read(v, out);
}

}  // namespace detail

using detail::Json;
using detail::Status;

// The count must cover the whole enumeration: names at position 14 or later would be refused.
Status read(const Json& v, VarKind& out) { return detail::read_enum<VarKind, 14>(v, &var_kind_name, out); }

Status read(const Json& v, AnalysisKind& out) {
    return detail::read_enum<AnalysisKind, 6>(v, &analysis_kind_name, out);
}

Status read(const Json& v, Variable& out) {
    return detail::read_record(v, jm::Fields("a record").required("name", out.name).required("kind", out.kind));
}

Status read(const Json& v, LogicWord& out) {
    return detail::read_record(v, jm::Fields("a record").required("aval", out.aval).required("bval", out.bval));
}

// The changes are collected in a local vector and moved over only once all have been read, so a
// bad entry leaves out.changes as it was.
Status read(const Json& v, DigitalTrace& out) {
    jm::Fields fields("a record");
    fields.required("name", out.name).required("width", out.width).required("bits", out.bits);
    // The lambda holds a reference to out and runs inside read_record below, while out is still
    // alive.
    fields.add("changes", true, [&out](const Json& c) -> Status {
        if (!c.is_array()) return ostrel::unexpected(jm::invalid_type(c, "a sequence"));
        std::vector<std::pair<double, LogicWord>> changes(c.size());
        for (std::size_t i = 0; i < c.size(); ++i)
            if (auto s = detail::read_change(c[i], changes[i]); !s) return s;
        out.changes = std::move(changes);
        return {};
    });
    return detail::read_record(v, fields);
}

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
    // An explicit array, so that a trace without changes is written as [] and not as null.
    auto changes = nlohmann::ordered_json::array();
    for (const auto& [time, word] : trace.changes) {
        // JSON has no NaN or infinity, so both become null. Reading turns null into NaN, which
        // means an infinite time doesn't survive a round trip.
        nlohmann::ordered_json t = std::isfinite(time) ? nlohmann::ordered_json(time) : nlohmann::ordered_json();
        changes.push_back(nlohmann::ordered_json::array({t, to_json(word)}));
    }
    j["changes"] = std::move(changes);
    return j;
}

// Compact output on one line, with non-ASCII characters kept as they are. Invalid UTF-8 is
// substituted with the replacement character, where the default handler would throw.
std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Runs before each item and decides on the comma. first_ holds one flag per open container, true
// until its first item. In {"a":1,"b":2} the key "a" clears the flag, the value 1 only consumes
// after_key_, and the key "b" gets the comma.
void JsonWriter::next_item() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // Outside any container there is nothing to separate.
    if (first_.empty()) return;
    if (!first_.back()) text_ += ',';
    first_.back() = false;
}

// next_item must come before the push, because the new container is itself an item of the one
// around it.
JsonWriter& JsonWriter::open(char c) {
    next_item();
    text_ += c;
    first_.push_back(true);
    return *this;
}

// Needs no next_item, since open already counted this container in its parent. The caller passes
// the bracket that matches the one opened last.
JsonWriter& JsonWriter::close(char c) {
    text_ += c;
    if (!first_.empty()) first_.pop_back();
    return *this;
}

// Must be followed by value or open; after_key_ then keeps a comma from landing between the colon
// and the value. Going through json_text quotes and escapes the key.
JsonWriter& JsonWriter::key(const std::string& k) {
    next_item();
    text_ += json_text(nlohmann::ordered_json(k));
    text_ += ':';
    after_key_ = true;
    return *this;
}

// Accepts a whole subtree as one item, so documents from to_json can be embedded in streamed
// output.
JsonWriter& JsonWriter::value(const nlohmann::ordered_json& v) {
    next_item();
    text_ += json_text(v);
    return *this;
}

namespace {

// Syntax errors and mismatched contents both end up as a JsonError with the message of the step
// that failed; a partly filled value is never returned.
template <class T>
ostrel::Expected<T, JsonError> read_text(std::string_view text) {
    auto doc = jm::parse(text);
    if (!doc) return ostrel::unexpected(JsonError{doc.error().message()});
    T value{};
    if (auto s = jm::read_any(*doc, value); !s) return ostrel::unexpected(JsonError{s.error().message()});
    return value;
}

}  // namespace

// Each type that can be read from text has its own specialisation here, and all of them forward to
// read_text.
template <>
ostrel::Expected<VarKind, JsonError> from_json_text<VarKind>(std::string_view text) {
    return read_text<VarKind>(text);
}
template <>
ostrel::Expected<AnalysisKind, JsonError> from_json_text<AnalysisKind>(std::string_view text) {
    return read_text<AnalysisKind>(text);
}
template <>
ostrel::Expected<Variable, JsonError> from_json_text<Variable>(std::string_view text) {
    return read_text<Variable>(text);
}
template <>
ostrel::Expected<LogicWord, JsonError> from_json_text<LogicWord>(std::string_view text) {
    return read_text<LogicWord>(text);
}
template <>
ostrel::Expected<DigitalTrace, JsonError> from_json_text<DigitalTrace>(std::string_view text) {
    return read_text<DigitalTrace>(text);
}
template <>
ostrel::Expected<std::vector<Variable>, JsonError> from_json_text<std::vector<Variable>>(std::string_view text) {
    return read_text<std::vector<Variable>>(text);
}
template <>
ostrel::Expected<std::vector<DigitalTrace>, JsonError> from_json_text<std::vector<DigitalTrace>>(
    std::string_view text) {
    return read_text<std::vector<DigitalTrace>>(text);
}

}  // namespace ostrel_wave
