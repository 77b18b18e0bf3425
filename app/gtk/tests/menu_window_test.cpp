// The menu bar the shipped page builds, in the real window: its menus and
// accelerators for a schematic, File › Save chosen in the toolkit's menu,
// and many rebuilds that free what they replace.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "run.hpp"
#include "window_helpers.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Filled by the test before the window opens; steps reads the saved schematics from here.
fs::path g_dir;

// The bar is expected as the first child of the window's box; null while there is none, which
// children accepts. Freeing the list leaves the widgets alone.
GtkWidget* menu_bar(GtkShell& shell) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(shell.window("main")));
    GList* kids = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* bar = kids && GTK_IS_MENU_BAR(kids->data) ? GTK_WIDGET(kids->data) : nullptr;
    g_list_free(kids);
    return bar;
}

// Null gives an empty list, so a missing bar or an item without a submenu needs no check in the
// callers. The pointers are borrowed and die with the next rebuild of the bar.
std::vector<GtkWidget*> children(GtkWidget* shell_widget) {
    std::vector<GtkWidget*> out;
    if (!shell_widget) return out;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(shell_widget));
    for (GList* i = kids; i; i = i->next) out.push_back(GTK_WIDGET(i->data));
    g_list_free(kids);
    return out;
}

// The label without a key written after a tab (keys that have no accelerator).
std::string label_of(GtkWidget* item) {
    const char* l = GTK_IS_SEPARATOR_MENU_ITEM(item) ? nullptr : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    std::string s = l ? l : "";
    // "Copy", tab, "Ctrl+C" gives "Copy"; without a tab find returns npos and the whole label
    // stays. Separators end up as "".
    return s.substr(0, s.find('\t'));
}

std::vector<std::string> top_labels(GtkShell& shell) {
    std::vector<std::string> out;
    for (GtkWidget* m : children(menu_bar(shell))) out.push_back(label_of(m));
    return out;
}

// An item of a top-level menu, by its label.
GtkWidget* item(GtkShell& shell, const std::string& menu, const std::string& label) {
    // Searched afresh at each call because a rebuild replaces the widgets: an item kept across one
    // would dangle. Null means the menu or the item is not there.
    for (GtkWidget* m : children(menu_bar(shell))) {
        if (label_of(m) != menu) continue;
        for (GtkWidget* it : children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(m))))
            if (label_of(it) == label) return it;
    }
    return nullptr;
}

// The accelerator an item shows, as the toolkit writes it ("<Primary>s").
std::string accel_of(GtkWidget* it) {
    std::string out;
    // An accelerator is tied to its item only through a closure: from the closure comes its group,
    // and the group is searched for the key with that same closure. An item without one gives "",
    // and null is accepted.
    GList* closures = it ? gtk_widget_list_accel_closures(it) : nullptr;
    for (GList* c = closures; c && out.empty(); c = c->next) {
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(static_cast<GClosure*>(c->data));
        GtkAccelKey* key = group ? gtk_accel_group_find(group, [](GtkAccelKey*, GClosure* cl, gpointer want) -> gboolean {
            return cl == want;
        }, c->data) : nullptr;
        if (!key) continue;
        gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
        out = name;
        g_free(name);
    }
    g_list_free(closures);
    return out;
}

// The window menu's checked document item.
std::string checked_document(GtkShell& shell) {
    for (GtkWidget* m : children(menu_bar(shell))) {
        if (label_of(m) != "Window") continue;
        // Takes the first active check item, whose label is its number and title, such as "2
        // b.asc". An empty result means no bar, no Window menu or nothing checked, so callers can
        // poll it.
        for (GtkWidget* it : children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(m))))
            if (GTK_IS_CHECK_MENU_ITEM(it) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(it))) return label_of(it);
    }
    return "";
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holds both WIRE and SYMBOL lines, so a save after deleting everything shows by their absence.
const char* SCHEMATIC =
    "Version 4\nSHEET 1 880 680\nWIRE 96 64 16 64\nWIRE 208 64 176 64\nFLAG 16 64 0\n"
    "SYMBOL res 192 48 R90\nSYMATTR InstName R1\nSYMATTR Value 1k\n";

