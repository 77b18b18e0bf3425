// Native menus and floating document windows: the menu plugin's commands
// go to the menu model; after every change the menu bars are drawn again
// from it, and a chosen item is told to the page as the "menu" event.
#include <chrono>
#include <cstring>

#include "gtk_shell.hpp"
#include "velmora/acl.hpp"

namespace velmora {

namespace {

// What a chosen item's handler needs. It carries the item's rid and not a pointer to its node,
// because the node tree is a local of draw_menus or menu_command and is gone by the time somebody
// clicks. The shell and the store are borrowed, so both must outlive the widgets.
struct Chosen {
    GtkShell* shell;
    MenuStore* menus;
    std::string window;
    std::uint32_t rid;
};

// Spells the keys the way gtk_accelerator_parse reads them: primary and shift with key "s" give
// "<Primary><Shift>s".
std::string accel_path(const MenuStore::Accelerator& a) {
    std::string s;
    if (a.primary) s += "<Primary>";
    if (a.shift) s += "<Shift>";
    if (a.alt) s += "<Alt>";
    if (a.super) s += "<Super>";
    return s + a.key;
}

// The webview keeps the clipboard keys for its own text fields.
bool clipboard_key(const MenuStore::Accelerator& a) {
    // Only the bare primary combinations count, so primary+shift+v still gets its accelerator. An
    // item left out here loses just the key and can still be clicked.
    return a.primary && !a.shift && !a.alt && !a.super && (a.key == "c" || a.key == "x" || a.key == "v");
}

// Editing items act on the webview directly and send no "menu" event. Any name other than
// Separator, Cut, Copy or Paste ends up as Select All.
GtkWidget* predefined(const std::string& name, WebKitWebView* view) {
    if (name == "Separator") return gtk_separator_menu_item_new();
    const char* label = name == "Cut" ? "Cu_t" : name == "Copy" ? "_Copy" : name == "Paste" ? "_Paste" : "Select _All";
    const char* command = name == "Cut"     ? WEBKIT_EDITING_COMMAND_CUT
                          : name == "Copy"  ? WEBKIT_EDITING_COMMAND_COPY
                          : name == "Paste" ? WEBKIT_EDITING_COMMAND_PASTE
                                            : WEBKIT_EDITING_COMMAND_SELECT_ALL;
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    if (view) {
        // The handler's single data pointer is taken by the view, so the command travels on the
        // item itself. It is a string literal, so there is nothing to free.
        g_object_set_data(G_OBJECT(item), "velmora-editing", const_cast<char*>(command));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer v) {
                             webkit_web_view_execute_editing_command(
                                 WEBKIT_WEB_VIEW(v),
                                 static_cast<const char*>(g_object_get_data(G_OBJECT(it), "velmora-editing")));
                         }),
                         view);
    }
    return item;
}

// Declared ahead because fill and item_widget call each other, one level deeper for each submenu.
void fill(GtkMenuShell* shell_widget, const MenuStore::Node& node, GtkShell* shell, MenuStore* menus,
          const std::string& window, WebKitWebView* view, GtkAccelGroup* accels);

GtkWidget* item_widget(const MenuStore::Node& n, GtkShell* shell, MenuStore* menus, const std::string& window,
                       WebKitWebView* view, GtkAccelGroup* accels) {
    using Kind = MenuStore::Kind;
    // Returns before the enabled state, the accelerator and the rid are looked at; none of them
    // applies to a predefined item.
    if (n.kind == Kind::Predefined) return predefined(n.text, view);
    GtkWidget* item = n.kind == Kind::Check ? gtk_check_menu_item_new_with_label(n.text.c_str())
                                            : gtk_menu_item_new_with_label(n.text.c_str());
    gtk_widget_set_sensitive(item, n.enabled);
    if (n.kind == Kind::Submenu) {
        GtkWidget* sub = gtk_menu_new();
        if (accels) gtk_menu_set_accel_group(GTK_MENU(sub), accels);
        fill(GTK_MENU_SHELL(sub), n, shell, menus, window, view, accels);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        // A submenu leaves before the handler below is connected, so opening one is not reported
        // as a choice.
        return item;
    }
    if (n.kind == Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), n.checked);
    // Popups pass no accelerator group, so keys are bound by the menu bar alone. Accelerator text
    // that does not parse leaves the item without a key.
    if (auto a = MenuStore::parse_accelerator(n.accelerator); a && accels && !clipboard_key(*a)) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(accel_path(*a).c_str(), &key, &mods);
        // The parser leaves key at 0 when it does not know the name, and GTK refuses an
        // accelerator without a key.
        if (key) gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    }
    // Connected after the state is set, so drawing does not count as a choice.
    auto* chosen = new Chosen{shell, menus, window, n.rid};
    // The connection owns the Chosen: GLib runs the delete when the handler goes away with its
    // item, on a redraw for instance.
    g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                              auto* c = static_cast<Chosen*>(p);
                              // The store is asked at click time, and when it returns nothing, no
                              // event is sent. Only the window the menu was drawn for is told.
                              if (auto payload = c->menus->activate(c->rid)) c->shell->emit_to(c->window, "menu", *payload);
                          }),
                          chosen, [](gpointer p, GClosure*) { delete static_cast<Chosen*>(p); }, GConnectFlags{});
    return item;
}

