/*
 * Runs the program's GTK windows, each holding a WebKit view that loads pages from the velmora
 * scheme, and carries calls between those pages and the native code. A page's call comes in as a
 * script message or as a POST to the scheme; both become a Call for GtkShell::handle, whose
 * Responder may run on another thread and so hops back through on_main before it touches WebKit.
 * Events go the other way, as script run in the page. The window records in windows_ belong to the
 * main thread, while labels_ mirrors the open labels under mu_ for other threads. Closing a window
 * asks its page first, within a time limit.
 */
#include "gtk_shell.hpp"

#include <libsoup/soup.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "ostrel_support/encoding.hpp"
#include "velmora/acl.hpp"
#include "velmora/agent.hpp"
#include "velmora/assets.hpp"
#include "velmora/usage.hpp"
#include "testing.hpp"

namespace velmora {

namespace fs = std::filesystem;

// ---- main-thread hops ---------------------------------------------------------

void GtkShell::on_main(std::function<void()> f) {
    // The callable moves to the heap because it may run after this function has returned. GLib
    // runs it at once when the caller already owns the default main context, and queues it
    // otherwise, so code after on_main can't assume either order. The destroy notifier in the last
    // argument frees it in both cases.
    auto* heap = new std::function<void()>(std::move(f));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            // One run per call: the source is removed instead of being repeated.
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

namespace {

constexpr const char* SCHEME = "velmora";
// The rest of a scheme path after this prefix is the command name; a path without it is looked up
// as an asset.
constexpr const char* COMMAND_PREFIX = "/__cmd/";

// Judges by the address the view shows at the moment of the call, so a view that has no address
// yet does not count as an own page.
bool own_page(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && g_str_has_prefix(uri, "velmora://");
}

// Writes compact JSON. The replace handler puts U+FFFD where a string holds invalid UTF-8; the
// default handler would throw instead, and some callers run inside C callbacks.
std::string json_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool external_scheme(const char* uri) {
    return g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:") || g_str_has_prefix(uri, "mailto:") ||
           g_str_has_prefix(uri, "tel:");
}

// Only our own pages load in a window. A web or mail link that the user
// opens in a new window (or with Ctrl or Shift) goes to the system's
// handler; every other navigation elsewhere is refused.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    // FALSE leaves response decisions to WebKit's default handling. They are not navigation
    // decisions, so they must leave before the cast below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Covers navigation inside the window only. A velmora address that asks for a new window falls
    // through and ends at the ignore below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && g_str_has_prefix(uri, "velmora://")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // A Ctrl or Shift click can arrive as a plain navigation, so the modifier keys are tested as
    // well as the decision type.
    const guint mods = webkit_navigation_action_get_modifiers(action);
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                            (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    // All conditions must hold: Ctrl-clicking an https link hands it to the system if the opener
    // rule allows it, whereas a plain click on the same link, or a script that navigates without a
    // user gesture, opens nothing.
    if (uri && new_window && webkit_navigation_action_is_user_gesture(action) && external_scheme(uri) &&
        acl::opener_allows(uri)) {
        // gtk_widget_get_toplevel returns the topmost ancestor even when that is not a window,
        // hence the type test before the cast.
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri, GDK_CURRENT_TIME, nullptr);
    }
    // Also reached after a link went to the system's handler, so the address does not load in this
    // window as well.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Pages open no windows of their own; floating windows go through the
// window commands.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void free_string(gpointer p) { delete static_cast<std::string*>(p); }

// Must run on the main thread, once per reply. Takes ctx because a JSON answer has to be built as
// a value of the page's own script context.
void reply_to_script(WebKitScriptMessageReply* reply, JSCContext* ctx, Reply r) {
    switch (r.kind) {
        case Reply::Kind::Error:
            webkit_script_message_reply_return_error_message(reply, r.data.c_str());
            break;
        case Reply::Kind::Json: {
            JSCValue* v = jsc_value_new_from_json(ctx, json_text(r.value).c_str());
            webkit_script_message_reply_return_value(reply, v);
            g_object_unref(v);
            break;
        }
        case Reply::Kind::Bytes:
            // Script replies carry no byte buffers; such commands are
            // called through the scheme.
            webkit_script_message_reply_return_error_message(reply,
                                                             "this command answers with bytes: call it through the "
                                                             "velmora scheme");
            break;
    }
}

// Handles one call posted by a page's script, of the form {"cmd": name, "args": {...}}. Returning
// TRUE tells WebKit that the reply is taken care of, be it now or later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* w = static_cast<GtkShell::Win*>(data);
    JSCContext* ctx = jsc_value_get_context(value);
    Call call;
    call.window = w->label;
    call.own_page = own_page(w->view);
    char* text = jsc_value_to_json(value, 0);
    // With exceptions off, malformed text gives a discarded value and missing text gives null.
    // Neither is an object, so the test below turns both away.
    auto parsed = text ? Json::parse(text, nullptr, false) : Json();
    g_free(text);
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "a call needs a command name");
        return TRUE;
    }
    call.name = parsed["cmd"].get<std::string>();
    // A call without arguments gets an empty object, so {"cmd":"build_settings"} is a complete
    // call.
    call.body = parsed.contains("args") ? parsed["args"] : Json::object();
    // The answer may come after this handler has returned, so the reply and its context are both
    // kept alive here and released on the main thread once the answer is sent.
    webkit_script_message_reply_ref(reply);
    g_object_ref(ctx);
    w->shell->handle(call, [reply, ctx](Reply r) {
        GtkShell::on_main([reply, ctx, r = std::move(r)]() mutable {
            reply_to_script(reply, ctx, std::move(r));
            webkit_script_message_reply_unref(reply);
            g_object_unref(ctx);
        });
    });
    return TRUE;
}

