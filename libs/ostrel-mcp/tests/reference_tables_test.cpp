// The built-in documents against the reader's own tables, both ways: every
// option key, element letter, model type and dot command the program accepts
// is named in its document, and every one a document names is accepted,
// unless the document's row says it is refused, and then the program must
// refuse it. Every model parameter the models page lists is one a card of its
// section takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_devices/registry.hpp"
#include "ostrel_netlist/elab/dialect.hpp"
#include "ostrel_netlist/options.hpp"
#include "ostrel_netlist/parser.hpp"

namespace {

std::string_view doc(std::string_view name) {
    for (const auto& d : ostrel_mcp::backend::reference_docs())
        if (d.name == name) return d.text;
    ADD_FAILURE() << "no document " << name;
    return {};
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// The backticked words of a piece of text (a word: what `keep` accepts).
template <class Keep>
std::vector<std::string> ticked(std::string_view s, Keep keep) {
    std::vector<std::string> out;
    for (std::size_t i = s.find('`'); i != std::string_view::npos;) {
        auto j = s.find('`', i + 1);
        if (j == std::string_view::npos) break;
        std::string_view w = s.substr(i + 1, j - i - 1);
        if (keep(w)) out.push_back(lower(w));
        i = s.find('`', j + 1);
    }
    return out;
}

// The names a document lists: those in the first cell of its table rows (and,
// when asked, in its headings), each marked refused when its row says so.
struct Named {
    std::set<std::string> accepted, refused;
};

template <class Keep>
Named named(std::string_view text, Keep keep, bool headings, std::string_view section = {}) {
    Named n;
    bool in = section.empty();
    for (auto line : lines_of(text)) {
        if (!section.empty() && line.starts_with("## ")) in = line.starts_with(section);
        if (!in) continue;
        if (headings && line.starts_with("#"))
            for (auto& w : ticked(line, keep)) n.accepted.insert(w);
        if (!line.starts_with("| ")) continue;
        auto bar = line.find(" |", 1);
        if (bar == std::string_view::npos) continue;
        bool refused = lower(line.substr(bar)).find("refused") != std::string::npos;
        for (auto& w : ticked(line.substr(0, bar), keep)) (refused ? n.refused : n.accepted).insert(w);
    }
    return n;
}

bool is_word(std::string_view w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

template <class Accepts>
void both_ways(const char* what, const Named& n, const std::vector<std::string>& program, Accepts accepts) {
    for (const auto& p : program) EXPECT_TRUE(n.accepted.count(p)) << what << " `" << p << "` is not in its document";
    for (const auto& w : n.accepted) EXPECT_TRUE(accepts(w)) << what << " `" << w << "` is named but refused";
    for (const auto& w : n.refused) EXPECT_FALSE(accepts(w)) << what << " `" << w << "` is called refused but accepted";
    EXPECT_FALSE(n.accepted.empty()) << what;
}

TEST(ReferenceTables, OptionKeys) {
    namespace c = ostrel_netlist::circuit;
    std::vector<std::string> program;
    for (const auto& o : c::OPTION_ROWS) program.emplace_back(o.name);
    both_ways("option", named(doc("options"), is_word, false), program,
              [](const std::string& w) { return c::option_kind(w).has_value(); });
}

// The page's kind and default of each option are the program's, both ways:
// a row of the page and the option's row say the same.
TEST(ReferenceTables, OptionDefaults) {
    namespace c = ostrel_netlist::circuit;
    auto kind_word = [](c::OptKind k) {
        return k == c::OptKind::Number ? "number" : k == c::OptKind::Flag ? "flag" : "text";
    };
    // A number default is compared as a number: the page writes 1e-4.
    auto same_default = [](const c::OptionRow& r, const std::string& cell) {
        if (!r.dflt_text.empty()) return cell == r.dflt_text;
        if (r.kind == c::OptKind::Flag) return cell == (r.dflt != 0.0 ? "on" : "off");
        if (std::isnan(r.dflt)) return cell == "—";
        char* end = nullptr;
        const double v = std::strtod(cell.c_str(), &end);
        return end && *end == '\0' && !cell.empty() && v == r.dflt;
    };
    std::size_t seen = 0;
    for (auto line : lines_of(doc("options"))) {
        if (line.starts_with("## 2.")) break;
        if (!line.starts_with("| `")) continue;
        std::vector<std::string> cells;
        for (std::size_t i = 1; i < line.size();) {
            auto j = line.find(" |", i);
            if (j == std::string_view::npos) break;
            std::string_view cell = line.substr(i, j - i);
            while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
            cells.emplace_back(cell);
            i = j + 2;
        }
        ASSERT_GE(cells.size(), 3u) << line;
        const std::string name = cells[0].substr(1, cells[0].size() - 2);
        const c::OptionRow* row = c::option_row(name);
        ASSERT_NE(row, nullptr) << name;
        ++seen;
        EXPECT_EQ(cells[1], kind_word(row->kind)) << name;
        EXPECT_TRUE(same_default(*row, cells[2])) << name << ": the page says " << cells[2];
    }
    std::size_t with_effect = 0;
    for (const auto& r : c::OPTION_ROWS) with_effect += r.what != "read and checked, no effect";
    EXPECT_EQ(seen, with_effect);
}

TEST(ReferenceTables, DotCommands) {
    namespace p = ostrel_netlist::parser;
    std::vector<std::string> program;
    for (auto d : p::DOT_COMMANDS) program.push_back("." + std::string(d));
    auto dotted = [](std::string_view w) { return w.size() > 1 && w[0] == '.' && is_word(w.substr(1)); };
    both_ways("dot command", named(doc("dot-commands"), dotted, true), program,
              [](const std::string& w) { return p::is_dot_command(std::string_view(w).substr(1)); });
}

TEST(ReferenceTables, ElementLetters) {
    namespace p = ostrel_netlist::parser;
    std::vector<std::string> program;
    for (char l : p::ELEMENT_LETTERS) program.emplace_back(1, l);
    auto letter = [](std::string_view w) {
        return w.size() == 1 && (std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '@' || w[0] == '&');
    };
    both_ways("element letter", named(doc("elements"), letter, false, "## 0."), program,
              [](const std::string& w) { return p::ELEMENT_LETTERS.find(w) != std::string_view::npos; });
}

TEST(ReferenceTables, ModelTypes) {
    const auto& schema = ostrel_sim::devices::card_schema();
    std::vector<std::string> program;
    for (const auto& c : schema.cards)
        if (c.list)
            for (auto t : c.types)
                if (std::find(program.begin(), program.end(), t) == program.end()) program.emplace_back(t);
    both_ways("model type", named(doc("models"), is_word, false, "## 2."), program,
              [&](const std::string& w) { return schema.has_names(w); });
}

// Every level a card declares has a row of the models page's type table,
// under one of the card's types; every level such a row names (the numbers
// after "level", before any parenthesis) selects a card of its own.
TEST(ReferenceTables, ModelLevels) {
    namespace dl = ostrel_netlist::dialect;
    const auto& schema = ostrel_sim::devices::card_schema();
    struct Row {
        std::vector<std::string> types;
        std::vector<int> levels;
    };
    std::vector<Row> rows;
    bool in = false;
    for (auto line : lines_of(doc("models"))) {
        if (line.starts_with("## ")) in = line.starts_with("## 2.");
        if (!in || !line.starts_with("| `")) continue;
        const std::string cell = lower(line.substr(0, line.find(" |", 1)));
        Row row{ticked(cell, is_word), {}};
        if (const auto at = cell.find("level"); at != std::string::npos) {
            const std::string tail = cell.substr(at, cell.find('(', at) - at);
            for (std::size_t i = 0; i < tail.size();) {
                std::size_t j = i;
                while (j < tail.size() && std::isdigit(static_cast<unsigned char>(tail[j]))) ++j;
                if (j > i) row.levels.push_back(std::stoi(tail.substr(i, j - i)));
                i = j > i ? j : i + 1;
            }
        }
        rows.push_back(std::move(row));
    }
    auto named = [&](const dl::Card& c, int level) {
        return std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
            const bool typed = std::any_of(c.types.begin(), c.types.end(), [&](std::string_view t) {
                return std::find(r.types.begin(), r.types.end(), t) != r.types.end();
            });
            return typed && std::find(r.levels.begin(), r.levels.end(), level) != r.levels.end();
        });
    };
    for (const auto& c : schema.cards) {
        if (!c.list) continue;
        for (int l : c.levels) EXPECT_TRUE(named(c, l)) << c.family << ": `" << c.types.front() << "` level " << l << " has no row";
    }
    for (const auto& r : rows)
        for (const auto& t : r.types)
            for (int l : r.levels) {
                const auto found = schema.card_for(t, static_cast<double>(l));
                const auto* card = std::get_if<const dl::Card*>(&found);
                EXPECT_TRUE(card && *card && !(*card)->levels.empty()) << "`" << t << "` level " << l << " is named but no card declares it";
            }
}

// The model types and levels a heading of the models page names: its
// backticked card types, and the numbers after its first "level".
struct CardSection {
    std::vector<std::string> types;
    std::vector<int> levels;
};

CardSection card_section(std::string_view heading, const ostrel_netlist::dialect::Schema& schema) {
    CardSection out;
    for (auto& w : ticked(heading, is_word))
        if (schema.has_names(w)) out.types.push_back(w);
    const auto at = lower(heading).find("level");
    if (at == std::string::npos) return out;
    for (std::size_t i = at; i < heading.size();) {
        if (!std::isdigit(static_cast<unsigned char>(heading[i]))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < heading.size() && std::isdigit(static_cast<unsigned char>(heading[j]))) ++j;
        out.levels.push_back(std::stoi(std::string(heading.substr(i, j - i))));
        i = j;
    }
    return out;
}

TEST(ReferenceTables, ModelParameters) {
    namespace dl = ostrel_netlist::dialect;
    const auto& schema = ostrel_sim::devices::card_schema();
    // Whether a card of one of the types (any type when none), at one of the
    // levels (any when none), takes the name.
    auto taken = [&](const CardSection& s, const std::string& name) {
        for (const auto& c : schema.cards) {
            const dl::CardList* list = schema.list_of(c);
            if (!list) continue;
            const bool typed = s.types.empty() || std::any_of(c.types.begin(), c.types.end(), [&](std::string_view t) {
                                   return std::find(s.types.begin(), s.types.end(), t) != s.types.end();
                               });
            const bool levelled = s.levels.empty() || c.levels.empty() || std::any_of(c.levels.begin(), c.levels.end(), [&](int l) {
                                      return std::find(s.levels.begin(), s.levels.end(), l) != s.levels.end();
                                  });
            if (typed && levelled && dl::canonical(*list, name)) return true;
        }
        return false;
    };
    bool in = false;
    CardSection major, minor;
    bool has_minor = false;
    std::size_t checked = 0;
    for (auto line : lines_of(doc("models"))) {
        if (line.starts_with("## ")) {
            in = line.starts_with("## 3") || line.starts_with("## 4") || line.starts_with("## 5") ||
                 line.starts_with("## 6") || line.starts_with("## 7") || line.starts_with("## 8") ||
                 line.starts_with("## 9") || line.starts_with("## 11");
            major = card_section(line, schema);
            has_minor = false;
            continue;
        }
        if (line.starts_with("### ")) {
            minor = card_section(line, schema);
            has_minor = true;
            continue;
        }
        if (!in || !line.starts_with("| `")) continue;
        CardSection section = major;
        if (has_minor) {
            if (!minor.types.empty()) section.types = minor.types;
            section.levels = minor.levels;
        }
        auto bar = line.find(" |", 1);
        auto names = ticked(line.substr(0, bar), is_word);
        // A row that starts with card types names the parameters in its next cell.
        if (!names.empty() && std::all_of(names.begin(), names.end(), [&](const std::string& w) { return schema.has_names(w); })) {
            section.types = names;
            const auto next = line.find(" |", bar + 2);
            names = ticked(line.substr(bar + 2, next - bar - 2), is_word);
            std::erase_if(names, [&](const std::string& w) { return schema.has_names(w); });
        }
        for (const auto& n : names) {
            ++checked;
            EXPECT_TRUE(taken(section, n)) << "model parameter `" << n << "` of the row \"" << line << "\" is taken by no card of its section";
        }
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
