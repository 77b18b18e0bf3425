// Which parameter names a model type accepts, and under which canonical name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel_netlist::elab::param_tables {

struct ParamEntry {
    std::string_view name;
    // Synonyms separated by single spaces; empty when there are none.
    std::string_view aliases;
};

struct DeviceTable {
    std::string_view name;
    std::span<const ParamEntry> params;  // sorted by name in byte order
    std::span<const std::string_view> extra;
};

}  // namespace ostrel_netlist::elab::param_tables

namespace ostrel_netlist::elab::params {

using param_tables::DeviceTable;
using TableList = std::vector<const DeviceTable*>;

// An error text, or the tables of the type (empty when the type has none).
using TablesResult = std::variant<std::string, TableList>;

TablesResult tables_for(std::string_view kind, std::optional<double> level);
std::optional<std::string_view> canonical(const TableList& tables, std::string_view name);
// The model types a .model card may name (folded); a card of any other type
// is an unknown model type.
std::span<const std::string_view> model_types();
bool is_model_type(std::string_view word);
// The table of that exact name, or null.
const DeviceTable* table(std::string_view name);
// All tables, in their fixed order.
std::span<const DeviceTable> all_tables();

}  // namespace ostrel_netlist::elab::params
