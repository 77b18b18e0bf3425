// What the window tests share: running the main loop until something holds,
// scripts run in a page, and finding a dialog the toolkit opened.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <functional>
#include <string>

#include "gtk_shell.hpp"
#include "run.hpp"

namespace velmora {

// Lets the main loop run until pred holds or the time is up.
inline bool wait_until(const std::function<bool()>& pred, double seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

// Runs an async function body in the page and gives its result as JSON
// ("error: ..." when it threw).
inline Json page(WebKitWebView* view, const std::string& body) {
    struct Out {
        bool done = false;
        Json value;
    } out;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
            auto* o = static_cast<Out*>(p);
            GError* err = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
            if (!v) {
                o->value = std::string("error: ") + (err ? err->message : "?");
                g_clear_error(&err);
            } else {
                char* j = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
                o->value = j ? Json::parse(j, nullptr, false) : Json(nullptr);
                g_free(j);
                g_object_unref(v);
            }
            o->done = true;
        },
        &out);
    wait_until([&] { return out.done; });
    return out.value;
}

// The first top-level window of a type other than ours, once it shows.
inline GtkWidget* find_toplevel(GType type) {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* hit = nullptr;
    for (GList* i = all; i && !hit; i = i->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(i->data, type) && gtk_widget_get_visible(GTK_WIDGET(i->data)))
            hit = GTK_WIDGET(i->data);
    g_list_free(all);
    return hit;
}

// Cancels the next file chooser the toolkit shows (it runs its own loop, so
// this is set up before the call that opens it), noting its action and the
// rules of its filter.
struct ChooserSeen {
    int action = -1;
    std::string rules;
};

inline void cancel_next_chooser(ChooserSeen& seen) {
    g_timeout_add(300, +[](gpointer p) -> gboolean {
        GtkWidget* d = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        if (!d) return G_SOURCE_CONTINUE;
        auto* s = static_cast<ChooserSeen*>(p);
        s->action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d));
        if (GtkFileFilter* f = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(d))) {
            GVariant* v = gtk_file_filter_to_gvariant(f);
            gchar* text = g_variant_print(v, FALSE);
            s->rules = text;
            g_free(text);
            g_variant_unref(v);
        }
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }, &seen);
}

// Runs the program with args; once its main loop runs, steps, then the main
// window closes. The program's exit code.
inline int run_steps(std::vector<std::string> args, const std::function<void(GtkShell&, App&)>& steps) {
    return run(std::move(args), [&](GtkShell& shell, App& app) {
        static std::function<void()> once;
        once = [&] {
            steps(shell, app);
            if (GtkWindow* main = shell.window("main")) gtk_widget_destroy(GTK_WIDGET(main));
        };
        g_idle_add(+[](gpointer) -> gboolean {
            once();
            return G_SOURCE_REMOVE;
        }, nullptr);
    });
}

// A fresh home folder for a run of the program: its own runtime folder and
// none of the caller's settings.
inline std::filesystem::path make_test_home(const std::string& stem) {
    std::string t = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    std::filesystem::path dir = ::mkdtemp(t.data());
    ::mkdir((dir / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    ::unsetenv("VELMORA_DISCOVERY_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    return dir;
}

// The tests' main: skipped (77) when no display can be opened.
inline int run_window_tests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cout << "skipped: no display could be opened for the window\n";
        return 77;
    }
    return RUN_ALL_TESTS();
}

}  // namespace velmora
