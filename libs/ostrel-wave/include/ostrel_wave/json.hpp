// JSON forms of the dataset records that travel as JSON: variables and
// digital traces inside the results store, digital traces in query answers.
//
// Records are objects with keys in declaration order; enumerations are their
// value names ("DeviceCurrent", "DcSweep"). Reading also takes a record as an
// array of its field values in order, and an enumeration as {"Name": null};
// every key is required and may appear once, unknown keys are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_wave {

struct JsonError {
    std::string text;  // e.g. "missing field `kind`"
    const std::string& message() const { return text; }
};

nlohmann::ordered_json to_json(VarKind kind);
nlohmann::ordered_json to_json(AnalysisKind kind);
nlohmann::ordered_json to_json(const Variable& var);
nlohmann::ordered_json to_json(const LogicWord& word);
// Non-finite change times are written as null.
nlohmann::ordered_json to_json(const DigitalTrace& trace);

// Compact text (no spaces); bytes that are not UTF-8 become U+FFFD rather
// than failing.
std::string json_text(const nlohmann::ordered_json& value);

// One compact JSON text written piece by piece, for a document too large to
// hold whole as a value first (a wide run's variables); each value is
// written as json_text writes it.
class JsonWriter {
public:
    JsonWriter& begin_object() { return open('{'); }
    JsonWriter& end_object() { return close('}'); }
    JsonWriter& begin_array() { return open('['); }
    JsonWriter& end_array() { return close(']'); }
    // The key of the next member of the object open now.
    JsonWriter& key(const std::string& k);
    JsonWriter& value(const nlohmann::ordered_json& v);
    std::string take() { return std::move(text_); }

private:
    JsonWriter& open(char c);
    JsonWriter& close(char c);
    // A comma before every item of a container but its first; none after a key.
    void next_item();
    std::string text_;
    std::vector<bool> first_;
    bool after_key_ = false;
};

// Reads one value of T from a complete JSON text (only whitespace may
// follow). T is one of VarKind, AnalysisKind, Variable, LogicWord,
// DigitalTrace, std::vector<Variable> or std::vector<DigitalTrace>. A null
// change time reads as NaN, so written traces always read back.
template <class T>
ostrel::Expected<T, JsonError> from_json_text(std::string_view text);
template <>
ostrel::Expected<VarKind, JsonError> from_json_text<VarKind>(std::string_view);
template <>
ostrel::Expected<AnalysisKind, JsonError> from_json_text<AnalysisKind>(std::string_view);
template <>
ostrel::Expected<Variable, JsonError> from_json_text<Variable>(std::string_view);
template <>
ostrel::Expected<LogicWord, JsonError> from_json_text<LogicWord>(std::string_view);
template <>
ostrel::Expected<DigitalTrace, JsonError> from_json_text<DigitalTrace>(std::string_view);
template <>
ostrel::Expected<std::vector<Variable>, JsonError> from_json_text<std::vector<Variable>>(std::string_view);
template <>
ostrel::Expected<std::vector<DigitalTrace>, JsonError> from_json_text<std::vector<DigitalTrace>>(
    std::string_view);

}  // namespace ostrel_wave