// Reads and releases a request's body stream.
std::string read_body(GInputStream* in) {
    std::string out;
    // A request without a body has no stream and reads as an empty string.
    if (!in) return out;
    char buf[64 * 1024];
    for (;;) {
        // This read blocks until data arrives, which is why the function is called from a worker
        // and not from the main thread.
        gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    g_object_unref(in);
    return out;
}

// Answers a scheme request with a body, its type and the policy headers. Callers hop to the main
// thread first and keep their own reference to the request until this returns.
void finish(WebKitURISchemeRequest* req, int status, const std::string& mime, std::string body) {
    // The memory stream reads from this buffer without copying it, and WebKit goes on reading
    // after this function has returned, so the string has to live on the heap for as long as the
    // stream does.
    auto* bytes = new std::string(std::move(body));
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()),
                                                               nullptr);
    // The stream frees the bytes with itself.
    g_object_set_data_full(G_OBJECT(stream), "velmora-bytes", bytes, free_string);
    WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_status(res, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(res, mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", mime.c_str());
    soup_message_headers_append(h, "Content-Security-Policy", std::string(assets::CONTENT_SECURITY_POLICY).c_str());
    // Makes the engine hold to the declared type instead of guessing one from the content.
    soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
    // The response takes over the headers, so they are not released here, unlike the response and
    // stream below.
    webkit_uri_scheme_response_set_http_headers(res, h);
    webkit_uri_scheme_request_finish_with_response(req, res);
    g_object_unref(res);
    g_object_unref(stream);
}

void answer_command(GtkShell* shell, WebKitURISchemeRequest* req, const Call& call);

// Serves every velmora address in the context: assets are answered straight away, commands go to a
// worker. The scheme is registered once for all windows, so the calling window has to be found
// from the request's view.
void on_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    std::string path = webkit_uri_scheme_request_get_path(req) ? webkit_uri_scheme_request_get_path(req) : "/";
    if (!g_str_has_prefix(path.c_str(), COMMAND_PREFIX)) {
        // A path hidden by the testing hook gets the same 404 as one that is not in the table.
        auto served = testing::asset_hidden(path) ? std::nullopt : assets::serve(assets::program_table(), path);
        if (!served) return finish(req, 404, "text/plain", "not found");
        return finish(req, 200, served->mime, std::move(served->body));
    }
    // A command with a raw body (or JSON arguments) and request headers.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
    Call call;
    // For example, "/__cmd/usage_report" leaves "usage_report".
    call.name = path.substr(std::strlen(COMMAND_PREFIX));
    call.own_page = own_page(view);
    // open_window stores the label on the view. Without a view the label stays empty, and the
    // own-page test below refuses the call.
    if (const char* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), "velmora-label")) : nullptr)
        call.window = label;
    // Tested before the method, the headers and the body, so a foreign page's request is refused
    // without its body being read.
    if (!call.own_page) return finish(req, 403, "text/plain", "commands are only for the program's own pages");
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    if (!method || std::string_view(method) != "POST") return finish(req, 405, "text/plain", "commands are POSTed");
    bool json = false;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req)) {
        // The headers are copied into the call now, on the main thread, because the command runs
        // later on a worker.
        soup_message_headers_foreach(
            h, [](const char* n, const char* v, gpointer c) { static_cast<Call*>(c)->headers.add(n, v); }, &call);
        // A prefix test, so "application/json; charset=utf-8" counts too. Any other type, or none,
        // keeps the body as raw bytes.
        if (const char* ct = soup_message_headers_get_one(h, "Content-Type"))
            json = g_str_has_prefix(ct, "application/json");
    }
    // The body (a whole schematic, a file to save) is read and parsed off
    // the window's main thread, which must go on answering the user.
    GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
    // Keeps the request alive across the worker and the hop back; each way out below finishes it
    // on the main thread and then drops this reference.
    g_object_ref(req);
    shell->spawn_blocking([shell, req, in, json, call = std::move(call)]() mutable {
        std::string body = read_body(in);
        if (json) {
            auto parsed = Json::parse(body, nullptr, false);
            // Only text that fails to parse is refused here. Valid JSON of any kind, even null or
            // a number, goes on to the command.
            if (parsed.is_discarded()) {
                GtkShell::on_main([req] {
                    finish(req, 400, "text/plain", "the arguments are not JSON");
                    g_object_unref(req);
                });
                return;
            }
            call.body = std::move(parsed);
        } else {
            call.body = std::move(body);
        }
        answer_command(shell, req, call);
    });
}

