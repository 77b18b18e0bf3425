// Edit operations from arbitrary JSON: reading never crashes, what is read
// writes back and reads the same, a refused operation leaves the schematic
// untouched, and no accepted operation (other than whole-text edits) adds
// or loses records when the file is read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel_session/session/ops.hpp"
#include "ostrel_support/json_map.hpp"

namespace ops = ostrel_session::ops;
namespace sch = ostrel_schematic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto json = ostrel::json_map::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) return 0;
    std::vector<ops::Operation> list;
    if (json->is_array()) {
        auto all = ops::read_operations(*json);
        if (!all) return 0;
        list = std::move(*all);
    } else {
        auto one = ops::read_operation(*json);
        if (!one) return 0;
        list.push_back(std::move(*one));
    }
    static sch::library::SymbolLibrary lib;
    auto s = sch::Schematic::parse_str(
        "Version 4\nSHEET 1 880 680\nWIRE 0 0 16 0\nFLAG 0 0 0\nSYMBOL res 0 0 R0\nSYMATTR InstName R1\n"
        "TEXT 0 0 Left 2 !.op\n");
    for (const auto& op : list) {
        auto again = ops::read_operation(ops::to_json(op));
        if (!again || !(*again == op)) __builtin_trap();
        (void)ops::describe(op);
        (void)ops::apply_text("R1 a b 1\n", op);
        auto before = s;
        auto r = ops::apply_schematic(s, op, lib, std::nullopt);
        if (!r) {
            if (!(s == before)) __builtin_trap();
            continue;
        }
        if (std::holds_alternative<ops::op::ReplaceText>(op) || std::holds_alternative<ops::op::SetText>(op)) continue;
        if (sch::Schematic::parse_str(s.to_text()).items.size() != s.items.size()) __builtin_trap();
    }
    return 0;
}
