// One declaration per model parameter: its name, the other names the
// netlist may give it, default, unit, a one-line description and limits.
// A family keeps its table beside its model record; binding reads the
// defaults from it and a test holds it against elaboration's accepted names.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices {

// Defaults of parameters without a limit, and of those whose default is
// computed when the card does not give them (the description says how).
inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();
inline constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kNoLow = -kNoLimit;
// A row's accepted-name lists: bit i is the family's i-th list.
inline constexpr std::uint8_t kEveryList = 0xFF;

struct ParamSpec {
    std::string_view name;
    std::string_view synonyms;  // space-separated, as the netlist accepts them
    double dflt = 0.0;
    std::string_view unit;
    std::string_view what;
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    // Which of the family's accepted-name lists hold the row, for families
    // whose card types or levels accept different names.
    std::uint8_t lists = kEveryList;
};

// Whether a row's name takes `name`: the same, or a row name ending in '*'
// takes every name that begins with what precedes it.
constexpr bool names_row(std::string_view row, std::string_view name) {
    return row == name || (!row.empty() && row.back() == '*' && name.starts_with(row.substr(0, row.size() - 1)));
}

// Calls f on each space-separated word of `words` until it returns true.
template <class F>
constexpr bool any_word(std::string_view words, F f) {
    while (!words.empty()) {
        const auto sp = words.find(' ');
        if (f(words.substr(0, sp))) return true;
        if (sp == std::string_view::npos) break;
        words.remove_prefix(sp + 1);
    }
    return false;
}

// The first row that declares `name`, as its name or as a synonym.
constexpr const ParamSpec* row_naming(std::span<const ParamSpec> table, std::string_view name) {
    for (const auto& p : table)
        if (p.name == name || any_word(p.synonyms, [&](std::string_view w) { return w == name; })) return &p;
    return nullptr;
}

// The card's value under `name` or one of the row's synonyms, if given.
inline std::optional<double> given_in_row(const Model* model, const ParamSpec* row, std::string_view name) {
    if (!model) return std::nullopt;
    if (auto v = lookup(*model, name)) return v;
    if (!row) return std::nullopt;
    std::optional<double> found;
    if (row->name != name) found = lookup(*model, row->name);
    if (!found)
        any_word(row->synonyms, [&](std::string_view w) { return w != name && (found = lookup(*model, w)).has_value(); });
    return found;
}

// The card's value under `name`, else under the other names of the row of
// the family's table that declares it; the name alone when no row does.
inline std::optional<double> card_value(const Model* model, std::span<const ParamSpec> table, std::string_view name) {
    return given_in_row(model, row_naming(table, name), name);
}
inline double card_value(const Model* model, std::span<const ParamSpec> table, std::string_view name, double dflt) {
    return card_value(model, table, name).value_or(dflt);
}

// A row of a family whose record binds straight from its table: the row and
// the record field its value goes to, declared together, so a parameter's
// name, default and binding are written once. A row without a field is a
// name the card may give that the family reads elsewhere or not at all.
template <class R>
struct BoundParam {
    ParamSpec spec;
    double R::*field = nullptr;
};

// Whether an element-line name is one the row reads: its name, a synonym,
// or, for a row ending in '*', any name beginning with what precedes it.
constexpr bool row_accepts(const ParamSpec& row, std::string_view name) {
    return names_row(row.name, name) || any_word(row.synonyms, [&](std::string_view w) { return w == name; });
}

// The names a family's instance rows accept, for elaboration's warning.
template <class R, std::size_t N>
constexpr bool accepts(const BoundParam<R> (&rows)[N], std::string_view name) {
    for (const auto& r : rows)
        if (row_accepts(r.spec, name)) return true;
    return false;
}
constexpr bool accepts(std::span<const ParamSpec> rows, std::string_view name) {
    for (const auto& r : rows)
        if (row_accepts(r, name)) return true;
    return false;
}

// The rows alone, for the descriptor, the readers and the table test.
template <class R, std::size_t N>
constexpr std::array<ParamSpec, N> param_specs(const BoundParam<R> (&rows)[N]) {
    std::array<ParamSpec, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = rows[i].spec;
    return out;
}

