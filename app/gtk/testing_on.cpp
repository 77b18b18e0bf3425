// A testing build: WebDriver automation on request, and the stand-in that
// answers native dialogs from a file.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "gtk_shell.hpp"
#include "testing.hpp"

namespace velmora::testing {

bool automation_requested(const std::vector<std::string>& args) {
    // Only a whole argument matches; "--automation=1" would not.
    return std::find(args.begin(), args.end(), "--automation") != args.end();
}

void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view) {
    // Must be set before a WebDriver session can start; the signal connected next then tells of
    // each one.
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The connection owns the heap copy of main_view: the last function deletes it when the
    // closure goes. The handler inside borrows the same pointer.
    g_signal_connect_data(
        context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer p) {
            WebKitApplicationInfo* info = webkit_application_info_new();
            webkit_application_info_set_name(info, Identity::NAME);
            webkit_application_info_set_version(info, ostrel::VERSION_MAJOR, ostrel::VERSION_MINOR, ostrel::VERSION_PATCH);
            webkit_automation_session_set_application_info(session, info);
            // The session keeps its own reference to the info, so ours is dropped here.
            webkit_application_info_unref(info);
            // The session's browsing context is the main window's view.
            g_signal_connect(session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer q) -> WebKitWebView* {
                                 // Called when a session asks for its view, not at connection
                                 // time, so automation can be allowed before the main window is
                                 // opened, as run does.
                                 return (*static_cast<std::function<WebKitWebView*()>*>(q))();
                             }),
                             p);
        }),
        new std::function<WebKitWebView*()>(std::move(main_view)),
        [](gpointer p, GClosure*) { delete static_cast<std::function<WebKitWebView*()>*>(p); }, GConnectFlags(0));
}

std::optional<Json> dialog_answer(const std::string& dialog, const Json& asked) {
    const char* file = std::getenv("VELMORA_DIALOG_ANSWERS");
    if (!file || !*file) return std::nullopt;
    static std::mutex mu;
    // Counts the dialogs of the whole process, whatever their kind, so answers are used up in the
    // order dialogs appear.
    static std::size_t next = 0;
    std::lock_guard l(mu);
    std::ifstream in(file);
    // The file is read anew for each dialog. Bad JSON gives a discarded value instead of an
    // exception; that is no array, so it ends as null below.
    Json list = in ? Json::parse(in, nullptr, false) : Json();
    // With ["/tmp/a.asc", null] the first dialog gets the path, the second Cancel, and later ones
    // null too. This null is still an answer; only nullopt lets the real dialog run.
    Json answer = list.is_array() && next < list.size() ? list[next] : Json(nullptr);
    ++next;
    Json line = {{"dialog", dialog}};
    for (const char* key : {"title", "filters", "defaultPath", "multiple", "directory", "message"})
        if (asked.is_object() && asked.contains(key)) line[key] = asked[key];
    // Appended as one compact line per dialog; bytes that are not UTF-8 are replaced, as dump
    // would otherwise throw.
    std::ofstream(std::string(file) + ".asked", std::ios::app)
        << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    return answer;
}

bool asset_hidden(const std::string& path) {
    const char* list = std::getenv("VELMORA_HIDE_ASSETS");
    if (!list || !*list) return false;
    // Colons on both ends make each entry match whole: in ":a.js:b.css:" the path "b.css" is found
    // and "css" is not.
    const std::string all = std::string(":") + list + ":";
    return all.find(":" + path + ":") != std::string::npos;
}

std::optional<std::string> setting(const std::string& name) {
    // A variable that is set but empty still overrides, with "".
    const char* v = std::getenv(("VELMORA_TEST_" + name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace velmora::testing
