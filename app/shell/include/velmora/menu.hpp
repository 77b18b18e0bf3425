// Native menus as the page builds them: menus, submenus, items, check items
// and the predefined editing entries, held by resource id so the page can
// change an item's text, state or accelerator later. The window toolkit
// draws the application menu from a snapshot of this model; activating an
// item is told back to the page as an event.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/shell.hpp"

namespace velmora {

class MenuStore {
public:
    enum class Kind { Menu, Submenu, MenuItem, Check, Predefined };

    // What the toolkit draws: one node per entry, children in order.
    struct Node {
        std::uint32_t rid = 0;
        Kind kind = Kind::MenuItem;
        std::string id;     // the page's id, told back on activation
        std::string text;   // label; for a predefined entry its name
        std::string accelerator;
        bool enabled = true;
        bool checked = false;
        std::vector<Node> items;
    };

    // Bounds on what a page can make us hold.
    static constexpr std::size_t MAX_RESOURCES = 10000;
    static constexpr std::size_t MAX_TEXT = 1000;
    static constexpr int MAX_DEPTH = 16;

    // Runs one "menu|..." command (the part after "plugin:"); also
    // "resources|close". Thread-safe.
    Reply call(const std::string& key, const Json& args);

    // The menu bar of a window: its own menu when one was set for it, else
    // for the main window the application menu; or nothing. Floating
    // document windows do not repeat the application menu.
    std::optional<Node> menu_bar(const std::string& window) const;
    // The menu of a popup request.
    std::optional<Node> tree(std::uint32_t rid) const;
    // The resource id a command's arguments name ("rid"), if any.
    static std::optional<std::uint32_t> rid_in(const Json& args);
    // Grows with every change that can alter a drawn menu.
    std::uint64_t version() const;

    // An item was chosen: a check item flips its state. Gives the event
    // payload for the page, or nothing for an unknown item.
    std::optional<Json> activate(std::uint32_t rid);

    // An accelerator as the page writes it ("CmdOrCtrl+Shift+S", "F5",
    // "Alt+Enter"): modifiers and the key's name as X11 names keys
    // ("s", "F5", "Return"). Nothing for a text that names no key.
    struct Accelerator {
        bool primary = false, shift = false, alt = false, super = false;
        std::string key;
    };
    static std::optional<Accelerator> parse_accelerator(std::string_view text);

    static std::optional<Kind> kind_of(std::string_view name);
    static const char* kind_name(Kind k);

private:
    struct Entry {
        Kind kind = Kind::MenuItem;
        std::string id;
        std::string text;
        std::string accelerator;
        bool enabled = true;
        bool checked = false;
        std::vector<std::uint32_t> items;
    };

    Reply create(const Json& args);
    std::optional<std::uint32_t> make(Kind kind, const Json& options, int depth, std::string& err);
    std::optional<std::uint32_t> item_ref(const Json& j, int depth, std::string& err);
    bool contains(std::uint32_t outer, std::uint32_t inner, int depth = 0) const;
    Node snapshot(std::uint32_t rid, int depth = 0) const;
    Json ref(std::uint32_t rid) const;

    mutable std::mutex mu_;
    std::map<std::uint32_t, Entry> entries_;
    std::uint32_t next_ = 1;
    std::uint64_t version_ = 0;
    std::optional<std::uint32_t> app_menu_;
    std::map<std::string, std::uint32_t> window_menus_;
};

}  // namespace velmora
