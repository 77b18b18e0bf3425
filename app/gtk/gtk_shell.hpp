// The window shell on GTK 3 and WebKitGTK 4.1: windows whose webviews load
// the stored page over the velmora scheme, JSON calls through a script-message
// handler with reply, raw bodies through the scheme, events by script, the
// plugin commands behind the permission set, and a blocking pool.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel_support/version.hpp"
#include "velmora/app.hpp"
#include "velmora/menu.hpp"
#include "velmora/pool.hpp"
#include "velmora/updater.hpp"

namespace velmora {

// What the program is called and where its folders are.
struct Identity {
    static constexpr const char* NAME = "Velmora";
    static constexpr const char* VERSION = ostrel::VERSION;
    static constexpr const char* ID = "org.ostrel.velmora";
    static constexpr const char* PREVIOUS_ID = "org.ostrel.desktop";
};

// The paths of a dropped URI list: file: URIs only, in the toolkit's file
// name form, at most MAX_DROPPED; other schemes are left out.
inline constexpr std::size_t MAX_DROPPED = 1000;
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

class GtkShell : public WindowShell {
public:
    GtkShell();
    ~GtkShell() override;

    // Set once before the first window: where calls go.
    void set_app(App* app) { app_ = app; }

    // Opens a window showing `url` (a velmora: page), 1400 by 900 unless
    // told otherwise, at least 720 by 480. Main thread only.
    void open_window(const std::string& label, const std::string& url, const std::string& title, int width = 1400,
                     int height = 900);
    WebKitWebView* webview(const std::string& label);
    GtkWindow* window(const std::string& label);

    void emit(const std::string& event, const Json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    bool has_window(const std::string& label) override;
    void unminimize(const std::string& label) override;
    void focus(const std::string& label) override;
    void spawn_blocking(std::function<void()> work) override;
    BlockingPool& pool() { return pool_; }
    std::optional<std::filesystem::path> resource_dir() override;
    std::optional<std::filesystem::path> data_dir() override;

    // Windows created after this are driven by WebDriver (testing builds).
    void set_automation(bool on) { automation_ = on; }
    WebKitWebContext* context() { return context_; }

    // Asks the page of a window whether it may close: the event
    // `close-requested` {label}; the window stays only when the page answers
    // true within CLOSE_ANSWER_MS. What the window's close button and the
    // web view's own close request come down to.
    static constexpr unsigned CLOSE_ANSWER_MS = 2000;
    // The page process of a window died: say so, and load the page again
    // (it offers back what was unsaved).
    void page_died(const std::string& label, bool out_of_memory);
    void request_close(const std::string& label);

    // A drag of files over a window, as the toolkit's drag signals report
    // it: the page receives drag-enter {paths, position}, drag-over
    // {position}, then drag-drop {paths, position} or drag-leave; positions
    // in the window's physical pixels.
    enum class Drag { Enter, Over, Drop, Leave };
    void drag(const std::string& label, Drag phase, const std::vector<std::string>& uris, int x, int y);

    // Runs f on the main thread (at once when already there).
    static void on_main(std::function<void()> f);

    struct Win;
    // A call from a page: the program's commands, else a plugin command.
    void handle(const Call& call, Responder respond);

private:
    void plugin(const Call& call, Responder respond);
    void send_event(Win& w, const std::string& event, const Json& payload);
    // Menus: the plugin commands, drawing the menu bars after a change,
    // popups, and floating document windows.
    void menu_command(const std::string& key, const Call& call, Responder& respond);
    void draw_menus();
    void float_window(const Json& a, Responder& respond);
    // The updater: check, download and install (updates.cpp).
    void updater_command(const std::string& key, const Call& call, Responder& respond);
    static updater::Settings update_settings();
    // Where usage reports go: the build's collector, or nothing.
    static std::string analytics_endpoint();
    void settle_close(const std::string& label, std::uint64_t serial, bool held);
    App* app_ = nullptr;
    bool automation_ = false;
    MenuStore menus_;
    WebKitWebContext* context_ = nullptr;
    std::mutex mu_;  // guards labels_ for has_window() from any thread
    std::vector<std::string> labels_;
    std::map<std::string, std::unique_ptr<Win>> windows_;
    BlockingPool pool_;
};

// One window: its webview and, above it, the menu bar when it has one.
struct GtkShell::Win {
    GtkShell* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* box = nullptr;      // the menu bar (when there is one) above the view
    GtkWidget* menubar = nullptr;
    GtkAccelGroup* accels = nullptr;
    std::uint64_t menu_version = ~std::uint64_t{0};
    // A close request waiting for the page's answer: its serial, the timer
    // that lets the window go, and the call to the page to cancel.
    std::uint64_t close_serial = 0;
    bool close_asking = false;
    guint close_timer = 0;
    GCancellable* close_call = nullptr;
    // A drag of files from outside: entered, and dropped (its data asked).
    bool drag_inside = false;
    bool drag_dropping = false;
    // The page it shows, loaded again when its process dies; the last
    // such deaths, so that a page that cannot live is not reloaded for ever.
    std::string url;
    std::vector<std::int64_t> page_deaths;
};

// Whether GL is drawn in software only here: no render node the program
// may use (a virtual display, a container) or Mesa told so. Mesa's
// software driver crashes WebKit's painting threads now and then, and
// paints no faster than the CPU path.
bool software_gl_only();
// How many times a window's page is loaded again after its process died,
// within a minute.
inline constexpr std::size_t PAGE_RELOADS_PER_MINUTE = 3;

}  // namespace velmora