// Runs a command of the scheme and finishes its request with the answer.
void answer_command(GtkShell* shell, WebKitURISchemeRequest* req, const Call& call) {
    shell->handle(call, [req](Reply r) {
        // A large answer (a whole schematic) is made text where it was
        // made, off the window's main thread.
        const bool json = r.kind == Reply::Kind::Json;
        // Error messages and raw bytes both travel in r.data, so only the Json kind needs
        // converting.
        std::string body = json ? json_text(r.value) : std::move(r.data);
        GtkShell::on_main([req, error = r.kind == Reply::Kind::Error, json, body = std::move(body)]() mutable {
            // A failed command answers 400 with its message as text. A successful one answers 200,
            // with a type that tells the page whether to parse the body or take it as bytes.
            if (error)
                finish(req, 400, "text/plain; charset=utf-8", std::move(body));
            else
                finish(req, 200, json ? "application/json" : "application/octet-stream", std::move(body));
            g_object_unref(req);
        });
    });
}


// The page's print request: the stand-in for native dialogs answers it in
// testing builds (a path prints there, null cancels); otherwise the
// toolkit's print dialog.
gboolean on_print(WebKitWebView*, WebKitPrintOperation* op, gpointer) {
    auto answer = testing::dialog_answer("print", Json::object());
    // No prepared answer: FALSE lets WebKit go on to its own print dialog.
    if (!answer) return FALSE;
    // A string is the path of the PDF to write. Any other answer skips this block, and TRUE below
    // then ends the request with nothing printed.
    if (answer->is_string()) {
        GtkPrintSettings* settings = gtk_print_settings_new();
        char* uri = g_filename_to_uri(answer->get<std::string>().c_str(), nullptr, nullptr);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri : "");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        g_free(uri);
        webkit_print_operation_set_print_settings(op, settings);
        g_object_unref(settings);
        webkit_print_operation_print(op);
    }
    return TRUE;
}

// ---- files dragged in from outside ----------------------------------------------

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag of files from another program. A drag that starts in the page
// (text, a link) stays the web view's own.
bool outside_file_drag(GdkDragContext* ctx) {
    // GTK knows the source widget only when the drag began inside this program.
    if (gtk_drag_get_source_widget(ctx)) return false;
    for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
}

// Takes over file drags from other programs and leaves the rest to the web view by returning
// FALSE. Dragged data arrives asynchronously, so the first motion only requests the paths and
// on_drag_data reports them.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer p) {
    auto* w = static_cast<GtkShell::Win*>(p);
    if (!outside_file_drag(ctx)) return FALSE;
    // The status is given on each motion: it tells the source program that a drop here would be
    // accepted as a copy.
    gdk_drag_status(ctx, GDK_ACTION_COPY, time);
    // The flag goes up before the request, so later motions report drag-over instead of asking for
    // the paths again.
    if (!w->drag_inside) {
        // drag-enter carries the paths: it is sent when they arrive.
        w->drag_inside = true;
        gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
    } else {
        w->shell->drag(w->label, GtkShell::Drag::Over, {}, x, y);
    }
    return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer p) {
    auto* w = static_cast<GtkShell::Win*>(p);
    if (!outside_file_drag(ctx)) return FALSE;
    // Both flags go up before the data is requested: drag_dropping tells on_drag_data that this
    // delivery is the drop, and makes the leave check still waiting from just before it do
    // nothing.
    w->drag_inside = w->drag_dropping = true;
    gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
    return TRUE;
}

