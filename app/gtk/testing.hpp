// What only a testing build does: let WebDriver drive the real window, and
// answer native dialogs from a file, which WebDriver cannot reach. A program
// built without OSTREL_TESTING links the variant that does neither.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora/app.hpp"

namespace velmora::testing {

// Whether the program is to be driven by WebDriver: a testing build started
// with --automation. Then automation is allowed on the context and a
// WebDriver session is shown `main_view`.
bool automation_requested(const std::vector<std::string>& args);
void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

// With VELMORA_DIALOG_ANSWERS=FILE in a testing build: the next answer from
// the JSON list in FILE (a path, a list of paths, null for Cancel), after
// appending what was asked to FILE.asked as one JSON line. Nothing without
// the stand-in: the real dialog runs.
std::optional<Json> dialog_answer(const std::string& dialog, const Json& asked);

// With VELMORA_HIDE_ASSETS=PATH[:PATH...] in a testing build: those asset
// paths answer "not found", as if the build had left them out.
bool asset_hidden(const std::string& path);

// With VELMORA_TEST_<NAME> set in a testing build: its value in place of
// the build setting NAME (UPDATE_ENDPOINT, UPDATE_PUBKEY, ANALYTICS_ENDPOINT),
// so a test can point the program at its own loopback server.
std::optional<std::string> setting(const std::string& name);

}  // namespace velmora::testing
