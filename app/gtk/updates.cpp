// The updater's plugin commands: a check of the build's update address and
// the download and install of what it offered, each on a thread of the
// blocking pool; the download's progress reaches the calling window as the
// event "updater-progress".
#include <mutex>

#include "gtk_shell.hpp"
#include "testing.hpp"
#include "velmora/updater.hpp"

namespace velmora {

namespace {

// Holds what a check offered until an install asks for it, in one record for the whole process.
// The check fills it from a pool thread and download_and_install copies it out, so a check has to
// come first; the mutex covers both fields.
struct Pending {
    std::mutex mu;
    std::optional<updater::Update> update;
    bool installing = false;
};

Pending& pending() {
    static Pending p;
    return p;
}

}  // namespace

updater::Settings GtkShell::update_settings() {
    updater::Settings s = updater::build_settings();
    if (auto e = testing::setting("UPDATE_ENDPOINT")) s.endpoint = *e;
    if (auto k = testing::setting("UPDATE_PUBKEY")) s.pubkey = *k;
    return s;
}

void GtkShell::updater_command(const std::string& key, const Call& call, Responder& respond) {
    const updater::Settings settings = update_settings();
    if (!settings.configured()) return respond(Reply::error("this build of Velmora has no update address"));
    if (key == "updater|check") {
        return spawn_blocking([settings, respond] {
            auto found = updater::check(settings, Identity::VERSION);
            if (!found) return respond(Reply::error(found.error()));
            std::lock_guard l(pending().mu);
            // Finding no update stores an empty value, which drops an earlier offer; a failed
            // check returned above and leaves it.
            pending().update = *found;
            if (!*found) return respond(Reply::json(nullptr));
            const updater::Update& u = **found;
            respond(Reply::json({{"rid", 1}, {"currentVersion", Identity::VERSION}, {"version", u.version},
                                 {"date", u.date}, {"body", u.notes}}));
        });
    }
    if (key != "updater|download_and_install")
        return respond(Reply::error("plugin:" + key + " is not available in Velmora: use download_and_install"));
    std::optional<updater::Update> update;
    {
        // Testing and setting the flag under one lock lets only one of two simultaneous calls
        // through. The copy lets the lock go before the long download.
        std::lock_guard l(pending().mu);
        if (pending().installing) return respond(Reply::error("an update is already being installed"));
        update = pending().update;
        if (!update) return respond(Reply::error("there is no update to install: check for updates first"));
        pending().installing = true;
    }
    const std::string label = call.window;
    spawn_blocking([this, settings, update = *update, label, respond] {
        // Progress in steps of about one per cent, so a large package does
        // not flood the page with events.
        std::uint64_t total = 0, unsent = 0;
        // Runs on the pool thread, so each event is passed to the main thread, with the label
        // copied because call is only a reference.
        auto send = [this, label](Json ev) { on_main([this, label, ev] { emit_to(label, "updater-progress", ev); }); };
        updater::Progress progress{
            [&](std::uint64_t t) {
                total = t;
                send({{"event", "Started"}, {"data", {{"contentLength", t}}}});
            },
            [&](std::uint64_t n) {
                unsent += n;
                // With a total of 100,000,000 bytes an event goes out per 1,000,000; at 10,000,000
                // one per cent is 100,000, so the floor of 262,144 applies, as it does while the
                // total is 0.
                if (unsent >= std::max<std::uint64_t>(total / 100, 256 * 1024)) {
                    send({{"event", "Progress"}, {"data", {{"chunkLength", unsent}}}});
                    unsent = 0;
                }
            }};
        auto done = updater::install(settings, update, Identity::VERSION, updater::program_path(), progress);
        // Sends the remainder below the threshold, so the chunk lengths add up to all bytes
        // reported.
        if (done && unsent) send({{"event", "Progress"}, {"data", {{"chunkLength", unsent}}}});
        if (done) send({{"event", "Finished"}});
        {
            // The flag clears before the reply, so a page retrying on an error is not refused; a
            // failed install keeps the offer, and no new check is needed.
            std::lock_guard l(pending().mu);
            pending().installing = false;
            if (done) pending().update.reset();
        }
        respond(done ? Reply::json(nullptr) : Reply::error(done.error()));
    });
}

}  // namespace velmora