// Receives the paths for both requests, the first motion's and the drop's, and tells them apart by
// drag_dropping.
void on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* sel, guint, guint time,
                  gpointer p) {
    auto* w = static_cast<GtkShell::Win*>(p);
    // Data of other types, or data that arrives while no outside file drag is under way, is the
    // web view's own and passes through.
    if (!w->drag_inside || gtk_selection_data_get_target(sel) != uri_list_atom()) return;
    // Handlers that come later in the emission would otherwise treat these paths as data they had
    // asked for.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(sel)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    if (w->drag_dropping) {
        w->shell->drag(w->label, GtkShell::Drag::Drop, uris, x, y);
        // Ends the drag with the source program, and only now, since finishing earlier would cut
        // off the data. The arguments report success and ask it not to delete the originals, as
        // this is a copy.
        gtk_drag_finish(ctx, TRUE, FALSE, time);
    } else {
        w->shell->drag(w->label, GtkShell::Drag::Enter, uris, x, y);
    }
}

// Carries the label, not the Win, so the delayed check looks the window up again and does nothing
// if it has closed meanwhile.
struct LeaveCheck {
    GtkShell* shell;
    std::string label;
};

// Postpones the decision to an idle callback, which runs at lower priority than input events. If a
// drop comes in between, the flags have changed by then, and GtkShell::drag drops the leave.
void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer p) {
    auto* w = static_cast<GtkShell::Win*>(p);
    if (!w->drag_inside) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // The toolkit also leaves right before a drop: the leave counts only
    // when no drop followed.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer q) -> gboolean {
            auto* c = static_cast<LeaveCheck*>(q);
            c->shell->drag(c->label, GtkShell::Drag::Leave, {}, 0, 0);
            return G_SOURCE_REMOVE;
        },
        new LeaveCheck{w->shell, w->label}, [](gpointer q) { delete static_cast<LeaveCheck*>(q); });
}

}  // namespace

// Turns dragged URIs into local paths in their given order, skipping those that are not local
// files. The result may be empty and holds at most MAX_DROPPED paths.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
    std::vector<std::string> out;
    for (const std::string& uri : uris) {
        // The limit counts paths that were kept, so skipped URIs don't use it up.
        if (out.size() >= MAX_DROPPED) break;
        char* host = nullptr;
        // Only file: URIs convert; the name keeps its bytes as the system
        // has them, made text where the page receives it.
        char* name = g_filename_from_uri(uri.c_str(), &host, nullptr);
        if (name && (!host || !*host || std::string_view(host) == "localhost")) out.emplace_back(name);
        g_free(name);
        g_free(host);
    }
    return out;
}

// Tells whether drawing would fall to the processor: either the environment forces software GL, or
// no GPU render node can be used by this user.
bool software_gl_only() {
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // Unset, empty and "0" don't force anything; the devices are then looked at.
    if (forced && *forced && std::string_view(forced) != "0") return true;
    std::error_code ec;
    // With an error code the iterator does not throw: a missing or unreadable directory simply
    // yields no entries, and the answer is true.
    for (const auto& e : fs::directory_iterator("/dev/dri", ec)) {
        const std::string name = e.path().filename().string();
        // A node such as renderD128 counts only if this user can both read and write it; one
        // usable node is enough.
        if (name.rfind("renderD", 0) == 0 && ::access(e.path().c_str(), R_OK | W_OK) == 0) return false;
    }
    return true;
}

GtkShell::GtkShell() {
    // Decided here, before the first page process starts (it inherits the
    // environment), whatever the user's environment says. Compositing keeps
    // its policy: without it a canvas of a million points is not drawn in
    // any time.
    if (software_gl_only()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
    context_ = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context_, SCHEME, on_scheme_request, this, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_);
    // Pages of a scheme marked secure are treated like https pages, so features reserved for
    // secure contexts work in them.
    webkit_security_manager_register_uri_scheme_as_secure(sec, SCHEME);
    // Lets script requests to the scheme follow the cross-origin rules instead of being refused
    // for their scheme; the command POSTs use this path.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, SCHEME);
    // The program has no network business: any request that got past the
    // page's content policy is sent to a proxy that does not exist.
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context_),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
}

