// A program that is not a testing build: no automation, real dialogs only.
#include "testing.hpp"

namespace velmora::testing {

bool automation_requested(const std::vector<std::string>&) { return false; }
void allow_automation(WebKitWebContext*, std::function<WebKitWebView*()>) {}
std::optional<Json> dialog_answer(const std::string&, const Json&) { return std::nullopt; }
bool asset_hidden(const std::string&) { return false; }
std::optional<std::string> setting(const std::string&) { return std::nullopt; }

}  // namespace velmora::testing
