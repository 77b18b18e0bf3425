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
#include <future>
#include <iostream>

#include <gtest/gtest.h>

#include "ostrel_app_engine/sim.hpp"
#include "run.hpp"
#include "window_helpers.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

fs::path g_dir;

// Opens a floating window on the test page and waits until it is ready.
WebKitWebView* open_float(GtkShell& shell, const std::string& label) {
    shell.open_window(label, "velmora://localhost/index.html", label, 800, 600);
    WebKitWebView* v = shell.webview(label);
    EXPECT_TRUE(wait_until([&] { return page(v, "return window.velmoraState?.ready === true").get<bool>(); }));
    return v;
}

// The close request: held only by a live page that answers true in time.
void close_requests(GtkShell& shell) {
    using clock = std::chrono::steady_clock;
    const std::string record = "window.__closes = 0; window.__velmoraEvent = (e) => { if (e !== 'close-requested') "
                               "return; window.__closes++; return ";
    // No listener that answers: the window closes at once, before the time
    // limit would have let it go.
    constexpr double limit_s = GtkShell::CLOSE_ANSWER_MS / 1000.0;
    open_float(shell, "float-c1");
    gtk_window_close(shell.window("float-c1"));
    EXPECT_TRUE(wait_until([&] { return !shell.has_window("float-c1"); }, limit_s - 0.1));

    // A page that holds the close keeps its window until it destroys it; a
    // second request while the first waits for its answer asks nothing more.
    WebKitWebView* v = open_float(shell, "float-c2");
    page(v, record + "new Promise((r) => setTimeout(() => { window.__answers = (window.__answers || 0) + 1; "
                     "r(true); }, 300)); }; return 1;");
    gtk_window_close(shell.window("float-c2"));
    gtk_window_close(shell.window("float-c2"));
    wait_until([] { return false; }, limit_s + 0.6);
    ASSERT_TRUE(shell.has_window("float-c2"));
    EXPECT_EQ(page(v, "return window.__closes"), 1);
    // Held, a new request asks again; the web view's own close request too.
    gtk_window_close(shell.window("float-c2"));
    EXPECT_TRUE(wait_until([&] { return page(v, "return window.__closes").get<int>() == 2; }));
    // The held answer arrives: the page's reply to this read follows it.
    EXPECT_TRUE(wait_until([&] { return page(v, "return window.__answers").get<int>() == 2; }));
    page(v, "setTimeout(() => window.close(), 0); return 1;");
    EXPECT_TRUE(wait_until([&] { return page(v, "return window.__closes").get<int>() == 3; }));
    EXPECT_TRUE(shell.has_window("float-c2"));
    // The answer races the web view's own end, so only the window's going is checked.
    page(v, "window.webkit.messageHandlers.velmora.postMessage({cmd: 'plugin:window|destroy', args: {}}); return 1;");
    EXPECT_TRUE(wait_until([&] { return !shell.has_window("float-c2"); }));

    // A page stuck in a loop, or behind a script dialog, when asked cannot
    // answer: the window goes after the time limit.
    for (const char* stuck : {"const end = Date.now() + 6000; while (Date.now() < end);", "alert('stuck');"}) {
        v = open_float(shell, "float-c3");
        page(v, record + "(() => { " + stuck + " return true; })(); }; return 1;");
        const auto t0 = clock::now();
        gtk_window_close(shell.window("float-c3"));
        // Gone by the time limit, well before the looping page could answer.
        EXPECT_TRUE(wait_until([&] { return !shell.has_window("float-c3"); }, limit_s + 3)) << stuck;
        EXPECT_GE(clock::now() - t0, std::chrono::milliseconds(GtkShell::CLOSE_ANSWER_MS - 50)) << stuck;
    }
}

// Files dropped on a window: file: URIs only, at most MAX_DROPPED.
void drops(GtkShell& shell, WebKitWebView* view) {
    page(view, "window.__drags = []; const prev = window.__velmoraEvent; window.__velmoraEvent = (e, p) => { "
               "if (e.startsWith('drag-') || e === 'open-refused') window.__drags.push([e, p]); return prev(e, p); }; return "
               "1;");
    const std::string a = (g_dir / "a.cir").string(), b = (g_dir / "b c.asc").string();
    char* ua = g_filename_to_uri(a.c_str(), nullptr, nullptr);
    char* ub = g_filename_to_uri(b.c_str(), nullptr, nullptr);
    const std::string latin1 = "file://" + g_dir.string() + "/caf%E9.asc";
    const std::vector<std::string> uris = {ua, "http://example.com/x.asc", ub, latin1, "data:text/plain,x",
                                           "file://" + g_dir.string()};
    g_free(ua);
    g_free(ub);
    shell.drag("main", GtkShell::Drag::Enter, uris, 10, 20);
    shell.drag("main", GtkShell::Drag::Over, {}, 11, 21);
    shell.drag("main", GtkShell::Drag::Leave, {}, 0, 0);  // out, back in, and dropped
    shell.drag("main", GtkShell::Drag::Drop, uris, 12, 22);
    shell.drag("main", GtkShell::Drag::Leave, {}, 0, 0);
    EXPECT_TRUE(wait_until([&] { return page(view, "return window.__drags.length").get<int>() >= 5; }));
    Json got = page(view, "return window.__drags");
    ASSERT_EQ(got.size(), 5u) << got.dump();
    EXPECT_EQ(got[0][0], "drag-enter");
    EXPECT_EQ(got[1][0], "drag-over");
    EXPECT_EQ(got[1][1]["position"]["x"], 11);
    EXPECT_EQ(got[1][1]["position"]["y"], 21);
    EXPECT_EQ(got[2][0], "drag-leave");
    EXPECT_EQ(got[3][0], "drag-drop");
    EXPECT_EQ(got[3][1]["position"]["x"], 12);
    EXPECT_EQ(got[3][1]["position"]["y"], 22);
    // A name that is not text is not handed on mangled: the page is told why.
    EXPECT_EQ(got[3][1]["paths"], (Json{a, b, g_dir.string()})) << got.dump();
    EXPECT_EQ(got[0][1]["paths"], got[3][1]["paths"]);
    EXPECT_EQ(got[4][0], "open-refused");
    EXPECT_EQ(got[4][1]["messages"], Json::array({untextual_name_message(g_dir.string() + "/caf\xEF\xBF\xBD.asc")}));
}