GtkShell::~GtkShell() {
    // Destroying a window runs its destroy handler at once, which clears the record but leaves the
    // map as it is, so the loop stays valid. It also uses mu_ and labels_, which still exist while
    // this body runs.
    for (auto& [label, w] : windows_)
        if (w->window) gtk_widget_destroy(w->window);
}

// Builds the view, its handlers and the window, and starts loading only when all are in place, so
// no early message or signal from the page is missed. Must run on the main thread.
void GtkShell::open_window(const std::string& label, const std::string& url, const std::string& title, int width,
                           int height) {
    auto w = std::make_unique<Win>();
    w->shell = this;
    w->label = label;
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "velmora", nullptr);
    // The handlers get the bare Win pointer. Moving the unique_ptr into windows_ below does not
    // change the address, so it stays valid while the record is in the map.
    g_signal_connect(ucm, "script-message-with-reply-received::velmora", G_CALLBACK(on_script_message), w.get());
    // The context and the content manager can be set only at construction, hence g_object_new with
    // properties.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                                           "is-controlled-by-automation", automation_, nullptr));
    // The view holds its own reference to the manager.
    g_object_unref(ucm);
    g_object_set_data_full(G_OBJECT(w->view), "velmora-label", g_strdup(label.c_str()), g_free);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w.get());
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w.get());
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data), w.get());
    g_signal_connect(w->view, "drag-leave", G_CALLBACK(on_drag_leave), w.get());
    // A script's window.close() (and WebDriver's Close Window) asks the page
    // like the window's close button does.
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                         auto* win = static_cast<Win*>(p);
                         win->shell->request_close(win->label);
                     }),
                     w.get());
    g_signal_connect(w->view, "print", G_CALLBACK(on_print), nullptr);
    g_signal_connect(w->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer p) {
                         // Ended on purpose (the window is going): nothing to do.
                         if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                         auto* win = static_cast<Win*>(p);
                         win->shell->page_died(win->label, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT);
                     }),
                     w.get());
    // Kept without additions, so that page_died can build each reload address from it.
    w->url = url;

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), width, height);
    GdkGeometry min{};
    min.min_width = 720;
    min.min_height = 480;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &min, GDK_HINT_MIN_SIZE);
    w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Packed at the end and set to expand, so the view takes all the space that widgets packed at
    // the start of the box leave above it.
    gtk_box_pack_end(GTK_BOX(w->box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), w->box);
    w->accels = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(w->window), w->accels);
    // The window now owns the group. The pointer in the record is borrowed, and the destroy
    // handler clears it.
    g_object_unref(w->accels);
    Win* raw = w.get();
    g_signal_connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                         auto* win = static_cast<Win*>(p);
                         win->shell->request_close(win->label);
                         // TRUE stops GTK from destroying the window by itself; only the outcome
                         // of the close request does that.
                         return TRUE;
                     }),
                     raw);
    // Runs however the window ends. It stops any close request still open and clears the pointers
    // to widgets, but the record stays in windows_, so lookups have to test the pointers as well
    // as the entry.
    g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         auto* win = static_cast<Win*>(p);
                         win->close_asking = false;
                         if (win->close_timer) g_source_remove(win->close_timer);
                         win->close_timer = 0;
                         if (win->close_call) {
                             // The pending script call then ends as cancelled, and its callback
                             // leaves the shell alone.
                             g_cancellable_cancel(win->close_call);
                             g_object_unref(win->close_call);
                             win->close_call = nullptr;
                         }
                         GtkShell* shell = win->shell;
                         const std::string label = win->label;
                         {
                             // Only labels_ needs the lock, because has_window reads it without
                             // hopping to the main thread.
                             std::lock_guard l(shell->mu_);
                             std::erase(shell->labels_, label);
                         }
                         win->window = nullptr;
                         win->view = nullptr;
                         win->box = win->menubar = nullptr;
                         win->accels = nullptr;
                         // Closing the main window ends the program's loop. The level test matters
                         // when the shell is destroyed after the loop has ended, since there is
                         // nothing left to quit then.
                         if (label == "main" && gtk_main_level() > 0) gtk_main_quit();
                     }),
                     raw);
    {
        std::lock_guard l(mu_);
        labels_.push_back(label);
    }
    // The record goes into the map before the page loads, so a close or an event that names this
    // label finds it. From here on w is empty and raw is used.
    windows_[label] = std::move(w);
    webkit_web_view_load_uri(raw->view, url.c_str());
    gtk_widget_show_all(raw->window);
    draw_menus();
}

