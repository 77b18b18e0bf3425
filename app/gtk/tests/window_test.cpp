// The real window on a display: the page loads from the stored assets,
// takes the files handed to the program, calls commands both ways, and no
// request leaves for the network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include "run.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

fs::path g_dir;

// Lets the main loop run until pred holds or the time is up.
bool wait_until(const std::function<bool()>& pred, double seconds = 20) {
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
Json page(WebKitWebView* view, const std::string& body) {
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

struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    bool connected() {
        int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }
};

void steps(GtkShell& shell, App&) {
    WebKitWebView* view = shell.webview("main");
    ASSERT_TRUE(view);
    ASSERT_TRUE(wait_until([&] { return page(view, "return window.velmoraState?.ready === true").get<bool>(); }))
        << page(view, "return window.velmoraState ?? document.documentElement.outerHTML").dump();

    // The window at its configured size, the page with a.asc taken.
    int w = 0, h = 0;
    gtk_window_get_size(shell.window("main"), &w, &h);
    EXPECT_EQ(w, 1400);
    EXPECT_EQ(h, 900);
    Json state = page(view, "return window.velmoraState");
    EXPECT_EQ(state["files"], Json::array({(g_dir / "a.asc").string()}));
    EXPECT_EQ(state["first"], "Version 4\nSHEET 1 880 680\n");
    EXPECT_FALSE(state["engine"].contains("error")) << state.dump();
    EXPECT_EQ(state["errors"], Json::array());

    // A second start from another folder hands b.net over and ends with 0.
    fs::create_directories(g_dir / "other");
    std::ofstream(g_dir / "other/b.net") << "* b\n.end\n";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir((g_dir / "other").c_str()) != 0) ::_exit(120);
        ::execl(VELMORA_BIN, VELMORA_BIN, "b.net", static_cast<char*>(nullptr));
        ::_exit(121);
    }
    int status = -1;
    ASSERT_TRUE(wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(wait_until([&] { return page(view, "return window.velmoraState.files.length").get<int>() == 2; }));
    EXPECT_EQ(page(view, "return window.velmoraState.files[1]"), (g_dir / "other/b.net").string());

    // Raw body through the scheme; plugin commands behind the permission set.
    const std::string target = (g_dir / "written file.asc").string();
    Json wrote = page(view, "const r = await fetch('velmora://localhost/__cmd/write_file', {method: 'POST', "
                            "body: new Uint8Array([104, 105]), headers: {'x-path': encodeURIComponent(" +
                                Json(target).dump() + ")}}); return [r.status, await r.text()];");
    EXPECT_EQ(wrote, Json::array({200, "null"}));
    std::ifstream in(target);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "hi");
    const std::string call = "try { return await window.webkit.messageHandlers.velmora.postMessage(";
    EXPECT_EQ(page(view, call + "{cmd: 'plugin:window|minimize', args: {}}); } catch (e) { return 'refused: ' + e.message; }"),
              "refused: Command plugin:window|minimize not allowed by ACL");
    EXPECT_TRUE(page(view, call + "{cmd: 'plugin:window|set_title', args: {value: 'Velmora test'}}); } catch (e) { return e.message; }")
                    .is_null());
    EXPECT_STREQ(gtk_window_get_title(shell.window("main")), "Velmora test");
    EXPECT_EQ(page(view, call + "{cmd: 'no_such', args: {}}); } catch (e) { return e.message; }"),
              "command no_such not found");

    // A menu bar the page builds is drawn above the page; choosing an item
    // tells the page.
    page(view, "window.__menuSeen = []; const prev = window.__velmoraEvent; window.__velmoraEvent = (e, p) => { "
               "if (e === 'menu') window.__menuSeen.push(p); prev(e, p); }; return 1;");
    Json built = page(view, "const m = (cmd, args) => window.webkit.messageHandlers.velmora.postMessage({cmd, args}); "
                            "const [file] = await m('plugin:menu|new', {kind: 'Submenu', options: {text: 'File', items: ["
                            "{id: 'file.open', text: 'Open', accelerator: 'CmdOrCtrl+O'}, {item: 'Separator'}, "
                            "{id: 'view.grid', text: 'Grid', checked: false}]}}); "
                            "const [bar] = await m('plugin:menu|new', {kind: 'Menu', options: {items: [[file, 'Submenu']]}}); "
                            "return await m('plugin:menu|set_as_app_menu', {rid: bar});");
    EXPECT_TRUE(built.is_null()) << built.dump();
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(shell.window("main")));
    GList* kids = gtk_container_get_children(GTK_CONTAINER(box));
    ASSERT_TRUE(kids && GTK_IS_MENU_BAR(kids->data));
    GList* menus = gtk_container_get_children(GTK_CONTAINER(kids->data));
    ASSERT_EQ(g_list_length(menus), 1u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(menus->data)), "File");
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(menus->data));
    GList* items = gtk_container_get_children(GTK_CONTAINER(sub));
    ASSERT_EQ(g_list_length(items), 3u);
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 2)));
    g_list_free(items);
    g_list_free(menus);
    g_list_free(kids);
    EXPECT_TRUE(wait_until([&] { return page(view, "return window.__menuSeen.length").get<int>() == 1; }));
    Json chosen = page(view, "const c = window.__menuSeen[0]; return [c.id, c.rid, c.checked]");
    EXPECT_EQ(chosen, Json::array({"view.grid", 3, true}));

    // A document floats into a window of its own, showing our page only.
    const std::string make_float = call + "{cmd: 'plugin:webview|create_webview_window', args: {options: {label: ";
    EXPECT_TRUE(page(view, make_float + "'float-1-1', url: 'index.html?float=%2Ftmp%2Fa..b%3A.asc', title: 'a.asc - Velmora', "
                                        "width: 1100, height: 760}}}); } catch (e) { return e.message; }")
                    .is_null());
    ASSERT_TRUE(shell.window("float-1-1"));
    gtk_window_get_size(shell.window("float-1-1"), &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 760);
    EXPECT_STREQ(gtk_window_get_title(shell.window("float-1-1")), "a.asc - Velmora");
    for (const char* foreign : {"https://example.com/", "../index.html?x", "a\\b.html"})
        EXPECT_EQ(page(view, make_float + "'float-2', url: " + Json(foreign).dump() + "}}}); } catch (e) { return e.message; }"),
                  "a document window shows only the program's own page")
            << foreign;
    EXPECT_EQ(page(view, make_float + "'main', url: 'index.html'}}}); } catch (e) { return e.message; }"),
              "a document window's label must be float- followed by letters, digits, - or _");
    gtk_widget_destroy(GTK_WIDGET(shell.window("float-1-1")));
    EXPECT_FALSE(shell.has_window("float-1-1"));

    // Nothing reaches a server on this machine: not a fetch, not an image,
    // not a navigation.
    Listener server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port);
    // The page's content policy is what stops it, not only the lack of a
    // network route.
    Json fetched = page(view, "let seen = ''; document.addEventListener('securitypolicyviolation', "
                              "(e) => { seen = e.violatedDirective; }); try { await fetch('" +
                                  url + "/fetch'); return 'fetched'; } catch (e) { "
                                        "await new Promise((r) => setTimeout(r, 50)); return 'blocked ' + seen; }");
    EXPECT_EQ(fetched, "blocked connect-src");
    page(view, "const i = new Image(); i.src = '" + url + "/img'; document.body.append(i); return 1;");
    page(view, "setTimeout(() => { location.href = '" + url + "/nav'; }, 0); return 1;");
    EXPECT_FALSE(wait_until([&] { return server.connected(); }, 2.0));
    EXPECT_TRUE(g_str_has_prefix(webkit_web_view_get_uri(view), "velmora://"));

    // A picture of the window as it is now.
    bool shot = false;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
            cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
            if (s) {
                *static_cast<bool*>(p) = cairo_surface_write_to_png(s, VELMORA_SNAPSHOT) == CAIRO_STATUS_SUCCESS;
                cairo_surface_destroy(s);
            }
        },
        &shot);
    EXPECT_TRUE(wait_until([&] { return shot; }));
}

TEST(Window, OpensTakesFilesAndStaysOffline) {
    std::string t = (fs::temp_directory_path() / "velmora-window-XXXXXX").string();
    g_dir = ::mkdtemp(t.data());
    ::mkdir((g_dir / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (g_dir / "run").c_str(), 1);
    ::setenv("HOME", g_dir.c_str(), 1);
    ::unsetenv("VELMORA_DISCOVERY_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    std::ofstream(g_dir / "a.asc") << "Version 4\nSHEET 1 880 680\n";
    ASSERT_EQ(::chdir(g_dir.c_str()), 0);

    bool ran = false;
    int rc = run({"Velmora", "a.asc", "-x", "missing.asc"}, [&](GtkShell& shell, App& app) {
        // Once the main loop runs.
        static std::function<void()> once;
        once = [&] {
            steps(shell, app);
            ran = true;
            gtk_widget_destroy(GTK_WIDGET(shell.window("main")));
        };
        g_idle_add(+[](gpointer) -> gboolean {
            once();
            return G_SOURCE_REMOVE;
        }, nullptr);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ran);
    std::error_code ec;
    fs::remove_all(g_dir, ec);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cout << "skipped: no display could be opened for the window\n";
        return 77;
    }
    return RUN_ALL_TESTS();
}
