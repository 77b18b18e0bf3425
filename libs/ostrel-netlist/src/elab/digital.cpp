#include "ostrel_netlist/elab/digital.hpp"

#include "../text.hpp"

namespace ostrel_netlist::elab::digital {

namespace {

bool is_list_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '\t' || c == ',';
}

// The last "data=" (any ASCII case) that begins the text or follows white space.
std::optional<std::size_t> last_data_key(std::string_view s) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i + 5 <= s.size(); ++i) {
        if (!text::iequals_ascii(s.substr(i, 5), "data=")) continue;
        if (i == 0 || text::is_ws(text::char_at(s, text::prev_char_start(s, i)).ch)) found = i;
    }
    return found;
}

}  // namespace

std::optional<std::string> semicolon_list(std::string_view before, std::string_view after) {
    if (before.empty() || text::trimmed_end(before) != before.size()) return std::nullopt;
    auto key = last_data_key(before);
    if (!key) return std::nullopt;
    std::string_view list = before.substr(*key + 5);
    if (list.empty()) return std::nullopt;
    for (char c : list)
        if (!is_list_char(c)) return std::nullopt;
    std::string_view rest = after.substr(text::leading_ws(after));
    if (rest.empty() || rest[0] < '0' || rest[0] > '9') return std::nullopt;
    std::size_t cut = list.find_last_of(" ,\t");
    std::string_view item = cut == std::string_view::npos ? list : list.substr(cut + 1);
    std::size_t end = 0;
    for (int n = 0; n < 24 && end < rest.size(); ++n) end += text::char_at(rest, end).len;
    std::string shown(rest.substr(0, end));
    std::string it(item);
    return "`" + it + ";" + shown + "`: `;` starts a comment, so the `data=` list ends at `" + it +
           "` and the rest of the line is ignored; separate list items with commas or spaces";
}

}  // namespace ostrel_netlist::elab::digital
