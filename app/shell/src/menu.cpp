/*
 * Keeps menus and their items as entries in one map keyed by a numeric rid, where containers list
 * their children by rid, and answers JSON calls that build, change and query them. call dispatches
 * on the key and uses item_ref and make, which recurse into one another to turn nested JSON into
 * entries. Edits to menus raise version_, and menu_bar and tree hand out copied Node trees. mu_
 * guards this state: call, activate, menu_bar, tree and version lock it, while create, make,
 * item_ref, ref, contains and snapshot expect it to be held already.
 */
#include "velmora/menu.hpp"

#include <algorithm>

namespace velmora {

namespace {

// Names are matched exactly, including case. The create_default call builds its Edit submenu from
// the last four, so renaming one here makes that call fail.
constexpr const char* PREDEFINED[] = {"Separator", "Cut", "Copy", "Paste", "SelectAll"};

// A whole number of at least zero, however the JSON holds it.
std::optional<std::uint64_t> whole(const Json& j) {
    // The JSON library keeps signed and unsigned integers apart, so both forms are tried. A float
    // such as 3.0 is refused.
    if (j.is_number_unsigned()) return j.get<std::uint64_t>();
    if (j.is_number_integer() && j.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(j.get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::uint32_t> rid_of(const Json& j) {
    auto v = whole(j);
    // Checked before the narrowing cast: 4294967296 would otherwise wrap to 0. Zero is never
    // accepted as a rid.
    if (!v || *v == 0 || *v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint32_t> rid_arg(const Json& a) {
    auto it = a.find("rid");
    return it == a.end() ? std::nullopt : rid_of(*it);
}

// Treats a null value like a missing key, so callers handle both as "not given". The pointer
// refers into a and is valid only while a lives unchanged.
const Json* field(const Json& a, const char* key) {
    if (!a.is_object()) return nullptr;
    auto it = a.find(key);
    return it == a.end() || it->is_null() ? nullptr : &*it;
}

bool is_container(MenuStore::Kind k) { return k == MenuStore::Kind::Menu || k == MenuStore::Kind::Submenu; }

}  // namespace

// Splits the text at "+", reads all parts but the last as modifiers and the last as the key.
// "Ctrl+Shift+S" gives primary, shift and key "s". An unknown modifier or key makes the whole text
// invalid.
std::optional<MenuStore::Accelerator> MenuStore::parse_accelerator(std::string_view text) {
    // Maps lower-case spellings to key names in the X11 keysym style, such as Page_Up.
    static const std::pair<const char*, const char*> NAMES[] = {
        {"enter", "Return"},   {"return", "Return"},    {"esc", "Escape"},        {"escape", "Escape"},
        {"tab", "Tab"},        {"space", "space"},      {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"del", "Delete"},     {"insert", "Insert"},    {"home", "Home"},         {"end", "End"},
        {"pageup", "Page_Up"}, {"pagedown", "Page_Down"}, {"up", "Up"},          {"down", "Down"},
        {"left", "Left"},      {"right", "Right"},      {"plus", "plus"},         {"minus", "minus"},
        {"equal", "equal"},    {"comma", "comma"},      {"period", "period"},     {"slash", "slash"},
    };
    Accelerator acc;
    std::vector<std::string> parts;
    std::size_t at = 0;
    // Using <= gives text that ends in a separator one more, empty part. "Ctrl+S+" becomes "Ctrl",
    // "S", "" and is refused, since "S" is no modifier; with < it would pass as Ctrl+S.
    while (at <= text.size()) {
        std::size_t plus = text.find('+', at);
        // A trailing "+" is the plus key itself ("Ctrl++").
        if (plus == at && plus + 1 == text.size()) plus = std::string_view::npos;
        std::string part(text.substr(at, plus == std::string_view::npos ? std::string_view::npos : plus - at));
        parts.push_back(part);
        if (plus == std::string_view::npos) break;
        at = plus + 1;
    }
    if (parts.empty()) return std::nullopt;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string m;
        // Lowers ASCII letters only, so the result does not depend on the locale.
        for (char c : parts[i]) m += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        // "ctrl" and "cmdorctrl" both set primary, while a plain "cmd" sets super further down.
        if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") acc.primary = true;
        else if (m == "shift") acc.shift = true;
        else if (m == "alt" || m == "option") acc.alt = true;
        else if (m == "super" || m == "cmd" || m == "command" || m == "meta") acc.super = true;
        else return std::nullopt;
    }
    const std::string& k = parts.back();
    std::string low;
    for (char c : k) low += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // A single printable ASCII character stands for itself in lower case. A literal space is left
    // out and has to be written as "space".
    if (k.size() == 1 && static_cast<unsigned char>(k[0]) > ' ' && static_cast<unsigned char>(k[0]) < 0x7f) {
        acc.key = k == "+" ? "plus" : low;
    } else if (low.size() >= 2 && low.size() <= 3 && low[0] == 'f' &&
               std::all_of(low.begin() + 1, low.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               std::stoi(low.substr(1)) >= 1 && std::stoi(low.substr(1)) <= 24) {
        // Reached for F1 to F24 only. "f12" becomes "F12", while "f25" falls through to the name
        // table and is refused there.
        acc.key = "F" + low.substr(1);
    } else {
        for (const auto& [from, to] : NAMES)
            if (low == from) acc.key = to;
        if (acc.key.empty()) return std::nullopt;
    }
    return acc;
}

// "Icon" is folded into MenuItem, so a reference to such an item later reports "MenuItem".
std::optional<MenuStore::Kind> MenuStore::kind_of(std::string_view name) {
    if (name == "Menu") return Kind::Menu;
    if (name == "Submenu") return Kind::Submenu;
    if (name == "MenuItem" || name == "Icon") return Kind::MenuItem;
    if (name == "Check") return Kind::Check;
    if (name == "Predefined") return Kind::Predefined;
    return std::nullopt;
}

const char* MenuStore::kind_name(Kind k) {
    switch (k) {
        case Kind::Menu: return "Menu";
        case Kind::Submenu: return "Submenu";
        case Kind::MenuItem: return "MenuItem";
        case Kind::Check: return "Check";
        case Kind::Predefined: return "Predefined";
    }
    return "MenuItem";
}

// Builds the [rid, kind] pair that item_ref accepts back. The rid must exist, because at() throws
// otherwise.
Json MenuStore::ref(std::uint32_t rid) const { return Json::array({rid, kind_name(entries_.at(rid).kind)}); }

// An item given by reference ([rid, kind] or a bare rid) or inline, as the
// options of a new one with its "kind".
std::optional<std::uint32_t> MenuStore::item_ref(const Json& j, int depth, std::string& err) {
    // Only the rid counts here; the kind in the pair is not read or compared with the entry.
    if (j.is_array() && !j.empty() && j[0].is_number()) {
        auto r = rid_of(j[0]);
        if (r && entries_.count(*r)) return *r;
        err = "menu item not found";
        return std::nullopt;
    }
    // A bare 7 is wrapped as [7] so that the branch above does the lookup.
    if (j.is_number()) return item_ref(Json::array({j}), depth, err);
    if (j.is_object()) {
        Kind k = Kind::MenuItem;
        // An explicit kind wins. Without one it is inferred from the first key present, in the
        // order items, item, checked. {"text": "Wrap", "checked": false} becomes a Check, because
        // presence counts and not the value.
        if (const Json* kn = field(j, "kind")) {
            auto parsed = kn->is_string() ? kind_of(kn->get<std::string>()) : std::nullopt;
            if (!parsed || *parsed == Kind::Menu) {
                err = "unknown menu item kind";
                return std::nullopt;
            }
            k = *parsed;
        } else if (field(j, "items")) {
            k = Kind::Submenu;
        } else if (field(j, "item")) {
            k = Kind::Predefined;
        } else if (field(j, "checked")) {
            k = Kind::Check;
        }
        // One level deeper than the caller, which lets make stop a deeply nested description
        // before it exhausts the stack.
        return make(k, j, depth + 1, err);
    }
    err = "a menu item must be [rid, kind] or the options of a new item";
    return std::nullopt;
}

// Validates the options, creates the children and only then stores the entry and returns its rid.
// On failure it returns nothing and leaves the reason in err. Values that were not given keep the
// defaults of Entry.
std::optional<std::uint32_t> MenuStore::make(Kind kind, const Json& o, int depth, std::string& err) {
    if (depth > MAX_DEPTH) {
        err = "menus are nested too deeply";
        return std::nullopt;
    }
    if (entries_.size() >= MAX_RESOURCES) {
        err = "too many menu items";
        return std::nullopt;
    }
    Entry e;
    e.kind = kind;
    // Returns true and leaves out alone when the key is absent. It returns false with err set for
    // a non-string or for text over the limit, which counts bytes, not characters.
    auto text_of = [&](const char* key, std::string& out) {
        if (const Json* t = field(o, key)) {
            if (!t->is_string()) {
                err = std::string("menu ") + key + " must be text";
                return false;
            }
            out = t->get<std::string>();
            if (out.size() > MAX_TEXT) {
                err = std::string("menu ") + key + " longer than " + std::to_string(MAX_TEXT) + " bytes";
                return false;
            }
        }
        return true;
    };
    if (!text_of("id", e.id) || !text_of("text", e.text) || !text_of("accelerator", e.accelerator))
        return std::nullopt;
    // A value that is not a boolean is ignored here, whereas menu|set_enabled and menu|set_checked
    // reply with an error.
    if (const Json* v = field(o, "enabled"); v && v->is_boolean()) e.enabled = v->get<bool>();
    if (const Json* v = field(o, "checked"); v && v->is_boolean()) e.checked = v->get<bool>();
    if (kind == Kind::Predefined) {
        // A predefined entry is named by text ("Separator") or as the only
        // key of an object ({"Copy": null}).
        const Json* item = field(o, "item");
        std::string name;
        if (item && item->is_string()) name = item->get<std::string>();
        else if (item && item->is_object() && item->size() == 1) name = item->begin().key();
        // A missing or malformed item leaves name empty, which is not in the list, so it ends in
        // the same error as an unknown name.
        if (std::find(std::begin(PREDEFINED), std::end(PREDEFINED), name) == std::end(PREDEFINED)) {
            err = "unknown predefined menu item";
            return std::nullopt;
        }
        // Replaces any text given in the options, so a Node carries the predefined name in its
        // text field.
        e.text = name;
    }
    // For other kinds an "items" key has no effect.
    if (is_container(kind))
        if (const Json* items = field(o, "items")) {
            if (!items->is_array()) {
                err = "menu items must be a list";
                return std::nullopt;
            }
            for (const Json& it : *items) {
                auto child = item_ref(it, depth, err);
                if (!child) return std::nullopt;
                e.items.push_back(*child);
            }
        }
    // Taken after the children are made, so inline children get lower rids than their parent. With
    // next_ at 1, create_default numbers Cut to SelectAll 1 to 4, Edit 5 and the menu 6.
    const std::uint32_t rid = next_++;
    // Without an id of its own, the item with rid 7 can be found by menu|get as "7".
    if (e.id.empty()) e.id = std::to_string(rid);
    entries_.emplace(rid, std::move(e));
    return rid;
}

Reply MenuStore::create(const Json& a) {
    const Json* kn = field(a, "kind");
    auto kind = kn && kn->is_string() ? kind_of(kn->get<std::string>()) : std::nullopt;
    if (!kind) return Reply::error("unknown menu item kind");
    const Json* o = field(a, "options");
    std::string err;
    auto rid = make(*kind, o ? *o : Json::object(), 0, err);
    if (!rid) return Reply::error(err);
    // A new item sits in no drawn menu yet, so nothing needs drawing again:
    // a page building a whole bar item by item costs one redraw, not one each.
    return Reply::json(Json::array({*rid, entries_.at(*rid).id}));
}

// Searches the tree below outer for inner, counting outer itself. An rid with no entry contains
// nothing.
bool MenuStore::contains(std::uint32_t outer, std::uint32_t inner, int depth) const {
    if (outer == inner) return true;
    if (depth > MAX_DEPTH + 2) return true;  // cannot happen; refuse rather than recurse on
    auto it = entries_.find(outer);
    if (it == entries_.end()) return false;
    for (std::uint32_t c : it->second.items)
        if (contains(c, inner, depth + 1)) return true;
    return false;
}

// Copies the entry and its descendants into a Node that stays usable after the lock is released.
// The rid must exist, which both callers check first. Nodes at depth MAX_DEPTH * 2 come back
// without children.
MenuStore::Node MenuStore::snapshot(std::uint32_t rid, int depth) const {
    const Entry& e = entries_.at(rid);
    Node n{rid, e.kind, e.id, e.text, e.accelerator, e.enabled, e.checked, {}};
    if (depth < MAX_DEPTH * 2)
        for (std::uint32_t c : e.items)
            if (entries_.count(c)) n.items.push_back(snapshot(c, depth + 1));
    return n;
}

std::optional<MenuStore::Node> MenuStore::menu_bar(const std::string& window) const {
    std::lock_guard l(mu_);
    auto w = window_menus_.find(window);
    // A window's own menu comes first, and only "main" falls back to the app menu. With app menu 6
    // and 9 set for "tools", "main" gets 6, "tools" gets 9 and a window named "other" gets none.
    std::optional<std::uint32_t> rid = w != window_menus_.end() ? std::optional(w->second)
                                       : window == "main"         ? app_menu_
                                                                  : std::nullopt;
    if (!rid || !entries_.count(*rid)) return std::nullopt;
    return snapshot(*rid);
}

std::optional<std::uint32_t> MenuStore::rid_in(const Json& args) {
    // Reads only its argument, so it needs no lock.
    return args.is_object() ? rid_arg(args) : std::nullopt;
}

std::optional<MenuStore::Node> MenuStore::tree(std::uint32_t rid) const {
    std::lock_guard l(mu_);
    if (!entries_.count(rid)) return std::nullopt;
    return snapshot(rid);
}

std::uint64_t MenuStore::version() const {
    std::lock_guard l(mu_);
    return version_;
}

// Returns the event payload for a chosen item, or nothing when the rid is unknown, disabled or a
// container.
std::optional<Json> MenuStore::activate(std::uint32_t rid) {
    std::lock_guard l(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || is_container(it->second.kind) || !it->second.enabled) return std::nullopt;
    Entry& e = it->second;
    Json payload{{"id", e.id}, {"rid", rid}};
    // The store itself flips a check item. The payload carries the state after the flip, so an
    // unchecked item reports true.
    if (e.kind == Kind::Check) {
        e.checked = !e.checked;
        ++version_;
        payload["checked"] = e.checked;
    }
    return payload;
}

Reply MenuStore::call(const std::string& key, const Json& args) {
    // Held for the whole call, so lookup and change are one step for other threads. Do not call
    // menu_bar, tree, version or activate from in here: they lock mu_ again.
    std::lock_guard l(mu_);
    // Anything but an object counts as no arguments, so the lookups below simply find nothing.
    const Json& a = args.is_object() ? args : Json::object();
    if (key == "menu|new") return create(a);
    if (key == "menu|create_default") {
        // The editing entries every text field expects.
        std::string err;
        // No kinds are given: item_ref infers Submenu from "items" and Predefined from "item".
        Json edit{{"text", "Edit"},
                  {"items", Json::array({Json{{"item", "Cut"}}, Json{{"item", "Copy"}}, Json{{"item", "Paste"}},
                                         Json{{"item", "SelectAll"}}})}};
        auto rid = make(Kind::Menu, Json{{"items", Json::array({edit})}}, 0, err);
        if (!rid) return Reply::error(err);
        ++version_;
        return Reply::json(Json::array({*rid, entries_.at(*rid).id}));
    }
    if (key == "resources|close") {
        auto rid = rid_arg(a);
        // Closing an unknown rid still replies null. Children of a closed menu keep their entries
        // and rids.
        if (rid && entries_.erase(*rid)) {
            // Only an item some menu held, or a menu bar, changes what is drawn.
            bool held = false;
            // Must visit all entries without stopping at the first hit, since several menus may
            // hold the same item. This sweep keeps child lists free of closed rids, which
            // menu|remove_at relies on when it calls ref.
            for (auto& [r, e] : entries_) held |= std::erase(e.items, *rid) > 0;
            if (app_menu_ == rid) app_menu_.reset(), held = true;
            held |= std::erase_if(window_menus_, [&](const auto& p) { return p.second == *rid; }) > 0;
            if (held) ++version_;
        }
        return Reply::json(nullptr);
    }
    if (key == "menu|set_as_help_menu_for_nsapp" || key == "menu|set_as_windows_menu_for_nsapp")
        return Reply::json(nullptr);  // only meaningful where the system owns those menus

    // The keys below work on an existing entry. This check comes before they are compared, so an
    // unknown key without a valid rid is answered with "menu item not found".
    auto rid = rid_arg(a);
    auto it = rid ? entries_.find(*rid) : entries_.end();
    if (it == entries_.end()) return Reply::error("menu item not found");
    Entry& e = it->second;
    auto need_container = [&]() { return is_container(e.kind); };
    // Empty for a missing, null or non-boolean value, so the setters refuse 1 or "true".
    auto bool_arg = [&](const char* k) -> std::optional<bool> {
        const Json* v = field(a, k);
        return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
    };

    if (key == "menu|append" || key == "menu|prepend" || key == "menu|insert") {
        if (!need_container()) return Reply::error("only a menu or submenu holds items");
        const Json* items = field(a, "items");
        if (!items) items = field(a, "item");
        if (!items) return Reply::error("no menu items given");
        // An array that starts with a number is one reference: [7, "Check"] is wrapped, while [[7,
        // "Check"], [8, "MenuItem"]] is taken as a list. An empty array is wrapped too and then
        // refused by item_ref.
        Json list = items->is_array() && !items->empty() && !items->at(0).is_number() ? *items : Json::array({*items});
        std::size_t at = key == "menu|append" ? e.items.size() : 0;
        if (key == "menu|insert") {
            const Json* pos = field(a, "position");
            auto p = pos ? whole(*pos) : std::nullopt;
            // The position may equal the size: with three items 0 to 3 are valid, and 3 appends.
            if (!p || *p > e.items.size()) return Reply::error("menu position out of range");
            at = static_cast<std::size_t>(*p);
        }
        // Collected first and inserted together, so a bad item leaves this menu's list as it was.
        // The given order is kept: prepending a, b to a menu holding c gives a, b, c.
        std::vector<std::uint32_t> add;
        std::string err;
        for (const Json& j : list) {
            auto child = item_ref(j, 0, err);
            if (!child) return Reply::error(err);
            // Looks for this menu inside the new child. If A already holds B, adding A to B is
            // refused, as the loop would make walks over the tree endless.
            if (contains(*child, *rid)) return Reply::error("a menu cannot contain itself");
            add.push_back(*child);
        }
        Entry& target = entries_.at(*rid);  // make() may have grown the map
        target.items.insert(target.items.begin() + static_cast<std::ptrdiff_t>(at), add.begin(), add.end());
        ++version_;
        return Reply::json(nullptr);
    }
    if (key == "menu|remove") {
        if (!need_container()) return Reply::error("only a menu or submenu holds items");
        std::string err;
        const Json* item = field(a, "item");
        auto child = item ? item_ref(*item, 0, err) : std::nullopt;
        // err is still empty when no item was given; otherwise item_ref has filled it.
        if (!child) return Reply::error(err.empty() ? "no menu item given" : err);
        auto pos = std::find(e.items.begin(), e.items.end(), *child);
        if (pos == e.items.end()) return Reply::error("the item is not in this menu");
        // Only detaches the first occurrence. The entry stays in entries_ and can be added again
        // by its rid.
        e.items.erase(pos);
        ++version_;
        return Reply::json(nullptr);
    }
    if (key == "menu|remove_at") {
        if (!need_container()) return Reply::error("only a menu or submenu holds items");
        const Json* pos = field(a, "position");
        auto p = pos ? whole(*pos) : std::nullopt;
        // Unlike menu|insert, a bad position is answered with null rather than an error, and the
        // size itself is out of range.
        if (!p || *p >= e.items.size()) return Reply::json(nullptr);
        std::uint32_t gone = e.items[*p];
        e.items.erase(e.items.begin() + static_cast<std::ptrdiff_t>(*p));
        ++version_;
        // The item has left the menu but still has its entry, so ref can name its kind.
        return Reply::json(ref(gone));
    }
    if (key == "menu|items") {
        if (!need_container()) return Reply::error("only a menu or submenu holds items");
        Json out = Json::array();
        for (std::uint32_t c : e.items)
            if (entries_.count(c)) out.push_back(ref(c));
        return Reply::json(out);
    }
    if (key == "menu|get") {
        if (!need_container()) return Reply::error("only a menu or submenu holds items");
        const Json* id = field(a, "id");
        if (!id || !id->is_string()) return Reply::error("no menu item id given");
        // Looks at direct children only and returns the first match, as ids need not be unique.
        for (std::uint32_t c : e.items)
            if (auto f = entries_.find(c); f != entries_.end() && f->second.id == id->get<std::string>())
                return Reply::json(ref(c));
        return Reply::json(nullptr);
    }
    if (key == "menu|text") return Reply::json(e.text);
    if (key == "menu|set_text") {
        const Json* t = field(a, "text");
        if (!t || !t->is_string()) return Reply::error("menu text must be text");
        // get_ref reads the length without copying the string first.
        if (t->get_ref<const std::string&>().size() > MAX_TEXT)
            return Reply::error("menu text longer than " + std::to_string(MAX_TEXT) + " bytes");
        e.text = t->get<std::string>();
        ++version_;
        return Reply::json(nullptr);
    }
    if (key == "menu|is_enabled") return Reply::json(e.enabled);
    if (key == "menu|set_enabled") {
        auto v = bool_arg("enabled");
        if (!v) return Reply::error("enabled must be true or false");
        e.enabled = *v;
        ++version_;
        return Reply::json(nullptr);
    }
    if (key == "menu|is_checked") {
        if (e.kind != Kind::Check) return Reply::error("only a check item has a checked state");
        return Reply::json(e.checked);
    }
    if (key == "menu|set_checked") {
        if (e.kind != Kind::Check) return Reply::error("only a check item has a checked state");
        auto v = bool_arg("checked");
        if (!v) return Reply::error("checked must be true or false");
        e.checked = *v;
        ++version_;
        return Reply::json(nullptr);
    }
    if (key == "menu|set_accelerator") {
        const Json* t = field(a, "accelerator");
        if (t && (!t->is_string() || t->get_ref<const std::string&>().size() > MAX_TEXT))
            return Reply::error("menu accelerator must be short text");
        // A missing or null accelerator clears the current one. The text is stored as given,
        // without a check by parse_accelerator.
        e.accelerator = t ? t->get<std::string>() : std::string();
        ++version_;
        return Reply::json(nullptr);
    }
    if (key == "menu|set_icon") return Reply::json(nullptr);  // menus here show no icons
    if (key == "menu|set_as_app_menu" || key == "menu|set_as_window_menu") {
        if (e.kind != Kind::Menu) return Reply::error("only a menu can be a menu bar");
        // For the app menu, slot points at the member itself, so writing through it is the change.
        // For a window it points at a local copy, and window_menus_ is updated separately below.
        std::optional<std::uint32_t>* slot = &app_menu_;
        std::optional<std::uint32_t> window_slot;
        std::string window;
        if (key == "menu|set_as_window_menu") {
            const Json* w = field(a, "window");
            window = w && w->is_string() ? w->get<std::string>() : "main";
            if (auto f = window_menus_.find(window); f != window_menus_.end()) window_slot = f->second;
            slot = &window_slot;
        }
        // Read before slot is overwritten. Replacing app menu 6 with 9 replies [6, "Menu"], and
        // null means there was none.
        Json previous = *slot && entries_.count(**slot) ? ref(**slot) : Json(nullptr);
        *slot = *rid;
        if (!window.empty()) window_menus_[window] = *rid;
        ++version_;
        return Reply::json(previous);
    }
    return Reply::error("plugin:" + key + " is not available in Velmora");
}

}  // namespace velmora
