// Small text helpers shared by the elaboration sources.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "../text.hpp"
#include "ostrel_netlist/ast.hpp"

namespace ostrel_netlist::elab::util {

// The shortest text that reads back as the same number: 1.5, 1, 120000.
inline std::string shortest(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A count held in a double: exact while a double holds it exactly, beyond
// that six digits (1e+70).
inline std::string count_text(double n) {
    if (n >= 0 && n < 0x1p53) return std::to_string(static_cast<unsigned long long>(n));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", n);
    return buf;
}

// A file name as written, without surrounding blanks and quotes.
inline std::string_view unquote_path(std::string_view name) {
    std::string_view t = text::trim(name);
    while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
    return t;
}

// The parser keeps .loadbias in the include statement kind.
inline bool is_loadbias(const ast::Stmt& stmt) {
    std::string_view t = text::trim(stmt.text);
    return t.size() >= 9 && text::iequals_ascii(t.substr(0, 9), ".loadbias");
}

}  // namespace ostrel_netlist::elab::util
