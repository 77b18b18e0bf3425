#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel_netlist/parser.hpp"

namespace test {

using namespace ostrel_netlist::ast;
using ostrel_netlist::diag::Diagnostic;

inline Netlist parse(const std::string& body) {
    return ostrel_netlist::parser::parse_str("title\n" + body, "t.cir");
}

inline std::vector<std::string> messages(const Netlist& n) {
    std::vector<std::string> out;
    for (const auto& d : n.diagnostics) out.push_back(d.message);
    return out;
}

// The single statement of a one-line netlist.
inline const Stmt& only(const Netlist& n) {
    static const Stmt none{"", StmtKind{StmtKind::End{}}, {}};
    return n.stmts.size() == 1 ? n.stmts[0] : none;
}

// A copy of the payload of the single statement of a one-line netlist.
template <class T>
std::optional<T> only_as(const std::string& body) {
    Netlist n = parse(body);
    if (auto* p = only(n).kind.as<T>()) return *p;
    return std::nullopt;
}

// The line gives no statement and exactly this one diagnostic.
inline void expect_refused(const std::string& line, const std::string& message) {
    Netlist n = parse(line);
    EXPECT_TRUE(n.stmts.empty()) << line;
    EXPECT_EQ(messages(n), (std::vector<std::string>{message})) << line;
}

inline std::string word(const Arg& a) {
    return a.word() ? std::string(*a.word()) : "<not a word>";
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string snippet(const Netlist& n, Span s) {
    return std::string(n.sources.snippet(s));
}

}  // namespace test