WebKitWebView* GtkShell::webview(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->view;
}

GtkWindow* GtkShell::window(const std::string& label) {
    auto it = windows_.find(label);
    // A closed window still has its record, so a null window pointer is also answered with null.
    return it == windows_.end() || !it->second->window ? nullptr : GTK_WINDOW(it->second->window);
}

void GtkShell::send_event(Win& w, const std::string& event, const Json& payload) {
    if (!w.view) return;
    // Name and payload are written as JSON and so become script literals: a leave event runs as
    // window.__velmoraEvent && window.__velmoraEvent("drag-leave", null). A page that has not
    // installed the function yet loses the event without an error.
    std::string js = "window.__velmoraEvent && window.__velmoraEvent(" + json_text(Json(event)) + ", " +
                     json_text(payload) + ");";
    webkit_web_view_evaluate_javascript(w.view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::emit(const std::string& event, const Json& payload) {
    // Captures copies, as the caller's arguments may be gone when this runs. windows_ is read only
    // inside the hop, on its own thread.
    on_main([this, event, payload] {
        for (auto& [label, w] : windows_) send_event(*w, event, payload);
    });
}

void GtkShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    on_main([this, label, event, payload] {
        if (auto it = windows_.find(label); it != windows_.end()) send_event(*it->second, event, payload);
    });
}

namespace {

// Names one close request by window and serial. The script call and the timer each get their own
// copy, since either can outlive the other.
struct CloseAsk {
    GtkShell* shell;
    std::string label;
    std::uint64_t serial;
};

void free_close_ask(gpointer p) { delete static_cast<CloseAsk*>(p); }

}  // namespace

// Starts closing a window by asking its page, and returns before the answer is known. The script's
// answer and the timer race, and settle_close accepts whichever comes first.
void GtkShell::request_close(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second->window) return;
    Win& w = *it->second;
    if (!w.view) return gtk_widget_destroy(w.window);
    // A second request while the first waits for its answer changes
    // nothing: the first answer (or its time limit) decides.
    if (w.close_asking) return;
    w.close_asking = true;
    // A new number for each request lets a late answer to an earlier one be recognised.
    const std::uint64_t serial = ++w.close_serial;
    w.close_call = g_cancellable_new();
    // Only an exact true from the page holds the window open. A missing function, a thrown error
    // or any other value, such as undefined, lets it close.
    const std::string body = "const f = window.__velmoraEvent; return typeof f === 'function' && (await f(" +
                             json_text(Json("close-requested")) + ", " + json_text(Json{{"label", label}}) +
                             ")) === true;";
    webkit_web_view_call_async_javascript_function(
        w.view, body.c_str(), -1, nullptr, nullptr, nullptr, w.close_call,
        [](GObject* src, GAsyncResult* res, gpointer p) {
            std::unique_ptr<CloseAsk> ask(static_cast<CloseAsk*>(p));
            GError* err = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
            const bool cancelled = err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            // When the script failed, v is null and held is false, so an error counts as leave to
            // close.
            const bool held = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
            if (v) g_object_unref(v);
            g_clear_error(&err);
            // Cancelled: settled already, and the shell may be gone.
            if (!cancelled) ask->shell->settle_close(ask->label, ask->serial, held);
        },
        new CloseAsk{this, label, serial});
    // A page that does not answer (hung, crashed, a script dialog open) lets
    // the window go: a broken page never traps the user.
    w.close_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, CLOSE_ANSWER_MS,
        [](gpointer p) -> gboolean {
            auto* ask = static_cast<CloseAsk*>(p);
            if (auto it = ask->shell->windows_.find(ask->label); it != ask->shell->windows_.end())
                if (it->second->close_serial == ask->serial) it->second->close_timer = 0;
            ask->shell->settle_close(ask->label, ask->serial, false);
            return G_SOURCE_REMOVE;
        },
        new CloseAsk{this, label, serial}, free_close_ask);
}

