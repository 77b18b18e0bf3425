// Typed edit operations on open documents: the records agents send as JSON,
// their reader, writer and published schema (all three driven by one field
// description per record), their one-line descriptions, and applying them
// to a schematic or to netlist text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/library/library.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_support/json_map.hpp"

namespace ostrel_session::ops {

using Json = nlohmann::ordered_json;
using ostrel::json_map::JsonError;

struct Pt {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Pt&) const = default;
};

namespace target {
struct Instance {
    std::string name;
    bool operator==(const Instance&) const = default;
};
struct Wire {
    Pt a;
    Pt b;
    bool operator==(const Wire&) const = default;
};
struct Flag {
    Pt at;
    std::optional<std::string> name;
    bool operator==(const Flag&) const = default;
};
struct Text {
    std::uint64_t index = 0;
    bool operator==(const Text&) const = default;
};
struct TextMatching {
    std::string contains;
    bool operator==(const TextMatching&) const = default;
};
struct Item {
    std::uint64_t index = 0;
    bool operator==(const Item&) const = default;
};
}  // namespace target

using Target = std::variant<target::Instance, target::Wire, target::Flag, target::Text,
                            target::TextMatching, target::Item>;

// Attribute key to value, visited in ascending byte order of the key.
using Attrs = std::map<std::string, std::string>;

namespace op {
struct PlaceSymbol {
    std::string symbol;
    Pt at;
    std::optional<std::string> orientation;
    Attrs attrs;
    bool operator==(const PlaceSymbol&) const = default;
};
struct AddWire {
    Pt a;
    Pt b;
    bool operator==(const AddWire&) const = default;
};
struct AddFlag {
    Pt at;
    std::string name;
    bool operator==(const AddFlag&) const = default;
};
struct AddText {
    Pt at;
    std::string text;
    bool directive = true;
    bool operator==(const AddText&) const = default;
};
struct EditText {
    Target target;
    std::string text;
    bool operator==(const EditText&) const = default;
};
struct Move {
    Target target;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool drag_wires = false;
    bool operator==(const Move&) const = default;
};
struct Rotate {
    Target target;
    bool operator==(const Rotate&) const = default;
};
struct Mirror {
    Target target;
    bool operator==(const Mirror&) const = default;
};
struct SetAttribute {
    Target target;
    std::string key;
    std::string value;
    bool operator==(const SetAttribute&) const = default;
};
struct Delete {
    Target target;
    bool operator==(const Delete&) const = default;
};
struct ReplaceText {
    std::string find;
    std::string replace;
    std::optional<std::uint64_t> count;
    bool operator==(const ReplaceText&) const = default;
};
struct SetText {
    std::string text;
    bool operator==(const SetText&) const = default;
};
}  // namespace op

using Operation = std::variant<op::PlaceSymbol, op::AddWire, op::AddFlag, op::AddText, op::EditText,
                               op::Move, op::Rotate, op::Mirror, op::SetAttribute, op::Delete,
                               op::ReplaceText, op::SetText>;

struct OpEffect {
    std::string description;
    std::vector<std::uint64_t> added;
    std::vector<std::uint64_t> modified;
    std::uint64_t removed = 0;
    std::optional<std::string> inst_name;
    // What was done but probably not meant ("attribute Valeu is read neither
    // by the symbol nor by the netlist; did you mean Value?").
    std::vector<std::string> warnings;
    bool operator==(const OpEffect&) const = default;
};

class OpError {
public:
    enum class Kind : std::uint8_t { NotFound, Invalid };
    static OpError not_found(std::string m) { return {Kind::NotFound, std::move(m)}; }
    static OpError invalid(std::string m) { return {Kind::Invalid, std::move(m)}; }
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    bool operator==(const OpError&) const = default;

private:
    OpError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
    Kind kind_;
    std::string message_;
};

// JSON reading: objects (or the array form led by the tag); the first
// problem ends reading with the JSON reader's message.
ostrel::Expected<Pt, JsonError> read_pt(const Json& v);
ostrel::Expected<Target, JsonError> read_target(const Json& v);
ostrel::Expected<Operation, JsonError> read_operation(const Json& v);
ostrel::Expected<std::vector<Operation>, JsonError> read_operations(const Json& v);

Json to_json(const Pt& p);
Json to_json(const Target& t);
Json to_json(const Operation& op);
Json to_json(const OpEffect& e);

// The JSON schema of Operation with the definitions Pt and Target.
Json operation_schema();

std::string describe(const Operation& op);
// "Flag { at: Pt { x: 16, y: 32 }, name: None }"
std::string debug_string(const Target& t);
std::string debug_string(const Pt& p);

std::string_view tag_of(const Operation& op);

// The index of the item a target names.
ostrel::Expected<std::size_t, OpError> find_target(const std::vector<ostrel_schematic::AscItem>& items,
                                                   const Target& t);
std::string next_inst_name(const ostrel_schematic::Schematic& sch, std::string_view prefix);

// Changes the schematic in place; a failure leaves it as it was.
ostrel::Expected<OpEffect, OpError> apply_schematic(ostrel_schematic::Schematic& sch, const Operation& op,
                                                    ostrel_schematic::library::SymbolLibrary& lib,
                                                    const std::optional<std::filesystem::path>& folder);
// Why a whole new text cannot stand for a document of its kind, so that an
// edit never turns one kind of file into another: a schematic text (read
// as `parsed`) without its "Version" line or without one item after it
// (unless `may_be_empty`, as a new sheet may), or the records of a symbol;
// a netlist text that reads as a schematic or a symbol. Nothing when it can
// stand.
std::optional<OpError> schematic_text_refusal(const ostrel_schematic::Schematic& parsed, std::string_view text,
                                              bool may_be_empty = false);
std::optional<OpError> netlist_text_refusal(std::string_view text);
// The new text and the effect; only replace_text and set_text apply.
ostrel::Expected<std::pair<std::string, OpEffect>, OpError> apply_text(std::string_view text,
                                                                      const Operation& op);

}  // namespace ostrel_session::ops