void fill(GtkMenuShell* shell_widget, const MenuStore::Node& node, GtkShell* shell, MenuStore* menus,
          const std::string& window, WebKitWebView* view, GtkAccelGroup* accels) {
    for (const MenuStore::Node& n : node.items)
        gtk_menu_shell_append(shell_widget, item_widget(n, shell, menus, window, view, accels));
}

// A missing key and a value that is not a string both give "", which callers take as not given and
// replace with their own default or refuse.
std::string arg_text(const Json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int arg_size(const Json& a, const char* key, int fallback) {
    auto it = a.find(key);
    if (it == a.end() || !it->is_number()) return fallback;
    double v = it->get<double>();
    return v >= 200 && v <= 10000 ? static_cast<int>(v) : fallback;
}

}  // namespace

// Rebuilds the bar of each window whose drawn version differs from the store's. A new window
// starts at the largest 64-bit value, so its first pass draws.
void GtkShell::draw_menus() {
    const std::uint64_t version = menus_.version();
    for (auto& [label, w] : windows_) {
        if (!w->window || w->menu_version == version) continue;
        // Recorded before the lookup, so a window that has no menu bar is not asked about again
        // until the store changes.
        w->menu_version = version;
        if (w->menubar) {
            gtk_widget_destroy(w->menubar);
            // Cleared because the loop may move on without a new bar, and the next pass would
            // destroy the old one twice.
            w->menubar = nullptr;
        }
        auto menu = menus_.menu_bar(label);
        if (!menu) continue;
        w->menubar = gtk_menu_bar_new();
        fill(GTK_MENU_SHELL(w->menubar), *menu, this, &menus_, label, w->view, w->accels);
        gtk_box_pack_start(GTK_BOX(w->box), w->menubar, FALSE, FALSE, 0);
        gtk_widget_show_all(w->menubar);
    }
}

// A popup needs widgets and a window, so it is handled here; the other keys go to the store.
void GtkShell::menu_command(const std::string& key, const Call& call, Responder& respond) {
    const Json& a = call.args();
    if (key == "menu|popup") {
        auto rid = MenuStore::rid_in(a);
        auto tree = rid ? menus_.tree(*rid) : std::nullopt;
        if (!tree) return respond(Reply::error("menu item not found"));
        std::string label = arg_text(a, "window");
        if (label.empty()) label = call.window;
        auto it = windows_.find(label);
        if (it == windows_.end() || !it->second->window) return respond(Reply::error("window not found"));
        GtkWidget* menu = gtk_menu_new();
        fill(GTK_MENU_SHELL(menu), *tree, this, &menus_, label, it->second->view, nullptr);
        gtk_widget_show_all(menu);
        gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(it->second->view), nullptr);
        // GTK emits deactivate before the chosen item's activate, so destroying the menu right
        // here would take the item away first.
        g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                             // Destroyed once the chosen item has run.
                             g_idle_add([](gpointer w) -> gboolean {
                                 gtk_widget_destroy(GTK_WIDGET(w));
                                 return G_SOURCE_REMOVE;
                             }, m);
                         }),
                         nullptr);
        gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
        // Answers as soon as the menu is up; the choice comes later as the "menu" event.
        return respond(Reply::json(nullptr));
    }
    Reply r = menus_.call(key, a);
    respond(std::move(r));
    // Costs only a version comparison per window when the call changed nothing.
    draw_menus();
}

// A document window of its own: a label of the floating kind that no
// window has yet, and a page of ours addressed relative to the program.
void GtkShell::float_window(const Json& args, Responder& respond) {
    // Accepts the settings nested under "options" or directly in the arguments.
    const Json& a = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    const std::string label = arg_text(a, "label");
    if (!acl::glob_match("float-*", label) || label.size() > 100 ||
        label.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos)
        return respond(Reply::error("a document window's label must be float- followed by letters, digits, - or _"));
    if (has_window(label)) return respond(Reply::error("a window labelled " + label + " already exists"));
    std::string url = arg_text(a, "url");
    constexpr const char* OWN = "velmora://localhost/";
    if (url.rfind(OWN, 0) == 0) url = url.substr(std::strlen(OWN));
    if (url.empty()) url = "index.html";
    // The page's own address: no scheme, no way up; the query (a document's
    // encoded path) may hold anything.
    const std::string page = url.substr(0, url.find_first_of("?#"));
    if (page.find(':') != std::string::npos || url[0] == '/' || url[0] == '\\' || page.find("..") != std::string::npos ||
        page.find('\\') != std::string::npos)
        return respond(Reply::error("a document window shows only the program's own page"));
    std::string title = arg_text(a, "title");
    if (title.empty()) title = Identity::NAME;
    // Width and height fall back separately, so one bad value does not discard the other.
    open_window(label, OWN + url, title, arg_size(a, "width", 1100), arg_size(a, "height", 760));
    respond(Reply::json(nullptr));
}

}  // namespace velmora
