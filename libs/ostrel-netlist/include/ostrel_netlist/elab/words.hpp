// Lists of names written as one space-separated text, as the tables of
// synonyms and aliases keep them.
#pragma once

#include <string_view>

namespace ostrel_netlist::elab {

// Whether `name` is one of the space-separated `words`.
constexpr bool in_words(std::string_view words, std::string_view name) {
    while (!words.empty()) {
        const auto sp = words.find(' ');
        if (words.substr(0, sp) == name) return true;
        if (sp == std::string_view::npos) break;
        words.remove_prefix(sp + 1);
    }
    return false;
}

}  // namespace ostrel_netlist::elab