// Two tables' rows as one, for a reader that takes the names of both.
template <std::size_t N, std::size_t M>
constexpr std::array<ParamSpec, N + M> joined(const std::array<ParamSpec, N>& a, const std::array<ParamSpec, M>& b) {
    std::array<ParamSpec, N + M> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = a[i];
    for (std::size_t i = 0; i < M; ++i) out[N + i] = b[i];
    return out;
}

// Every field a row binds: the card's value under the row's names, else the
// declared default; no card gives the defaults.
template <class R, std::size_t N>
void bind_all(R& record, const BoundParam<R> (&rows)[N], const Model* card) {
    for (const auto& r : rows)
        if (r.field) record.*r.field = given_in_row(card, &r.spec, r.spec.name).value_or(r.spec.dflt);
}

// As bind_all, for the rows that hold list bit `list` alone: for a family
// whose levels read different names or default one name differently.
template <class R, std::size_t N>
void bind_all(R& record, const BoundParam<R> (&rows)[N], const Model* card, std::uint8_t list) {
    for (const auto& r : rows)
        if (r.field && (r.spec.lists & list))
            record.*r.field = given_in_row(card, &r.spec, r.spec.name).value_or(r.spec.dflt);
}

// A record bound from a card (null: the declared defaults).
template <class R, std::size_t N>
R bound(const BoundParam<R> (&rows)[N], const Model* card) {
    R record;
    bind_all(record, rows, card);
    return record;
}

// The card's value for the row that binds `field`, if the card gives it
// under one of the row's names: for fields whose default is worked out elsewhere or
// whose presence changes what the model does.
template <class R, std::size_t N>
std::optional<double> card_given(const Model* card, const BoundParam<R> (&rows)[N], double R::*field) {
    for (const auto& r : rows)
        if (r.field == field) return given_in_row(card, &r.spec, r.spec.name);
    return std::nullopt;
}

// The card's value under the row's own name alone, its synonyms not tried:
// for a family that reads a name as given.
template <class R, std::size_t N>
std::optional<double> card_as_named(const Model* card, const BoundParam<R> (&rows)[N], double R::*field) {
    for (const auto& r : rows)
        if (r.field == field) return mp(card, r.spec.name);
    return std::nullopt;
}

// The row that binds `field`, for its name and limits (null when none does).
template <class R, std::size_t N>
constexpr const ParamSpec* row_binding(const BoundParam<R> (&rows)[N], double R::*field) {
    for (const auto& r : rows)
        if (r.field == field) return &r.spec;
    return nullptr;
}

// As bind_all, each value then raised to its row's lower limit (NaN
// included): for a family that reads a value below the limit as the limit.
template <class R, std::size_t N>
void bind_all_at_least(R& record, const BoundParam<R> (&rows)[N], const Model* card) {
    for (const auto& r : rows) {
        if (!r.field) continue;
        const double v = given_in_row(card, &r.spec, r.spec.name).value_or(r.spec.dflt);
        record.*r.field = std::isinf(r.spec.lo) || v >= r.spec.lo ? v : r.spec.lo;
    }
}

// The element line's value under the row's name or one of its synonyms, if
// given: for families whose parameters are written on the element.
inline std::optional<double> given_on(const Element& element, const ParamSpec& row) {
    std::optional<double> found;
    auto take = [&](std::string_view w) {
        const auto it = element.params.find(std::string(w));
        if (it == element.params.end()) return false;
        found = it->second;
        return true;
    };
    if (!take(row.name)) any_word(row.synonyms, take);
    return found;
}

// Every field a row binds, from the element line, else the declared default.
template <class R, std::size_t N>
void bind_all(R& record, const BoundParam<R> (&rows)[N], const Element& element) {
    for (const auto& r : rows)
        if (r.field) record.*r.field = given_on(element, r.spec).value_or(r.spec.dflt);
}

// A record bound from an element line.
template <class R, std::size_t N>
R bound(const BoundParam<R> (&rows)[N], const Element& element) {
    R record;
    bind_all(record, rows, element);
    return record;
}

// The element line's value for the row that binds `field`, if it gives one.
template <class R, std::size_t N>
std::optional<double> element_given(const Element& element, const BoundParam<R> (&rows)[N], double R::*field) {
    for (const auto& r : rows)
        if (r.field == field) return given_on(element, r.spec);
    return std::nullopt;
}

}  // namespace ostrel_sim::devices