// Ends one close request once: clears the flag, the timer and the call, then destroys the window
// unless the page held it.
void GtkShell::settle_close(const std::string& label, std::uint64_t serial, bool held) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    Win& w = *it->second;
    // If request 1 was settled and request 2 is waiting, an answer carrying serial 1 stops here
    // and does not decide request 2.
    if (!w.close_asking || w.close_serial != serial) return;
    w.close_asking = false;
    if (w.close_timer) g_source_remove(w.close_timer);
    w.close_timer = 0;
    if (w.close_call) {
        // If the timer won, this ends the script call still waiting. If the answer won, the call
        // has finished and the cancel changes nothing.
        g_cancellable_cancel(w.close_call);
        g_object_unref(w.close_call);
        w.close_call = nullptr;
    }
    // Comes last because the destroy handler runs inside this call and has to find the request's
    // state already cleared.
    if (!held && w.window) gtk_widget_destroy(w.window);
}

// Turns one phase of an outside file drag into an event for the page and keeps the window's two
// drag flags in step with it.
void GtkShell::drag(const std::string& label, Drag phase, const std::vector<std::string>& uris, int x, int y) {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second->window) return;
    Win& w = *it->second;
    const int scale = gtk_widget_get_scale_factor(w.window);
    // GTK gives logical pixels and the page is sent device pixels: at scale 2, x = 100 is sent as
    // 200.
    const Json position = {{"x", x * scale}, {"y", y * scale}};
    switch (phase) {
        case Drag::Enter: {
            w.drag_inside = true;
            Json paths = Json::array();
            // During the hover, names that are not valid UTF-8 are just left out; the user is told
            // about them only on a drop.
            for (const std::string& p : dropped_paths(uris))
                if (ostrel::encoding::is_valid_utf8(p)) paths.push_back(p);
            send_event(w, "drag-enter", {{"paths", std::move(paths)}, {"position", position}});
            break;
        }
        case Drag::Over:
            send_event(w, "drag-over", {{"position", position}});
            break;
        case Drag::Drop: {
            // Cleared before any event is sent, so the next drag starts afresh and a leave check
            // still waiting finds no drag to end.
            w.drag_inside = w.drag_dropping = false;
            // A name that is not text could not be named back to us: the
            // page says so instead of failing to open a mangled name.
            Json paths = Json::array(), refused = Json::array();
            for (const std::string& p : dropped_paths(uris)) {
                if (ostrel::encoding::is_valid_utf8(p))
                    paths.push_back(p);
                else
                    refused.push_back(untextual_name_message(ostrel::encoding::to_valid_utf8(p)));
            }
            send_event(w, "drag-drop", {{"paths", std::move(paths)}, {"position", position}});
            if (!refused.empty()) send_event(w, "open-refused", {{"messages", std::move(refused)}});
            break;
        }
        case Drag::Leave:
            if (!w.drag_inside || w.drag_dropping) return;  // a drop followed the leave
            w.drag_inside = false;
            send_event(w, "drag-leave", nullptr);
            break;
    }
}

// Handles the unplanned end of a page's process: reloads the page, or stops with a message once it
// has died too often within a minute.
void GtkShell::page_died(const std::string& label, bool out_of_memory) {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second->view) return;
    Win& w = *it->second;
    const std::string why = out_of_memory ? "ran out of memory" : "crashed";
    // What agents asked of it is answered now, not when their wait runs out.
    if (label == "main" && app_) app_->agents.page_gone(std::string(ostrel_mcp::live::PAGE_STOPPED));
    // The line is left open here; the branch taken below finishes it.
    std::cerr << "Velmora: the page of window " << label << " " << why;
    // A monotonic clock in microseconds, so setting the system time does not alter the count.
    const std::int64_t now = g_get_monotonic_time();
    std::erase_if(w.page_deaths, [now](std::int64_t t) { return now - t > 60 * G_USEC_PER_SEC; });
    // This death is added before the comparison. If the limit were 3, the first three deaths
    // within a minute would each reload the page and the fourth would show the dialog.
    w.page_deaths.push_back(now);
    if (w.page_deaths.size() > PAGE_RELOADS_PER_MINUTE) {
        std::cerr << " again; it is not loaded again\n";
        GtkWidget* top = w.window;
        GtkWidget* dialog = gtk_message_dialog_new(
            top ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
            "The window's page %s %zu times within a minute and is not loaded again. Unsaved changes are kept for "
            "the next start.",
            why.c_str(), w.page_deaths.size());
        // The dialog is shown without waiting for it, so the main loop goes on; pressing its
        // button destroys it.
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(dialog);
        return;
    }
    std::cerr << "; loading it again\n";
    // The page reads why it was loaded again and offers back the documents
    // that had unsaved changes.
    const std::string url = w.url + (w.url.find('?') == std::string::npos ? "?" : "&") +
                            "restarted=" + (out_of_memory ? "memory" : "crashed");
    webkit_web_view_load_uri(w.view, url.c_str());
}