// Folder choice and the any-file filter in the toolkit's own dialog, then
// the stand-in that answers dialogs in tests.
void dialogs(WebKitWebView* view) {
    ChooserSeen seen;
    cancel_next_chooser(seen);
    const std::string call = "return await window.webkit.messageHandlers.velmora.postMessage(";
    Json chosen = page(view, call + "{cmd: 'plugin:dialog|open', args: {options: {title: 'Folder for results', "
                                    "directory: true, multiple: 'yes', filters: [{name: 'Any', extensions: ['*']}]}}});");
    EXPECT_TRUE(chosen.is_null()) << chosen.dump();
    EXPECT_EQ(seen.action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_EQ(seen.rules, "('Any', [(0, '*')])");

    const fs::path answers = g_dir / "answers.json";
    std::ofstream(answers) << R"(["/tmp/out.cir", null, ["/a", "/b"]])";
    ::setenv("VELMORA_DIALOG_ANSWERS", answers.c_str(), 1);
    EXPECT_EQ(page(view, call + "{cmd: 'plugin:dialog|save', args: {options: {title: 'Save netlist', "
                                "filters: [{name: 'Netlist', extensions: ['cir', 'net']}], defaultPath: 'a.cir'}}});"),
              "/tmp/out.cir");
    EXPECT_TRUE(page(view, call + "{cmd: 'plugin:dialog|open', args: {options: {}}});").is_null());
    EXPECT_EQ(page(view, call + "{cmd: 'plugin:dialog|open', args: {options: {multiple: true}}});"),
              Json::array({"/a", "/b"}));
    ::unsetenv("VELMORA_DIALOG_ANSWERS");
    std::ifstream asked(answers.string() + ".asked");
    std::string first;
    std::getline(asked, first);
    Json line = Json::parse(first, nullptr, false);
    EXPECT_EQ(line["dialog"], "save");
    EXPECT_EQ(line["title"], "Save netlist");
    EXPECT_EQ(line["defaultPath"], "a.cir");
    EXPECT_EQ(line["filters"][0]["name"], "Netlist");
    EXPECT_EQ(line["filters"][0]["extensions"], Json::array({"cir", "net"}));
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

    close_requests(shell);
    drops(shell, view);
    dialogs(view);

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

TEST(Window, DroppedUriListsKeepFilesOnly) {
    std::vector<std::string> uris(10000, "file:///tmp/x.asc");
    uris.insert(uris.begin(), {"http://a/b", "data:,x", "file://elsewhere/tmp/y", "file:///tmp/with%20space"});
    auto paths = dropped_paths(uris);
    ASSERT_EQ(paths.size(), MAX_DROPPED);
    EXPECT_EQ(paths[0], "/tmp/with space");
    EXPECT_EQ(paths[1], "/tmp/x.asc");
}

TEST(Window, OpensTakesFilesAndStaysOffline) {
    g_dir = make_test_home("velmora-window");
    std::ofstream(g_dir / "a.asc") << "Version 4\nSHEET 1 880 680\n";
    ASSERT_EQ(::chdir(g_dir.c_str()), 0);

    // A run long enough to be going still when the window closes.
    const fs::path slow = g_dir / "slow.cir";
    std::ofstream(slow) << "* slow\nV1 in 0 SIN(0 1 1k)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 100 0 1u\n.end\n";
    auto answer = std::make_shared<std::promise<Reply>>();
    std::chrono::steady_clock::time_point closed;

    bool ran = false;
    int rc = run_steps({"Velmora", "a.asc", "-x", "missing.asc"}, [&](GtkShell& shell, App& app) {
        steps(shell, app);
        Call run{"engine", Json{{"cmd", "sim_run"}, {"args", {{"path", slow.string()}}}}, {}, "main", true};
        shell.handle(run, [answer](Reply r) { answer->set_value(std::move(r)); });
        EXPECT_TRUE(wait_until([&] { return ostrel_app_engine::sim::progress(slow.string()).running; }));
        ran = true;
        closed = std::chrono::steady_clock::now();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ran);
    // Closing the window stopped the run and waited for it, not longer.
    EXPECT_LT(std::chrono::steady_clock::now() - closed, EXIT_WAIT);
    auto ended = answer->get_future();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    Reply r = ended.get();
    ASSERT_TRUE(r.ok()) << r.data;
    EXPECT_EQ(r.value["status"], "cancelled");
    std::error_code ec;
    fs::remove_all(g_dir, ec);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::run_window_tests(argc, argv); }
