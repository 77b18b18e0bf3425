/*
 * Drives a MenuStore through its string-keyed calls and checks the replies, the tree that menu_bar
 * returns for drawing, and the version number that moves when that tree changes. The helpers ok
 * and refused make the calls: one expects acceptance and passes on the value, the other expects
 * refusal and passes on the message. A menu|new reply holds the new resource id in element 0, and
 * later calls name the item by it. The accelerator test needs no store, since it only parses text.
 */
#include "velmora/menu.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

Json ok(MenuStore& m, const std::string& key, const Json& args) {
    Reply r = m.call(key, args);
    EXPECT_TRUE(r.ok()) << key << ": " << r.data;
    return r.value;
}

std::string refused(MenuStore& m, const std::string& key, const Json& args) {
    Reply r = m.call(key, args);
    EXPECT_FALSE(r.ok()) << key << " was accepted";
    return r.data;
}

// The menu bar the page builds: a File menu with items, a check item, a
// separator and a submenu; the toolkit sees it in order with its states.
TEST(Menus, BuildChangeAndDraw) {
    MenuStore m;
    // The items carry no kind of their own: the asserts below show that "item" makes a Predefined
    // entry and "checked" makes a Check.
    Json file = ok(m, "menu|new",
                   {{"kind", "Submenu"},
                    {"options",
                     {{"text", "File"},
                      {"items", Json::array({Json{{"id", "file.open"}, {"text", "Open…"}, {"accelerator", "CmdOrCtrl+O"}},
                                             Json{{"item", "Separator"}},
                                             Json{{"id", "view.grid"}, {"text", "Grid"}, {"checked", true}}})}}}});
    Json bar = ok(m, "menu|new", {{"kind", "Menu"}, {"options", Json::object()}});
    // The menus exist by now, but the window has no bar until one is set as the application menu.
    EXPECT_FALSE(m.menu_bar("main"));
    ok(m, "menu|append", {{"rid", bar[0]}, {"items", Json::array({Json::array({file[0], "Submenu"})})}});
    // Null means there was no earlier application menu; the later replacement answers the old
    // one's id and kind instead.
    EXPECT_TRUE(ok(m, "menu|set_as_app_menu", {{"rid", bar[0]}}).is_null());

    auto drawn = m.menu_bar("main");
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(m.menu_bar("float-1-1"));  // a floating window does not repeat it
    ASSERT_EQ(drawn->items.size(), 1u);
    const MenuStore::Node& f = drawn->items[0];
    EXPECT_EQ(f.text, "File");
    ASSERT_EQ(f.items.size(), 3u);
    EXPECT_EQ(f.items[0].id, "file.open");
    EXPECT_EQ(f.items[0].accelerator, "CmdOrCtrl+O");
    EXPECT_EQ(f.items[1].kind, MenuStore::Kind::Predefined);
    EXPECT_EQ(f.items[1].text, "Separator");
    EXPECT_EQ(f.items[2].kind, MenuStore::Kind::Check);
    EXPECT_TRUE(f.items[2].checked);

    // States change by resource id, and every change moves the version on.
    const std::uint32_t open = f.items[0].rid, grid = f.items[2].rid;
    auto v = m.version();
    ok(m, "menu|set_enabled", {{"rid", open}, {"kind", "MenuItem"}, {"enabled", false}});
    ok(m, "menu|set_text", {{"rid", open}, {"kind", "MenuItem"}, {"text", "Open File…"}});
    EXPECT_GT(m.version(), v);
    EXPECT_EQ(ok(m, "menu|text", {{"rid", open}}), "Open File…");
    EXPECT_EQ(ok(m, "menu|is_enabled", {{"rid", open}}), false);
    // The lookup goes from the page's own id to the pair of resource id and kind, the same pair
    // menu|append takes.
    EXPECT_EQ(ok(m, "menu|get", {{"rid", file[0]}, {"id", "view.grid"}}), Json::array({grid, "Check"}));

    // Choosing: a disabled item tells nothing; a check item flips.
    EXPECT_FALSE(m.activate(open));
    auto chosen = m.activate(grid);
    ASSERT_TRUE(chosen);
    EXPECT_EQ((*chosen)["id"], "view.grid");
    // The item began checked, and the answer carries the state after the flip, so it is false here
    // and in menu|is_checked.
    EXPECT_EQ((*chosen)["checked"], false);
    EXPECT_EQ(ok(m, "menu|is_checked", {{"rid", grid}}), false);

    // Removing and closing take the items out of what is drawn.
    EXPECT_EQ(ok(m, "menu|remove_at", {{"rid", file[0]}, {"position", 1}}), Json::array({f.items[1].rid, "Predefined"}));
    ok(m, "resources|close", {{"rid", grid}});
    // Of three items one was removed and one closed, which leaves file.open.
    EXPECT_EQ(m.menu_bar("main")->items[0].items.size(), 1u);
    // Replacing the application menu answers the one it replaced.
    Json other = ok(m, "menu|create_default", Json::object());
    EXPECT_EQ(ok(m, "menu|set_as_app_menu", {{"rid", other[0]}}), Json::array({bar[0], "Menu"}));
    EXPECT_EQ(m.menu_bar("main")->items[0].text, "Edit");
    // The replaced bar was not freed, so it can still serve a single window.
    ok(m, "menu|set_as_window_menu", {{"rid", bar[0]}, {"window", "float-1-1"}});
    EXPECT_EQ(m.menu_bar("float-1-1")->rid, bar[0].get<std::uint32_t>());
}