bool GtkShell::has_window(const std::string& label) {
    // Reads the locked list instead of windows_, so it can be called from any thread.
    std::lock_guard l(mu_);
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

void GtkShell::unminimize(const std::string& label) {
    on_main([this, label] {
        // The label is looked up inside the hop, so a window that has closed by then is passed
        // over.
        if (GtkWindow* w = window(label)) gtk_window_deiconify(w);
    });
}

void GtkShell::focus(const std::string& label) {
    on_main([this, label] {
        if (GtkWindow* w = window(label)) gtk_window_present(w);
    });
}

void GtkShell::spawn_blocking(std::function<void()> work) { pool_.spawn(std::move(work)); }

// Finds the resources from the running executable's real location, so neither the working
// directory nor a symlink used to start the program matters.
std::optional<fs::path> GtkShell::resource_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    // Installed: <prefix>/bin/Velmora with resources in <prefix>/lib/velmora.
    fs::path installed = exe.parent_path().parent_path() / "lib" / "velmora";
    // /usr/bin/Velmora gives /usr/lib/velmora if that directory exists, and otherwise /usr/bin,
    // the folder of the executable itself.
    if (fs::is_directory(installed, ec)) return installed;
    return exe.parent_path();
}

std::optional<fs::path> GtkShell::data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts. If it is relative, empty or unset, the folder is
    // built below HOME, and without HOME there is no data folder at all.
    if (xdg && *xdg == '/') return fs::path(xdg) / Identity::ID;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home) / ".local/share" / Identity::ID;
}

std::string GtkShell::analytics_endpoint() {
    if (auto e = testing::setting("ANALYTICS_ENDPOINT")) return *e;
    return usage::build_endpoint();
}

// The common entry for calls from script messages and from the scheme. Plugin commands go to the
// main thread, a few are answered here, and the rest go to dispatch. The responder can run on
// whichever thread did the work, so callers must not assume the main one.
void GtkShell::handle(const Call& call, Responder respond) {
    if (g_str_has_prefix(call.name.c_str(), "plugin:")) {
        // Plugin commands have their own access rule, which is given the window and the own-page
        // flag, so they branch off before the general own-page test below.
        if (auto refused = acl::check(call.name, call.window, call.own_page)) return respond(Reply::error(*refused));
        // Plugin commands touch GTK: they run on the main thread.
        return on_main([this, call, respond = std::move(respond)] { plugin(call, respond); });
    }
    if (!call.own_page) return respond(Reply::error("commands are only for the program's own pages"));
    // What this build was given: the page offers updates only when there is
    // somewhere to get them from.
    if (call.name == "build_settings") {
        // An endpoint set for testing also makes "analytics" true, so a separate flag tells the
        // page that the collector is a test one.
        const auto test_collector = testing::setting("ANALYTICS_ENDPOINT");
        return respond(Reply::json({{"updates", update_settings().configured()},
                                    {"analytics", !analytics_endpoint().empty()},
                                    {"analyticsUnderTest", test_collector.has_value()}}));
    }
    // Usage reports the page batched: checked here too, then posted off the
    // window's thread.
    if (call.name == "usage_report") {
        // A report that fails the check is answered with the reason and nothing is posted.
        auto body = usage::checked_body(call.args());
        if (!body) return respond(Reply::error(body.error()));
        // The endpoint and the checked body are settled here and copied into the work, which does
        // not look at the call again.
        return spawn_blocking([endpoint = analytics_endpoint(), body = *body, respond] {
            auto sent = usage::post(endpoint, body);
            respond(sent ? Reply::json(nullptr) : Reply::error(sent.error()));
        });
    }
    // Before app_ is set there is nothing to dispatch to, and the caller gets the same "not found"
    // error as for an unknown name.
    if (!app_ || !dispatch(*app_, call, respond)) respond(Reply::error("command " + call.name + " not found"));
}

}  // namespace velmora
