/*
 * Gathers the simulator's tables of options, model cards, element letters, logic primitives and
 * expression functions into one JSON object. Small helpers turn single rows into objects, and
 * to_json runs them over the tables. Many facts are left out when a row lacks them, so a reader
 * must test for the key. The card schema serves twice, for the cards with their parameter lists
 * and for the letters' instance parameters; without it those parts are empty.
 */
#include "dialect.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ostrel_expr/eval.hpp"
#include "ostrel_netlist/elab/dialect.hpp"
#include "ostrel_netlist/elab/letters.hpp"
#include "ostrel_netlist/elab/logic.hpp"
#include "ostrel_netlist/options.hpp"
#include "ostrel_session/config.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_app_engine::dialect {

namespace {

namespace circ = ostrel_netlist::circuit;
namespace dl = ostrel_netlist::dialect;

// The shortest text that reads back as the number, as the reference pages
// write it: plain from 0.001 up to below a million (100, 0.001), else with
// an exponent (1e-6, not 1e-06); "inf" for the unbounded.
std::string number_text(double v) {
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0.0) return "0";
    // Tries one digit, then two, until the text reads back as the same double; 17 digits are
    // enough for any double, so the loop stops there. NaN would never compare equal and has no
    // exponent below, which is why the callers test for it before calling.
    std::size_t digits = 1;
    while (digits < 17 && std::strtod(ostrel_units::format_g(digits, v).c_str(), nullptr) != v) ++digits;
    const int e = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // The digits are raised to cover the whole integer part. 100 reads back from one digit, but a
    // %g style format with one digit writes 1e+02; with e = 2 it gets three and writes 100.
    if (e >= -3 && e < 6) return ostrel_units::format_g(std::max<std::size_t>(digits, e > 0 ? static_cast<std::size_t>(e + 1) : 1), v);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(digits) - 1, v);
    std::string s = buf;
    if (const auto at = s.find('e'); at != std::string::npos) {
        std::string exponent = s.substr(at + 1);
        const bool negative = !exponent.empty() && exponent[0] == '-';
        // 1e-06 arrives here as -06: the sign is noted and cut off, then leading zeros go while
        // more than one digit remains, giving 1e-6. A plus sign is dropped for good, so 2.5e+07
        // becomes 2.5e7.
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        s = s.substr(0, at) + "e" + (negative ? "-" : "") + exponent;
    }
    return s;
}

// Splits at single spaces: "a b" gives two words and an empty text an empty array. Two spaces in a
// row would give an empty word between them.
Json words(std::string_view spaced) {
    Json out = Json::array();
    while (!spaced.empty()) {
        const auto sp = spaced.find(' ');
        out.push_back(std::string(spaced.substr(0, sp)));
        if (sp == std::string_view::npos) break;
        spaced.remove_prefix(sp + 1);
    }
    return out;
}

std::string_view kind_word(const circ::OptionRow& r) {
    switch (r.kind) {
        case circ::OptKind::Flag: return "flag";
        case circ::OptKind::Text: return "text";
        case circ::OptKind::Number: return r.count ? "integer" : "number";
    }
    return "number";
}

// A text default comes before the numeric one. A flag's number is shown as on or off, and for the
// other kinds NaN means there is no default, so the key is left out.
Json option(const circ::OptionRow& r) {
    Json o{{"name", r.name}, {"kind", kind_word(r)}};
    if (!r.choices.empty()) o["choices"] = words(r.choices);
    if (!r.dflt_text.empty())
        o["default"] = r.dflt_text;
    else if (r.kind == circ::OptKind::Flag)
        o["default"] = r.dflt != 0.0 ? "on" : "off";
    else if (!std::isnan(r.dflt))
        o["default"] = number_text(r.dflt);
    if (!r.unit.empty()) o["unit"] = r.unit;
    o["description"] = r.what;
    return o;
}

Json param(const dl::ParamName& p) {
    Json o{{"name", p.name}};
    if (!p.synonyms.empty()) o["synonyms"] = words(p.synonyms);
    if (!std::isnan(p.dflt)) o["default"] = number_text(p.dflt);
    if (!p.unit.empty()) o["unit"] = p.unit;
    o["description"] = p.what;
    return o;
}

// A letter's facts and the instance parameters its readers take.
Json letter(const ostrel_netlist::elab::LetterFacts& f, const dl::Schema* schema) {
    // toupper needs an unsigned char value; a negative char would be undefined behaviour.
    Json o{{"letter", std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(f.letter))))},
           {"kind", f.kind},
           {"min_nodes", f.min_nodes}};
    if (f.max_nodes) o["max_nodes"] = f.max_nodes;
    if (f.model) o["model"] = f.model;
    Json params = Json::array();
    // Both the schema and the letter's entry in it may be null; params is then an empty array and
    // not a missing key.
    if (const dl::LetterParams* read = schema ? schema->instance_of(f.letter) : nullptr)
        for (const auto& p : read->params) params.push_back(param(p));
    o["params"] = std::move(params);
    return o;
}

Json primitive(const ostrel_netlist::elab::LogicPrimitive& p) {
    Json o{{"name", p.name}, {"aliases", p.aliases.empty() ? Json::array() : words(p.aliases)},
           {"params", p.params.empty() ? Json::array() : words(p.params)}};
    if (p.analog_pin >= 0) o["analog_pin"] = p.analog_pin;
    return o;
}

Json function(const ostrel_expr::eval::FunctionName& f) {
    Json o{{"name", f.name}};
    if (!f.same_as.empty()) o["same_as"] = f.same_as;
    if (f.host) o["host"] = true;
    return o;
}

}  // namespace

Json to_json() {
    Json options = Json::array();
    for (const auto& r : circ::OPTION_ROWS) options.push_back(option(r));
    const auto elab = ostrel_session::config::SessionConfig::builtin_only().elab_options(std::nullopt);
    Json cards = Json::array(), lists = Json::object();
    if (elab.cards) {
        for (const auto& c : elab.cards->cards) {
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c.letter)));
            Json card{{"letter", std::string(1, letter)}, {"types", Json::array()}, {"levels", c.levels}, {"family", c.family}};
            for (auto t : c.types) card["types"].push_back(t);
            // The card names its parameter list, which is written once under lists by the same
            // name, so cards that share a list do not repeat it.
            if (const dl::CardList* list = elab.cards->list_of(c)) card["params"] = list->name;
            cards.push_back(std::move(card));
        }
        for (const auto& l : elab.cards->lists) {
            Json params = Json::array();
            for (const auto& p : l.params) params.push_back(param(p));
            Json list{{"params", std::move(params)}};
            if (!l.flags.empty()) {
                list["flags"] = Json::array();
                for (auto f : l.flags) list["flags"].push_back(f);
            }
            lists[std::string(l.name)] = std::move(list);
        }
    }
    Json letters = Json::array(), functions = Json::array(), primitives = Json::array();
    for (const auto& f : ostrel_netlist::elab::LETTERS) letters.push_back(letter(f, elab.cards));
    for (const auto& p : ostrel_netlist::elab::LOGIC_PRIMITIVES) primitives.push_back(primitive(p));
    for (const auto& f : ostrel_expr::eval::function_names()) functions.push_back(function(f));
    return Json{{"options", std::move(options)},
                {"cards", std::move(cards)},
                {"lists", std::move(lists)},
                {"letters", std::move(letters)},
                {"functions", std::move(functions)},
                {"primitives", std::move(primitives)}};
}

}  // namespace ostrel_app_engine::dialect