// A failed ASSERT leaves only this function, so the program still shuts down normally and the test
// goes on to its clean-up.
void steps(GtkShell& shell, bool& skipped) {
    WebKitWebView* view = shell.webview("main");
    ASSERT_TRUE(view);
    // Either object means the page is up: velmoraInspect comes with the real user interface,
    // velmoraState with the test page. Which one it was is settled next.
    ASSERT_TRUE(wait_until([&] {
        return page(view, "return !!window.velmoraInspect || window.velmoraState?.ready === true").get<bool>();
    }, 60));
    if (!page(view, "return !!window.velmoraInspect").get<bool>()) {
        skipped = true;  // the program packs the test page: no web user interface was built
        return;
    }
    // Both files of the command line must be open before any index into docs is used.
    ASSERT_TRUE(wait_until([&] { return page(view, "return window.velmoraInspect.docs.length").get<int>() == 2; }, 60));

    // A schematic's bar: its menus in order, with their keys.
    const std::vector<std::string> want = {"File", "Edit", "Hierarchy", "View", "Simulate", "Tools", "Window", "Help"};
    ASSERT_TRUE(wait_until([&] { return top_labels(shell) == want; }, 30)) << ::testing::PrintToString(top_labels(shell));
    EXPECT_EQ(accel_of(item(shell, "File", "Save")), "<Primary>s");
    EXPECT_EQ(accel_of(item(shell, "Edit", "Undo")), "<Primary>z");
    EXPECT_EQ(accel_of(item(shell, "Edit", "Copy")), "") << "the clipboard keys stay the web view's";
    // findIndex gives -1 when no document is active, which the next check stops before the number
    // goes into a script.
    const int active = page(view, "const i = window.velmoraInspect; return i.docs.findIndex((d) => d.id === i.active)").get<int>();
    ASSERT_GE(active, 0);
    const std::string title = page(view, "return window.velmoraInspect.docs[" + std::to_string(active) + "].title").get<std::string>();
    const std::string other = title == "a.asc" ? "b.asc" : "a.asc";
    // The menu counts from 1 and the page from 0: index 1 with title "b.asc" must be checked as "2
    // b.asc".
    EXPECT_TRUE(wait_until([&] { return checked_document(shell) == std::to_string(active + 1) + " " + title; }, 10))
        << checked_document(shell);
    const std::string dirty = "return window.velmoraInspect.docs[" + std::to_string(active) + "].dirty";

    // Chosen in the toolkit's menu: select everything, delete it, save.
    ASSERT_TRUE(item(shell, "Edit", "Select All"));
    gtk_menu_item_activate(GTK_MENU_ITEM(item(shell, "Edit", "Select All")));
    // The condition never holds, so this is a plain pause of 0.3 s for the page to carry out the
    // selection before Delete is chosen.
    wait_until([] { return false; }, 0.3);
    ASSERT_TRUE(item(shell, "Edit", "Delete"));
    gtk_menu_item_activate(GTK_MENU_ITEM(item(shell, "Edit", "Delete")));
    // The page's dirty mark proves the delete arrived; saving earlier could write the unchanged
    // schematic.
    ASSERT_TRUE(wait_until([&] { return page(view, dirty).get<bool>(); }));
    wait_until([] { return false; }, 0.3);
    ASSERT_TRUE(wait_until([&] { return item(shell, "File", "Save") != nullptr; }));
    gtk_menu_item_activate(GTK_MENU_ITEM(item(shell, "File", "Save")));
    // The mark clears once the save is through, so the file is read only after this.
    ASSERT_TRUE(wait_until([&] { return !page(view, dirty).get<bool>(); }));
    const std::string saved = slurp(g_dir / title);
    EXPECT_EQ(saved.find("WIRE"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("SYMBOL"), std::string::npos) << saved;
    // The other document must still have its symbol: the delete and the save touched the active
    // one alone.
    EXPECT_NE(slurp(g_dir / other).find("SYMBOL"), std::string::npos);

    // 200 rebuilds as the active document changes: each frees the bar it
    // replaced, so the shell's store never fills.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        // Even rounds open a.asc and odd ones b.asc, so each round changes the active document and
        // the checked item. Waiting for that item keeps the rounds from running into each other.
        const bool first = i % 2 == 0;
        const std::string path = (g_dir / (first ? "a.asc" : "b.asc")).string();
        // Dumping the path as JSON quotes and escapes it, which makes it a valid string literal in
        // the script.
        page(view, "window.dispatchEvent(new CustomEvent('ostrel:open', {detail: " + Json(path).dump() + "})); return 1;");
        const std::string expect = first ? "1 a.asc" : "2 b.asc";
        // A loaded machine can stall one rebuild for several seconds.
        ASSERT_TRUE(wait_until([&] { return checked_document(shell) == expect; }, 30))
            << "rebuild " << i << ": checked " << checked_document(shell) << ", page "
            << page(view, "const i = window.velmoraInspect; "
                          "return {active: i.docs.find((d) => d.id === i.active)?.title ?? null, menu: i.menu};").dump();
    }
    std::cout << "200 rebuilds took " << std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() << " s\n";
    std::cout << "menu after 200 rebuilds: " << page(view, "return window.velmoraInspect.menu").dump() << "\n";
    // After the rebuilds one more item is made through the page's own message channel, to show
    // that the store still has room. Its id, r[0], is closed again so the probe leaves nothing
    // behind.
    Json made = page(view, "const m = (cmd, args) => window.webkit.messageHandlers.velmora.postMessage({cmd, args}); "
                           "const r = await m('plugin:menu|new', {kind: 'MenuItem', options: {text: 'probe'}}); "
                           "await m('plugin:resources|close', {rid: r[0]}); return r.length;");
    EXPECT_EQ(made, 2) << made.dump();
}

TEST(MenuWindow, PageBuildsTheMenuBar) {
    g_dir = make_test_home("velmora-menus");
    std::ofstream(g_dir / "a.asc") << SCHEMATIC;
    std::ofstream(g_dir / "b.asc") << SCHEMATIC;
    // The files are given to the program by bare name, so they are found only from this folder.
    ASSERT_EQ(::chdir(g_dir.c_str()), 0);

    bool ran = false, skipped = false;
    int rc = run_steps({"Velmora", "a.asc", "b.asc"}, [&](GtkShell& shell, App&) {
        steps(shell, skipped);
        ran = true;
    });
    // With an error code a failed removal does not throw. It comes before the skip, which leaves
    // the test at once and would otherwise leave the folder behind.
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    if (skipped) GTEST_SKIP() << "the program was built with the test page instead of the web user interface";
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::run_window_tests(argc, argv); }
