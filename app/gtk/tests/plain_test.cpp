// Velmora as a build without testing support makes it: started with
// --automation it allows no automation, and the dialog answers file changes
// nothing (the toolkit's own dialog opens).
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include "window_helpers.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Points the environment at a fresh temporary folder before the program starts, then makes its
// checks inside the running main loop through run_steps. The folder goes only after the run has
// returned.
TEST(PlainBuild, NeitherDrivenNorAnsweredByFile) {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string, not a
    // temporary's c_str().
    std::string t = (fs::temp_directory_path() / "velmora-plain-XXXXXX").string();
    const fs::path dir = ::mkdtemp(t.data());
    ::mkdir((dir / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("VELMORA_DISCOVERY_DIR", (dir / "discovery").c_str(), 1);
    const fs::path answers = dir / "answers.json";
    // An answer lies ready: if the dialog read this file, the save below would return
    // "/tmp/answered.cir" instead of null.
    std::ofstream(answers) << R"(["/tmp/answered.cir"])";
    ::setenv("VELMORA_DIALOG_ANSWERS", answers.c_str(), 1);

    // Shows that the steps were entered, which an exit code of 0 alone would not.
    bool ran = false;
    int rc = run_steps({"Velmora", "--automation"}, [&](GtkShell& shell, App&) {
        ran = true;
        EXPECT_FALSE(webkit_web_context_is_automation_allowed(shell.context()));
        WebKitWebView* view = shell.webview("main");
        EXPECT_FALSE(webkit_web_view_is_controlled_by_automation(view));
        ASSERT_TRUE(wait_until([&] { return page(view, "return window.velmoraState?.ready === true").get<bool>(); }));
        ChooserSeen seen;
        cancel_next_chooser(seen);
        EXPECT_TRUE(page(view, "return await window.webkit.messageHandlers.velmora.postMessage("
                               "{cmd: 'plugin:dialog|save', args: {options: {title: 'Save'}}});")
                        .is_null());
        // The action starts at -1, so this also proves that a real chooser appeared.
        EXPECT_EQ(seen.action, GTK_FILE_CHOOSER_ACTION_SAVE);
        EXPECT_FALSE(fs::exists(answers.string() + ".asked"));
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ran);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::run_window_tests(argc, argv); }