// Replacing a bar the page built item by item: making the new items and
// freeing the old, detached ones draw nothing; only the swap does.
TEST(Menus, ReplacingABarDrawsOnce) {
    MenuStore m;
    // Builds from the inside out, because a parent takes the finished replies of its children as
    // items. The ids come back outermost first, so index 2 is the item.
    auto bar = [&] {
        Json item = ok(m, "menu|new", {{"kind", "MenuItem"}, {"options", {{"id", "file.save"}, {"text", "Save"}}}});
        Json sub = ok(m, "menu|new", {{"kind", "Submenu"}, {"options", {{"text", "File"}, {"items", Json::array({item})}}}});
        Json top = ok(m, "menu|new", {{"kind", "Menu"}, {"options", {{"items", Json::array({sub})}}}});
        return std::vector<Json>{top[0], sub[0], item[0]};
    };
    auto first = bar();
    ok(m, "menu|set_as_app_menu", {{"rid", first[0]}});
    const auto v = m.version();
    auto second = bar();
    EXPECT_EQ(m.version(), v);
    EXPECT_EQ(ok(m, "menu|set_as_app_menu", {{"rid", second[0]}}), Json::array({first[0], "Menu"}));
    const auto swapped = m.version();
    EXPECT_GT(swapped, v);
    // The old item shares the id file.save with the new one; closing by resource id takes only the
    // old.
    for (const Json& rid : first) ok(m, "resources|close", {{"rid", rid}});
    EXPECT_EQ(m.version(), swapped);
    EXPECT_EQ(m.menu_bar("main")->items.at(0).items.at(0).id, "file.save");
    // Closing an item of the drawn bar does change it.
    ok(m, "resources|close", {{"rid", second[2]}});
    EXPECT_GT(m.version(), swapped);
}

TEST(Menus, RefusesWhatCannotBeDrawn) {
    MenuStore m;
    Json sub = ok(m, "menu|new", {{"kind", "Submenu"}, {"options", {{"text", "S"}}}});
    Json inner = ok(m, "menu|new", {{"kind", "Submenu"}, {"options", {{"text", "T"}}}});
    Json item = ok(m, "menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}});
    ok(m, "menu|append", {{"rid", sub[0]}, {"items", Json::array({inner[0], "Submenu"})}});

    struct Case {
        const char* key;
        Json args;
        const char* text;
    };
    // All rows run against the one store set up above, where sub already holds inner. Putting sub
    // into inner would therefore close a loop, and position 5 lies past the single entry of sub.
    const Case cases[] = {
        {"menu|new", {{"kind", "Window"}}, "unknown menu item kind"},
        {"menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Quit"}}}}, "unknown predefined menu item"},
        {"menu|new", {{"kind", "MenuItem"}, {"options", {{"text", std::string(MenuStore::MAX_TEXT + 1, 'x')}}}},
         "menu text longer than 1000 bytes"},
        {"menu|append", {{"rid", inner[0]}, {"items", Json::array({sub[0], "Submenu"})}}, "a menu cannot contain itself"},
        {"menu|append", {{"rid", sub[0]}, {"items", Json::array({sub[0], "Submenu"})}}, "a menu cannot contain itself"},
        {"menu|append", {{"rid", item[0]}, {"items", Json::array({inner[0], "Submenu"})}},
         "only a menu or submenu holds items"},
        {"menu|append", {{"rid", sub[0]}, {"items", Json::array({999, "MenuItem"})}}, "menu item not found"},
        {"menu|insert", {{"rid", sub[0]}, {"items", Json::array({item[0], "MenuItem"})}, {"position", 5}},
         "menu position out of range"},
        {"menu|set_checked", {{"rid", item[0]}, {"checked", true}}, "only a check item has a checked state"},
        {"menu|set_as_app_menu", {{"rid", sub[0]}}, "only a menu can be a menu bar"},
        {"menu|text", {{"rid", 0}}, "menu item not found"},
    };
    for (const Case& c : cases) EXPECT_EQ(refused(m, c.key, c.args), c.text) << c.key << " " << c.args.dump();

    // Deep nesting is bounded.
    Json deep = Json{{"text", "leaf"}};
    // Each pass wraps the last result in one more submenu, so the leaf ends up under MAX_DEPTH + 2
    // levels, past the limit.
    for (int i = 0; i < MenuStore::MAX_DEPTH + 2; ++i) deep = Json{{"text", "s"}, {"items", Json::array({deep})}};
    EXPECT_EQ(refused(m, "menu|new", {{"kind", "Submenu"}, {"options", deep}}), "menus are nested too deeply");
}

TEST(Menus, Accelerators) {
    struct Case {
        const char* text;
        bool ok, primary, shift, alt;
        const char* key;
    };
    // Ctrl and CmdOrCtrl both set primary, and ctrl in small letters works too. In Ctrl++ the
    // first plus separates and the second is the key. The key may come out under another name: S
    // becomes s, Enter becomes Return. An unknown modifier or a function key numbered 25 refuses
    // the whole text.
    const Case cases[] = {
        {"CmdOrCtrl+Shift+S", true, true, true, false, "s"}, {"F5", true, false, false, false, "F5"},
        {"Alt+Enter", true, false, false, true, "Return"},    {"Ctrl++", true, true, false, false, "plus"},
        {"ctrl+PageDown", true, true, false, false, "Page_Down"}, {"Hyper+X", false, false, false, false, ""},
        {"Ctrl+F25", false, false, false, false, ""},          {"", false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        auto a = MenuStore::parse_accelerator(c.text);
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        if (!a) continue;
        EXPECT_EQ(a->primary, c.primary) << c.text;
        EXPECT_EQ(a->shift, c.shift) << c.text;
        EXPECT_EQ(a->alt, c.alt) << c.text;
        EXPECT_EQ(a->key, c.key) << c.text;
    }
}

}  // namespace
}  // namespace velmora
