// The plugin commands the page uses, run on the main thread after the
// permission check: windows, events, dialogs, the opener, paths, the
// application's name and version, restart; menus and document windows in
// menus.cpp.
#include <unistd.h>

#include <fstream>

#include "gtk_shell.hpp"
#include "testing.hpp"
#include "velmora/acl.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// A missing key and a value of another type both read as "", so callers can't tell them from an
// empty string: {"label": 5} gives "" just as {} does.
std::string arg_text(const Json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A flag the page may send as anything: only true counts.
bool arg_flag(const Json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_boolean() && it->get<bool>();
}

// Only an absolute XDG_CONFIG_HOME counts; a relative one is passed over for HOME, so HOME=/home/u
// gives /home/u/.config.
std::string config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

// The folders the page may ask for by name.
std::optional<fs::path> named_dir(const std::string& name, GtkShell& shell) {
    // The result is empty for an unknown name, for "home" without HOME, and for a folder the shell
    // can't name; path|resolve_directory answers all of these with the same error.
    if (name == "appConfig") return fs::path(config_home()) / Identity::ID;
    if (name == "config") return fs::path(config_home());
    if (name == "appData" || name == "appLocalData") return shell.data_dir();
    if (name == "resource") return shell.resource_dir();
    if (name == "temp") return fs::temp_directory_path();
    if (name == "home")
        if (const char* h = std::getenv("HOME")) return fs::path(h);
    return std::nullopt;
}

std::string file_uri(const fs::path& p) {
    // GLib returns null for a path that is not absolute, and that becomes "" here. The string is
    // GLib's allocation, so g_free must release it, after the copy; g_free accepts null.
    char* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// "*" is any file, names without a dot among them.
std::string filter_pattern(const std::string& ext) { return ext == "*" ? "*" : "*." + ext; }

Reply file_dialog(GtkWindow* parent, bool save, const Json& a) {
    if (auto answer = testing::dialog_answer(save ? "save" : "open", a)) return Reply::json(*answer);
    // Saving takes precedence over the flags: with save set, both "directory" and "multiple" are
    // ignored.
    const bool folders = !save && arg_flag(a, "directory");
    GtkFileChooserNative* d = gtk_file_chooser_native_new(
        arg_text(a, "title").empty() ? (save ? "Save" : "Open") : arg_text(a, "title").c_str(), parent,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE
             : (folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
        nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
    const bool multiple = !save && arg_flag(a, "multiple");
    gtk_file_chooser_set_select_multiple(fc, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (auto it = a.find("filters"); it != a.end() && it->is_array())
        for (const Json& f : *it) {
            // The new filter has a floating reference, which the chooser takes over in
            // gtk_file_chooser_add_filter, so it must not be unreferenced here.
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, arg_text(f, "name").c_str());
            if (auto e = f.find("extensions"); e != f.end() && e->is_array())
                for (const Json& ext : *e)
                    if (ext.is_string())
                        gtk_file_filter_add_pattern(filter, filter_pattern(ext.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(fc, filter);
        }
    if (std::string def = arg_text(a, "defaultPath"); !def.empty()) {
        fs::path p(def);
        // A save path that is not a folder is split, because the file may not exist yet:
        // "/tmp/a.asc" opens /tmp with "a.asc" typed in, while a bare "a.asc" sets the name alone.
        if (save && !fs::is_directory(p)) {
            if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(fc, p.filename().c_str());
        } else {
            gtk_file_chooser_set_current_folder(fc, p.c_str());
        }
    }
    // Stays null unless the user accepts, so Cancel and a closed dialog look the same to the page.
    Json out = nullptr;
    // This runs a nested main loop: the call blocks here, but other events of the program are
    // still handled meanwhile.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(fc);
        Json list = Json::array();
        for (GSList* i = files; i; i = i->next) {
            list.push_back(static_cast<char*>(i->data));
            // The list and each name in it belong to the caller. push_back has already copied the
            // text into the JSON, so the name can go now and the list cells after the loop.
            g_free(i->data);
        }
        g_slist_free(files);
        // The shape follows the request, not the number chosen: with "multiple", one file still
        // comes back as a list of one; without it, the bare path does.
        out = multiple ? list : (list.empty() ? Json(nullptr) : list[0]);
    }
    // A native chooser is a plain object and not a widget, so it is released by dropping its
    // reference instead of by gtk_widget_destroy.
    g_object_unref(d);
    return Reply::json(out);
}

}  // namespace

void GtkShell::plugin(const Call& call, Responder respond) {
    // The name must start with "plugin:", which is cut off unchecked: "plugin:window|title"
    // becomes "window|title".
    const std::string key = call.name.substr(std::strlen("plugin:"));
    const Json& a = call.args();
    // A window command names its window, or means the caller's.
    std::string label = arg_text(a, "label");
    if (label.empty()) label = call.window;
    // May be null. Only the window commands insist on a window, through need_window; paths, events
    // and the app's details are answered without one.
    GtkWindow* win = window(label);
    // On false the error reply has already been sent, so the branch must end without calling
    // respond again.
    auto need_window = [&]() -> bool {
        if (win) return true;
        respond(Reply::error("window not found"));
        return false;
    };

    // These two handlers are given the responder and answer for themselves, so nothing below may
    // run for their keys. Closing a resource goes with the menus because a menu item's id is
    // released that way.
    if (key.rfind("menu|", 0) == 0 || key == "resources|close") return menu_command(key, call, respond);
    if (key == "webview|create_webview_window") return float_window(a, respond);

    if (key == "window|set_title") {
        if (need_window()) gtk_window_set_title(win, arg_text(a, "value").c_str()), respond(Reply::json(nullptr));
    } else if (key == "window|title") {
        // GTK returns null for a window that never got a title; the page is given "" instead.
        if (need_window()) respond(Reply::json(gtk_window_get_title(win) ? gtk_window_get_title(win) : ""));
    } else if (key == "window|close" || key == "window|destroy") {
        if (need_window()) {
            // The answer goes first: the page waiting for it may live in the very window destroyed
            // on the next line.
            respond(Reply::json(nullptr));
            gtk_widget_destroy(GTK_WIDGET(win));
        }
    } else if (key == "window|set_focus" || key == "window|show") {
        // Presenting shows a hidden window, restores a minimised one and asks for focus, which is
        // why both commands can share it.
        if (need_window()) gtk_window_present(win), respond(Reply::json(nullptr));
    } else if (key == "window|internal_toggle_maximize") {
        if (need_window()) {
            gtk_window_is_maximized(win) ? gtk_window_unmaximize(win) : gtk_window_maximize(win);
            respond(Reply::json(nullptr));
        }
    } else if (key == "window|start_dragging") {
        // The page's own title bar moves the window from where the pointer is.
        if (need_window()) {
            // The drag needs the pointer's place in root coordinates, and the page's call carries
            // none, so it is asked of the display's default seat. Button 1 is named as the one
            // held.
            GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(win)));
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            int x = 0, y = 0;
            if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
            gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
            respond(Reply::json(nullptr));
        }
    } else if (key == "window|is_maximized") {
        if (need_window()) respond(Reply::json(bool(gtk_window_is_maximized(win))));
    } else if (key == "window|is_focused") {
        if (need_window()) respond(Reply::json(bool(gtk_window_is_active(win))));
    } else if (key == "window|is_visible") {
        if (need_window()) respond(Reply::json(bool(gtk_widget_get_visible(GTK_WIDGET(win)))));
    } else if (key == "window|inner_size" || key == "window|outer_size") {
        if (need_window()) {
            int w = 0, h = 0, s = gtk_widget_get_scale_factor(GTK_WIDGET(win));
            // GTK counts in logical pixels and the page is given device pixels: 800 by 600 at
            // scale factor 2 is reported as 1600 by 1200.
            gtk_window_get_size(win, &w, &h);
            respond(Reply::json({{"width", w * s}, {"height", h * s}}));
        }
    } else if (key == "window|scale_factor") {
        if (need_window()) respond(Reply::json(gtk_widget_get_scale_factor(GTK_WIDGET(win))));
    } else if (key == "window|get_all_windows" || key == "webview|get_all_webviews") {
        // labels_ is read under its lock, which is held until respond has returned.
        std::lock_guard l(mu_);
        respond(Reply::json(labels_));
    } else if (key == "event|listen" || key == "event|unlisten") {
        // Listeners live in the page; the program sends every event to
        // every window and the page picks.
        respond(Reply::json(nullptr));
    } else if (key == "event|emit") {
        // An event without a payload is sent with null, so listeners find the field either way.
        emit(arg_text(a, "event"), a.contains("payload") ? a["payload"] : Json(nullptr));
        respond(Reply::json(nullptr));
    } else if (key == "event|emit_to") {
        emit_to(arg_text(a, "target"), arg_text(a, "event"), a.contains("payload") ? a["payload"] : Json(nullptr));
        respond(Reply::json(nullptr));
    } else if (key == "opener|open_url") {
        const std::string url = arg_text(a, "url");
        // The allow list is asked before the desktop sees the address; a refused one is named in
        // the error and nothing is opened.
        if (!acl::opener_allows(url)) return respond(Reply::error("Not allowed to open url " + url));
        GError* err = nullptr;
        if (!gtk_show_uri_on_window(win, url.c_str(), GDK_CURRENT_TIME, &err)) {
            respond(Reply::error(err ? err->message : "the URL could not be opened"));
            // GTK allocates the error, and its message is read for the reply, so it is freed only
            // after that.
            g_clear_error(&err);
        } else {
            respond(Reply::json(nullptr));
        }
    } else if (key == "opener|reveal_item_in_dir") {
        // What opens is the folder that holds the item, not the item: "/home/u/a.asc" shows
        // /home/u.
        fs::path p(arg_text(a, "path"));
        GError* err = nullptr;
        if (!gtk_show_uri_on_window(win, file_uri(p.parent_path()).c_str(), GDK_CURRENT_TIME, &err)) {
            respond(Reply::error(err ? err->message : "the folder could not be shown"));
            g_clear_error(&err);
        } else {
            respond(Reply::json(nullptr));
        }
    } else if (key == "dialog|open" || key == "dialog|save") {
        // The settings may come nested under "options" or directly as the arguments; both forms
        // reach file_dialog as one object.
        respond(file_dialog(win, key == "dialog|save", a.contains("options") ? a["options"] : a));
    } else if (key == "dialog|message") {
        if (auto answer = testing::dialog_answer("message", a))
            return respond(Reply::json(!answer->is_null() && *answer != Json(false)));
        // The text is passed as an argument to "%s" and not as the format, so a percent sign in a
        // message is shown as written.
        GtkWidget* d = gtk_message_dialog_new(win, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                              arg_text(a, "message").c_str());
        if (std::string t = arg_text(a, "title"); !t.empty()) gtk_window_set_title(GTK_WINDOW(d), t.c_str());
        // A window that closes takes its message with it.
        gtk_window_set_destroy_with_parent(GTK_WINDOW(d), TRUE);
        gtk_dialog_run(GTK_DIALOG(d));
        gtk_widget_destroy(d);
        respond(Reply::json(true));
    } else if (key == "app|name") {
        respond(Reply::json(Identity::NAME));
    } else if (key == "app|version") {
        respond(Reply::json(Identity::VERSION));
    } else if (key == "app|identifier") {
        respond(Reply::json(Identity::ID));
    } else if (key == "app|shell_version") {
        // These calls report the WebKitGTK library loaded at run time, which can be newer than the
        // one compiled against.
        respond(Reply::json(std::to_string(webkit_get_major_version()) + "." +
                            std::to_string(webkit_get_minor_version()) + "." +
                            std::to_string(webkit_get_micro_version())));
    } else if (key == "app|supports_multiple_windows") {
        respond(Reply::json(true));
    } else if (key == "path|resolve_directory") {
        auto dir = a.contains("directory") && a["directory"].is_string()
                       ? named_dir(a["directory"].get<std::string>(), *this)
                       : std::nullopt;
        if (!dir) return respond(Reply::error("unknown folder"));
        fs::path p = *dir;
        if (std::string rel = arg_text(a, "path"); !rel.empty()) p /= rel;
        respond(Reply::json(p.string()));
    } else if (key == "path|join") {
        fs::path p;
        if (auto it = a.find("paths"); it != a.end() && it->is_array())
            for (const Json& s : *it)
                if (s.is_string()) p /= s.get<std::string>();
        respond(Reply::json(p.string()));
    } else if (key == "path|dirname") {
        respond(Reply::json(fs::path(arg_text(a, "path")).parent_path().string()));
    } else if (key == "path|basename") {
        respond(Reply::json(fs::path(arg_text(a, "path")).filename().string()));
    } else if (key == "path|extname") {
        std::string e = fs::path(arg_text(a, "path")).extension().string();
        // The dot is dropped: "x.tar.gz" gives "gz". Without an extension, as in ".profile", the
        // string is empty and substr(1) would throw, hence the test.
        respond(Reply::json(e.empty() ? e : e.substr(1)));
    } else if (key == "path|is_absolute") {
        respond(Reply::json(fs::path(arg_text(a, "path")).is_absolute()));
    } else if (key == "path|normalize") {
        // Worked out on the text alone, without looking at the disk: "/a/./b/../c" gives "/a/c",
        // whether or not these exist and without following links.
        respond(Reply::json(fs::path(arg_text(a, "path")).lexically_normal().string()));
    } else if (key == "process|restart") {
        // Answered before the restart, because a successful execv replaces the program and never
        // returns to this point.
        respond(Reply::json(nullptr));
        // The file the program started from: after an update it is the new
        // program, while /proc/self/exe still names the replaced one.
        const fs::path& exe = updater::program_path();
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        // Each argument ends in a NUL. "velmora", NUL, "a.asc", NUL is 14 bytes: the first pass
        // takes 0 to 7 and moves to 8, the second takes 8 to 13 and moves to 14, which ends the
        // loop. Empty arguments are kept.
        for (std::size_t at = 0; at < cmdline.size();) {
            std::size_t end = cmdline.find('\0', at);
            if (end == std::string::npos) end = cmdline.size();
            args.push_back(cmdline.substr(at, end - at));
            at = end + 1;
        }
        std::vector<char*> argv;
        // argv points into the strings of args, so args must be complete before this loop and stay
        // unchanged until execv, which also needs the closing null pointer.
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (!exe.empty()) ::execv(exe.c_str(), argv.data());
    } else if (key.rfind("updater|", 0) == 0) {
        updater_command(key, call, respond);
    } else {
        respond(Reply::error(call.name + " is not available in Velmora"));
    }
}

}  // namespace velmora
