// The life of the desktop program: opens the window with the stored page and
// hands it the files named on the command line; a later start hands its
// files to the running program and ends.
#include <glib-unix.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "run.hpp"
#include "testing.hpp"
#include "ostrel_app_engine/library.hpp"
#include "ostrel_app_engine/sim.hpp"
#include "velmora/agent.hpp"
#include "velmora/single_instance.hpp"

namespace fs = std::filesystem;

namespace {

std::string config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.config" : std::string();
}

std::string working_folder() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

}  // namespace

namespace velmora {

void set_window_icon() {
    // Compiled in, so the taskbar shows the program's own mark whether or
    // not an icon theme was installed.
    static const guint8 pixels[32 * 32 * 4] = {
#include "window_icon.inc"
    };
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
}

int run(std::vector<std::string> args, const std::function<void(GtkShell&, App&)>& started) {

    if (std::string cfg = config_home(); !cfg.empty())
        if (auto msg = migrate_settings(cfg, Identity::PREVIOUS_ID, Identity::ID)) std::cerr << *msg << "\n";

    // Several programs side by side only when agents are told apart by an
    // own discovery folder.
    SingleInstance single;
    const char* discovery = std::getenv("VELMORA_DISCOVERY_DIR");
    if (!discovery || !*discovery) {
        auto claimed = single.claim(SingleInstance::default_dir(), args, working_folder());
        if (claimed && *claimed) return 0;
        if (!claimed) std::cerr << "Velmora: single instance unavailable: " << claimed.error() << "\n";
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "Velmora: cannot open the window: no display could be reached\n";
        return 1;
    }
    g_set_prgname(Identity::ID);
    g_set_application_name(Identity::NAME);
    set_window_icon();

    GtkShell shell;
    App app(shell);
    shell.set_app(&app);
    // A run's progress reaches the page as events, not by asking; so do
    // the new points of the columns the page watches.
    ostrel_app_engine::sim::set_progress_listener([&shell, &app](const Json& p) {
        shell.emit_to("main", "sim-progress", p);
        if (const auto it = p.find("path"); it != p.end() && it->is_string()) app.live.grew(it->get<std::string>());
    });
    if (testing::automation_requested(args)) {
        shell.set_automation(true);
        testing::allow_automation(shell.context(), [&shell] { return shell.webview("main"); });
    }
    shell.open_window("main", "velmora://localhost/index.html", Identity::NAME);

    // Set-up: the files of the command line, then the program's library.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    queue_opens(app, openable_args(rest, working_folder()));
    refuse_opens(app, untextual_args(rest, working_folder()));
    // Installed, the library lies in <prefix>/share/ostrel, ostrel's own;
    // the resources are <prefix>/lib/velmora or the program's folder.
    if (auto res = shell.resource_dir()) {
        std::error_code ec;
        for (const fs::path& dir : {*res / "library", *res / "../../share/ostrel/library",
                                    *res / "../share/ostrel/library"})
            if (fs::is_directory(dir / "sym", ec)) {
                const fs::path canon = fs::weakly_canonical(dir, ec);
                ostrel_app_engine::set_library_dir(ec ? dir : canon);
                break;
            }
    }
    single.serve([&app](std::vector<std::string> argv2, std::string cwd) { second_start(app, argv2, cwd); });
    if (auto attached = agent::start(app); !attached)
        std::cerr << "Velmora: agent attach unavailable: " << attached.error() << "\n";

    // Asked to end by a signal, the program still goes through its exit
    // steps, so the agent socket and record do not outlive it.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        g_unix_signal_add(sig, +[](gpointer) -> gboolean {
            if (gtk_main_level() > 0) gtk_main_quit();
            return G_SOURCE_CONTINUE;
        }, nullptr);

    if (started) started(shell, app);
    gtk_main();
    // Runs still going may report progress: not to the state about to go.
    ostrel_app_engine::sim::set_progress_listener(nullptr);
    const bool ended = end_runs(app, shell.pool(), std::chrono::steady_clock::now() + EXIT_WAIT);
    agent::stop(app);
    single.stop();
    if (!ended) {
        // What still runs holds the program's state: the process ends under
        // it rather than take that state away from it.
        std::cerr << "Velmora: a run or other work did not end within " << EXIT_WAIT.count() / 1000
                  << " s of the exit; the program ends without waiting for it\n";
        std::cerr.flush();
        std::cout.flush();
        std::_Exit(0);
    }
    return 0;
}

}  // namespace velmora
