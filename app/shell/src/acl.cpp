/*
 * Decides which plugin commands a window's page may call and which addresses the opener may be
 * given. The plugin table is flattened once into keys such as "plugin:dialog|open", kept both as
 * an ordered list and as a set for lookup. A call passes when it comes from the program's own
 * page, its key is in the set and its window matches one of the patterns. The same glob matcher
 * serves window names and address schemes. The tables are built on first use and never change
 * afterwards.
 */
#include "velmora/acl.hpp"

#include <algorithm>
#include <unordered_set>

namespace velmora::acl {

namespace {

struct Plugin {
    const char* name;
    std::vector<const char*> commands;
};

// Every grant applies to these windows: the main one and the floating
// document windows the page opens. Reading commands beside the few that
// change a window; nothing that minimises, moves, resizes or hides one.
const char* const WINDOWS[] = {"main", "float-*"};

// Granting a command means adding it here. The key list and the lookup set both derive from this
// table, so they cannot disagree.
const std::vector<Plugin>& plugins() {
    static const std::vector<Plugin> p{
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "version", "shell_version"}},
        {"dialog", {"message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
          "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
          "text"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"process", {"restart"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "destroy",
          "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
          "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
          "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "set_title", "show",
          "start_dragging", "theme", "title"}},
    };
    return p;
}

const std::unordered_set<std::string>& allowed_set() {
    static const std::unordered_set<std::string> s(allowed_keys().begin(), allowed_keys().end());
    return s;
}

}  // namespace

// Keys keep the table's order, and the reference stays valid until the program ends.
const std::vector<std::string>& allowed_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const Plugin& p : plugins())
            for (const char* c : p.commands) k.push_back(std::string("plugin:") + p.name + "|" + c);
        return k;
    }();
    return keys;
}

// The whole text must match, not just a part of it. For "a*bc" against "abbc", the star first
// takes nothing, the second "b" then fails against "c", and the retry lets the star take one "b"
// so that "bc" matches the rest.
bool glob_match(std::string_view pat, std::string_view text) {
    // Iterative match with one backtrack point per star.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pat.size() && pat[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Only the latest star is retried, one character longer each time, and mark remembers
            // how far it already reaches.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

// An empty result means allowed; otherwise it holds the refusal text. "main" has no star, so a
// window called "main2" is refused, while "float-2" matches "float-*".
std::optional<std::string> check(std::string_view key, std::string_view window, bool own_page) {
    if (own_page && allowed_set().count(std::string(key)) &&
        std::any_of(std::begin(WINDOWS), std::end(WINDOWS), [&](const char* w) { return glob_match(w, window); }))
        return std::nullopt;
    return "Command " + std::string(key) + " not allowed by ACL";
}

bool opener_allows(std::string_view url) {
    for (const char* pat : {"mailto:*", "tel:*", "http://*", "https://*"})
        if (glob_match(pat, url)) return true;
    return false;
}

}  // namespace velmora::acl
